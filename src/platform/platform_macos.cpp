#include <cstdlib>

#include "platform/platform.hpp"

namespace orvane::platform {

std::optional<UserDirs> user_dirs(std::string_view app_id) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return UserDirs{*home / "Library/Application Support" / app_id, *home / "Library/Caches" / app_id};
}

}  // namespace orvane::platform
