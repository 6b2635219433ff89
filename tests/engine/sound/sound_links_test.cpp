#include "engine/sound/sound_links.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace orvane {
namespace {

const DeviceId kCamera = CameraId{"Acme-A"};
const DeviceId kRecorder = CameraId{"MixPre-6"};

// A link relates the instant the second file started: the first device's reading then is its
// file's start plus the lag, whichever file began first; its doubt is that of both stamps.
TEST(SoundLinkEntry, RelatesTheSecondFilesStartOnBothClocksWithTheStampsDoubt) {
  struct Case {
    std::uint64_t first_start, second_start;
    double lag_s;
    std::uint64_t first_reading;
    double sigma_ms;
  };
  const double second = 1000.0 / std::sqrt(12.0);
  const Case cases[] = {
      {1'000'000, 5'000'123, 2.5, 1'002'500, std::sqrt(second * second + 2.0)},  // to the second, and to the millisecond
      {1'000'000, 5'000'000, -1.2504, 998'750, std::sqrt(2 * second * second + 1.0)},  // the second began first
      {1'000'251, 5'000'123, 0.0, 1'000'251, std::sqrt(3.0)},  // both stamped to the millisecond
  };
  for (const Case& c : cases) {
    const TimelineEntry entry = sound_link_entry(DeviceTime{c.first_start, kCamera, MediaKind::video},
                                                 DeviceTime{c.second_start, kRecorder}, c.lag_s, 20.0, "a.mov", "b.wav");
    const auto* link = std::get_if<SoundLink>(&entry.val);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(entry.time.internal_clock, c.first_reading) << c.lag_s;
    EXPECT_EQ(entry.time.device_id, kCamera);
    EXPECT_EQ(entry.time.kind, MediaKind::video) << "the reading stays on its kind's clock";
    EXPECT_EQ(link->value.other, (DeviceTime{c.second_start, kRecorder}));
    EXPECT_NEAR(link->value.sigma_ms, c.sigma_ms, 1e-9) << c.lag_s;
    EXPECT_EQ(link->value.first_file, "a.mov");
    EXPECT_EQ(link->value.second_file, "b.wav");
  }
}

}  // namespace
}  // namespace orvane
