/*
 * Splits a timeline's entries into clock links and everything else, and turns the whole timeline
 * into one JSON document. Absorbing a link fills `time_chains` and `chain_connections`, which the
 * saved document then carries beside both entry sets.
 */
#include "data/timeline.hpp"

#include <fmt/format.h>

namespace orvane {
namespace {

ordered_json entries_json(const EntrySet& entries) {
  ordered_json array = ordered_json::array();
  for (const auto& entry : entries) array.push_back(to_json(entry));
  return array;
}

}  // namespace

void Timeline::absorb_clock_links() {
  EntrySet taken = std::move(entries);
  entries = EntrySet();
  for (auto it = taken.begin(); it != taken.end();) {
    // The iterator steps on before its node is unlinked, since extracting invalidates iterators to
    // that element.
    auto node = taken.extract(it++);
    TimelineEntry& entry = node.value();
    if (const auto* link = std::get_if<ClockOffset>(&entry.val)) {
      // Both ends of a link go into their own device's chain, so each connection added here joins
      // two readings the chains hold.
      time_chains[entry.time.device_id].insert(entry.time.internal_clock);
      time_chains[link->value.device_id].insert(link->value.internal_clock);
      chain_connections.emplace(entry.time, link->value);
    } else {
      metadata.insert(std::move(node));
    }
  }
}

// Devices that share this text would share one key in the saved object, and the later chain would
// replace the earlier.
std::string time_chain_key(const DeviceId& device) {
  return std::visit([](const auto& id) { return fmt::format("{}:{}", id.name, id.value); }, device);
}

ordered_json saved_json(const Timeline& timeline) {
  ordered_json chains = ordered_json::object();
  for (const auto& [device, readings] : timeline.time_chains)
    chains[time_chain_key(device)] = ordered_json(readings);
  ordered_json connections = ordered_json::array();
  for (const auto& [first, second] : timeline.chain_connections)
    connections.push_back(ordered_json::array({to_json(first), to_json(second)}));

  ordered_json document = ordered_json::object();
  document["entries"] = entries_json(timeline.entries);
  document["time_chains"] = std::move(chains);
  document["chain_connections"] = std::move(connections);
  document["metadata"] = entries_json(timeline.metadata);
  return document;
}

}  // namespace orvane
