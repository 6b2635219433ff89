#pragma once
// Replaces the running application by a fresh instance of the same program, so that a tool
// installed meanwhile is found by the new instance's start-up checks.

#include "tasks/task.hpp"

namespace orvane {

struct RestartValues {};

class RestartTask : public WorkerTask<RestartValues> {
 public:
  std::string get_name() const override { return "restart"; }
  Status attempt_run(State& state) override;

 protected:
  Status hand_back(State&, RestartValues&&) override { return {}; }
};

// Starts a new instance with this process's arguments and ends this process with status 0.
[[noreturn]] void restart_process();

}  // namespace orvane
