#pragma once
// Lets the user add a backup folder, which every import from then on copies into besides the
// input folder, or remove one again.

#include "tasks/task.hpp"

namespace orvane {

// `folders` with `picked` added: refused when it is one of them already, or lies inside one of
// them or around one (a backup inside another would be copied into twice).
Result<PathList> with_backup_folder(PathList folders, const Path& picked);

// `folders` without `picked`; refused when it is not one of them.
Result<PathList> without_backup_folder(PathList folders, const Path& picked);

// Borrows the backup folders, shows a folder picker and changes the list by what is picked.
class BackupFolderTask : public WorkerTask<PathList> {
 public:
  using Change = Result<PathList> (*)(PathList folders, const Path& picked);
  BackupFolderTask(const char* name, Change change) : name_(name), change_(change) {}
  std::string get_name() const override { return name_; }
  Status attempt_run(State& state) override;

 protected:
  Status hand_back(State& state, PathList&& folders) override { return state.backup_folders.populate(std::move(folders)); }

 private:
  const char* name_;  // also the picker's title
  Change change_;
};

class AddBackupFolderTask : public BackupFolderTask {
 public:
  AddBackupFolderTask() : BackupFolderTask("add backup folder", with_backup_folder) {}
};

class RemoveBackupFolderTask : public BackupFolderTask {
 public:
  RemoveBackupFolderTask() : BackupFolderTask("remove backup folder", without_backup_folder) {}
};

}  // namespace orvane
