#pragma once
// Which device recorded a media file and when, on that device's clock: first from a processed
// file name, else from the file's metadata through a running ExifTool.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "engine/timeline/data_entry.hpp"
#include "tools/exiftool.hpp"

namespace orvane {

// The tags whose values, joined in this order, identify a camera.
inline constexpr std::array<std::string_view, 18> kDeviceTags = {
    "Make",         "Model",         "Software",         "Artist",
    "OwnerName",    "OwnerID",       "CameraOwnerName",  "SerialNumber",
    "SerialNumber2", "BodySerialNumber", "DeviceSerialNumber", "BodyID",
    "CanonModelID", "InternalSerialNumber", "InternalSerialNumber2", "CameraType",
    "SonyDeviceID", "MachineID"};

// A broadcast WAV's bext chunk as ExifTool names it: who recorded the file, that machine's reference
// for it, and the file's first sample in samples since midnight at the file's sample rate. A sound
// recorder's files carry these where a camera's carry make and model.
inline constexpr std::array<std::string_view, 4> kBroadcastWaveTags = {"Originator", "OriginatorReference",
                                                                       "TimeReference", "SampleRate"};

// A capture-time tag, the tag holding its fraction of a second and the tag stating the zone its
// wall-clock time was set in (each empty when it has none).
struct TimeTag {
  std::string_view main;
  std::string_view sub_second;
  std::string_view zone;
  // Whether a zone suffix of the tag's own text ("…+02:00", "…Z") states the file's zone. The file
  // system's date carries the zone of the computer that reads it, which says nothing of the camera.
  bool suffix_states_zone = true;
};

// The tags stating the zone of a time tag's wall-clock time ("+02:00").
inline constexpr std::array<std::string_view, 3> kZoneTags = {"OffsetTimeOriginal", "OffsetTimeDigitized",
                                                              "OffsetTime"};

// Tried in this order; the first one that holds a date wins. QuickTime's own dates (a video's
// CreateDate, MediaCreateDate, TrackCreateDate) are UTC by definition and state no zone.
inline constexpr std::array<TimeTag, 10> kTimeTags = {{
    {"SubSecDateTimeOriginal", "", "OffsetTimeOriginal"},
    {"SubSecCreateDate", "", "OffsetTimeDigitized"},
    {"SubSecModifyDate", "", "OffsetTime"},
    {"DateTimeOriginal", "SubSecTimeOriginal", "OffsetTimeOriginal"},
    {"CreateDate", "SubSecTimeDigitized", "OffsetTimeDigitized"},
    {"ModifyDate", "SubSecTime", "OffsetTime"},
    {"MediaCreateDate", "", ""},
    {"TrackCreateDate", "", ""},
    {"Keys:CreationDate", "", ""},
    {"FileModifyDate", "", "", false},
}};

// The file's MIME type ("image/jpeg"), whose first part names the sort's file-type folder.
inline constexpr std::string_view kFileTypeTag = "MIMEType";

// What a sound file's format says of it, which names a recorder that names itself nowhere: the
// format, its channels and sample depth (the sample rate is a bext tag's too).
inline constexpr std::array<std::string_view, 3> kSoundFormatTags = {"FileType", "NumChannels", "BitsPerSample"};

// How long a recording lasts, in seconds as a number. A sound file dated only by its file
// system's modification time was closed then, at its end: its start is that time less its length.
inline constexpr std::string_view kLengthTag = "Duration#";

// Every tag the one metadata request of a file asks for: the device and time tags and its type.
// Its reply is what the processing, the move and the sort all read a file by.
std::span<const std::string_view> metadata_tags();

// One tag read: the tag's JSON value, or nothing when the read failed.
using TagReader = std::function<std::optional<nlohmann::json>(std::string_view tag)>;

// Reads one tag of `path` with a request of its own (`-json -TAG FILE`): the value of the reply's
// member for the tag, nothing when ExifTool failed or the member is missing.
std::optional<nlohmann::json> read_tag(ExifTool& exiftool, const std::filesystem::path& path, std::string_view tag);

// Answers tag reads from a reply that holds many tags, as read_tag would answer them one by one.
TagReader tags_from_reply(const nlohmann::json& reply);

// The camera identity the device tags give: their values joined with "-", made safe as a file name.
// Where they give nothing, a broadcast WAV's originator and the recorder's part of its originator
// reference name the recorder that made it.
DeviceId device_id_from_tags(const TagReader& read);

// The name of a sound file `read` answers for, lying in `folder`, that no device tag names: its
// format's own fields and the folder's name; nothing for any other file.
std::optional<DeviceId> unnamed_sound_device(const TagReader& read, std::string_view folder);

// The recorder part of a bext originator reference: an EBU unique source identifier (two letters
// of country, three of organisation, twelve of serial number, six of time, nine random) gives its
// serial number, which all of one machine's files share; any other reference is kept whole.
std::string_view recorder_of_reference(std::string_view reference);

// The capture time the time tags give; nothing when none of them holds a usable date. Where the
// file states the zone of the date used (a suffix of its text, else the zone tag that belongs to
// it) the time is converted to UTC; without one the wall-clock time is read as if it were UTC.
// A broadcast WAV's time is its first sample's: the time reference (samples since midnight) over
// the sample rate, on the day that puts it nearest the origination date and time.
std::optional<std::uint64_t> creation_time_from_tags(const TagReader& read);

// How finely that time is stamped, in milliseconds: 1 for a broadcast WAV's first sample and for
// a sub-second part of three digits, 10 or 100 for two digits or one, 1000 for the whole second.
std::optional<std::uint16_t> capture_resolution_from_tags(const TagReader& read);

// The device that recorded `path`: from its processed name, else from its metadata. Always
// succeeds; a sound file that no tag names is named by its format and the folder it lies in
// (a card's, a recorder's), "WAV-2ch-48000Hz-24bit-A001", so two recorders never share a name;
// any other file without device tags gets the empty camera identity.
Result<DeviceId> get_device_id(const std::filesystem::path& path, ExifTool& exiftool);

// The capture time of `path` in milliseconds on its device's clock: from its processed name, else
// from its metadata. Fails with "No creation time found in {path}".
Result<std::uint64_t> get_creation_time_ms(const std::filesystem::path& path, ExifTool& exiftool);

// How finely the capture time of `path` is stamped (capture_resolution_from_tags); none for a time
// read from its processed name, whose last digits then tell.
std::optional<std::uint16_t> get_capture_resolution_ms(const std::filesystem::path& path, ExifTool& exiftool);

// A metadata date and time's wall-clock reading as milliseconds since 1970-01-01, read as if it
// were UTC; a time-zone suffix (datetime_zone_minutes reads it) and fractions of a second are dropped.
Result<std::uint64_t> exif_datetime_to_ms(std::string_view text);

// A zone as metadata states it, in minutes east of UTC: "Z", or a sign and two-digit hours and
// minutes, "+02:00" or "+0200", up to 14 hours. Nothing for any other text, white space included.
std::optional<std::int32_t> zone_offset_minutes(std::string_view text);

// The zone a metadata date and time's own suffix states ("2024:03:05 12:00:00+02:00", "…Z", after
// any fraction of a second); nothing when it has no suffix or one that states no zone.
std::optional<std::int32_t> datetime_zone_minutes(std::string_view text);

}  // namespace orvane
