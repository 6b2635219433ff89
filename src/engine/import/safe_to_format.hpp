#pragma once
// Whether a card may be formatted: every file on it now was imported from it, and every copy the
// imports made of it stands, read back from the disk now, where the journal last put it (the
// working copy followed through processing, the sort and their undos; each backup's copy where it
// was made), with the hash the import recorded. The card is only read.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/task_progress.hpp"

namespace orvane {

// What stands between a card and its formatting.
struct FormatProblem {
  enum class Kind { never_imported, missing, changed, not_reachable, unreadable, identity, card_gone };
  Kind kind;
  std::string what;   // the card's file, by its path below the card; a backup folder; the card
  std::string where;  // where the copy was expected; empty where there is none
};

// "never imported", "missing", "changed", "not reachable", "cannot be read", "not the card
// imported", "card removed".
std::string_view problem_name(FormatProblem::Kind kind);

struct FormatCheck {
  std::string card;          // "card A001 (NO NAME, 1A2B-3C4D)"
  std::size_t files = 0;     // on the card now
  std::size_t copies = 0;    // read back and matching
  std::size_t places = 0;    // the destinations the card's files went to: the input folder, each backup
  std::vector<FormatProblem> problems;

  bool safe() const { return problems.empty(); }
  // The answer as the user reads it: a line per problem, and "safe to format" or "not safe to format".
  std::string text() const;
};

// Checks the card or folder at `root` against the journal of this user's projects. Fails only
// where the check cannot be made: the card cannot be listed, or the journal cannot be read.
// Reports each file read in `progress`, with its bytes.
Result<FormatCheck> check_safe_to_format(const std::filesystem::path& root, TaskProgress& progress);

}  // namespace orvane
