#include "io/file_scan.hpp"

#include "io/ascmhl.hpp"
#include "io/file_calls.hpp"
#include "io/file_system.hpp"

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
      if (is_history_folder_name(path.filename().native())) continue;  // hashes of the files beside it
      auto nested = recurse_files(path, found);
      if (!nested) return nested;
      files.insert(files.end(), std::make_move_iterator(nested->begin()), std::make_move_iterator(nested->end()));
    } else if (type == std::filesystem::file_type::regular && !is_temporary_name(path.filename().native())) {
      files.push_back(path);
      found(path);
    }
  }
  if (error) return fail(error.message());
  return files;
}

TemporarySweep sweep_temporary_files(
    const std::filesystem::path& folder,
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>& completes) {
  std::vector<std::filesystem::path> temporaries;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(folder, error);
  for (const std::filesystem::recursive_directory_iterator end; !error && entries != end; entries.increment(error)) {
    std::error_code stat_error;
    if (is_temporary_name(entries->path().filename().native()) && entries->is_regular_file(stat_error))
      temporaries.push_back(entries->path());
  }
  TemporarySweep sweep;
  for (const std::filesystem::path& temporary : temporaries) {
    if (const auto place = completes(temporary)) {
      // The only copy left stays under its temporary name when it cannot be placed.
      auto placed = move_file_no_replace(temporary, *place);
      if (placed && sync_folder(placed->parent_path())) ++sweep.completed;
      continue;
    }
    if (io::file_calls().unlink(temporary.c_str()) == 0) ++sweep.removed;
  }
  return sweep;
}

}  // namespace orvane
