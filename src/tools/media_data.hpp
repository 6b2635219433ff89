#pragma once
// Whether a rewrite of a media file kept its media: what a metadata writer must leave as it was.
// A working copy tagged by ExifTool stands for the card's original only where this is shown.

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace orvane {

enum class MediaComparison {
  Same,           // the media data of both files are the same bytes
  Differs,        // they are not: the rewrite changed the media
  NotComparable,  // a format this cannot take apart: nothing is shown either way
};

struct MediaCheck {
  MediaComparison result = MediaComparison::NotComparable;
  std::string reason;  // why, for anything but Same
};

// Compares the media data of `original` and `rewritten`, leaving out the blocks metadata lives in:
// a JPEG's APPn and comment segments before its first scan, a PNG's text, EXIF and time chunks;
// of a QuickTime or MPEG-4 movie, the packets of its video and audio streams as FFmpeg reads
// them. Any other format is NotComparable. Fails when a file cannot be read.
Result<MediaCheck> compare_media_data(const std::filesystem::path& original, const std::filesystem::path& rewritten);

}  // namespace orvane
