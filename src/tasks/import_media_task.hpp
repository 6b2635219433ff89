#pragma once
// Imports files or whole folders the user picks, or drops onto the window, into the input folder
// and every backup folder, asking whether the originals stay. The pickers open where the last
// import picked from, else in the home folder.

#include <optional>

#include "io/hasher.hpp"
#include "tasks/task.hpp"

namespace orvane {

struct ImportValues {
  Path input_folder;
  PathList backup_folders;
  // Where the import pickers open, and, once one was used, where it picked from.
  Path picked_from;
};

class ImportMediaTask : public WorkerTask<ImportValues> {
 public:
  // Files mode picks files; folders mode picks folders and imports everything below them.
  // `chosen` paths (a drop onto the window) are imported instead of asking a picker: the files
  // among them, and everything below the folders. `keep_originals`, where given, answers the
  // question whether the originals stay once copied, which is then not asked.
  explicit ImportMediaTask(bool files_mode, HashKind hash = HashKind::Xxh64, PathList chosen = {},
                           std::optional<bool> keep_originals = std::nullopt)
      : files_mode_(files_mode), hash_(hash), chosen_(std::move(chosen)), keep_originals_(keep_originals) {}

  std::string get_name() const override;
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State& state, ImportValues&& values) override;

 private:
  bool files_mode_;
  HashKind hash_;
  PathList chosen_;
  std::optional<bool> keep_originals_;
};

}  // namespace orvane
