#pragma once
// Companion files: what cameras and editors write next to a media file (thumbnails, low-resolution
// twins, telemetry, clip metadata, edit settings, XMP sidecars). One table of rules says which file
// belongs to which; a media file and its companions are processed, sorted and undone as one group,
// and only the media file is ever analysed.

#include <array>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

namespace orvane {

// One pairing rule, as names: "*" stands for the part the two names share, ".*" at the end of the
// media name for any extension. Letters outside "*" match in any case.
struct CompanionRule {
  std::string_view companion;
  std::string_view media;
  std::string_view written_by;
};

// In the order they are tried: a file is the companion of the first rule that finds its media
// file. The README shows this table.
inline constexpr std::array<CompanionRule, 10> kCompanionRules{{
    {"*.THM", "*.*", "thumbnail (GoPro, Canon and others)"},
    {"*.SRT", "*.*", "DJI telemetry subtitles"},
    {"*.LRF", "*.*", "DJI low-resolution proxy"},
    {"*.AAE", "*.*", "Apple Photos edits"},
    {"*.sidecar", "*.*", "Blackmagic camera metadata"},
    {"*M01.XML", "*.*", "Sony XAVC clip metadata"},
    {"*.xmp", "*", "XMP sidecar named after the whole file name"},
    {"*.xmp", "*.*", "XMP sidecar named after the stem"},
    {"GL*.LRV", "GX*.MP4", "GoPro low-resolution twin"},
    {"GL*.LRV", "GH*.MP4", "GoPro low-resolution twin"},
}};

// A media file and the companion files that belong to it.
struct MediaGroup {
  std::filesystem::path media;
  std::vector<std::filesystem::path> companions;  // in name order
};

// The files of a listing as groups, in the order of their media files. A file is a companion when a
// rule pairs it with a file of the same folder whose name has the same processed-name prefix (none,
// in the input folder) and that is not companion-shaped itself; among several such files, the first
// in name order. A companion file without its media file is a media file of its own. The files of
// `media` (those the timeline knows) are media whatever their names, and pair too when not listed.
std::vector<MediaGroup> group_companions(const std::vector<std::filesystem::path>& files,
                                         const std::set<std::filesystem::path>& media = {});

}  // namespace orvane
