#pragma once
// Data-parallel loops on oneTBB's workers. Under ThreadSanitizer the loop's start and end are
// announced to it: the scheduler hands work over inside libtbb, which is not instrumented, so
// ThreadSanitizer would otherwise see no order between the loop's caller and its bodies.

#include <cstddef>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace orvane {
namespace detail {

#if defined(__SANITIZE_THREAD__)
inline void announce_release(void* address) { __tsan_release(address); }
inline void announce_acquire(void* address) { __tsan_acquire(address); }
#else
inline void announce_release(void*) {}
inline void announce_acquire(void*) {}
#endif

}  // namespace detail

// Calls body(begin, end) for consecutive slices of [0, count), each at least `grain` long where
// there is enough, and returns once every slice is done.
template <class Body>
void parallel_slices(std::size_t count, std::size_t grain, Body&& body) {
  char started = 0, finished = 0;
  detail::announce_release(&started);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain), [&](const tbb::blocked_range<std::size_t>& slice) {
    detail::announce_acquire(&started);
    body(slice.begin(), slice.end());
    detail::announce_release(&finished);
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

}  // namespace orvane
