#include "tools/media_data.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/text.hpp"
#include "io/file_system.hpp"
#include "platform/subprocess.hpp"
#include "tools/media_tools.hpp"

namespace orvane {
namespace {

using Path = std::filesystem::path;

constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

// Whether `head` opens a QuickTime or MPEG-4 movie: its first box one a movie starts with. Still
// images in the same boxes (HEIF, AVIF) are left out: FFmpeg here does not take them apart.
bool is_movie(std::string_view head) {
  if (head.size() < 12) return false;
  const std::string_view box = head.substr(4, 4);
  if (box == "moov" || box == "mdat" || box == "wide" || box == "free" || box == "skip") return true;
  if (box != "ftyp") return false;
  const std::string_view brand = head.substr(8, 4);
  return brand != "heic" && brand != "heix" && brand != "mif1" && brand != "msf1" && brand != "avif";
}

std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A JPEG's segments up to its first scan, but for the application (APP0-APP15: EXIF, XMP, ICC)
// and comment segments, then everything from the first scan on: the image as a decoder sees it.
std::optional<std::string> jpeg_media(std::string_view bytes) {
  std::string media(bytes.substr(0, 2));
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == 0xDA) return media.append(bytes.substr(at));
    const std::size_t length = big_endian(bytes, at + 2, 2);
    if (length < 2 || at + 2 + length > bytes.size()) return std::nullopt;
    const bool metadata = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    if (!metadata) media.append(bytes.substr(at, 2 + length));
    at += 2 + length;
  }
  return std::nullopt;
}

// A PNG's chunks but for those metadata lives in (text, EXIF, modification time).
std::optional<std::string> png_media(std::string_view bytes) {
  static constexpr std::array<std::string_view, 5> kMetadata = {"tEXt", "zTXt", "iTXt", "eXIf", "tIME"};
  std::string media(kPngSignature);
  std::size_t at = kPngSignature.size();
  while (at + 12 <= bytes.size()) {
    const std::size_t length = big_endian(bytes, at, 4);
    if (at + 12 + length > bytes.size()) return std::nullopt;
    const std::string_view type = bytes.substr(at + 4, 4);
    if (std::find(kMetadata.begin(), kMetadata.end(), type) == kMetadata.end()) media.append(bytes.substr(at, 12 + length));
    at += 12 + length;
    if (type == "IEND") return media;
  }
  return std::nullopt;
}

// The hash of every video and audio packet of a movie as FFmpeg demuxes it, per stream: the
// samples, which a movie keeps apart from its metadata. Nothing when FFmpeg cannot read it or
// finds no such stream.
std::optional<std::string> stream_packets_hash(const Path& file) {
  auto run = platform::run_capture(ffmpeg_program(), {"-v", "error", "-nostdin", "-i", tool_path_argument(file), "-map",
                                                      "0:v?", "-map", "0:a?", "-c", "copy", "-f", "streamhash",
                                                      "-hash", "sha256", "-"});
  if (!run || !run->status.success() || run->out.empty()) return std::nullopt;
  return run->out;
}

MediaCheck compared(bool same, std::string_view what) {
  if (same) return {MediaComparison::Same, {}};
  return {MediaComparison::Differs, fmt::format("its {} differ from the original's", what)};
}

// The media of two stills of one format, each read whole and taken apart by `media_of`.
template <class MediaOf>
Result<MediaCheck> compare_stills(const Path& original, const Path& rewritten, MediaOf media_of, std::string_view what) {
  auto before = read_file_bytes(original);
  if (!before) return fail(before.error());
  auto after = read_file_bytes(rewritten);
  if (!after) return fail(after.error());
  const auto a = media_of(*before), b = media_of(*after);
  if (!a || !b) return MediaCheck{MediaComparison::NotComparable, fmt::format("its {} could not be taken apart", what)};
  return compared(*a == *b, what);
}

}  // namespace

Result<MediaCheck> compare_media_data(const Path& original, const Path& rewritten) {
  auto head = read_file_head(original, 12);
  if (!head) return fail(head.error());
  if (head->starts_with(kJpegStart)) return compare_stills(original, rewritten, jpeg_media, "JPEG image data");
  if (head->starts_with(kPngSignature)) return compare_stills(original, rewritten, png_media, "PNG image data");
  const MediaCheck unknown{MediaComparison::NotComparable, "its format's media data cannot be told from its metadata here"};
  if (!is_movie(*head)) return unknown;
  // A movie may be hours long: FFmpeg reads the packets without holding them.
  const auto a = stream_packets_hash(original), b = stream_packets_hash(rewritten);
  if (!a || !b) return unknown;
  return compared(*a == *b, "audio and video streams");
}

}  // namespace orvane
