/*
 * Checks the arithmetic that links frame rates, timecode text, frame counts since midnight and
 * milliseconds. A rate is looked up from a number and a drop-frame mark, while text is parsed
 * without knowing the rate. Only when the two meet in frame_of_day is it decided whether the frame
 * number exists. Counts are then turned back into timecodes, so both directions must agree, and
 * into real time, which is finally placed on a calendar day.
 */
#include "engine/timecode/timecode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

// An ASSERT cannot be used in a function that returns a value, so an unknown rate is recorded as a
// failure and 25 frames a second stands in to let the caller go on.
TimecodeRate rate_of(double fps, bool drop) {
  const auto rate = timecode_rate(fps, drop);
  EXPECT_TRUE(rate) << fps;
  return rate.value_or(TimecodeRate{25, 25, 1, false});
}

TEST(TimecodeRates, TheTradesRatesAreToldApartByAPartInAThousand) {
  struct Case {
    double fps;
    bool drop;
    std::string name;
  };
  // The rounded decimal and the exact fraction must both find the same rate: 24000/1001 lies about
  // 0.00002 from 23.976, while 24 is 0.024 away. The lookup therefore needs a tolerance between
  // those two distances.
  for (const Case& c : std::vector<Case>{{23.976, false, "23.976"},
                                         {24000.0 / 1001, false, "23.976"},
                                         {24, false, "24"},
                                         {25, false, "25"},
                                         {25, true, "25"},  // a drop-frame mark on a rate that drops none
                                         {29.97, true, "29.97 DF"},
                                         {30000.0 / 1001, false, "29.97"},
                                         {30, false, "30"},
                                         {50, false, "50"},
                                         {59.94, true, "59.94 DF"},
                                         {59.94, false, "59.94"},
                                         {60, false, "60"}})
    EXPECT_EQ(rate_of(c.fps, c.drop).name(), c.name) << c.fps;
  // A number between the rates is refused, not rounded to the nearest: 29.5 is 0.47 below 29.97.
  EXPECT_FALSE(timecode_rate(29.5, false));
  EXPECT_FALSE(timecode_rate(12, false));
}

TEST(TimecodeFrames, CountFromMidnightDroppingNumbersWhereTheRateDoes) {
  struct Case {
    double fps;
    bool drop;
    std::string text;
    std::uint32_t frame;
  };
  // At 29.97 drop-frame each minute but the tenth leaves out two numbers: ten minutes are 18,000 -
  // 9 * 2 = 17,982 frames, an hour six times that, 107,892, and a day 2,589,408, whose last frame
  // is 2,589,407. At 59.94 four numbers go each time, so an hour is 216,000 - 54 * 4 = 215,784.
  const std::vector<Case> cases = {
      {25, false, "01:00:00:00", 90'000},
      {23.976, false, "00:00:01:00", 24},
      {29.97, false, "01:00:00:00", 108'000},
      {29.97, true, "00:00:59;29", 1'799},
      {29.97, true, "00:01:00;02", 1'800},  // ;00 and ;01 are dropped
      {29.97, true, "00:10:00;00", 17'982},  // but not at each tenth minute
      {29.97, true, "01:00:00;00", 107'892},
      {29.97, true, "23:59:59;29", 2'589'407},
      {59.94, true, "00:01:00;04", 3'600},
      {59.94, true, "01:00:00;00", 215'784},
      {60, false, "23:59:59:59", 5'183'999},
  };
  for (const Case& c : cases) {
    const TimecodeRate rate = rate_of(c.fps, c.drop);
    const auto parsed = parse_timecode(c.text);
    ASSERT_TRUE(parsed) << c.text;
    // The mark comes from the text alone, from the ';' before the frames, since the parser is
    // given no rate.
    EXPECT_EQ(parsed->drop_frame, c.drop) << c.text;
    const auto frame = frame_of_day(parsed->timecode, rate);
    ASSERT_TRUE(frame) << c.text << ": " << frame.error().message();
    EXPECT_EQ(*frame, c.frame) << c.text;
    // The way back must restore the separator too, so ';' has to come from the rate.
    EXPECT_EQ(timecode_text(timecode_of_frame(c.frame, rate), rate), c.text);
  }
}

TEST(TimecodeFrames, EveryFrameOfTheDayCountsBackToItsOwnTimecode) {
  for (const TimecodeRate& rate : kTimecodeRates) {
    const std::uint32_t day = frames_per_day(rate);
    // A stride of 7 shares no factor with 24, 25, 30, 50 or 60, so it still lands on each frame
    // number within a second while visiting a seventh of the day.
    const std::uint32_t stride = rate.drop_frame ? 1 : 7;  // every frame where numbers are dropped
    for (std::uint32_t frame = 0; frame < day; frame += stride) {
      const auto back = frame_of_day(timecode_of_frame(frame, rate), rate);
      ASSERT_TRUE(back) << rate.name() << " frame " << frame;
      ASSERT_EQ(*back, frame) << rate.name();
    }
    // The count `day` is one past the last frame: at 25 frames a second, 2,160,000 gives
    // 00:00:00:00 again.
    EXPECT_EQ(timecode_of_frame(day, rate), Timecode{}) << rate.name() << ": the count goes round at midnight";
  }
}

TEST(TimecodeFrames, NumbersTheRateDoesNotCountAndOtherTextAreRefused) {
  struct Case {
    double fps;
    bool drop;
    std::string text;
    std::string error;
  };
  // These texts all parse; it is the rate that refuses them. At 25 the last frame of a second is
  // :24, and at 59.94 drop-frame ;00 to ;03 are left out. Even hour 24 gets through the parser and
  // is stopped only by frame_of_day.
  const std::vector<Case> cases = {
      {29.97, true, "00:01:00;00", "00:01:00;00 is a frame number a drop-frame count leaves out"},
      {59.94, true, "00:01:00;03", "00:01:00;03 is a frame number a drop-frame count leaves out"},
      {25, false, "00:00:00:25", "00:00:00:25 is not a timecode at 25 frames a second"},
      {25, false, "24:00:00:00", "24:00:00:00 is not a timecode at 25 frames a second"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_timecode(c.text);
    ASSERT_TRUE(parsed) << c.text;
    const auto frame = frame_of_day(parsed->timecode, rate_of(c.fps, c.drop));
    ASSERT_FALSE(frame) << c.text;
    EXPECT_EQ(frame.error().message(), c.error);
  }
  // These fail before a rate is involved: a missing digit, minutes or seconds of 60, other
  // separators, or a letter among the digits.
  for (const char* text : {"1:00:00:00", "01:60:00:00", "01:00:60:00", "01-00-00-00", "01:00:00:0a", ""}) {
    const auto parsed = parse_timecode(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message(), "\"" + std::string(text) + "\" is not a timecode (HH:MM:SS:FF)");
  }
  EXPECT_TRUE(parse_timecode(" 10:00:00.12\n")) << "white space around it, '.' for a drop-frame mark";
}

TEST(TimecodeTime, FramesRunAtTheRealRateAndADayPutsATimeOfDayNearestItsFile) {
  // 107,892 frames * 1001 / 30 is 3,599,996.4 ms. Without dropping, the hour on the display takes
  // 108,000 frames, or 3,603,600 ms, which is 3.6 s too long.
  EXPECT_NEAR(milliseconds_of_day(107'892, rate_of(29.97, true)), 3'599'996.4, 1e-6)
      << "a drop-frame hour is 3.6 ms short of the clock's";
  EXPECT_NEAR(milliseconds_of_day(108'000, rate_of(29.97, false)), 3'603'600.0, 1e-6);
  EXPECT_NEAR(milliseconds_of_day(90'000, rate_of(25, false)), 3'600'000.0, 1e-6);

  constexpr std::uint64_t kMarch5 = 1'709'596'800'000;  // 2024-03-05 00:00 UTC
  struct Case {
    std::uint64_t of_day;
    std::uint64_t near;
    std::uint64_t expected;
  };
  // The day chosen is the one that brings the result closest to the file's time. In the second row
  // the file's time is 10 s before midnight and the time of day 5 s after it, so the next day (15
  // s off) wins over the same day (almost 24 hours off). The third row is the mirror image and
  // goes back a day.
  for (const Case& c : std::vector<Case>{
           {43'200'000, kMarch5 + 43'000'000, kMarch5 + 43'200'000},
           {5'000, kMarch5 + kDayMs - 10'000, kMarch5 + kDayMs + 5'000},     // just past midnight
           {kDayMs - 5'000, kMarch5 + 10'000, kMarch5 - 5'000},              // just before it
           {3'600'000, kMarch5 + 3'600'000 + 3'600'000, kMarch5 + 3'600'000},  // a clock an hour off
       })
    EXPECT_EQ(on_nearest_day(c.of_day, c.near), c.expected) << c.of_day << " near " << c.near;
}

}  // namespace
}  // namespace orvane
