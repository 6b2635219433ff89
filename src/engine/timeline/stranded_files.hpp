#pragma once
// Files in the unsorted folder that carry a processed name but that the timeline no longer knows:
// moved there by processing whose entries were then lost (a failed hand-back, an aborted worker,
// a move that failed during a sort). Their names still say their device and capture time, which
// is all a sort needs to place them. Companion files are never in the timeline: they follow the
// media file they belong to, and are never taken for stranded media files.

#include <cstddef>
#include <filesystem>
#include <map>
#include <vector>

#include "engine/timeline/timeline.hpp"

namespace orvane {

// The files of `files` that have a processed name, still exist, are the file of no MediaCreated
// entry of `timeline` (in its entries or its parked metadata) and are no companion of a media file.
std::vector<std::filesystem::path> stranded_files(const Timeline& timeline,
                                                  const std::vector<std::filesystem::path>& files);

// Gives every stranded file of `files` an entry from its name. Returns how many it recovered.
std::size_t recover_stranded_files(Timeline& timeline, const std::vector<std::filesystem::path>& files);

// The companion files of `files` by the media file of `timeline` each belongs to.
std::map<std::filesystem::path, std::vector<std::filesystem::path>> companions_of_media(
    const Timeline& timeline, const std::vector<std::filesystem::path>& files);

}  // namespace orvane
