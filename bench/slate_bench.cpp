// The slate page in headless Chromium: how long encoding and drawing one clock code takes, over
// 1,000 display frames, against the display frame's own period measured in the same run. A code
// must be drawn well within its frame so a screen never shows one older than a frame:
//   build/release/slate_bench     (Chromium and the companion, built beside it)

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "median.hpp"
#include "support/headless_browser.hpp"
#include "support/slate_process.hpp"

namespace orvane {
namespace {

constexpr int kFrames = 1000;

// Every code's encode-and-draw time and every frame's interval, read from the page's own marks.
constexpr const char* kMeasure = R"(new Promise(done => {
  const codes = [], frames = [];
  let last = null;
  const observer = new PerformanceObserver(list => {
    for (const entry of list.getEntriesByName('code')) codes.push(entry.duration);
    if (codes.length >= 1000) { observer.disconnect(); done({codes: codes.slice(0, 1000), frames}); }
  });
  observer.observe({entryTypes: ['measure']});
  const tick = time => {
    if (last !== null) frames.push(time - last);
    last = time;
    if (codes.length < 1000) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__slateMeasure = true;
}))";

double percentile(std::vector<double> values, double fraction) {
  std::ranges::sort(values);
  const auto at = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
  return values[std::min(at, values.size() - 1)];
}

void BM_SlateClockCode(benchmark::State& state) {
  testing::SlateProcess slate(ORVANE_CLI, {"--listen", "127.0.0.1:0"});
  const std::string url = slate.url();
  if (url.empty()) {
    state.SkipWithError("the slate did not start");
    return;
  }
  testing::HeadlessBrowser browser(800, 1000);
  browser.open(url + "#device=7");
  for (auto _ : state) {
    const nlohmann::json measured = browser.evaluate(kMeasure);
    const auto codes = measured["codes"].get<std::vector<double>>();
    const auto frames = measured["frames"].get<std::vector<double>>();
    state.counters["code_median_ms"] = median(codes);
    state.counters["code_p99_ms"] = percentile(codes, 0.99);
    state.counters["frame_median_ms"] = median(frames);
    state.counters["p99_per_frame"] = percentile(codes, 0.99) / median(frames);
    state.counters["frames"] = static_cast<double>(codes.size());
  }
}
BENCHMARK(BM_SlateClockCode)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvane
