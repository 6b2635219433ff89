#pragma once
// The main-thread job queue: worker threads hand jobs (dialogs above all) to the frame loop's
// thread and wait for them; the frame loop runs them between frames.

#include <functional>

namespace orvane {

// Marks the calling thread as the main thread; called once by the frame loop before it starts.
void bind_main_thread();
bool on_main_thread();

// Runs `job` on the main thread and returns once it has run. On the main thread itself it runs
// at once: waiting for the queue there would wait for ever.
void run_on_main_thread(const std::function<void()>& job);

// Runs every job waiting in the queue; called by the frame loop.
void drain_main_queue();

// Called, from the queueing thread, each time a job is queued: the frame loop wakes from its idle
// wait with it, so a dialog asked by a thread that is no task's (the update check) shows at once.
// It must be safe to call from any thread and must not use the queue (it runs with the queue
// locked). Empty: nothing is called.
void set_main_queue_waker(std::function<void()> waker);

}  // namespace orvane
