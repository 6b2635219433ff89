#include "engine/clocks/clock_solve.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/timeline/timeline.hpp"

namespace orvane {

void PrintTo(const ClientId& id, std::ostream* os) { *os << "ClientId(" << id.value << ")"; }
void PrintTo(const CameraId& id, std::ostream* os) { *os << "CameraId(" << id.value << ")"; }

namespace {

constexpr std::uint64_t kMaxReading = std::numeric_limits<std::uint64_t>::max();
constexpr double kHour = 3'600'000.0;
constexpr double kDay = 24 * kHour;

const DeviceId kR = ClientId{1};
const DeviceId kC = CameraId{"C"};
const DeviceId kD = CameraId{"D"};

DeviceTime at(const DeviceId& device, std::uint64_t reading) { return DeviceTime{reading, device}; }

// A clock link as input processing records it: the reading shown in a code and the filming
// device's reading when it saw the code.
void add_link(Timeline& timeline, const DeviceTime& shown, const DeviceTime& filmed) {
  timeline.entries.insert(TimelineEntry{shown, ClockOffset{filmed}});
}

Timeline with_links(const std::vector<ClockLink>& links) {
  Timeline timeline;
  for (const auto& [shown, filmed] : links) add_link(timeline, shown, filmed);
  timeline.absorb_clock_links();
  return timeline;
}

Result<ClockSolution> solve(const Timeline& timeline, const RatePriors& priors = {}) {
  return solve_clock_drift_multipliers(timeline.time_chains, timeline.chain_connections, timeline.sound_links, priors);
}

// A device clock of known offset and rate. Instants are milliseconds of true time after the start
// of the shoot; the phone kR that shows the codes keeps true time and is the reference.
struct Clock {
  DeviceId device;
  double offset_ms = 0.0;
  double ppm = 0.0;  // how much faster than true time it runs

  static constexpr double kShootStart = 1'700'000'000'000.0;

  double reads(double instant) const { return kShootStart + offset_ms + instant * (1.0 + ppm * 1e-6); }
  double instant_of(std::uint64_t reading) const {
    return (static_cast<double>(reading) - kShootStart - offset_ms) / (1.0 + ppm * 1e-6);
  }
  // A still dated to the whole second, the part of the second cut off.
  DeviceTime still(double instant) const {
    return DeviceTime{static_cast<std::uint64_t>(std::floor(reads(instant) / 1000.0)) * 1000, device, MediaKind::still};
  }
  // A still dated to the millisecond (a sub-second stamp), never on a round figure.
  DeviceTime precise_still(double instant) const {
    auto reading = static_cast<std::uint64_t>(std::llround(reads(instant)));
    if (reading % 10 == 0) ++reading;
    return DeviceTime{reading, device, MediaKind::still};
  }
  // Frame `frame` (at ten a second) of a clip that started at `clip_instant`, its start dated to
  // the whole second.
  DeviceTime frame_of(double clip_instant, int frame) const {
    const auto start = static_cast<std::uint64_t>(std::floor(reads(clip_instant) / 1000.0)) * 1000;
    return DeviceTime{start + static_cast<std::uint64_t>(frame) * 100, device, MediaKind::video, start};
  }
  double frame_instant(double clip_instant, int frame) const {
    return instant_of(static_cast<std::uint64_t>(std::llround(reads(clip_instant)))) + frame * 100.0;
  }
  // How much faster true time runs than this clock, as the solve states a rate.
  double solved_rate() const { return (1.0 / (1.0 + ppm * 1e-6) - 1.0) * 1e6; }
};

const Clock kPhone{kR, 0.0, 0.0};

// The phone's code on the screen a camera films at `instant`: shown up to a display frame earlier.
DeviceTime code_at(double instant, std::mt19937& random) {
  const double shown = instant - std::uniform_real_distribution<double>(0.0, 40.0)(random);
  return at(kR, static_cast<std::uint64_t>(std::llround(kPhone.reads(shown))));
}

// The true global time of a reading: the phone's reading at the instant it denotes, after t0.
double truth(const ClockSolution& solution, const Clock& clock, std::uint64_t reading) {
  return kPhone.reads(clock.instant_of(reading)) - static_cast<double>(solution.t0);
}

// Whole-second stills of three quartz clocks, codes filmed at the given instants of each day;
// each clock's offset and rate and where it stands at the end of the day lie within about two of
// their stated standard errors of the truth, and the rate's doubt shrinks as the span grows.
TEST(SolveClockDriftMultipliers, HoldsTheTruthWithinItsStatedUncertaintyFromABurstToAWeek) {
  const std::vector<Clock> cameras = {
      {CameraId{"A"}, -3'600'000.0, 35.0}, {CameraId{"B"}, 7'250'123.0, -22.0}, {CameraId{"C"}, 1'234.5, 20.0}};
  struct Case {
    std::string name;
    std::vector<double> instants;  // of the codes each camera films
    double end;                    // the last take, whose still is checked
  };
  const std::vector<double> burst = {0.0, 7'000.0, 15'000.0};
  std::vector<double> day = burst;
  for (const double hour : {2.0, 4.0, 6.0, 8.0}) day.push_back(hour * kHour);
  std::vector<double> week;
  for (int d = 0; d < 7; ++d)
    for (const double instant : day) week.push_back(d * kDay + instant);
  const Case cases[] = {{"a morning burst", burst, 10 * kHour},
                        {"a day", day, 10 * kHour},
                        {"a week of days", week, 6 * kDay + 10 * kHour}};

  std::vector<double> rate_sigmas;
  for (const Case& test : cases) {
    std::mt19937 random(7);
    Timeline timeline;
    for (const Clock& camera : cameras)
      for (const double instant : test.instants) {
        const double jitter = std::uniform_real_distribution<double>(0.0, 2'000.0)(random);
        add_link(timeline, code_at(instant + jitter, random), camera.still(instant + jitter));
      }
    timeline.absorb_clock_links();
    const auto solution = solve(timeline);
    ASSERT_TRUE(solution) << test.name << ": " << solution.error().message();
    EXPECT_EQ(solution->reference, std::optional(kR)) << test.name;
    EXPECT_TRUE(solution->dropped_links.empty()) << test.name;
    double sigma_sum = 0.0;
    for (const Clock& camera : cameras) {
      const std::string what = test.name + ", camera " + device_label(camera.device);
      ASSERT_TRUE(solution->fits.contains(camera.device)) << what;
      const ClockFit& fit = solution->fits.at(camera.device);
      EXPECT_NEAR(fit.rate_ppm, camera.solved_rate(), 2.5 * fit.rate_sigma_ppm()) << what;
      EXPECT_LE(std::fabs(fit.rate_ppm), kRatePriorPpm) << what;
      sigma_sum += fit.rate_sigma_ppm();
      const DeviceTime last = camera.still(test.end);
      const auto global = get_global_time(*solution, last);
      const auto sigma = global_time_sigma(*solution, last);
      ASSERT_TRUE(global && sigma) << what;
      EXPECT_NEAR(*global, kPhone.reads(test.end) - static_cast<double>(solution->t0), 2.5 * *sigma) << what;
      EXPECT_EQ(fit.rate_measured, test.name != "a morning burst") << what;
    }
    rate_sigmas.push_back(sigma_sum / static_cast<double>(cameras.size()));
  }
  // A burst leaves the rate to its prior; a day measures it; a week measures it far better.
  EXPECT_NEAR(rate_sigmas[0], kRatePriorPpm, 1.0);
  EXPECT_GT(rate_sigmas[0], 3.0 * rate_sigmas[1]);
  EXPECT_GT(rate_sigmas[1], 3.0 * rate_sigmas[2]);
}

// The same codes filmed by a camera that dates its stills to the millisecond and by one that
// dates them to the second: the first's offset is known to a few milliseconds, the second's to a
// fraction of its second, and both lie where they truly are, not half a second early.
TEST(SolveClockDriftMultipliers, WeighsEachReadingByItsPrecision) {
  const Clock precise{kC, 12'345.0, 10.0};
  const Clock whole{kD, -54'321.0, -10.0};
  std::mt19937 random(3);
  Timeline timeline;
  for (double instant = 0.0; instant < 60'000.0; instant += 6'100.0) {
    add_link(timeline, code_at(instant, random), precise.precise_still(instant));
    add_link(timeline, code_at(instant + 333.0, random), whole.still(instant + 333.0));
  }
  timeline.absorb_clock_links();
  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  const DeviceTime precise_reading = precise.precise_still(30'000.0);
  const DeviceTime whole_reading = whole.still(30'000.0);
  const double precise_sigma = solution->fits.at(kC).sigma_ms(
      static_cast<double>(precise_reading.internal_clock - solution->t0), solution->t0);
  const double whole_sigma =
      solution->fits.at(kD).sigma_ms(static_cast<double>(whole_reading.internal_clock - solution->t0), solution->t0);
  EXPECT_LT(precise_sigma, 25.0);
  EXPECT_GT(whole_sigma, 60.0);
  EXPECT_LT(whole_sigma, 200.0);
  // A whole-second stamp stands for the middle of its second.
  const double instant = whole.instant_of(whole_reading.internal_clock) + 500.0;
  EXPECT_NEAR(*get_global_time(*solution, whole_reading), kPhone.reads(instant) - static_cast<double>(solution->t0),
              2.5 * whole_sigma);
  EXPECT_NEAR(*get_global_time(*solution, precise_reading),
              truth(*solution, precise, precise_reading.internal_clock), 2.5 * precise_sigma + 1.0);
}

// A camera films the codes only at the head of two clips four hours apart: the forty readings of
// a clip are exact relative to each other but share its start stamp's second, so they tell the
// camera's clock no better than two readings would, and say so.
TEST(SolveClockDriftMultipliers, ReadingsOfOneClipShareTheErrorOfItsStartStamp) {
  const Clock camera{kC, 4'321'000.0, 25.0};
  std::mt19937 random(11);
  Timeline timeline;
  for (const double clip : {1'000.0, 4 * kHour}) {
    for (int frame = 0; frame < 20; ++frame)
      add_link(timeline, code_at(camera.frame_instant(clip, frame), random), camera.frame_of(clip, frame));
  }
  timeline.absorb_clock_links();
  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  EXPECT_TRUE(solution->dropped_links.empty());
  const ClockFit& fit = solution->fits.at(kC);
  // Two stamps a second wide: about 290 / sqrt(2) ms, not 290 / sqrt(40).
  EXPECT_GT(std::sqrt(fit.offset_variance), 120.0);
  for (const double clip : {1'000.0, 2 * kHour, 4 * kHour}) {
    const DeviceTime start = camera.frame_of(clip, 0);
    DeviceTime file{start.internal_clock, kC, MediaKind::video};
    const auto global = get_global_time(*solution, file);
    const auto sigma = global_time_sigma(*solution, file);
    ASSERT_TRUE(global && sigma);
    const double truth = kPhone.reads(camera.frame_instant(clip, 0)) - static_cast<double>(solution->t0);
    EXPECT_NEAR(*global, truth, 2.5 * *sigma);
    // A clip that showed codes starts where its codes put it, whatever second its stamp was cut to.
    if (clip != 2 * kHour) {
      EXPECT_NEAR(*global, truth, 60.0) << clip;
    }
  }
}

// A code filmed off a stale screen, and two stills a copy restamped (dated a second apart, their
// codes 13 minutes apart): each is dropped and named, no rate beyond what a clock can run at is
// accepted, and the rest of the day stands as it would without them.
TEST(SolveClockDriftMultipliers, DropsAndNamesReadingsThatDisagreeWithoutBendingTheRest) {
  const Clock camera{kC, 600'000.0, 30.0};
  const Clock restamped{kD, -120'000.0, 0.0};
  std::mt19937 random(5);
  Timeline timeline;
  for (double instant = 0.0; instant < 8 * kHour; instant += kHour)
    add_link(timeline, code_at(instant, random), camera.precise_still(instant));
  const Timeline clean = [&] {
    Timeline copy = timeline;
    copy.absorb_clock_links();
    return copy;
  }();
  const DeviceTime stale_still = camera.precise_still(5.5 * kHour);
  add_link(timeline, code_at(5.5 * kHour - 600'000.0, random), stale_still);
  const DeviceTime first_restamped{static_cast<std::uint64_t>(restamped.reads(3 * kHour) / 1000.0) * 1000, kD,
                                   MediaKind::still};
  const DeviceTime second_restamped{first_restamped.internal_clock + 1000, kD, MediaKind::still};
  add_link(timeline, code_at(3 * kHour, random), first_restamped);
  add_link(timeline, code_at(3 * kHour + 13 * 60'000.0, random), second_restamped);
  timeline.absorb_clock_links();

  const auto solution = solve(timeline);
  const auto without = solve(clean);
  ASSERT_TRUE(solution && without);
  ASSERT_EQ(solution->dropped_links.size(), 2u);
  std::vector<DeviceId> dropped_devices;
  for (const auto& [shown, filmed] : solution->dropped_links) dropped_devices.push_back(filmed.device_id);
  EXPECT_THAT(dropped_devices, ::testing::UnorderedElementsAre(kC, kD));
  for (const auto& [device, fit] : solution->fits) EXPECT_LE(std::fabs(fit.rate_ppm), kMaxRatePpm);
  const ClockFit& fit = solution->fits.at(kC);
  const ClockFit& clean_fit = without->fits.at(kC);
  EXPECT_NEAR(fit.rate_ppm, clean_fit.rate_ppm, 1e-6);
  EXPECT_NEAR(*get_global_time(*solution, stale_still), *get_global_time(*without, stale_still), 1e-3);
  // The restamped camera keeps one of its two readings: an offset, its rate the prior's.
  EXPECT_FALSE(solution->fits.at(kD).rate_measured);
  EXPECT_NEAR(solution->fits.at(kD).rate_ppm, 0.0, 1e-6);
}

// A camera whose clock was set ten minutes on at midday: the solve keeps the morning's line, leaves
// the afternoon's links out and names the jump, instead of fitting a rate through both.
TEST(SolveClockDriftMultipliers, ReportsAClockSetAnewMidDayAsAJump) {
  const Clock camera{kC, 600'000.0, 20.0};
  std::mt19937 random(4);
  Timeline timeline;
  std::vector<std::uint64_t> afternoon;
  for (double instant = 0.0; instant < 8 * kHour; instant += kHour) {
    DeviceTime filmed = camera.precise_still(instant);
    if (instant >= 5 * kHour) {
      filmed.internal_clock += 600'000;
      afternoon.push_back(filmed.internal_clock);
    }
    add_link(timeline, code_at(instant, random), filmed);
  }
  timeline.absorb_clock_links();
  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  EXPECT_EQ(solution->dropped_links.size(), 3u);
  ASSERT_EQ(solution->jumps.size(), 1u);
  const ClockJump& jump = solution->jumps.front();
  EXPECT_EQ(jump.device, kC);
  EXPECT_EQ(jump.after, afternoon.front());
  EXPECT_NEAR(jump.jump_ms, 600'000.0, 50.0);
  EXPECT_EQ(jump.links, 3u);
  EXPECT_LE(std::fabs(solution->fits.at(kC).rate_ppm), kMaxRatePpm);
  // Misread codes scattered through the day are no jump.
  Timeline scattered;
  for (double instant = 0.0; instant < 8 * kHour; instant += kHour) {
    const double stale = instant == 2 * kHour ? 300'000.0 : instant == 6 * kHour ? 90'000.0 : 0.0;
    add_link(scattered, code_at(instant - stale, random), camera.precise_still(instant));
  }
  scattered.absorb_clock_links();
  const auto misread = solve(scattered);
  ASSERT_TRUE(misread);
  EXPECT_EQ(misread->dropped_links.size(), 2u);
  EXPECT_TRUE(misread->jumps.empty());
}

// A camera linked by one reading gets its offset and the prior's rate; with an earlier day's rate
// for it, that rate and its doubt, and the fit says where the rate came from.
TEST(SolveClockDriftMultipliers, ADeviceWithOneReadingTakesItsRateFromItsPrior) {
  const Clock camera{kC, 98'765.0, -30.0};
  std::mt19937 random(1);
  Timeline timeline;
  add_link(timeline, code_at(1'000.0, random), camera.precise_still(1'000.0));
  const Clock other{kD, 1'000.0, 0.0};
  add_link(timeline, code_at(2'000.0, random), other.precise_still(2'000.0));
  add_link(timeline, code_at(9'000.0, random), other.precise_still(9'000.0));
  timeline.absorb_clock_links();

  const auto plain = solve(timeline);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_NEAR(plain->fits.at(kC).rate_ppm, 0.0, 1e-6);
  EXPECT_NEAR(plain->fits.at(kC).rate_sigma_ppm(), kRatePriorPpm, 1e-6);
  EXPECT_FALSE(plain->fits.at(kC).rate_from_earlier_day);

  const auto remembered = solve(timeline, {{kC, RatePrior{camera.solved_rate(), 0.5}}});
  ASSERT_TRUE(remembered) << remembered.error().message();
  const ClockFit& fit = remembered->fits.at(kC);
  EXPECT_NEAR(fit.rate_ppm, camera.solved_rate(), 1e-3);
  EXPECT_NEAR(fit.rate_sigma_ppm(), 0.5, 1e-3);
  EXPECT_TRUE(fit.rate_from_earlier_day);
  // Ten hours on, the remembered rate keeps the camera's time where it is.
  const DeviceTime evening = camera.precise_still(10 * kHour);
  EXPECT_NEAR(*get_global_time(*remembered, evening), truth(*remembered, camera, evening.internal_clock),
              2.5 * *global_time_sigma(*remembered, evening));
  EXPECT_GT(std::fabs(*get_global_time(*plain, evening) - truth(*plain, camera, evening.internal_clock)), 500.0);
}

// Which link a hash set lists first changes nothing: the same links in other orders and tables
// give the same reference and the same lines.
TEST(SolveClockDriftMultipliers, DoesNotDependOnTheOrderItIsGivenTheLinks) {
  std::mt19937 random(9);
  const Clock cameras[] = {{kC, 1'000.0, 12.0}, {kD, -2'000.0, -7.0}, {CameraId{"E"}, 500.0, 3.0}};
  std::vector<ClockLink> links;
  for (const Clock& camera : cameras)
    for (double instant = 0.0; instant < 3 * kHour; instant += 1'800'000.0 + 17.0 * links.size())
      links.push_back({code_at(instant, random), camera.still(instant)});
  Timeline forward = with_links(links);
  std::ranges::reverse(links);
  Timeline backward;
  backward.entries.reserve(1000);
  for (const auto& [shown, filmed] : links) add_link(backward, shown, filmed);
  backward.absorb_clock_links();
  const auto a = solve(forward);
  const auto b = solve(backward);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->reference, b->reference);
  ASSERT_EQ(a->fits.size(), b->fits.size());
  for (const auto& [device, fit] : a->fits) {
    ASSERT_TRUE(b->fits.contains(device));
    EXPECT_NEAR(fit.offset_ms, b->fits.at(device).offset_ms, 1e-6);
    EXPECT_NEAR(fit.rate_ppm, b->fits.at(device).rate_ppm, 1e-9);
  }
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
      {"one device with readings but no links", {}, {at(kR, 1000), at(kR, 2000)}, empty},
      {"linked devices outside the reference's component",
       {{at(kC, 100), at(kD, 200)}, {at(kC, 300), at(kD, 400)}},
       {at(kR, 1000), at(kR, 2000)},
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

// Devices the reference's links never reach get no fit; those they reach do, however few readings
// they have.
TEST(SolveClockDriftMultipliers, FitsEveryDeviceTheReferenceReachesAndNoOther) {
  const DeviceId e = CameraId{"E"};
  const DeviceId f = CameraId{"F"};
  Timeline timeline = with_links({{at(kR, 10'001), at(kC, 5'001)},
                                  {at(kR, 20'001), at(kC, 15'003)},
                                  {at(kC, 9'001), at(kD, 7'001)},  // a sound-less camera-to-camera link
                                  {at(e, 1'001), at(f, 2'001)}});
  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  EXPECT_TRUE(solution->fits.contains(kC));
  EXPECT_TRUE(solution->fits.contains(kD));
  EXPECT_FALSE(solution->fits.contains(e));
  EXPECT_FALSE(solution->fits.contains(f));
  EXPECT_EQ(get_global_time(*solution, at(e, 1'001)), std::nullopt);
}

// A recorder that films no code is placed by sound links alone: its readings land on the
// reference clock to the precision of its links, and a link that disagrees with the rest (a take
// matched against the wrong clip) is left out and named, while a vague link barely pulls a clock
// the precise ones fix.
TEST(SolveClockDriftMultipliers, WeighsSoundLinksByTheirUncertaintyAndDropsOneThatDisagrees) {
  const Clock camera{CameraId{"A"}, 0.0, 0.0};
  const Clock recorder{CameraId{"R"}, -5'400'000.0, -40.0};
  constexpr double kShootLength = 2 * kHour;
  std::mt19937 random(2);

  Timeline timeline;
  for (double instant = 1'000.0; instant < kShootLength; instant += 300'000.0)
    add_link(timeline, code_at(instant, random), camera.precise_still(instant));
  const auto sound_link = [&](double instant, double error_ms, double sigma_ms) {
    const DeviceTime first = camera.precise_still(instant + error_ms);
    const DeviceTime second = recorder.precise_still(instant);
    timeline.entries.insert(TimelineEntry{first, SoundLink{SoundLinkValue{second, sigma_ms, 0.0, 20.0, "a", "b"}}});
  };
  for (double instant = 600'000.0; instant < kShootLength; instant += 900'000.0) sound_link(instant, 0.0, 1.5);
  sound_link(2'000'000.0, 30'000.0, 1.5);  // 30 s off: a wrong match
  sound_link(3'000'000.0, 400.0, 410.0);   // within its own doubt
  timeline.absorb_clock_links();
  ASSERT_EQ(timeline.sound_links.size(), 10u);

  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  ASSERT_EQ(solution->dropped_links.size(), 1u);
  EXPECT_EQ(solution->dropped_links[0].first.internal_clock, camera.precise_still(2'030'000.0).internal_clock);
  double worst = 0.0;
  for (double instant = 0.0; instant < kShootLength; instant += 61'000.0) {
    const DeviceTime reading = recorder.precise_still(instant);
    const auto global = get_global_time(*solution, reading);
    ASSERT_TRUE(global.has_value());
    worst = std::max(worst, std::abs(*global - truth(*solution, recorder, reading.internal_clock)));
  }
  EXPECT_LT(worst, 25.0);
}

TEST(GetGlobalTime, RunsAlongTheFittedLineFromTheMiddleOfEachReadingsSpan) {
  ClockSolution solution{{}, 1000, {}};
  solution.fits.emplace(kC, ClockFit{2000, 5.0, 100.0, 4.0, 1.0, 0.0, true, false});
  solution.fits.emplace(kR, ClockFit{1000, 0.0, 0.0, 0.0, 0.0, 0.0, false, false});
  solution.fits.emplace(kD, ClockFit{kMaxReading - 1000, 0.0, 0.0, 0.0, 0.0, 0.0, false, false});
  struct Case {
    DeviceTime time;
    double expected;
  };
  const Case cases[] = {
      {at(kR, 1000), 0.0},                                         // a code reading: no bias
      {at(kR, 4321), 3321.0},
      {at(kC, 2001), 1001.0 + 5.0 + 100e-6 * 1.0},                 // milliseconds as written
      {at(kC, 3000), 2500.0 + 5.0 + 100e-6 * 1500.0},              // the middle of its second
      {at(kC, 2010), 1015.0 + 5.0 + 100e-6 * 15.0},                // hundredths: the middle of them
      {at(kC, 0), -500.0 + 5.0 + 100e-6 * -1500.0},                // before the origin
      {at(kD, kMaxReading), static_cast<double>(kMaxReading - 1000)},  // no overflow
  };
  for (const auto& test : cases) {
    const auto global = get_global_time(solution, test.time);
    ASSERT_TRUE(global.has_value()) << test.time.internal_clock;
    EXPECT_NEAR(*global, test.expected, 1e-3 * std::max(1.0, std::fabs(test.expected) * 1e-12))
        << test.time.internal_clock;
  }
  // The line's doubt grows away from its pivot: 2 ms there, 3 ms a hundred seconds of rate doubt away.
  EXPECT_NEAR(solution.fits.at(kC).sigma_ms(1000.0, 1000), 2.0, 1e-9);
  EXPECT_NEAR(solution.fits.at(kC).sigma_ms(1000.0 + std::sqrt(5.0) * 1e6, 1000), 3.0, 1e-9);
  EXPECT_NEAR(*global_time_sigma(solution, at(kR, 5000)), kCodeLinkSigmaMs, 1e-9);
}

TEST(GetGlobalTime, IsAbsentForDevicesWithoutAFit) {
  ClockSolution solution{{}, 0, {}};
  solution.fits.emplace(ClientId{7}, ClockFit{});
  EXPECT_EQ(get_global_time(ClockSolution{{}, 0, {}}, at(kC, 1000)), std::nullopt);
  EXPECT_EQ(get_global_time(solution, at(kC, 1000)), std::nullopt);
  EXPECT_EQ(global_time_sigma(solution, at(kC, 1000)), std::nullopt);
  // The same number on a device of the other kind is another device.
  EXPECT_EQ(get_global_time(solution, at(CameraId{"7"}, 1000)), std::nullopt);
}

// A camera whose stills run 100 ppm fast and whose videos read `video_ahead` ms ahead of its
// stills, give or take the jitter of a frame; `ms` is true time, which phone kR shows.
struct TwoClockCamera {
  DeviceId device = kC;
  std::int64_t video_ahead = 0;

  DeviceTime reading(double ms, MediaKind kind, std::int64_t jitter = 0) const {
    const auto still = static_cast<std::int64_t>(50'000'001 + std::llround(ms * 1.0001));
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

// Videos dated two days from the stills are no time zone: the offset is refused, and the video
// links, which then disagree with the stills' line, are left out rather than bending it.
TEST(SolveClockDriftMultipliers, VideosDatedDaysFromTheStillsAreLeftOutNotFitted) {
  const TwoClockCamera camera{kC, 2 * 86'400'000};
  Timeline timeline = two_kind_shoot(camera);
  const auto solution = solve(timeline);
  ASSERT_TRUE(solution) << solution.error().message();
  EXPECT_TRUE(solution->video_offsets.empty());
  ASSERT_EQ(solution->dropped_links.size(), 3u);
  for (const auto& [shown, filmed] : solution->dropped_links) EXPECT_EQ(filmed.kind, MediaKind::video);
  EXPECT_LE(std::fabs(solution->fits.at(kC).rate_ppm), kMaxRatePpm);
  EXPECT_NEAR(*get_global_time(*solution, camera.reading(300'000.0, MediaKind::still)),
              *get_global_time(*solution, phone_at(300'000.0)), 100.0);
}

// Without links of both kinds, or with too few to fix a line and an offset, a camera keeps one
// clock and the solution is the one readings without kinds give.
TEST(SolveClockDriftMultipliers, CamerasWithOneKindOrTooFewReadingsKeepOneClock) {
  const auto without_kinds = [](const Timeline& timeline) {
    ChainConnections links;
    for (ClockLink link : timeline.chain_connections) {
      link.first.kind = link.second.kind = std::nullopt;
      links.insert(link);
    }
    return solve_clock_drift_multipliers(timeline.time_chains, links);
  };
  const auto expect_same_lines = [](const ClockSolution& got, const ClockSolution& expected) {
    ASSERT_EQ(got.fits.size(), expected.fits.size());
    EXPECT_EQ(got.t0, expected.t0);
    for (const auto& [device, fit] : expected.fits) {
      ASSERT_TRUE(got.fits.contains(device));
      EXPECT_NEAR(got.fits.at(device).offset_ms, fit.offset_ms, 1e-6);
      EXPECT_NEAR(got.fits.at(device).rate_ppm, fit.rate_ppm, 1e-6);
    }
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
    const auto solution = solve(*timeline);
    const auto plain = without_kinds(*timeline);
    ASSERT_TRUE(solution && plain);
    EXPECT_TRUE(solution->video_offsets.empty());
    expect_same_lines(*solution, *plain);
  }
  // Kinds that agree snap to no offset, and the lines are those of one clock.
  Timeline agreeing = two_kind_shoot(TwoClockCamera{kC, 0});
  const auto solution = solve(agreeing);
  const auto plain = without_kinds(agreeing);
  ASSERT_TRUE(solution && plain);
  EXPECT_EQ(solution->video_offsets, (VideoOffsets{{kC, 0}}));
  expect_same_lines(*solution, *plain);
}

}  // namespace
}  // namespace orvane
