#pragma once
// What a process holds, as the tests and benchmarks that check for leaks and measure cost read it:
// open descriptors, child processes, memory and processor time. Kept out of the product itself
// (its own library); one implementation per platform.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// How many descriptors this process has open.
std::size_t open_descriptor_count();

// What each open descriptor of process `pid` refers to ("pipe:[1234]", "/dev/null", a path), in
// descriptor order; descriptors that close meanwhile are left out.
std::vector<std::string> descriptor_targets(pid_t pid);

// What descriptor `fd` of process `pid` refers to; nothing when it is not open.
std::optional<std::string> descriptor_target(pid_t pid, int fd);

// One process as the system lists it. The start time (in the system's own units) tells it from a
// later process given the same number.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  bool zombie = false;
  unsigned long long start_time = 0;
  std::string name;
  bool running() const { return !zombie; }
};

// The entry of `pid`; nothing when there is no such process (any more).
std::optional<ProcessEntry> read_process(pid_t pid);

// Every process there is now.
std::vector<ProcessEntry> process_table();

// Makes processes orphaned below this one its children instead of init's, so that a test can still
// find, and reap, what a program it killed had started. False where the system cannot.
bool become_child_subreaper();

// Whether process `pid` exists and has not yet been reaped.
bool process_exists(pid_t pid);

// The largest the resident memory of process `pid` has been, in bytes; nothing when unknown.
std::optional<std::size_t> peak_resident_bytes(pid_t pid);

// User plus system processor time process `pid` has used so far, in seconds.
std::optional<double> cpu_seconds(pid_t pid);

}  // namespace orvane::platform
