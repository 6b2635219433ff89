#include "data/lin_algebra.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data/timeline.hpp"

namespace orvane {

// Readable failure messages for the records under test.
void PrintTo(const ClientId& id, std::ostream* os) { *os << "ClientId(" << id.value << ")"; }
void PrintTo(const CameraId& id, std::ostream* os) { *os << "CameraId(" << id.value << ")"; }
void PrintTo(const CalibrationPoint& point, std::ostream* os) {
  *os << "(" << point.reading << ", " << point.global_time << ")";
}

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Key;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr std::uint64_t kMaxReading = std::numeric_limits<std::uint64_t>::max();

const DeviceId kR = ClientId{1};
const DeviceId kC = CameraId{"C"};
const DeviceId kD = CameraId{"D"};
const DeviceId kS = CameraId{"S"};
const DeviceId kT = CameraId{"T"};
const DeviceId kU = CameraId{"U"};
const DeviceId kV = CameraId{"V"};
const DeviceId kW = CameraId{"W"};
const DeviceId kX = CameraId{"X"};

DeviceTime at(const DeviceId& device, std::uint64_t reading) { return DeviceTime{reading, device}; }

// A clock link as input processing records it: the reading shown in a code and the
// filming device's reading when it saw the code.
void add_link(Timeline& timeline, const DeviceTime& shown, const DeviceTime& filmed) {
  timeline.entries.insert(TimelineEntry{shown, ClockOffset{filmed}});
}

Timeline with_links(const std::vector<ClockLink>& links) {
  Timeline timeline;
  for (const auto& [shown, filmed] : links) add_link(timeline, shown, filmed);
  timeline.absorb_clock_links();
  return timeline;
}

// Hands the solver the timeline's clock structures, as sorting does; moving keeps their order.
Result<ClockSolution> solve(Timeline& timeline) {
  return solve_clock_drift_multipliers(std::move(timeline.time_chains), std::move(timeline.chain_connections));
}

Matcher<CalibrationPoint> IsPoint(std::uint64_t reading, double global_time) {
  return AllOf(Field(&CalibrationPoint::reading, reading),
               Field(&CalibrationPoint::global_time, DoubleNear(global_time, 1e-6)));
}

// The first link of `links`, in their order, that names `device`, and the other device in it.
DeviceId first_partner(const DeviceId& device, const ChainConnections& links) {
  for (const auto& [first, second] : links) {
    if (first.device_id == device) return second.device_id;
    if (second.device_id == device) return first.device_id;
  }
  ADD_FAILURE() << "no link names the device";
  return device;
}

TEST(SolveClockDriftMultipliers, ReproducesTheWorkedExample) {
  Timeline timeline;
  timeline.time_chains[ClientId{1}];
  timeline.time_chains[ClientId{2}];
  // Both end up with two readings: the device met last wins the tie and is the reference R.
  const DeviceId r = std::next(timeline.time_chains.begin())->first;
  const DeviceId c = timeline.time_chains.begin()->first;
  add_link(timeline, at(c, 1000), at(r, 3000));
  add_link(timeline, at(c, 2000), at(r, 5000));
  timeline.absorb_clock_links();

  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  EXPECT_EQ(solution->t0, 1000u);
  EXPECT_THAT(solution->calibration,
              UnorderedElementsAre(Pair(r, ElementsAre(IsPoint(3000, 2000.0), IsPoint(5000, 4000.0))),
                                   Pair(c, ElementsAre(IsPoint(1000, 2000.0), IsPoint(2000, 4000.0)))));
}

TEST(SolveClockDriftMultipliers, FailsWithoutASystemToSolve) {
  struct Case {
    std::string name;
    std::vector<ClockLink> links;
    std::vector<DeviceTime> unlinked_readings;
    std::string message;
  };
  const std::string empty = "Cannot compute the SVD of an empty matrix.";
  const Case cases[] = {
      {"no chains at all", {}, {}, "no devices"},
      {"two devices joined by a single link", {{at(kC, 1000), at(kR, 3000)}}, {}, empty},
      {"one device with readings but no links", {}, {at(kR, 1000), at(kR, 2000)}, empty},
      {"a reference linked to single-reading devices only",
       {{at(kS, 500), at(kR, 1000)}, {at(kT, 700), at(kR, 2000)}},
       {},
       empty},
      {"multi-reading devices outside the reference's component",
       {{at(kS, 500), at(kR, 1000)},
        {at(kT, 700), at(kR, 2000)},
        {at(kU, 900), at(kR, 3000)},
        {at(kC, 100), at(kD, 200)},
        {at(kC, 300), at(kD, 400)}},
       {},
       empty},
  };
  for (const auto& test : cases) {
    Timeline timeline = with_links(test.links);
    for (const auto& reading : test.unlinked_readings)
      timeline.time_chains[reading.device_id].insert(reading.internal_clock);
    const auto solution = solve(timeline);
    ASSERT_FALSE(solution) << test.name;
    EXPECT_EQ(solution.error().message(), test.message) << test.name;
  }
}

TEST(SolveClockDriftMultipliers, FitsLinksInTheLeastSquaresSense) {
  struct Case {
    std::string name;
    std::vector<ClockLink> links;
    double offset;  // of C's line, whose multiplier is 1 in every case
  };
  const Case cases[] = {
      {"conflicting offsets are averaged",
       {{at(kC, 1000), at(kR, 3000)},
        {at(kC, 2000), at(kR, 4000)},
        {at(kC, 1000), at(kR, 3010)},
        {at(kC, 2000), at(kR, 4010)}},
       2005.0},
      {"a link within the reference changes no line",
       {{at(kC, 1000), at(kR, 3000)}, {at(kC, 2000), at(kR, 4000)}, {at(kR, 3000), at(kR, 5500)}},
       2000.0},
  };
  for (const auto& test : cases) {
    Timeline timeline = with_links(test.links);
    const auto solution = solve(timeline);
    ASSERT_TRUE(solution) << test.name << ": " << solution.error().message();
    EXPECT_EQ(solution->t0, 1000u) << test.name;
    EXPECT_THAT(solution->calibration.at(kC), ElementsAre(IsPoint(1000, test.offset), IsPoint(2000, test.offset + 1000)))
        << test.name;
    for (const auto& point : solution->calibration.at(kR))
      EXPECT_EQ(point.global_time, static_cast<double>(point.reading - 1000)) << test.name;
  }
}

// Four devices in a ring, two readings each: four links cannot fix three unknown lines, and
// the solution that is picked must still honour every link.
TEST(SolveClockDriftMultipliers, SolvesUnderdeterminedSystemsSoThatEveryLinkHolds) {
  const std::vector<ClockLink> links = {{at(kR, 1000), at(kC, 5000)},
                                        {at(kC, 6000), at(kD, 200)},
                                        {at(kD, 900), at(kU, 7000)},
                                        {at(kU, 7500), at(kR, 1800)}};
  Timeline timeline = with_links(links);
  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  EXPECT_EQ(solution->calibration.size(), 4u);
  for (const auto& [first, second] : links) {
    const auto first_global = get_global_time(*solution, first);
    const auto second_global = get_global_time(*solution, second);
    ASSERT_TRUE(first_global && second_global);
    EXPECT_NEAR(*first_global, *second_global, 1e-6) << first.internal_clock << " = " << second.internal_clock;
  }
}

// R is the reference; D runs at half R's rate; W is linked to nobody and holds the smallest reading.
TEST(SolveClockDriftMultipliers, GivesSingleReadingDevicesTheirFirstPartnersTime) {
  Timeline timeline;
  for (const std::uint64_t d : {9000, 14000, 19000}) add_link(timeline, at(kD, d), at(kR, 2 * d - 8000));
  add_link(timeline, at(kR, 40000), at(kV, 700));  // V: single reading, partner R
  add_link(timeline, at(kD, 14000), at(kS, 5000));  // S: single reading, partner D ...
  add_link(timeline, at(kS, 5000), at(kT, 6000));   // ... or T, itself single: only the first found counts
  timeline.entries.insert(TimelineEntry{at(kW, 100), ClockOffset{at(kW, 200)}});
  timeline.absorb_clock_links();
  const bool s_meets_d_first = first_partner(kS, timeline.chain_connections) == kD;

  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  const auto& calibration = solution->calibration;
  EXPECT_EQ(solution->t0, 100u);
  EXPECT_THAT(calibration.at(kR), ElementsAre(IsPoint(10000, 9900.0), IsPoint(20000, 19900.0),
                                              IsPoint(30000, 29900.0), IsPoint(40000, 39900.0)));
  EXPECT_THAT(calibration.at(kD), ElementsAre(IsPoint(9000, 9900.0), IsPoint(14000, 19900.0), IsPoint(19000, 29900.0)));
  EXPECT_THAT(calibration.at(kV), ElementsAre(IsPoint(700, 39900.0)));
  if (s_meets_d_first)
    EXPECT_THAT(calibration.at(kS), ElementsAre(IsPoint(5000, 19900.0)));
  else
    EXPECT_THAT(calibration, Not(Contains(Key(kS))));
  EXPECT_THAT(calibration, Not(Contains(Key(kT))));
  EXPECT_THAT(calibration, Not(Contains(Key(kW))));
}

// C's two links both lead to single-reading devices, so no equation mentions C's clock.
TEST(SolveClockDriftMultipliers, LeavesADeviceNoEquationMentionsUnsolved) {
  Timeline timeline;
  add_link(timeline, at(kV, 1000), at(kR, 10000));
  add_link(timeline, at(kW, 1000), at(kR, 20000));
  add_link(timeline, at(kU, 7000), at(kR, 30000));  // U bridges R and C
  add_link(timeline, at(kC, 500), at(kU, 7000));
  add_link(timeline, at(kC, 900), at(kX, 8000));  // X knows only C
  timeline.absorb_clock_links();
  const bool u_meets_r_first = first_partner(kU, timeline.chain_connections) == kR;

  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  const auto& calibration = solution->calibration;
  EXPECT_EQ(solution->t0, 500u);
  EXPECT_THAT(calibration.at(kR), ElementsAre(IsPoint(10000, 9500.0), IsPoint(20000, 19500.0), IsPoint(30000, 29500.0)));
  EXPECT_THAT(calibration.at(kV), ElementsAre(IsPoint(1000, 9500.0)));
  EXPECT_THAT(calibration.at(kW), ElementsAre(IsPoint(1000, 19500.0)));
  if (u_meets_r_first)
    EXPECT_THAT(calibration.at(kU), ElementsAre(IsPoint(7000, 29500.0)));
  else
    EXPECT_THAT(calibration, Not(Contains(Key(kU))));
  EXPECT_THAT(calibration, Not(Contains(Key(kC))));
  EXPECT_THAT(calibration, Not(Contains(Key(kX))));
}

// D is tied to R only through S, which has a single reading, and otherwise only to phone 6: no
// row that carries information reaches R, so neither D nor 6 may be dated (never at the origin,
// 1970, as a zero solution would put them). S itself still takes R's time.
TEST(SolveClockDriftMultipliers, LeavesDevicesTiedOnlyThroughSingleReadingsUnsolved) {
  const DeviceId phone6 = ClientId{6};
  Timeline timeline;
  for (const std::uint64_t r : {10000, 20000, 30000, 40000}) add_link(timeline, at(kV, r / 10), at(kR, r));
  add_link(timeline, at(kS, 5000), at(kR, 50000));  // R's fifth reading
  add_link(timeline, at(kS, 5000), at(kD, 70000));
  add_link(timeline, at(phone6, 100), at(kD, 80000));
  add_link(timeline, at(phone6, 200), at(kD, 90000));
  timeline.absorb_clock_links();
  const bool s_meets_r_first = first_partner(kS, timeline.chain_connections) == kR;

  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  const auto& calibration = solution->calibration;
  EXPECT_EQ(calibration.at(kR).size(), 5u);
  EXPECT_THAT(calibration, Not(Contains(Key(kD))));
  EXPECT_THAT(calibration, Not(Contains(Key(phone6))));
  if (s_meets_r_first) {
    EXPECT_THAT(calibration.at(kS), ElementsAre(IsPoint(5000, 50000.0 - 100.0)));
  }
  for (const auto& [device, points] : calibration)
    for (const auto& point : points) EXPECT_GT(point.global_time, 0.0) << "nothing at the origin";
}

// A device clock set `offset` ms away from true time at the start of the shoot, running at
// `rate` times true speed.
struct DriftingClock {
  DeviceId device;
  double offset;
  double rate;

  static constexpr double kShootStart = 1'700'000'000'000.0;

  double exact_reading(double since_start) const { return kShootStart + offset + rate * since_start; }
  std::uint64_t reading(double since_start) const {
    return static_cast<std::uint64_t>(std::llround(exact_reading(since_start)));
  }
  double instant_of(std::uint64_t reading) const {
    return (static_cast<double>(reading) - (kShootStart + offset)) / rate;
  }
};

// Two code-showing devices filmed in turn by two cameras over three hours. Camera B drifts
// 200 ppm (2.2 s over the shoot), so a fit of offsets alone would miss by far more than 1 ms.
TEST(SolveClockDriftMultipliers, PutsADriftingShootOnTheReferenceClock) {
  const DriftingClock camera_a{CameraId{"A"}, -3'600'000.0, 1.0 + 30e-6};
  const DriftingClock camera_b{CameraId{"B"}, 7'250'000.0, 1.0 + 200e-6};
  const DriftingClock codes_1{ClientId{1}, -12'345.0, 1.0 - 15e-6};
  const DriftingClock codes_2{ClientId{2}, 98'765.0, 1.0 + 5e-6};
  const DriftingClock* clocks[] = {&camera_a, &camera_b, &codes_1, &codes_2};
  constexpr double kShootLength = 3 * 3'600'000.0;

  Timeline timeline;
  auto film = [&](const DriftingClock& camera, double every, double first) {
    for (int k = 0; first + k * every < kShootLength; ++k) {
      const double instant = first + k * every;
      const DriftingClock& codes = k % 2 == 0 ? codes_1 : codes_2;
      add_link(timeline, at(codes.device, codes.reading(instant)), at(camera.device, camera.reading(instant)));
    }
  };
  film(camera_a, 120'000.0, 1'234.0);  // A films the most codes and is the reference
  film(camera_b, 180'000.0, 45'678.0);
  timeline.absorb_clock_links();

  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  ASSERT_EQ(solution->calibration.size(), 4u);
  const double origin = static_cast<double>(solution->t0);
  // Every reading, also before the first and after the last link, against the reference's reading
  // at the instant it really denotes.
  for (const DriftingClock* clock : clocks) {
    double worst = 0.0;
    for (double instant = -600'000.0; instant < kShootLength + 600'000.0; instant += 3'917.0) {
      const std::uint64_t reading = clock->reading(instant);
      const double truth = camera_a.exact_reading(clock->instant_of(reading)) - origin;
      const auto global = get_global_time(*solution, at(clock->device, reading));
      ASSERT_TRUE(global.has_value());
      worst = std::max(worst, std::abs(*global - truth));
    }
    EXPECT_LT(worst, 1.0) << testing::PrintToString(clock->device);
  }
}

// A recorder that films no code is placed by sound links alone: its readings land on the
// reference clock to the precision of its links, and a link that disagrees with the rest (a take
// matched against the wrong clip) is left out and named, while a vague link (two stamps cut to the
// second) barely pulls a clock the precise ones fix.
TEST(SolveClockDriftMultipliers, WeighsSoundLinksByTheirUncertaintyAndDropsOneThatDisagrees) {
  const DriftingClock camera{CameraId{"A"}, 0.0, 1.0};
  const DriftingClock codes{ClientId{1}, 55'000.0, 1.0 + 10e-6};
  const DriftingClock recorder{CameraId{"R"}, -5'400'000.0, 1.0 - 40e-6};
  constexpr double kShootLength = 2 * 3'600'000.0;

  Timeline timeline;
  for (double instant = 1'000.0; instant < kShootLength; instant += 300'000.0)
    add_link(timeline, at(codes.device, codes.reading(instant)), at(camera.device, camera.reading(instant)));
  const auto sound_link = [&](double instant, double error_ms, double sigma_ms) {
    const DeviceTime first = at(camera.device, camera.reading(instant + error_ms));
    const DeviceTime second = at(recorder.device, recorder.reading(instant));
    timeline.entries.insert(TimelineEntry{first, SoundLink{SoundLinkValue{second, sigma_ms, 0.0, 20.0, "a", "b"}}});
  };
  for (double instant = 600'000.0; instant < kShootLength; instant += 900'000.0) sound_link(instant, 0.0, 1.5);
  sound_link(2'000'000.0, 30'000.0, 1.5);  // 30 s off: a wrong match
  sound_link(3'000'000.0, 400.0, 410.0);   // within its own doubt
  timeline.absorb_clock_links();
  ASSERT_EQ(timeline.sound_links.size(), 10u);

  const auto solution =
      solve_clock_drift_multipliers(timeline.time_chains, timeline.chain_connections, timeline.sound_links);
  ASSERT_TRUE(solution) << solution.error().message();
  ASSERT_EQ(solution->dropped_links.size(), 1u);
  EXPECT_EQ(solution->dropped_links[0].first.internal_clock, camera.reading(2'000'000.0 + 30'000.0));
  const double origin = static_cast<double>(solution->t0);
  double worst = 0.0;
  for (double instant = 0.0; instant < kShootLength; instant += 61'000.0) {
    const auto global = get_global_time(*solution, at(recorder.device, recorder.reading(instant)));
    ASSERT_TRUE(global.has_value());
    worst = std::max(worst, std::abs(*global - (camera.exact_reading(instant) - origin)));
  }
  EXPECT_LT(worst, 5.0);
}

TEST(GetGlobalTime, InterpolatesAndExtrapolatesAlongThePoints) {
  struct Case {
    std::vector<CalibrationPoint> points;
    std::uint64_t reading;
    double expected;
  };
  const std::vector<CalibrationPoint> two = {{1000, 0.0}, {2000, 500.0}};
  const std::vector<CalibrationPoint> three = {{1000, 0.0}, {2000, 1000.0}, {3000, 3000.0}};
  const std::vector<CalibrationPoint> one = {{1000, 42.0}};
  const std::vector<CalibrationPoint> top = {{kMaxReading - 1000, 0.0}, {kMaxReading, 1000.0}};
  const std::vector<CalibrationPoint> bottom = {{0, 0.0}, {1000, 1000.0}};
  const Case cases[] = {
      {two, 1500, 250.0},
      {two, 1000, 0.0},
      {two, 2000, 500.0},
      {two, 3000, 1000.0},
      {two, 0, -500.0},
      {three, 2500, 2000.0},  // the segment holding the reading
      {three, 4000, 5000.0},  // the last segment's slope
      {three, 0, -1000.0},    // the first segment's slope
      {one, 0, 42.0},
      {one, 1000, 42.0},
      {one, 5000, 42.0},
      {top, kMaxReading - 500, 500.0},
      {top, kMaxReading, 1000.0},
      {top, 0, -static_cast<double>(kMaxReading - 1000)},
      {bottom, kMaxReading, 1000.0 + static_cast<double>(kMaxReading - 1000)},
  };
  for (const auto& test : cases) {
    const ClockSolution solution{{{kC, test.points}, {kD, {{0, 7.0}}}}, 0, {}};
    const auto global = get_global_time(solution, at(kC, test.reading));
    ASSERT_TRUE(global.has_value()) << test.reading;
    EXPECT_DOUBLE_EQ(*global, test.expected) << test.reading << " in " << testing::PrintToString(test.points);
  }
}

TEST(GetGlobalTime, IsAbsentForDevicesWithoutPoints) {
  const ClockSolution solution{{{kC, {{1000, 42.0}}}, {kD, {}}}, 0, {}};
  EXPECT_EQ(get_global_time(ClockSolution{{}, 0, {}}, at(kC, 1000)), std::nullopt);
  EXPECT_EQ(get_global_time(solution, at(kR, 1000)), std::nullopt);
  EXPECT_EQ(get_global_time(solution, at(kD, 1000)), std::nullopt);
  // The same number on a device of the other kind is another device.
  EXPECT_EQ(get_global_time(ClockSolution{{{ClientId{7}, {{1000, 42.0}}}}, 0, {}}, at(CameraId{"7"}, 1000)), std::nullopt);
}


// A camera whose stills run 100 ppm fast and whose videos read `video_ahead` ms ahead of its
// stills, give or take the jitter of a frame; `ms` is true time, which phone kR shows.
struct TwoClockCamera {
  DeviceId device = kC;
  std::int64_t video_ahead = 0;

  DeviceTime reading(double ms, MediaKind kind, std::int64_t jitter = 0) const {
    const auto still = static_cast<std::int64_t>(50'000'000 + std::llround(ms * 1.0001));
    return DeviceTime{static_cast<std::uint64_t>(still + (kind == MediaKind::video ? video_ahead + jitter : 0)), device,
                      kind};
  }
};

DeviceTime phone_at(double ms, const DeviceId& phone = kR) {
  return at(phone, 10'000'000 + static_cast<std::uint64_t>(std::llround(ms)));
}

// Codes filmed in stills at 0, 200 and 600 s and in videos at 100, 400 and 900 s.
Timeline two_kind_shoot(const TwoClockCamera& camera) {
  Timeline timeline;
  const std::int64_t jitter[] = {40, -30, 20};
  for (int i = 0; i < 3; ++i) {
    const double still_at = std::array{0.0, 200'000.0, 600'000.0}[i];
    const double video_at = std::array{100'000.0, 400'000.0, 900'000.0}[i];
    add_link(timeline, phone_at(still_at), camera.reading(still_at, MediaKind::still));
    add_link(timeline, phone_at(video_at), camera.reading(video_at, MediaKind::video, jitter[i]));
  }
  timeline.absorb_clock_links();
  return timeline;
}

TEST(SolveClockDriftMultipliers, GivesACamerasVideosTheirOwnOffsetSnappedToAWholeQuarterHour) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {-7'200'000, -7'200'000},  // stills in local time +02:00, videos in UTC
      {7'200'000, 7'200'000},    // the other way round: videos in local time
      {7'245'000, 7'200'000},    // within a minute of a zone: taken as the zone
      {-7'259'000, -7'200'000},
      {20'710'000, 20'700'000},  // +05:45
      {2'500, 0},                // agreeing kinds, give or take a few seconds
      {7'290'000, 7'290'000},    // a minute and a half off: kept as measured
      {-61'000, -61'000},
  };
  for (const auto& [ahead, expected] : cases) {
    const TwoClockCamera camera{kC, ahead};
    Timeline timeline = two_kind_shoot(camera);
    const auto solution = solve(timeline);
    ASSERT_TRUE(solution) << solution.error().message();
    ASSERT_TRUE(solution->video_offsets.contains(kC)) << ahead;
    EXPECT_EQ(solution->video_offsets.size(), 1u);
    if (expected % kQuarterHourMs == 0)
      EXPECT_EQ(solution->video_offsets.at(kC), expected) << ahead;
    else
      EXPECT_NEAR(static_cast<double>(solution->video_offsets.at(kC)), static_cast<double>(expected), 100.0) << ahead;
    if (ahead != expected && expected % kQuarterHourMs == 0) continue;  // snapped away from the truth
    // A still and a video of one instant, neither of them a link, land together on the common clock.
    for (const double instant : {-60'000.0, 300'000.0, 1'200'000.0}) {
      const auto still = get_global_time(*solution, camera.reading(instant, MediaKind::still));
      const auto video = get_global_time(*solution, camera.reading(instant, MediaKind::video));
      const auto phone = get_global_time(*solution, phone_at(instant));
      ASSERT_TRUE(still && video && phone);
      EXPECT_NEAR(*still, *phone, 100.0) << ahead << " at " << instant;
      EXPECT_NEAR(*video, *phone, 100.0) << ahead << " at " << instant;
    }
  }
}

TEST(SolveClockDriftMultipliers, AReferenceCameraGetsItsVideoOffsetToo) {
  // The camera films the codes of two phones, so it has the most readings.
  const TwoClockCamera camera{kC, 3'600'000};
  const DeviceId other = ClientId{2};
  Timeline timeline;
  const std::pair<double, MediaKind> films[] = {{0.0, MediaKind::still},       {100'000.0, MediaKind::video},
                                                {200'000.0, MediaKind::still}, {300'000.0, MediaKind::video},
                                                {400'000.0, MediaKind::still}, {500'000.0, MediaKind::video}};
  for (std::size_t i = 0; i < std::size(films); ++i)
    add_link(timeline, phone_at(films[i].first, i < 3 ? kR : other), camera.reading(films[i].first, films[i].second));
  timeline.absorb_clock_links();
  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  EXPECT_EQ(solution->video_offsets, (VideoOffsets{{kC, 3'600'000}}));
  // The reference's global time is its stills' reading.
  const DeviceTime video = camera.reading(250'000.0, MediaKind::video);
  const DeviceTime still = camera.reading(250'000.0, MediaKind::still);
  const auto video_global = get_global_time(*solution, video);
  ASSERT_TRUE(video_global);
  EXPECT_NEAR(*video_global, static_cast<double>(still.internal_clock - solution->t0), 1e-6);
  for (std::size_t i = 0; i < std::size(films); ++i)
    EXPECT_NEAR(*get_global_time(*solution, phone_at(films[i].first, i < 3 ? kR : other)),
                *get_global_time(*solution, camera.reading(films[i].first, films[i].second)), 1e-3);
}

// The same points, global times equal but for the rounding of another order of the links.
void expect_same_calibration(const CalibrationMap& got, const CalibrationMap& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [device, points] : expected) {
    ASSERT_TRUE(got.contains(device));
    ASSERT_EQ(got.at(device).size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_THAT(got.at(device)[i], IsPoint(points[i].reading, points[i].global_time));
  }
}

// Without links of both kinds, or with too few to fix a line and an offset, a camera keeps one
// clock and the solution is the one readings without kinds give.
TEST(SolveClockDriftMultipliers, CamerasWithOneKindOrTooFewReadingsKeepOneClock) {
  const auto without_kinds = [](const Timeline& timeline) {
    TimeChains chains = timeline.time_chains;
    ChainConnections links;
    for (ClockLink link : timeline.chain_connections) {
      link.first.kind = link.second.kind = std::nullopt;
      links.insert(link);
    }
    return solve_clock_drift_multipliers(chains, links);
  };
  const TwoClockCamera camera{kC, -7'200'000};
  Timeline stills_only;
  for (const double instant : {0.0, 200'000.0, 600'000.0})
    add_link(stills_only, phone_at(instant), camera.reading(instant, MediaKind::still));
  Timeline two_readings;
  add_link(two_readings, phone_at(0.0), camera.reading(0.0, MediaKind::still));
  add_link(two_readings, phone_at(100'000.0), camera.reading(100'000.0, MediaKind::video));
  for (Timeline* timeline : {&stills_only, &two_readings}) {
    timeline->absorb_clock_links();
    const auto solution = solve_clock_drift_multipliers(timeline->time_chains, timeline->chain_connections);
    const auto plain = without_kinds(*timeline);
    ASSERT_TRUE(solution && plain);
    EXPECT_TRUE(solution->video_offsets.empty());
    expect_same_calibration(solution->calibration, plain->calibration);
    EXPECT_EQ(solution->t0, plain->t0);
  }
  // Kinds that agree snap to no offset, and the lines are those of one clock.
  Timeline agreeing = two_kind_shoot(TwoClockCamera{kC, 0});
  const auto solution = solve_clock_drift_multipliers(agreeing.time_chains, agreeing.chain_connections);
  const auto plain = without_kinds(agreeing);
  ASSERT_TRUE(solution && plain);
  EXPECT_EQ(solution->video_offsets, (VideoOffsets{{kC, 0}}));
  expect_same_calibration(solution->calibration, plain->calibration);
}

}  // namespace
}  // namespace orvane
