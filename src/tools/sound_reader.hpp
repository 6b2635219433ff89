#pragma once
// The sound of a video or audio file as mono floating-point samples at one low rate, decoded by
// FFmpeg straight through a pipe, so that recordings from different devices can be
// cross-correlated.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvane {

// Samples per second of every reading. Speech and claps keep their shape at 8 kHz, and a low rate
// keeps both the memory of a reading and the cost of correlating two readings small.
inline constexpr int kSoundRate = 8000;

// -80 dBFS: digital zero and the dither of a 16-bit recording stay below it, while the room tone
// of any live microphone (around -60 dBFS and up) lies well above it. Sound whose root mean
// square is this quiet has nothing to correlate.
inline constexpr double kSilenceFloor = 1e-4;

struct SoundReading {
  std::vector<float> samples{};  // mono, kSoundRate per second, from the start of the file's sound
  bool truncated = false;        // the file's sound goes on beyond the bound
};

struct SoundBounds {
  // The decode stops after this much sound, which caps the reading's memory at 8000 * 4 B a
  // second. Bounds outside (0, 24 hours] are refused.
  double max_seconds = 600;
};

// The first audio stream of `file`, mixed down to mono and resampled to kSoundRate, at most
// `bounds.max_seconds` of it. Fails with "no sound" when the file has no audio stream, "the sound
// could not be decoded: <FFmpeg's reason>" when FFmpeg cannot read it, and "silence" when what it
// holds is too quiet to correlate. A stream damaged only in places yields what decoded.
Result<SoundReading> read_sound(const std::filesystem::path& file, const SoundBounds& bounds = {});

// A channel of a file's first sound stream that carries timecode (LTC), not sound: the mix the
// sound of a file is compared by leaves it out. 0 is the first of `channels`.
struct TimecodeChannel {
  int channel = 0;
  int channels = 1;
  bool operator==(const TimecodeChannel&) const = default;
};

// What a file's timecode channel is kept as among the replies about it: "<channel>/<channels>".
inline constexpr std::string_view kTimecodeChannelQuestion = "LTC channel of the first sound stream";
std::string timecode_channel_reply(const TimecodeChannel& channel);
std::optional<TimecodeChannel> timecode_channel_of_reply(std::string_view reply);

// A stretch of a file's sound: `samples` samples at kSoundRate from `start_s`.
struct SoundWindow {
  double start_s = 0;
  std::size_t samples = 0;
};

// Several stretches of one file's sound, as read_sound would give each (silence included),
// decoded by one FFmpeg run: each exactly its length, padded with silence past the end of the
// sound. Fails as read_sound does. The mix leaves out `timecode`, where given.
Result<std::vector<std::vector<float>>> read_sound_windows(const std::filesystem::path& file,
                                                           const std::vector<SoundWindow>& windows,
                                                           const std::optional<TimecodeChannel>& timecode = {});

// Which of a file's sound streams is decoded, and how: its channels mixed to one, or kept apart
// and interleaved, `channels` samples a frame; `sample_rate` samples a second. A mix to one
// channel leaves out `timecode`, where given, or is just channel `only`.
struct SoundFormat {
  std::size_t stream = 0;  // FFmpeg's "0:a:<stream>"
  int channels = 1;
  int sample_rate = kSoundRate;
  std::optional<TimecodeChannel> timecode{};
  std::optional<int> only{};
};

// Decodes the first `seconds` (or all) of sound stream `format.stream` of `file` and hands it on
// in pieces of whole frames, full scale at ±1: memory stays at one piece whatever the length.
// Fails as read_sound does, but for silence, which is the caller's to judge.
Status stream_sound_channels(const std::filesystem::path& file, const SoundFormat& format,
                             std::optional<double> seconds,
                             const std::function<void(std::span<const float> interleaved)>& sink);

// The whole sound of the first audio stream of `file` as read_sound decodes it, handed on in
// pieces as FFmpeg gives them: its memory stays at one piece however long the recording. Fails as
// read_sound does, but for silence, which is the caller's to judge. The mix leaves out
// `timecode`, where given; a stream of nothing but it fails with "the sound is only timecode".
Status stream_sound(const std::filesystem::path& file, const std::function<void(std::span<const float>)>& sink,
                    const std::optional<TimecodeChannel>& timecode = {});

}  // namespace orvane
