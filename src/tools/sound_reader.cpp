#include "tools/sound_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "platform/subprocess.hpp"
#include "tools/media_tools.hpp"

namespace orvane {
namespace {

// A bound beyond a day is a mistake, not a wish: its samples would not fit in memory.
constexpr double kLongestBound = 24.0 * 60 * 60;

// FFmpeg decodes this much past the bound, so that a sample arriving after the bound tells that
// the sound goes on; a second keeps clear of any rounding of container timestamps and costs
// 32 KB of pipe traffic.
constexpr double kProbeSeconds = 1;

// Only FFmpeg's first complaint is reported; the log's head is enough to hold it after the
// echoed path (at most PATH_MAX), and a damaged stream's flood of errors stays out of memory.
constexpr std::size_t kLogLimit = 16 * 1024;

// FFmpeg's error when `-map 0:a:<k>` finds no such audio stream.
constexpr std::string_view kNoAudioStream = "Stream map '0:a:";
constexpr std::string_view kMatchesNoStreams = "' matches no streams";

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
                             [](std::string_view line) {
                               const std::string_view message = without_component(line);
                               return message.starts_with(kNoAudioStream) && message.contains(kMatchesNoStreams);
                             });
}

// FFmpeg's first complaint, without the path it echoes in front ("./take.wav: "): the caller
// knows the file, and a path holding a line break would otherwise be cut into the reason.
std::string first_complaint(std::string_view log, std::string_view path_argument) {
  const std::string echoed = std::string(path_argument) + ": ";
  if (log.starts_with(echoed)) log.remove_prefix(echoed.size());
  const std::string_view line = without_component(log.substr(0, log.find_first_of("\r\n")));
  return lossy_utf8(trim_ascii_white_space(line));
}

// Appends `more`. Capacity grows geometrically as output arrives but never beyond `most`, so a
// bounded reading never holds more memory than its bound.
void append_samples(std::vector<float>& samples, std::span<const float> more, std::size_t most) {
  if (more.empty()) return;
  const std::size_t needed = samples.size() + more.size();
  if (needed > samples.capacity()) samples.reserve(std::min(std::max(needed, 2 * samples.capacity()), most));
  samples.insert(samples.end(), more.begin(), more.end());
}

double root_mean_square(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const float sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace

namespace {

// FFmpeg's filter that mixes the channels other than `timecode` to one, each at the same weight.
std::string mix_without(const TimecodeChannel& timecode) {
  std::vector<std::string> kept;
  for (int c = 0; c < timecode.channels; ++c)
    if (c != timecode.channel) kept.push_back(fmt::format("c{}", c));
  return fmt::format("pan=mono|c0<{}", fmt::join(kept, "+"));
}

constexpr std::string_view kOnlyTimecode = "the sound is only timecode";

bool only_timecode(const std::optional<TimecodeChannel>& timecode) { return timecode && timecode->channels <= 1; }

// FFmpeg decoding sound stream `format.stream` of `file`, `seconds` of it or all: `take` hears each
// piece of whole frames and says whether more are wanted. What FFmpeg said when the sound could
// not be decoded, and whether it gave any samples, decide the failure.
Status decode_sound(const std::filesystem::path& file, const SoundFormat& format, std::optional<double> seconds,
                    const std::function<bool(std::span<const float>)>& take) {
  if (format.channels <= 0) return fail("no sound channels");
  if (format.channels == 1 && only_timecode(format.timecode)) return fail(std::string(kOnlyTimecode));
  const std::string path_argument = tool_path_argument(file);
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error",
                                   "-i", path_argument, "-map", fmt::format("0:a:{}", format.stream),
                                   "-vn", "-sn", "-dn"};
  if (format.channels == 1 && format.timecode) args.insert(args.end(), {"-af", mix_without(*format.timecode)});
  if (format.channels == 1 && format.only) args.insert(args.end(), {"-af", fmt::format("pan=mono|c0=c{}", *format.only)});
  args.insert(args.end(), {"-ac", std::to_string(format.channels), "-ar", std::to_string(format.sample_rate)});
  if (seconds) args.insert(args.end(), {"-t", fmt::format("{:.6f}", *seconds)});
  // Into a pipe FFmpeg flushes each packet, a kilobyte or two of samples, unless told not to: its
  // full buffers take a tenth of the writes and of the wake-ups of this reader.
  args.insert(args.end(), {"-flush_packets", "0", "-f", kFloatSamples, "pipe:1"});
  auto ffmpeg = platform::Subprocess::spawn(ffmpeg_program(), args);
  if (!ffmpeg) return fail(ffmpeg.error());

  std::string pending;  // output not yet taken as samples: at most one read and a partial sample
  std::string log;
  std::vector<float> piece;
  bool any = false;
  for (bool open = true, wanted = true; open && wanted;) {
    auto more = ffmpeg->read_output(pending, log);
    if (!more) return fail(more.error());
    open = *more;
    if (log.size() > kLogLimit) log.resize(kLogLimit);
    const std::size_t frame = sizeof(float) * static_cast<std::size_t>(format.channels);
    const std::size_t whole = pending.size() / frame * static_cast<std::size_t>(format.channels);
    if (whole == 0) continue;
    piece.resize(whole);
    std::memcpy(piece.data(), pending.data(), whole * sizeof(float));
    pending.erase(0, whole * sizeof(float));
    any = true;
    wanted = take(piece);
  }
  // Past what was wanted at most the probe's second is left; waiting drains it and reaps FFmpeg.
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
  if (!any) {
    const std::string reason = first_complaint(log, path_argument);
    if (reason.empty()) return fail("no sound");
    return fail(fmt::format("the sound could not be decoded: {}", reason));
  }
  return {};
}

}  // namespace

Result<SoundReading> read_sound(const std::filesystem::path& file, const SoundBounds& bounds) {
  if (!(bounds.max_seconds > 0 && bounds.max_seconds <= kLongestBound))
    return fail(fmt::format("the sound bound of {} seconds is not within a day", bounds.max_seconds));
  const std::size_t max_samples = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::llround(bounds.max_seconds * kSoundRate)));
  // One sample past the bound is enough to know that the sound goes on.
  const std::size_t wanted = max_samples + 1;
  SoundReading reading;
  const Status decoded = decode_sound(file, {}, bounds.max_seconds + kProbeSeconds,
                                      [&](std::span<const float> piece) {
                                        const std::size_t room = wanted - reading.samples.size();
                                        append_samples(reading.samples, piece.first(std::min(room, piece.size())), wanted);
                                        return reading.samples.size() < wanted;
                                      });
  if (!decoded) return fail(decoded.error());
  if (reading.samples.size() > max_samples) {
    reading.truncated = true;
    reading.samples.resize(max_samples);
  }
  // Written so that a NaN level counts as silence too.
  if (!(root_mean_square(reading.samples) >= kSilenceFloor)) return fail("silence");
  return reading;
}

Result<std::vector<std::vector<float>>> read_sound_windows(const std::filesystem::path& file,
                                                           const std::vector<SoundWindow>& windows,
                                                           const std::optional<TimecodeChannel>& timecode) {
  if (windows.empty()) return std::vector<std::vector<float>>{};
  if (only_timecode(timecode)) return fail(std::string(kOnlyTimecode));
  const std::string mix = timecode ? mix_without(*timecode) + "," : std::string();
  const std::string path_argument = tool_path_argument(file);
  // Each window is an input of its own, FFmpeg seeking to it; the filter makes each exactly its
  // length in the one format, and puts them one after the other.
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error"};
  std::string graph;
  std::size_t total = 0;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const SoundWindow& window = windows[k];
    const double seconds = static_cast<double>(window.samples) / kSoundRate + kProbeSeconds;
    args.insert(args.end(), {"-ss", fmt::format("{:.6f}", std::max(window.start_s, 0.0)), "-t",
                             fmt::format("{:.6f}", seconds), "-i", path_argument});
    graph += fmt::format("[{0}:a:0]{3}aresample={1},aformat=sample_fmts=flt:channel_layouts=mono,"
                         "apad=whole_len={2},atrim=end_sample={2}[w{0}];",
                         k, kSoundRate, window.samples, mix);
    total += window.samples;
  }
  for (std::size_t k = 0; k < windows.size(); ++k) graph += fmt::format("[w{}]", k);
  graph += fmt::format("concat=n={}:v=0:a=1[all]", windows.size());
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[all]", "-flush_packets", "0", "-f", kFloatSamples, "pipe:1"});
  auto ffmpeg = platform::Subprocess::spawn(ffmpeg_program(), args);
  if (!ffmpeg) return fail(ffmpeg.error());
  // Read straight into each window's own samples, one after the other.
  std::vector<std::vector<float>> decoded(windows.size());
  std::size_t read_bytes = 0;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    decoded[k].resize(windows[k].samples);
    auto read = ffmpeg->read_stdout_exact(
        std::span(reinterpret_cast<char*>(decoded[k].data()), decoded[k].size() * sizeof(float)));
    if (!read) return fail(read.error());
    read_bytes += *read;
    if (*read < decoded[k].size() * sizeof(float)) break;
  }
  auto status = ffmpeg->wait();
  if (!status) return fail(status.error());
  if (!status->success() || read_bytes != total * sizeof(float)) {
    if (reports_no_audio_stream(ffmpeg->stderr_tail())) return fail("no sound");
    std::string reason = first_complaint(ffmpeg->stderr_tail(), path_argument);
    if (reason.empty()) reason = fmt::format("FFmpeg ended with {}", status->describe());
    return fail(fmt::format("the sound could not be decoded: {}", reason));
  }
  return decoded;
}

Status stream_sound_channels(const std::filesystem::path& file, const SoundFormat& format,
                             std::optional<double> seconds,
                             const std::function<void(std::span<const float> interleaved)>& sink) {
  return decode_sound(file, format, seconds, [&](std::span<const float> piece) {
    sink(piece);
    return true;
  });
}

std::string timecode_channel_reply(const TimecodeChannel& channel) {
  return fmt::format("{}/{}", channel.channel, channel.channels);
}

std::optional<TimecodeChannel> timecode_channel_of_reply(std::string_view reply) {
  const std::size_t slash = reply.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto channel = parse_decimal<int>(reply.substr(0, slash));
  const auto channels = parse_decimal<int>(reply.substr(slash + 1));
  if (!channel || !channels || *channel < 0 || *channel >= *channels) return std::nullopt;
  return TimecodeChannel{*channel, *channels};
}

Status stream_sound(const std::filesystem::path& file, const std::function<void(std::span<const float>)>& sink,
                    const std::optional<TimecodeChannel>& timecode) {
  return decode_sound(file, {0, 1, kSoundRate, timecode}, std::nullopt, [&](std::span<const float> piece) {
    sink(piece);
    return true;
  });
}

}  // namespace orvane
