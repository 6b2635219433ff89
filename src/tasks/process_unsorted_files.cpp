#include "tasks/process_unsorted_files.hpp"

#include "engine/clocks/clock_memory.hpp"
#include "engine/journal/project_journal.hpp"
#include "engine/sort/sort_files.hpp"
#include "engine/steps/step_record.hpp"
#include "io/file_scan.hpp"

namespace orvane {
namespace {

// The sort with its run in the journal. What the scan of the unsorted folder could not read is
// named in the outcome: the files there that the timeline knows are sorted all the same.
Status sort_with_journal(ProcessUnsortedFilesValues& values, const FileScan& listed, TaskProgress& progress,
                         const SharedCommandPool& pool) {
  JournaledRun<StepRecord> journaled({store::RunKind::sort, values.output_folder}, "the sort");
  if (journaled.refused()) return fail(*journaled.refused());
  const RatePriors priors = remembered_rate_priors(values.timeline);
  auto plan = plan_sort(values.timeline, values.output_folder, values.options, pool, listed.files, priors);
  if (!plan) return journaled.failed(plan.error());
  if (auto sorted = apply_sort_plan(values.timeline, *plan, values.output_folder, progress, journaled.record());
      !sorted)
    return journaled.failed(sorted.error());
  // The rates this day measured are the priors of the next; a sort that cannot keep them has
  // still placed every file.
  if (auto kept = remember_measured_rates(plan->clocks, values.timeline.time_chains); !kept) {
    const std::string outcome = progress.outcome_text();
    progress.set_outcome(outcome + "; the clocks' rates could not be kept for later days: " + kept.error().message());
  }
  if (const auto problems = listed.problems()) {
    const std::string outcome = progress.outcome_text();
    progress.set_outcome(outcome.empty() ? problems->one_line() : outcome + "; " + problems->one_line());
  }
  journaled.finished(progress);
  return {};
}

constexpr Borrows kSortBorrows{Lend{&State::unsorted_files, &ProcessUnsortedFilesValues::unsorted_files},
                               Lend{&State::timeline, &ProcessUnsortedFilesValues::timeline},
                               Lend{&State::unsorted_folder, &ProcessUnsortedFilesValues::unsorted_folder},
                               Lend{&State::output_folder, &ProcessUnsortedFilesValues::output_folder},
                               Lend{&State::save_location_options, &ProcessUnsortedFilesValues::options}};

}  // namespace

Status ProcessUnsortedFilesTask::attempt_run(State& state) {
  if (!kSortBorrows.available(state)) return fail("list of new files is being used");
  ProcessUnsortedFilesValues values = kSortBorrows.lend(state, id);
  values.unsorted_files.clear();  // kept off other tasks; the files it lists move away
  progress = TaskProgress::started_now(0);
  announce_start();
  launch([values = std::move(values),
          pool = state.command_pool.for_owner(id)](TaskProgress& progress) mutable -> Result<ProcessUnsortedFilesValues> {
    // The processing's replies about the files, also those of an earlier run of Orvane.
    keep_replies_in_project_database(pool);
    // Every file of the unsorted folder, so that one whose entry was lost is placed too.
    auto listed = recurse_files(values.unsorted_folder, [](const Path&) {});
    if (!listed) return fail(listed.error());
    if (auto sorted = sort_with_journal(values, *listed, progress, pool); !sorted)
      return fail(sorted.error());
    return std::move(values);
  });
  return {};
}

Status ProcessUnsortedFilesTask::hand_back(State& state, ProcessUnsortedFilesValues&& values) {
  return kSortBorrows.hand_back(state, std::move(values));
}

}  // namespace orvane
