#include "tools/thumbnails.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/subprocess.hpp"
#include "tools/jpeg_still.hpp"
#include "tools/media_tools.hpp"

namespace orvane {
namespace {

struct TurboFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// A JPEG over this size is not read into memory for its thumbnail: FFmpeg reads it in pieces.
constexpr std::uintmax_t kLargestStillRead = 64u << 20;

// The smallest of libjpeg-turbo's scaling factors that still covers the box.
tjscalingfactor covering_box(int width, int height) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor best{1, 1};
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    const bool covers = std::max(TJSCALED(width, f), TJSCALED(height, f)) >= kThumbnailBox;
    if (covers && f.num * best.denom < best.num * f.denom) best = f;
  }
  return best;
}

// `pixels` (RGB, `width` x `height`) shrunk by averaging to fit the box.
std::vector<std::uint8_t> shrink_rgb(const std::vector<std::uint8_t>& pixels, int width, int height, int& out_width,
                                     int& out_height) {
  const double factor = std::min(1.0, static_cast<double>(kThumbnailBox) / std::max(width, height));
  out_width = std::max(1, static_cast<int>(width * factor + 0.5));
  out_height = std::max(1, static_cast<int>(height * factor + 0.5));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_width) * out_height * 3);
  for (int y = 0; y < out_height; ++y)
    for (int x = 0; x < out_width; ++x) {
      const int x0 = x * width / out_width, x1 = std::max(x0 + 1, (x + 1) * width / out_width);
      const int y0 = y * height / out_height, y1 = std::max(y0 + 1, (y + 1) * height / out_height);
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) sum += pixels[(static_cast<std::size_t>(sy) * width + sx) * 3 + c];
        out[(static_cast<std::size_t>(y) * out_width + x) * 3 + c] =
            static_cast<std::uint8_t>(sum / static_cast<unsigned>((y1 - y0) * (x1 - x0)));
      }
    }
  return out;
}

std::optional<std::string> encode_jpeg(const std::vector<std::uint8_t>& rgb, int width, int height) {
  const std::unique_ptr<void, TurboFree> handle(tjInitCompress());
  if (!handle) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle.get(), rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0) != 0) {
    tjFree(out);
    return std::nullopt;
  }
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return bytes;
}

// The bytes of a JPEG file small enough to decode whole; nothing for any other file.
std::optional<std::string> read_jpeg_file(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kLargestStillRead) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string head(3, '\0');
  if (!in.read(head.data(), 3) || !looks_like_jpeg(head)) return std::nullopt;
  std::string bytes = head + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// FFmpeg's first picture of `file`, shrunk to fit the box, as a JPEG.
std::optional<std::string> ffmpeg_thumbnail(const std::filesystem::path& file) {
  const std::string box = std::to_string(kThumbnailBox);
  auto run = platform::run_capture(
      ffmpeg_program(), {"-v", "error", "-nostdin", "-i", tool_path_argument(file), "-map", "0:v:0", "-frames:v", "1",
                         "-vf", "scale=" + box + ":" + box + ":force_original_aspect_ratio=decrease", "-f", "image2pipe",
                         "-c:v", "mjpeg", "-q:v", "5", "-"});
  if (!run || !run->status.success() || !looks_like_jpeg(run->out)) return std::nullopt;
  return std::move(run->out);
}

}  // namespace

std::optional<std::string> jpeg_thumbnail(const std::string& jpeg) {
  if (!looks_like_jpeg(jpeg)) return std::nullopt;
  const std::unique_ptr<void, TurboFree> handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes, jpeg.size(), &width, &height, &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0)
    return std::nullopt;
  const tjscalingfactor scale = covering_box(width, height);
  const int scaled_width = TJSCALED(width, scale), scaled_height = TJSCALED(height, scale);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(scaled_width) * scaled_height * 3);
  if (tjDecompress2(handle.get(), bytes, jpeg.size(), pixels.data(), scaled_width, 0, scaled_height, TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING)
    return std::nullopt;
  int out_width = 0, out_height = 0;
  return encode_jpeg(shrink_rgb(pixels, scaled_width, scaled_height, out_width, out_height), out_width, out_height);
}

std::optional<std::string> media_thumbnail(const std::filesystem::path& file) {
  if (auto bytes = read_jpeg_file(file))
    if (auto thumbnail = jpeg_thumbnail(*bytes)) return thumbnail;
  return ffmpeg_thumbnail(file);
}

}  // namespace orvane
