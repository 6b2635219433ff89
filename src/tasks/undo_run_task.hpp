#pragma once
// The task that undoes a run of the journal from the window.

#include <cstdint>
#include <string>

#include "tasks/state.hpp"

namespace orvane {

// Undoes one run of the journal from the window, then lists the input and unsorted folders anew.
class UndoRunTask : public WorkerTask<Timeline> {
 public:
  explicit UndoRunTask(std::int64_t run) : run_(run) {}
  std::string get_name() const override;
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State& state, Timeline&& timeline) override { return state.timeline.populate(std::move(timeline)); }

 private:
  std::int64_t run_;
};

}  // namespace orvane
