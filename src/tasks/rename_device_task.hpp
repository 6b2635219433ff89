#pragma once
// The task that renames a device from the window's clock report.

#include <string>

#include "tasks/task.hpp"

namespace orvane {

// Names a device from the start of the shoot (see rename_from_start): the next sort files all its
// media under the new name.
class RenameDeviceTask : public WorkerTask<Timeline> {
 public:
  RenameDeviceTask(DeviceId device, std::string name) : device_(std::move(device)), name_(std::move(name)) {}
  std::string get_name() const override;
  Status attempt_run(State& state) override;

 protected:
  Status hand_back(State& state, Timeline&& timeline) override { return state.timeline.populate(std::move(timeline)); }

 private:
  DeviceId device_;
  std::string name_;
};

}  // namespace orvane
