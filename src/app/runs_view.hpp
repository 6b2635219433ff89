#pragma once
// The Runs tab: the journal's runs, of this session and earlier ones, with the button that undoes
// the newest run that can be undone, and the question it asks first; each import that read a card
// has a button that asks whether its cards may be formatted.

#include <cstdint>
#include <optional>

#include "tasks/state.hpp"

namespace orvane {

// What the Runs tab keeps between frames: the run whose undo waits for the user's confirmation,
// and the import whose cards' check is to start.
struct RunsView {
  std::optional<std::int64_t> undo_asked;
  std::optional<std::int64_t> format_asked;
};

// Every run the journal holds, of this session and earlier ones; the newest run that can be
// undone has the button that undoes it.
void journal_runs_table(const State& state, RunsView& view);

// Asks before an undo: it moves or removes files. Starts the check of the cards asked about.
void undo_confirmation(State& state, RunsView& view);

}  // namespace orvane
