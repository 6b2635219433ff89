#pragma once
// How the watchdog of orvane-child-guard follows the helper program it guards, which is its parent
// process: one implementation file per operating system.

#include <sys/types.h>

namespace orvane::platform::child_guard {

enum class Woken { LifelineEnded, ParentEnded, TimedOut };

// Starts following `parent`, which must be this process's parent. False, with errno set, when it
// has ended already or cannot be followed. On Linux this process then ends with its parent.
bool follow_parent(pid_t parent);

// Waits until `lifeline` (ignored when negative) reaches its end, the parent ends, or `timeout_ms`
// passes (never when negative).
Woken wait_for(int lifeline, int timeout_ms);

}  // namespace orvane::platform::child_guard
