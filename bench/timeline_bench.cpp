// Deep copy and saving of a large timeline: both happen on the frame loop's thread at every
// start and hand-back of a task that borrows the timeline, so they must stay far below a second.
// The baseline writes a file of the same size, to separate JSON work from disk work.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/val_hold.hpp"
#include "engine/timeline/timeline.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

Timeline large_timeline(std::size_t count) {
  Timeline timeline;
  for (std::size_t i = 0; i < count; ++i) {
    const DeviceTime time{1'700'000'000'000ULL + i * 40, CameraId{"Camera " + std::to_string(i % 12)}};
    switch (i % 4) {
      case 0: timeline.entries.insert({time, MediaCreated{"/data/UNSORTED/DEVICE_ID cam TIMESTAMP " + std::to_string(i) + "-clip.mov"}}); break;
      case 1: timeline.entries.insert({time, ClockOffset{DeviceTime{i * 1000, ClientId{static_cast<std::uint16_t>(i % 9)}}}}); break;
      case 2: timeline.entries.insert({time, SceneName{"Scene " + std::to_string(i)}}); break;
      default: timeline.entries.insert({time, TakeNumber{static_cast<std::uint32_t>(i)}}); break;
    }
  }
  return timeline;
}

const Timeline& shared_timeline() {
  static const Timeline timeline = large_timeline(100'000);
  return timeline;
}

void BM_DeepCopy(benchmark::State& state) {
  for (auto _ : state) {
    Timeline copy = shared_timeline();
    benchmark::DoNotOptimize(copy);
  }
}

void BM_SavedJsonText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json_text(shared_timeline()));
}

void BM_HandBack(benchmark::State& state) {
  setenv("XDG_DATA_HOME", "/tmp/orvane-bench", 1);
  ValueHolder<Timeline> holder("timeline", shared_timeline());
  for (auto _ : state) {
    auto lent = holder.depopulate(1);  // the deep copy a task start makes
    if (!lent || !holder.populate(std::move(*lent))) state.SkipWithError("hand-back failed");
  }
}

void BM_BaselineWriteSameSize(benchmark::State& state) {
  const std::string text(json_text(shared_timeline()).size(), 'x');
  for (auto _ : state) {
    if (!write_file_atomically("/tmp/orvane-bench-baseline.json", text)) state.SkipWithError("write failed");
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_DeepCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedJsonText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineWriteSameSize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
