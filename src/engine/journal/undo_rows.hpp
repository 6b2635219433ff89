#pragma once
// The one way back through a run's rows, newest first, that every kind of run's undo takes: the
// kind says what taking one row back means, the loop marks each row taken back, names each file
// left, removes the folders the run created that are empty now and records the run's new state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "store/journal.hpp"

namespace orvane {

// What an undo did.
struct UndoOutcome {
  std::size_t moved_back = 0;      // a sort's files back in the unsorted folder
  std::size_t copies_removed = 0;  // an import's working copies removed
  std::size_t backups_kept = 0;    // an import's backup copies, which an undo leaves alone
  std::vector<std::string> left;   // each file that stays where it is, and why
  std::size_t folders_removed = 0;
};

// What undoing one row came to.
struct RowUndone {
  enum class What { nothing_to_do, taken_back, left };
  What what = What::nothing_to_do;
  std::string why_left;  // for `left`: the file, and why it stays

  static RowUndone nothing() { return {}; }
  static RowUndone taken_back() { return {What::taken_back, {}}; }
  static RowUndone left(std::string why) { return {What::left, std::move(why)}; }
};

// Takes back one row of the run, counting what it did in the outcome.
using UndoRowStep = std::function<RowUndone(const store::FileRecord& row, UndoOutcome& outcome)>;

// Undoes run `run` row by row, newest first, with `step`; each row taken back is marked undone
// at once, so that an undo stopped midway is taken up where it stopped. Then the folders the run
// created that are empty now are removed (counted in the outcome) and the run is recorded as
// "undone", or "partly undone" when files were left.
Result<UndoOutcome> undo_rows(store::Journal& journal, std::int64_t run, const UndoRowStep& step);

}  // namespace orvane
