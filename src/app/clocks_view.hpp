#pragma once
// The Clocks tab: how each device's clock was solved, the links that lie off the solution and a
// plot of each device's offset over the shoot; and the dialog that renames a device.

#include "tasks/state.hpp"

namespace orvane {

// The clock report of the timeline: a line saying so while no device has clock links, else the
// table of devices, the flagged links and the plot filling the rest of the room.
void clocks_section(State& state);

// Asks for a device's new name; a name of blanks alone is not taken.
void device_rename_dialog(State& state);

}  // namespace orvane
