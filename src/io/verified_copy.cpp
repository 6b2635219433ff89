/*
 * Copies a source to several destinations from one hashed read, then lets each temporary copy take
 * its final name only after its bytes, read back from disk, give the same hash. A mismatch leads
 * to one fresh read and copy for that destination alone. The hash, size and modification time of
 * the first read are kept in the result, and confirm_source later compares the source with them.
 */
#include "io/verified_copy.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "io/file_calls.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

struct HashedCopy {
  std::string hash;
  FannedOutCopy fanned;
};

// One read of `source` into temporary copies beside `wanted`, hashed on the way; fails when the
// source's size or modification time differ once it has been read.
Result<HashedCopy> hashed_copy(const std::filesystem::path& source, const std::vector<std::filesystem::path>& wanted,
                               HashKind kind) {
  const auto hasher = Hasher::create(kind);
  // The hasher sees the bytes as they are read for the copies, so the hash describes what was
  // copied, not a separate read.
  auto fanned = fan_out_copy(source, wanted, [&](std::string_view bytes) { hasher->update(bytes.data(), bytes.size()); });
  if (!fanned) return fail(fanned.error());
  struct stat after;
  if (io::file_calls().stat(source.c_str(), &after) != 0) return fail(file_error(errno, source));
  // Index 1 of each pair is the modification time; the access time is left out, since reading
  // alone can change it.
  const auto before_times = platform::access_and_modification_times(fanned->source);
  const auto after_times = platform::access_and_modification_times(after);
  if (after.st_size != fanned->source.st_size || !same_time(before_times[1], after_times[1]))
    return fail(fmt::format("{} changed while it was copied", file_name_text(source)));
  return HashedCopy{hasher->hex_digest(), std::move(*fanned)};
}

// False means the bytes were read but differ, which earns another attempt; an error means they
// could not be read, and the caller gives up on that destination.
Result<bool> reads_back_as(const TempFile& copy, const std::string& hash, HashKind kind) {
  auto read_back = hash_file(copy.path(), kind, true);
  if (!read_back) return fail(read_back.error());
  return *read_back == hash;
}

// Places `copy` under `wanted` once it reads back as `hash`; otherwise copies once more.
Result<std::filesystem::path> place_verified(const std::filesystem::path& source, const std::filesystem::path& wanted,
                                             Result<TempFile>& copy, const std::string& hash, HashKind kind) {
  if (!copy) return fail(copy.error());
  auto matches = reads_back_as(*copy, hash, kind);
  if (!matches) return fail(matches.error());
  if (*matches) return copy->persist_no_replace(wanted);
  // Copies for this destination only, so the others keep their results.
  auto again = hashed_copy(source, {wanted}, kind);
  if (!again) return fail(again.error());
  // The new read must match the first hash, not just its own copy: otherwise destinations of one
  // call could hold different contents, and the single hash in the result would not describe them
  // all.
  if (again->hash != hash) return fail(fmt::format("{} gave different bytes on two reads", file_name_text(source)));
  auto& second = again->fanned.copies.front();
  if (!second) return fail(second.error());
  matches = reads_back_as(*second, hash, kind);
  if (!matches) return fail(matches.error());
  if (!*matches) return fail(fmt::format("copy of {} does not match its source", file_name_text(source)));
  return second->persist_no_replace(wanted);
}

}  // namespace

Result<VerifiedCopies> copy_verified(const std::filesystem::path& source, const std::vector<std::filesystem::path>& wanted,
                                     HashKind kind) {
  auto first = hashed_copy(source, wanted, kind);
  if (!first) return fail(first.error());
  VerifiedCopies verified{first->hash, first->fanned.source.st_size,
                          platform::access_and_modification_times(first->fanned.source)[1], {}};
  // Results are pushed in the order of wanted, failures included, so copies[i] always answers for
  // wanted[i]. If the second of three destinations fails, its error sits at index 1 and the third
  // is still verified and placed.
  for (std::size_t i = 0; i < wanted.size(); ++i)
    verified.copies.push_back(place_verified(source, wanted[i], first->fanned.copies[i], first->hash, kind));
  return verified;
}

Status confirm_source(const std::filesystem::path& source, const VerifiedCopies& copies, HashKind kind) {
  // Size and time are compared first because they cost no read of the contents; a difference there
  // settles the matter before the whole file is hashed.
  const auto identity = platform::identify_file(source);
  if (!identity) return fail(fmt::format("{} can no longer be found", file_name_text(source)));
  if (identity->size != copies.size || !same_time(identity->modified, copies.modified))
    return fail(fmt::format("{} changed after it was copied", file_name_text(source)));
  // The hash can still differ with size and time unchanged, which is why the contents are read
  // again, from the disk where the system allows it.
  auto second = hash_file(source, kind, true);
  if (!second) return fail(second.error());
  if (*second != copies.hash)
    return fail(fmt::format("{} gave different bytes on a second read: the card may be failing", file_name_text(source)));
  return {};
}

}  // namespace orvane
