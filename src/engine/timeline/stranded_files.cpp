/*
 * Compares a folder listing with the files the timeline knows, to find media it has lost and
 * companions that must travel with media it still has. Both questions start from the same set of
 * known files and the same grouping, so a companion is not mistaken for lost media. Recovery then
 * turns each lost file's name back into an entry.
 */
#include "engine/timeline/stranded_files.hpp"

#include <set>

#include "engine/timeline/companion_files.hpp"
#include "engine/timeline/processed_name.hpp"

namespace orvane {
namespace {

void add_media_files(const EntrySet& entries, std::set<std::filesystem::path>& known) {
  for (const TimelineEntry& entry : entries)
    if (const auto* media = std::get_if<MediaCreated>(&entry.val)) known.insert(media->value);
}

// Parked metadata counts too: absorb_clock_links moves the MediaCreated entries there, and without
// it those files would look stranded.
std::set<std::filesystem::path> media_files(const Timeline& timeline) {
  std::set<std::filesystem::path> known;
  add_media_files(timeline.entries, known);
  add_media_files(timeline.metadata, known);
  return known;
}

}  // namespace

std::vector<std::filesystem::path> stranded_files(const Timeline& timeline,
                                                  const std::vector<std::filesystem::path>& files) {
  std::set<std::filesystem::path> known = media_files(timeline);
  std::vector<std::filesystem::path> stranded;
  for (const MediaGroup& group : group_companions(files, known)) {
    const std::filesystem::path& file = group.media;
    std::error_code error;
    // The name checks come before the disk is asked. With the error code, a failed query reads as
    // "not a regular file" and does not throw.
    if (known.contains(file) || !device_from_processed_name(file) || !time_from_processed_name(file) ||
        !std::filesystem::is_regular_file(file, error))
      continue;
    // Keeps a path that turns up again from being reported twice.
    known.insert(file);
    stranded.push_back(file);
  }
  return stranded;
}

std::size_t recover_stranded_files(Timeline& timeline, const std::vector<std::filesystem::path>& files) {
  const auto stranded = stranded_files(timeline, files);
  for (const std::filesystem::path& file : stranded)
    timeline.entries.insert(TimelineEntry{DeviceTime{*time_from_processed_name(file), *device_from_processed_name(file)},
                                          MediaCreated{file}});
  return stranded.size();
}

std::map<std::filesystem::path, std::vector<std::filesystem::path>> companions_of_media(
    const Timeline& timeline, const std::vector<std::filesystem::path>& files) {
  const std::set<std::filesystem::path> known = media_files(timeline);
  std::map<std::filesystem::path, std::vector<std::filesystem::path>> companions;
  // Media without companions get no key in the map.
  for (MediaGroup& group : group_companions(files, known))
    if (known.contains(group.media) && !group.companions.empty())
      companions.emplace(std::move(group.media), std::move(group.companions));
  return companions;
}

}  // namespace orvane
