/*
 * Gives a timeline entry to each listed file that neither of the timeline's two entry sets holds
 * yet, reading device and time back from the file's name and passing over files where either
 * cannot be read.
 */
#include "data/stranded_files.hpp"

#include <set>

#include "data/processed_name.hpp"

namespace orvane {
namespace {

void add_media_files(const EntrySet& entries, std::set<std::filesystem::path>& known) {
  for (const TimelineEntry& entry : entries)
    if (const auto* media = std::get_if<MediaCreated>(&entry.val)) known.insert(media->value);
}

}  // namespace

std::size_t recover_stranded_files(Timeline& timeline, const std::vector<std::filesystem::path>& files) {
  std::set<std::filesystem::path> known;
  add_media_files(timeline.entries, known);
  // Absorbing clock links moves media entries into this set, so a look at `entries` alone would
  // add those files again.
  add_media_files(timeline.metadata, known);
  std::size_t recovered = 0;
  for (const std::filesystem::path& file : files) {
    if (known.contains(file)) continue;
    const auto device = device_from_processed_name(file);
    const auto created = time_from_processed_name(file);
    std::error_code error;
    if (!device || !created || !std::filesystem::is_regular_file(file, error)) continue;
    timeline.entries.insert(TimelineEntry{DeviceTime{*created, *device}, MediaCreated{file}});
    known.insert(file);
    ++recovered;
  }
  return recovered;
}

}  // namespace orvane
