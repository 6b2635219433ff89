#pragma once
// The application's per-user folders and the saved-value files kept in its data folder.

#include <string_view>

#include "base/error.hpp"
#include "platform/platform.hpp"

namespace orvane {

// "com.Tarnwick.Orvane": qualifier, organisation and application joined with ".".
inline constexpr std::string_view kAppId = "com.Tarnwick.Orvane";

using ProjectDirs = platform::UserDirs;

// The per-user data and cache folders; looked up at every call, never created.
// Fails with "failed to get project dir".
Result<ProjectDirs> get_project_dir();

// Writes `<data directory>/<label>.json`, creating the data directory when missing.
Status write_saved_value(std::string_view label, std::string_view json_text);

}  // namespace orvane
