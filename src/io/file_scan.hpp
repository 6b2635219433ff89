#pragma once
// Listing the files below a folder.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/error.hpp"

namespace orvane {

// Every regular file below `folder`, in the order the file system lists them; symbolic links,
// devices and the like are skipped, never followed, and so are this program's temporary files
// (files being written are nobody's media) and ASC MHL history folders. Calls `found` with each
// file as it is found. The first file-system error ends the scan with the system's error text.
Result<std::vector<std::filesystem::path>> recurse_files(
    const std::filesystem::path& folder, const std::function<void(const std::filesystem::path&)>& found);

struct TemporarySweep {
  std::size_t removed = 0;
  std::size_t completed = 0;
};

// Sweeps this program's temporary files below `folder`, to be called only when no run that could
// be writing them lives. One that `completes` names a place for (a whole copy whose source is
// gone, so the only one left) is given that name, never replacing anything; every other one is
// removed; one that cannot be placed stays. A folder that cannot be read is passed over.
TemporarySweep sweep_temporary_files(
    const std::filesystem::path& folder,
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>& completes);

}  // namespace orvane
