#pragma once
// Asks, from the window, whether the cards an import read may be formatted.

#include <cstdint>
#include <string>

#include "tasks/task.hpp"

namespace orvane {

// Checks each card import run `run` read, as `orvane-cli safe-to-format` does; it finishes with
// the answer when every card is safe to format, and fails naming what is not.
class SafeToFormatTask : public WorkerTask<std::int64_t> {
 public:
  explicit SafeToFormatTask(std::int64_t run) : run_(run) {}
  std::string get_name() const override;
  Status attempt_run(State& state) override;

 protected:
  // The check only reads: it borrows nothing, and there is nothing to give back.
  Status hand_back(State&, std::int64_t&&) override { return {}; }

 private:
  std::int64_t run_;
};

}  // namespace orvane
