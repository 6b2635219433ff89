#pragma once
// Sorts the processed files into the output folder on a worker thread of its own, then has the
// unsorted folder scanned again.

#include "tasks/task.hpp"
#include "tasks/update_unsorted_file_list.hpp"

namespace orvane {

struct ProcessUnsortedFilesValues {
  PathList unsorted_files;  // always empty: the scan that follows lists what is left
  Timeline timeline;
  Path unsorted_folder;
  Path output_folder;
  SaveLocationOptions options;
};

class ProcessUnsortedFilesTask : public WorkerTask<ProcessUnsortedFilesValues> {
 public:
  std::string get_name() const override { return "sort processed files files"; }
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override { return make_chain<UpdateUnsortedFileListTask>(); }

 protected:
  Status hand_back(State& state, ProcessUnsortedFilesValues&& values) override;
};

}  // namespace orvane
