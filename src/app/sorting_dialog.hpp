#pragma once
// The Sorting Options dialog: the folder levels a sort makes, where a file would go, and the
// folders and files the sort would make, before it starts.

#include "tasks/state.hpp"

namespace orvane {

// Shown while the sort options ask for it (the Sort button opens it): Start queues the sort;
// Cancel, Escape or a click outside it closes it.
void sorting_options_dialog(State& state);

}  // namespace orvane
