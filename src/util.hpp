#pragma once
// Small shared helpers: the per-user folders, saved-value files and text helpers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "platform/platform.hpp"

namespace orvane {

using ordered_json = nlohmann::ordered_json;

// "com.Tarnwick.Orvane": qualifier, organisation and application joined with ".".
inline constexpr std::string_view kAppId = "com.Tarnwick.Orvane";

using ProjectDirs = platform::UserDirs;

// The per-user data and cache folders; looked up at every call, never created.
// Fails with "failed to get project dir".
Result<ProjectDirs> get_project_dir();

// Bytes as UTF-8 text for records meant for people: every byte that is not part of a
// valid UTF-8 sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view text);

class TaskProgress;

// Every regular file below `folder`, in the order the file system lists them; symbolic links,
// devices and the like are skipped, never followed. Reports each file found on `progress`.
// The first file-system error ends the scan with the system's error text.
Result<std::vector<std::filesystem::path>> recurse_files(const std::filesystem::path& folder,
                                                         TaskProgress& progress);

// A fast per-thread pseudo-random number, seeded once per thread from the operating system.
std::uint64_t random_u64();

// Replaces `file` whole with `contents`: written to a temporary file beside it, flushed to
// disk and renamed over it, so a crash never leaves a truncated file.
Status write_file_atomically(const std::filesystem::path& file, std::string_view contents);

// Writes `<data directory>/<label>.json`, creating the data directory when missing.
Status write_saved_value(std::string_view label, std::string_view json_text);

// The pieces of `text` between every `separator`: n separators give n + 1 pieces, empty ones included.
std::vector<std::string_view> split_text(std::string_view text, char separator);

// A file or folder name made safe for any file system: runs of reserved and control
// characters and leading or trailing runs of periods become "_", device names get "_" appended.
std::string clean_file_name(std::string_view name);

// `text` when it has at most `max` characters, else "..." and its last `max` - 3 characters.
std::string truncate_front(std::string_view text, std::size_t max);

// A byte count in binary units with two decimals: "1023.00 B", "1.50 KB".
std::string format_total_size(std::uint64_t bytes);

}  // namespace orvane
