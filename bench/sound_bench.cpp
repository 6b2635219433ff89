// The sound stage on a generated shoot: 40 clips of 60 s from two cameras (one placed by codes,
// one not) and a recorder's four WAVs of 60 minutes, against FFmpeg decoding the same sound to
// the same format (8 kHz mono floating point) with nothing else, as many at once. The stage's own
// cost is the difference: reading, comparing and linking. Peak memory is the process's once the
// stage has run. Then one more clip is processed while the others wait unsorted: its stage reads
// the others' loudness back instead of decoding them again.
//   build/release/sound_bench --benchmark_filter=Decode    (first: the baseline)
//   build/release/sound_bench --benchmark_filter=Stage
// The shoot is made once into the system's temporary folder and kept for later runs.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/parallel.hpp"
#include "core/task_progress.hpp"
#include "engine/sound/sound_links.hpp"
#include "platform/subprocess.hpp"
#include "store/file_replies.hpp"
#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"
#include "tools/media_tools.hpp"
#include "tools/sound_reader.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 1709632800000;
constexpr int kClips = 40;
constexpr int kTakes = 4;
constexpr double kTakeS = 3600.0;
constexpr double kShootS = kTakes * kTakeS + 60.0;

struct ShootFile {
  fs::path path;
  DeviceTime start;
};

// Recorder take k runs from 3600 k s for an hour; camera clip c from 360 c + 30 s: ten clips in
// each take, the cameras taking turns.
std::vector<ShootFile> make_shoot(const fs::path& folder) {
  std::vector<ShootFile> files;
  const bool made = fs::exists(folder / "done");
  fs::create_directories(folder);
  const DeviceId camera_a = CameraId{"Acme-A"}, camera_b = CameraId{"Beta-B"}, recorder = CameraId{"MixPre-6"};
  for (int take = 0; take < kTakes; ++take) {
    const double start_s = kTakeS * take;
    const fs::path file = folder / fmt::format("R{:02}.WAV", take);
    if (!made)
      testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-filter_complex",
                                   testing::set_sound_filter(start_s, kTakeS, 1000 + take, 1.0, kShootS), file.string()});
    files.push_back({file, DeviceTime{kStart - 10'676'544 + static_cast<std::uint64_t>(start_s * 1000), recorder,
                                      MediaKind::video}});
  }
  for (int clip = 0; clip < kClips; ++clip) {
    const double start_s = 360.0 * clip + 30.0;
    const fs::path file = folder / fmt::format("C{:02}.MOV", clip);
    if (!made)
      testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "color=c=white:s=64x36:r=5:d=60", "-filter_complex", testing::set_sound_filter(start_s, 60.0, 2000 + clip, 1.0, kShootS),
                                   "-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
                                   file.string()});
    const bool a = clip % 2 == 0;
    files.push_back({file, DeviceTime{kStart + (a ? 0 : 1'023'000) + static_cast<std::uint64_t>(start_s * 1000),
                                      a ? camera_a : camera_b, MediaKind::video}});
  }
  if (!made) testing::write_file(folder / "done", "");
  return files;
}

const std::vector<ShootFile>& shoot() {
  static const std::vector<ShootFile> files = make_shoot(fs::temp_directory_path() / "orvane-sound-bench-hours");
  return files;
}

// The shoot as processing leaves it: every file's entry, camera A placed by a code at the head of
// each of its clips (the code device's clock is true time, as camera A's).
Timeline shoot_timeline() {
  Timeline timeline;
  for (const ShootFile& file : shoot()) {
    timeline.entries.insert(TimelineEntry{file.start, MediaCreated{file.path}});
    if (std::get<CameraId>(file.start.device_id).value == "Acme-A")
      timeline.entries.insert(TimelineEntry{DeviceTime{file.start.internal_clock + 500, ClientId{2}},
                                            ClockOffset{DeviceTime{file.start.internal_clock + 500, file.start.device_id,
                                                                   MediaKind::video}}});
  }
  return timeline;
}

long peak_memory_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void BM_Decode(benchmark::State& state) {
  const auto& files = shoot();
  for (auto _ : state) {
    parallel_for_each_index(files.size(), [&](std::size_t i) {
      benchmark::DoNotOptimize(platform::run_capture(
          ffmpeg_program(), {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", files[i].path.string(), "-map",
                             "0:a:0", "-vn", "-ac", "1", "-ar", std::to_string(kSoundRate), "-f", "f32le", "-y",
                             "/dev/null"}));
    });
  }
  state.counters["files"] = static_cast<double>(files.size());
}

// The stage over the whole shoot, then over it and one more clip, the loudness of every file
// kept from the first.
void BM_Stage(benchmark::State& state) {
  const Timeline timeline = shoot_timeline();
  std::size_t links = 0;
  double first_s = 0, again_s = 0;
  for (auto _ : state) {
    store::FileReplies kept;
    Timeline copy = timeline;
    TaskProgress progress;
    const auto started = std::chrono::steady_clock::now();
    links = link_by_sound(copy, progress, &kept).links;
    const auto first_done = std::chrono::steady_clock::now();
    const ShootFile& extra = shoot().back();
    fs::path again_file = extra.path.parent_path() / "again.MOV";
    if (!fs::exists(again_file)) fs::copy_file(extra.path, again_file);
    DeviceTime again_start = extra.start;
    again_start.internal_clock += 1;  // one more clip, of the same sound a millisecond on
    copy.entries.insert(TimelineEntry{again_start, MediaCreated{again_file}});
    link_by_sound(copy, progress, &kept);
    const auto again_done = std::chrono::steady_clock::now();
    first_s = std::chrono::duration<double>(first_done - started).count();
    again_s = std::chrono::duration<double>(again_done - first_done).count();
  }
  state.counters["links"] = static_cast<double>(links);
  state.counters["peak_mb"] = static_cast<double>(peak_memory_mb());
  state.counters["first_s"] = first_s;
  state.counters["again_s"] = again_s;
  state.counters["again_ratio"] = again_s / first_s;
}

BENCHMARK(BM_Decode)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Stage)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace orvane
