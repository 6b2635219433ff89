// QR decoding of one 1080-wide grey frame, as the video analysis hands it over: a camera picture
// (FFmpeg's test pattern) without codes, with one clock code, and with a settings and a clock code.
// And the grey picture of a 1920x1080 JPEG still, by ImageMagick's command line and decoded here.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/media/process_files.hpp"
#include "engine/media/qr_decode.hpp"
#include "support/media_fixtures.hpp"
#include "tools/media_tools.hpp"

namespace {

using namespace orvane;
using testing::GreyPicture;

constexpr std::uint32_t kWidth = 1080;
constexpr std::uint32_t kHeight = 608;

// A busy picture: a lot of edges for the finder-pattern search to reject.
GreyPicture scene() {
  const std::string pixels =
      testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "testsrc2=s=1080x608:d=1", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray",
                                   "pipe:1"});
  return GreyPicture{kWidth, kHeight, std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
}

GreyPicture frame(int codes) {
  GreyPicture picture = scene();
  if (codes >= 1) picture.draw_qr("1683356889000-2", 80, 120, 7);
  if (codes >= 2) picture.draw_qr("2,1683356889000,sceneName,Opening night", 640, 120, 7);
  return picture;
}

void BM_DecodeQrCodes(benchmark::State& state) {
  const GreyPicture picture = frame(static_cast<int>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    auto texts = decode_qr_codes(picture.pixels, picture.width, picture.height);
    found = texts.size();
    benchmark::DoNotOptimize(texts);
  }
  if (found != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong number of codes decoded");
  state.counters["codes"] = static_cast<double>(found);
}
BENCHMARK(BM_DecodeQrCodes)->ArgName("codes")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ProcessRawData(benchmark::State& state) {
  const GreyPicture picture = frame(1);
  const DeviceId camera = CameraId{"cam"};
  for (auto _ : state) {
    std::vector<TimelineEntry> out;
    process_raw_data(picture.pixels, picture.width, picture.height, out, camera, 1683356889000, 1.5f);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ProcessRawData)->Unit(benchmark::kMillisecond);

// Argument 0: ImageMagick's command line; 1: decoded in this process.
void BM_GreyStill(benchmark::State& state) {
  const auto still = std::filesystem::temp_directory_path() / ("orvane-qr-bench-" + std::to_string(::getpid()) + ".jpg");
  testing::run_tool(magick_program(), {"-size", "1920x1080", "plasma:", "-quality", "90", still.string()});
  const bool here = state.range(0) != 0;
  for (auto _ : state) {
    auto picture = here ? render_grey_still(still) : read_grey_still(get_magick_command(), still);
    if (!picture || !*picture) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(picture);
  }
  std::filesystem::remove(still);
}
BENCHMARK(BM_GreyStill)->ArgName("in_process")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
