#include "engine/history/run_history.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/import/import_record.hpp"
#include "engine/journal/project_journal.hpp"
#include "engine/sort/sort_record.hpp"
#include "io/file_calls.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"

namespace orvane {

store::RunOutcome run_state(const store::RunRecord& run) {
  using enum store::RunOutcome;
  if (run.ended_ms || run.outcome != running) return run.outcome;
  return run.running ? running : interrupted;
}

bool can_undo(const store::RunRecord& run) {
  return (run.kind == store::RunKind::sort || run.kind == store::RunKind::import) &&
         run.outcome != store::RunOutcome::undone && !run.running;
}

Result<std::int64_t> run_to_undo(store::Journal& journal, std::int64_t named) {
  if (named != 0) return named;
  auto runs = journal.runs();
  if (!runs) return fail(runs.error());
  for (const store::RunRecord& run : *runs)
    if (can_undo(run)) return run.id;
  return fail("there is no sort or import to undo");
}

Result<UndoOutcome> undo_run(store::Journal& journal, std::int64_t run, Timeline& timeline) {
  // Held first, so that the checks below still hold while the files go back.
  auto held = journal.hold_for_undo(run);
  if (!held) return fail(held.error());
  auto runs = journal.runs();
  if (!runs) return fail(runs.error());
  const auto record = std::ranges::find(*runs, run, &store::RunRecord::id);
  if (record == runs->end()) return fail(fmt::format("there is no run {}", run));
  if (record->outcome == store::RunOutcome::undone) return fail(fmt::format("run {} was already undone", run));
  // Another run may be working on the same files: an import counting the copies this undo
  // would remove as already made, a sort moving what it would move back.
  for (const store::RunRecord& other : *runs)
    if (other.running && other.id != run)
      return fail(fmt::format("run {} ({}) is still running; undo run {} once it has ended", other.id, store::run_kind_name(other.kind), run));
  if (record->kind == store::RunKind::import) return undo_import(journal, run);
  return undo_sort(journal, run, timeline);
}

std::string undo_summary(std::int64_t run, const UndoOutcome& outcome) {
  std::string summary = outcome.copies_removed > 0 || outcome.backups_kept > 0
                            ? fmt::format("undid run {}: {} copies removed, {} backup copies kept", run,
                                          outcome.copies_removed, outcome.backups_kept)
                            : fmt::format("undid run {}: {} files moved back", run, outcome.moved_back);
  if (outcome.folders_removed > 0) summary += fmt::format(", {} empty folders removed", outcome.folders_removed);
  if (!outcome.left.empty()) summary += fmt::format(", {} left where they are", outcome.left.size());
  return summary;
}

Result<LeftoverTemporaries> LeftoverTemporaries::read(store::Journal& journal) {
  auto runs = journal.runs();
  if (!runs) return fail(runs.error());
  LeftoverTemporaries leftovers;
  for (const store::RunRecord& run : *runs) {
    if (run.running) {
      leftovers.live_run_ = run.id;
      return leftovers;
    }
    if (run.ended_ms || run.kind == store::RunKind::import) continue;  // an import's sources stay until it ends
    auto files = journal.files(run.id);
    if (!files) return fail(files.error());
    for (store::FileRecord& file : *files)
      if (file.state == store::FileState::planned) leftovers.unfinished_.emplace(file.destination, std::move(file));
  }
  return leftovers;
}

std::optional<std::filesystem::path> LeftoverTemporaries::completes(const std::filesystem::path& temporary) const {
  const std::filesystem::path destination =
      temporary.parent_path() / std::string(intended_name(temporary.filename().native()));
  const auto found = unfinished_.find(destination.native());
  if (found == unfinished_.end()) return std::nullopt;
  const store::FileRecord& file = found->second;
  if (name_taken(file.source) || name_taken(destination)) return std::nullopt;
  // A whole copy has its source's size and modification time, which the copy takes last.
  const auto stamp = platform::stat_regular_file(temporary);
  if (!stamp || stamp->size != file.size || stamp->modified_ns != file.modified_ns) return std::nullopt;
  return destination;
}

std::size_t LeftoverTemporaries::finish_moves() const {
  std::size_t finished = 0;
  for (const auto& [destination, file] : unfinished_) {
    if (!name_taken(file.source)) continue;
    // The copy may have taken a numbered name where the planned one was taken.
    const auto copy = same_file_among_numbered(file.source, destination);
    // The copy's name is on the disk before its source goes: the killed run may not have got
    // that far.
    if (!copy || !sync_folder(copy->parent_path())) continue;
    if (io::file_calls().unlink(file.source.c_str()) != 0) continue;
    (void)sync_folder(std::filesystem::path(file.source).parent_path());
    ++finished;
  }
  return finished;
}

namespace {

// Reads the runs again where the journal changed since the last look, or while one of them was
// running (its process may have died since, which changes nothing in the journal).
JournalRuns::Look look_again(JournalRuns::Look look, bool running) {
  if (!look.journal) {
    auto opened = open_project_journal();
    if (!opened) return {std::nullopt, std::nullopt, std::vector<store::RunRecord>{}, opened.error().message()};
    look.journal = std::move(*opened);
    look.data_version.reset();
  }
  auto version = look.journal->data_version();
  if (version && *version == look.data_version && !running) return look;
  auto runs = version ? look.journal->runs() : Result<std::vector<store::RunRecord>>(fail(version.error()));
  if (!runs) return {std::nullopt, std::nullopt, std::vector<store::RunRecord>{}, runs.error().message()};  // opened again at the next look
  std::set<std::int64_t> with_cards;
  if (auto cards = look.journal->cards())
    for (const store::CardRecord& card : *cards) with_cards.insert(card.run);
  return {std::move(look.journal), *version, std::move(*runs), std::nullopt, std::move(with_cards)};
}

}  // namespace

void JournalRuns::follow() {
  if (auto look = looks_.take()) show(std::move(*look));
  const bool running = std::ranges::any_of(runs_, [](const store::RunRecord& run) { return run.running; });
  looks_.start([look = Look{std::move(journal_), data_version_, std::nullopt, std::nullopt}, running]() mutable {
    return look_again(std::move(look), running);
  });
}

void JournalRuns::wait() {
  looks_.wait();
  if (auto look = looks_.take()) show(std::move(*look));
}

void JournalRuns::show(Look look) {
  journal_ = std::move(look.journal);
  data_version_ = look.data_version;
  if (!look.runs) return;
  runs_ = std::move(*look.runs);
  runs_with_cards_ = std::move(look.runs_with_cards);
  unavailable_ = std::move(look.unavailable);
}

std::optional<std::int64_t> JournalRuns::newest_undoable() const {
  for (const store::RunRecord& run : runs_)
    if (can_undo(run)) return run.id;
  return std::nullopt;
}

}  // namespace orvane
