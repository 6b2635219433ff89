#pragma once
// The journal of this user's data directory, as every run of the application opens it.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "store/journal.hpp"

namespace orvane {

// Opens `orvane.db` in the data directory. Fails, saying why history and undo are unavailable,
// when it cannot be opened or written; the work goes on without it.
Result<store::Journal> open_project_journal();

// The line that tells the user why history and undo are unavailable: once per process, nothing
// after that (a status line repeated on every run would only hide the others).
std::optional<std::string> journal_unavailable_notice(const Error& why);

}  // namespace orvane
