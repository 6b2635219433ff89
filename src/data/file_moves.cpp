#include "data/file_moves.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util.hpp"

namespace orvane {
namespace {

using std::filesystem::path;

// Temporary copies carry this prefix, so a copy cut short by a crash is recognisable as one.
constexpr std::string_view kPartialPrefix = ".orvane-part-";
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now: a write the system deferred may only fail here. 0 or the error number.
  int close() {
    const int closed = ::close(fd_);
    fd_ = -1;
    return closed == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

Error os_error(int error_number, std::string context) { return Error(std::strerror(error_number)).context(std::move(context)); }

// A name that stays one entry of the folder it is put in.
bool is_plain_name(const path& name) {
  const std::string& text = name.native();
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

bool hard_links_unsupported(int error_number) {
  return error_number == EPERM || error_number == ENOTSUP || error_number == EOPNOTSUPP || error_number == EMLINK ||
         error_number == ENOSYS;
}

struct Naming {
  int error = 0;  // EXDEV when `from` and the folder lie on different file systems
  path destination;
  bool source_kept = false;  // `from` still has its own name as well
};

// Gives the file `from` the name `to` unless that name is taken (EEXIST). A hard link refuses a
// taken name atomically; only where the file system has no hard links is the file renamed after
// a check that the name is free.
Naming name_without_replacing(const path& from, path to) {
  if (::link(from.c_str(), to.c_str()) == 0) return {0, std::move(to), true};
  const int error = errno;
  if (!hard_links_unsupported(error)) return {error, std::move(to), true};
  struct stat taken {};
  if (::lstat(to.c_str(), &taken) == 0) return {EEXIST, std::move(to), true};
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::move(to), true};
  return {0, std::move(to), false};
}

// Gives `from` the first free numbered form of `name` in `folder`.
Naming name_freely(const path& from, const path& folder, const path& name) {
  for (std::uint64_t n = 0;; ++n) {
    Naming naming = name_without_replacing(from, folder / numbered_file_name(name, n));
    if (naming.error != EEXIST) return naming;
  }
}

Status check_regular_file(const path& source, const std::string& context) {
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return fail(os_error(errno, context));
  if (!S_ISREG(info.st_mode)) return fail(Error("not a regular file").context(context));
  return {};
}

// A new, empty file in `folder` under a fresh temporary name, open for writing.
Result<std::pair<Descriptor, path>> create_partial_file(const path& folder) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    path partial = folder / fmt::format("{}{:016x}", kPartialPrefix, random_u64());
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{Descriptor(fd), std::move(partial)};
    if (errno != EEXIST) return fail(Error(std::strerror(errno)));
  }
  return fail(Error(std::strerror(EEXIST)));
}

// 0 or the error number of the first failed read or write.
int copy_contents(int from, int to) {
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = ::write(to, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      written += n;
    }
  }
}

// Writes the whole of `source` into the open partial file and flushes it, with the source's
// permissions and modification time. 0 or the error number.
int fill_partial_file(int source_fd, const struct stat& info, const path& source, Descriptor& partial,
                      const path& partial_path) {
  if (const int error = copy_contents(source_fd, partial.get())) return error;
  if (::fchmod(partial.get(), info.st_mode & 0777) != 0) return errno;
  std::error_code time_error;
  std::filesystem::last_write_time(partial_path, std::filesystem::last_write_time(source, time_error), time_error);
  if (time_error) return time_error.value();
  if (::fsync(partial.get()) != 0) return errno;
  return partial.close();
}

// Makes the folder's new entry durable before anything relies on it. File systems that cannot
// flush a folder have nothing to flush.
int sync_folder(const path& folder) {
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return errno;
  return 0;
}

}  // namespace

path numbered_file_name(const path& name, std::uint64_t n) {
  if (n == 0) return name;
  return fmt::format("{} ({}){}", name.stem().native(), n, name.extension().native());
}

Result<path> copy_file_without_replacing(const path& source, const path& folder, const path& name) {
  const std::string context = fmt::format("failed to copy {:?} into {:?}", source.native(), folder.native());
  if (!is_plain_name(name)) return fail(Error(fmt::format("{:?} is no file name", name.native())).context(context));
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) return fail(os_error(errno, context));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return fail(os_error(errno, context));
  if (!S_ISREG(info.st_mode)) return fail(Error("not a regular file").context(context));

  auto partial = create_partial_file(folder);
  if (!partial) return fail(partial.error().context(context));
  auto& [partial_fd, partial_path] = *partial;
  if (const int error = fill_partial_file(in.get(), info, source, partial_fd, partial_path)) {
    ::unlink(partial_path.c_str());
    return fail(os_error(error, context));
  }
  Naming naming = name_freely(partial_path, folder, name);
  if (naming.source_kept) ::unlink(partial_path.c_str());
  if (naming.error != 0) return fail(os_error(naming.error, context));
  if (const int error = sync_folder(folder)) return fail(os_error(error, context));
  return std::move(naming.destination);
}

Result<path> move_file_without_loss(const path& source, const path& folder, const path& name) {
  const std::string context = fmt::format("failed to move {:?} into {:?}", source.native(), folder.native());
  if (!is_plain_name(name)) return fail(Error(fmt::format("{:?} is no file name", name.native())).context(context));
  if (auto regular = check_regular_file(source, context); !regular) return fail(regular.error());

  Naming naming = name_freely(source, folder, name);
  if (naming.error == 0) {
    // Like a rename: when the old name cannot go, the move has not happened.
    if (naming.source_kept && ::unlink(source.c_str()) != 0) {
      const int error = errno;
      ::unlink(naming.destination.c_str());
      return fail(os_error(error, context));
    }
    return std::move(naming.destination);
  }
  if (naming.error != EXDEV) return fail(os_error(naming.error, context));

  auto copied = copy_file_without_replacing(source, folder, name);
  if (!copied) return fail(copied.error().context(context));
  ::unlink(source.c_str());  // a source that cannot go leaves the file in both places, never in none
  return copied;
}

}  // namespace orvane
