/*
 * Makes small JPEG previews of media files. A JPEG of moderate size is decoded in this process,
 * averaged down and encoded again with TurboJPEG; any other file, and a JPEG that fails on that
 * route, goes to FFmpeg, which scales and encodes the first picture itself. Failures travel as an
 * empty optional without a reason, so a caller learns only that there is no thumbnail.
 */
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

// Lets a unique_ptr release the TurboJPEG handle on every return path; it is not called for a null
// handle.
struct TurboFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// A JPEG over this size is not read into memory for its thumbnail: FFmpeg reads it in pieces.
constexpr std::uintmax_t kLargestStillRead = 64u << 20;

// A decoded picture box-shrunk to its fit by plain averaging: a thumbnail needs no more.
std::vector<std::uint8_t> shrink(const DecodedJpeg& picture) {
  const auto [width, height] = picture.decoded;
  const auto [out_width, out_height] = picture.fit;
  const int channels = picture.channels;
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * channels);
  for (std::uint32_t y = 0; y < out_height; ++y)
    for (std::uint32_t x = 0; x < out_width; ++x) {
      // Neighbouring boxes meet without gap or overlap: shrinking 10 columns to 4 gives 0-1, 2-4,
      // 5-6 and 7-9. The max keeps a box at least one pixel wide, without which the division by
      // its area below could be by zero.
      const std::uint32_t x0 = x * width / out_width, x1 = std::max(x0 + 1, (x + 1) * width / out_width);
      const std::uint32_t y0 = y * height / out_height, y1 = std::max(y0 + 1, (y + 1) * height / out_height);
      for (int c = 0; c < channels; ++c) {
        unsigned sum = 0;
        for (std::uint32_t sy = y0; sy < y1; ++sy)
          for (std::uint32_t sx = x0; sx < x1; ++sx) sum += picture.pixels[(std::size_t{sy} * width + sx) * channels + c];
        out[(std::size_t{y} * out_width + x) * channels + c] = static_cast<std::uint8_t>(sum / ((y1 - y0) * (x1 - x0)));
      }
    }
  return out;
}

std::optional<std::string> encode_jpeg(const std::vector<std::uint8_t>& pixels, Size size, int channels) {
  const std::unique_ptr<void, TurboFree> handle(tjInitCompress());
  if (!handle) return std::nullopt;
  // Starting from null makes TurboJPEG allocate the buffer, so it has to go back through tjFree on
  // both paths, and only after the bytes are copied out. The pitch of 0 means rows packed without
  // padding, as shrink lays them out.
  unsigned char* out = nullptr;
  unsigned long bytes = 0;
  const bool grey = channels == 1;
  if (tjCompress2(handle.get(), pixels.data(), static_cast<int>(size.first), 0, static_cast<int>(size.second),
                  grey ? TJPF_GRAY : TJPF_RGB, &out, &bytes, grey ? TJSAMP_GRAY : TJSAMP_420, 80, 0) != 0) {
    tjFree(out);
    return std::nullopt;
  }
  std::string jpeg(reinterpret_cast<const char*>(out), bytes);
  tjFree(out);
  return jpeg;
}

// The bytes of a JPEG file small enough to decode whole; nothing for any other file.
std::optional<std::string> read_jpeg_file(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kLargestStillRead) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string head(3, '\0');
  // Three bytes settle whether the rest is worth reading; a file shorter than that fails here too.
  // The stream then stands after them, so they are put back in front.
  if (!in.read(head.data(), 3) || !looks_like_jpeg(head)) return std::nullopt;
  std::string bytes = head + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set bad(); only a real read error does.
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
  // A successful exit alone does not prove that a picture was written, so the output's first bytes
  // are checked too.
  if (!run || !run->status.success() || !looks_like_jpeg(run->out)) return std::nullopt;
  return std::move(run->out);
}

}  // namespace

std::optional<std::string> jpeg_thumbnail(const std::string& jpeg) {
  const auto picture = decode_jpeg_for_box(jpeg, kThumbnailBox);
  if (!picture) return std::nullopt;
  // When the decoder already delivered the fitted size, averaging is skipped.
  return encode_jpeg(picture->decoded == picture->fit ? picture->pixels : shrink(*picture), picture->fit,
                     picture->channels);
}

std::optional<std::string> media_thumbnail(const std::filesystem::path& file) {
  if (auto bytes = read_jpeg_file(file))
    if (auto thumbnail = jpeg_thumbnail(*bytes)) return thumbnail;
  return ffmpeg_thumbnail(file);
}

}  // namespace orvane
