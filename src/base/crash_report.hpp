#pragma once
// Where fatal errors go, and the one guard every thread's outermost work runs under.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// Where fatal errors are reported. The window installs a handler that shows the crash report;
// until then the report goes to standard error. The handler may be called from any thread,
// and the calling thread waits for it to return.
using CrashHandler = std::function<void(const std::string& report)>;
void set_crash_handler(CrashHandler handler);

// Formats "an error occurred:\n" + where and what, and hands it to the handler.
void report_crash(std::string_view where, std::string_view message);

// What an exception says: a fatal error's message, what(), or "unknown exception".
std::string exception_text(const std::exception_ptr& exception);

// Runs `work`, reporting any exception that escapes it (a fatal error included) once as a crash
// of `where`. True when `work` returned normally.
bool run_guarded(std::string_view where, const std::function<void()>& work);

}  // namespace orvane
