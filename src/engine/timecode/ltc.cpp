#include "engine/timecode/ltc.hpp"

#include <ltc.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {
namespace {

// Samples handed to libltc at once; its queue holds the frames they can contain.
constexpr std::size_t kChunk = 4096;
constexpr int kQueue = 32;

// The count a frame belongs to, judged from its own length: only the frame numbers a second
// matter here (24, 25 or 30), which a single frame tells apart.
std::optional<TimecodeRate> counting_rate(double sample_rate, const LTCFrameExt& frame) {
  const double samples = static_cast<double>(frame.off_end - frame.off_start + 1);
  if (samples <= 0) return std::nullopt;
  const double fps = sample_rate / samples;
  for (const std::uint32_t base : {24u, 25u, 30u})
    if (std::abs(fps / base - 1.0) < 0.03) return timecode_rate(base == 30 && frame.ltc.dfbit ? 30000.0 / 1001 : base, frame.ltc.dfbit);
  return std::nullopt;
}

Timecode timecode_of(LTCFrame& ltc) {
  SMPTETimecode time{};
  ltc_frame_to_time(&time, &ltc, 0);
  return {time.hours, time.mins, time.secs, time.frame};
}

}  // namespace

double LtcRun::start_of_channel_ms(double sample_rate) const {
  const double of_day = milliseconds_of_day(frame_of_day(first, rate).value_or(0), rate);
  return of_day - static_cast<double>(first_sample) * 1000.0 / sample_rate;
}

void LtcDecoder::Free::operator()(LTCDecoder* decoder) const { ltc_decoder_free(decoder); }

LtcDecoder::LtcDecoder(double sample_rate)
    : sample_rate_(sample_rate),
      // libltc wants the samples a frame lasts only as a first guess; 25 frames a second is between.
      decoder_(ltc_decoder_create(static_cast<int>(sample_rate / 25), kQueue)) {}

LtcDecoder::~LtcDecoder() = default;
LtcDecoder::LtcDecoder(LtcDecoder&&) noexcept = default;
LtcDecoder& LtcDecoder::operator=(LtcDecoder&&) noexcept = default;

void LtcDecoder::write(std::span<const float> samples) {
  // libltc takes its input as writable, though it only reads it.
  std::array<float, kChunk> chunk;
  while (!samples.empty()) {
    const std::size_t count = std::min(samples.size(), chunk.size());
    std::copy_n(samples.begin(), count, chunk.begin());
    ltc_decoder_write_float(decoder_.get(), chunk.data(), count, static_cast<ltc_off_t>(written_));
    written_ += count;
    samples = samples.subspan(count);
    take_frames();
  }
}

void LtcDecoder::take_frames() {
  LTCFrameExt frame{};
  while (ltc_decoder_read(decoder_.get(), &frame) > 0) {
    const auto rate = counting_rate(sample_rate_, frame);
    if (!rate || frame.reverse) {
      last_frame_.reset();
      continue;
    }
    const Timecode timecode = timecode_of(frame.ltc);
    const auto count = frame_of_day(timecode, *rate);
    if (!count) {
      last_frame_.reset();
      continue;
    }
    const auto start = static_cast<std::uint64_t>(std::max<ltc_off_t>(frame.off_start, 0));
    LtcRun* run = runs_.empty() ? nullptr : &runs_.back();
    const bool follows = run && last_frame_ && run->rate.base == rate->base &&
                         run->rate.drop_frame == rate->drop_frame &&
                         *count == (*last_frame_ + 1) % frames_per_day(*rate);
    if (follows) {
      ++run->frames;
      run->last_sample = start;
    } else {
      // A run too short to be LTC goes; the next one starts here.
      if (run && run->frames < kLeastLtcRun) runs_.pop_back();
      runs_.push_back({timecode, start, start, 1, *rate});
    }
    last_frame_ = *count;
  }
}

std::vector<LtcRun> LtcDecoder::runs() const {
  std::vector<LtcRun> runs;
  for (LtcRun run : runs_) {
    if (run.frames < kLeastLtcRun) continue;
    // The real rate, from the samples the run spans: it tells 29.97 from 30 and 23.976 from 24.
    const double fps = sample_rate_ * (run.frames - 1) / static_cast<double>(run.last_sample - run.first_sample);
    if (const auto measured = timecode_rate(fps, run.rate.drop_frame); measured && measured->base == run.rate.base)
      run.rate = *measured;
    runs.push_back(run);
  }
  return runs;
}

}  // namespace orvane
