#pragma once
// A run's steps in the journal: the plan written ahead of them, each step waiting for its own row,
// and each marked once made.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/journal/run_log.hpp"
#include "engine/steps/file_steps.hpp"
#include "store/journal.hpp"

namespace orvane {

// Records one run. Its plan is written in batches while the first steps are made; the steps made
// are marked done in batches: a killed run's last batch is read back from where its files are.
class StepRecord final : public StepJournal {
 public:
  // `what` names the run in the failure its end reports ("the sort").
  StepRecord(store::Journal& journal, std::int64_t run, std::string_view what);

  void planned(const std::vector<FileStep>& steps, std::string entries) override;
  Status making(std::size_t index) override;
  Status creating_folders(const std::vector<std::filesystem::path>& folders) override;
  void made(std::size_t index, const std::vector<std::filesystem::path>& where) override;

  // Marks the last steps done and ends the run with `outcome` (finished or failed) and its
  // line; the first thing the journal could not record, if any.
  Status finish(store::RunOutcome outcome, std::string_view detail);

 private:
  RunLog log_;
};

}  // namespace orvane
