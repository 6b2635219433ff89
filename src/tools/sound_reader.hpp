#pragma once
// The sound of a video or audio file as mono floating-point samples at one low rate, decoded by
// FFmpeg straight through a pipe, so that recordings from different devices can be
// cross-correlated.

#include <filesystem>
#include <vector>

#include "base/error.hpp"

namespace orvane {

// Samples per second of every reading. Speech and claps keep their shape at 8 kHz, and a low rate
// keeps both the memory of a reading and the cost of correlating two readings small.
inline constexpr int kSoundRate = 8000;

struct SoundReading {
  std::vector<float> samples{};  // mono, kSoundRate per second, from the start of the file's sound
  bool truncated = false;        // the file's sound goes on beyond the bound
};

struct SoundBounds {
  // The decode stops after this much sound. Ten minutes place any take on a common clock, and
  // cap a reading at 600 s * 8000 * 4 B = 19 MB however long the recording (a three-hour
  // sound-recorder file included). Bounds outside (0, 24 hours] are refused.
  double max_seconds = 600;
};

// The first audio stream of `file`, mixed down to mono and resampled to kSoundRate, at most
// `bounds.max_seconds` of it. Fails with "no sound" when the file has no audio stream, "the sound
// could not be decoded: <FFmpeg's reason>" when FFmpeg cannot read it, and "silence" when what it
// holds is too quiet to correlate. A stream damaged only in places yields what decoded.
Result<SoundReading> read_sound(const std::filesystem::path& file, const SoundBounds& bounds = {});

}  // namespace orvane
