#pragma once
// An import in the journal: every copy it makes, written ahead of the copy and marked done after
// it, and the way back, which removes a working copy only while its original is still there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "engine/journal/run_log.hpp"
#include "engine/journal/undo_rows.hpp"
#include "engine/steps/file_steps.hpp"
#include "io/hasher.hpp"
#include "store/journal.hpp"

namespace orvane {

// Records one import run: each step's copies, one row a copy, written just before the copies
// are made. Its methods may be called from the copying threads at once.
class ImportRecord final : public StepJournal {
 public:
  // `destinations` are the input folder (destination 0, the working copy) and the backups; a
  // copy belongs to the one it lies in. Each copy is marked done as soon as it is verified:
  // copies are slow next to a commit.
  ImportRecord(store::Journal& journal, std::int64_t run, std::vector<std::filesystem::path> destinations)
      : log_(journal, run, "the import", 1), run_(run), destinations_(std::move(destinations)) {}

  // Keeps the steps: a file's rows are written when it is about to be copied. A step's places
  // are the copies it makes: a file already imported earlier gets no row, as this run did not
  // make its copy.
  void planned(const std::vector<FileStep>& steps, std::string entries) override;
  Status making(std::size_t index) override;
  Status creating_folders(const std::vector<std::filesystem::path>& folders) override;
  void made(std::size_t index, const std::vector<std::filesystem::path>& where) override;

  // The copy of step `index` in destination `destination` was made from bytes of `source_hash`
  // and holds, or is about to hold, `copy_hash` (hash_text); returns once the journal holds them,
  // and fails when it cannot: the copy must then keep what it holds.
  Status hashed(std::size_t index, std::size_t destination, std::string source_hash, std::string copy_hash);
  // What identifies each card the import reads; fails when the journal cannot keep it.
  Status cards(std::vector<store::CardRecord> cards) { return log_.cards(std::move(cards)); }
  // The import's run.
  std::int64_t run() const { return run_; }
  // Ends the run with `outcome` (finished or failed) and its line; the first thing the journal
  // could not record, if any.
  Status finish(store::RunOutcome outcome, std::string_view detail);

 private:
  // A copy's place in the run: each file's copies side by side.
  std::int64_t seq(std::size_t index, std::size_t destination) const;
  // The destination `copy` lies in.
  std::size_t destination_of(const std::filesystem::path& copy) const;

  RunLog log_;
  std::int64_t run_;
  std::vector<std::filesystem::path> destinations_;
  const std::vector<FileStep>* steps_ = nullptr;
};

// A hash as the journal keeps it: "<kind>:<hex>", "xxh64:0123...".
std::string hash_text(HashKind kind, std::string_view hex);
// Whether `file`, read from the disk, has the hash `recorded` (hash_text); false when it cannot be read.
bool reads_as(const std::filesystem::path& file, std::string_view recorded);

// A working copy an earlier import made, and the hashes its row keeps.
struct EarlierCopy {
  std::filesystem::path copy;
  std::string source_hash;
  std::string copy_hash;
};

// The working copies earlier imports made, as the journal knows them. A working copy carries the
// tag of its original's location, so its bytes are no longer its original's: it is known by its
// row instead, which keeps the hash of the bytes it was made from and of what it held then. A
// killed import's copy tagged just before the kill counts too: its row kept the hash first.
class EarlierWorkingCopies {
 public:
  // Those of `sources`; none where the journal cannot be read (each file is then copied again).
  static EarlierWorkingCopies of(const std::vector<std::filesystem::path>& sources);
  // `wanted`, or the numbered alternative of it, that may be such a copy of `source`: its original
  // has the size and modification time it had then, and the copy the one it was given. Whether
  // it is, its hashes tell (confirmed).
  std::optional<EarlierCopy> find(const std::filesystem::path& source, const std::filesystem::path& wanted) const;
  // `earlier` as the copy of `source`, whose bytes just read have the hash `source_hash`
  // (hash_text): where its row says it was made from those bytes and it still holds what it held.
  static Result<std::filesystem::path> confirmed(const std::filesystem::path& source, const EarlierCopy& earlier,
                                                 const std::string& source_hash);

 private:
  std::unordered_map<std::string, std::vector<store::FileRecord>> by_source_;
};

// Removes the working copies import run `run` made, newest first, and the folders it created that
// are now empty. A copy stays, named with its reason, when its original is gone (it may be the
// only copy left), when it or its original changed since the import, or when it is no longer
// where the import put it (processing moved it on). Backup copies are never removed: they are counted.
Result<UndoOutcome> undo_import(store::Journal& journal, std::int64_t run);

}  // namespace orvane
