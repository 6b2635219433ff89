#pragma once
// Data-parallel loops on oneTBB's workers. Under ThreadSanitizer the loop's start and end are
// announced to it: the scheduler hands work over inside libtbb, which is not instrumented, so
// ThreadSanitizer would otherwise see no order between the loop's caller and its bodies.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace orvane {
namespace detail {

#if defined(__SANITIZE_THREAD__)
inline void announce_release(void* address) { __tsan_release(address); }
inline void announce_acquire(void* address) { __tsan_acquire(address); }
inline void ignore_reads_begin() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
inline void ignore_reads_end() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
#else
inline void announce_release(void*) {}
inline void announce_acquire(void*) {}
inline void ignore_reads_begin() {}
inline void ignore_reads_end() {}
#endif

// A copy of `value` whose reads ThreadSanitizer does not watch. A loop body's own fields live in
// the task object TBB copied them into, in memory TBB's allocator reuses: that copy is written
// after the loop's start was announced and handed over inside libtbb, so without this every read
// of the fields would look like a race with the copy, or with the task the memory held before.
template <class T>
T read_unwatched(const T& value) {
  ignore_reads_begin();
  T copy = value;
  ignore_reads_end();
  return copy;
}

}  // namespace detail

// Calls body(begin, end) for consecutive slices of [0, count), each at least `grain` long where
// there is enough, and returns once every slice is done.
template <class Body>
void parallel_slices(std::size_t count, std::size_t grain, Body&& body) {
  char started = 0, finished = 0;
  struct Fields {
    std::remove_reference_t<Body>* body;
    char* started;
    char* finished;
  };
  const Fields fields{&body, &started, &finished};
  detail::announce_release(&started);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain), [fields](const tbb::blocked_range<std::size_t>& slice) {
    const Fields mine = detail::read_unwatched(fields);
    detail::announce_acquire(mine.started);
    (*mine.body)(slice.begin(), slice.end());
    detail::announce_release(mine.finished);
  });
  detail::announce_acquire(&finished);
}

// Calls body(i) for every i in [0, count) and returns once every call is done.
template <class Body>
void parallel_for_each_index(std::size_t count, Body&& body) {
  parallel_slices(count, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i != end; ++i) body(i);
  });
}

// Calls body(i) for every i in [0, count), `in_flight` of them at a time, and returns once every
// call is done. For work that spends most of its time waiting for the disks (copies, flushes,
// reads back): more calls in flight than there are cores keep the disks busy. oneTBB keeps one
// worker per core unless told otherwise, which would leave the arena no more threads than cores.
// The limit is the process's, so it is only ever raised here, never lowered below the cores' count.
template <class Body>
void for_each_index_in_flight(std::size_t count, int in_flight, Body&& body) {
  const tbb::global_control enough_workers(
      tbb::global_control::max_allowed_parallelism,
      static_cast<std::size_t>(std::max(in_flight, tbb::info::default_concurrency())));
  tbb::task_arena arena(in_flight);
  arena.execute([&] { parallel_for_each_index(count, body); });
}

}  // namespace orvane
