/*
 * Writes a file under a random temporary name and renames it into place. The calls go in order:
 * create, write and set_mode while the descriptor is open, finish to flush and close it, then
 * persist. The persisted_ flag decides who answers for the temporary name: until it is set, the
 * destructor removes the file.
 */
#include "temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "util.hpp"

namespace orvane {
namespace {

Error system_error(int error_number) { return Error(std::strerror(error_number)); }

std::string random_characters(std::size_t count) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += kAlphabet[random_u64() % kAlphabet.size()];
  return text;
}

}  // namespace

Result<TempFile> TempFile::create(const std::filesystem::path& folder, std::string_view prefix,
                                  std::string_view suffix, mode_t mode) {
  // O_EXCL on a random name: never a file someone else made or is writing.
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Six characters out of 62 give about 57 billion names, so a clash is rare. Only a clash is
    // tried again; another error, such as a missing folder, ends the loop at once.
    std::filesystem::path path = folder / (std::string(prefix) + random_characters(6) + std::string(suffix));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile(std::move(path), fd);
    if (errno != EEXIST) return fail(system_error(errno));
  }
  return fail(system_error(EEXIST));
}

// The source is left with no descriptor and marked as persisted, so its destructor neither closes
// nor removes the file that now belongs to the new object.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), persisted_(std::exchange(other.persisted_, true)) {}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!persisted_) ::unlink(path_.c_str());
}

Status TempFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(system_error(errno));
    // A write may take only part of the bytes: if 4 of 10 are written, the loop goes on with the
    // other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status TempFile::set_mode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) return fail(system_error(errno));
  return {};
}

Status TempFile::finish() {
  if (::fsync(fd_) != 0) return fail(system_error(errno));
  // The descriptor is given up before the result is known, so the destructor does not close it a
  // second time even if close fails.
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0) return fail(system_error(errno));
  return {};
}

Status TempFile::persist(const std::filesystem::path& destination) {
  if (::rename(path_.c_str(), destination.c_str()) == 0) {
    persisted_ = true;
    return {};
  }
  if (errno != EXDEV) return fail(system_error(errno));
  // Across file systems: a complete copy beside the destination first, so the destination is
  // never seen half written.
  auto copy = create(destination.parent_path(), ".", ".tmp");
  if (!copy) return fail(copy.error());
  std::error_code error;
  std::filesystem::copy_file(path_, copy->path(), std::filesystem::copy_options::overwrite_existing, error);
  if (error) return fail(error.message());
  // Flushed before the rename, so the destination's name is not given to contents that may not
  // have reached the disk. On an early return, both temporary files are left to their destructors.
  if (auto done = copy->finish(); !done) return done;
  if (auto placed = copy->persist(destination); !placed) return placed;
  ::unlink(path_.c_str());
  persisted_ = true;
  return {};
}

}  // namespace orvane
