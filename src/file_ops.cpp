/*
 * Copies and moves files with system calls, leaving the choice of name to a rename that refuses
 * taken ones. A move tries that rename directly and falls back to a copy when the destination is
 * on another file system. A copy fills a temporary file in the destination folder and then renames
 * it into place. The temporary file is removed when its copying or its placing fails.
 */
#include "file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "util.hpp"

namespace orvane {
namespace {

constexpr unsigned kMaxAlternatives = 10000;

Error system_error(int error_number) { return Error(std::strerror(error_number)); }

// Places `from` under `wanted` or its first free alternative; the error number on failure.
std::expected<std::filesystem::path, int> place_no_replace(const std::filesystem::path& from,
                                                          const std::filesystem::path& wanted) {
  for (unsigned n = 0; n < kMaxAlternatives; ++n) {
    const auto candidate = numbered_name(wanted, n);
    // There is no separate check for a free name: EEXIST from the rename leads to the next number,
    // and any other error ends the search.
    const int error_number = platform::rename_no_replace(from, candidate);
    if (error_number == 0) return candidate;
    if (error_number != EEXIST) return std::unexpected(error_number);
  }
  return std::unexpected(EEXIST);
}

Status copy_contents(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    // A write may take fewer bytes than asked, so the loop goes on from what was written; an
    // interrupted call is repeated.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::write(out, buffer + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail(system_error(errno));
      written += w;
    }
  }
}

// Copies `source` into a new temporary file beside `wanted`; returns the temporary file's path.
Result<std::filesystem::path> copy_to_temporary(const std::filesystem::path& source, const std::filesystem::path& wanted) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(system_error(errno));
  struct stat info;
  if (::fstat(in, &info) != 0) {
    // Closing may change errno, so it is saved first.
    const int error_number = errno;
    ::close(in);
    return fail(system_error(error_number));
  }
  std::filesystem::path temp;
  int out = -1;
  for (int attempt = 0; out < 0 && attempt < 16; ++attempt) {
    // Beside the destination, so that the later rename stays within one file system.
    temp = wanted.parent_path() / fmt::format(".{}.part-{:016x}", wanted.filename().native(), random_u64());
    // O_EXCL makes a taken name fail with EEXIST, and then a new random name is drawn, up to 16
    // attempts in all. The source's permission bits are kept as far as the umask allows.
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    const int error_number = errno;
    ::close(in);
    return fail(system_error(error_number));
  }
  Status copied = copy_contents(in, out);
  ::close(in);
  if (copied && ::fsync(out) != 0) copied = fail(system_error(errno));
  // Closing can report a late write error, so it counts as well, but it does not hide an earlier
  // one.
  if (::close(out) != 0 && copied) copied = fail(system_error(errno));
  if (!copied) {
    ::unlink(temp.c_str());
    return fail(copied.error());
  }
  return temp;
}

}  // namespace

std::filesystem::path numbered_name(const std::filesystem::path& wanted, unsigned n) {
  if (n == 0) return wanted;
  // "clip.mov" with 2 becomes "clip (2).mov". Only the last extension is split off, so "a.tar.gz"
  // becomes "a.tar (2).gz".
  auto name = wanted.stem();
  name += fmt::format(" ({})", n);
  name += wanted.extension();
  return wanted.parent_path() / name;
}

Result<std::filesystem::path> copy_file_no_replace(const std::filesystem::path& source,
                                                   const std::filesystem::path& wanted) {
  auto temp = copy_to_temporary(source, wanted);
  if (!temp) return temp;
  auto placed = place_no_replace(*temp, wanted);
  if (placed) return *placed;
  ::unlink(temp->c_str());
  return fail(system_error(placed.error()));
}

Result<std::filesystem::path> move_file_no_replace(const std::filesystem::path& source,
                                                   const std::filesystem::path& wanted) {
  auto moved = place_no_replace(source, wanted);
  if (moved) return *moved;
  if (moved.error() != EXDEV) return fail(system_error(moved.error()));
  auto copied = copy_file_no_replace(source, wanted);
  if (!copied) return copied;
  // Reached only once the copy is in place; if the removal fails, an error is returned while both
  // files exist.
  if (::unlink(source.c_str()) != 0) return fail(system_error(errno));
  return copied;
}

}  // namespace orvane
