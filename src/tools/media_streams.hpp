#pragma once
// What a media file holds, as FFprobe lists it: its start timecode, the rate of its video and
// its sound streams; and a sound stream's channels decoded apart, for timecode read from sound.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace orvane {

struct MediaStreams {
  // The start timecode a stream (a MOV or MP4 `tmcd` track, a video stream) or the container
  // states, as written ("01:00:00:00", ";" before the frames of a drop-frame count).
  std::optional<std::string> start_timecode;
  // The frames a second of the first video stream, where it has one.
  std::optional<double> video_frames_per_second;
  struct Sound {
    int channels = 0;
    int sample_rate = 0;
  };
  std::vector<Sound> sound;  // sound stream k is FFmpeg's "0:a:k"
};

// The FFprobe program beside the FFmpeg one is run (ffmpeg_program's folders).
std::string ffprobe_program();

// Lists `file`'s streams. Fails, with FFprobe's first complaint, for a file it cannot read.
Result<MediaStreams> probe_media_streams(const std::filesystem::path& file);

// Decodes the first `seconds` of sound stream `stream` of `file` at `sample_rate`, its channels
// kept apart, and hands them on in pieces: `channels` samples a frame, interleaved, full scale at
// ±1. Memory stays at one piece whatever the length. Fails when FFmpeg cannot decode it.
Status stream_sound_channels(const std::filesystem::path& file, std::size_t stream, int channels, int sample_rate,
                             double seconds, const std::function<void(std::span<const float> interleaved)>& sink);

}  // namespace orvane
