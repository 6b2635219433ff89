#include "desktop/zenity_answers.hpp"

namespace orvane {

std::string_view zenity_answer_line(std::string_view printed) {
  if (printed.ends_with('\n')) printed.remove_suffix(1);
  return printed;
}

PickedPaths zenity_picked_paths(std::string_view printed) {
  const std::string_view text = zenity_answer_line(printed);
  if (text.empty()) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  std::size_t start = 0;
  for (;;) {
    // A path's first character is never part of the separator after it: the root folder "/"
    // followed by the separator prints as "///".
    const std::size_t end = text.find(kZenityPathSeparator, start + 1);
    paths.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + kZenityPathSeparator.size();
  }
  return paths;
}

}  // namespace orvane
