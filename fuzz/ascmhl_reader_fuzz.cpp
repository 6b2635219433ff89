// ASC MHL histories found on a disk: the chain file's text, then (after a NUL byte) a generation
// file's text. Whatever reads, every generation it names lies inside the history folder and every
// file it records inside the copied folder.

#include "fuzz_support.hpp"
#include "io/ascmhl.hpp"

namespace {

bool leaves_folder(std::string_view path) {
  if (path.empty() || path.front() == '/') return true;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view step = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (step.empty() || step == "." || step == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::fuzz::check;
  const auto parts = orvane::fuzz::nul_separated(orvane::fuzz::as_text(data, size));
  if (const auto links = orvane::parse_chain(parts[0]))
    for (const auto& link : *links)
      check(!leaves_folder(link.path) && link.path.find('/') == std::string::npos,
            "a chain's generation lies in the history folder");
  if (parts.size() < 2) return 0;
  if (const auto entries = orvane::parse_generation(parts[1]))
    for (const auto& entry : *entries)
      check(!leaves_folder(entry.path), "a generation's file lies in the copied folder");
  return 0;
}
