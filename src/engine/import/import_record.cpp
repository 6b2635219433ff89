#include "engine/import/import_record.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/cards/card_identity.hpp"
#include "engine/journal/project_journal.hpp"
#include "io/file_calls.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Whether the original and the copy recorded by `file` look unchanged: the original has the size
// and modification time the row saw, the copy its original's modification time.
bool looks_unchanged(const store::FileRecord& file, const platform::RegularFileStat& source,
                     const platform::RegularFileStat& copy) {
  return source.size == file.size && source.modified_ns == file.modified_ns && copy.modified_ns == source.modified_ns;
}

// Whether `copy` is still the copy the import made of `source` as it is now. A copy whose row
// keeps what it holds (it may carry the tag of its original's location) may still hold it; one
// of an earlier version keeps its original's size and time; any other (not tagged, or left by a
// killed run) is compared byte for byte.
bool still_a_copy(const store::FileRecord& file, const platform::RegularFileStat& source,
                  const platform::RegularFileStat& copy) {
  if (!file.copy_hash.empty() && looks_unchanged(file, source, copy) && reads_as(file.destination, file.copy_hash))
    return true;
  if (file.state == store::FileState::done && file.copy_hash.empty()) return source == copy;
  const auto same = same_contents(file.source, file.destination);
  return source == copy && same && *same;
}

// Removes one working copy; why it stays, if it does.
std::optional<std::string> remove_copy(const store::FileRecord& file) {
  const auto copy = platform::stat_regular_file(file.destination);
  if (!copy) return fmt::format("{}: no longer there", lossy_utf8(file.destination));
  const auto source = platform::stat_regular_file(file.source);
  if (!source)
    return fmt::format("{}: its original {} is gone, so the copy stays", lossy_utf8(file.destination), lossy_utf8(file.source));
  if (!still_a_copy(file, *source, *copy))
    return fmt::format("{}: differs from its original {}", lossy_utf8(file.destination), lossy_utf8(file.source));
  if (io::file_calls().unlink(file.destination.c_str()) != 0)
    return fmt::format("{}: {}", lossy_utf8(file.destination), std::strerror(errno));
  return std::nullopt;
}

}  // namespace

std::string hash_text(HashKind kind, std::string_view hex) { return fmt::format("{}:{}", hash_name(kind), hex); }

bool reads_as(const fs::path& file, std::string_view recorded) {
  const auto colon = recorded.find(':');
  const auto kind = hash_kind_named(recorded.substr(0, colon));
  if (colon == std::string_view::npos || !kind) return false;
  const auto held = hash_file(file, *kind, true);
  return held && *held == recorded.substr(colon + 1);
}

EarlierWorkingCopies EarlierWorkingCopies::of(const std::vector<fs::path>& sources) {
  EarlierWorkingCopies earlier;
  auto journal = open_project_journal();
  if (!journal) return earlier;
  for (const fs::path& source : sources) {
    auto files = journal->files_made_from(store::RunKind::import, source.native());
    if (!files) return {};
    // Rows that keep no hashes (of a version that did not tag) cannot tell a copy apart.
    std::erase_if(*files, [](const store::FileRecord& file) { return file.entry == kBackupCopyEntry || file.copy_hash.empty(); });
    if (!files->empty()) earlier.by_source_.emplace(source.native(), std::move(*files));
  }
  return earlier;
}

std::optional<EarlierCopy> EarlierWorkingCopies::find(const fs::path& source, const fs::path& wanted) const {
  const auto found = by_source_.find(source.native());
  if (found == by_source_.end()) return std::nullopt;
  const auto original = platform::stat_regular_file(source);
  if (!original) return std::nullopt;
  const store::FileRecord* row = nullptr;
  const auto copy = first_among_numbered(wanted, [&](const fs::path& candidate) {
    const auto stamp = platform::stat_regular_file(candidate);
    for (const store::FileRecord& file : found->second)
      if (stamp && file.destination == candidate.native() && looks_unchanged(file, *original, *stamp)) row = &file;
    return row != nullptr;
  });
  if (!copy) return std::nullopt;
  return EarlierCopy{*copy, row->source_hash, row->copy_hash};
}

Result<fs::path> EarlierWorkingCopies::confirmed(const fs::path& source, const EarlierCopy& earlier,
                                                 const std::string& source_hash) {
  const auto kind_of = [](std::string_view text) { return text.substr(0, text.find(':')); };
  // An import with another kind of hash reads the source again in the kind the row keeps.
  const bool same_source = kind_of(earlier.source_hash) == kind_of(source_hash) ? earlier.source_hash == source_hash
                                                                                 : reads_as(source, earlier.source_hash);
  if (same_source && reads_as(earlier.copy, earlier.copy_hash)) return earlier.copy;
  return fail(fmt::format("{} no longer reads as its earlier copy {}", file_name_text(source),
                          lossy_utf8(earlier.copy.native())));
}

std::int64_t ImportRecord::seq(std::size_t index, std::size_t destination) const {
  return static_cast<std::int64_t>(index * destinations_.size() + destination);
}

std::size_t ImportRecord::destination_of(const fs::path& copy) const {
  for (std::size_t d = 0; d < destinations_.size(); ++d)
    if (lies_below(copy, destinations_[d])) return d;
  return 0;
}

void ImportRecord::planned(const std::vector<FileStep>& steps, std::string) { steps_ = &steps; }

Status ImportRecord::making(std::size_t index) {
  const FileStep& step = (*steps_)[index];
  std::vector<PlannedFile> files;
  for (const fs::path& copy : step.places()) {
    const std::size_t destination = destination_of(copy);
    files.push_back({seq(index, destination), step.source.native(), copy.native(),
                     destination == 0 ? std::string() : std::string(kBackupCopyEntry)});
  }
  log_.planned(files);
  for (const PlannedFile& file : files)
    if (auto held = log_.written_ahead(file.seq); !held) return held;
  return {};
}

Status ImportRecord::hashed(std::size_t index, std::size_t destination, std::string source_hash, std::string copy_hash) {
  return log_.hashed(seq(index, destination), std::move(source_hash), std::move(copy_hash));
}

Status ImportRecord::creating_folders(const std::vector<fs::path>& folders) { return log_.created_folders(folders); }

void ImportRecord::made(std::size_t index, const std::vector<fs::path>& where) {
  for (const fs::path& copy : where) log_.done(seq(index, destination_of(copy)), copy);
}

Status ImportRecord::finish(store::RunOutcome outcome, std::string_view detail) { return log_.finish(outcome, detail); }

Result<UndoOutcome> undo_import(store::Journal& journal, std::int64_t run) {
  auto record = journal.run(run);
  if (!record) return fail(record.error());
  if (record->kind != store::RunKind::import)
    return fail(fmt::format("run {} is a {} run, not an import", run, store::run_kind_name(record->kind)));
  return undo_rows(journal, run, [](const store::FileRecord& file, UndoOutcome& outcome) {
    if (file.state == store::FileState::undone) return RowUndone::nothing();
    if (file.entry == kBackupCopyEntry) {
      outcome.backups_kept += file.state == store::FileState::done ? 1 : 0;
      return RowUndone::nothing();
    }
    if (auto left = remove_copy(file)) {
      // A row a killed run never started copying has nothing to take back.
      const bool copied = file.state == store::FileState::done || platform::stat_regular_file(file.destination);
      return copied ? RowUndone::left(std::move(*left)) : RowUndone::nothing();
    }
    ++outcome.copies_removed;
    return RowUndone::taken_back();
  });
}

}  // namespace orvane
