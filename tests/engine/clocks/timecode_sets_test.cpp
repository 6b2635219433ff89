#include "engine/clocks/timecode_sets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/clocks/clock_solve.hpp"

namespace orvane {
namespace {

constexpr std::uint64_t kStart = 1'709'632'800'000;  // the slate's clock, which is true time
const DeviceId kSlate = ClientId{2};

// A camera or recorder: its own clock against true time, and the generator its timecode comes
// from, if any.
struct Camera {
  std::string name;
  double own_ms;
  bool films_codes;
  std::optional<double> generator_ahead_ms;  // the generator's time of day against true time
  // A recorder's time reference: its timecode is its own stamp.
  bool timecode_is_own_clock = false;
  // The camera listed before whose clips share their sound with this one's.
  std::optional<std::size_t> sound_with = std::nullopt;
};

DeviceTime reading(const DeviceId& device, double at_ms) {
  return DeviceTime{static_cast<std::uint64_t>(std::llround(static_cast<double>(kStart) + at_ms)), device,
                    MediaKind::video, std::nullopt, 1};
}

// The true time the camera listed `index`-th starts its clip of `minute`: each camera a few
// seconds after the one before.
double clip_start_ms(std::size_t index, int minute) { return minute * 60'000.0 + static_cast<double>(index) * 5'000.0; }

// Every camera films a clip each minute: the slate's codes where it films them, its timecode
// where it carries any, all read on the one generator processing knows of, and the sound it
// shares with another camera's clip of the same minute.
Timeline shoot(const std::vector<Camera>& cameras) {
  Timeline timeline;
  for (std::size_t index = 0; index < cameras.size(); ++index)
    for (int minute = 0; minute < 4; ++minute) {
      const Camera& camera = cameras[index];
      const double at = clip_start_ms(index, minute);
      const DeviceTime own = reading(CameraId{camera.name}, at + camera.own_ms);
      if (camera.films_codes)
        timeline.entries.insert(TimelineEntry{reading(kSlate, at), ClockOffset{own}});
      if (camera.generator_ahead_ms)
        timeline.entries.insert(
            TimelineEntry{reading(TimecodeId{"1"}, at + *camera.generator_ahead_ms), ClockOffset{own}});
      if (camera.timecode_is_own_clock)
        timeline.entries.insert(TimelineEntry{reading(TimecodeId{"1"}, at + camera.own_ms), ClockOffset{own}});
      if (camera.sound_with) {
        const Camera& other = cameras[*camera.sound_with];
        const double lag_s = (at - clip_start_ms(*camera.sound_with, minute)) / 1000.0;
        timeline.entries.insert(TimelineEntry{reading(CameraId{other.name}, at + other.own_ms),
                                              SoundLink{SoundLinkValue{own, 1.0, lag_s, 20.0, other.name, camera.name}}});
      }
    }
  return absorbed_for_solve(std::move(timeline));
}

std::string generator_of(const Timeline& absorbed, const std::string& camera) {
  for (const auto& [first, second] : absorbed.chain_connections)
    if (second.device_id == DeviceId{CameraId{camera}} && std::holds_alternative<TimecodeId>(first.device_id))
      return std::get<TimecodeId>(first.device_id).value;
  return "";
}

struct Case {
  std::string name;
  std::vector<Camera> cameras;
  std::vector<std::pair<std::string, std::string>> generators;  // camera, its set's generator
};

TEST(TimecodeSets, EachSetOfJammedDevicesGetsItsOwnGeneratorAndEveryCameraLandsOnTrueTime) {
  const std::vector<Case> cases = {
      {"one generator: every camera on it",
       {{"A", 12'000, true, 7'320}, {"B", -4'000, true, 7'320}, {"C", 3'600'000, false, 7'320}},
       {{"A", "1"}, {"B", "1"}, {"C", "1"}}},
      // B's box free-runs five minutes off: codes place both A and B, so their timecodes are
      // seen to disagree. C, placed by nothing but its timecode, joins the larger set.
      {"two generators told apart by the codes",
       {{"A", 12'000, true, 7'320}, {"C", 3'600'000, false, 7'320}, {"D", 900, false, 7'320},
        {"B", -4'000, true, 300'000}},
       {{"A", "1"}, {"B", "2"}, {"C", "1"}, {"D", "1"}}},
      {"cameras placed by their timecode alone",
       {{"C", 3'600'000, false, 7'320}, {"D", 900, false, 7'320}},
       {{"C", "1"}, {"D", "1"}}},
      // A recorder on the set's timecode, its time reference its own clock: the sound it shares
      // places it, and its timecode then agrees with the set's.
      {"a jammed recorder placed by sound joins the set",
       {{"A", 12'000, true, 7'320}, {"C", 3'600'000, false, 7'320}, {"R", 7'320, false, {}, true, 0}},
       {{"A", "1"}, {"C", "1"}, {"R", "1"}}},
      // Its timecode disagrees with A's: a set of its own, with no generator to find, as sound
      // placed it already.
      {"a free-running recorder placed by sound is on no generator",
       {{"A", 12'000, true, 7'320}, {"C", 3'600'000, false, 7'320}, {"R", 65'000, false, {}, true, 0}},
       {{"A", "1"}, {"C", "1"}, {"R", ""}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Timeline absorbed = shoot(test.cameras);
    for (const auto& [camera, generator] : test.generators) EXPECT_EQ(generator_of(absorbed, camera), generator) << camera;
    const auto solution =
        solve_clock_drift_multipliers(absorbed.time_chains, absorbed.chain_connections, absorbed.sound_links);
    ASSERT_TRUE(solution) << solution.error().message();
    EXPECT_TRUE(solution->dropped_links.empty());
    // Each camera's last clip lies where true time puts it, against the first camera's.
    const auto global = [&](std::size_t index) {
      const Camera& camera = test.cameras[index];
      return get_global_time(*solution, reading(CameraId{camera.name}, clip_start_ms(index, 3) + camera.own_ms));
    };
    const auto first = global(0);
    ASSERT_TRUE(first);
    for (std::size_t index = 1; index < test.cameras.size(); ++index) {
      const auto placed = global(index);
      ASSERT_TRUE(placed) << test.cameras[index].name;
      EXPECT_NEAR(*placed - *first, clip_start_ms(index, 3) - clip_start_ms(0, 3), 2.0) << test.cameras[index].name;
    }
  }
}

// Two recorders free-running on their own clocks, sharing sound with nothing: their time
// references would tie both to the set's generator, and so to each other.
TEST(TimecodeSets, ARecorderWhoseTimecodeIsItsOwnClockAndThatNothingPlacesIsOnNoGenerator) {
  const Timeline absorbed = shoot({{"A", 12'000, true, 7'320},
                                   {"R1", 65'000, false, {}, true},
                                   {"R2", -200'000, false, {}, true}});
  EXPECT_EQ(generator_of(absorbed, "A"), "1");
  EXPECT_EQ(generator_of(absorbed, "R1"), "");
  EXPECT_EQ(generator_of(absorbed, "R2"), "");
  EXPECT_FALSE(absorbed.time_chains.contains(CameraId{"R1"}));
  const auto solution =
      solve_clock_drift_multipliers(absorbed.time_chains, absorbed.chain_connections, absorbed.sound_links);
  ASSERT_TRUE(solution) << solution.error().message();
  EXPECT_FALSE(solution->fits.contains(CameraId{"R1"}));
  EXPECT_FALSE(solution->fits.contains(CameraId{"R2"}));
}

}  // namespace
}  // namespace orvane
