#pragma once
// Throws away everything learnt so far: the timeline is replaced by an empty one.

#include "tasks/task.hpp"

namespace orvane {

class ResetDataTask : public WorkerTask<Timeline> {
 public:
  std::string get_name() const override { return "reset data"; }
  Status attempt_run(State& state) override;

 protected:
  Status hand_back(State& state, Timeline&& timeline) override { return state.timeline.populate(std::move(timeline)); }
};

}  // namespace orvane
