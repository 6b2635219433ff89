/*
 * Converts between timecode text, a count of frames since midnight and real milliseconds.
 * parse_timecode knows no rate, so frame_of_day completes the check of hours and frame numbers
 * when it makes the count. timecode_of_frame reverses that count, and milliseconds_of_day turns it
 * into clock time using the rate's fraction rather than its whole-number base.
 */
#include "engine/timecode/timecode.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"

namespace orvane {
namespace {

constexpr std::uint32_t kMinutesPerDay = 24 * 60;

// Two decimal digits, as every field of a timecode is written.
std::optional<std::uint32_t> two_digits(std::string_view text) {
  if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return std::nullopt;
  return static_cast<std::uint32_t>((text[0] - '0') * 10 + (text[1] - '0'));
}

std::uint32_t frames_per_minute(const TimecodeRate& rate) { return rate.base * 60 - rate.dropped_per_minute(); }
std::uint32_t frames_per_ten_minutes(const TimecodeRate& rate) { return rate.base * 600 - 9 * rate.dropped_per_minute(); }

}  // namespace

std::string TimecodeRate::name() const {
  std::string text = denominator == 1 ? std::to_string(numerator) : fmt::format("{:.3f}", frames_per_second());
  // Only decimals lose trailing zeros, "29.970" becoming "29.97"; without this test "30" would
  // become "3".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
  }
  return drop_frame ? text + " DF" : text;
}

std::optional<TimecodeRate> timecode_rate(double frames_per_second, bool drop_frame) {
  std::optional<TimecodeRate> counting_every_number;  // for a drop-frame mark on a rate that drops none
  for (const TimecodeRate& rate : kTimecodeRates) {
    // Written as a negated "less than" so that NaN, which fails every comparison, matches no rate.
    if (!(std::abs(frames_per_second / rate.frames_per_second() - 1.0) < 0.0005)) continue;
    if (rate.drop_frame == drop_frame) return rate;
    // Kept as a fallback while the search goes on: 25 with a drop-frame mark gives plain 25.
    if (!rate.drop_frame) counting_every_number = rate;
  }
  return counting_every_number;
}

Result<ParsedTimecode> parse_timecode(std::string_view text) {
  const std::string_view trimmed = trim_ascii_white_space(text);
  const auto refused = [&] { return fail(fmt::format("{:?} is not a timecode (HH:MM:SS:FF)", lossy_utf8(text))); };
  if (trimmed.size() != 11 || trimmed[2] != ':' || trimmed[5] != ':' ||
      std::string_view(":;.,").find(trimmed[8]) == std::string_view::npos)
    return refused();
  const auto field = [&](std::size_t at) { return two_digits(trimmed.substr(at, 2)); };
  const auto hours = field(0), minutes = field(3), seconds = field(6), frames = field(9);
  if (!hours || !minutes || !seconds || !frames || *minutes > 59 || *seconds > 59) return refused();
  return ParsedTimecode{{*hours, *minutes, *seconds, *frames}, trimmed[8] != ':'};
}

std::string timecode_text(const Timecode& timecode, const TimecodeRate& rate) {
  return fmt::format("{:02}:{:02}:{:02}{}{:02}", timecode.hours, timecode.minutes, timecode.seconds,
                     rate.drop_frame ? ';' : ':', timecode.frames);
}

Result<std::uint32_t> frame_of_day(const Timecode& timecode, const TimecodeRate& rate) {
  const std::uint32_t dropped = rate.dropped_per_minute();
  const auto text = [&] { return timecode_text(timecode, rate); };
  if (timecode.hours > 23 || timecode.minutes > 59 || timecode.seconds > 59 || timecode.frames >= rate.base)
    return fail(fmt::format("{} is not a timecode at {} frames a second", text(), rate.name()));
  if (dropped > 0 && timecode.seconds == 0 && timecode.minutes % 10 != 0 && timecode.frames < dropped)
    return fail(fmt::format("{} is a frame number a drop-frame count leaves out", text()));
  const std::uint32_t minutes = timecode.hours * 60 + timecode.minutes;
  // Each minute begun takes off its dropped numbers, except every tenth. At 29.97 DF, 00:01:00;02
  // is 1802 - 2 * (1 - 0) = 1800, directly after 00:00:59;29 at 1799.
  return ((minutes * 60 + timecode.seconds) * rate.base + timecode.frames) - dropped * (minutes - minutes / 10);
}

Timecode timecode_of_frame(std::uint64_t frame, const TimecodeRate& rate) {
  auto count = static_cast<std::uint32_t>(frame % frames_per_day(rate));
  if (const std::uint32_t dropped = rate.dropped_per_minute(); dropped > 0) {
    // Put back the numbers dropped before this frame: 9 in each whole ten minutes, and one set
    // in each minute past the first of the ten.
    const std::uint32_t tens = count / frames_per_ten_minutes(rate), rest = count % frames_per_ten_minutes(rate);
    // The first minute of ten holds `dropped` more frames than the others, so taking that off
    // `rest` makes the division step at the right frame. At 29.97 DF, frame 1799 gives 1797 / 1798
    // = 0 and stays 1799, while 1800 gives 1 and becomes 1802, or 00:01:00;02. The test keeps the
    // unsigned subtraction from wrapping.
    count += dropped * 9 * tens + (rest > dropped ? dropped * ((rest - dropped) / frames_per_minute(rate)) : 0);
  }
  const std::uint32_t seconds = count / rate.base;
  return {seconds / 3600, seconds / 60 % 60, seconds % 60, count % rate.base};
}

std::uint32_t frames_per_day(const TimecodeRate& rate) {
  return kMinutesPerDay * rate.base * 60 - rate.dropped_per_minute() * (kMinutesPerDay - kMinutesPerDay / 10);
}

double milliseconds_of_day(double frame, const TimecodeRate& rate) {
  // `frame` is a double, so the product cannot overflow an integer: frame 1800 at 30000/1001
  // starts at 60060 ms.
  return frame * 1000.0 * rate.denominator / rate.numerator;
}

std::uint64_t on_nearest_day(std::uint64_t ms_of_day, std::uint64_t near) {
  const std::int64_t at = static_cast<std::int64_t>(near);
  const std::int64_t day = static_cast<std::int64_t>(kDayMs);
  const std::int64_t midnight = at - ((at % day) + day) % day;
  std::int64_t best = midnight + static_cast<std::int64_t>(ms_of_day);
  // Both neighbours are computed before `best` changes. For 23:50 near 00:10, the same day is 23 h
  // 40 min off and the day before 20 min, so the day before wins. A tie keeps the day of `near`,
  // and a time before 1970 is not taken.
  for (const std::int64_t other : {best - day, best + day})
    if (other >= 0 && std::abs(other - at) < std::abs(best - at)) best = other;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(best, 0));
}

}  // namespace orvane
