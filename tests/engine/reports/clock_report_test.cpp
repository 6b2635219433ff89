#include "engine/reports/clock_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace orvane {
namespace {

constexpr std::uint64_t kStart = 1'000'000'000;  // the phone's reading at the first code
constexpr std::uint64_t kMinute = 60'000;

const DeviceId kPhone = ClientId{1};

// The phone showed `shown`; `camera` read `reading` at that instant, in a still or a video, dated
// to the millisecond (kMs after the whole second), unless `whole_second`.
constexpr std::uint64_t kMs = 7;
TimelineEntry link(std::uint64_t shown, const std::string& camera, std::uint64_t reading,
                   std::optional<MediaKind> kind = std::nullopt, bool whole_second = false) {
  return TimelineEntry{DeviceTime{shown, kPhone},
                       ClockOffset{DeviceTime{reading + (whole_second ? 0 : kMs), CameraId{camera}, kind}}};
}

const DeviceClock& device(const ClockReport& report, const std::string& label) {
  for (const DeviceClock& clock : report.devices)
    if (clock.label == label) return clock;
  throw std::runtime_error("no device " + label);
}

// A shoot on one phone's codes: "A" 5 s ahead with six links, one a stale code 8 s old; "B"
// 20 s behind at the start and 100 ppm fast, seen twice six minutes apart; "C" seen once, its
// still dated to the whole second; "D" and "E" linked only to each other.
Timeline shoot() {
  Timeline timeline;
  for (std::uint64_t k = 0; k < 6; ++k) {
    const std::uint64_t shown = kStart + k * kMinute;
    timeline.entries.insert(link(k == 3 ? shown - 8'000 : shown, "A", shown + 5'000));
  }
  for (const std::uint64_t k : {0, 6}) {
    const std::uint64_t elapsed = k * kMinute;
    timeline.entries.insert(link(kStart + elapsed, "B", kStart - 20'000 + elapsed + elapsed / 10'000));
  }
  timeline.entries.insert(link(kStart + 2 * kMinute, "C", kStart + 2 * kMinute + 1'000, std::nullopt, true));
  timeline.entries.insert(TimelineEntry{DeviceTime{10, CameraId{"D"}}, ClockOffset{DeviceTime{70, CameraId{"E"}}}});
  timeline.entries.insert(TimelineEntry{DeviceTime{90, CameraId{"D"}}, ClockOffset{DeviceTime{150, CameraId{"E"}}}});
  timeline.entries.insert(TimelineEntry{DeviceTime{kStart, kPhone}, RenameDevice{CameraId{"A"}, "A cam"}});
  return timeline;
}

TEST(ClockReportTest, ReportsEveryDeviceOffsetDriftResidualsAndWhyNotSolved) {
  const ClockReport report = clock_report(shoot());
  EXPECT_EQ(report.failure, "");
  EXPECT_EQ(report.reference_label, "1");
  EXPECT_NEAR(report.shoot_length_s, 360.0, 1.0);
  std::vector<std::string> labels;
  for (const DeviceClock& clock : report.devices) labels.push_back(clock.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"1", "A", "B", "C", "D", "E"}));

  const DeviceClock& phone = device(report, "1");
  EXPECT_TRUE(phone.is_reference);
  EXPECT_EQ(phone.links, 9u);
  EXPECT_NEAR(*phone.offset_s, 0.0, 1e-9);
  EXPECT_FALSE(phone.offset_sigma_s) << "the reference is the common clock";

  // Two links six minutes apart cannot tell 100 ppm from none: the rate stays near its prior,
  // and says how little is known of it, the truth within that.
  const DeviceClock& b = device(report, "B");
  EXPECT_TRUE(b.solved);
  EXPECT_EQ(b.links, 2u);
  EXPECT_NEAR(*b.offset_s, -20.0 + 0.007, 2.5 * *b.offset_sigma_s);
  EXPECT_FALSE(b.rate_measured);
  EXPECT_EQ(b.note, "rate not measured");
  EXPECT_GT(*b.drift_sigma_ppm, 40.0);
  EXPECT_LT(*b.drift_sigma_ppm, kRatePriorPpm);
  EXPECT_NEAR(*b.drift_ppm, 100.0, 2.5 * *b.drift_sigma_ppm);
  EXPECT_LT(*b.offset_sigma_s, 0.05);
  ASSERT_EQ(b.points.size(), 2u);

  // The stale code is left out of the solve and flagged; the rest agree to the millisecond.
  const DeviceClock& a = device(report, "A");
  EXPECT_EQ(a.renamed_to, "A cam");
  EXPECT_EQ(a.links, 6u);
  EXPECT_NEAR(*a.offset_s, 5.007, 0.05);
  EXPECT_LT(*a.residual_worst_ms, 100.0);
  std::vector<bool> flags;
  for (const LinkPoint& point : a.points) flags.push_back(point.flagged);
  EXPECT_EQ(std::ranges::count(flags, true), 1) << "only the stale code is flagged";
  for (const LinkPoint& point : a.points) {
    if (!point.flagged) continue;
    EXPECT_TRUE(point.dropped);
    EXPECT_NEAR(point.offset_s, 13.007, 0.05) << "read 8 s late";
  }
  EXPECT_EQ(report.flagged_links, 1u);
  EXPECT_FALSE(a.disagrees);
  EXPECT_FALSE(b.disagrees);
  EXPECT_FALSE(phone.disagrees) << "the reference's points only mirror its partners'";

  // One still dated to the second: the middle of that second, give or take a third of it.
  const DeviceClock& c = device(report, "C");
  EXPECT_TRUE(c.solved);
  EXPECT_NEAR(*c.offset_s, 1.5, 0.001);
  EXPECT_NEAR(*c.offset_sigma_s, 0.29, 0.01) << "the second's spread and the display frame's";
  EXPECT_NEAR(*c.drift_ppm, 0.0, 1e-9);
  EXPECT_NEAR(*c.drift_sigma_ppm, kRatePriorPpm, 0.01);
  EXPECT_EQ(c.note, "one linked reading: rate not measured");
  EXPECT_EQ(figure_with_error_text(c.offset_s, c.offset_sigma_s, 3, "-"), "1.500 \u00b1 0.291");
  EXPECT_EQ(figure_with_error_text(phone.offset_s, phone.offset_sigma_s, 3, "-"), "0.000");

  for (const char* label : {"D", "E"}) {
    EXPECT_FALSE(device(report, label).solved) << label;
    EXPECT_EQ(device(report, label).note, "not linked to the reference device") << label;
  }
}

TEST(ClockReportTest, ShowsTheOffsetBetweenACamerasVideosAndStills) {
  constexpr std::uint64_t kTwoHours = 7'200'000;
  Timeline timeline;
  for (std::uint64_t k = 0; k < 6; ++k) {
    const std::uint64_t shown = kStart + k * kMinute;
    // "V": stills in local time two hours ahead, videos in UTC, codes in both.
    const bool video = k % 2 == 1;
    timeline.entries.insert(
        link(shown, "V", video ? shown : shown + kTwoHours, video ? MediaKind::video : MediaKind::still));
    // "W": codes in its stills only; it recorded videos too.
    if (k < 3) timeline.entries.insert(link(shown, "W", shown + 1'000, MediaKind::still));
    // "S": stills only.
    if (k < 3) timeline.entries.insert(link(shown, "S", shown - 1'000, MediaKind::still));
  }
  timeline.entries.insert(
      TimelineEntry{DeviceTime{kStart + 30'000, CameraId{"W"}, MediaKind::video}, MediaCreated{"/u/w.mov"}});
  timeline.entries.insert(
      TimelineEntry{DeviceTime{kStart + 30'000, CameraId{"S"}, MediaKind::still}, MediaCreated{"/u/s.jpg"}});
  const ClockReport report = clock_report(timeline);
  ASSERT_EQ(report.failure, "");

  const DeviceClock& v = device(report, "V");
  EXPECT_EQ(v.video_offset_s, -7200.0);
  EXPECT_TRUE(v.video_offset_measured);
  EXPECT_EQ(video_offset_text(v, "-"), "-7200.000");
  EXPECT_NEAR(*v.offset_s, 7200.0 + 0.007, 0.001) << "the offset of its stills";
  EXPECT_NEAR(*v.drift_ppm, 0.0, 0.1);
  EXPECT_LT(*v.residual_worst_ms, 1.0) << "with its videos' own offset every link agrees";
  EXPECT_FALSE(v.disagrees);
  for (const LinkPoint& point : v.points)
    EXPECT_NEAR(point.offset_s, 7200.0 + 0.007, 0.001) << "videos plotted on the stills' clock";

  const DeviceClock& w = device(report, "W");
  EXPECT_EQ(w.video_offset_s, 0.0);
  EXPECT_FALSE(w.video_offset_measured);
  EXPECT_EQ(video_offset_text(w, "-"), "0.000 (file times)");

  const DeviceClock& s = device(report, "S");
  EXPECT_FALSE(s.video_offset_s);
  EXPECT_EQ(video_offset_text(s, "-"), "-");
  EXPECT_EQ(video_offset_text(device(report, "1"), ""), "");
}

TEST(ClockReportTest, AnEmptyTimelineReportsTheSolveFailure) {
  const ClockReport report = clock_report(Timeline());
  EXPECT_EQ(report.failure, "no devices");
  EXPECT_TRUE(report.devices.empty());
  EXPECT_FALSE(report.reference_label);
}

}  // namespace
}  // namespace orvane
