#pragma once
// Where an imported file came from, written into its working copy as the XMP tag
// XMP-custom:OriginalFilePath, so that the file itself still tells it after processing and sorting
// have moved it on. A stock ExifTool does not know the tag and silently writes nothing: the
// tagger's ExifTool reads a configuration that defines it.

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.hpp"
#include "tools/exiftool.hpp"
#include "tools/media_data.hpp"

namespace orvane {

class OriginalLocationTagger {
 public:
  // Writes the tag's definition into `folder` and starts an ExifTool that reads it.
  static Result<OriginalLocationTagger> start(const std::filesystem::path& folder);

  // Replaces `copy` whole by one that also names `original` (its path as text, invalid UTF-8
  // replaced), with `copy`'s permission bits and times, read back from the disk before it takes
  // the copy's name, and compared with `copy` in its media data. Fails, leaving `copy` as it was,
  // where ExifTool cannot write the file's format (a text file, a WAV) or the path (one holding
  // "%"). `will_hold` hears the xxh64 digest of the tagged copy before it takes the copy's name
  // (rewrite_whole); where it fails, so does the tag. Says whether the media were shown to be the
  // same (Same), why that cannot be told (NotComparable), or that they differ (Differs: `copy` is
  // then left as it was): only a Same copy stands for its original.
  Result<MediaCheck> tag(const std::filesystem::path& copy, const std::filesystem::path& original,
                         const std::function<Status(const std::string&)>& will_hold);

 private:
  explicit OriginalLocationTagger(ExifTool exiftool) : exiftool_(std::move(exiftool)) {}
  ExifTool exiftool_;
};

}  // namespace orvane
