#pragma once
// The task that undoes a run of the journal from the window.

#include <cstdint>
#include <string>

#include "tasks/task.hpp"

namespace orvane {

// What an undo borrows: the timeline its entries go back into, and every folder and file list a
// run may have written to, so that no import, processing or sort of this process works on them
// meanwhile (the scans it is followed by list the folders anew).
struct UndoRunValues {
  Timeline timeline;
  PathList new_files;
  PathList unsorted_files;
  Path input_folder;
  Path unsorted_folder;
  Path output_folder;
  PathList backup_folders;
};

// Undoes one run of the journal from the window, then lists the input and unsorted folders anew.
class UndoRunTask : public WorkerTask<UndoRunValues> {
 public:
  explicit UndoRunTask(std::int64_t run) : run_(run) {}
  std::string get_name() const override;
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State& state, UndoRunValues&& values) override;

 private:
  std::int64_t run_;
};

}  // namespace orvane
