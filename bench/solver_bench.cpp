// Clock solving of a large shoot: a third of the devices show codes, the rest (cameras) film them
// at random moments of an eight-hour day; every device clock has its own offset, within two hours,
// and rate, within 40 ppm, as real clocks are set and drift. A camera stamps its stills to the
// whole second, so a code filmed in a still reads the camera's clock truncated; one in four codes
// is filmed in a video, which keeps the milliseconds. Sound links join two cameras' videos at one
// instant, each off by no more than its own uncertainty of a few milliseconds.
// Only solve_clock_drift_multipliers is called, so that this compiles against any solver with
// that signature and the same case can time two of them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/clocks/clock_solve.hpp"
#include "engine/timeline/timeline.hpp"

namespace {

using namespace orvane;

struct Clock {
  DeviceId device;
  double offset;
  double rate;

  double reads(double instant) const { return 1.7e12 + offset + rate * instant; }

  DeviceTime code(double instant) const {
    return DeviceTime{static_cast<std::uint64_t>(std::llround(reads(instant))), device};
  }
  DeviceTime still(double instant) const {
    return DeviceTime{static_cast<std::uint64_t>(std::floor(reads(instant) / 1000.0)) * 1000, device,
                      MediaKind::still};
  }
  DeviceTime video(double instant, double error_ms = 0.0) const {
    return DeviceTime{static_cast<std::uint64_t>(std::llround(reads(instant) + error_ms)), device, MediaKind::video};
  }
};

Timeline shoot(int devices, int code_links, int sound_links) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> offset(-7'200'000.0, 7'200'000.0);
  std::uniform_real_distribution<double> drift(-40e-6, 40e-6);
  std::uniform_real_distribution<double> moment(0.0, 8 * 3'600'000.0);
  std::uniform_real_distribution<double> sound_sigma(2.0, 5.0);
  std::bernoulli_distribution in_video(0.25);

  const int code_showing = devices / 3;
  std::vector<Clock> clocks;
  for (int i = 0; i < devices; ++i) {
    DeviceId id = i < code_showing ? DeviceId(ClientId{static_cast<std::uint16_t>(i)})
                                   : DeviceId(CameraId{"camera-" + std::to_string(i)});
    clocks.push_back({std::move(id), offset(random), 1.0 + drift(random)});
  }
  std::uniform_int_distribution<int> shown(0, code_showing - 1);
  std::uniform_int_distribution<int> filming(code_showing, devices - 1);

  Timeline timeline;
  while (static_cast<int>(timeline.entries.size()) < code_links) {
    const double instant = moment(random);
    const Clock& camera = clocks[filming(random)];
    const DeviceTime filmed = in_video(random) ? camera.video(instant) : camera.still(instant);
    timeline.entries.insert(TimelineEntry{clocks[shown(random)].code(instant), ClockOffset{filmed}});
  }
  while (static_cast<int>(timeline.entries.size()) < code_links + sound_links) {
    const double instant = moment(random);
    const int first = filming(random);
    int second = filming(random);
    while (second == first) second = filming(random);
    const double sigma = sound_sigma(random);
    const DeviceTime other = clocks[second].video(instant, std::normal_distribution<double>(0.0, sigma)(random));
    timeline.entries.insert(
        TimelineEntry{clocks[first].video(instant), SoundLink{SoundLinkValue{other, sigma, 0.0, 20.0, "a.mov", "b.mov"}}});
  }
  timeline.absorb_clock_links();
  return timeline;
}

// The solver takes copies of the timeline's clock structures, as sorting hands them over;
// making those copies is not timed.
void BM_SolveClockDrift(benchmark::State& state) {
  const Timeline timeline =
      shoot(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  for (auto _ : state) {
    state.PauseTiming();
    TimeChains chains = timeline.time_chains;
    ChainConnections links = timeline.chain_connections;
    state.ResumeTiming();
    auto solution = solve_clock_drift_multipliers(std::move(chains), std::move(links), timeline.sound_links);
    if (!solution) state.SkipWithError(solution.error().message().c_str());
    benchmark::DoNotOptimize(solution);
  }
  std::size_t readings = 0;
  for (const auto& [device, chain] : timeline.time_chains) readings += chain.size();
  state.counters["readings"] = static_cast<double>(readings);
}
BENCHMARK(BM_SolveClockDrift)
    ->ArgNames({"devices", "code_links", "sound_links"})
    ->Args({30, 3000, 0})
    ->Args({50, 1000, 200})  // 50 devices with about 2,000 readings and 200 sound links
    ->Unit(benchmark::kMillisecond);

}  // namespace
