/*
 * Finds out which device a file came from and when it was created. The file name is tried first,
 * since it may carry both facts between fixed markers; only when it does not is ExifTool asked for
 * the metadata tags. The reply is wrapped in a TagReader, and the tag lists are walked in order to
 * build a device identity or pick the first usable time. Time text ends up in exif_datetime_to_ms,
 * which checks it and counts milliseconds from 1970-01-01.
 */
#include "data/file_metadata.hpp"

#include <charconv>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "util.hpp"

namespace orvane {
namespace {

constexpr std::string_view kDeviceMarker = "DEVICE_ID";
constexpr std::string_view kTimeMarker = "TIMESTAMP";

// Evaluated at compile time to size kMetadataTags exactly: a time tag with no sub-second partner
// must not leave an empty entry in the request.
constexpr std::size_t count_sub_second_tags() {
  std::size_t count = 0;
  for (const auto& tag : kTimeTags) count += tag.sub_second.empty() ? 0 : 1;
  return count;
}

// Every device and time tag: what the one metadata request per file asks for.
constexpr auto kMetadataTags = [] {
  std::array<std::string_view, kDeviceTags.size() + kTimeTags.size() + count_sub_second_tags()> tags{};
  std::size_t next = 0;
  for (const auto tag : kDeviceTags) tags[next++] = tag;
  for (const auto& tag : kTimeTags) {
    tags[next++] = tag.main;
    if (!tag.sub_second.empty()) tags[next++] = tag.sub_second;
  }
  return tags;
}();

// The byte length of the Unicode white-space character (White_Space property) that starts at
// `pos` in UTF-8 text, 0 when none does.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) -> unsigned {
    // Positions past the end read as 0, which matches no test below, so a sequence cut off by the
    // end of the text is not taken for white space.
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  const unsigned lead = byte(0);
  if (lead == ' ' || (lead >= 0x09 && lead <= 0x0D)) return 1;
  if (lead == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;                  // U+0085, U+00A0
  if (lead == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;                    // U+1680
  if (lead == 0xE2 && byte(1) == 0x80) {
    const unsigned last = byte(2);
    if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) return 3;  // U+2000..
  }
  if (lead == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (lead == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The pieces of `text` between runs of white space. No white-space sequence begins inside a
// multi-byte character, so stepping over other text byte by byte is safe.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  // npos means that no piece is open; otherwise this is where the current piece began.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    if (const std::size_t length = white_space_at(text, pos)) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += length;
    } else {
      if (start == std::string_view::npos) start = pos;
      ++pos;
    }
  }
  // A piece that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

// Cuts from the start of the first piece to the end of the last, so inner white space stays as it
// is: "  a  b " becomes "a  b". The result is a view into `text` and must not outlive it.
std::string_view trim_white_space(std::string_view text) {
  const auto pieces = split_white_space(text);
  if (pieces.empty()) return {};
  const auto begin = pieces.front().data() - text.data();
  const auto end = pieces.back().data() + pieces.back().size() - text.data();
  return text.substr(begin, end - begin);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number of type T: an optional sign ("+" only for unsigned types), then digits only,
// within T's range.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  // std::from_chars does not accept a plus sign, so it is removed here. The digit test then
  // refuses a second sign, as in "+-5".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || !is_digit(text.front())) return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12a" is refused, and so is 70000 for a 16-bit type.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The processed-file name's parts are read only from a stem that is valid UTF-8.
std::optional<std::string> utf8_stem(const std::filesystem::path& path) {
  const auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string stem = path.stem().native();
  if (!is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

// Takes the text between the device marker and the next time marker. "DEVICE_ID 7 TIMESTAMP" gives
// ClientId 7, while "DEVICE_ID cam A TIMESTAMP" gives CameraId "cam A". A number above 65535 does
// not fit the 16-bit parse and so becomes a CameraId too.
std::optional<DeviceId> device_from_name(std::string_view stem) {
  const auto device = stem.find(kDeviceMarker);
  if (device == std::string_view::npos) return std::nullopt;
  const auto rest = stem.substr(device + kDeviceMarker.size());
  // Searched only after the device marker, so a time marker standing earlier in the stem is
  // ignored.
  const auto time = rest.find(kTimeMarker);
  if (time == std::string_view::npos) return std::nullopt;
  const auto label = trim_white_space(rest.substr(0, time));
  if (const auto number = parse_decimal<std::uint16_t>(label)) return ClientId{*number};
  return CameraId{std::string(label)};
}

// Reads the digits between the time marker and the first dash after it: "TIMESTAMP1500-x" gives
// 1500. Nothing is trimmed, so a space in between makes the result empty, and the caller turns to
// the metadata.
std::optional<std::uint64_t> time_from_name(std::string_view stem) {
  const auto time = stem.find(kTimeMarker);
  if (time == std::string_view::npos) return std::nullopt;
  const auto rest = stem.substr(time + kTimeMarker.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return parse_decimal<std::uint64_t>(rest.substr(0, dash));
}

// A device tag's part of the identity: its text with white space runs made single spaces.
std::string device_contribution(const nlohmann::json& value) {
  if (value.is_null()) return {};
  // A value that is not a string contributes its JSON text, so the number 12 becomes "12". Strings
  // are taken directly because dump would add quotes.
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  return fmt::format("{}", fmt::join(split_white_space(text), " "));
}

std::size_t utf8_char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Milliseconds from a fraction-of-a-second text: its first three characters, padded with "0"
// ("5" is 500 ms, "05" 50 ms, "123456" 123 ms). Only a JSON string counts.
std::uint64_t sub_second_ms(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_string()) return 0;
  const auto& text = value->get_ref<const std::string&>();
  std::size_t end = 0;
  std::size_t characters = 0;
  // Steps by whole characters, so the cut never splits a multi-byte one in valid UTF-8. The loop
  // stops at three, which keeps the padding count below from going negative.
  for (; characters < 3 && end < text.size(); ++characters) end += utf8_char_length(text[end]);
  std::string digits = text.substr(0, end);
  digits.append(3 - characters, '0');
  // Text that is not a number adds no milliseconds instead of failing the whole time.
  return parse_decimal<std::uint64_t>(digits).value_or(0);
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, because it indexes the table directly.
int days_in_month(std::int64_t year, std::int64_t month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // lets one formula serve every month.
  year -= month <= 2 ? 1 : 0;
  // Subtracting 399 first makes the division round down for negative years.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days. For 1970-01-01 the shifted year is 1969: era 4, year of
  // era 369, day of year 306, day of era 135080. 584388 + 135080 - 719468 is 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

// A failed request and a missing tag look the same to the caller: both give an empty result.
std::optional<nlohmann::json> read_tag(ExifTool& exiftool, const std::filesystem::path& path, std::string_view tag) {
  const std::string_view tags[] = {tag};
  const auto reply = exiftool.read_tags(path, tags);
  if (!reply) return std::nullopt;
  return tags_from_reply(*reply)(tag);
}

TagReader tags_from_reply(const nlohmann::json& reply) {
  // The reply is captured by copy, so the reader stays valid after the caller's JSON object is
  // gone.
  return [reply](std::string_view tag) -> std::optional<nlohmann::json> {
    const auto member = reply.find(exiftool_member_name(tag));
    if (member == reply.end()) return std::nullopt;
    return *member;
  };
}

// Joins the non-empty tag texts with "-" in the order of kDeviceTags, so reordering that list
// changes the identity of the same device. Missing and blank tags are skipped and leave no doubled
// hyphen: "Acme", blank and "X 100" give "Acme-X 100" before clean_file_name.
DeviceId device_id_from_tags(const TagReader& read) {
  std::vector<std::string> parts;
  for (const auto tag : kDeviceTags) {
    const auto value = read(tag);
    if (!value) continue;
    if (std::string part = device_contribution(*value); !part.empty()) parts.push_back(std::move(part));
  }
  return CameraId{clean_file_name(fmt::format("{}", fmt::join(parts, "-")))};
}

// The order of kTimeTags is the order of preference: the first tag whose text parses wins, and a
// tag that is absent, not a string or not a valid date passes the turn to the next.
std::optional<std::uint64_t> creation_time_from_tags(const TagReader& read) {
  for (const auto& tag : kTimeTags) {
    const auto value = read(tag.main);
    if (!value || !value->is_string()) continue;
    const auto base = exif_datetime_to_ms(value->get_ref<const std::string&>());
    if (!base) continue;
    if (tag.sub_second.empty()) return *base;
    // exif_datetime_to_ms drops any fraction, so the sub-second part is not counted twice.
    return *base + sub_second_ms(read(tag.sub_second));
  }
  return std::nullopt;
}

Result<DeviceId> get_device_id(const std::filesystem::path& path, ExifTool& exiftool) {
  if (const auto stem = utf8_stem(path))
    if (auto device = device_from_name(*stem)) return std::move(*device);
  const auto reply = exiftool.read_tags(path, kMetadataTags);
  // A failed request is not an error here: the identity is built as if no tag were present.
  // get_creation_time_ms, by contrast, passes the failure on.
  if (!reply) return device_id_from_tags([](std::string_view) { return std::nullopt; });
  return device_id_from_tags(tags_from_reply(*reply));
}

Result<std::uint64_t> get_creation_time_ms(const std::filesystem::path& path, ExifTool& exiftool) {
  if (const auto stem = utf8_stem(path))
    if (const auto time = time_from_name(*stem)) return *time;
  // Paths may hold bytes that are not UTF-8, so the message uses a lossy form of the name.
  const std::string missing = fmt::format("No creation time found in {}", lossy_utf8(path.native()));
  // The same request as get_device_id's, so a file costs ExifTool one round trip for both.
  const auto reply = exiftool.read_tags(path, kMetadataTags);
  if (!reply) return fail(reply.error().context(missing));
  if (const auto time = creation_time_from_tags(tags_from_reply(*reply))) return *time;
  return fail(missing);
}

// "2024-05-01T12:30:45+02:00" loses its zone, becomes "2024:05:01 12:30:45" and is split at the
// space and the colons. The offset is dropped, not applied: the clock digits are counted as they
// stand.
Result<std::uint64_t> exif_datetime_to_ms(std::string_view text) {
  std::string_view kept = text.substr(0, text.find('.'));
  kept = trim_white_space(kept);
  // The date takes up the first ten characters, so a sign counts as a zone only beyond index 10.
  // Without that limit the dashes in "2024-05-01 12:30:45" would cut the date apart.
  if (const auto zone = kept.find_last_of("+-Z"); zone != std::string_view::npos && zone > 10)
    kept = kept.substr(0, zone);
  kept = trim_white_space(kept);

  std::string normal(kept);
  for (char& c : normal) {
    if (c == 'T') c = ' ';
    else if (c == '-') c = ':';
  }
  const auto space = normal.find(' ');
  // A date without a time of day ends here.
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
  // The indexing below relies on exactly three parts on each side.
  if (date_parts.size() != 3) return fail("expected 3 date components");
  if (time_parts.size() != 3) return fail("expected 3 time components");

  const std::int64_t year = date_parts[0], month = date_parts[1], day = date_parts[2];
  const std::int64_t hour = time_parts[0], minute = time_parts[1], second = time_parts[2];
  // Catches texts such as "0000:00:00 00:00:00", so creation_time_from_tags moves on to its next
  // tag. It also keeps month above zero for the table lookup.
  if (year <= 0 || month <= 0 || day <= 0) return fail(fmt::format("placeholder zero date: {}", text));
  const auto invalid = [&] { return fail(fmt::format("ambiguous or invalid datetime: {}", text)); };
  // The month test must come first: it stops days_in_month from reading past its table. A leap
  // second, 60, is refused.
  if (month > 12 || day > days_in_month(year, month) || hour >= 24 || minute >= 60 || second >= 60) return invalid();

  // Years far beyond any clock's reach would overflow the millisecond count.
  std::int64_t ms;
  if (__builtin_mul_overflow(days_from_civil(year, month, day), std::int64_t{86'400'000}, &ms) ||
      __builtin_add_overflow(ms, ((hour * 60 + minute) * 60 + second) * 1000, &ms))
    return invalid();
  return static_cast<std::uint64_t>(ms);
}

}  // namespace orvane
