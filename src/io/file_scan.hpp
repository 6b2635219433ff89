#pragma once
// Listing the files below a folder, passing over what cannot be read and naming it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace orvane {

// A folder or file a scan could not read, and the system's reason.
struct Unreadable {
  std::filesystem::path path;
  std::string reason;
};

// What a scan found: the files it could list, and every place below the folder it could not read.
struct FileScan {
  std::vector<std::filesystem::path> files;
  std::vector<Unreadable> unreadable;

  // "2 places could not be read", each place with its reason as a cause; nothing when all was read.
  std::optional<Error> problems() const;
};

// "1 folder or file could not be read", "2 folders or files could not be read".
std::string could_not_be_read(std::size_t places);

// Every regular file below `folder`, in the order the file system lists them; symbolic links,
// devices and the like are skipped, never followed, and so are this program's temporary files
// (files being written are nobody's media) and ASC MHL history folders. Calls `found` with each
// file as it is found. A folder below that cannot be listed (an unreadable lost+found, a card
// answering with an I/O error) is passed over and named, so every readable file is still found;
// only `folder` itself unreadable fails the scan.
Result<FileScan> recurse_files(const std::filesystem::path& folder,
                               const std::function<void(const std::filesystem::path&)>& found);

struct TemporarySweep {
  std::size_t removed = 0;
  std::size_t completed = 0;
};

// Sweeps this program's temporary files below `folder`, to be called only when no run that could
// be writing them lives. One that `completes` names a place for (a whole copy whose source is
// gone, so the only one left) is given that name, never replacing anything; every other one is
// removed; one that cannot be placed stays. A folder that cannot be read is passed over, and the
// sweep goes on beside it.
TemporarySweep sweep_temporary_files(
    const std::filesystem::path& folder,
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>& completes);

}  // namespace orvane
