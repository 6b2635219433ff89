#include "tasks/import_history.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/project_journal.hpp"
#include "io/file_calls.hpp"
#include "io/file_writer.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// What the row of a backup copy says in its entry; a working copy's is empty.
constexpr std::string_view kBackupCopy = "backup";

std::string name_of(const std::string& path) { return lossy_utf8(path); }

// Whether a verified copy recorded by `file` still stands for its source: neither changed since.
bool is_unchanged_copy(const store::FileRecord& file, const platform::RegularFileStat& source,
                       const platform::RegularFileStat& copy) {
  return source.size == file.size && source.modified_ns == file.modified_ns && copy.modified_ns == source.modified_ns;
}

// Whether `copy` is still the copy the import made of `source` as it is now: the original as the
// row saw it and the copy with its original's modification time (the tag of the original's
// location changed its size). One a killed run never confirmed is compared byte for byte.
bool still_a_copy(const store::FileRecord& file, const platform::RegularFileStat& source,
                  const platform::RegularFileStat& copy) {
  if (file.state == store::FileState::done) return is_unchanged_copy(file, source, copy);
  const auto same = same_contents(file.source, file.destination);
  return source == copy && same && *same;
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

EarlierWorkingCopies EarlierWorkingCopies::of(const std::vector<fs::path>& sources) {
  EarlierWorkingCopies earlier;
  auto journal = open_project_journal();
  if (!journal) return earlier;
  for (const fs::path& source : sources) {
    auto files = journal->done_files_of("import", source.native());
    if (!files) return {};
    std::erase_if(*files, [](const store::FileRecord& file) { return file.entry == kBackupCopy; });
    if (!files->empty()) earlier.by_source_.emplace(source.native(), std::move(*files));
  }
  return earlier;
}

std::optional<fs::path> EarlierWorkingCopies::find(const fs::path& source, const fs::path& wanted) const {
  const auto found = by_source_.find(source.native());
  if (found == by_source_.end()) return std::nullopt;
  const auto original = platform::stat_regular_file(source);
  if (!original) return std::nullopt;
  for (unsigned n = 0;; ++n) {
    const fs::path candidate = numbered_name(wanted, n);
    if (!name_taken(candidate)) return std::nullopt;
    const auto copy = platform::stat_regular_file(candidate);
    if (!copy) continue;
    for (const store::FileRecord& file : found->second)
      if (file.destination == candidate.native() && is_unchanged_copy(file, *original, *copy)) return candidate;
  }
}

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
