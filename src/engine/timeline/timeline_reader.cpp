/*
 * Rebuilds a Timeline from its saved JSON text, and a single device id from its key text.
 * read_timeline_json parses the text and walks it section by section; the helpers each turn one
 * JSON shape into one value and throw on a shape they do not accept. Because they throw, no partly
 * filled timeline is returned: the first failure becomes the error result. Entries, metadata and
 * sound links share one entry format, so all three go through entries_from.
 */
#include "engine/timeline/timeline_reader.hpp"

#include <charconv>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using Json = nlohmann::json;

// Any shape error below throws; read_timeline_json turns it into one message.
struct Malformed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Numbers must be whole, not negative and in range; the JSON library would wrap them silently.
template <class Unsigned>
Unsigned unsigned_from(const Json& json) {
  // A literal such as -1 or 2.0 is not stored as unsigned and is refused here. The comparison is
  // made in 64 bits, before the cast narrows: as a uint16_t, 65536 would otherwise come out as 0.
  if (!json.is_number_unsigned() || json.get<std::uint64_t>() > std::numeric_limits<Unsigned>::max())
    throw Malformed("expected a whole number in range, got " + json.dump());
  return static_cast<Unsigned>(json.get<std::uint64_t>());
}

// Values that can be of several kinds are saved as an object whose one member name tells the kind,
// such as {"ClientId": 7}. The returned reference points into `object`, so it is usable only while
// that document lives.
const Json& single_member(const Json& object, std::string& name) {
  if (!object.is_object() || object.size() != 1) throw Malformed("expected an object with one member");
  name = object.begin().key();
  return object.begin().value();
}

DeviceId device_from(const Json& json) {
  std::string name;
  const Json& value = single_member(json, name);
  if (name == ClientId::name) return ClientId{unsigned_from<std::uint16_t>(value)};
  if (name == CameraId::name) return CameraId{value.get<std::string>()};
  if (name == TimecodeId::name) return TimecodeId{value.get<std::string>()};
  throw Malformed("unknown device kind " + name);
}

// Absent in timelines written before readings knew their kind: such a reading has none.
std::optional<MediaKind> kind_from(const Json& time) {
  const auto member = time.find("media_kind");
  if (member == time.end()) return std::nullopt;
  for (const MediaKind kind : {MediaKind::still, MediaKind::video})
    if (member->is_string() && member->get_ref<const std::string&>() == media_kind_name(kind)) return kind;
  throw Malformed("unknown media kind " + member->dump());
}

// Absent in timelines written before video readings knew their clip's start.
std::optional<std::uint64_t> clip_start_from(const Json& time) {
  // A member that is present but null is not taken as absent: it reaches unsigned_from and is
  // refused.
  const auto member = time.find("clip_start");
  if (member == time.end()) return std::nullopt;
  return unsigned_from<std::uint64_t>(*member);
}

// Absent in timelines written before readings knew how finely they were stamped.
std::optional<std::uint16_t> resolution_from(const Json& time) {
  const auto member = time.find("resolution_ms");
  if (member == time.end()) return std::nullopt;
  return unsigned_from<std::uint16_t>(*member);
}

DeviceTime time_from(const Json& json) {
  return DeviceTime{unsigned_from<std::uint64_t>(json.at("internal_clock")), device_from(json.at("device_id")),
                    kind_from(json), clip_start_from(json), resolution_from(json)};
}

// The member name of a device in "time_chains": "ClientId:7", "CameraId:<text>" or "TimecodeId:<name>".
DeviceId device_from_key(const std::string& key) {
  // Only the first colon splits, so a camera text may hold colons itself: "CameraId:A:B" gives the
  // text "A:B".
  const auto colon = key.find(':');
  if (colon == std::string::npos) throw Malformed("bad device name " + key);
  const std::string kind = key.substr(0, colon), rest = key.substr(colon + 1);
  if (kind == CameraId::name) return CameraId{rest};
  if (kind == TimecodeId::name) return TimecodeId{rest};
  std::uint16_t number = 0;
  // from_chars reports an error for an empty text or for 70000, which does not fit 16 bits, but
  // stops quietly at the first non-digit; comparing `end` with the end of the text is what refuses
  // "7x". An unknown kind also ends up in this throw.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (kind != ClientId::name || error != std::errc() || end != rest.data() + rest.size())
    throw Malformed("bad device name " + key);
  return ClientId{number};
}

// Each variant alternative has its own instance, and if constexpr compiles just the branch that
// fits it. The last branch serves alternatives whose saved value converts straight to their
// `value` member. On false, `out` is untouched, so the next alternative can be tried.
template <class Alternative>
bool try_value(const std::string& name, const Json& value, DataValue& out) {
  if (name != Alternative::name) return false;
  if constexpr (std::is_same_v<Alternative, ClockOffset>)
    out = ClockOffset{time_from(value)};
  else if constexpr (std::is_same_v<Alternative, MediaCreated>)
    out = MediaCreated{std::filesystem::path(value.get<std::string>())};
  else if constexpr (std::is_same_v<Alternative, RenameDevice>)
    out = RenameDevice{device_from(value.at(0)), value.at(1).get<std::string>()};
  else if constexpr (std::is_same_v<Alternative, SoundLink>)
    out = SoundLink{SoundLinkValue{time_from(value.at("other")), value.at("sigma_ms").get<double>(),
                                   value.at("lag_s").get<double>(), value.at("score").get<double>(),
                                   value.at("first_file").get<std::string>(), value.at("second_file").get<std::string>()}};
  else if constexpr (std::is_same_v<Alternative, TakeNumber>)
    out = TakeNumber{unsigned_from<std::uint32_t>(value)};
  else
    out = Alternative{value.get<decltype(Alternative::value)>()};
  return true;
}

template <std::size_t... I>
DataValue value_from(const Json& json, std::index_sequence<I...>) {
  std::string name;
  const Json& value = single_member(json, name);
  DataValue out;
  // The fold tries the alternatives in variant order and stops at the first whose name matches;
  // only when none does is the fact unknown.
  if (!(try_value<std::variant_alternative_t<I, DataValue>>(name, value, out) || ...))
    throw Malformed("unknown fact " + name);
  return out;
}

// One device's chain: every reading checked as any other number is.
std::set<std::uint64_t> readings_from(const Json& array) {
  if (!array.is_array()) throw Malformed("expected an array of readings, got " + array.dump());
  std::set<std::uint64_t> readings;
  for (const Json& reading : array) readings.insert(unsigned_from<std::uint64_t>(reading));
  return readings;
}

EntrySet entries_from(const Json& array) {
  EntrySet entries;
  for (const Json& entry : array)
    entries.insert(TimelineEntry{time_from(entry.at("time")),
                                 value_from(entry.at("val"), std::make_index_sequence<std::variant_size_v<DataValue>>())});
  return entries;
}

}  // namespace

Result<Timeline> read_timeline_json(std::string_view text) {
  try {
    const Json document = Json::parse(text);
    Timeline timeline;
    // at() throws on a missing member, so entries, time_chains, chain_connections and metadata are
    // required, unlike sound_links below.
    timeline.entries = entries_from(document.at("entries"));
    for (const auto& [key, readings] : document.at("time_chains").items())
      timeline.time_chains[device_from_key(key)] = readings_from(readings);
    for (const Json& link : document.at("chain_connections"))
      timeline.chain_connections.emplace(time_from(link.at(0)), time_from(link.at(1)));
    timeline.metadata = entries_from(document.at("metadata"));
    // Absent in timelines written before sound was linked.
    if (const auto sound = document.find("sound_links"); sound != document.end())
      for (const TimelineEntry& entry : entries_from(*sound)) {
        const auto* link = std::get_if<SoundLink>(&entry.val);
        if (!link) throw Malformed("a sound link that is no sound link");
        // The link is keyed by both of its times, the entry's own and the `other` inside the
        // value; a later link with the same key replaces the earlier one.
        timeline.sound_links.insert_or_assign(ClockLink{entry.time, link->value.other}, link->value);
      }
    return timeline;
  } catch (const std::exception& error) {
    return fail(Error(error.what()).context("the saved timeline cannot be read"));
  }
}

Result<DeviceId> read_device_key(const std::string& key) {
  try {
    return device_from_key(key);
  } catch (const Malformed& error) {
    return fail(error.what());
  }
}

}  // namespace orvane
