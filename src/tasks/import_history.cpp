#include "tasks/import_history.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/text.hpp"
#include "io/file_calls.hpp"
#include "io/file_writer.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// What the row of a backup copy says in its entry; a working copy's is empty.
constexpr std::string_view kBackupCopy = "backup";

std::string name_of(const std::string& path) { return lossy_utf8(path); }

// Whether `copy` still holds what `source` holds. A copy the run saw through keeps its original's
// size and modification time; one a killed run never confirmed is compared byte for byte.
bool still_a_copy(const store::FileRecord& file, const platform::RegularFileStat& source,
                  const platform::RegularFileStat& copy) {
  if (source != copy) return false;
  if (file.state == store::FileState::done) return true;
  const auto same = same_contents(file.source, file.destination);
  return same && *same;
}

// Removes one working copy; why it stays, if it does.
std::optional<std::string> remove_copy(const store::FileRecord& file) {
  const auto copy = platform::stat_regular_file(file.destination);
  if (!copy) return fmt::format("{}: no longer there", name_of(file.destination));
  const auto source = platform::stat_regular_file(file.source);
  if (!source)
    return fmt::format("{}: its original {} is gone, so the copy stays", name_of(file.destination), name_of(file.source));
  if (!still_a_copy(file, *source, *copy))
    return fmt::format("{}: differs from its original {}", name_of(file.destination), name_of(file.source));
  if (io::file_calls().unlink(file.destination.c_str()) != 0)
    return fmt::format("{}: {}", name_of(file.destination), std::strerror(errno));
  return std::nullopt;
}

}  // namespace

std::int64_t ImportRecord::seq(std::size_t index, std::size_t destination) const {
  return static_cast<std::int64_t>(index * destinations_ + destination);
}

void ImportRecord::will_copy(std::size_t index, const fs::path& source,
                             const std::vector<std::pair<std::size_t, fs::path>>& copies) {
  std::vector<store::PlannedFile> files;
  for (const auto& [destination, copy] : copies)
    files.push_back({seq(index, destination), source.native(), copy.native(),
                     destination == 0 ? std::string() : std::string(kBackupCopy)});
  log_.planned(std::move(files));
  for (const auto& copy : copies) log_.written_ahead(seq(index, copy.first));
}

void ImportRecord::created_folders(const std::vector<fs::path>& folders) { log_.created_folders(folders); }

void ImportRecord::copied(std::size_t index, std::size_t destination, const fs::path& copy) {
  log_.done(seq(index, destination), copy);
}

Status ImportRecord::finish(std::string_view outcome, std::string_view detail) { return log_.finish(outcome, detail); }

Result<UndoOutcome> undo_import(store::Journal& journal, std::int64_t run) {
  auto record = journal.run(run);
  if (!record) return fail(record.error());
  if (record->kind != "import") return fail(fmt::format("run {} is a {} run, not an import", run, record->kind));
  auto files = journal.files(run);
  if (!files) return fail(files.error());
  UndoOutcome outcome;
  for (auto it = files->rbegin(); it != files->rend(); ++it) {
    if (it->state == store::FileState::undone) continue;
    if (it->entry == kBackupCopy) {
      outcome.backups_kept += it->state == store::FileState::done ? 1 : 0;
      continue;
    }
    if (auto left = remove_copy(*it)) {
      // A row a killed run never started copying has nothing to take back.
      if (it->state == store::FileState::done || platform::stat_regular_file(it->destination)) outcome.left.push_back(*left);
      continue;
    }
    ++outcome.copies_removed;
    if (auto marked = journal.mark_undone(run, it->seq); !marked) return fail(marked.error());
  }
  if (auto finished = finish_undo(journal, run, outcome); !finished) return fail(finished.error());
  return outcome;
}

}  // namespace orvane
