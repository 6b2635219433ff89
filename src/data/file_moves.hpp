#pragma once
// Moving and copying the user's files without ever losing or overwriting one. A file being moved
// exists whole at its source or at its destination at every instant, also when the process is
// killed half-way: across file systems the copy is written under a temporary name, flushed, and
// only then given its real name, before the source is deleted. A taken destination name is never
// replaced: the file gets the first free name "stem (1).ext", "stem (2).ext", ...

#include <cstdint>
#include <filesystem>

#include "error.hpp"

namespace orvane {

// `name` itself for n = 0, else its stem, " (n)" and its extension: "clip (2).mov".
std::filesystem::path numbered_file_name(const std::filesystem::path& name, std::uint64_t n);

// Copies the regular file `source` into `folder` under `name`, or under its first free numbered
// name, keeping its permissions and modification time. The copy is flushed to disk before it
// gets its name, so that name never shows a partial file. Returns the path used.
Result<std::filesystem::path> copy_file_without_replacing(const std::filesystem::path& source,
                                                          const std::filesystem::path& folder,
                                                          const std::filesystem::path& name);

// Moves the regular file `source` into `folder` under `name`, or under its first free numbered
// name: renamed within one file system, else copied as copy_file_without_replacing does and the
// source deleted once the copy is in place. A source that cannot be deleted after a complete
// copy stays where it is. Returns the path used.
Result<std::filesystem::path> move_file_without_loss(const std::filesystem::path& source,
                                                     const std::filesystem::path& folder,
                                                     const std::filesystem::path& name);

}  // namespace orvane
