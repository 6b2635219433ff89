#include <cstdlib>

#include "platform/platform.hpp"

namespace orvane::platform {
namespace {

// An XDG base directory from the environment, or the default below home when unset or
// not absolute (relative values are invalid by the XDG rules and are ignored).
std::filesystem::path xdg_dir(const char* variable, const std::filesystem::path& home,
                              const char* default_below_home) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path;
  }
  return home / default_below_home;
}

}  // namespace

std::optional<UserDirs> user_dirs(std::string_view app_id) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return UserDirs{xdg_dir("XDG_DATA_HOME", *home, ".local/share") / app_id,
                  xdg_dir("XDG_CACHE_HOME", *home, ".cache") / app_id};
}

}  // namespace orvane::platform
