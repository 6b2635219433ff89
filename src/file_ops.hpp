#pragma once
// Copying and moving the user's files without ever losing one: a file is written whole under a
// temporary name first, and a destination name that is taken is never replaced: the file gets
// the first free name "stem (1).ext", "stem (2).ext", ... instead.

#include <filesystem>

#include "error.hpp"

namespace orvane {

// The n-th alternative of `wanted`: n = 0 is `wanted` itself, then "stem (n).ext" beside it.
std::filesystem::path numbered_name(const std::filesystem::path& wanted, unsigned n);

// Copies `source` to `wanted`, or to its first free alternative; returns where the copy is.
// The copy is complete and flushed to disk before it appears under its name.
Result<std::filesystem::path> copy_file_no_replace(const std::filesystem::path& source,
                                                   const std::filesystem::path& wanted);

// Moves `source` to `wanted`, or to its first free alternative; returns where it is now.
// Within one file system a rename; across file systems a whole copy first, and the source is
// removed only after the copy is in place.
Result<std::filesystem::path> move_file_no_replace(const std::filesystem::path& source,
                                                   const std::filesystem::path& wanted);

}  // namespace orvane
