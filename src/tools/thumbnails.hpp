#pragma once
// Small pictures of media files for reports: a JPEG still decoded small in this process with
// libjpeg-turbo's DCT scaling, any other still and a clip's first frame through FFmpeg. Each is a
// JPEG file's bytes that fit in a square box.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// The longest side of a thumbnail, in pixels.
inline constexpr std::uint32_t kThumbnailBox = 160;

// A JPEG still's thumbnail; nothing when `jpeg` is not a JPEG libjpeg-turbo can decode.
std::optional<std::string> jpeg_thumbnail(const std::string& jpeg);

// The thumbnail of the picture in `file` (a still) or of its first frame (a clip); nothing for a
// file without a picture (sound, a text) or one neither decoder can read.
std::optional<std::string> media_thumbnail(const std::filesystem::path& file);

}  // namespace orvane
