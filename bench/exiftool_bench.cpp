// Device and capture time of one file through a running ExifTool: one batched request per file
// against one request per tag read. Reports milliseconds and round trips per file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/media/file_metadata.hpp"
#include "support/exif_fixtures.hpp"
#include "tools/exiftool.hpp"

namespace orvane {
namespace {

// Copies of each file: ExifTool keeps only the last reply, so cycling through several files makes
// every file cost what a new file costs.
constexpr int kCopies = 8;

struct Fixtures {
  std::filesystem::path dir;
  std::vector<std::filesystem::path> jpegs, clips;

  Fixtures() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    // Tags as a camera writes them, and a clip as a phone writes it.
    testing::make_jpeg(dir / "photo.jpg");
    testing::make_mp4(dir / "clip.mp4");
    testing::write_tags({
        {dir / "photo.jpg", {"-Make=Alpha", "-Model=Alpha One", "-SerialNumber=12345", "-Software=fw 1.2",
                             "-DateTimeOriginal=2023:05:06 07:08:09", "-SubSecTimeOriginal=45",
                             "-CreateDate=2023:05:06 07:08:09", "-ModifyDate=2023:05:06 07:08:09"}},
        {dir / "clip.mp4", {"-Make=Beta", "-Model=Phone", "-Keys:CreationDate=2023:05:06 07:08:09+02:00"}},
    });
    for (int i = 0; i < kCopies; ++i) {
      jpegs.push_back(dir / ("photo" + std::to_string(i) + ".jpg"));
      clips.push_back(dir / ("clip" + std::to_string(i) + ".mp4"));
      std::filesystem::copy_file(dir / "photo.jpg", jpegs.back());
      std::filesystem::copy_file(dir / "clip.mp4", clips.back());
    }
  }
  ~Fixtures() { std::filesystem::remove_all(dir); }
};

const Fixtures& fixtures() {
  static const Fixtures instance;
  return instance;
}

const std::vector<std::filesystem::path>& files_of(const benchmark::State& state) {
  return state.range(0) == 0 ? fixtures().jpegs : fixtures().clips;
}

ExifTool start_exiftool() {
  auto exiftool = ExifTool::start();
  if (!exiftool) throw std::runtime_error(exiftool.error().detailed_text());
  // The first request waits for Perl to load ExifTool; that is not a per-file cost.
  (void)exiftool->execute({"-ver"});
  return std::move(*exiftool);
}

void report(benchmark::State& state, const ExifTool& exiftool, std::uint64_t requests_before) {
  state.SetLabel(state.range(0) == 0 ? "jpeg" : "mp4");
  state.counters["round_trips_per_file"] = benchmark::Counter(
      static_cast<double>(exiftool.request_count() - requests_before), benchmark::Counter::kAvgIterations);
}

void BM_DeviceAndTimeBatched(benchmark::State& state) {
  const auto& files = files_of(state);
  auto exiftool = start_exiftool();
  const auto before = exiftool.request_count();
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& file = files[next++ % files.size()];
    benchmark::DoNotOptimize(get_device_id(file, exiftool));
    benchmark::DoNotOptimize(get_creation_time_ms(file, exiftool));
  }
  report(state, exiftool, before);
}

void BM_DeviceAndTimePerTag(benchmark::State& state) {
  const auto& files = files_of(state);
  auto exiftool = start_exiftool();
  const auto before = exiftool.request_count();
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& file = files[next++ % files.size()];
    const TagReader read = [&](std::string_view tag) { return read_tag(exiftool, file, tag); };
    benchmark::DoNotOptimize(device_id_from_tags(read));
    benchmark::DoNotOptimize(creation_time_from_tags(read));
  }
  report(state, exiftool, before);
}

// Argument 0: the JPEG, 1: the MP4. The work happens in ExifTool's process, so wall-clock time is
// what counts.
BENCHMARK(BM_DeviceAndTimeBatched)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_DeviceAndTimePerTag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace
}  // namespace orvane
