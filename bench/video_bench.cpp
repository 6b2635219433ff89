// Video analysis of a 45 s 1080p clip that shows a clock code in every frame, against FFmpeg's
// bare decode of the same clip to raw grey frames with the same arguments, in the same run.
// The analysis should cost at most 1.3 times the bare decode: QR decoding must hide behind FFmpeg.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/process_files.hpp"
#include "support/media_fixtures.hpp"
#include "tools/media_tools.hpp"

namespace {

using namespace orvane;
using Seconds = std::chrono::duration<double>;

// A folder for the clip, removed at exit.
struct ClipFolder {
  std::filesystem::path path;
  ClipFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ClipFolder() { std::filesystem::remove_all(path); }
};

const std::filesystem::path& clip() {
  static const ClipFolder folder;
  static const std::filesystem::path file = [] {
    const auto path = folder.path / "clip-1080p.mp4";
    const auto code = folder.path / "code.png";
    testing::write_qr_png(code, "1683356889000-2", 12);
    testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "testsrc2=s=1920x1080:r=30:d=45", "-i", code.string(), "-filter_complex",
                                 "[0:v][1:v]overlay=200:200,format=yuv420p", "-c:v", "libx264", "-preset", "veryfast",
                                 path.string()});
    return path;
  }();
  return file;
}

// FFmpeg alone: the frames are read from its output and dropped.
std::uint64_t bare_decode(const std::filesystem::path& video) {
  auto ffmpeg = platform::Subprocess::spawn(
      ffmpeg_program(), {"-loglevel", "level+info", "-i", video.string(), "-t", "45", "-vf", "fps=10,scale=1080:-1",
                         "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
  if (!ffmpeg) return 0;
  std::vector<char> buffer(1080 * 608);
  std::uint64_t bytes = 0;
  for (;;) {
    auto got = ffmpeg->read_stdout_exact(buffer);
    if (!got || *got == 0) break;
    bytes += *got;
  }
  (void)ffmpeg->wait();
  return bytes / buffer.size();
}

// The analysis of one video as attempt_process_file runs it, without the ExifTool reads.
std::size_t analyse(const std::filesystem::path& video) {
  std::vector<TimelineEntry> entries;
  const DeviceId camera = CameraId{"cam"};
  (void)stream_video_frames(video, [&](std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height, std::uint64_t index) {
    process_raw_data(pixels, width, height, entries, camera, 1683356889000, static_cast<float>(index) / 10.0f);
  });
  return entries.size();
}

template <class Body>
Seconds timed(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::steady_clock::now() - start;
}

void BM_VideoAnalysisAgainstBareDecode(benchmark::State& state) {
  const auto& video = clip();
  Seconds bare{}, analysis{};
  std::uint64_t frames = 0;
  std::size_t links = 0;
  for (auto _ : state) {
    bare += timed([&] { frames = bare_decode(video); });
    analysis += timed([&] { links = analyse(video); });
  }
  if (frames != 450 || links != 450) state.SkipWithError("the clip did not give 450 frames, each with its code");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["bare_s"] = bare.count() / iterations;
  state.counters["analysis_s"] = analysis.count() / iterations;
  state.counters["ratio"] = analysis / bare;
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_VideoAnalysisAgainstBareDecode)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
