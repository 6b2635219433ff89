#pragma once
// Copies files or whole folders the user picks into the input folder, optionally removing the
// originals once their copies are in place.

#include "tasks/state.hpp"

namespace orvane {

class ImportMediaTask : public WorkerTask<Path> {
 public:
  // Files mode picks files; folders mode picks folders and imports everything below them.
  // `chosen` paths (a drop onto the window) are imported instead of asking a picker: the files
  // among them, and everything below the folders.
  explicit ImportMediaTask(bool files_mode, PathList chosen = {})
      : files_mode_(files_mode), chosen_(std::move(chosen)) {}

  std::string get_name() const override;
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State& state, Path&& folder) override { return state.input_folder.populate(std::move(folder)); }

 private:
  bool files_mode_;
  PathList chosen_;
};

// Where a file found below one of the picked `roots` goes, relative to the input folder: its path
// below the parent of the root that gives the shortest one (the picked folder's own name stays),
// else its own name.
Path import_relative_path(const Path& file, const PathList& roots);

}  // namespace orvane
