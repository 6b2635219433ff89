#pragma once
// The one error type of the application: a human-readable message and a chain of causes,
// outermost context first. Operations that can fail return Result<T>.

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // A new error that says `context` and keeps this error (with its causes) as its cause.
  [[nodiscard]] Error context(std::string context) const;

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // The message alone: what a status line shows.
  const std::string& short_text() const { return message_; }
  // The message followed by every cause, one per line.
  std::string detailed_text() const;
  // The message and every cause on one line, each cause after a colon: what a status line or a
  // list of kept files shows.
  std::string one_line() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Thrown by fatal(); caught only at a thread boundary, which reports the crash and ends that thread.
struct FatalError {
  std::string message;
};

[[noreturn]] void fatal(std::string message);

}  // namespace orvane
