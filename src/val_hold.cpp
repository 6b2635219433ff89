/*
 * Turns paths into JSON strings through lossy_utf8, because nlohmann's dump throws on invalid
 * UTF-8 by default.
 */
#include "val_hold.hpp"

namespace orvane {

ordered_json saved_json(const std::filesystem::path& path) { return lossy_utf8(path); }

ordered_json saved_json(const std::vector<std::filesystem::path>& paths) {
  // Starts as an array, so an empty list gives [] and not null.
  ordered_json array = ordered_json::array();
  for (const auto& path : paths) array.push_back(lossy_utf8(path));
  return array;
}

}  // namespace orvane
