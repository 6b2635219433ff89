#include "core/progress_meter.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using std::chrono::seconds;

TEST(ProgressMeterTest, EstimatesFromTheLastTenSecondsAndStartsAfreshWhenTheCountRestarts) {
  TaskProgress progress(100);
  ProgressMeter meter;
  const Clock::time_point start = Clock::now();
  meter.sample(progress, start);
  EXPECT_FALSE(meter.estimate()) << "one sample";
  progress.set_position(1);
  meter.sample(progress, start + std::chrono::milliseconds(500));
  EXPECT_FALSE(meter.estimate()) << "half a second is too short";

  // A slow start (a dialog) is forgotten once it lies ten seconds back.
  for (int second = 1; second <= 20; ++second) {
    progress.set_position(1 + 4 * second);
    meter.sample(progress, start + seconds(second));
  }
  auto estimate = meter.estimate();
  ASSERT_TRUE(estimate);
  EXPECT_DOUBLE_EQ(estimate->steps_per_second, 4.0);
  EXPECT_FALSE(estimate->bytes_per_second);
  ASSERT_TRUE(estimate->time_left);
  EXPECT_EQ(time_left_text(*estimate), "00:05 left") << "19 steps at 4 a second, rounded up";
  EXPECT_EQ(rate_text(*estimate), "4.0 files/s");

  // A second phase restarts the count: the old samples say nothing about it.
  progress.set_position(0);
  meter.sample(progress, start + seconds(21));
  EXPECT_FALSE(meter.estimate());
  progress.set_position(10);
  progress.count_file(20'000'000);
  meter.sample(progress, start + seconds(23));
  estimate = meter.estimate();
  ASSERT_TRUE(estimate);
  EXPECT_DOUBLE_EQ(estimate->steps_per_second, 5.0);
  EXPECT_EQ(rate_text(*estimate), "5.0 files/s, 10.0 MB/s");

  // Past its total (a start step counted on top) there is no time left to tell.
  progress.set_total_count(10);
  meter.sample(progress, start + seconds(24));
  progress.set_position(12);
  meter.sample(progress, start + seconds(26));
  ASSERT_TRUE(meter.estimate());
  EXPECT_FALSE(meter.estimate()->time_left);
  EXPECT_EQ(time_left_text(*meter.estimate()), "");
}

}  // namespace
}  // namespace orvane
