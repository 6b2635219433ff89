#pragma once
// Which devices were jammed from one timecode generator. Every file's timecode is first read as a
// reading of one generator; a set with two generators (two units, each camera on its own box, a
// recorder's own timecode) shows itself where codes or sound place two devices on the common clock
// and their timecodes then disagree. Each such set gets a generator of its own.

#include "engine/timeline/timeline.hpp"

namespace orvane {

// Two devices placed on the common clock carry one generator's timecode when the generator
// offsets their links give agree within this many of their standard deviations.
inline constexpr double kSameGeneratorSigmas = 4.0;
// No placement is taken as finer than a frame of the fastest rate there is.
inline constexpr double kGeneratorFrameMs = 1000.0 / 60.0;

// Gives the timecode links of an absorbed timeline their sets' generators, "1", "2", ... in place.
// The devices that codes and sound alone place on one clock are grouped by the generator offset
// their timecode links give. Where such a cluster of devices shows two generators or more, each
// is a set; every other device joins the set whose devices' own clocks read their timecode most
// alike, and without two generators seen anywhere all share generator "1". The timecode links of
// a device whose timecode is its own stamp (a recorder's time reference) and that codes and sound
// do not place are left out: they would tie every free-running recorder to the set's generator.
void assign_timecode_generators(Timeline& absorbed);

// The clock links of `timeline` absorbed and its timecode links given their sets' generators: the
// form every clock solve reads a timeline in. The timeline kept is never changed so, since which
// links count depends on what later processing adds.
Timeline absorbed_for_solve(Timeline timeline);

// The clock links alone of an absorbed timeline, in that form; its entries are left behind.
Timeline solvable_links(const Timeline& absorbed);

}  // namespace orvane
