#include "tools/sound_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "support/exif_fixtures.hpp"
#include "support/media_fixtures.hpp"
#include "support/process_checks.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using ::testing::StartsWith;
using testing::TempDir;

// lavfi's sine source plays at 1/8 of full scale: a root mean square of 0.125 / sqrt(2).
constexpr double kToneLevel = 0.125 / 1.4142135623730951;

// Writes `file` with FFmpeg; `args` name the sources and encoders.
void make_media(const std::filesystem::path& file, std::vector<std::string> args) {
  args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
  args.push_back(file.string());
  testing::run_tool("ffmpeg", args);
}

double level(const std::vector<float>& samples) {
  double sum = 0;
  for (const float sample : samples) sum += static_cast<double>(sample) * sample;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The frequency of a pure tone from its sign changes, two per period: wrong when the samples are
// read at another rate or in another format than they were written.
double tone_frequency(const std::vector<float>& samples) {
  std::size_t changes = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++changes;
  return static_cast<double>(changes) / 2 / (static_cast<double>(samples.size()) / kSoundRate);
}

class SoundFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10"};
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast"};
    make_media(file("tone.wav"), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2"});
    make_media(file("long.wav"), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3"});
    std::vector<std::string> clip = video;
    clip.insert(clip.end(), {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "2", "-c:a", "aac"});
    clip.insert(clip.end(), h264.begin(), h264.end());
    make_media(file("clip.mp4"), clip);
    std::vector<std::string> mute = video;
    mute.insert(mute.end(), {"-t", "2"});
    mute.insert(mute.end(), h264.begin(), h264.end());
    make_media(file("mute.mp4"), mute);
    make_media(file("silence.wav"), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "2"});
    make_media(file("mp2.wav"), {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "mp2"});
    // Silence on the first channel, the tone on the second, as a camera with LTC on it would be.
    make_media(file("second.wav"), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-af",
                                    "pan=stereo|c0=0*c0|c1=c0"});
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path file(const std::string& name) { return folder_->path() / name; }
  static inline TempDir* folder_ = nullptr;
};

TEST_F(SoundFiles, ReadsTheToneOfAudioAndVideoFilesAsMonoAtTheLowRate) {
  const struct {
    const char* name;
    double seconds;
    double tolerance;  // of the sample count: an AAC encoder pads up to a frame of 1024 samples
  } cases[] = {
      {"tone.wav", 2, 0.005},  // stereo at 48 kHz, mixed down and resampled
      {"long.wav", 3, 0.005},
      {"clip.mp4", 2, 0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reading = read_sound(file(c.name));
    ASSERT_TRUE(reading.has_value()) << reading.error().detailed_text();
    EXPECT_FALSE(reading->truncated);
    const double expected = c.seconds * kSoundRate;
    EXPECT_NEAR(static_cast<double>(reading->samples.size()), expected, expected * c.tolerance);
    EXPECT_NEAR(tone_frequency(reading->samples), 440, 440 * 0.02);
    EXPECT_NEAR(level(reading->samples), kToneLevel, kToneLevel * 0.05);
  }
}

TEST_F(SoundFiles, StopsAtTheBoundAndSaysWhetherTheSoundWentOn) {
  const struct {
    double max_seconds;
    std::size_t samples;
    bool truncated;
  } cases[] = {
      {1, 8000, true},
      {2.5, 20000, true},
      {3, 24000, false},  // the 3 s file ends exactly at the bound
      {4, 24000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_seconds);
    const auto reading = read_sound(file("long.wav"), SoundBounds{.max_seconds = c.max_seconds});
    ASSERT_TRUE(reading.has_value()) << reading.error().detailed_text();
    EXPECT_EQ(reading->truncated, c.truncated);
    EXPECT_NEAR(static_cast<double>(reading->samples.size()), static_cast<double>(c.samples), c.samples * 0.01);
    // The bound caps the memory too, not only the samples kept: one probe sample past it at most.
    EXPECT_LE(static_cast<double>(reading->samples.capacity()), c.max_seconds * kSoundRate + 1);
    EXPECT_NEAR(tone_frequency(reading->samples), 440, 440 * 0.02);
  }
}

TEST_F(SoundFiles, ReadsNamesThatLookLikeOptionsOrProtocols) {
  // Taken as an option or as standard input, each of these names would read nothing.
  for (const std::string name : {"-dash.wav", "-", "pipe:0.wav"}) {
    SCOPED_TRACE(name);
    std::filesystem::copy_file(file("tone.wav"), file(name));
    const testing::ScopedWorkingDir here(folder_->path());
    const auto reading = read_sound(name);
    ASSERT_TRUE(reading.has_value()) << reading.error().detailed_text();
    EXPECT_NEAR(static_cast<double>(reading->samples.size()), 2.0 * kSoundRate, 2.0 * kSoundRate * 0.005);
  }
}

TEST_F(SoundFiles, RefusesFilesWithoutUsableSoundWithTheReason) {
  TempDir dir;
  testing::write_file(dir.path() / "text.wav", std::string(2000, 'x'));
  const std::string whole = testing::read_file(file("clip.mp4"));
  testing::write_file(dir.path() / "cut.mp4", whole.substr(0, whole.size() / 2));
  // A WAV of MPEG audio whose frames are all overwritten: the header reads, no frame decodes.
  std::string garbled = testing::read_file(file("mp2.wav"));
  const std::size_t data = garbled.find("data");
  ASSERT_NE(data, std::string::npos);
  std::fill(garbled.begin() + static_cast<std::ptrdiff_t>(data + 8), garbled.end(), 'Z');
  testing::write_file(dir.path() / "garbled.wav", garbled);

  const std::string undecodable = "the sound could not be decoded: ";
  const struct {
    std::filesystem::path file;
    ::testing::Matcher<std::string> message;
  } cases[] = {
      {file("mute.mp4"), "no sound"},
      {file("silence.wav"), "silence"},
      // FFmpeg's reason without the path it echoes in front or the address of its component.
      {dir.path() / "text.wav", undecodable + "Invalid data found when processing input"},
      {dir.path() / "cut.mp4", undecodable + "moov atom not found"},
      {dir.path() / "garbled.wav", StartsWith(undecodable)},
      {dir.path() / "missing.wav", StartsWith(undecodable)},
  };
  const auto fds_before = testing::open_fd_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    const auto reading = read_sound(c.file);
    ASSERT_FALSE(reading.has_value());
    const std::string& message = reading.error().message();
    EXPECT_THAT(message, c.message);
    if (message.starts_with(undecodable)) {
      EXPECT_GT(message.size(), undecodable.size()) << "a reason follows";
    }
    EXPECT_EQ(message.find(" @ 0x"), std::string::npos);
    EXPECT_EQ(message.find(c.file.filename().string()), std::string::npos);
  }
  EXPECT_EQ(testing::open_fd_count(), fds_before);
  EXPECT_TRUE(testing::has_no_children());
}

// A channel that carries timecode is left out of the mix, read whole or in windows; a stream of
// nothing else has no sound to compare.
TEST_F(SoundFiles, LeavesTheTimecodeChannelOutOfTheMix) {
  const auto streamed_level = [](const std::filesystem::path& wav, const std::optional<TimecodeChannel>& timecode) {
    std::vector<float> samples;
    const Status streamed =
        stream_sound(wav, [&](std::span<const float> piece) { samples.insert(samples.end(), piece.begin(), piece.end()); },
                     timecode);
    EXPECT_TRUE(streamed) << streamed.error().detailed_text();
    return level(samples);
  };
  EXPECT_LT(streamed_level(file("second.wav"), TimecodeChannel{1, 2}), kSilenceFloor) << "only the silent channel is left";
  EXPECT_NEAR(streamed_level(file("second.wav"), TimecodeChannel{0, 2}), kToneLevel, 0.01);
  EXPECT_NEAR(streamed_level(file("second.wav"), std::nullopt), kToneLevel / std::sqrt(2.0), 0.005)
      << "FFmpeg's own mix, each channel at -3 dB";

  auto windows = read_sound_windows(file("second.wav"), {{0.5, 4000}}, TimecodeChannel{1, 2});
  ASSERT_TRUE(windows) << windows.error().detailed_text();
  EXPECT_LT(level(windows->at(0)), kSilenceFloor);
  windows = read_sound_windows(file("second.wav"), {{0.5, 4000}}, TimecodeChannel{0, 2});
  ASSERT_TRUE(windows);
  EXPECT_NEAR(level(windows->at(0)), kToneLevel, 0.01);

  const Status only = stream_sound(file("long.wav"), [](std::span<const float>) {}, TimecodeChannel{0, 1});
  ASSERT_FALSE(only);
  EXPECT_EQ(only.error().message(), "the sound is only timecode");
}

// The timecode channel as it is kept among a file's replies; anything else is no channel.
TEST(TimecodeChannelReply, ReadsBackWhatItWrites) {
  EXPECT_EQ(timecode_channel_of_reply(timecode_channel_reply({1, 2})), (TimecodeChannel{1, 2}));
  for (const char* bad : {"", "1", "2/2", "-1/2", "a/2", "1/", "/2"}) EXPECT_FALSE(timecode_channel_of_reply(bad)) << bad;
}

TEST(ReadSound, RefusesBoundsOutsideADayWithoutStartingFfmpeg) {
  TempDir dir;
  testing::write_file(dir.path() / "any.wav", "");
  for (const double seconds : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 24.0 * 60 * 60 + 1}) {
    SCOPED_TRACE(seconds);
    const auto reading = read_sound(dir.path() / "any.wav", SoundBounds{.max_seconds = seconds});
    ASSERT_FALSE(reading.has_value());
    EXPECT_THAT(reading.error().message(), ::testing::HasSubstr("not within a day"));
  }
  EXPECT_TRUE(testing::has_no_children());
}

}  // namespace
}  // namespace orvane
