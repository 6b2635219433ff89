#pragma once
// Listing the files below a folder.

#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.hpp"

namespace orvane {

// Every regular file below `folder`, in the order the file system lists them; symbolic links,
// devices and the like are skipped, never followed. Calls `found` with each file as it is found.
// The first file-system error ends the scan with the system's error text.
Result<std::vector<std::filesystem::path>> recurse_files(
    const std::filesystem::path& folder, const std::function<void(const std::filesystem::path&)>& found);

}  // namespace orvane
