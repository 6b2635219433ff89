#pragma once
// What a tool said about a file, kept under the file's identity and the question asked, so that an
// unchanged file is never asked about twice: in the project database, which outlives the run, or
// in memory while there is none. A rename keeps a file's identity; a change of its content ends it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.hpp"
#include "platform/platform.hpp"
#include "store/database.hpp"

namespace orvane::store {

// The parts of a file's identity its content depends on: device, inode, size and modification
// time. The status-change time is left out on purpose: moving the file changes it.
struct FileKey {
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  auto operator<=>(const FileKey&) const = default;
};

FileKey file_key(const platform::FileIdentity& identity);

// Safe to share between threads.
class FileReplies {
 public:
  // Keeps replies in memory until use_database.
  FileReplies();

  // From now on keeps replies in the project database in `data_dir` (orvane.db), replies kept in
  // memory so far included; those the database already holds are found. Does nothing once a
  // database is in use. Fails when it cannot be opened: replies then stay in memory.
  Status use_database(const std::filesystem::path& data_dir);

  // The reply kept for `question` about the file of `key`; nothing when none is.
  std::optional<std::string> find(const FileKey& key, std::string_view question);

  // Keeps `reply`, replacing what was kept for the same file and question before it changed.
  // Where the database refuses it (locked too long, full disk), it is kept in memory.
  void keep(const FileKey& key, std::string_view question, std::string_view reply);

 private:
  using MemoryKey = std::tuple<std::int64_t, std::int64_t, std::string>;  // device, inode, question
  struct Kept {
    FileKey key;
    std::string reply;
  };
  Status store(const FileKey& key, std::string_view question, std::string_view reply);

  std::mutex mutex_;
  std::optional<Database> db_;
  std::map<MemoryKey, Kept, std::less<>> memory_;
};

}  // namespace orvane::store
