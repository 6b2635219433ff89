#pragma once
// Lists every regular file below the unsorted folder into the unsorted files.

#include "tasks/file_list_task.hpp"

namespace orvane {

using UpdateUnsortedFileListValues = FileListValues;

class UpdateUnsortedFileListTask : public FileListTask {
 public:
  std::string get_name() const override { return "discover unsorted files"; }

 protected:
  ValueHolder<Path>& folder_holder(State& state) const override { return state.unsorted_folder; }
  ValueHolder<PathList>& list_holder(State& state) const override { return state.unsorted_files; }
};

}  // namespace orvane
