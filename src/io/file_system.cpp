#include "io/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/random.hpp"
#include "base/interrupted.hpp"
#include "base/text.hpp"
#include "io/file_calls.hpp"
#include "io/hasher.hpp"
#include "io/verified_copy.hpp"
#include "platform/file_lock.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

constexpr std::string_view kTemporaryMarker = ".part-";
constexpr std::size_t kTemporaryDigits = 16;
constexpr unsigned kMaxAlternatives = 10000;

std::filesystem::path temporary_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / fmt::format(".{}{}{:016x}", name, kTemporaryMarker, random_u64());
}

// Where a move that went through a hard link left the file under both names: no place, and the
// error is the file's two names.
constexpr int kTwoNames = -1;

// Gives `from` the name `to` unless it is taken; 0, or the error number. Where the file system
// cannot refuse to replace in one step, a hard link (which fails when the name is taken) and the
// old name's removal; a file is never left under both names unless neither can be removed.
int rename_or_link_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const io::FileCalls& calls = io::file_calls();
  if (calls.rename_no_replace(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != ENOTSUP) return errno;
  if (calls.link(from.c_str(), to.c_str()) == 0) {
    if (calls.unlink(from.c_str()) == 0) return 0;
    const int error_number = errno;
    // Two names would be two sortable files: the new name goes again.
    return calls.unlink(to.c_str()) == 0 ? error_number : kTwoNames;
  }
  if (errno == EEXIST || errno == EXDEV || errno == ENOENT) return errno;
  // File systems without hard links (FAT, exFAT): check, then rename, under the folder's lock, so
  // that no other placement (another thread, another process) takes the name in between.
  const auto lock = platform::FolderLock::hold(to.has_parent_path() ? to.parent_path() : ".");
  if (!lock) return lock.error();
  struct stat existing;
  if (calls.stat(to.c_str(), &existing) == 0) return EEXIST;
  return calls.rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

struct PlacingFailure {
  int error_number;
  std::filesystem::path at;  // the name tried last

  // The system's reason at `path`, or both names when the file has both.
  Error error(const std::filesystem::path& from, const std::filesystem::path& path) const {
    if (error_number != kTwoNames) return file_error(error_number, path);
    return Error(fmt::format("{} is also {}: neither name could be removed, remove one by hand",
                             lossy_utf8(from.native()), lossy_utf8(at.native())));
  }
};

// Places `from` under `wanted` or its first free alternative.
std::expected<std::filesystem::path, PlacingFailure> place_no_replace(const std::filesystem::path& from,
                                                                     const std::filesystem::path& wanted) {
  for (unsigned n = 0; n < kMaxAlternatives; ++n) {
    const auto candidate = numbered_name(wanted, n);
    const int error_number = rename_or_link_no_replace(from, candidate);
    if (error_number == 0) return candidate;
    if (error_number != EEXIST) return std::unexpected(PlacingFailure{error_number, candidate});
  }
  return std::unexpected(PlacingFailure{EEXIST, wanted});
}

// An open file descriptor that is closed when it goes.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) io::file_calls().close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Fills `buffer` from `fd` unless the file ends first; how many bytes it holds.
Result<std::size_t> read_fully(int fd, std::span<char> buffer, const std::filesystem::path& path) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = retry_on_interrupt(
        [&] { return io::file_calls().read(fd, buffer.data() + filled, buffer.size() - filled); });
    if (n < 0) return fail(file_error(errno, path));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// Chunks of a copy, which each destination writes in turn while they are in the processor's cache.
constexpr std::size_t kCopyChunk = std::size_t{1} << 16;
// Chunks of a read that only hashes: fewer system calls.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// Hands `fd`'s bytes from where it stands to its end to `consume`, `chunk` bytes at a time.
Status read_to_end(int fd, const std::filesystem::path& path, std::size_t chunk,
                   const std::function<Status(std::string_view)>& consume) {
  std::vector<char> buffer(chunk);
  for (;;) {
    auto filled = read_fully(fd, buffer, path);
    if (!filled) return fail(filled.error());
    if (*filled == 0) return {};
    if (auto consumed = consume(std::string_view(buffer.data(), *filled)); !consumed) return consumed;
  }
}

// Gives a finished copy the source's mode and times and flushes it.
Status finish_copy(TempFile& copy, const struct stat& source) {
  if (auto mode = copy.set_mode(source.st_mode & 0777); !mode) return mode;
  if (auto times = copy.copy_times(source); !times) return times;
  return copy.finish();
}

}  // namespace

bool is_temporary_name(std::string_view file_name) {
  const std::size_t marker = file_name.rfind(kTemporaryMarker);
  if (!file_name.starts_with('.') || marker == std::string_view::npos || marker == 0) return false;
  const std::string_view digits = file_name.substr(marker + kTemporaryMarker.size());
  return digits.size() == kTemporaryDigits && digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string_view intended_name(std::string_view temporary_name) {
  return temporary_name.substr(1, temporary_name.rfind(kTemporaryMarker) - 1);
}

bool name_taken(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

Error file_error(int error_number, const std::filesystem::path& path) {
  return Error(lossy_utf8(path.native())).context(std::strerror(error_number));
}

Status sync_folder(const std::filesystem::path& folder) {
  const OpenFile opened(io::file_calls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (opened.fd() < 0) return fail(file_error(errno, folder));
  if (retry_on_interrupt([&] { return io::file_calls().fsync(opened.fd()); }) != 0)
    return fail(file_error(errno, folder));
  return {};
}

Result<bool> same_contents(const std::filesystem::path& first, const std::filesystem::path& second) {
  const OpenFile a(io::file_calls().open(first.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (a.fd() < 0) return fail(file_error(errno, first));
  const OpenFile b(io::file_calls().open(second.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (b.fd() < 0) return fail(file_error(errno, second));
  struct stat a_info, b_info;
  if (io::file_calls().fstat(a.fd(), &a_info) != 0) return fail(file_error(errno, first));
  if (io::file_calls().fstat(b.fd(), &b_info) != 0) return fail(file_error(errno, second));
  if (a_info.st_size != b_info.st_size) return false;
  std::array<char, 1 << 16> a_bytes, b_bytes;
  for (;;) {
    auto a_read = read_fully(a.fd(), a_bytes, first);
    if (!a_read) return fail(a_read.error());
    auto b_read = read_fully(b.fd(), b_bytes, second);
    if (!b_read) return fail(b_read.error());
    if (*a_read != *b_read || std::memcmp(a_bytes.data(), b_bytes.data(), *a_read) != 0) return false;
    if (*a_read == 0) return true;
  }
}

std::optional<std::filesystem::path> first_among_numbered(const std::filesystem::path& wanted,
                                                          const std::function<bool(const std::filesystem::path&)>& is_it) {
  for (unsigned n = 0;; ++n) {
    const std::filesystem::path candidate = numbered_name(wanted, n);
    if (!name_taken(candidate)) return std::nullopt;
    if (is_it(candidate)) return candidate;
  }
}

std::optional<std::filesystem::path> same_file_among_numbered(const std::filesystem::path& file,
                                                              const std::filesystem::path& wanted) {
  return first_among_numbered(wanted, [&](const std::filesystem::path& candidate) {
    const auto same = same_contents(file, candidate);
    return same && *same;
  });
}

bool lies_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& folder, const std::filesystem::path& top) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !at.empty() && at != top.parent_path(); at = at.parent_path()) {
    if (name_taken(at) || at == at.parent_path()) break;
    missing.insert(missing.begin(), at);
  }
  return missing;
}

std::size_t remove_empty_folders(const std::vector<std::filesystem::path>& folders) {
  std::size_t removed = 0;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(*it, error)) ||
        !std::filesystem::is_empty(*it, error) || error)
      continue;
    removed += io::file_calls().rmdir(it->c_str()) == 0 ? 1 : 0;
  }
  return removed;
}

namespace {

// Flushes the entry of `folder`, just made, in its parent.
Status sync_new_folder(const std::filesystem::path& folder) {
  const std::filesystem::path parent = folder.parent_path();
  return sync_folder(parent.empty() ? std::filesystem::path(".") : parent);
}

}  // namespace

Status create_folders(const std::filesystem::path& folder) {
  // A new folder's name is flushed with its parent: a file synced into it is then on the disk
  // under a name that survives a power cut, before anything relies on it (a source removed).
  if (io::file_calls().mkdir(folder.c_str(), 0777) == 0) return sync_new_folder(folder);
  if (errno == EEXIST) {
    struct stat info;
    if (io::file_calls().stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(file_error(ENOTDIR, folder));
  }
  if (errno != ENOENT || !folder.has_relative_path() || folder.parent_path() == folder) return fail(file_error(errno, folder));
  if (auto parent = create_folders(folder.parent_path()); !parent) return parent;
  if (io::file_calls().mkdir(folder.c_str(), 0777) == 0) return sync_new_folder(folder);
  if (errno == EEXIST) return {};
  return fail(file_error(errno, folder));
}

Result<TempFile> TempFile::create(const std::filesystem::path& folder, std::string_view name, mode_t mode) {
  // O_EXCL on a random name: never a file someone else made or is writing.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path path = temporary_path(folder, name);
    const int fd = io::file_calls().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile(std::move(path), fd);
    if (errno != EEXIST) return fail(file_error(errno, path));
  }
  return fail(file_error(EEXIST, folder));
}

Result<TempFile> TempFile::made_by(const std::filesystem::path& folder, std::string_view name,
                                   const std::function<Status(const std::filesystem::path&)>& make) {
  std::filesystem::path path = temporary_path(folder, name);
  while (name_taken(path)) path = temporary_path(folder, name);
  const Status made = make(path);
  const int fd = made ? io::file_calls().open(path.c_str(), O_WRONLY | O_CLOEXEC, 0) : -1;
  if (fd >= 0) return TempFile(std::move(path), fd);
  const Error why = made ? file_error(errno, path) : made.error();
  if (name_taken(path)) io::file_calls().unlink(path.c_str());
  return fail(why);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), persisted_(std::exchange(other.persisted_, true)) {}

TempFile::~TempFile() {
  if (fd_ >= 0) io::file_calls().close(fd_);
  if (!persisted_) io::file_calls().unlink(path_.c_str());
}

Status TempFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        retry_on_interrupt([&] { return io::file_calls().write(fd_, bytes.data(), bytes.size()); });
    if (written < 0) return fail(file_error(errno, path_));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status TempFile::set_mode(mode_t mode) {
  if (io::file_calls().fchmod(fd_, mode) != 0) return fail(file_error(errno, path_));
  return {};
}

Status TempFile::copy_times(const struct stat& source) {
  const std::array<timespec, 2> times = platform::access_and_modification_times(source);
  if (io::file_calls().futimens(fd_, times.data()) != 0) return fail(file_error(errno, path_));
  return {};
}

Status TempFile::finish() {
  if (retry_on_interrupt([&] { return io::file_calls().fsync(fd_); }) != 0) return fail(file_error(errno, path_));
  const int closed = io::file_calls().close(std::exchange(fd_, -1));
  if (closed != 0 && errno != EINTR) return fail(file_error(errno, path_));
  return {};
}

Status TempFile::persist(const std::filesystem::path& destination) {
  if (io::file_calls().rename(path_.c_str(), destination.c_str()) == 0) {
    persisted_ = true;
    return {};
  }
  if (errno != EXDEV) return fail(file_error(errno, destination));
  // Across file systems: a complete copy beside the destination first, so the destination is
  // never seen half written.
  auto copy = create(destination.parent_path(), destination.filename().native());
  if (!copy) return fail(copy.error());
  std::error_code error;
  std::filesystem::copy_file(path_, copy->path(), std::filesystem::copy_options::overwrite_existing, error);
  if (error) return fail(Error(lossy_utf8(copy->path().native())).context(error.message()));
  if (auto done = copy->finish(); !done) return done;
  if (auto placed = copy->persist(destination); !placed) return placed;
  io::file_calls().unlink(path_.c_str());
  persisted_ = true;
  return {};
}

Result<std::filesystem::path> TempFile::persist_no_replace(const std::filesystem::path& wanted) {
  auto placed = place_no_replace(path_, wanted);
  if (!placed) return fail(placed.error().error(path_, wanted));
  persisted_ = true;
  return *placed;
}

PlainPath::PlainPath(const std::filesystem::path& file) : path_(file) {
  if (file.filename().native().find_first_of("\r\n") == std::string::npos) return;
  const auto link = temporary_path(file.parent_path(), "link");
  if (io::file_calls().link(file.c_str(), link.c_str()) != 0) return;
  path_ = link;
  linked_ = true;
}

PlainPath::~PlainPath() {
  if (linked_) io::file_calls().unlink(path_.c_str());
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
  auto temp = TempFile::create(file.parent_path(), file.filename().native(), 0666);
  if (!temp) return fail(temp.error());
  if (auto written = temp->write(contents); !written) return written;
  if (auto done = temp->finish(); !done) return done;
  return temp->persist(file);
}

Status rewrite_whole(const std::filesystem::path& file, const std::function<Status(const std::filesystem::path&)>& make,
                     const std::function<Status(const std::string&)>& will_hold) {
  struct stat before {};
  if (::stat(file.c_str(), &before) != 0) return fail(file_error(errno, file));
  auto rewritten = TempFile::made_by(file.parent_path(), file.filename().native(), make);
  if (!rewritten) return fail(rewritten.error());
  if (auto mode = rewritten->set_mode(before.st_mode & 07777); !mode) return fail(mode.error());
  if (auto times = rewritten->copy_times(before); !times) return fail(times.error());
  auto written = hash_file(rewritten->path(), HashKind::Xxh64, false);
  if (!written) return fail(written.error());
  if (auto finished = rewritten->finish(); !finished) return fail(finished.error());
  // Like every copy, the new file takes the name only once the disk is seen to hold what was
  // written: it is read back past the page cache.
  auto on_disk = hash_file(rewritten->path(), HashKind::Xxh64, true);
  if (!on_disk) return fail(on_disk.error());
  if (*on_disk != *written)
    return fail(Error(lossy_utf8(rewritten->path().native())).context("the rewritten file does not read back as it was written"));
  if (auto held = will_hold(*on_disk); !held) return held;
  return rewritten->persist(file);
}

std::filesystem::path numbered_name(const std::filesystem::path& wanted, unsigned n) {
  if (n == 0) return wanted;
  auto name = wanted.stem();
  name += fmt::format(" ({})", n);
  name += wanted.extension();
  return wanted.parent_path() / name;
}

Status read_whole_file(const std::filesystem::path& file, bool from_disk,
                       const std::function<void(std::string_view)>& consume) {
  const OpenFile in(io::file_calls().open(file.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (in.fd() < 0) return fail(file_error(errno, file));
  if (from_disk) platform::drop_cached_pages(in.fd());
  return read_to_end(in.fd(), file, kReadChunk, [&](std::string_view bytes) -> Status {
    consume(bytes);
    return {};
  });
}

std::string file_name_text(const std::filesystem::path& file) { return lossy_utf8(file.filename().native()); }

Result<std::string> read_file_bytes(const std::filesystem::path& file) {
  std::string bytes;
  if (auto read = read_whole_file(file, false, [&](std::string_view chunk) { bytes.append(chunk); }); !read)
    return fail(read.error());
  return bytes;
}

Result<std::filesystem::path> move_damaged_aside(const std::filesystem::path& file,
                                                 std::initializer_list<std::string_view> suffixes) {
  const std::string aside =
      fmt::format("{}.damaged-{}", file.native(), utc_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%SZ"));
  std::vector<std::string_view> all = {""};
  all.insert(all.end(), suffixes.begin(), suffixes.end());
  for (const std::string_view suffix : all) {
    const std::string from = file.native() + std::string(suffix);
    if (!name_taken(from)) continue;
    if (io::file_calls().rename_no_replace(from.c_str(), (aside + std::string(suffix)).c_str()) != 0)
      return fail(file_error(errno, from).context(fmt::format("cannot move the damaged {} aside", lossy_utf8(from))));
  }
  return std::filesystem::path(aside);
}

Result<std::string> read_file_head(const std::filesystem::path& file, std::size_t count) {
  const OpenFile in(io::file_calls().open(file.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (in.fd() < 0) return fail(file_error(errno, file));
  std::string head(count, '\0');
  auto filled = read_fully(in.fd(), head, file);
  if (!filled) return fail(filled.error());
  head.resize(*filled);
  return head;
}

Result<FannedOutCopy> fan_out_copy(const std::filesystem::path& source, const std::vector<std::filesystem::path>& wanted,
                                   const std::function<void(std::string_view)>& consume) {
  const OpenFile in(io::file_calls().open(source.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (in.fd() < 0) return fail(file_error(errno, source));
  FannedOutCopy fanned;
  if (io::file_calls().fstat(in.fd(), &fanned.source) != 0) return fail(file_error(errno, source));
  const mode_t mode = fanned.source.st_mode & 0777;
  bool any_created = wanted.empty();
  for (const auto& name : wanted) {
    fanned.copies.push_back(TempFile::create(name.parent_path(), name.filename().native(), mode));
    any_created = any_created || fanned.copies.back().has_value();
  }
  if (!any_created) return fanned;  // not even a read: the source keeps its access time
  auto read = read_to_end(in.fd(), source, kCopyChunk, [&](std::string_view bytes) -> Status {
    consume(bytes);
    for (auto& copy : fanned.copies)
      if (copy)
        if (auto written = copy->write(bytes); !written) copy = fail(written.error());
    return {};
  });
  if (!read) return fail(read.error());
  for (auto& copy : fanned.copies)
    if (copy)
      if (auto finished = finish_copy(*copy, fanned.source); !finished) copy = fail(finished.error());
  return fanned;
}

Result<std::filesystem::path> move_file_no_replace(const std::filesystem::path& source,
                                                   const std::filesystem::path& wanted) {
  auto moved = place_no_replace(source, wanted);
  if (moved) return *moved;
  if (moved.error().error_number != EXDEV) return fail(moved.error().error(source, source));
  // The copy stands for the source once the source is gone: it is hashed as it is written and
  // read back from the disk before it takes its name, as an import's copies are.
  auto verified = copy_verified(source, {wanted}, HashKind::Xxh64);
  if (!verified) return fail(verified.error());
  auto& copied = verified->copies.front();
  if (!copied) return copied;
  // The copy's name is on the disk before the source goes, and the source's removal after: a
  // power cut leaves the file in one place or the other, never in neither nor in both.
  Status gone = sync_folder(copied->parent_path());
  if (gone && io::file_calls().unlink(source.c_str()) != 0) gone = fail(file_error(errno, source));
  if (gone) {
    (void)sync_folder(source.parent_path());
    return copied;
  }
  if (io::file_calls().unlink(copied->c_str()) == 0) return fail(gone.error());
  return fail(PlacingFailure{kTwoNames, *copied}.error(source, source));
}

}  // namespace orvane
