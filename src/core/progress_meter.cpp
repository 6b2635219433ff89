/*
 * Keeps a sliding window of progress samples and compares its oldest with its newest to get a rate
 * and the time left. sample must be called repeatedly for estimate to have a span to measure; the
 * text functions only format what estimate returned.
 */
#include "core/progress_meter.hpp"

#include <chrono>

#include <fmt/format.h>

namespace orvane {

void ProgressMeter::sample(const TaskProgress& progress, Clock::time_point now) {
  const std::uint64_t position = progress.position();
  const std::uint64_t total = progress.total_count();
  // An unchanged position keeps the samples, so a stall lowers the rate gradually.
  if (total != total_ || (!samples_.empty() && position < samples_.back().position)) samples_.clear();
  total_ = total;
  samples_.push_back(Sample{now, position, progress.bytes_handled()});
  // Keep one sample at or beyond the window's start, so the span covers the whole window.
  while (samples_.size() > 2 && now - samples_[1].at >= kWindow) samples_.pop_front();
}

std::optional<RateEstimate> ProgressMeter::estimate() const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const double span = std::chrono::duration<double>(last.at - first.at).count();
  // Besides waiting for enough data, this keeps span and the rate above zero for the divisions
  // below.
  if (last.at - first.at < kShortestSpan || last.position <= first.position) return std::nullopt;
  RateEstimate estimate;
  estimate.steps_per_second = static_cast<double>(last.position - first.position) / span;
  if (last.bytes > first.bytes) estimate.bytes_per_second = static_cast<double>(last.bytes - first.bytes) / span;
  if (total_ > last.position) {
    // For example, going from 10 to 30 in 10 s gives 2 steps/s; with a total of 50, 20 steps
    // remain, so 10 s.
    const double seconds_left = static_cast<double>(total_ - last.position) / estimate.steps_per_second;
    estimate.time_left = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_left));
  }
  return estimate;
}

std::string rate_text(const RateEstimate& estimate) {
  std::string text = fmt::format("{:.1f} files/s", estimate.steps_per_second);
  if (estimate.bytes_per_second) text += fmt::format(", {:.1f} MB/s", *estimate.bytes_per_second / 1e6);
  return text;
}

std::string time_left_text(const RateEstimate& estimate) {
  if (!estimate.time_left) return {};
  // Rounded up: "00:00 left" would claim the task is done.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(*estimate.time_left).count();
  // 3725.4 s becomes 3726 and prints as "62:06 left".
  return fmt::format("{:02}:{:02} left", seconds / 60, seconds % 60);
}

}  // namespace orvane
