/*
 * Generates small media files with FFmpeg and synthesized LTC sound, then checks what
 * read_file_timecode makes of them. Its result has two layers: the outer one says whether the file
 * could be read, the inner one whether a timecode was found, so the tests assert the outer before
 * they look inside. The cases cover a start timecode in the container, LTC on a sound channel and
 * a broadcast WAV's time reference, and show that LTC wins over the time reference. The jump test
 * also follows a reading into timecode_links, which turns it into timeline entries.
 */
#include "engine/media/file_timecode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/ltc_fixtures.hpp"
#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Unwraps the lookup directly, so a rate that timecode_rate does not know ends the test here
// instead of carrying on with a wrong rate.
TimecodeRate rate_named(double fps, bool drop) { return timecode_rate(fps, drop).value(); }

// Goes from text to timecode, to frame of the day, to milliseconds. Both dereferences are
// unchecked, so pass only well-formed text that names an existing frame at this rate.
double ms_of(const std::string& text, const TimecodeRate& rate) {
  return milliseconds_of_day(*frame_of_day(parse_timecode(text)->timecode, rate), rate);
}

// A second of a low tone: a camera's own sound beside its LTC.
std::vector<float> tone(std::size_t samples) {
  std::vector<float> out(samples);
  // A step of 0.05 radians gives one cycle in about 126 samples, a smooth wave at 0.3 of full
  // scale that holds no timecode.
  for (std::size_t i = 0; i < samples; ++i) out[i] = 0.3f * static_cast<float>(std::sin(i * 0.05));
  return out;
}

TEST(FileTimecode, StartTimecodesAreReadWithTheirVideosRate) {
  testing::TempDir dir;
  struct Case {
    std::string rate;  // FFmpeg's
    std::string timecode;
    std::string name;
    std::string container;
  };
  // The semicolon before the frames marks drop-frame counting; those cases expect a rate name
  // ending in DF, the colon cases one without it.
  for (const Case& c : std::vector<Case>{{"25", "01:02:03:04", "25", "mov"},
                                         {"30000/1001", "10:00:00;02", "29.97 DF", "mp4"},
                                         {"24000/1001", "23:59:58:12", "23.976", "mov"},
                                         {"60000/1001", "00:10:00;00", "59.94 DF", "mov"},
                                         {"25", "07:00:00:12", "25", "mkv"}}) {
    const fs::path video = dir.path() / ("take." + c.container);
    testing::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=" + c.rate, "-t",
                                 "0.5", "-timecode", c.timecode, "-c:v", "libx264", video.string()});
    const auto read = read_file_timecode(video);
    ASSERT_TRUE(read) << c.timecode << ": " << read.error().detailed_text();
    ASSERT_TRUE(*read) << c.timecode;
    EXPECT_EQ((*read)->source, TimecodeSource::start_timecode);
    EXPECT_EQ((*read)->rate->name(), c.name);
    EXPECT_EQ((*read)->first, c.timecode);
    // The expected value uses the rate the reading itself reported, which is why the rate's name
    // is checked first.
    EXPECT_DOUBLE_EQ((*read)->start_ms_of_day, ms_of(c.timecode, *(*read)->rate)) << c.timecode;
  }
}

// A start timecode that names no frame at its video's rate is no reading: refused, with why.
TEST(FileTimecode, AStartTimecodeOfAnotherRateIsRefusedWithTheReason) {
  testing::TempDir dir;
  const fs::path video = dir.path() / "take.mkv";
  // The text goes in as a plain metadata tag. At 25 frames a second the frame numbers run from 0
  // to 24, so frame 29 does not exist.
  testing::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25", "-t", "0.5",
                               "-metadata", "timecode=10:00:00:29", "-c:v", "libx264", video.string()});
  std::string refused;
  const auto read = read_file_timecode(video, &refused);
  ASSERT_TRUE(read) << read.error().detailed_text();
  // A refusal is not a read error: the call succeeds with an empty reading, and the reason arrives
  // through the optional string argument.
  EXPECT_FALSE(*read);
  EXPECT_NE(refused.find("names no frame of the video's 25 frames a second"), std::string::npos) << refused;
}

TEST(FileTimecode, LtcIsFoundOnWhicheverChannelCarriesItAndReadToTheFrame) {
  testing::TempDir dir;
  for (const TimecodeRate& rate : kTimecodeRates) {
    // LTC has two bits for the tens of its frame number, so it cannot count up to 59; the faster
    // rates are left out.
    if (rate.base > 30) continue;
    // Three seconds from here run past 14:10:00, so the seconds, minutes and tens of minutes all
    // carry. At drop-frame rates that is a tenth minute, where no frame numbers are skipped.
    const Timecode start{14, 9, 59, 2};
    const std::vector<float> ltc = testing::ltc_samples(start, rate, static_cast<std::uint32_t>(rate.base * 3));
    // A recorder's WAV with LTC on its one channel, and a camera's clip with its own sound on the
    // first channel and LTC on the second.
    const fs::path wav = dir.path() / "ltc.wav", sound = dir.path() / "two.wav", clip = dir.path() / "clip.mov";
    testing::write_wav(wav, {ltc});
    testing::write_wav(sound, {tone(ltc.size()), ltc});
    // The picture runs at 25 frames a second whatever the LTC's rate, so the rate expected below
    // has to come from the sound. The test picture has no end of its own; -shortest stops it with
    // the sound.
    testing::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25", "-i",
                                 sound.string(), "-shortest", "-c:v", "libx264", "-c:a", "pcm_s16le", clip.string()});
    for (const auto& [file, channel] : {std::pair{wav, 1}, std::pair{clip, 2}}) {
      const auto read = read_file_timecode(file);
      ASSERT_TRUE(read) << read.error().detailed_text();
      ASSERT_TRUE(*read) << rate.name() << " " << file.filename();
      EXPECT_EQ((*read)->source, TimecodeSource::ltc);
      EXPECT_EQ((*read)->rate, rate) << rate.name();
      // The tolerance scales with the rate: at 25 frames a second a frame lasts 40 ms, so the
      // start may be off by 4 ms.
      const double frame_ms = 1000.0 / rate.frames_per_second();
      EXPECT_NEAR((*read)->start_ms_of_day, milliseconds_of_day(*frame_of_day(start, rate), rate), frame_ms / 10)
          << rate.name() << " on channel " << channel << ": the file's start to a tenth of a frame";
      EXPECT_TRUE((*read)->notes.empty());
    }
  }
}

// A broadcast WAV's time reference is read where the file carries no LTC, in samples of its own
// rate; LTC on a channel of it comes first.
TEST(FileTimecode, ABroadcastWavsTimeReferenceIsAReadingWhereItCarriesNoLtc) {
  testing::TempDir dir;
  const fs::path wav = dir.path() / "bext.wav", with_ltc = dir.path() / "bext-ltc.wav";
  // 10:00:00.5 at 44.1 kHz.
  const std::string reference = std::to_string(360'005LL * 4'410);
  // The reference is 360,005 tenths of a second times 4,410 samples per tenth, 1,587,622,050
  // samples. Divided by 44,100 that is 36,000.5 s, or 10:00:00.5.
  testing::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.5:r=44100", "-write_bext", "1",
                               "-metadata", "time_reference=" + reference, wav.string()});
  const auto read = read_file_timecode(wav);
  ASSERT_TRUE(read) << read.error().detailed_text();
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->source, TimecodeSource::time_reference);
  // A time reference counts samples, not frames, so there is no frame rate to report.
  EXPECT_FALSE((*read)->rate);
  EXPECT_DOUBLE_EQ((*read)->start_ms_of_day, 36'000'500.0);
  EXPECT_EQ((*read)->first, "10:00:00.500");

  const TimecodeRate rate = rate_named(25, false);
  const fs::path ltc = dir.path() / "ltc.wav";
  testing::write_wav(ltc, {testing::ltc_samples({14, 0, 0, 0}, rate, 50)});
  // The same reference of 10:00:00.5 is put on a file whose LTC starts at 14:00:00:00, so the
  // start time alone shows which source was taken.
  testing::run_tool("ffmpeg", {"-v", "error", "-y", "-i", ltc.string(), "-write_bext", "1", "-metadata",
                               "time_reference=" + reference, with_ltc.string()});
  const auto both = read_file_timecode(with_ltc);
  ASSERT_TRUE(both && *both);
  EXPECT_EQ((*both)->source, TimecodeSource::ltc);
  EXPECT_NEAR((*both)->start_ms_of_day, 14 * 3'600'000.0, 1.0);
}

TEST(FileTimecode, AJumpIsNamedAndOnlyTheReadingBeforeItCountsAndNoiseGivesNone) {
  testing::TempDir dir;
  const TimecodeRate rate = rate_named(25, false);
  // Fifty frames at 25 a second last 2 s, so the last timecode before the jump is 09:00:01:24 and
  // the jump lies 2,000 ms into the file.
  std::vector<float> samples = testing::ltc_samples({9, 0, 0, 0}, rate, 50);
  const std::vector<float> jammed_again = testing::ltc_samples({9, 30, 0, 0}, rate, 50);
  samples.insert(samples.end(), jammed_again.begin(), jammed_again.end());
  const fs::path jumped = dir.path() / "jumped.wav";
  testing::write_wav(jumped, {samples});
  const auto read = read_file_timecode(jumped);
  ASSERT_TRUE(read && *read);
  EXPECT_NEAR((*read)->start_ms_of_day, 9 * 3'600'000.0, 1.0);
  EXPECT_EQ((*read)->notes, (std::vector<std::string>{"the LTC on sound channel 1 jumps from 09:00:01:24 to 09:30:00:00 at 2.00 s"}));
  // The reading after the jump is a reading too, at its place in the file.
  ASSERT_EQ((*read)->after_jumps.size(), 1u);
  EXPECT_NEAR((*read)->after_jumps[0].at_ms, 2000.0, 1.0);
  EXPECT_NEAR((*read)->after_jumps[0].ms_of_day, 9.5 * 3'600'000.0, 1.0);
  // The device time is the camera's clock at the file's start. The second link belongs to the
  // jump: 2,000 ms later on the camera's clock, paired with 09:30 on the timecode's, which is 9.5
  // x 3,600,000 = 34,200,000 ms into the day.
  const auto links = timecode_links(**read, DeviceTime{1'709'632'800'000, CameraId{"R"}});
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(std::get<ClockOffset>(links[1].val).value.internal_clock, 1'709'632'802'000u);
  EXPECT_EQ(links[1].time.internal_clock % kDayMs, 34'200'000u);

  // A take longer than the search for LTC: its channel is read to the end, and a jump past the
  // search's 45 s is named too. Its own sound on the first channel, the LTC on the second.
  std::vector<float> take = testing::ltc_samples({9, 0, 0, 0}, rate, 47 * 25);
  const std::vector<float> late = testing::ltc_samples({9, 30, 0, 0}, rate, 3 * 25);
  take.insert(take.end(), late.begin(), late.end());
  const fs::path long_take = dir.path() / "long-take.wav";
  testing::write_wav(long_take, {tone(take.size()), take});
  const auto long_read = read_file_timecode(long_take);
  ASSERT_TRUE(long_read && *long_read);
  EXPECT_NEAR((*long_read)->start_ms_of_day, 9 * 3'600'000.0, 1.0);
  EXPECT_EQ((*long_read)->ltc_channel, (TimecodeChannel{1, 2}));
  EXPECT_EQ((*long_read)->notes,
            (std::vector<std::string>{"the LTC on sound channel 2 jumps from 09:00:46:24 to 09:30:00:00 at 47.00 s"}));

  // The fixed seed repeats the same noise on each run, so a false LTC reading would be
  // reproducible.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> hiss(48000 * 3);
  for (float& sample : hiss) sample = noise(random);
  const fs::path noisy = dir.path() / "noise.wav";
  testing::write_wav(noisy, {hiss, tone(hiss.size())});
  const auto none = read_file_timecode(noisy);
  // Finding no timecode is a successful read with an empty result, not an error.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace orvane
