#include "engine/sound/sound_match.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Matcher;
using testing::TempDir;

constexpr int kRate = 8000;
// Within a millisecond is what placing a file on the common clock needs.
constexpr double kLagTolerance = 0.001;

// Pink noise, as wide-band as set sound and as heavy in the lows.
std::string pink(int seed) {
  return "anoisesrc=seed=" + std::to_string(seed) + ":c=pink:r=8000:a=0.5";
}

// Pink noise loud for half of every 1.4 s and quiet between, like lines with pauses.
std::string bursts(int seed) {
  return pink(seed) + R"(,volume=eval=frame:volume='0.15+0.85*gt(sin(2*PI*0.7*t)\,0)')";
}

// The set sound both devices hear.
const std::string kSetSound = bursts(7);

// FFmpeg's adelay pads the front with silence: the delayed recording started that much earlier.
std::string delayed(const std::string& graph, int ms) {
  return graph + ",adelay=delays=" + std::to_string(ms) + ":all=1";
}

// `graph` as one device hears it: with white noise of its own (its preamplifier, its corner of
// the room) of amplitude `level`.
std::string with_own_noise(const std::string& graph, int seed, double level = 0.3) {
  return graph + "[s];anoisesrc=seed=" + std::to_string(seed) + ":r=8000:a=" + std::to_string(level) +
         "[n];[s][n]amix=inputs=2:duration=first[out0]";
}

std::vector<float> samples_of(const std::string& bytes) {
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

class SoundMatchTest : public ::testing::Test {
 protected:
  // `seconds` of the lavfi graph `graph`, decoded by FFmpeg to mono float samples at kRate.
  std::vector<float> sound(const std::string& graph, double seconds = 6) {
    const auto file = dir_.path() / (std::to_string(sounds_++) + ".f32");
    testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", graph, "-t",
                                 std::to_string(seconds), "-ac", "1", "-ar", std::to_string(kRate), "-f", "f32le",
                                 file.string()});
    return samples_of(testing::read_file(file));
  }

 private:
  TempDir dir_;
  int sounds_ = 0;
};

TEST_F(SoundMatchTest, FindsHowFarTheSecondRecordingStartsAfterTheFirstEitherWayRound) {
  const struct {
    const char* name;
    std::string a;
    std::string b;
    double lag_s;
    double a_seconds;
    double b_seconds;
  } cases[] = {
      {"b started 250 ms earlier", kSetSound, delayed(kSetSound, 250), -0.25, 6, 6},
      {"b started 1.2 s earlier", kSetSound, delayed(kSetSound, 1200), -1.2, 6, 6},
      {"b started 37 ms earlier", kSetSound, delayed(kSetSound, 37), -0.037, 6, 6},
      {"b started 250 ms later", kSetSound, kSetSound + ",atrim=start_sample=2000,asetpts=PTS-STARTPTS", 0.25, 6, 6},
      {"a short take within a long one", kSetSound, kSetSound + ",atrim=start_sample=24000,asetpts=PTS-STARTPTS", 3.0,
       10, 3},
      {"b quieter", kSetSound, delayed(kSetSound, 250) + ",volume=0.3", -0.25, 6, 6},
      {"b low-passed", kSetSound, delayed(kSetSound, 250) + ",lowpass=f=1500", -0.25, 6, 6},
      {"b of inverted polarity", kSetSound, delayed(kSetSound, 250) + ",volume=-1", -0.25, 6, 6},
      {"each with its own noise", with_own_noise(kSetSound, 22), with_own_noise(delayed(kSetSound, 250), 21), -0.25, 6,
       6},
      {"b quieter and low-passed, each with its own noise", with_own_noise(kSetSound, 22, 0.1),
       with_own_noise(delayed(kSetSound, 1200) + ",lowpass=f=1500,volume=0.3", 21, 0.1), -1.2, 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = sound(c.a, c.a_seconds);
    const auto b = sound(c.b, c.b_seconds);

    const auto forward = match_sounds(a, b, kRate);
    ASSERT_TRUE(forward.has_value()) << forward.error().message();
    EXPECT_NEAR(forward->lag_s, c.lag_s, kLagTolerance);
    EXPECT_GE(forward->score, SoundMatchLimits{}.min_score);
    EXPECT_LE(forward->second_peak_ratio, SoundMatchLimits{}.max_second_peak_ratio);
    EXPECT_GE(forward->parts, 1u);
    EXPECT_EQ(forward->parts_agreeing, forward->parts);

    const auto backward = match_sounds(b, a, kRate);
    ASSERT_TRUE(backward.has_value()) << backward.error().message();
    EXPECT_NEAR(backward->lag_s, -c.lag_s, kLagTolerance);
  }
}

// A long recording compared with clips of one length keeps its transform for the next: each
// match is the one made without it, also for a clip that shares no sound and is refused.
TEST_F(SoundMatchTest, AKeptTransformGivesTheSameMatchesAsOneMadeAnew) {
  const auto recording = sound(kSetSound, 10);
  const SpectrumCache kept;
  for (const int start : {8000, 30000, 52000, -1}) {
    SCOPED_TRACE(start);
    const auto clip = start < 0 ? sound(pink(5), 3)
                                : sound(kSetSound + ",atrim=start_sample=" + std::to_string(start) + ",asetpts=PTS-STARTPTS", 3);
    const auto fresh = match_sounds(recording, clip, kRate);
    const auto reused = match_sounds(recording, clip, kRate, {}, &kept, nullptr);
    ASSERT_EQ(fresh.has_value(), reused.has_value());
    if (!fresh) {
      EXPECT_EQ(start, -1) << fresh.error().message();
      EXPECT_EQ(fresh.error().message(), reused.error().message());
      continue;
    }
    EXPECT_NEAR(fresh->lag_s, start / static_cast<double>(kRate), kLagTolerance);
    EXPECT_EQ(fresh->lag_s, reused->lag_s);
    EXPECT_EQ(fresh->score, reused->score);
    EXPECT_EQ(fresh->second_peak_ratio, reused->second_peak_ratio);
  }
}

// Without the parabola through the peak, a delay of an odd number of half samples would come
// back a whole half sample (62.5 µs at 8 kHz) off.
TEST_F(SoundMatchTest, RefinesTheLagBelowOneSample) {
  const std::string source = "anoisesrc=seed=7:c=pink:r=16000:a=0.5";
  const auto a = sound(source);
  for (const int samples_at_16k : {1, 3, 5}) {
    SCOPED_TRACE(samples_at_16k);
    const auto b = sound(source + ",adelay=delays=" + std::to_string(samples_at_16k) + "S:all=1");
    const auto match = match_sounds(a, b, kRate);
    ASSERT_TRUE(match.has_value()) << match.error().message();
    EXPECT_NEAR(match->lag_s, -samples_at_16k / 16000.0, 10e-6);
  }
}

TEST_F(SoundMatchTest, CutsTheOverlapIntoUpToFourPartsOfAtLeastTwoSeconds) {
  const struct {
    double seconds;  // of each recording; they overlap by 0.25 s less
    std::size_t parts;
  } cases[] = {{3, 1}, {6, 2}, {7, 3}, {12, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const auto match = match_sounds(sound(kSetSound, c.seconds), sound(delayed(kSetSound, 250), c.seconds), kRate);
    ASSERT_TRUE(match.has_value()) << match.error().message();
    EXPECT_EQ(match->parts, c.parts);
    EXPECT_EQ(match->parts_agreeing, c.parts);
  }
}

// b shares the set sound only for its first seconds and then hears something else: the whole
// correlation still peaks at the true lag, but only the parts with shared sound find it.
TEST_F(SoundMatchTest, NeedsEnoughPartsOfTheOverlapToFindTheSameLag) {
  const struct {
    int shared_s;
    std::size_t min_parts_agreeing;
    std::size_t parts_agreeing;
  } cases[] = {{2, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}, {7, 4, 3}};
  const auto a = sound(pink(7), 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shared_s << " s shared, " << c.min_parts_agreeing << " parts needed");
    const std::string until = std::to_string(c.shared_s);
    const auto b = sound(delayed(pink(7), 250) + R"(,volume=eval=frame:volume='lt(t\,)" + until + R"()'[s];)" +
                             pink(8) + R"(,volume=eval=frame:volume='gte(t\,)" + until + R"()'[u];)" +
                             "[s][u]amix=inputs=2:normalize=0[out0]",
                         10);
    SoundMatchLimits limits;
    limits.min_parts_agreeing = c.min_parts_agreeing;

    const auto match = match_sounds(a, b, kRate, limits);
    if (c.parts_agreeing >= c.min_parts_agreeing) {
      ASSERT_TRUE(match.has_value()) << match.error().message();
      EXPECT_NEAR(match->lag_s, -0.25, kLagTolerance);
      EXPECT_EQ(match->parts, 4u);
      EXPECT_EQ(match->parts_agreeing, c.parts_agreeing);
    } else {
      ASSERT_FALSE(match.has_value());
      EXPECT_THAT(match.error().message(), HasSubstr("only " + std::to_string(c.parts_agreeing) + " of 4 parts"));
    }
  }
}

TEST_F(SoundMatchTest, RefusesRecordingsWithoutOneClearAlignment) {
  const Matcher<std::string> stands_out = HasSubstr("does not stand clear");
  const Matcher<std::string> repeats = HasSubstr("the sound repeats");
  const std::string beeps = R"(aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\,0.5)\,0.1)':s=8000)";
  const std::string tone = "sine=f=440:r=8000";
  const struct {
    const char* name;
    std::string a;
    std::string b;
    Matcher<std::string> says;
  } cases[] = {
      {"unrelated noise bursts", kSetSound, bursts(8), stands_out},
      {"unrelated white noise", "anoisesrc=seed=9:r=8000:a=0.5", "anoisesrc=seed=10:r=8000:a=0.5", stands_out},
      // The exact same samples shifted: every lag by a whole number of periods fits as well.
      {"a steady tone", tone, delayed(tone, 250), repeats},
      {"a beep every half second", beeps, delayed(beeps, 250), repeats},
      {"a beep every half second, each with its own noise", with_own_noise(beeps, 31, 0.02),
       with_own_noise(delayed(beeps, 250), 32, 0.02), repeats},
      // Only the frequencies of the tone are shared, so the peak hardly rises above the rest.
      {"a steady tone, each with its own noise", with_own_noise(tone, 31, 0.02),
       with_own_noise(delayed(tone, 250), 32, 0.02), AnyOf(stands_out, repeats)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto match = match_sounds(sound(c.a), sound(c.b), kRate);
    ASSERT_FALSE(match.has_value()) << "matched at " << match->lag_s << " s, score " << match->score;
    EXPECT_THAT(match.error().message(), c.says);
  }
}

TEST_F(SoundMatchTest, LooksOnlyWithinTheLargestLagAsked) {
  const auto a = sound(kSetSound);
  const auto b = sound(delayed(kSetSound, 1200));
  const struct {
    double max_lag_s;
    bool found;
  } cases[] = {{0, true}, {1.25, true}, {5, true}, {0.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_lag_s);
    SoundMatchLimits limits;
    limits.max_lag_s = c.max_lag_s;
    for (const bool swapped : {false, true}) {
      const auto match = swapped ? match_sounds(b, a, kRate, limits) : match_sounds(a, b, kRate, limits);
      ASSERT_EQ(match.has_value(), c.found) << (match ? "matched" : match.error().message());
      if (match) {
        EXPECT_NEAR(match->lag_s, swapped ? 1.2 : -1.2, kLagTolerance);
      }
    }
  }
}

TEST_F(SoundMatchTest, SaysThereIsNoSoundToCompareForSilenceOrNothing) {
  const auto noise = sound(kSetSound);
  const auto silence = sound("anullsrc=r=8000:cl=mono");
  ASSERT_FALSE(silence.empty());
  const std::vector<float> nothing;
  const struct {
    const char* name;
    const std::vector<float>& a;
    const std::vector<float>& b;
  } cases[] = {
      {"silent a", silence, noise},
      {"silent b", noise, silence},
      {"both silent", silence, silence},
      {"empty a", nothing, noise},
      {"empty b", noise, nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto match = match_sounds(c.a, c.b, kRate);
    ASSERT_FALSE(match.has_value());
    EXPECT_THAT(match.error().message(), HasSubstr("no sound to compare"));
  }
}

}  // namespace
}  // namespace orvane
