#include "io/file_scan.hpp"

namespace orvane {

Result<std::vector<std::filesystem::path>> recurse_files(
    const std::filesystem::path& folder, const std::function<void(const std::filesystem::path&)>& found) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return fail(error.message());
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return fail(error.message());
    const auto type = entries->symlink_status(error).type();
    if (error) return fail(error.message());
    const std::filesystem::path& path = entries->path();
    if (type == std::filesystem::file_type::directory) {
      auto nested = recurse_files(path, found);
      if (!nested) return nested;
      files.insert(files.end(), std::make_move_iterator(nested->begin()), std::make_move_iterator(nested->end()));
    } else if (type == std::filesystem::file_type::regular) {
      files.push_back(path);
      found(path);
    }
  }
  if (error) return fail(error.message());
  return files;
}

}  // namespace orvane
