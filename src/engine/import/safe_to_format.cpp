#include "engine/import/safe_to_format.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "engine/cards/card_identity.hpp"
#include "engine/import/import_files.hpp"
#include "engine/import/import_record.hpp"
#include "engine/journal/project_journal.hpp"
#include "io/file_scan.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Kind = FormatProblem::Kind;

// Reading back is bound by the disks; two reads at once keep one busy while the other waits.
constexpr int kReadsInFlight = 2;

// One copy to read back: where the journal says it is now, and the hash it must have.
struct ExpectedCopy {
  std::string relative;  // the card's file it is a copy of
  fs::path place;
  std::string hash;
  std::int64_t size = 0;
};

// Where the working copy `copy` is now: followed from where its import put it through each later
// move by processing or the sort that no undo took back.
Result<fs::path> where_now(store::Journal& journal, const CardCopy& copy) {
  std::string place = copy.row.destination;
  std::int64_t after = copy.run;
  for (;;) {
    auto moves = journal.done_moves_from(place);
    if (!moves) return fail(moves.error());
    const auto next = std::ranges::find_if(*moves, [&](const store::FileMove& move) { return move.run > after; });
    if (next == moves->end()) return fs::path(place);
    place = next->destination;
    after = next->run;
  }
}

// The backup folder a backup copy lies in: its place without the card's folder and the path below it.
fs::path backup_folder_of(const fs::path& copy, const std::string& relative) {
  fs::path folder = copy.parent_path();
  for (const auto& part [[maybe_unused]] : fs::path(relative)) folder = folder.parent_path();
  return folder;
}

// What the check reads, and what it already knows is wrong.
struct CheckPlan {
  std::vector<ExpectedCopy> copies;
  std::set<std::string> places;  // the input folder, and each backup folder
};

// Each copy the journal knows of each file on the card, or why there is none.
Result<CheckPlan> plan_check(store::Journal& journal, const Card& card, const CardHistory& history, FormatCheck& check) {
  CheckPlan plan;
  std::map<fs::path, std::size_t> unreachable;  // backup folder, copies it holds
  for (const CardFile& file : card.files) {
    const std::vector<CardCopy> copies = history.copies_of(file);
    // Every import makes a working copy; a file whose working copies an undo took back is no
    // longer imported, whatever its backups hold.
    const bool imported = std::ranges::any_of(copies, [](const CardCopy& copy) { return !copy.backup; });
    if (!imported) {
      // A copy made of another version of the file: it changed on the card since. A copy never
      // made, or taken back by an undo, leaves it never imported.
      const auto rows = history.copies.find(file.relative);
      const bool changed = rows != history.copies.end() && std::ranges::any_of(rows->second, [&](const CardCopy& copy) {
                             return copy.row.state == store::FileState::done &&
                                    (copy.row.size != file.size || copy.row.modified_ns != file.modified_ns);
                           });
      check.problems.push_back({changed ? Kind::changed : Kind::never_imported, file.relative,
                                changed ? "on the card, since its import" : ""});
      continue;
    }
    // A backup holds the card's bytes verbatim: where its row keeps no hash (the journal could not
    // take it), the hash of the bytes its working copy was made from stands for it.
    std::string card_bytes;
    for (const CardCopy& copy : copies)
      if (!copy.backup && !copy.row.source_hash.empty()) card_bytes = copy.row.source_hash;
    for (const CardCopy& copy : copies) {
      std::string hash = copy.row.copy_hash.empty() ? copy.row.source_hash : copy.row.copy_hash;
      if (hash.empty() && copy.backup) hash = card_bytes;
      fs::path place = copy.row.destination;
      if (copy.backup) {
        const fs::path folder = backup_folder_of(place, file.relative);
        plan.places.insert(folder.native());
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
          ++unreachable[folder];
          continue;
        }
      } else {
        auto now = where_now(journal, copy);
        if (!now) return fail(now.error());
        place = std::move(*now);
        plan.places.insert("the input folder");
      }
      plan.copies.push_back({file.relative, std::move(place), hash, file.size});
    }
  }
  for (const auto& [folder, count] : unreachable)
    check.problems.push_back({Kind::not_reachable, lossy_utf8(folder.native()),
                              fmt::format("it holds {} copies of this card's files", count)});
  return plan;
}

// "1.2 GB of 3.4 GB read, about 40 s left".
std::string reading_status(std::uint64_t done, std::uint64_t total, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::string status = fmt::format("{} of {} read", format_total_size(done), format_total_size(total));
  if (done > 0 && seconds > 1.0)
    status += fmt::format(", about {:.0f} s left", seconds * static_cast<double>(total - done) / static_cast<double>(done));
  return status;
}

// Reads each copy back from its disk; a copy that is gone or does not read as its hash is named.
void read_back(const std::vector<ExpectedCopy>& copies, FormatCheck& check, TaskProgress& progress) {
  std::uint64_t total = 0;
  for (const ExpectedCopy& copy : copies) total += static_cast<std::uint64_t>(copy.size);
  progress.set_total_count(total);
  progress.set_position(0);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> done{0};
  std::vector<std::optional<FormatProblem>> found(copies.size());
  for_each_index_in_flight(copies.size(), kReadsInFlight, [&](std::size_t i) {
    const ExpectedCopy& copy = copies[i];
    const std::string where = lossy_utf8(copy.place.native());
    if (!platform::stat_regular_file(copy.place))
      found[i] = FormatProblem{Kind::missing, copy.relative, where};
    else if (!reads_as(copy.place, copy.hash))
      found[i] = FormatProblem{Kind::changed, copy.relative, where};
    const std::uint64_t bytes = static_cast<std::uint64_t>(copy.size);
    const std::uint64_t read = done += bytes;
    progress.advance(bytes);
    progress.count_file(bytes);
    progress.set_status(reading_status(read, total, std::chrono::steady_clock::now() - start));
  });
  for (auto& problem : found)
    if (problem) check.problems.push_back(std::move(*problem));
    else ++check.copies;
}

// An import of a card of this name whose identity is not this card's: what the user took for it.
std::optional<FormatProblem> other_identity(store::Journal& journal, const Card& card) {
  auto cards = journal.cards();
  if (!cards) return std::nullopt;
  for (auto known = cards->rbegin(); known != cards->rend(); ++known)
    if (known->name == card.name && !may_be_same_card(*known, card))
      return FormatProblem{Kind::identity, card_title(card_record(card, 0)),
                           fmt::format("run {} imported {}", known->run, card_title(*known))};
  return std::nullopt;
}

// Whether every file the check found on the card is still there: a card pulled part way is named.
bool card_still_there(const Card& card) {
  std::error_code error;
  if (!fs::is_directory(card.root, error)) return false;
  return std::ranges::all_of(card.files, [](const CardFile& file) { return platform::stat_regular_file(file.file).has_value(); });
}

}  // namespace

std::string_view problem_name(Kind kind) {
  switch (kind) {
    case Kind::never_imported: return "never imported";
    case Kind::missing: return "missing";
    case Kind::changed: return "changed";
    case Kind::not_reachable: return "not reachable";
    case Kind::unreadable: return "cannot be read";
    case Kind::identity: return "not the card imported";
    case Kind::card_gone: return "card removed";
  }
  return "problem";
}

std::string FormatCheck::text() const {
  std::string text = fmt::format("{}: {} files, {} copies read back and matching in {} places\n", card, files,
                                 copies, places);
  for (const FormatProblem& problem : problems)
    text += problem.where.empty() ? fmt::format("{}: {}\n", problem_name(problem.kind), problem.what)
                                  : fmt::format("{}: {}: {}\n", problem_name(problem.kind), problem.what, problem.where);
  text += safe() ? "safe to format\n"
                 : fmt::format("not safe to format: {} {}\n", problems.size(), problems.size() == 1 ? "problem" : "problems");
  return text;
}

Result<FormatCheck> check_safe_to_format(const fs::path& picked, TaskProgress& progress) {
  const fs::path root = without_trailing_separator(fs::absolute(picked));
  progress.set_status("listing " + lossy_utf8(root.native()));
  auto scan = recurse_files(root, [&](const fs::path& file) { report_found_file(progress, file); });
  if (!scan) return fail(scan.error().context("the card cannot be checked"));
  const Card card = identify_card(root, scan->files);
  auto journal = open_project_journal();
  if (!journal) return fail(journal.error().context("the card cannot be checked"));
  auto history = card_history(*journal, card);
  if (!history) return fail(history.error().context("the card cannot be checked"));
  FormatCheck check{card_title(card_record(card, 0)), card.files.size(), 0, 0, {}};
  for (const Unreadable& place : scan->unreadable)
    check.problems.push_back({Kind::unreadable, lossy_utf8(place.path.native()), place.reason});
  if (history->empty())
    if (auto other = other_identity(*journal, card)) check.problems.push_back(std::move(*other));
  auto plan = plan_check(*journal, card, *history, check);
  if (!plan) return fail(plan.error().context("the card cannot be checked"));
  check.places = plan->places.size();
  read_back(plan->copies, check, progress);
  if (!card_still_there(card)) check.problems.push_back({Kind::card_gone, card.name, "during the check"});
  return check;
}

}  // namespace orvane
