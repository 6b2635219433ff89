#include "tasks/import_history.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "io/file_writer.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// What the row of a backup copy says in its entry; a working copy's is empty.
constexpr std::string_view kBackupCopy = "backup";

std::string name_of(const std::string& path) { return lossy_utf8(path); }

bool same_stamp(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// Whether `copy` still holds what `source` holds. A copy the run saw through keeps its original's
// size and modification time; one a killed run never confirmed is compared byte for byte.
bool still_a_copy(const store::FileRecord& file, const platform::FileIdentity& source,
                  const platform::FileIdentity& copy) {
  if (!same_stamp(source, copy)) return false;
  if (file.state == store::FileState::done) return true;
  const auto same = same_contents(file.source, file.destination);
  return same && *same;
}

// Removes one working copy; why it stays, if it does.
std::optional<std::string> remove_copy(const store::FileRecord& file) {
  std::error_code error;
  const auto status = fs::symlink_status(file.destination, error);
  const auto copy = platform::identify_file(file.destination);
  if (!fs::is_regular_file(status) || !copy) return fmt::format("{}: no longer there", name_of(file.destination));
  const auto source = platform::identify_file(file.source);
  if (!source)
    return fmt::format("{}: its original {} is gone, so the copy stays", name_of(file.destination), name_of(file.source));
  if (!still_a_copy(file, *source, *copy))
    return fmt::format("{}: differs from its original {}", name_of(file.destination), name_of(file.source));
  if (!fs::remove(file.destination, error) || error)
    return fmt::format("{}: {}", name_of(file.destination), error ? error.message() : "not found");
  return std::nullopt;
}

}  // namespace

void ImportRecord::will_copy(std::size_t index, const fs::path& source,
                             const std::vector<std::pair<std::size_t, fs::path>>& copies) {
  std::vector<store::FileRecord> files;
  const auto stamp = platform::identify_file(source);
  for (const auto& [destination, copy] : copies)
    files.push_back({static_cast<std::int64_t>(index * destinations_ + destination), source.native(), copy.native(),
                     stamp ? static_cast<std::int64_t>(stamp->size) : -1,
                     stamp ? stamp->modified.tv_sec * 1'000'000'000 + stamp->modified.tv_nsec : -1,
                     destination == 0 ? std::string() : std::string(kBackupCopy), store::FileState::planned});
  if (files.empty()) return;
  const std::scoped_lock lock(mutex_);
  keep_first(journal_.add_files(run_, files));
}

void ImportRecord::created_folders(const std::vector<fs::path>& folders) {
  if (folders.empty()) return;
  std::vector<std::string> paths;
  for (const fs::path& folder : folders) paths.push_back(folder.native());
  const std::scoped_lock lock(mutex_);
  keep_first(journal_.add_folders(run_, paths));
}

void ImportRecord::copied(std::size_t index, std::size_t destination, const fs::path& copy) {
  const std::scoped_lock lock(mutex_);
  keep_first(journal_.mark_done(run_, {{static_cast<std::int64_t>(index * destinations_ + destination), copy.native()}}));
}

void ImportRecord::keep_first(Status status) {
  if (!status && !failure_) failure_ = status.error();
}

Status ImportRecord::finish(std::string_view outcome, std::string_view detail) {
  const std::scoped_lock lock(mutex_);
  keep_first(journal_.end_run(run_, outcome, detail));
  if (failure_) return fail(failure_->context("the journal could not record the import"));
  return {};
}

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
      if (it->state == store::FileState::done || platform::identify_file(it->destination)) outcome.left.push_back(*left);
      continue;
    }
    ++outcome.copies_removed;
    if (auto marked = journal.mark_undone(run, it->seq); !marked) return fail(marked.error());
  }
  if (auto finished = finish_undo(journal, run, outcome); !finished) return fail(finished.error());
  return outcome;
}

}  // namespace orvane
