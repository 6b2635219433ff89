/*
 * Builds and prints chains of error messages, outermost first, and throws the fatal ones.
 */
#include "base/error.hpp"

namespace orvane {

Error Error::context(std::string context) const {
  Error outer(std::move(context));
  outer.causes_.reserve(causes_.size() + 1);
  // The old message goes before its own causes: "open" wrapped in "copy" and then in "sort" reads
  // "sort: copy: open" from one_line().
  outer.causes_.push_back(message_);
  outer.causes_.insert(outer.causes_.end(), causes_.begin(), causes_.end());
  return outer;
}

std::string Error::detailed_text() const {
  if (causes_.empty()) return message_;
  std::string text = message_ + "\n\nCaused by:";
  for (const auto& cause : causes_) text += "\n    " + cause;
  return text;
}

std::string Error::one_line() const {
  std::string text = message_;
  for (const std::string& cause : causes_) text += ": " + cause;
  return text;
}

void fatal(std::string message) { throw FatalError{std::move(message)}; }

}  // namespace orvane
