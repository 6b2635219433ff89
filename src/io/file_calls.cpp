/*
 * Keeps the system's table of calls and an atomic pointer to the table in use, which a
 * ScopedFileCalls swaps and puts back; nested ones must end in reverse order.
 */
#include "io/file_calls.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/platform.hpp"

namespace orvane::io {
namespace {

// The system's open is variadic, so its address does not fit the table's three-argument pointer.
int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// Turns a returned error number into -1 and errno, which callers test for EEXIST or ENOTSUP.
int system_rename_no_replace(const char* from, const char* to) {
  const int error_number = platform::rename_no_replace(from, to);
  if (error_number == 0) return 0;
  errno = error_number;
  return -1;
}

int system_stat(const char* path, struct stat* info) { return ::stat(path, info); }
int system_fstat(int fd, struct stat* info) { return ::fstat(fd, info); }

// Filled by position: the order must match FileCalls' fields.
constexpr FileCalls kSystemCalls{system_open,  ::read,   ::write,  ::fsync,  ::close,
                                 ::rename,     system_rename_no_replace,   ::link,   ::unlink, ::mkdir,
                                 ::rmdir,      ::fchmod, ::futimens, system_stat, system_fstat};

std::atomic<const FileCalls*> current{&kSystemCalls};

}  // namespace

const FileCalls& system_file_calls() { return kSystemCalls; }

const FileCalls& file_calls() { return *current.load(std::memory_order_acquire); }

ScopedFileCalls::ScopedFileCalls(const FileCalls& calls)
    : previous_(current.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedFileCalls::~ScopedFileCalls() { current.store(previous_, std::memory_order_release); }

}  // namespace orvane::io
