#pragma once
// The one text toolkit: UTF-8 checks, splitting, trimming, decimal parsing and the few text
// shapes every layer shows (file names, sizes, shortened paths).

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Bytes as UTF-8 text for records meant for people: every byte that is not part of a
// valid UTF-8 sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The byte length a UTF-8 sequence announces by its lead byte (1 to 4), whether or not the
// bytes after it complete it.
std::size_t utf8_sequence_length(unsigned char lead);

// The pieces of `text` between every `separator`: n separators give n + 1 pieces, empty ones included.
std::vector<std::string_view> split_text(std::string_view text, char separator);

// Every line of `text`. Lines end in "\n" or "\r\n"; a final line break does not start another
// line, and a "\r" without its "\n" stays part of the text.
std::vector<std::string_view> split_lines(std::string_view text);

// The pieces of `text` between runs of ASCII white space (space, \t, \n, \v, \f, \r).
std::vector<std::string_view> split_ascii_white_space(std::string_view text);

// `text` without the ASCII white space at either end.
std::string_view trim_ascii_white_space(std::string_view text);

// The pieces of `text` between runs of Unicode white space (the White_Space property), for
// UTF-8 text that people typed.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// `text` without the Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

// A decimal number of type T: an optional sign ("+" also for unsigned types), then digits only,
// within T's range. Nothing for anything else, the empty text included.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `text` with the ASCII letters A to Z in lower case; every other byte as it is.
std::string ascii_lower(std::string text);

// A file or folder name made safe for any file system: runs of reserved and control
// characters and leading or trailing runs of periods become "_", device names get "_" appended.
std::string clean_file_name(std::string_view name);

// The longest name of a file or folder, in bytes, that the file systems of a shoot take (ext4,
// APFS, exFAT's 255 characters are at least as many).
inline constexpr std::size_t kMaxNameBytes = 255;

// `text` cut to at most `max_bytes` bytes, never inside a UTF-8 character (an invalid byte counts
// as a character of its own).
std::string cut_to_bytes(std::string_view text, std::size_t max_bytes);

// `text` when it has at most `max` characters, else "..." and its last `max` - 3 characters.
std::string truncate_front(std::string_view text, std::size_t max);

// A byte count in binary units with two decimals: "1023.00 B", "1.50 KB".
std::string format_total_size(std::uint64_t bytes);

// `text` as UTF-8 (lossy_utf8) with the characters HTML gives a meaning (& < > " ') written as
// references: safe in an element's text and in a quoted attribute.
std::string html_escape(std::string_view text);

// `bytes` in base64 (RFC 4648, with padding), as a data: address carries them.
std::string base64_text(std::string_view bytes);

// `time` in UTC, in strftime's `format`.
std::string utc_text(std::chrono::system_clock::time_point time, const char* format);

// "14:03:07": the local time of day of `moment`.
std::string time_of_day_text(std::chrono::system_clock::time_point moment);

}  // namespace orvane
