#include "engine/sort/sort_record.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/timeline/timeline_reader.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Where the file of a row is now: at its destination (moved), at its source (never moved), or
// gone; a planned row whose file left its source was moved by a run killed before it said so.
bool was_moved(const store::FileRecord& file) {
  if (file.state == store::FileState::done) return true;
  if (file.state == store::FileState::undone) return false;
  return !name_taken(file.source) && name_taken(file.destination);
}

// Moves one file back; why it stays, if it does.
std::optional<std::string> move_back(const store::FileRecord& file, Timeline& timeline) {
  const auto stamp = platform::stat_regular_file(file.destination);
  if (!stamp) return fmt::format("{}: no longer there", lossy_utf8(file.destination));
  if (stamp->size != file.size || stamp->modified_ns != file.modified_ns)
    return fmt::format("{}: changed since the sort", lossy_utf8(file.destination));
  if (name_taken(file.source)) return fmt::format("{}: its way back, {}, is taken", lossy_utf8(file.destination), lossy_utf8(file.source));
  // A companion file's row has no entry.
  std::optional<DeviceTime> time;
  if (!file.entry.empty()) {
    auto read = entry_time(file.entry);
    if (!read) return fmt::format("{}: {}", lossy_utf8(file.destination), read.error().message());
    time = std::move(*read);
  }
  // A folder that cannot be made fails the move below, which names the reason.
  static_cast<void>(create_folders(fs::path(file.source).parent_path()));
  auto moved = move_file_no_replace(file.destination, file.source);
  if (!moved) return fmt::format("{}: {}", lossy_utf8(file.destination), moved.error().message());
  if (time) timeline.entries.insert(TimelineEntry{*time, MediaCreated{*moved}});
  if (*moved != fs::path(file.source))
    return fmt::format("{}: its way back was taken meanwhile; it is now {}", lossy_utf8(file.destination),
                       lossy_utf8(moved->native()));
  return std::nullopt;
}

}  // namespace

Result<UndoOutcome> undo_sort(store::Journal& journal, std::int64_t run, Timeline& timeline) {
  auto record = journal.run(run);
  if (!record) return fail(record.error());
  if (record->kind != store::RunKind::sort)
    return fail(fmt::format("run {} is a {} run; only sorts can be undone", run, store::run_kind_name(record->kind)));
  auto notes = journal.entries(run);
  if (!notes) return fail(notes.error());
  // A partly undone sort gave its used-up entries back the first time; a later sort may have
  // used them up again since.
  const bool first_undo = record->outcome != store::RunOutcome::partly_undone;
  Result<Timeline> used_up = notes->empty() || !first_undo ? Timeline() : read_timeline_json(*notes);
  if (!used_up) return fail(used_up.error());
  timeline.entries.merge(used_up->entries);
  return undo_rows(journal, run, [&](const store::FileRecord& file, UndoOutcome& outcome) {
    if (!was_moved(file)) return RowUndone::nothing();
    if (auto left = move_back(file, timeline)) return RowUndone::left(std::move(*left));
    ++outcome.moved_back;
    return RowUndone::taken_back();
  });
}

}  // namespace orvane
