#pragma once
// LTC, timecode as a sound signal: a generator's time of day recorded on one sound channel, one
// 80-bit frame a video frame. Decoded with libltc, each channel on its own; what counts is a run
// of frames that follow each other, since a channel of noise decodes a few random frames.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/timecode/timecode.hpp"

struct LTCDecoder;

namespace orvane {

// Frames in a row before a run counts as LTC: noise decodes few, and never many in a row.
inline constexpr std::uint32_t kLeastLtcRun = 10;

// A stretch of frames, each the one after the last.
struct LtcRun {
  Timecode first;                 // the first frame's timecode
  std::uint64_t first_sample = 0;  // the sample of the channel at which the first frame starts
  std::uint64_t last_sample = 0;   // and the last
  std::uint32_t frames = 0;
  TimecodeRate rate{};  // the count's rate, its real frames a second measured over the run
  bool operator==(const LtcRun&) const = default;

  // The real time since midnight at the channel's first sample, in milliseconds (negative
  // before midnight), from where the first frame lies.
  double start_of_channel_ms(double sample_rate) const;
};

class LtcDecoder {
 public:
  explicit LtcDecoder(double sample_rate);
  ~LtcDecoder();
  LtcDecoder(LtcDecoder&&) noexcept;
  LtcDecoder& operator=(LtcDecoder&&) noexcept;

  // The channel's next samples, full scale at ±1.
  void write(std::span<const float> samples);
  // Every run of at least kLeastLtcRun frames so far, in the order they were recorded: a break,
  // a jump (a generator jammed again) or a stretch played backwards ends a run.
  std::vector<LtcRun> runs() const;

 private:
  void take_frames();

  struct Free {
    void operator()(LTCDecoder* decoder) const;
  };
  double sample_rate_;
  std::unique_ptr<LTCDecoder, Free> decoder_;
  std::uint64_t written_ = 0;
  std::vector<LtcRun> runs_;  // the last one may still grow; short ones are dropped when it ends
  std::optional<std::uint32_t> last_frame_;  // the frame count of the last frame of the last run
};

}  // namespace orvane
