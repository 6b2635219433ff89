/*
 * Works out per picked folder which files earlier imports already delivered, and shrinks an import
 * plan to the rest. identify_cards pairs each folder with its journal history, and
 * without_offloaded takes those pairs, tests each file against the plan's destinations and adds
 * the lines the user reads. Delivery is judged from journal rows; the disk is asked only whether a
 * working copy is still in place when originals are to be removed. A card without history leaves
 * its files in the plan.
 */
#include "engine/import/known_cards.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "engine/journal/project_journal.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

using Path = std::filesystem::path;
using PathList = std::vector<Path>;

// Whether earlier imports of its card copied `file` into every one of `destinations`: the input
// folder (a working copy, wherever processing took it since) and each backup.
bool offloaded_everywhere(const CardFile& file, const CardHistory& history, const PathList& destinations) {
  const std::vector<CardCopy> copies = history.copies_of(file);
  for (std::size_t d = 0; d < destinations.size(); ++d) {
    const bool copied = std::ranges::any_of(copies, [&](const CardCopy& copy) {
      // Destination 0 is the input folder, so only d > 0 may be met by a backup row. The path is
      // the one the row recorded, which is why a working copy moved since still counts.
      return copy.backup == (d > 0) && lies_below(Path(copy.row.destination), destinations[d]);
    });
    if (!copied) return false;
  }
  return true;
}

// What the import says of a card it has met before: when and in which run, and how much of it is new.
std::string known_card_line(const KnownCard& known, std::size_t new_files, std::size_t offloaded) {
  // Needs a non-empty history; without_offloaded skips cards that have none before calling this.
  const store::CardRecord& last = known.history.imports.back();
  const std::string title = card_title(card_record(known.card, last.run));
  const std::string when = known.last_run ? run_time_text(known.last_run->started_ms) : "an earlier day";
  if (known.last_run && known.last_run->outcome != store::RunOutcome::finished &&
      known.last_run->outcome != store::RunOutcome::failed)
    return fmt::format("{}: the import of {} in run {} stopped part way; it goes on with {} files, {} already copied",
                       title, when, last.run, new_files, offloaded);
  return fmt::format("{} last imported on {} in run {}: {} new files, {} already offloaded", title, when, last.run,
                     new_files, offloaded);
}

}  // namespace

std::vector<KnownCard> identify_cards(const ImportSources& list) {
  std::vector<KnownCard> cards;
  std::vector<PathList> files(list.roots.size());
  for (const Path& file : list.files)
    for (std::size_t r = 0; r < list.roots.size(); ++r)
      if (lies_below(file, list.roots[r])) {
        files[r].push_back(file);
        // With one picked folder inside another, a file goes to the first root that holds it, so
        // it is counted for one card only.
        break;
      }
  auto journal = open_project_journal();
  for (std::size_t r = 0; r < list.roots.size(); ++r) {
    KnownCard& known = cards.emplace_back(KnownCard{identify_card(list.roots[r], files[r]), {}, {}});
    if (!journal) continue;
    if (auto history = card_history(*journal, known.card)) known.history = std::move(*history);
    if (known.history.empty()) continue;
    if (auto run = journal->run(known.history.imports.back().run)) known.last_run = std::move(*run);
  }
  return cards;
}

ImportPlan without_offloaded(const ImportPlan& plan, const std::vector<KnownCard>& cards, bool remove_originals,
                             std::vector<std::string>& lines) {
  std::set<Path> left_out;
  for (const KnownCard& known : cards) {
    if (known.history.empty()) continue;
    std::size_t offloaded = 0;
    for (const CardFile& file : known.card.files) {
      if (!offloaded_everywhere(file, known.history, plan.destinations)) continue;
      ++offloaded;
      std::error_code error;
      const Path working_copy = plan.destinations.front() / import_relative_path(file.file, plan.sources.roots);
      // When originals are to be removed, a file whose working copy is still in place stays in the
      // plan. A failed existence check reads as absent, which keeps the original on the card.
      if (!remove_originals || !std::filesystem::exists(working_copy, error)) left_out.insert(file.file);
    }
    // Counts every offloaded file, even one kept in the plan: 120 files with 100 offloaded give 20
    // new.
    lines.push_back(known_card_line(known, known.card.files.size() - offloaded, offloaded));
  }
  if (remove_originals && !left_out.empty())
    lines.push_back(fmt::format("{} originals stay on the card: earlier imports offloaded them and processing has "
                                "moved their copies on since",
                                left_out.size()));
  ImportPlan pending{ImportSources{plan.sources.roots, {}, plan.sources.unreadable}, plan.destinations, {}};
  for (std::size_t i = 0; i < plan.sources.files.size(); ++i) {
    if (left_out.contains(plan.sources.files[i])) continue;
    pending.sources.files.push_back(plan.sources.files[i]);
    // Sizes are matched to files by index, so both lists must grow together.
    pending.sizes.push_back(plan.sizes[i]);
  }
  return pending;
}

}  // namespace orvane
