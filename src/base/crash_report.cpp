/*
 * Turns escaped exceptions into one text report and passes it to the installed handler, or to
 * standard error when there is none. run_guarded() catches, exception_text() finds the message and
 * report_crash() delivers it; a mutex guards the handler they share.
 */
#include "base/crash_report.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "base/error.hpp"

namespace orvane {
namespace {

std::mutex crash_handler_mutex;
CrashHandler crash_handler;

}  // namespace

void set_crash_handler(CrashHandler handler) {
  std::lock_guard lock(crash_handler_mutex);
  crash_handler = std::move(handler);
}

void report_crash(std::string_view where, std::string_view message) {
  const std::string report = fmt::format("an error occurred:\n{} failed: {}", where, message);
  CrashHandler handler;
  {
    // Only the copy is made under the lock. The handler may block for long or call
    // set_crash_handler() itself, which would deadlock if the mutex were still held.
    std::lock_guard lock(crash_handler_mutex);
    handler = crash_handler;
  }
  if (handler) {
    handler(report);
  } else {
    std::fprintf(stderr, "%s\n", report.c_str());
  }
}

std::string exception_text(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const FatalError& error) {
    return error.message;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
  }
  return "unknown exception";
}

bool run_guarded(std::string_view where, const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (...) {
    report_crash(where, exception_text(std::current_exception()));
    return false;
  }
}

}  // namespace orvane
