/*
 * Checks, splits, cleans, shortens and formats text, keeping no state between calls. Decoding one
 * UTF-8 character at a position is the base: the validity check, the lossy conversion, name
 * cleaning and the two shortening functions step through text with it, and all but the validity
 * check carry on past an undecodable byte by taking it as one unit. The splitting and trimming
 * functions return views into the caller's text, which must outlive them.
 */
#include "base/text.hpp"

#include <time.h>

#include <array>
#include <ctime>
#include <optional>

#include <fmt/format.h>

namespace orvane {
namespace {

constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";

// `length` is the number of bytes the character took, so a caller adds it to its position to reach
// the next one.
struct DecodedChar {
  char32_t code_point;
  std::size_t length;
};

// Decodes one UTF-8 sequence at `pos`; nothing when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<DecodedChar> decode_utf8(std::string_view text, std::size_t pos) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and fail
  // the range tests below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return DecodedChar{lead, 1};
  std::size_t length;
  char32_t code_point;
  char32_t minimum;
  // The lead byte's high bits give the length, its low bits the first part of the value. For C3 A9
  // the lead leaves 0x03, and the second byte makes it 0x03 << 6 | 0x29 = 0xE9. `minimum` is the
  // smallest value that needs this length.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is invalid; this also keeps the loop below from
  // reading past the end.
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte(pos + i) & 0x3F);
  }
  // C0 80 would decode to 0, which is below the two-byte minimum of 0x80, so it is refused as
  // overlong.
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    return std::nullopt;
  return DecodedChar{code_point, length};
}

// The characters a file name must not carry on any of the file systems users copy to.
bool is_reserved_in_file_name(char32_t c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return c <= 0x1F || c == 0x7F || (c >= 0x80 && c <= 0x9F);
  }
}

// Each run of reserved characters becomes a single underscore: "a<>b" gives "a_b". Bytes that are
// not valid UTF-8 are copied unchanged and end a run like any ordinary character.
std::string replace_reserved_runs(std::string_view name) {
  std::string cleaned;
  cleaned.reserve(name.size());
  bool in_run = false;
  for (std::size_t pos = 0; pos < name.size();) {
    auto decoded = decode_utf8(name, pos);
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && is_reserved_in_file_name(decoded->code_point)) {
      if (!in_run) cleaned += '_';
      in_run = true;
    } else {
      cleaned.append(name.substr(pos, length));
      in_run = false;
    }
    pos += length;
  }
  return cleaned;
}

void replace_edge_periods(std::string& name) {
  if (name.empty()) return;
  // A name of periods alone finds no other character and is replaced whole, so "..." becomes "_".
  // After this step the name holds at least one non-period, so the search from the back finds
  // something. "..a." ends as "_a_".
  if (const auto first = name.find_first_not_of('.'); first != 0)
    name.replace(0, first == std::string::npos ? name.size() : first, "_");
  if (const auto last = name.find_last_not_of('.'); last + 1 != name.size())
    name.replace(last + 1, std::string::npos, "_");
}

bool is_device_name(std::string_view name) {
  if (name == "con" || name == "prn" || name == "aux" || name == "nul") return true;
  return name.size() == 4 && (name.starts_with("com") || name.starts_with("lpt")) &&
         name[3] >= '0' && name[3] <= '9';
}

// The byte length of the Unicode white-space character (White_Space property) that starts at
// `pos` in UTF-8 text, 0 when none does.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  // Bytes past the end read as 0, which matches none of the patterns, so a cut-off sequence counts
  // as no white space.
  const auto byte = [&](std::size_t i) -> unsigned {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  const unsigned lead = byte(0);
  if (lead == ' ' || (lead >= 0x09 && lead <= 0x0D)) return 1;
  if (lead == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;                  // U+0085, U+00A0
  if (lead == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;                    // U+1680
  if (lead == 0xE2 && byte(1) == 0x80) {
    const unsigned last = byte(2);
    // The last byte covers U+2000 to U+200A, then U+2028, U+2029 and U+202F.
    if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) return 3;  // U+2000..
  }
  if (lead == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (lead == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = decode_utf8(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  // A replaced byte grows from one byte to three, so the spare 8 bytes cover four replacements
  // before the string must grow.
  text.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (auto decoded = decode_utf8(bytes, pos)) {
      text.append(bytes.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      // These three bytes are U+FFFD. Only one input byte is skipped, so decoding resumes at the
      // very next one and a valid character after a broken sequence is kept.
      text += "\xEF\xBF\xBD";
      ++pos;
    }
  }
  return text;
}

std::vector<std::string_view> split_text(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    // After a final separator `start` equals the text's size, where the substring is still allowed
    // and empty: "a," gives "a" and "". Empty text gives one empty piece.
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// "a/b?." first becomes "a_b_." and then "a_b__". An empty name stays empty, so a caller that
// needs a name must check for that.
std::string clean_file_name(std::string_view name) {
  std::string cleaned = replace_reserved_runs(name);
  replace_edge_periods(cleaned);
  if (is_device_name(cleaned)) cleaned += '_';
  return cleaned;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string cut_to_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_utf8(text, pos);
    const std::size_t next = pos + (decoded ? decoded->length : 1);
    // Stops before the character that would cross the limit: "aé" is three bytes, and cut to 2 it
    // gives "a".
    if (next > max_bytes) break;
    end = pos = next;
  }
  return std::string(text.substr(0, end));
}

std::string truncate_front(std::string_view text, std::size_t max) {
  std::vector<std::size_t> starts;  // byte offset of every character
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    auto decoded = decode_utf8(text, pos);
    pos += decoded ? decoded->length : 1;
  }
  if (starts.size() <= max) return std::string(text);
  // The dots take up three characters, leaving none for text. Without this return, the index below
  // would lie beyond the last offset.
  if (max <= 3) return "...";
  // For eight characters "abcdefgh" and a `max` of 6, the offset taken is number 8 - 3 = 5, giving
  // "...fgh".
  return "..." + std::string(text.substr(starts[starts.size() - (max - 3)]));
}

std::string format_total_size(std::uint64_t bytes) {
  static constexpr std::array<const char*, 7> kUnits = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // 1536 is divided once and shows as "1.50 KB". The largest 64-bit count is about 16 EB, so the
  // last unit suffices.
  while (unit + 1 < kUnits.size() && value >= 1024.0) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, kUnits[unit]);
}

// Sorts the byte by range and validates nothing, so the length may reach past the end of the text;
// a caller must compare it with the bytes left.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Last line without a line break: it is kept whole, a trailing "\r" included. When the text
    // ends in a break, the remainder is empty and the loop ends without adding a line.
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> split_ascii_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = text.find_first_not_of(kAsciiWhiteSpace); start != std::string_view::npos;) {
    const std::size_t end = text.find_first_of(kAsciiWhiteSpace, start);
    // With no white space left, `end` is the largest value and the substring is clamped to the end
    // of the text.
    pieces.push_back(text.substr(start, end - start));
    start = end == std::string_view::npos ? end : text.find_first_not_of(kAsciiWhiteSpace, end);
  }
  return pieces;
}

// The pieces of `text` between runs of white space. No white-space sequence begins inside a
// multi-byte character, so stepping over other text byte by byte is safe.
std::string_view trim_ascii_white_space(std::string_view text) {
  const auto begin = text.find_first_not_of(kAsciiWhiteSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kAsciiWhiteSpace) + 1 - begin);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  // No position means that no piece is open; the first byte that is not white space opens one, and
  // the next white space closes it.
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
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  const auto pieces = split_unicode_white_space(text);
  if (pieces.empty()) return {};
  // The pieces are views into `text`, so subtracting its start turns their pointers into offsets.
  // Everything from the first piece to the end of the last stays, inner white space included: " a
  // b " gives "a b".
  const auto begin = pieces.front().data() - text.data();
  const auto end = pieces.back().data() + pieces.back().size() - text.data();
  return text.substr(begin, end - begin);
}

std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Going byte by byte is enough, as the escaped characters are ASCII and such bytes never occur
  // inside a multi-byte UTF-8 character.
  for (const char c : lossy_utf8(text)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string base64_text(std::string_view bytes) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // A group of n bytes yields n + 1 digits, then padding. The single byte "M" (0x4D) makes the
    // group 0x4D0000, whose first two six-bit parts are 19 and 16, giving "TQ==".
    for (std::size_t k = 0; k < 4; ++k)
      text += k <= count ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

std::string utc_text(std::chrono::system_clock::time_point time, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  std::array<char, 64> text{};
  // strftime returns 0 when the result does not fit in the 64 bytes, its final null included, so
  // an overlong format gives empty text.
  const std::size_t length = std::strftime(text.data(), text.size(), format, &parts);
  return std::string(text.data(), length);
}

std::string time_of_day_text(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  // localtime_r returns null when it cannot convert the time; the dashes keep the width of a
  // normal result.
  if (!::localtime_r(&seconds, &local)) return "--:--:--";
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace orvane
