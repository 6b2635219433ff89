#pragma once
// Everything the operating system provides differently lives behind this header,
// with one implementation file per platform.

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::platform {

// The per-user folders the application keeps its files in, for one application identifier.
struct UserDirs {
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
};

// The user's home directory: $HOME, else the password database; nothing when neither has one.
std::optional<std::filesystem::path> home_dir();

// Looks up (never creates) the per-user data and cache folders of `app_id`;
// nothing when the user's home directory cannot be determined.
std::optional<UserDirs> user_dirs(std::string_view app_id);

}  // namespace orvane::platform
