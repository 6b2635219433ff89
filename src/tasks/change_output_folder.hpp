#pragma once
// Lets the user pick a new output folder.

#include "tasks/task.hpp"

namespace orvane {

class ChangeOutputFolderTask : public WorkerTask<Path> {
 public:
  std::string get_name() const override { return "change output path"; }
  Status attempt_run(State& state) override;

 protected:
  Status hand_back(State& state, Path&& folder) override { return state.output_folder.populate(std::move(folder)); }
};

}  // namespace orvane
