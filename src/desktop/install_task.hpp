#pragma once
// What the three tool installations share: they borrow no values, hand nothing back, and are
// followed by a restart so that the new instance's start-up checks find the installed tool.

#include <expected>
#include <functional>

#include "platform/subprocess.hpp"
#include "tasks/task.hpp"

namespace orvane {

struct InstallValues {};

class InstallTask : public WorkerTask<InstallValues> {
 public:
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State&, InstallValues&&) override { return {}; }
  // The installation itself, run on the worker thread.
  virtual std::function<Result<InstallValues>(TaskProgress&)> work() const = 0;
};

// Where running an installer failed: it could not be started, or waiting for it failed.
struct InstallerFailure {
  bool started;
  Error error;
};

// Runs `command` and shows each line of its standard output as the task's status as it comes (a
// line that is not valid text shows as the empty status); its standard error is passed on to
// the application's. Returns its exit status.
std::expected<platform::ExitStatus, InstallerFailure> run_showing_output(const platform::Command& command,
                                                                         TaskProgress& progress);

}  // namespace orvane
