#pragma once
// The external programs that turn media into 8-bit grey pictures: FFmpeg streams the frames of
// a video, ImageMagick renders a still image. Paths reach them as data, never as options.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/error.hpp"
#include "platform/subprocess.hpp"

namespace orvane {

// FFmpeg's name for raw 32-bit float samples in this machine's own byte order, which are then
// copied into floats as they are.
inline constexpr const char* kFloatSamples = std::endian::native == std::endian::big ? "f32be" : "f32le";

// The FFmpeg program to run: `ffmpeg` beside the running executable, else the one installed
// into the per-user cache folder, else `ffmpeg` on the search path.
std::string ffmpeg_program();

using FormatSet = std::unordered_set<std::string>;

// The names FFmpeg's format listing (`ffmpeg -hide_banner -formats`) marks as readable or
// writable. Both output streams are read, standard output first.
FormatSet parse_ffmpeg_formats(std::string_view out, std::string_view err);

// The video-format list: built from FFmpeg's own listing on first use, once per run, and the
// same for every thread afterwards. An error when FFmpeg could not be run.
const Result<FormatSet>& ffmpeg_formats();

// A path as an argument for FFmpeg or ImageMagick: a relative path gets "./" in front, so a name
// starting with "-" is no option and a name like "concat:x" or "png:x" no protocol or format.
std::string tool_path_argument(const std::filesystem::path& path);

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The frame size FFmpeg announces for its raw video output, from its log (`-loglevel level+info`);
// nothing until the output stream's line is complete.
std::optional<Size> parse_output_frame_size(std::string_view log);

// Called once per whole frame, in order: the frame's grey pixels, its size and its index from 0.
using FrameSink =
    std::function<void(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                       std::uint64_t index)>;

// Streams the first 45 seconds of a video at 10 frames per second, 1080 pixels wide, as grey frames.
// One frame buffer is alive at a time; FFmpeg's log is drained all along so it can never stall,
// and the process is always reaped. A video FFmpeg cannot read gives no frames, not an error.
// Fails when the path is not UTF-8 or holds a line break, or when FFmpeg cannot be started.
Status stream_video_frames(const std::filesystem::path& video, const FrameSink& on_frame);

// The width and height in ImageMagick's description line (`-write info:`), from the text after
// the echoed path argument when the description carries it: `x.png PNG 1080x608 1080x608+0+0 …`.
std::optional<Size> parse_magick_size(std::string_view description, std::string_view path_argument);

// A still image as 8-bit grey pixels, shrunk to fit 1024 x 1024 when larger.
struct GreyImage {
  std::string pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Renders a still image with the ImageMagick command `magick` (without arguments yet). Nothing
// when the tool does not describe the picture's size (not an image, unreadable); fails when the
// path is not UTF-8 or the program cannot be started.
Result<std::optional<GreyImage>> read_grey_still(platform::Command magick, const std::filesystem::path& image);

// The same grey picture of a still, made without a process where it can be: a JPEG (by its first
// bytes) is decoded here; any other picture, and a JPEG the decoder here refuses, goes to
// ImageMagick through read_grey_still.
Result<std::optional<GreyImage>> render_grey_still(const std::filesystem::path& image);

}  // namespace orvane
