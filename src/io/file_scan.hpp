#pragma once
// Listing the files below a folder.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.hpp"

namespace orvane {

// Every regular file below `folder`, in the order the file system lists them; symbolic links,
// devices and the like are skipped, never followed, and so are this program's temporary files
// (files being written are nobody's media) and ASC MHL history folders. Calls `found` with each
// file as it is found. The first file-system error ends the scan with the system's error text.
Result<std::vector<std::filesystem::path>> recurse_files(
    const std::filesystem::path& folder, const std::function<void(const std::filesystem::path&)>& found);

// Removes this program's temporary files below `folder` that were last written before `before`:
// what a run that was killed left behind. Files being written now are newer and stay. Returns how
// many were removed; a folder that cannot be read is passed over.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::filesystem::file_time_type before);

}  // namespace orvane
