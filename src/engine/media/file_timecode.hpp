#pragma once
// The timecode a media file carries: a reading of its set's timecode generator at the file's
// start, from the start timecode its container states, else from LTC on any of its sound
// channels, else from a broadcast WAV's time reference. Together with the file's own capture
// stamp it links the file's device to the generator, as a filmed code links a device to the slate.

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

enum class TimecodeSource { start_timecode, ltc, time_reference };

// A reading of the generator later in the file: `at_ms` after its start, the time of day there.
struct LaterReading {
  double at_ms = 0;
  double ms_of_day = 0;
  bool operator==(const LaterReading&) const = default;
};

struct FileTimecode {
  TimecodeSource source = TimecodeSource::start_timecode;
  double start_ms_of_day = 0;  // the generator's time of day at the file's first frame or sample
  // The rate it counts frames at; none for a time reference, which counts samples.
  std::optional<TimecodeRate> rate{};
  std::string first;  // the first timecode read, "10:00:00;02", or "10:00:00.000" of a time reference
  // What is odd about it: the rate the video runs at differs, the LTC jumps (a generator jammed
  // again mid-take).
  std::vector<std::string> notes;
  // Where the LTC jumped, the reading it carries on with: of the readings before and after, the
  // clock solve keeps the one the device's other links agree with.
  std::vector<LaterReading> after_jumps{};
  // LTC on a channel of the first sound stream: that channel is no sound to compare files by.
  std::optional<TimecodeChannel> ltc_channel{};
};

// LTC is looked for in this much of each sound channel from its start; the channel it is found
// on is then read to the end, for the jumps of a long take.
inline constexpr double kLtcSeconds = 45;
// The rate the sound is decoded at for LTC: 1600 samples a frame at 30 frames a second.
inline constexpr int kLtcSampleRate = 48000;

// The file's timecode; nothing when it carries none. A recorder's time reference is also the
// stamp its file is dated by: the link it makes says only that the recorder is on its set's
// timecode, which the sets' grouping weighs (assign_timecode_generators). A start timecode that
// names no frame at the video's rate (a `tmcd` track of another rate) gives none either, and why
// is left in `refused`.
// Fails when FFprobe cannot list the file.
Result<std::optional<FileTimecode>> read_file_timecode(const std::filesystem::path& file,
                                                       std::string* refused = nullptr);

// The LTC of one channel, `runs` as its decoder found them at `sample_rate`: the first run, with
// a note for each later run that does not carry on from the one before.
std::optional<FileTimecode> timecode_of_ltc(const std::vector<LtcRun>& runs, double sample_rate, std::string channel);

// The generator of every file's timecode. One generator stands for every jammed device of a set.
inline const TimecodeId kSetGenerator{"1"};

// The clock links a file's timecode makes: the generator's reading at the file's start, on the day
// nearest the file's own stamp, and the device's reading `start` of the same instant; then one for
// each reading after a jump, at its place in the file.
std::vector<TimelineEntry> timecode_links(const FileTimecode& timecode, const DeviceTime& start);

}  // namespace orvane
