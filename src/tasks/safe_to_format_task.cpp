/*
 * Checks, in a launched worker, each card or folder root the journal holds for one run, and
 * succeeds only when all of them are safe to format.
 */
#include "tasks/safe_to_format_task.hpp"

#include <fmt/format.h>

#include "engine/import/safe_to_format.hpp"
#include "engine/journal/project_journal.hpp"

namespace orvane {

std::string SafeToFormatTask::get_name() const { return fmt::format("safe to format? run {}", run_); }

Status SafeToFormatTask::attempt_run(State&) {
  announce_start();
  launch([run = run_](TaskProgress& progress) -> Result<std::int64_t> {
    auto journal = open_project_journal();
    if (!journal) return fail(journal.error().context("the cards cannot be checked"));
    auto cards = journal->cards();
    if (!cards) return fail(cards.error().context("the cards cannot be checked"));
    std::erase_if(*cards, [&](const store::CardRecord& card) { return card.run != run; });
    // Without this an unknown run would skip the loop and pass with `safe` still true.
    if (cards->empty()) return fail(fmt::format("run {} read no card or folder", run));
    std::string answers;
    bool safe = true;
    for (const store::CardRecord& card : *cards) {
      auto check = check_safe_to_format(card.root, progress);
      // A check that cannot be made ends the task and drops the answers gathered so far.
      if (!check) return fail(check.error());
      answers += check->text();
      safe = safe && check->safe();
    }
    while (answers.ends_with('\n')) answers.pop_back();
    // One unsafe card fails the run, with the safe cards' answers in the text too.
    if (!safe) return fail(answers);
    progress.set_outcome(answers);
    return run;
  });
  return {};
}

}  // namespace orvane
