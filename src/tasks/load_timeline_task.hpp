#pragma once
// Takes the saved timeline in: at the start, and whenever another program (the companion, or a
// window before a restart) saved a newer one, so that every file it processed can be sorted here.

#include <optional>

#include "platform/platform.hpp"
#include "tasks/task.hpp"

namespace orvane {

struct LoadTimelineValues {
  Timeline timeline;
};

class LoadTimelineTask : public WorkerTask<LoadTimelineValues> {
 public:
  std::string get_name() const override { return "read the saved timeline"; }
  bool silent() const override { return true; }
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State& state, LoadTimelineValues&& values) override;
};

// Whether the saved timeline changed since the state last took it in or saved it, and the state
// can take it in now.
bool saved_timeline_changed(const State& state);

}  // namespace orvane
