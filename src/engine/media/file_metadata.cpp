/*
 * Works out a file's device, capture time and time resolution, from its processed name where that
 * gives them and otherwise from one ExifTool reply. The reply is wrapped in a TagReader, through
 * which the functions on tags look up values, so they need no process or file of their own. Times
 * are milliseconds since 1970 in an unsigned integer, with earlier dates in two's complement.
 * creation_time_from_tags and capture_resolution_from_tags must pick the same tag by the same
 * tests, or the resolution would describe another tag's time.
 */
#include "engine/media/file_metadata.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/timecode/timecode.hpp"
#include "engine/timeline/processed_name.hpp"

namespace orvane {
namespace {

// Only some time tags have a separate fraction tag, three in the present table, and the array
// below needs its exact size at compile time.
constexpr std::size_t count_sub_second_tags() {
  std::size_t count = 0;
  for (const auto& tag : kTimeTags) count += tag.sub_second.empty() ? 0 : 1;
  return count;
}

// Every device, time and zone tag and the file's type: what the one metadata request per file
// asks for.
constexpr auto kMetadataTags = [] {
  // The size must match what is filled in below, 43 with the present tables: one too few stops the
  // build, one too many would leave an empty tag name in the request.
  std::array<std::string_view, kDeviceTags.size() + kBroadcastWaveTags.size() + kSoundFormatTags.size() +
                                  kTimeTags.size() + count_sub_second_tags() + kZoneTags.size() + 2>
      tags{};
  std::size_t next = 0;
  tags[next++] = kFileTypeTag;
  tags[next++] = kLengthTag;
  for (const auto tag : kDeviceTags) tags[next++] = tag;
  for (const auto tag : kBroadcastWaveTags) tags[next++] = tag;
  for (const auto tag : kSoundFormatTags) tags[next++] = tag;
  for (const auto& tag : kTimeTags) {
    tags[next++] = tag.main;
    if (!tag.sub_second.empty()) tags[next++] = tag.sub_second;
  }
  for (const auto tag : kZoneTags) tags[next++] = tag;
  return tags;
}();

// The length of a sound file dated by `tag` when that is the modification time of the file system,
// which a recorder sets as it closes the file.
std::optional<std::uint64_t> closed_sound_length_ms(const TimeTag& tag, const TagReader& read) {
  if (tag.main != "FileModifyDate") return std::nullopt;
  const auto type = read(kFileTypeTag);
  const auto length = read(kLengthTag);
  if (!type || !type->is_string() || !type->get_ref<const std::string&>().starts_with("audio/")) return std::nullopt;
  // Written as a negated comparison so that NaN fails along with negative lengths. More than a day
  // is refused too; 12.5 seconds give 12500 ms.
  if (!length || !length->is_number() || !(length->get<double>() >= 0) || length->get<double>() > 86'400) return std::nullopt;
  return static_cast<std::uint64_t>(std::llround(length->get<double>() * 1000.0));
}

// The zone of a time tag's date: its own suffix first, then the zone tag that belongs to it.
std::optional<std::int32_t> stated_zone(const TimeTag& tag, std::string_view text, const TagReader& read) {
  // Comes before both sources of a zone, so the file system's date is left without one even though
  // its text carries a suffix.
  if (!tag.suffix_states_zone) return std::nullopt;
  // A suffix that is there but states no usable zone also falls through to the zone tag.
  if (const auto zone = datetime_zone_minutes(text)) return zone;
  if (tag.zone.empty()) return std::nullopt;
  const auto value = read(tag.zone);
  if (!value || !value->is_string()) return std::nullopt;
  return zone_offset_minutes(value->get_ref<const std::string&>());
}

// A device tag's part of the identity: its text with white space runs made single spaces.
std::string device_contribution(const nlohmann::json& value) {
  // Null would otherwise be dumped as the word "null" and become part of the name. Numbers are
  // dumped as digits, so a serial number counts the same as a JSON number or as a string.
  if (value.is_null()) return {};
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  return fmt::format("{}", fmt::join(split_unicode_white_space(text), " "));
}

// Milliseconds from a fraction-of-a-second text: its first three characters, padded with "0"
// ("5" is 500 ms, "05" 50 ms, "123456" 123 ms), and how many of them were written. Only a JSON
// string counts.
struct SubSecond {
  std::uint64_t ms = 0;
  std::size_t digits = 0;
};

SubSecond sub_second(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_string()) return {};
  const auto& text = value->get_ref<const std::string&>();
  std::size_t end = 0;
  std::size_t characters = 0;
  // Steps over whole UTF-8 sequences, so the cut never splits a character; at most three are
  // taken, which keeps the padding count below from wrapping.
  for (; characters < 3 && end < text.size(); ++characters) end += utf8_sequence_length(static_cast<unsigned char>(text[end]));
  std::string digits = text.substr(0, end);
  digits.append(3 - characters, '0');
  const auto ms = parse_decimal<std::uint64_t>(digits);
  // Text that is not a number gives no digits either, so it counts as a whole second in the
  // resolution.
  return ms ? SubSecond{*ms, characters} : SubSecond{};
}

// A tag's whole non-negative number, as ExifTool gives it (a JSON number, or a numeric string).
std::optional<std::uint64_t> whole_number(const std::optional<nlohmann::json>& value) {
  if (!value) return std::nullopt;
  // An unsigned value beyond the signed range turns negative in this conversion and gives nothing,
  // as does a number with a fraction part.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  if (value->is_string()) return parse_decimal<std::uint64_t>(value->get_ref<const std::string&>());
  return std::nullopt;
}

// The first sample's time of a broadcast WAV dated `origination` (ms, the reading of its date and
// time tags): the time reference's time of day on the origination day, or on the day before or
// after when that is nearer (a take that began before midnight and was dated after it).
std::optional<std::uint64_t> first_sample_time(const TagReader& read, std::uint64_t origination) {
  const auto reference = whole_number(read(kBroadcastWaveTags[2]));
  const auto rate = whole_number(read(kBroadcastWaveTags[3]));
  if (!reference || !rate || *rate == 0) return std::nullopt;
  // Computed in double, since the sample count times 1000 could overflow an integer. 172800000
  // samples at 48000 per second give 3600000 ms, one o'clock.
  const std::uint64_t of_day = static_cast<std::uint64_t>(
      std::llround(static_cast<double>(*reference) * 1000.0 / static_cast<double>(*rate)));
  // Tested after rounding, which can itself reach a full day. The caller then falls back on the
  // date tag's own time.
  if (of_day >= kDayMs) return std::nullopt;
  return on_nearest_day(of_day, origination);
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, std::int64_t month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table; exif_datetime_to_ms checks that before it
  // calls.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Counts years from March, so that a leap day is the last day of its year: January and February
  // belong to the year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Traced for 1970-01-01: the year becomes 1969, era 4, year 369 of it and day 306 of that, so
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::span<const std::string_view> metadata_tags() { return kMetadataTags; }

std::optional<nlohmann::json> read_tag(ExifTool& exiftool, const std::filesystem::path& path, std::string_view tag) {
  const std::string_view tags[] = {tag};
  const auto reply = exiftool.read_tags(path, tags);
  if (!reply) return std::nullopt;
  return tags_from_reply(*reply)(tag);
}

TagReader tags_from_reply(const nlohmann::json& reply) {
  // The reader holds its own copy of the reply, so it may outlive the one passed in; copying a
  // reader copies the whole JSON, hence the references to it elsewhere.
  return [reply](std::string_view tag) -> std::optional<nlohmann::json> {
    const auto member = reply.find(exiftool_member_name(tag));
    if (member == reply.end()) return std::nullopt;
    // A member that is null comes back as a JSON null, not as nothing, so callers test the type as
    // well.
    return *member;
  };
}

DeviceId device_id_from_tags(const TagReader& read) {
  std::vector<std::string> parts;
  for (const auto tag : kDeviceTags) {
    const auto value = read(tag);
    if (!value) continue;
    // Empty parts are left out, so missing tags leave no doubled "-". The tags' order is part of
    // the identity: changing it would rename devices.
    if (std::string part = device_contribution(*value); !part.empty()) parts.push_back(std::move(part));
  }
  if (parts.empty()) {
    for (const auto tag : {kBroadcastWaveTags[0], kBroadcastWaveTags[1]}) {
      const auto value = read(tag);
      if (!value) continue;
      std::string part = device_contribution(*value);
      // Only the machine's part is kept, as the rest of such a reference differs from file to file
      // and would make each file a device of its own. The copy is built before part is
      // overwritten, since the returned view points into it.
      if (tag == kBroadcastWaveTags[1]) part = std::string(recorder_of_reference(part));
      if (!part.empty()) parts.push_back(std::move(part));
    }
  }
  return CameraId{clean_file_name(fmt::format("{}", fmt::join(parts, "-")))};
}

std::string_view recorder_of_reference(std::string_view reference) {
  constexpr std::size_t kUsidLength = 32, kSerialStart = 5, kSerialLength = 12;
  const bool usid = reference.size() == kUsidLength && std::ranges::all_of(reference, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  // The result is a view into the argument and lives no longer than it.
  // "XXYYY000000000042101500123456789" gives "000000000042"; a reference of another length, or
  // with any other character, comes back whole.
  return usid ? reference.substr(kSerialStart, kSerialLength) : reference;
}

std::optional<std::uint64_t> creation_time_from_tags(const TagReader& read) {
  for (const auto& tag : kTimeTags) {
    const auto value = read(tag.main);
    if (!value || !value->is_string()) continue;
    const std::string& text = value->get_ref<const std::string&>();
    const auto base = exif_datetime_to_ms(text);
    // A tag with an unusable date, such as all zeros, does not end the search; the next tag is
    // tried.
    if (!base) continue;
    // "2024:03:05 12:00:00+02:00" has a zone of 120 minutes, so 7200000 ms are taken off and the
    // result is 10:00 UTC. With no zone stated nothing is taken off.
    const std::int64_t zone_ms = std::int64_t{stated_zone(tag, text, read).value_or(0)} * 60'000;
    // Unsigned arithmetic, as the reading itself holds dates before 1970 in two's complement.
    const std::uint64_t utc = *base - static_cast<std::uint64_t>(zone_ms);
    // The order matters: the sample count is the most exact and comes first, whichever tag gave
    // the date. Only then is a closing time moved back by the length: closed at 10:00:30 after 30
    // seconds, the sound began at 10:00:00.
    if (const auto first_sample = first_sample_time(read, utc)) return first_sample;
    if (const auto length = closed_sound_length_ms(tag, read)) return utc - *length;
    if (tag.sub_second.empty()) return utc;
    return utc + sub_second(read(tag.sub_second)).ms;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> capture_resolution_from_tags(const TagReader& read) {
  for (const auto& tag : kTimeTags) {
    const auto value = read(tag.main);
    if (!value || !value->is_string() || !exif_datetime_to_ms(value->get_ref<const std::string&>())) continue;
    // Only whether there is a value counts here, not the time itself, so the origination passed is
    // just 0.
    if (first_sample_time(read, 0).has_value()) return 1;
    const std::size_t digits = tag.sub_second.empty() ? 0 : sub_second(read(tag.sub_second)).digits;
    // A fraction of "05" has two digits and gives 10 ms; no digits at all give the whole second.
    return static_cast<std::uint16_t>(digits == 3 ? 1 : digits == 2 ? 10 : digits == 1 ? 100 : 1000);
  }
  return std::nullopt;
}

Result<DeviceId> get_device_id(const std::filesystem::path& path, ExifTool& exiftool) {
  if (auto device = device_from_processed_name(path)) return std::move(*device);
  const auto reply = exiftool.read_tags(path, kMetadataTags);
  // A failed request is not reported: a reader without answers leads to the empty identity.
  if (!reply) return device_id_from_tags([](std::string_view) { return std::nullopt; });
  const TagReader read = tags_from_reply(*reply);
  DeviceId device = device_id_from_tags(read);
  // The folder's name comes in only when the tags gave no label, so a sound file that names its
  // recorder keeps the same device wherever it lies.
  if (device_label(device).empty())
    if (auto sound = unnamed_sound_device(read, lossy_utf8(path.parent_path().filename().native()))) return *sound;
  return device;
}

std::optional<DeviceId> unnamed_sound_device(const TagReader& read, std::string_view folder) {
  const auto type = read(kFileTypeTag);
  if (!type || !type->is_string() || !type->get_ref<const std::string&>().starts_with("audio/")) return std::nullopt;
  const auto field = [&](std::string_view tag) {
    const auto value = read(tag);
    return value ? device_contribution(*value) : std::string();
  };
  std::vector<std::string> parts;
  const std::string format = field(kSoundFormatTags[0]), channels = field(kSoundFormatTags[1]),
                    rate = field(kBroadcastWaveTags[3]), bits = field(kSoundFormatTags[2]);
  // There is always a first part, so a sound file without any format field in folder A001 is still
  // named, as "sound-A001".
  parts.push_back(format.empty() ? "sound" : format);
  if (!channels.empty()) parts.push_back(channels + "ch");
  if (!rate.empty()) parts.push_back(rate + "Hz");
  if (!bits.empty()) parts.push_back(bits + "bit");
  if (!folder.empty()) parts.push_back(std::string(folder));
  return CameraId{clean_file_name(fmt::format("{}", fmt::join(parts, "-")))};
}

Result<std::uint64_t> get_creation_time_ms(const std::filesystem::path& path, ExifTool& exiftool) {
  if (const auto time = time_from_processed_name(path)) return *time;
  const std::string missing = fmt::format("No creation time found in {}", lossy_utf8(path.native()));
  // The same request as get_device_id's, so a file costs ExifTool one round trip for both.
  const auto reply = exiftool.read_tags(path, kMetadataTags);
  if (!reply) return fail(reply.error().context(missing));
  if (const auto time = creation_time_from_tags(tags_from_reply(*reply))) return *time;
  return fail(missing);
}

std::optional<std::uint16_t> get_capture_resolution_ms(const std::filesystem::path& path, ExifTool& exiftool) {
  // Tested first, so that the resolution is left out exactly when get_creation_time_ms takes its
  // time from the name.
  if (time_from_processed_name(path)) return std::nullopt;
  const auto reply = exiftool.read_tags(path, kMetadataTags);
  if (!reply) return std::nullopt;
  return capture_resolution_from_tags(tags_from_reply(*reply));
}

Result<std::uint64_t> exif_datetime_to_ms(std::string_view text) {
  // Cuts at the first point, which drops a zone standing after the fraction as well: "2024:03:05
  // 12:00:00.25+02:00" keeps "2024:03:05 12:00:00".
  std::string_view kept = text.substr(0, text.find('.'));
  kept = trim_unicode_white_space(kept);
  // The date fills positions 0 to 9, so a sign found later belongs to a zone; without this limit
  // "2024-03-05 12:00:00" would be cut at its last "-".
  if (const auto zone = kept.find_last_of("+-Z"); zone != std::string_view::npos && zone > 10)
    kept = kept.substr(0, zone);
  kept = trim_unicode_white_space(kept);

  std::string normal(kept);
  // Brings ISO texts to the same form: "2024-03-05T12:00:00" becomes "2024:03:05 12:00:00".
  for (char& c : normal) {
    if (c == 'T') c = ' ';
    else if (c == '-') c = ':';
  }
  const auto space = normal.find(' ');
  if (space == std::string::npos) return fail(fmt::format("invalid EXIF datetime format: {}", text));
  const std::string_view date = std::string_view(normal).substr(0, space);
  const std::string_view time = std::string_view(normal).substr(space + 1);

  std::vector<std::int32_t> date_parts;
  for (const auto piece : split_text(date, ':')) {
    const auto number = parse_decimal<std::int32_t>(piece);
    if (!number) return fail("invalid date component");
    date_parts.push_back(*number);
  }
  std::vector<std::uint32_t> time_parts;
  for (const auto piece : split_text(time, ':')) {
    const auto number = parse_decimal<std::uint32_t>(piece);
    if (!number) return fail("invalid time component");
    time_parts.push_back(*number);
  }
  if (date_parts.size() != 3) return fail("expected 3 date components");
  // A time without seconds, "12:00", ends here.
  if (time_parts.size() != 3) return fail("expected 3 time components");

  const std::int64_t year = date_parts[0], month = date_parts[1], day = date_parts[2];
  const std::int64_t hour = time_parts[0], minute = time_parts[1], second = time_parts[2];
  if (year <= 0 || month <= 0 || day <= 0) return fail(fmt::format("placeholder zero date: {}", text));
  const auto invalid = [&] { return fail(fmt::format("ambiguous or invalid datetime: {}", text)); };
  // The month's upper limit is tested before days_in_month, which would otherwise read past its
  // table. A leap second, 60, is refused.
  if (month > 12 || day > days_in_month(year, month) || hour >= 24 || minute >= 60 || second >= 60) return invalid();

  // Years far beyond any clock's reach would overflow the millisecond count.
  std::int64_t ms;
  if (__builtin_mul_overflow(days_from_civil(year, month, day), std::int64_t{86'400'000}, &ms) ||
      __builtin_add_overflow(ms, ((hour * 60 + minute) * 60 + second) * 1000, &ms))
    return invalid();
  // A date before 1970 wraps: 1969:12:31 23:59:59 is -1000, held as 2^64 - 1000, and unsigned sums
  // on it still come out right.
  return static_cast<std::uint64_t>(ms);
}

std::optional<std::int32_t> zone_offset_minutes(std::string_view text) {
  if (text == "Z") return 0;
  // "+HH:MM" or "+HHMM": the sign, then digits where the pattern has "9".
  const std::string_view pattern = text.size() == 6 ? "+99:99" : "+9999";
  // The length is compared first, so an empty text is refused before its first character is read.
  if (text.size() != pattern.size() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return std::nullopt;
  }
  const std::int32_t hours = (text[1] - '0') * 10 + (text[2] - '0');
  // Counted from the end, so the minutes are found with or without the colon.
  const std::int32_t minutes = (text[text.size() - 2] - '0') * 10 + (text.back() - '0');
  if (hours > 14 || minutes >= 60 || (hours == 14 && minutes > 0)) return std::nullopt;
  // The sign applies to hours and minutes together: "-03:30" is -210.
  return (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

std::optional<std::int32_t> datetime_zone_minutes(std::string_view text) {
  text = trim_unicode_white_space(text);
  // The date's own "-" separators lie within its first ten characters.
  const auto zone = text.find_last_of("+-Z");
  // "2024-03-05 12:00:00" has its last "-" at position 7 and so states no zone.
  if (zone == std::string_view::npos || zone <= 10) return std::nullopt;
  return zone_offset_minutes(trim_unicode_white_space(text.substr(zone)));
}

}  // namespace orvane
