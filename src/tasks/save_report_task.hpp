#pragma once
// Saves the hand-over report where the user picks (the output folder is where the picker starts)
// and opens it in the browser.

#include "engine/reports/handover_report.hpp"
#include "tasks/task.hpp"

namespace orvane {

// The hand-over report of the state's timeline and working folders, for a caller that holds the
// state (the companion's thread, which alone reads it).
HandoverReport gather_report(const State& state);

class SaveReportTask : public WorkerTask<Path> {
 public:
  std::string get_name() const override { return "save report"; }
  Status attempt_run(State& state) override;

 protected:
  // The report borrows nothing: there is nothing to give back.
  Status hand_back(State&, Path&&) override { return {}; }
};

}  // namespace orvane
