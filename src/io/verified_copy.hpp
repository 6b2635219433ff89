#pragma once
// Copies a crew can format a card on: the source is hashed as it is read, once for every
// destination; each copy is flushed, read back from the disk and compared before it appears
// under its name; and the source is read a second time before it may be removed.

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "io/hasher.hpp"

namespace orvane {

struct VerifiedCopies {
  std::string hash;  // of the source's bytes, as they were read for the copies
  off_t size = 0;
  timespec modified{};
  // Per wanted name: where its verified copy is, or why there is none.
  std::vector<Result<std::filesystem::path>> copies;
};

// Copies `source` to each of `wanted` (or its first free alternative, never replacing a file)
// from one read. A copy whose read-back differs from the source is made once more, then fails
// with "copy of {name} does not match its source"; a destination that fails leaves the others
// going. The whole fails when the source cannot be read or changes while it is read
// ("{name} changed while it was copied"); no copy then appears under its name. With no names
// wanted, only hashes the source.
Result<VerifiedCopies> copy_verified(const std::filesystem::path& source, const std::vector<std::filesystem::path>& wanted,
                                     HashKind kind);

// Whether `source` still holds what `copies` were made from: its size and modification time are
// unchanged and a second, independent read from the disk gives the same hash.
Status confirm_source(const std::filesystem::path& source, const VerifiedCopies& copies, HashKind kind);

}  // namespace orvane
