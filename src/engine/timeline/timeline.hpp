#pragma once
// The store of everything learned from the media and not yet used up by a sort: the entries,
// and the clock links distilled from them for the clock solver.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/timeline/data_entry.hpp"

namespace orvane {

// Two readings, of two devices or of one, that denote the same instant.
using ClockLink = std::pair<DeviceTime, DeviceTime>;

struct ClockLinkHash {
  std::size_t operator()(const ClockLink& link) const {
    return hash_value(link.first) * 31 + hash_value(link.second);
  }
};

using EntrySet = std::unordered_set<TimelineEntry>;
// The links sound gave, by their two readings: each with its uncertainty and the files it came from.
using SoundLinks = std::unordered_map<ClockLink, SoundLinkValue, ClockLinkHash>;
using TimeChains = std::unordered_map<DeviceId, std::set<std::uint64_t>>;
using ChainConnections = std::unordered_set<ClockLink, ClockLinkHash>;

// Every reading of `links` and `sound`, by device: the chains those links alone make.
TimeChains chains_of(const ChainConnections& links, const SoundLinks& sound);

// Whether `link` ties a device to a timecode generator: a file's timecode and its own stamp.
bool is_timecode_link(const ClockLink& link);

// The generator's reading of each file start that carried timecode, by the file's own stamp of
// that start: the other side of every timecode link.
std::unordered_map<DeviceTime, DeviceTime> timecode_starts(const ChainConnections& links);

struct Timeline {
  // Facts added by input processing that no sort has taken apart yet.
  EntrySet entries;
  // Per device, every reading of its own clock at which a clock link was observed, ascending.
  TimeChains time_chains;
  // The clock links themselves: (reading shown in a clock code, filming device's reading).
  ChainConnections chain_connections;
  // The links the sound of two devices' files gave; their readings are in the chains too.
  SoundLinks sound_links;
  // The non-link entries, parked by the first step of a sort until the same sort places them.
  EntrySet metadata;

  // Moves every entry out of `entries`: clock links into the clock structures, the rest into `metadata`.
  void absorb_clock_links();
};

// Names `device` from the start of the shoot, as a rename code filmed before any of its files
// would: the next sort files all its media under `name`, and a rename code filmed later still
// takes over from where it was filmed. A later rename of this kind takes over from an earlier one.
// It is an entry like a code's rename, read on a clock that is no device's (kUserRenameClock), at
// readings 0, 1, 2, ... in the order the renames were made; a sort places these renames before
// everything on the common clock.
void rename_from_start(Timeline& timeline, const DeviceId& device, std::string name);

// The clock the renames of rename_from_start are read on; no device identifies itself so.
inline const DeviceId kUserRenameClock = CameraId{"(renamed by the user)"};

// Whether an entry is a rename made by rename_from_start.
bool renames_from_start(const DeviceTime& time, const DataValue& value);

// The member name of a device inside "time_chains": "ClientId:7" or "CameraId:<text>",
// distinct for every device (the device label alone is not).
std::string time_chain_key(const DeviceId& device);

// The timeline document: "entries", "time_chains", "chain_connections", "metadata" and, when there
// are any, "sound_links" (each as the entry it was absorbed from).
void write_json(JsonWriter& writer, const Timeline& timeline);

}  // namespace orvane
