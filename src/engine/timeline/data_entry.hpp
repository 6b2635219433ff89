#pragma once
// The records everything learned from the user's media is stored in: which device, a reading
// of its clock, what was learned, and the pair of the two.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "io/json_writer.hpp"

namespace orvane {

// A device that shows codes and identifies itself by number.
struct ClientId {
  std::uint16_t value;
  static constexpr std::string_view name = "ClientId";
  bool operator==(const ClientId&) const = default;
};

// A camera or recorder identified from its metadata.
struct CameraId {
  std::string value;
  static constexpr std::string_view name = "CameraId";
  bool operator==(const CameraId&) const = default;
};

// A timecode generator: the time of day the devices jammed from it write into their files as
// timecode. Its clock is a device of the solve like any other; it never records a file itself.
struct TimecodeId {
  std::string value;
  static constexpr std::string_view name = "TimecodeId";
  bool operator==(const TimecodeId&) const = default;
};

using DeviceId = std::variant<ClientId, CameraId, TimecodeId>;

// The text form used in file and folder names: the number in decimal, or the camera text; a
// generator's is "timecode" and its name.
std::string device_label(const DeviceId& device);

// What a camera recorded a file as. One camera may date its stills and its videos on two clocks
// (local time in the stills, UTC in the videos' QuickTime dates), so the solve keeps them apart.
enum class MediaKind : std::uint8_t { still, video };

// "still" or "video"; the member value the saved timeline uses.
std::string_view media_kind_name(MediaKind kind);

// One reading of one device's millisecond clock.
struct DeviceTime {
  std::uint64_t internal_clock;
  DeviceId device_id;
  // For a camera's reading, whether a still or a video gave it; none for a code-showing device's
  // and for readings known only from a file name. It says where the reading came from, not which
  // reading it is, so equality and hashing leave it out.
  std::optional<MediaKind> kind = std::nullopt;
  // For a reading inside a video, the stamp its clip started at: the readings of one clip are
  // exact relative to each other and share that stamp's error. Left out of equality like `kind`.
  std::optional<std::uint64_t> clip_start = std::nullopt;
  // How finely the camera stamped the reading (or its clip's start), in milliseconds: 1000 for
  // the whole second. Unknown for readings known only from a file name, whose digits then tell.
  std::optional<std::uint16_t> resolution_ms = std::nullopt;
  bool operator==(const DeviceTime& other) const {
    return internal_clock == other.internal_clock && device_id == other.device_id;
  }
};

// A media file and the path it has in the unsorted folder. Paths compare and hash by their
// components, so "a/b" and "a//b/" are the same file.
struct MediaCreated {
  std::filesystem::path value;
  static constexpr std::string_view name = "MediaCreated";
  bool operator==(const MediaCreated& other) const;
};

// A device that filmed a rename code, and the name it is to carry.
struct RenameDevice {
  DeviceId device;
  std::string new_name;
  static constexpr std::string_view name = "RenameDevice";
  bool operator==(const RenameDevice&) const = default;
};

// What the sound two files of two devices share tells: `other`, the second device's reading at the
// instant the entry's own reading (on the first device's clock) denotes.
struct SoundLinkValue {
  DeviceTime other{};
  // How far apart the two readings may truly lie, one standard deviation in milliseconds: the
  // precision each file's start is stamped with, and the match's own.
  double sigma_ms = 0.0;
  // How long after the first file's start the second file started, in seconds.
  double lag_s = 0.0;
  // How far the correlation peak stands above the rest of it.
  double score = 0.0;
  std::string first_file;
  std::string second_file;
  bool operator==(const SoundLinkValue&) const = default;
};

struct SoundLink {
  SoundLinkValue value;
  static constexpr std::string_view name = "SoundLink";
  bool operator==(const SoundLink&) const = default;
};

#define ORVANE_DATA_VALUE(Type, Payload)              \
  struct Type {                                       \
    Payload value;                                    \
    static constexpr std::string_view name = #Type;   \
    bool operator==(const Type&) const = default;     \
  }

ORVANE_DATA_VALUE(IsMaster, bool);
ORVANE_DATA_VALUE(IsDirector, bool);
ORVANE_DATA_VALUE(IsOperator, bool);
ORVANE_DATA_VALUE(ProductionName, std::string);
ORVANE_DATA_VALUE(EnableOperatorName, bool);
ORVANE_DATA_VALUE(OperatorName, std::string);
ORVANE_DATA_VALUE(EnableSceneName, bool);
ORVANE_DATA_VALUE(SceneName, std::string);
ORVANE_DATA_VALUE(EnableTakeNumber, bool);
ORVANE_DATA_VALUE(TakeNumber, std::uint32_t);
// A clock link: the filming device's reading at the moment the code was seen.
ORVANE_DATA_VALUE(ClockOffset, DeviceTime);

#undef ORVANE_DATA_VALUE

// One learned fact; the alternatives' order is their index.
using DataValue = std::variant<IsMaster, IsDirector, IsOperator, ProductionName, EnableOperatorName, OperatorName,
                               EnableSceneName, SceneName, EnableTakeNumber, TakeNumber, ClockOffset, MediaCreated,
                               RenameDevice, SoundLink>;

// One fact on one device's clock.
struct TimelineEntry {
  DeviceTime time;
  DataValue val;
  // Cheapest field first, so unequal entries are rejected early.
  bool operator==(const TimelineEntry& other) const {
    return time.internal_clock == other.time.internal_clock && time.device_id == other.time.device_id &&
           val == other.val;
  }
};

std::size_t hash_path_components(const std::filesystem::path& path);
std::size_t hash_value(const DeviceId& device);
std::size_t hash_value(const DeviceTime& time);
std::size_t hash_value(const DataValue& value);
std::size_t hash_value(const TimelineEntry& entry);

// The JSON forms (member order fixed); paths that are not valid UTF-8 are written with U+FFFD.
void write_json(JsonWriter& writer, const DeviceId& device);
void write_json(JsonWriter& writer, const DeviceTime& time);
void write_json(JsonWriter& writer, const DataValue& value);
void write_json(JsonWriter& writer, const TimelineEntry& entry);

}  // namespace orvane

template <>
struct std::hash<orvane::DeviceId> {
  std::size_t operator()(const orvane::DeviceId& device) const { return orvane::hash_value(device); }
};
template <>
struct std::hash<orvane::DeviceTime> {
  std::size_t operator()(const orvane::DeviceTime& time) const { return orvane::hash_value(time); }
};
template <>
struct std::hash<orvane::TimelineEntry> {
  std::size_t operator()(const orvane::TimelineEntry& entry) const { return orvane::hash_value(entry); }
};
