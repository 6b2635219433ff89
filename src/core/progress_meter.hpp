#pragma once
// Rate and time left of a running task, estimated from samples of its progress record taken
// over the last few seconds, so that a pause (a dialog) or a restarted count (a second phase)
// soon stops distorting the figures.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/task_progress.hpp"

namespace orvane {

struct RateEstimate {
  // Steps of the progress record per second (files, for the file tasks).
  double steps_per_second = 0.0;
  // Bytes per second of the files counted; absent when the task counts no bytes.
  std::optional<double> bytes_per_second;
  // Absent when the total is unknown or the count has already reached it.
  std::optional<Clock::duration> time_left;
};

// "12.3 files/s", with ", 85.3 MB/s" when bytes are counted.
std::string rate_text(const RateEstimate& estimate);
// "01:05 left" (minutes and seconds, minutes uncapped); empty without a time left.
std::string time_left_text(const RateEstimate& estimate);

class ProgressMeter {
 public:
  static constexpr auto kWindow = std::chrono::seconds(10);
  // The shortest span of samples an estimate is made from.
  static constexpr auto kShortestSpan = std::chrono::seconds(1);

  // Records the state of `progress` at `now`. A position that moves backwards or a changed total
  // starts the estimate afresh.
  void sample(const TaskProgress& progress, Clock::time_point now);

  // Absent until the samples span kShortestSpan and the position has moved.
  std::optional<RateEstimate> estimate() const;

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t position;
    std::uint64_t bytes;
  };
  std::deque<Sample> samples_;
  std::uint64_t total_ = 0;
};

}  // namespace orvane
