/*
 * Turns a label and ready-made JSON text into a file in the user's data folder; the folder lookup
 * comes first, and its error is passed on before anything is written.
 */
#include "core/project_dirs.hpp"

#include <fmt/format.h>

#include "io/file_system.hpp"

namespace orvane {

Result<ProjectDirs> get_project_dir() {
  auto dirs = platform::user_dirs(kAppId);
  if (!dirs) return fail("failed to get project dir");
  return *dirs;
}

Status write_saved_value(std::string_view label, std::string_view json_text) {
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  static_cast<void>(create_folders(dirs->data_dir));  // a failure shows in the write that follows
  return write_file_atomically(dirs->data_dir / fmt::format("{}.json", label), json_text);
}

}  // namespace orvane
