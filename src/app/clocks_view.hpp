#pragma once
// The Clocks tab: how each device's clock was solved, the links that lie off the solution and a
// plot of each device's offset over the shoot; and the dialog that renames a device.

#include <array>
#include <optional>

#include "engine/reports/clock_report.hpp"
#include "tasks/state.hpp"

namespace orvane {

// A device rename the user is typing.
struct DeviceRenameDraft {
  DeviceId device;
  std::array<char, 256> name{};
};

// What the Clocks tab keeps between frames: the report of the timeline it shows and the rename
// being typed.
struct ClocksView {
  ClockReportCache report;
  std::optional<DeviceRenameDraft> rename;
};

// The clock report of the timeline: a line saying so while no device has clock links, else the
// table of devices, the flagged links and the plot filling the rest of the room.
void clocks_section(const State& state, ClocksView& view);

// Asks for a device's new name; a name of blanks alone is not taken.
void device_rename_dialog(State& state, ClocksView& view);

}  // namespace orvane
