#pragma once
// A processing run in the journal: its moves into the unsorted folder written ahead of them and
// each marked once made, as a sort's are.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/process/process_plan.hpp"
#include "engine/journal/run_log.hpp"
#include "store/journal.hpp"

namespace orvane {

class ProcessRecord final : public ProcessJournal {
 public:
  ProcessRecord(store::Journal& journal, std::int64_t run);

  void planned(const std::vector<UnsortedMove>& plan) override;
  Status moving(std::size_t index) override;
  void moved(std::size_t index, const std::filesystem::path& destination) override;

  // Marks the last moves done and ends the run with `outcome` ("finished", "failed") and its
  // line; the first thing the journal could not record, if any.
  Status finish(std::string_view outcome, std::string_view detail);

 private:
  RunLog log_;
};

}  // namespace orvane
