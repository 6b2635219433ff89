#pragma once
// Timecode as a set writes it: hours, minutes, seconds and frames of a time of day, counted at
// one of the trade's frame rates. The 29.97 and 59.94 rates may drop frame numbers (not frames):
// two (four) at the start of every minute but each tenth, so that the count keeps pace with the
// clock on the wall. A count of frames is turned into real time at the rate the frames really
// run at (30000/1001 per second for 29.97), so a generator's readings are its clock's.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvane {

struct TimecodeRate {
  std::uint32_t base;         // the frame numbers a second counts: 24, 25, 30, 50 or 60
  std::uint32_t numerator;    // the frames that really run a second, numerator / denominator
  std::uint32_t denominator;
  bool drop_frame;
  bool operator==(const TimecodeRate&) const = default;

  // The frames per second, 29.97002997 for 30000/1001.
  double frames_per_second() const { return static_cast<double>(numerator) / denominator; }
  // Frame numbers dropped at the start of each minute but every tenth: 2 at 29.97, 4 at 59.94.
  std::uint32_t dropped_per_minute() const { return drop_frame ? base / 15 : 0; }
  // How the trade names it: "23.976", "25", "29.97 DF", "59.94".
  std::string name() const;
};

inline constexpr std::array<TimecodeRate, 10> kTimecodeRates = {{
    {24, 24000, 1001, false},
    {24, 24, 1, false},
    {25, 25, 1, false},
    {30, 30000, 1001, true},
    {30, 30000, 1001, false},
    {30, 30, 1, false},
    {50, 50, 1, false},
    {60, 60000, 1001, true},
    {60, 60000, 1001, false},
    {60, 60, 1, false},
}};

// The trade's rate nearest `frames_per_second`, within a part in 2000 (which tells 29.97 from
// 30), counting with dropped frame numbers where `drop_frame` and the rate has them; nothing
// for any other rate.
std::optional<TimecodeRate> timecode_rate(double frames_per_second, bool drop_frame);

struct Timecode {
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  std::uint32_t seconds = 0;
  std::uint32_t frames = 0;
  bool operator==(const Timecode&) const = default;
};

// "HH:MM:SS:FF"; a ';' (or '.' or ',') before the frames marks a drop-frame count, which
// `drop_frame` then says. Fails, saying so, for any other text.
struct ParsedTimecode {
  Timecode timecode;
  bool drop_frame = false;
};
Result<ParsedTimecode> parse_timecode(std::string_view text);

// "01:02:03:04", or "01:02:03;04" counting with dropped frame numbers.
std::string timecode_text(const Timecode& timecode, const TimecodeRate& rate);

// The frames counted since midnight at `timecode`. Fails for a frame number the rate does not
// count (a frame past the second's last, a dropped number) and for hours past 23.
Result<std::uint32_t> frame_of_day(const Timecode& timecode, const TimecodeRate& rate);

// The timecode of the `frame`th frame since midnight, the count going round at midnight.
Timecode timecode_of_frame(std::uint64_t frame, const TimecodeRate& rate);

// The frames a day counts at `rate`.
std::uint32_t frames_per_day(const TimecodeRate& rate);

// The real time since midnight, in milliseconds, at which the `frame`th frame starts.
double milliseconds_of_day(double frame, const TimecodeRate& rate);

inline constexpr std::uint64_t kDayMs = 86'400'000;

// The instant `ms_of_day` (milliseconds since midnight) names on the day that puts it nearest
// `near` (milliseconds since 1970): a time of day read from a file dated by its own clock, which
// may lie on either side of midnight from it.
std::uint64_t on_nearest_day(std::uint64_t ms_of_day, std::uint64_t near);

}  // namespace orvane
