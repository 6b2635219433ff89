#pragma once
// A generated shoot for the sorting tests: devices whose clocks have their own offsets and rates,
// the timeline entries they would have produced, and unsorted files under their processed names.

#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/timeline/data_entry.hpp"
#include "engine/timeline/timeline.hpp"
#include "support/test_support.hpp"

namespace orvane::testing {

// A device whose clock reads `offset` + `rate` x (milliseconds since the shoot's start).
struct SimulatedDevice {
  DeviceId id;
  double rate = 1.0;
  std::uint64_t offset = 0;

  std::uint64_t reading(double seconds) const {
    return offset + static_cast<std::uint64_t>(std::llround(seconds * 1000.0 * rate));
  }
  DeviceTime at(double seconds) const { return DeviceTime{reading(seconds), id}; }
};

// `shower` displays a clock code at `seconds` and `filmer` films it.
inline TimelineEntry clock_link(const SimulatedDevice& shower, const SimulatedDevice& filmer, double seconds) {
  return TimelineEntry{shower.at(seconds), ClockOffset{filmer.at(seconds)}};
}

inline TimelineEntry fact_at(const SimulatedDevice& device, double seconds, DataValue value) {
  return TimelineEntry{device.at(seconds), std::move(value)};
}

// The name processing gives a file of `device` recorded at `seconds`.
inline std::string processed_name(const SimulatedDevice& device, double seconds, const std::string& name) {
  return fmt::format("DEVICE_ID{}TIMESTAMP{}-{}", device_label(device.id), device.reading(seconds), name);
}

// Every file below `folder`, relative path to contents; hidden files included.
inline std::map<std::string, std::string> files_below(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), folder).string()] = read_file(entry.path());
  return files;
}

// What is wrong with where a sort put the files named in `folders` (a file's name, and a folder
// its path below `output` must hold): one line a file sorted nowhere or outside its folder.
inline std::string misplaced_files(const std::filesystem::path& output,
                                   const std::vector<std::pair<std::string, std::string>>& folders) {
  const auto sorted = files_below(output);
  std::string wrong;
  for (const auto& [name, folder] : folders) {
    bool found = false;
    for (const auto& [path, contents] : sorted)
      if (path.ends_with("/" + name)) {
        found = true;
        if (path.find(folder) == std::string::npos) wrong += path + " is not in " + folder + "\n";
      }
    if (!found) wrong += name + " was not sorted\n";
  }
  return wrong;
}

// Sets the local time zone (a POSIX TZ value) for one test; construct it before starting threads.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace orvane::testing
