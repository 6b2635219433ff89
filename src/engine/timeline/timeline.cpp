/*
 * Sorts learned facts into the structures the clock solver uses, and writes the whole store as
 * JSON. Absorbing empties the entries: clock and sound links become pairs of readings plus
 * per-device chains, and everything else is parked as metadata. The chains hold both readings of
 * each link absorbed, and they can be rebuilt from the links alone. Renames made by the user are
 * ordinary entries on a reserved clock, so they take the same path.
 */
#include "engine/timeline/timeline.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace orvane {
namespace {

void write_entries(JsonWriter& writer, const EntrySet& entries) {
  writer.begin_array();
  for (const auto& entry : entries) write_json(writer, entry);
  writer.end_array();
}

}  // namespace

void Timeline::absorb_clock_links() {
  EntrySet taken = std::move(entries);
  // A moved-from set has no guaranteed content, so it is replaced by an empty one.
  entries = EntrySet();
  for (auto it = taken.begin(); it != taken.end();) {
    // The iterator steps on before its element is extracted, because extraction invalidates it.
    // Taking the node out lets the entry move to `metadata` without a copy.
    auto node = taken.extract(it++);
    TimelineEntry& entry = node.value();
    if (const auto* link = std::get_if<ClockOffset>(&entry.val)) {
      // An entry of ClientId 7 at 5000 whose ClockOffset is camera "A" at 9000 adds 5000 to the
      // chain of 7, 9000 to the chain of "A", and the link between the two. Repeated readings
      // collapse in the sets.
      time_chains[entry.time.device_id].insert(entry.time.internal_clock);
      time_chains[link->value.device_id].insert(link->value.internal_clock);
      chain_connections.emplace(entry.time, link->value);
    } else if (const auto* sound = std::get_if<SoundLink>(&entry.val)) {
      time_chains[entry.time.device_id].insert(entry.time.internal_clock);
      time_chains[sound->value.other.device_id].insert(sound->value.other.internal_clock);
      // One value is kept for each pair of readings: a link absorbed later replaces the earlier
      // value.
      sound_links.insert_or_assign(ClockLink{entry.time, sound->value.other}, sound->value);
    } else {
      // If an equal entry is already parked, the insert fails and the node is dropped with its
      // duplicate.
      metadata.insert(std::move(node));
    }
  }
}

void rename_from_start(Timeline& timeline, const DeviceId& device, std::string name) {
  std::uint64_t next = 0;
  // Earlier renames may still be in `entries` or already parked, so both are searched. With
  // readings 0 and 1 present the new one gets 2; with none it gets 0.
  for (const EntrySet* set : {&timeline.entries, &timeline.metadata})
    for (const TimelineEntry& entry : *set)
      if (renames_from_start(entry.time, entry.val)) next = std::max(next, entry.time.internal_clock + 1);
  timeline.entries.insert(TimelineEntry{DeviceTime{next, kUserRenameClock}, RenameDevice{device, std::move(name)}});
}

bool renames_from_start(const DeviceTime& time, const DataValue& value) {
  return time.device_id == kUserRenameClock && std::holds_alternative<RenameDevice>(value);
}

TimeChains chains_of(const ChainConnections& links, const SoundLinks& sound) {
  TimeChains chains;
  const auto add = [&](const DeviceTime& time) { chains[time.device_id].insert(time.internal_clock); };
  for (const auto& [first, second] : links) {
    add(first);
    add(second);
  }
  for (const auto& [link, value] : sound) {
    add(link.first);
    add(link.second);
  }
  return chains;
}

bool is_timecode_link(const ClockLink& link) {
  return std::holds_alternative<TimecodeId>(link.first.device_id) || std::holds_alternative<TimecodeId>(link.second.device_id);
}

std::unordered_map<DeviceTime, DeviceTime> timecode_starts(const ChainConnections& links) {
  std::unordered_map<DeviceTime, DeviceTime> starts;
  for (const auto& [first, second] : links) {
    // A generator may stand on either side of a link, so both are tested; the key is the other
    // side's reading. If a stamp has several generator readings, emplace keeps the first one met,
    // and the set's order is unspecified.
    if (std::holds_alternative<TimecodeId>(first.device_id)) starts.emplace(second, first);
    if (std::holds_alternative<TimecodeId>(second.device_id)) starts.emplace(first, second);
  }
  return starts;
}

std::string time_chain_key(const DeviceId& device) {
  return std::visit([](const auto& id) { return fmt::format("{}:{}", id.name, id.value); }, device);
}

void write_json(JsonWriter& writer, const Timeline& timeline) {
  writer.begin_object();
  write_entries(writer.key("entries"), timeline.entries);
  writer.key("time_chains").begin_object();
  // Devices come in no fixed order, as the map is unordered, but the readings of each are
  // ascending.
  for (const auto& [device, readings] : timeline.time_chains) {
    writer.key(time_chain_key(device)).begin_array();
    for (const std::uint64_t reading : readings) writer.value(reading);
    writer.end_array();
  }
  writer.end_object();
  writer.key("chain_connections").begin_array();
  for (const auto& [first, second] : timeline.chain_connections) {
    writer.begin_array();
    write_json(writer, first);
    write_json(writer, second);
    writer.end_array();
  }
  writer.end_array();
  write_entries(writer.key("metadata"), timeline.metadata);
  // Absent without sound links, so a timeline without them reads and writes as it always did.
  if (!timeline.sound_links.empty()) {
    writer.key("sound_links").begin_array();
    // Rebuilds the entry the link came from: the first reading is its time, and the second is
    // already inside the value as `other`.
    for (const auto& [link, value] : timeline.sound_links) write_json(writer, TimelineEntry{link.first, SoundLink{value}});
    writer.end_array();
  }
  writer.end_object();
}

}  // namespace orvane
