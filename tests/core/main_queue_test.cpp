/*
 * Checks that a job queued off the main thread calls the waker on the queueing thread, then waits
 * for the main thread to drain the queue.
 */
#include "core/main_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orvane {
namespace {

TEST(MainQueueTest, AJobQueuedByAnotherThreadWakesTheLoopAtOnceAndRunsWhenDrained) {
  bind_main_thread();
  std::promise<std::thread::id> woken_from;
  std::future<std::thread::id> woken = woken_from.get_future();
  set_main_queue_waker([&woken_from] { woken_from.set_value(std::this_thread::get_id()); });

  std::thread::id ran_on;
  std::thread asker([&] { run_on_main_thread([&] { ran_on = std::this_thread::get_id(); }); });
  // Read before the join, because a joined thread's get_id no longer names it.
  const std::thread::id asker_id = asker.get_id();
  // The loop would sleep here until woken; the wake comes before any drain.
  EXPECT_EQ(woken.get(), asker_id) << "woken by the queueing thread";
  drain_main_queue();
  asker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id()) << "the job ran on the main thread";

  // The waker holds a reference to the local promise, so it is removed before that goes out of
  // scope.
  set_main_queue_waker(nullptr);
  bool ran_here = false;
  run_on_main_thread([&] { ran_here = true; });
  EXPECT_TRUE(ran_here) << "on the main thread a job runs at once, without a wake";
}

}  // namespace
}  // namespace orvane
