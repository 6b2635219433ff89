/*
 * Turns the QR codes found in one picture, or a settings text given directly, into timeline
 * entries. A picture's pixels are decoded to texts, and a text containing a comma decides that the
 * picture carries settings; otherwise its texts are read as clock codes and give at most one link
 * between the showing device's clock and the filming device's. Settings go line by line through
 * field splitting, number parsing and a key lookup that picks the value's type. Nothing is kept
 * between calls: results are appended to the caller's vector, and input that doesn't parse adds
 * nothing to it.
 */
#include "data/process_files.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "data/qr_decode.hpp"

namespace orvane {
namespace {

// A decimal number as the code-showing devices write it: ASCII digits with one optional
// leading "+", nothing else, within the type's range.
template <class Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text) {
  // std::from_chars takes no leading "+", so one is removed first; a second one, as in "++5",
  // still fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  Unsigned value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing the end pointer refuses trailing characters: "12a" parses as 12 but stops before the
  // "a". Empty text already fails with an error code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> parse_bool(std::string_view text) {
  if (text == "true" || text == "True") return true;
  if (text == "false" || text == "False") return false;
  return std::nullopt;
}

template <class Alternative>
std::optional<DataValue> bool_value(std::string_view text) {
  if (auto value = parse_bool(text)) return Alternative{*value};
  return std::nullopt;
}

// Keys match exactly, case included. An unknown key and an unreadable value both give nullopt, so
// the caller can't tell them apart; name texts are taken as they stand, even when empty.
std::optional<DataValue> make_value(std::string_view key, std::string_view text,
                                    const std::optional<DeviceId>& filming_device) {
  if (key == "isMaster") return bool_value<IsMaster>(text);
  if (key == "isDirector") return bool_value<IsDirector>(text);
  if (key == "isOperator") return bool_value<IsOperator>(text);
  if (key == "productionName") return ProductionName{std::string(text)};
  if (key == "enableOperatorName") return bool_value<EnableOperatorName>(text);
  if (key == "operatorName") return OperatorName{std::string(text)};
  if (key == "enableSceneName") return bool_value<EnableSceneName>(text);
  if (key == "sceneName") return SceneName{std::string(text)};
  if (key == "enableTakeNumber") return bool_value<EnableTakeNumber>(text);
  if (key == "takeNumber") {
    if (auto number = parse_unsigned<std::uint32_t>(text)) return TakeNumber{*number};
    return std::nullopt;
  }
  // The new name goes to the device that filmed the code, not to the one numbered in the line.
  // Without a filming device the key counts as unknown.
  if (key == "renameDevice" && filming_device) return RenameDevice{*filming_device, std::string(text)};
  return std::nullopt;
}

// Empty pieces are kept, so n separators always give n + 1 pieces: "7,,x" gives three and "" gives
// one. The pieces are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Lines end in "\n" or "\r\n"; a final line break does not start another line, and a "\r"
// without its "\n" stays part of the text.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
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

// A clock code `clock-device`: the showing device's reading and its number.
std::optional<DeviceTime> parse_clock_code(std::string_view text) {
  // Cuts at the first dash: "1200-7" is reading 1200 on device 7, while in "1200-7-1" the rest
  // "7-1" is refused as a number.
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto clock = parse_unsigned<std::uint64_t>(text.substr(0, dash));
  const auto device = parse_unsigned<std::uint16_t>(text.substr(dash + 1));
  if (!clock || !device) return std::nullopt;
  return DeviceTime{*clock, ClientId{*device}};
}

// All clock codes of one picture give one link: the largest reading among them, on the
// device of the last one. One malformed code spoils the whole picture.
std::optional<TimelineEntry> clock_link(std::span<const std::string> codes, const DeviceId& device,
                                        std::uint64_t picture_ms) {
  std::uint64_t max_clock = 0;
  std::uint16_t shown_device = 0;
  for (const std::string& code : codes) {
    const auto reading = parse_clock_code(code);
    if (!reading) return std::nullopt;
    max_clock = std::max(max_clock, reading->internal_clock);
    // The std::get can't throw, since parse_clock_code only ever builds a ClientId.
    shown_device = std::get<ClientId>(reading->device_id).value;
  }
  // Zero means there were no codes or that every reading was 0; neither gives a link.
  if (max_clock == 0) return std::nullopt;
  return TimelineEntry{DeviceTime{max_clock, ClientId{shown_device}}, ClockOffset{DeviceTime{picture_ms, device}}};
}

}  // namespace

// Expects `device,clock,key,value`. The value can't hold a comma, since that would make a fifth
// field. The clock is checked before the device number, so a line with both wrong reports the
// clock.
Result<TimelineEntry> parse_settings_line(std::string_view line, const std::optional<DeviceId>& filming_device) {
  const auto fields = split(line, ',');
  if (fields.size() != 4) return fail(fmt::format("expected 4 fields, found {}", fields.size()));
  const auto clock = parse_unsigned<std::uint64_t>(fields[1]);
  if (!clock) return fail(fmt::format("invalid clock: {}", fields[1]));
  const auto device = parse_unsigned<std::uint16_t>(fields[0]);
  if (!device) return fail(fmt::format("invalid device number: {}", fields[0]));
  auto value = make_value(fields[2], fields[3], filming_device);
  if (!value) return fail(fmt::format("failed to parse key value pair; {}:{}", fields[2], fields[3]));
  return TimelineEntry{DeviceTime{*clock, ClientId{*device}}, std::move(*value)};
}

// Lines that fail to parse, blank ones included, are skipped without a report; the others keep
// their order.
std::vector<TimelineEntry> parse_settings_text(std::string_view text, const std::optional<DeviceId>& filming_device) {
  std::vector<TimelineEntry> entries;
  for (std::string_view line : split_lines(text))
    if (auto entry = parse_settings_line(line, filming_device)) entries.push_back(std::move(*entry));
  return entries;
}

std::uint64_t picture_time_ms(std::uint64_t base_ms, float offset_seconds) {
  // The product stays in single precision on purpose: 2.0005 s is exactly 2000.5 ms there.
  const float offset_ms = std::round(offset_seconds * 1000.0f);
  std::uint64_t offset = 0;
  // Converting a float outside the target's range is undefined behaviour, so too large values are
  // capped before the cast; negative ones and NaN leave the offset at 0.
  if (offset_ms >= 18446744073709551616.0f)  // 2^64
    offset = std::numeric_limits<std::uint64_t>::max();
  else if (offset_ms > 0.0f)  // also false for NaN
    offset = static_cast<std::uint64_t>(offset_ms);
  return base_ms + offset;  // wraps on overflow, as unsigned addition does
}

void append_code_entries(std::span<const std::string> texts, const DeviceId& device, std::uint64_t picture_ms,
                         std::vector<TimelineEntry>& out) {
  // Only the first text with a comma is used, and the clock codes beside it are ignored even when
  // none of its lines parses.
  const auto settings = std::ranges::find_if(texts, [](const std::string& text) { return text.contains(','); });
  if (settings != texts.end()) {
    for (TimelineEntry& entry : parse_settings_text(*settings, device)) out.push_back(std::move(entry));
    return;
  }
  if (auto link = clock_link(texts, device, picture_ms)) out.push_back(std::move(*link));
}

void process_raw_data(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                      std::vector<TimelineEntry>& out, const DeviceId& device, std::uint64_t base_ms,
                      float offset_seconds) {
  const std::uint64_t picture_ms = picture_time_ms(base_ms, offset_seconds);
  // Widening before the multiplication matters: 65536 x 65536 would wrap to 0 in 32 bits and let
  // any buffer pass. One byte per pixel is expected, and a shorter buffer adds no entries.
  if (pixels.size() < std::uint64_t{width} * height) return;
  append_code_entries(decode_qr_codes(pixels, width, height), device, picture_ms, out);
}

}  // namespace orvane
