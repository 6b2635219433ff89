#pragma once
// Gives the three working folders their defaults inside the data directory and creates them, then
// takes in what they and the saved timeline hold.

#include "tasks/task.hpp"

namespace orvane {

struct StateInitValues {
  Path input_folder;
  Path output_folder;
  Path unsorted_folder;
};

class InitTask : public WorkerTask<StateInitValues> {
 public:
  std::string get_name() const override { return "setup"; }
  bool silent() const override { return true; }
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State& state, StateInitValues&& values) override;
};

}  // namespace orvane
