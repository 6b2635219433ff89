/*
 * Hands jobs from other threads to the main thread through a queue of pointers, with one mutex
 * guarding all the shared state. The queueing thread sleeps until drain_main_queue has run its
 * job.
 */
#include "core/main_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orvane {
namespace {

struct PendingJob {
  const std::function<void()>* job;
  bool done = false;
};

std::mutex queue_mutex;
std::condition_variable job_done;
std::deque<PendingJob*> pending_jobs;
// Until bound, this equals no running thread's id, so every caller would queue.
std::thread::id main_thread_id;
std::function<void()> queue_waker;

}  // namespace

void bind_main_thread() {
  std::lock_guard lock(queue_mutex);
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  std::lock_guard lock(queue_mutex);
  return main_thread_id == std::this_thread::get_id();
}

void run_on_main_thread(const std::function<void()>& job) {
  if (on_main_thread()) {
    job();
    return;
  }
  // Lives on this stack; the queue may point to it because the function returns only once done is
  // set.
  PendingJob pending{&job};
  std::unique_lock lock(queue_mutex);
  pending_jobs.push_back(&pending);
  if (queue_waker) queue_waker();
  job_done.wait(lock, [&] { return pending.done; });
}

void set_main_queue_waker(std::function<void()> waker) {
  std::lock_guard lock(queue_mutex);
  queue_waker = std::move(waker);
}

void drain_main_queue() {
  std::unique_lock lock(queue_mutex);
  while (!pending_jobs.empty()) {
    PendingJob* pending = pending_jobs.front();
    pending_jobs.pop_front();
    lock.unlock();  // a job may take minutes (a dialog); other threads keep queueing meanwhile
    (*pending->job)();
    lock.lock();
    // Set under the lock, so the waiter cannot miss it; once the lock is released, pending may be
    // gone.
    pending->done = true;
    job_done.notify_all();
  }
}

}  // namespace orvane
