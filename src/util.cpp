/*
 * Shared helpers for UTF-8 text, file names, folder scans, file writes and size captions. The text
 * functions step through their input with decode_utf8, and clean_file_name, lossy_utf8 and
 * truncate_front move on by one byte where it finds no valid sequence. A saved value goes from
 * write_saved_value, which asks get_project_dir for the folder, to write_file_atomically, whose
 * temporary names come from random_u64. That generator's state, one per thread, is the only thing
 * kept between calls.
 */
#include "util.hpp"

#include "task.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <fmt/format.h>

namespace orvane {
namespace {

struct DecodedChar {
  char32_t code_point;
  std::size_t length;
};

// Decodes one UTF-8 sequence at `pos`; nothing when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<DecodedChar> decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return DecodedChar{lead, 1};
  std::size_t length;
  char32_t code_point;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    // `minimum` is the smallest code point that needs this many bytes: C0 AF would decode to 0x2F,
    // below 0x80, and is refused as overlong.
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte (80 to BF) or a byte from F8 up cannot start a sequence.
    return std::nullopt;
  }
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
    code_point = (code_point << 6) | (byte(pos + i) & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    return std::nullopt;
  return DecodedChar{code_point, length};
}

// The characters a file name must not carry on any of the file systems users copy to.
bool is_reserved_in_file_name(char32_t c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return c <= 0x1F || c == 0x7F || (c >= 0x80 && c <= 0x9F);
  }
}

// Writes one "_" for each run of reserved characters, so "a<>b" becomes "a_b". Bytes that are not
// UTF-8 are copied as they are and end a run.
std::string replace_reserved_runs(std::string_view name) {
  std::string cleaned;
  cleaned.reserve(name.size());
  bool in_run = false;
  for (std::size_t pos = 0; pos < name.size();) {
    auto decoded = decode_utf8(name, pos);
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && is_reserved_in_file_name(decoded->code_point)) {
      if (!in_run) cleaned += '_';
      in_run = true;
    } else {
      cleaned.append(name.substr(pos, length));
      in_run = false;
    }
    pos += length;
  }
  return cleaned;
}

// Turns "..a.." into "_a_". A name of periods alone becomes a single "_" in the first step, which
// also guarantees that the second search finds a character.
void replace_edge_periods(std::string& name) {
  if (name.empty()) return;
  if (const auto first = name.find_first_not_of('.'); first != 0)
    name.replace(0, first == std::string::npos ? name.size() : first, "_");
  if (const auto last = name.find_last_not_of('.'); last + 1 != name.size())
    name.replace(last + 1, std::string::npos, "_");
}

bool is_device_name(std::string_view name) {
  if (name == "con" || name == "prn" || name == "aux" || name == "nul") return true;
  return name.size() == 4 && (name.starts_with("com") || name.starts_with("lpt")) &&
         name[3] >= '0' && name[3] <= '9';
}

std::string os_error_text(int error_number) { return std::strerror(error_number); }

}  // namespace

std::uint64_t random_u64() {
  // SplitMix64: tiny state, fast, statistically sound for ids and temporary names.
  thread_local std::uint64_t state = [] {
    try {
      std::random_device device;
      // random_device yields 32 bits a call, so two calls fill the seed.
      return (std::uint64_t{device()} << 32) ^ device();
    } catch (const std::exception&) {
      // random_device may throw when it has no source; a fixed seed keeps the function usable, and
      // O_EXCL in write_file_atomically still catches a repeated name.
      return std::uint64_t{0x9E3779B97F4A7C15ULL};
    }
  }();
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

Result<std::vector<std::filesystem::path>> recurse_files(const std::filesystem::path& folder,
                                                         TaskProgress& progress) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return fail(error.message());
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return fail(error.message());
    // symlink_status looks at the link itself, so a link to a parent folder matches neither branch
    // below and cannot send the recursion round in a circle.
    const auto type = entries->symlink_status(error).type();
    if (error) return fail(error.message());
    const std::filesystem::path& path = entries->path();
    if (type == std::filesystem::file_type::directory) {
      auto nested = recurse_files(path, progress);
      if (!nested) return nested;
      files.insert(files.end(), std::make_move_iterator(nested->begin()), std::make_move_iterator(nested->end()));
    } else if (type == std::filesystem::file_type::regular) {
      files.push_back(path);
      // File names on Linux are plain bytes; the status needs text, while `files` keeps the path
      // unchanged.
      const std::string name = path.filename().native();
      progress.set_status("found" + (is_valid_utf8(name) ? name : std::string("filename error")));
    }
  }
  // An iterator whose increment fails becomes the end iterator and leaves the loop, so without
  // this test a partial list would pass as complete.
  if (error) return fail(error.message());
  return files;
}

Result<ProjectDirs> get_project_dir() {
  auto dirs = platform::user_dirs(kAppId);
  if (!dirs) return fail("failed to get project dir");
  return *dirs;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = decode_utf8(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  // Each replaced byte grows from one to three, so the spare 8 bytes cover four of them.
  text.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (auto decoded = decode_utf8(bytes, pos)) {
      text.append(bytes.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      text += "\xEF\xBF\xBD";
      ++pos;
    }
  }
  return text;
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
  // O_EXCL on a random name: two writers of the same file never share a temporary file.
  std::string temp_name;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    temp_name = (file.parent_path() / fmt::format(".{}.tmp-{:016x}", file.filename().native(), random_u64())).native();
    fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; other errors would come back for a new name
    // too.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(os_error_text(errno));
  // Takes the error as an argument because close and unlink may overwrite errno.
  const auto give_up = [&](int error_number) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp_name.c_str());
    return fail(os_error_text(error_number));
  };
  for (std::size_t written = 0; written < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    // A signal stopped the call before it wrote anything. A short write is no error: with 6 of 10
    // bytes written, the next call sends the last 4.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno);
    written += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (::fsync(fd) != 0) return give_up(errno);
  const int closed = ::close(fd);
  // The descriptor is given up even when close fails, so give_up must not close it again.
  fd = -1;
  if (closed != 0) return give_up(errno);
  if (::rename(temp_name.c_str(), file.c_str()) != 0) return give_up(errno);
  return {};
}

Status write_saved_value(std::string_view label, std::string_view json_text) {
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  std::error_code ignored;
  // A failure here needs no report of its own: opening the temporary file in a missing folder
  // fails and gives the error.
  std::filesystem::create_directories(dirs->data_dir, ignored);
  return write_file_atomically(dirs->data_dir / fmt::format("{}.json", label), json_text);
}

// The pieces are views into `text`, so its buffer must outlive them. "a," gives "a" and "", and
// empty text gives one empty piece.
std::vector<std::string_view> split_text(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string clean_file_name(std::string_view name) {
  std::string cleaned = replace_reserved_runs(name);
  replace_edge_periods(cleaned);
  if (is_device_name(cleaned)) cleaned += '_';
  return cleaned;
}

std::string truncate_front(std::string_view text, std::size_t max) {
  std::vector<std::size_t> starts;  // byte offset of every character
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    auto decoded = decode_utf8(text, pos);
    pos += decoded ? decoded->length : 1;
  }
  if (starts.size() <= max) return std::string(text);
  // With 3 or less there is no room for text, and `max` - 3 would index past `starts` or wrap
  // around. For `max` 5, "abcdefgh" starts at starts[8 - 2] and gives "...gh".
  if (max <= 3) return "...";
  return "..." + std::string(text.substr(starts[starts.size() - (max - 3)]));
}

std::string format_total_size(std::uint64_t bytes) {
  static constexpr std::array<const char*, 7> kUnits = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Stops at EB, where the largest input reads "16.00 EB". The unit is picked before rounding, so
  // 1048575 bytes read "1024.00 KB".
  while (unit + 1 < kUnits.size() && value >= 1024.0) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, kUnits[unit]);
}

}  // namespace orvane
