/*
 * Encodes known timecodes as LTC audio, feeds the samples to the decoder piece by piece, and
 * checks the runs that come back: first timecode, starting sample, length and rate. Each recording
 * gets a decoder of its own, so nothing carries over between them. Steady signal, a jump in the
 * count and plain noise are covered.
 */
#include "engine/timecode/ltc.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/ltc_fixtures.hpp"

namespace orvane {
namespace {

// The last piece is cut to what remains, so no span reaches past the samples. Runs are asked for
// only after the last write.
std::vector<LtcRun> decode(const std::vector<float>& samples, double sample_rate = 48000) {
  LtcDecoder decoder(sample_rate);
  // In pieces, as a pipe gives them.
  for (std::size_t at = 0; at < samples.size(); at += 1000)
    decoder.write(std::span(samples).subspan(at, std::min<std::size_t>(1000, samples.size() - at)));
  return decoder.runs();
}

TimecodeRate rate_named(double fps, bool drop) { return timecode_rate(fps, drop).value(); }

TEST(LtcDecoder, ReadsTheFirstFrameAndWhereItStartsAtEveryRate) {
  for (const TimecodeRate& rate : kTimecodeRates) {
    if (rate.base > 30) continue;  // LTC runs at 30 frames a second at most
    // With a base of 30 this is frame 27, so the third frame after it opens 10:01:00, as ;02 where
    // numbers are dropped.
    const Timecode start{10, 0, 59, rate.base - 3};  // across a minute, where drop-frame counts skip
    std::vector<float> samples(1234, 0.0f);  // silence before it
    const std::vector<float> ltc = testing::ltc_samples(start, rate, 50);
    samples.insert(samples.end(), ltc.begin(), ltc.end());

    const std::vector<LtcRun> runs = decode(samples);

    ASSERT_EQ(runs.size(), 1u) << rate.name();
    EXPECT_EQ(runs[0].rate, rate) << rate.name();
    // The decoder may need the first frame to lock on: the run then starts at the second.
    const std::uint32_t skipped = *frame_of_day(runs[0].first, rate) - *frame_of_day(start, rate);
    EXPECT_LE(skipped, 1u) << rate.name();
    const double samples_per_frame = 48000 / rate.frames_per_second();
    EXPECT_NEAR(static_cast<double>(runs[0].first_sample), 1234.0 + skipped * samples_per_frame, samples_per_frame / 100)
        << rate.name() << ": to a hundredth of a frame";
    // 50 frames are written; at most two may be missing from the run, one of them the frame used
    // to lock on.
    EXPECT_GE(runs[0].frames, 48u) << rate.name();
    EXPECT_NEAR(runs[0].start_of_channel_ms(48000),
                milliseconds_of_day(*frame_of_day(start, rate), rate) - 1234.0 / 48.0, 10.0 / rate.frames_per_second())
        << rate.name() << ": the channel's start to a hundredth of a frame";
  }
}

TEST(LtcDecoder, AJumpMakesTwoRunsAndNoiseNone) {
  const TimecodeRate rate = rate_named(25, false);
  std::vector<float> samples = testing::ltc_samples({9, 0, 0, 0}, rate, 40);
  const std::vector<float> jammed_again = testing::ltc_samples({9, 30, 0, 0}, rate, 40);
  samples.insert(samples.end(), jammed_again.begin(), jammed_again.end());
  const std::vector<LtcRun> runs = decode(samples);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, (Timecode{9, 0, 0, 0}));
  EXPECT_EQ(runs[1].first, (Timecode{9, 30, 0, 0}));
  // 40 frames of 1920 samples (48000 / 25) put the jump at sample 76,800. The decoder is already
  // locked by then, so no skipped frame is allowed for here.
  EXPECT_NEAR(static_cast<double>(runs[1].first_sample), 40 * 1920.0, 2.0);

  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> hiss(48000 * 5);
  for (float& sample : hiss) sample = noise(random);
  EXPECT_TRUE(decode(hiss).empty()) << "a few random frames are no run";
}

}  // namespace
}  // namespace orvane
