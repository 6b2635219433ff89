/*
 * Answers a lookup from a map in memory or, failing that, from the file_replies table, and writes
 * to the table once a database is in use. Both hold one reply per device, inode and question; size
 * and modification time then decide whether that reply still fits the file. One mutex covers the
 * map and the connection for the whole of each public call.
 */
#include "store/file_replies.hpp"

#include "store/journal.hpp"

namespace orvane::store {

FileKey file_key(const platform::FileIdentity& identity) {
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2'000'000'005.
  return FileKey{static_cast<std::int64_t>(identity.device), static_cast<std::int64_t>(identity.inode),
                 static_cast<std::int64_t>(identity.size),
                 static_cast<std::int64_t>(identity.modified.tv_sec) * 1'000'000'000 + identity.modified.tv_nsec};
}

FileReplies::FileReplies() = default;

Status FileReplies::use_database(const std::filesystem::path& data_dir) {
  std::lock_guard lock(mutex_);
  if (db_) return {};
  auto db = open_project_database(data_dir);
  if (!db) return fail(db.error());
  // Replies can always be asked for again: losing the last ones to a power cut costs a re-read,
  // while a flush per reply would cost more than the round trip it saves.
  if (auto relaxed = db->execute("PRAGMA synchronous=NORMAL"); !relaxed) return relaxed;
  // Set before the loop because store() writes through db_.
  db_ = std::move(*db);
  auto transaction = Transaction::begin(*db_);
  if (!transaction) return fail(transaction.error());
  for (const auto& [memory_key, kept] : memory_)
    if (auto stored = store(kept.key, std::get<2>(memory_key), kept.reply); !stored) return stored;
  if (auto committed = transaction->commit(); !committed) return committed;
  memory_.clear();
  return {};
}

std::optional<std::string> FileReplies::find(const FileKey& key, std::string_view question) {
  std::lock_guard lock(mutex_);
  if (const auto kept = memory_.find(std::tuple(key.device, key.inode, question)); kept != memory_.end())
    return kept->second.key == key ? std::optional(kept->second.reply) : std::nullopt;
  if (!db_) return std::nullopt;
  auto query = db_->prepare(
      "SELECT reply FROM file_replies"
      " WHERE device = ? AND inode = ? AND question = ? AND size = ? AND modified_ns = ?");
  // A database error counts as a miss.
  if (!query) return std::nullopt;
  query->bind(1, key.device).bind(2, key.inode).bind(3, question).bind(4, key.size).bind(5, key.modified_ns);
  auto row = query->step();
  if (!row || !*row) return std::nullopt;
  return query->text(0);
}

void FileReplies::keep(const FileKey& key, std::string_view question, std::string_view reply) {
  std::lock_guard lock(mutex_);
  if (db_ && store(key, question, reply)) return;
  memory_.insert_or_assign(std::tuple(key.device, key.inode, std::string(question)), Kept{key, std::string(reply)});
}

// Needs mutex_ held and db_ set, and must not lock again: std::mutex is not recursive. The primary
// key leaves out size and time, so the reply for a changed file replaces its old row.
Status FileReplies::store(const FileKey& key, std::string_view question, std::string_view reply) {
  auto insert = db_->prepare("INSERT OR REPLACE INTO file_replies VALUES(?, ?, ?, ?, ?, ?)");
  if (!insert) return fail(insert.error());
  insert->bind(1, key.device).bind(2, key.inode).bind(3, key.size).bind(4, key.modified_ns);
  return insert->bind(5, question).bind(6, reply).run();
}

}  // namespace orvane::store
