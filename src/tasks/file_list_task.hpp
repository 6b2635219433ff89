#pragma once
// A scan of one working folder into one file list: the input folder into the new files, or the
// unsorted folder into the unsorted files. Both scans are this one algorithm on other values.

#include "tasks/task.hpp"

namespace orvane {

struct FileListValues {
  Path folder;
  PathList files;
};

class FileListTask : public WorkerTask<FileListValues> {
 public:
  bool silent() const override { return true; }
  Status attempt_run(State& state) override;

 protected:
  virtual ValueHolder<Path>& folder_holder(State& state) const = 0;
  virtual ValueHolder<PathList>& list_holder(State& state) const = 0;
  Status hand_back(State& state, FileListValues&& values) override;
};

}  // namespace orvane
