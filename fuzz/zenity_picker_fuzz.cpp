// zenity's picker answer: whatever it prints splits into pieces that join back to the answer
// line, and any list of absolute, normalised paths printed as zenity prints it reads back as the
// same list.
//
// Input: names separated by NUL bytes, each made an absolute, normalised path.

#include <string>

#include "base/text.hpp"
#include "desktop/zenity_answers.hpp"
#include "fuzz_support.hpp"

namespace {

using orvane::fuzz::check;

// "/" and the name's components without empty ones, "." and "..", as a picker names a folder.
std::string normalised_path(std::string_view name) {
  std::string path;
  for (const std::string_view component : orvane::split_text(name, '/'))
    if (!component.empty() && component != "." && component != "..") path += "/" + std::string(component);
  return path.empty() ? "/" : path;
}

void check_split(std::string_view printed) {
  const auto paths = orvane::zenity_picked_paths(printed);
  const std::string_view line = orvane::zenity_answer_line(printed);
  check(paths.has_value() == !line.empty(), "an empty answer picks nothing");
  if (!paths) return;
  std::string joined = paths->front().native();
  for (std::size_t i = 1; i < paths->size(); ++i)
    joined += std::string(orvane::kZenityPathSeparator) + (*paths)[i].native();
  check(joined == line, "the paths picked are the answer line's pieces");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane::fuzz::as_text(data, size);
  check_split(text);

  std::vector<std::filesystem::path> picked;
  std::string printed;
  for (const std::string_view name : orvane::fuzz::nul_separated(text)) {
    picked.emplace_back(normalised_path(name));
    if (!printed.empty()) printed += orvane::kZenityPathSeparator;
    printed += picked.back().native();
  }
  printed += '\n';
  check(orvane::zenity_picked_paths(printed) == picked, "picked paths read back as picked");
  return 0;
}
