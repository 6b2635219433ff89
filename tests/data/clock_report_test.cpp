/*
 * Builds a timeline of clock links with known offsets and drift and checks that clock_report
 * recovers them. shoot() supplies links from one phone to three cameras, plus a pair of cameras
 * with no path to the phone; the main test then reads offsets, drift, residuals, flags and notes
 * device by device. The links are written in milliseconds, while the report gives offsets in
 * seconds.
 */
#include "data/clock_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

constexpr std::uint64_t kStart = 1'000'000'000;  // the phone's reading at the first code
constexpr std::uint64_t kMinute = 60'000;

const DeviceId kPhone = ClientId{1};

// The phone showed `shown`; `camera` read `reading` at that instant.
TimelineEntry link(std::uint64_t shown, const std::string& camera, std::uint64_t reading) {
  return TimelineEntry{DeviceTime{shown, kPhone}, ClockOffset{DeviceTime{reading, CameraId{camera}}}};
}

// Returns a reference into the report, so the report must outlive it. A missing label throws, and
// the test then fails with that label in the message.
const DeviceClock& device(const ClockReport& report, const std::string& label) {
  for (const DeviceClock& clock : report.devices)
    if (clock.label == label) return clock;
  throw std::runtime_error("no device " + label);
}

// A shoot on one phone's codes: "A" 5 s ahead with six links, one a stale code 8 s old; "B"
// 20 s behind at the start and 100 ppm fast; "C" seen once; "D" and "E" linked only to each other.
Timeline shoot() {
  Timeline timeline;
  for (std::uint64_t k = 0; k < 6; ++k) {
    const std::uint64_t shown = kStart + k * kMinute;
    // For k = 3 the phone's time is recorded 8 s early while the camera reads as usual, so that
    // link shows an offset of 5 + 8 = 13 s.
    timeline.entries.insert(link(k == 3 ? shown - 8'000 : shown, "A", shown + 5'000));
  }
  for (const std::uint64_t k : {0, 6}) {
    const std::uint64_t elapsed = k * kMinute;
    // At k = 6, 360000 ms have passed and 360000 / 10000 adds 36 ms, which is the 100 ppm.
    timeline.entries.insert(link(kStart + elapsed, "B", kStart - 20'000 + elapsed + elapsed / 10'000));
  }
  timeline.entries.insert(link(kStart + 2 * kMinute, "C", kStart + 2 * kMinute + 1'000));
  timeline.entries.insert(TimelineEntry{DeviceTime{10, CameraId{"D"}}, ClockOffset{DeviceTime{70, CameraId{"E"}}}});
  timeline.entries.insert(TimelineEntry{DeviceTime{90, CameraId{"D"}}, ClockOffset{DeviceTime{150, CameraId{"E"}}}});
  timeline.entries.insert(TimelineEntry{DeviceTime{kStart, kPhone}, RenameDevice{CameraId{"A"}, "A cam"}});
  return timeline;
}

TEST(ClockReportTest, ReportsEveryDeviceOffsetDriftResidualsAndWhyNotSolved) {
  const ClockReport report = clock_report(shoot());
  EXPECT_EQ(report.failure, "");
  EXPECT_EQ(report.reference_label, "1");
  EXPECT_NEAR(report.shoot_length_s, 360.0, 1.0) << "A's fit, pulled by its stale code, stretches it a little";
  std::vector<std::string> labels;
  for (const DeviceClock& clock : report.devices) labels.push_back(clock.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"1", "A", "B", "C", "D", "E"}));

  const DeviceClock& phone = device(report, "1");
  EXPECT_TRUE(phone.is_reference);
  // Six links to A, two to B and one to C; the pair D and E adds none.
  EXPECT_EQ(phone.links, 9u);
  EXPECT_NEAR(*phone.offset_s, 0.0, 1e-9);

  const DeviceClock& b = device(report, "B");
  EXPECT_TRUE(b.solved);
  EXPECT_EQ(b.links, 2u);
  EXPECT_NEAR(*b.offset_s, -20.0, 0.001);
  EXPECT_NEAR(*b.drift_ppm, 100.0, 1.0);
  // A line through two readings meets both, so no residual is left.
  EXPECT_NEAR(*b.residual_worst_ms, 0.0, 0.001);
  ASSERT_EQ(b.points.size(), 2u);
  EXPECT_NEAR(*offset_at(b, 360.0), -20.0 + 0.036, 0.001) << "100 ppm over six minutes";

  const DeviceClock& a = device(report, "A");
  EXPECT_EQ(a.renamed_to, "A cam");
  EXPECT_EQ(a.links, 6u);
  EXPECT_GT(*a.residual_worst_ms, 1'000.0) << "the stale code pulls the fit";
  std::vector<bool> flags;
  for (const LinkPoint& point : a.points) flags.push_back(point.flagged);
  EXPECT_EQ(std::ranges::count(flags, true), 1) << "only the stale code is flagged";
  for (const LinkPoint& point : a.points) {
    if (!point.flagged) continue;
    EXPECT_NEAR(point.offset_s, 13.0, 0.001) << "read 8 s late";
  }
  EXPECT_EQ(report.flagged_links, 1u);

  const DeviceClock& c = device(report, "C");
  EXPECT_TRUE(c.solved);
  EXPECT_NEAR(*c.offset_s, 1.0, 0.001);
  // One reading fixes an offset, but a drift needs a second one, so the field stays empty although
  // the device counts as solved.
  EXPECT_FALSE(c.drift_ppm);
  EXPECT_EQ(c.note, "one linked reading: no drift");

  for (const char* label : {"D", "E"}) {
    EXPECT_FALSE(device(report, label).solved) << label;
    EXPECT_EQ(device(report, label).note, "not linked to the reference device") << label;
  }
}

// Without devices there is nothing to take as the reference, so its label stays unset and
// `failure` carries the reason.
TEST(ClockReportTest, AnEmptyTimelineReportsTheSolveFailure) {
  const ClockReport report = clock_report(Timeline());
  EXPECT_EQ(report.failure, "no devices");
  EXPECT_TRUE(report.devices.empty());
  EXPECT_FALSE(report.reference_label);
}

}  // namespace
}  // namespace orvane
