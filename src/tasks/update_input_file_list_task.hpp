#pragma once
// Lists every regular file below the input folder into the new files.

#include "tasks/file_list_task.hpp"

namespace orvane {

using UpdateNewFileListValues = FileListValues;

class UpdateInputFileListTask : public FileListTask {
 public:
  std::string get_name() const override { return "discover input files"; }

 protected:
  ValueHolder<Path>& folder_holder(State& state) const override { return state.input_folder; }
  ValueHolder<PathList>& list_holder(State& state) const override { return state.new_files; }
};

}  // namespace orvane
