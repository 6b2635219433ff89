#pragma once
// The Runs tab: the journal's runs, of this session and earlier ones, with the button that undoes
// the newest run that can be undone, and the question it asks first.

#include "tasks/state.hpp"

namespace orvane {

// Every run the journal holds, of this session and earlier ones; the newest run that can be
// undone has the button that undoes it.
void journal_runs_table(State& state);

// Asks before an undo: it moves or removes files.
void undo_confirmation(State& state);

}  // namespace orvane
