#pragma once
// What a media file holds, as FFprobe lists it: its start timecode, the rate of its video and
// its sound streams.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace orvane {

struct MediaStreams {
  // The start timecode a stream (a MOV or MP4 `tmcd` track, a video stream) or the container
  // states, as written ("01:00:00:00", ";" before the frames of a drop-frame count).
  std::optional<std::string> start_timecode;
  // A broadcast WAV's bext time reference: its first sample, counted in samples since midnight at
  // its sound's rate.
  std::optional<std::uint64_t> time_reference;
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

}  // namespace orvane
