#include "engine/media/file_timecode.hpp"

#include <cmath>

#include <fmt/format.h>

#include "tools/media_streams.hpp"
#include "tools/sound_reader.hpp"

namespace orvane {
namespace {

// How far, in frames, a later run may stand from where the earlier one would have reached and
// still carry it on (a drop-out, not a jump).
constexpr double kSameCountFrames = 1.5;

Result<std::optional<FileTimecode>> start_timecode(const std::string& text, std::optional<double> video_fps) {
  auto parsed = parse_timecode(text);
  if (!parsed) return fail(parsed.error());
  // A container's timecode counts at its video's rate; without a video, at the 25 of sound-only files' commonest.
  const auto rate = timecode_rate(video_fps.value_or(25), parsed->drop_frame);
  if (!rate) return fail(fmt::format("the start timecode {} is at {:.3f} frames a second, which is no timecode rate", text, *video_fps));
  auto frame = frame_of_day(parsed->timecode, *rate);
  if (!frame)
    return fail(frame.error().context(fmt::format("the start timecode names no frame of the video's {} frames a second", rate->name())));
  return FileTimecode{TimecodeSource::start_timecode, milliseconds_of_day(*frame, *rate), *rate, text, {}};
}

// Where the LTC of a file was found, and how much of the file the search read.
struct LtcFound {
  FileTimecode timecode;
  std::size_t stream = 0;
  int channel = 0;
  std::string name;
  std::uint32_t frames = 0;
  bool read_whole = false;  // the file ended before the search's end
};

// The LTC of the one channel where the search found it, over the file's whole length: a jump
// later in a long take is named too. The reading is still the first run's.
std::optional<FileTimecode> whole_take_ltc(const std::filesystem::path& file, const LtcFound& found) {
  LtcDecoder decoder(kLtcSampleRate);
  const Status decoded = stream_sound_channels(file, {found.stream, 1, kLtcSampleRate, std::nullopt, found.channel},
                                               std::nullopt, [&](std::span<const float> samples) { decoder.write(samples); });
  if (!decoded) return std::nullopt;
  auto timecode = timecode_of_ltc(decoder.runs(), kLtcSampleRate, found.name);
  if (timecode) timecode->ltc_channel = found.timecode.ltc_channel;
  return timecode;
}

// The best LTC among every sound channel of `file`: the one whose runs hold the most frames.
Result<std::optional<FileTimecode>> ltc_of(const std::filesystem::path& file, const MediaStreams& streams) {
  std::optional<LtcFound> best;
  for (std::size_t stream = 0; stream < streams.sound.size(); ++stream) {
    const int channels = streams.sound[stream].channels;
    if (channels <= 0) continue;
    std::vector<LtcDecoder> decoders;
    for (int c = 0; c < channels; ++c) decoders.emplace_back(kLtcSampleRate);
    std::vector<float> channel;
    std::uint64_t read = 0;
    const Status decoded = stream_sound_channels(
        file, {stream, channels, kLtcSampleRate}, kLtcSeconds, [&](std::span<const float> interleaved) {
          const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
          read += frames;
          channel.resize(frames);
          for (int c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < frames; ++i) channel[i] = interleaved[i * channels + c];
            decoders[c].write(channel);
          }
        });
    if (!decoded) continue;  // a stream FFmpeg cannot decode carries no LTC it can read
    for (int c = 0; c < channels; ++c) {
      const std::vector<LtcRun> runs = decoders[c].runs();
      std::uint32_t frames = 0;
      for (const LtcRun& run : runs) frames += run.frames;
      const std::string name = streams.sound.size() > 1 ? fmt::format("sound stream {} channel {}", stream + 1, c + 1)
                                                         : fmt::format("sound channel {}", c + 1);
      if (!best || frames > best->frames)
        if (auto timecode = timecode_of_ltc(runs, kLtcSampleRate, name)) {
          if (stream == 0) timecode->ltc_channel = TimecodeChannel{c, channels};
          const bool whole = static_cast<double>(read) < kLtcSeconds * kLtcSampleRate;
          best = LtcFound{std::move(*timecode), stream, c, name, frames, whole};
        }
    }
  }
  if (!best) return std::nullopt;
  if (!best->read_whole)
    if (auto whole = whole_take_ltc(file, *best)) return whole;
  return std::move(best->timecode);
}

}  // namespace

std::optional<FileTimecode> timecode_of_ltc(const std::vector<LtcRun>& runs, double sample_rate, std::string channel) {
  if (runs.empty()) return std::nullopt;
  const LtcRun& first = runs.front();
  FileTimecode timecode{TimecodeSource::ltc, first.start_of_channel_ms(sample_rate), first.rate,
                        timecode_text(first.first, first.rate), {}};
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const LtcRun& before = runs[i - 1];
    const LtcRun& after = runs[i];
    const double expected = before.start_of_channel_ms(sample_rate), found = after.start_of_channel_ms(sample_rate);
    const double frame_ms = 1000.0 / before.rate.frames_per_second();
    if (after.rate == before.rate && std::abs(found - expected) < kSameCountFrames * frame_ms) continue;
    timecode.notes.push_back(fmt::format("the LTC on {} jumps from {} to {} at {:.2f} s", channel,
                                         timecode_text(timecode_of_frame(*frame_of_day(before.first, before.rate) +
                                                                             before.frames - 1, before.rate),
                                                       before.rate),
                                         timecode_text(after.first, after.rate),
                                         static_cast<double>(after.first_sample) / sample_rate));
    const double at_ms = static_cast<double>(after.first_sample) * 1000.0 / sample_rate;
    timecode.after_jumps.push_back({at_ms, found + at_ms});
  }
  return timecode;
}

// A broadcast WAV's time reference, at its first sound stream's rate; none without either.
std::optional<FileTimecode> time_reference_of(const MediaStreams& streams) {
  if (!streams.time_reference || streams.sound.empty() || streams.sound.front().sample_rate <= 0) return std::nullopt;
  const double ms = static_cast<double>(*streams.time_reference) * 1000.0 / streams.sound.front().sample_rate;
  const auto whole_ms = static_cast<std::uint64_t>(std::llround(ms)) % kDayMs;
  const std::string text = fmt::format("{:02}:{:02}:{:02}.{:03}", whole_ms / 3'600'000, whole_ms / 60'000 % 60,
                                       whole_ms / 1000 % 60, whole_ms % 1000);
  return FileTimecode{TimecodeSource::time_reference, ms, std::nullopt, text, {}};
}

Result<std::optional<FileTimecode>> read_file_timecode(const std::filesystem::path& file, std::string* refused) {
  auto streams = probe_media_streams(file);
  if (!streams) return fail(streams.error());
  if (!streams->start_timecode) {
    auto ltc = ltc_of(file, *streams);
    if (!ltc || *ltc) return ltc;
    return time_reference_of(*streams);
  }
  auto timecode = start_timecode(*streams->start_timecode, streams->video_frames_per_second);
  if (timecode) return timecode;
  if (refused) *refused = timecode.error().message();
  return std::nullopt;
}

namespace {

// The generator's reading `ms_of_day` linked to the device's reading `own`, on the day nearest it.
TimelineEntry generator_link(double ms_of_day, const DeviceTime& own) {
  // A channel that started before midnight starts at the end of the day before.
  const auto day = static_cast<long long>(kDayMs);
  const auto of_day = static_cast<std::uint64_t>(((std::llround(ms_of_day) % day) + day) % day);
  DeviceTime generator{on_nearest_day(of_day, own.internal_clock), kSetGenerator, std::nullopt, std::nullopt, 1};
  return TimelineEntry{generator, ClockOffset{own}};
}

}  // namespace

std::vector<TimelineEntry> timecode_links(const FileTimecode& timecode, const DeviceTime& start) {
  std::vector<TimelineEntry> links{generator_link(timecode.start_ms_of_day, start)};
  for (const LaterReading& later : timecode.after_jumps) {
    DeviceTime own = start;
    own.internal_clock += static_cast<std::uint64_t>(std::llround(later.at_ms));
    links.push_back(generator_link(later.ms_of_day, own));
  }
  return links;
}

}  // namespace orvane
