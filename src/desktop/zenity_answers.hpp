#pragma once
// What zenity prints when a dialog closes, read back as the answer: the button pressed or the
// paths picked.

#include <string_view>

#include "platform/dialog_backend.hpp"

namespace orvane {

// Cannot occur inside an absolute, normalised path, so it separates picked paths safely.
inline constexpr std::string_view kZenityPathSeparator = "//";

// The answer line: what zenity printed, without the line break that ends it.
std::string_view zenity_answer_line(std::string_view printed);

// The paths a picker printed, separated by kZenityPathSeparator; nothing when it printed none.
PickedPaths zenity_picked_paths(std::string_view printed);

}  // namespace orvane
