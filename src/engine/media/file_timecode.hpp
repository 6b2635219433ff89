#pragma once
// The timecode a media file carries: a reading of its set's timecode generator at the file's
// start, from the start timecode its container states, else from LTC on any of its sound
// channels. Together with the file's own capture stamp it links the file's device to the
// generator, as a filmed code links a device to the slate.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "engine/timecode/ltc.hpp"
#include "engine/timecode/timecode.hpp"
#include "engine/timeline/data_entry.hpp"
#include "tools/sound_reader.hpp"

namespace orvane {

enum class TimecodeSource { start_timecode, ltc };

struct FileTimecode {
  TimecodeSource source = TimecodeSource::start_timecode;
  double start_ms_of_day = 0;  // the generator's time of day at the file's first frame or sample
  TimecodeRate rate{};
  std::string first;  // the first timecode read, "10:00:00;02"
  // What is odd about it: the rate the video runs at differs, the LTC jumps (a generator jammed
  // again mid-take: only the reading before the jump counts).
  std::vector<std::string> notes;
  // LTC on a channel of the first sound stream: that channel is no sound to compare files by.
  std::optional<TimecodeChannel> ltc_channel{};
};

// LTC is looked for in this much of each sound channel from its start; the channel it is found
// on is then read to the end, for the jumps of a long take.
inline constexpr double kLtcSeconds = 45;
// The rate the sound is decoded at for LTC: 1600 samples a frame at 30 frames a second.
inline constexpr int kLtcSampleRate = 48000;

// The file's timecode; nothing when it carries none. A start timecode that names no frame at the
// video's rate (a `tmcd` track of another rate) gives none either, and why is left in `refused`.
// Fails when FFprobe cannot list the file.
Result<std::optional<FileTimecode>> read_file_timecode(const std::filesystem::path& file,
                                                       std::string* refused = nullptr);

// The LTC of one channel, `runs` as its decoder found them at `sample_rate`: the first run, with
// a note for each later run that does not carry on from the one before.
std::optional<FileTimecode> timecode_of_ltc(const std::vector<LtcRun>& runs, double sample_rate, std::string channel);

// The generator of every file's timecode. One generator stands for every jammed device of a set.
inline const TimecodeId kSetGenerator{"1"};

// The clock link a file's timecode makes: the generator's reading at the file's start, on the day
// nearest the file's own stamp, and the device's reading `start` of the same instant.
TimelineEntry timecode_link(const FileTimecode& timecode, const DeviceTime& start);

}  // namespace orvane
