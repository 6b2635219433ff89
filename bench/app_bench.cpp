// The real application in an X display: the time from starting the program to its first drawn frame,
// against a bare Dear ImGui window (bench/bare_window) started in turns with it, and the processor
// time its open window takes while nothing happens. Run it in a virtual display with a black root
// window, so that an undrawn window reads black:
//   xvfb-run -a -s "-screen 0 1280x800x24 -br" build/release/app_bench

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "median.hpp"
#include "platform/platform.hpp"
#include "platform/process_probe.hpp"
#include "platform/subprocess.hpp"

// Last: Xlib defines macros (Status among them) that would rewrite the project's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using orvane::platform::StreamMode;
using orvane::platform::Subprocess;

constexpr const char* kTitle = "Orvane File Sorter";

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// A home folder of its own for each start, so every start begins from nothing.
class FreshHome {
 public:
  FreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    setenv("HOME", path_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
  }
  ~FreshHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

std::optional<Window> find_window(Display* display, Window parent) {
  Window root = 0;
  Window parent_of = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &parent_of, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::string(name) == kTitle) found = children[i];
      XFree(name);
    }
    if (!found) found = find_window(display, children[i]);
  }
  if (children) XFree(children);
  return found;
}

// Whether the window's pixel near its top-left corner is no longer black: the first frame is up.
bool drawn(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 8, 8, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel != 0;
}

// A program built beside this benchmark.
std::string sibling_program(const char* name) {
  return (orvane::platform::current_executable()->parent_path() / name).string();
}

struct Started {
  Subprocess process;
  double window_seconds;
  double first_frame_seconds;
};

// Starts a program with the application's window and waits until its first frame is on screen.
std::optional<Started> start_window(Display* display, const std::string& program) {
  const auto start = Clock::now();
  auto process = Subprocess::spawn(program, {}, {StreamMode::Null, StreamMode::Null, StreamMode::Null});
  if (!process) return std::nullopt;
  std::optional<Window> window;
  double window_seconds = 0;
  const auto deadline = start + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (!window && (window = find_window(display, DefaultRootWindow(display))))
      window_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (window && drawn(display, *window))
      return Started{std::move(*process), window_seconds, std::chrono::duration<double>(Clock::now() - start).count()};
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return std::nullopt;
}

// A window that closes while it is looked at is no error here: the look fails and is tried again.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

DisplayHandle open_display(benchmark::State& state) {
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) state.SkipWithError("no X display: run under xvfb-run");
  XSetErrorHandler(ignore_x_errors);
  return display;
}

// Waits until no window has the application's title: the previous program's window, of the same
// title, must be gone before the next start is timed. False when one is still there after 10 s.
bool no_window_left(Display* display) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    XSync(display, False);
    if (!find_window(display, DefaultRootWindow(display))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The application's start-up to its first frame (the iteration time), and in each iteration the bare
// window's just before it, from a fresh home of its own too: ratio is the median of the pairs' ratios.
void BM_StartupToFirstFrame(benchmark::State& state) {
  DisplayHandle display = open_display(state);
  if (!display) return;
  std::vector<double> bare_seconds;
  std::vector<double> ratios;
  double window_total = 0;
  for (auto _ : state) {
    std::optional<double> bare;
    if (!no_window_left(display.get())) {
      state.SkipWithError("the application's window did not close");
      return;
    }
    {
      FreshHome home;  // the bare window is killed, its window gone, before the application starts
      if (auto started = start_window(display.get(), sibling_program("bare_window")))
        bare = started->first_frame_seconds;
    }
    if (!no_window_left(display.get())) {
      state.SkipWithError("the bare window did not close");
      return;
    }
    FreshHome home;
    auto started = start_window(display.get(), sibling_program("orvane"));
    if (!bare || !started) {
      state.SkipWithError("a window never showed a frame");
      return;
    }
    state.SetIterationTime(started->first_frame_seconds);
    window_total += started->window_seconds;
    bare_seconds.push_back(*bare);
    ratios.push_back(started->first_frame_seconds / *bare);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["window_ms"] = benchmark::Counter(window_total * 1000 / iterations);
  state.counters["bare_median_ms"] = benchmark::Counter(median(bare_seconds) * 1000);
  state.counters["ratio_median"] = benchmark::Counter(median(ratios));
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Processor time of an open window with nothing to do (no task, no input) over 30 s, in percent of
// one core; the periodic input scan runs meanwhile, as it does for a user.
void BM_IdleWindowCpu(benchmark::State& state) {
  DisplayHandle display = open_display(state);
  if (!display) return;
  constexpr auto kMeasured = std::chrono::seconds(30);
  for (auto _ : state) {
    FreshHome home;
    auto started = start_window(display.get(), sibling_program("orvane"));
    if (!started) {
      state.SkipWithError("the window never showed a frame");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up tasks end, the window settles
    const double before = orvane::platform::cpu_seconds(started->process.pid()).value_or(0.0);
    std::this_thread::sleep_for(kMeasured);
    const double used = orvane::platform::cpu_seconds(started->process.pid()).value_or(0.0) - before;
    state.counters["cpu_percent"] = used / std::chrono::duration<double>(kMeasured).count() * 100.0;
  }
}
BENCHMARK(BM_IdleWindowCpu)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
