/*
 * Gives the timeline's records their text, equality, hash and JSON forms. Hashes are built from
 * the bottom up: a device and its clock reading, then the fact learned, then the pair, each mixed
 * in through one helper. Paths are split into components by one function that serves both equality
 * and hashing, because equal records must hash alike in the unordered containers. JSON follows the
 * same nesting, and each variant alternative supplies its own member name.
 */
#include "engine/timeline/data_entry.hpp"

#include <functional>
#include <vector>

namespace orvane {
namespace {

// Mixes one more hash into a running one. The seed enters through shifts as well, so the order of
// the calls matters: the components "a", "b" and "b", "a" normally hash differently. Unsigned
// overflow wraps and is harmless here.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
}

// The components of a path as people mean them: a leading "/" is one component, empty
// components (doubled or trailing separators) and "." after the first component are dropped.
std::vector<std::string_view> path_components(const std::filesystem::path& path) {
  // The returned views point into the text of `path`, so the path must outlive them.
  const std::string_view text = path.native();
  std::vector<std::string_view> components;
  std::size_t pos = 0;
  if (text.starts_with('/')) {
    components.push_back("/");
    // For "/" alone this is npos, which skips the loop and leaves the single component "/".
    pos = text.find_first_not_of('/');
  }
  while (pos < text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(pos, end - pos);
    // A "." counts only at the very start: "./a" gives ".", "a", while "a/./b" gives "a", "b", and
    // "/./a" gives "/", "a".
    if (!part.empty() && (part != "." || (components.empty() && pos == 0))) components.push_back(part);
    pos = end + 1;
  }
  return components;
}

// Hashes the `value` member by its type. An alternative without such a member cannot come through
// here.
template <class Alternative>
std::size_t hash_payload(const Alternative& alternative) {
  using Payload = decltype(alternative.value);
  if constexpr (std::is_same_v<Payload, DeviceTime>) {
    return hash_value(alternative.value);
  } else if constexpr (std::is_same_v<Payload, SoundLinkValue>) {
    // Equality compares all the fields, the hash only two. Equal links still hash alike, and links
    // differing only in score or lag share a bucket until equality tells them apart.
    return combine(hash_value(alternative.value.other), std::hash<std::string>{}(alternative.value.first_file));
  } else if constexpr (std::is_same_v<Payload, std::filesystem::path>) {
    // Must go by components, as MediaCreated's equality does: "a/b" and "a/b/" are equal there and
    // so need one hash.
    return hash_path_components(alternative.value);
  } else {
    return std::hash<Payload>{}(alternative.value);
  }
}

// These overloads win over the template below them, which hands `value` straight to the writer. A
// payload with a structure of its own needs an overload here.
void write_payload(JsonWriter& writer, const ClockOffset& offset) { write_json(writer, offset.value); }
void write_payload(JsonWriter& writer, const MediaCreated& media) { write_json(writer, media.value); }
void write_payload(JsonWriter& writer, const RenameDevice& rename) {
  writer.begin_array();
  write_json(writer, rename.device);
  writer.value(rename.new_name);
  writer.end_array();
}
void write_payload(JsonWriter& writer, const SoundLink& link) {
  writer.begin_object();
  write_json(writer.key("other"), link.value.other);
  writer.key("sigma_ms").decimal(link.value.sigma_ms);
  writer.key("lag_s").decimal(link.value.lag_s);
  writer.key("score").decimal(link.value.score);
  writer.key("first_file").value(link.value.first_file);
  writer.key("second_file").value(link.value.second_file);
  writer.end_object();
}
void write_payload(JsonWriter& writer, const TakeNumber& take) { writer.value(std::uint64_t{take.value}); }
template <class Alternative>
void write_payload(JsonWriter& writer, const Alternative& alternative) {
  writer.value(alternative.value);
}

}  // namespace

std::string_view media_kind_name(MediaKind kind) { return kind == MediaKind::video ? "video" : "still"; }

// Labels are not unique across kinds: ClientId 7 and a CameraId "7" both give "7".
std::string device_label(const DeviceId& device) {
  if (const auto* client = std::get_if<ClientId>(&device)) return std::to_string(client->value);
  if (const auto* generator = std::get_if<TimecodeId>(&device)) return "timecode " + generator->value;
  return std::get<CameraId>(device).value;
}

bool MediaCreated::operator==(const MediaCreated& other) const {
  // Identical text settles the common case without splitting; only differing spellings such as
  // "a/b" and "a//b/" are compared by component.
  return value.native() == other.value.native() || path_components(value) == path_components(other.value);
}

std::size_t hash_path_components(const std::filesystem::path& path) {
  std::size_t seed = 0;
  for (std::string_view component : path_components(path))
    seed = combine(seed, std::hash<std::string_view>{}(component));
  return seed;
}

std::size_t hash_value(const DeviceId& device) {
  const std::size_t payload = std::visit(
      [](const auto& id) {
        if constexpr (std::is_same_v<std::decay_t<decltype(id)>, ClientId>)
          return std::hash<std::uint16_t>{}(id.value);
        else
          return std::hash<std::string>{}(id.value);
      },
      device);
  // The index keeps the kinds apart: a camera and a generator of the same text are different
  // devices and should not share a hash.
  return combine(device.index(), payload);
}

std::size_t hash_value(const DeviceTime& time) {
  return combine(std::hash<std::uint64_t>{}(time.internal_clock), hash_value(time.device_id));
}

std::size_t hash_value(const DataValue& value) {
  const std::size_t payload = std::visit(
      [](const auto& alternative) {
        // RenameDevice holds two fields and no `value`, so it is hashed here and not in
        // hash_payload.
        if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, RenameDevice>)
          return combine(hash_value(alternative.device), std::hash<std::string>{}(alternative.new_name));
        else
          return hash_payload(alternative);
      },
      value);
  return combine(value.index(), payload);
}

std::size_t hash_value(const TimelineEntry& entry) { return combine(hash_value(entry.time), hash_value(entry.val)); }

void write_json(JsonWriter& writer, const DeviceId& device) {
  writer.begin_object();
  // The object has one member, keyed by the kind of the device, such as {"ClientId":7}.
  std::visit(
      [&](const auto& id) {
        if constexpr (std::is_same_v<std::decay_t<decltype(id)>, ClientId>)
          writer.key(id.name).value(std::uint64_t{id.value});
        else
          writer.key(id.name).value(id.value);
      },
      device);
  writer.end_object();
}

void write_json(JsonWriter& writer, const DeviceTime& time) {
  writer.begin_object();
  writer.key("internal_clock").value(time.internal_clock);
  write_json(writer.key("device_id"), time.device_id);
  // Written only when known, so a timeline without kinds reads and writes as it always did.
  if (time.kind) writer.key("media_kind").value(media_kind_name(*time.kind));
  if (time.clip_start) writer.key("clip_start").value(*time.clip_start);
  if (time.resolution_ms) writer.key("resolution_ms").value(std::uint64_t{*time.resolution_ms});
  writer.end_object();
}

void write_json(JsonWriter& writer, const DataValue& value) {
  writer.begin_object();
  std::visit(
      [&](const auto& alternative) {
        writer.key(alternative.name);
        write_payload(writer, alternative);
      },
      value);
  writer.end_object();
}

void write_json(JsonWriter& writer, const TimelineEntry& entry) {
  writer.begin_object();
  write_json(writer.key("time"), entry.time);
  write_json(writer.key("val"), entry.val);
  writer.end_object();
}

}  // namespace orvane
