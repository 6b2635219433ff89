#include "tools/sound_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/subprocess.hpp"
#include "tools/media_tools.hpp"

namespace orvane {
namespace {

// -80 dBFS: digital zero and the dither of a 16-bit recording stay below it, while the room tone
// of any live microphone (around -60 dBFS and up) lies well above it. Sound this quiet has
// nothing to correlate.
constexpr double kSilenceFloor = 1e-4;

// A bound beyond a day is a mistake, not a wish: its samples would not fit in memory.
constexpr double kLongestBound = 24.0 * 60 * 60;

// FFmpeg decodes this much past the bound, so that a sample arriving after the bound tells that
// the sound goes on; a second keeps clear of any rounding of container timestamps and costs
// 32 KB of pipe traffic.
constexpr double kProbeSeconds = 1;

// Only FFmpeg's first complaint is reported; the log's head is enough to hold it after the
// echoed path (at most PATH_MAX), and a damaged stream's flood of errors stays out of memory.
constexpr std::size_t kLogLimit = 16 * 1024;

// FFmpeg's error when `-map 0:a:0` finds no audio stream.
constexpr std::string_view kNoAudioStream = "Stream map '0:a:0' matches no streams";

// A log line without the "[mp2 @ 0x55cc0ed90b40] " FFmpeg puts before a component's message: the
// address differs from run to run and means nothing to the reader.
std::string_view without_component(std::string_view line) {
  if (line.starts_with('[')) {
    if (const std::size_t end = line.find("] "); end != std::string_view::npos) line.remove_prefix(end + 2);
  }
  return line;
}

bool reports_no_audio_stream(std::string_view log) {
  return std::ranges::any_of(split_lines(log),
                             [](std::string_view line) { return without_component(line).starts_with(kNoAudioStream); });
}

// FFmpeg's first complaint, without the path it echoes in front ("./take.wav: "): the caller
// knows the file, and a path holding a line break would otherwise be cut into the reason.
std::string first_complaint(std::string_view log, std::string_view path_argument) {
  const std::string echoed = std::string(path_argument) + ": ";
  if (log.starts_with(echoed)) log.remove_prefix(echoed.size());
  const std::string_view line = without_component(log.substr(0, log.find_first_of("\r\n")));
  return lossy_utf8(trim_ascii_white_space(line));
}

// Appends the whole samples in `bytes`. Capacity grows geometrically as output arrives but never
// beyond `most`, so a bounded reading never holds more memory than its bound.
void append_samples(std::vector<float>& samples, std::string_view bytes, std::size_t most) {
  const std::size_t count = bytes.size() / sizeof(float);
  if (count == 0) return;
  const std::size_t needed = samples.size() + count;
  if (needed > samples.capacity()) samples.reserve(std::min(std::max(needed, 2 * samples.capacity()), most));
  const std::size_t old = samples.size();
  samples.resize(needed);
  std::memcpy(samples.data() + old, bytes.data(), count * sizeof(float));
}

double root_mean_square(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const float sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace

Result<SoundReading> read_sound(const std::filesystem::path& file, const SoundBounds& bounds) {
  if (!(bounds.max_seconds > 0 && bounds.max_seconds <= kLongestBound))
    return fail(fmt::format("the sound bound of {} seconds is not within a day", bounds.max_seconds));
  const std::size_t max_samples = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::llround(bounds.max_seconds * kSoundRate)));
  // One sample past the bound is enough to know that the sound goes on.
  const std::size_t wanted = max_samples + 1;

  const std::string path_argument = tool_path_argument(file);
  auto ffmpeg = platform::Subprocess::spawn(
      ffmpeg_program(),
      {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path_argument, "-map", "0:a:0", "-vn", "-sn", "-dn",
       "-ac", "1", "-ar", std::to_string(kSoundRate), "-t", fmt::format("{:.6f}", bounds.max_seconds + kProbeSeconds),
       "-f", kFloatSamples, "pipe:1"});
  if (!ffmpeg) return fail(ffmpeg.error());

  SoundReading reading;
  std::string pending;  // output not yet taken as samples: at most one read and a partial sample
  std::string log;
  for (bool open = true; open && reading.samples.size() < wanted;) {
    auto more = ffmpeg->read_output(pending, log);
    if (!more) return fail(more.error());
    open = *more;
    if (log.size() > kLogLimit) log.resize(kLogLimit);
    const std::size_t whole = std::min(pending.size() / sizeof(float), wanted - reading.samples.size());
    append_samples(reading.samples, std::string_view(pending).substr(0, whole * sizeof(float)), wanted);
    pending.erase(0, whole * sizeof(float));
  }
  if (reading.samples.size() > max_samples) {
    reading.truncated = true;
    reading.samples.resize(max_samples);
  }
  // Past the bound at most the probe's second is left; waiting drains it and reaps FFmpeg.
  auto status = ffmpeg->wait();
  if (!status) return fail(status.error());

  if (!status->success()) {
    if (reports_no_audio_stream(log)) return fail("no sound");
    std::string reason = first_complaint(log, path_argument);
    if (reason.empty()) reason = fmt::format("FFmpeg ended with {}", status->describe());
    return fail(fmt::format("the sound could not be decoded: {}", reason));
  }
  // FFmpeg goes on past errors it can skip, so a stream damaged in places still gives its good
  // parts; only a stream that gave nothing at all is reported by its first error.
  if (reading.samples.empty()) {
    const std::string reason = first_complaint(log, path_argument);
    if (reason.empty()) return fail("no sound");
    return fail(fmt::format("the sound could not be decoded: {}", reason));
  }
  // Written so that a NaN level counts as silence too.
  if (!(root_mean_square(reading.samples) >= kSilenceFloor)) return fail("silence");
  return reading;
}

}  // namespace orvane
