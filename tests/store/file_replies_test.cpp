/*
 * Tests a store that keeps replies under a file's identity and the text of the query.
 * expect_kept_by_identity states the shared contract and runs against a store in memory, one
 * backed by the project database, and one whose database could not be opened. The other tests
 * check that replies survive into a later run, that the journal can use the same database, and
 * which changes to a file alter its key.
 */
#include "store/file_replies.hpp"

#include <gtest/gtest.h>

#include <string>

#include "store/journal.hpp"
#include "support/test_support.hpp"

namespace orvane::store {
namespace {

using testing::TempDir;

constexpr FileKey kFile{7, 1234, 100, 1'700'000'000'123'456'789};

// Takes the key by value, so kFile stays as it is. Adding one to the chosen part is the smallest
// difference a lookup can be asked to notice.
FileKey changed(FileKey key, std::int64_t FileKey::*part) {
  ++(key.*part);
  return key;
}

// What every keeper of replies must do, in memory or in the database.
void expect_kept_by_identity(FileReplies& replies) {
  // The store must come in without a reply for this key, so each test passes a fresh one.
  EXPECT_FALSE(replies.find(kFile, "-json\n-Make"));
  replies.keep(kFile, "-json\n-Make", R"({"Make":"Alpha"})");
  replies.keep(kFile, "-json\n-Model", R"({"Model":"X1"})");
  EXPECT_EQ(replies.find(kFile, "-json\n-Make"), R"({"Make":"Alpha"})");
  EXPECT_EQ(replies.find(kFile, "-json\n-Model"), R"({"Model":"X1"})");
  // Another size or modification time is another content; another inode or device another file.
  for (auto part : {&FileKey::size, &FileKey::modified_ns, &FileKey::inode, &FileKey::device})
    EXPECT_FALSE(replies.find(changed(kFile, part), "-json\n-Make"));
  // The changed file's reply replaces the old one.
  const FileKey rewritten = changed(kFile, &FileKey::modified_ns);
  replies.keep(rewritten, "-json\n-Make", R"({"Make":"Beta"})");
  EXPECT_EQ(replies.find(rewritten, "-json\n-Make"), R"({"Make":"Beta"})");
  // Only the modification time differs between the two keys, so they mean the same file, and the
  // outdated reply must be gone.
  EXPECT_FALSE(replies.find(kFile, "-json\n-Make"));
}

TEST(FileReplies, KeepsRepliesByIdentityInMemory) {
  FileReplies replies;
  expect_kept_by_identity(replies);
}

TEST(FileReplies, KeepsRepliesByIdentityInTheProjectDatabase) {
  TempDir data;
  FileReplies replies;
  ASSERT_TRUE(replies.use_database(data.path()));
  expect_kept_by_identity(replies);
}

TEST(FileReplies, OutliveTheRunInTheProjectDatabaseBesideTheJournal) {
  TempDir data;
  {
    FileReplies replies;
    // use_database has to carry over what was kept before it was called; the second store below
    // looks for this reply.
    replies.keep(kFile, "q", "kept in memory first");  // before there was a database
    ASSERT_TRUE(replies.use_database(data.path()));
    replies.keep(changed(kFile, &FileKey::inode), "q", "kept in the database");
  }
  FileReplies next_run;
  // Until the database is attached a new store knows nothing, which shows that the replies below
  // come from disk.
  EXPECT_FALSE(next_run.find(kFile, "q"));
  ASSERT_TRUE(next_run.use_database(data.path()));
  EXPECT_EQ(next_run.find(kFile, "q"), "kept in memory first");
  EXPECT_EQ(next_run.find(changed(kFile, &FileKey::inode), "q"), "kept in the database");
  // The journal shares the file and its schema.
  auto journal = Journal::open(data.path());
  ASSERT_TRUE(journal) << journal.error().detailed_text();
  EXPECT_TRUE(journal->begin_run(store::RunKind::sort));
}

TEST(FileReplies, StayInMemoryWithoutADatabase) {
  TempDir dir;
  testing::write_file(dir.path() / "data", "a file where the data folder should be");
  FileReplies replies;
  // Attaching fails, but the store must go on working in memory as if it had not been tried.
  EXPECT_FALSE(replies.use_database(dir.path() / "data"));
  expect_kept_by_identity(replies);
}

TEST(FileKey, TakesTheIdentityWithoutTheStatusChangeTime) {
  TempDir dir;
  testing::write_file(dir.path() / "a", "contents");
  const auto before = platform::identify_file(dir.path() / "a");
  std::filesystem::rename(dir.path() / "a", dir.path() / "b");
  const auto after = platform::identify_file(dir.path() / "b");
  ASSERT_TRUE(before && after);
  // A rename can update the status change time, so a key that included it would lose a file's
  // replies whenever the file is moved.
  EXPECT_EQ(file_key(*before), file_key(*after));
  testing::write_file(dir.path() / "b", "contents, changed");
  // The contents grow from 8 to 17 bytes, so the size differs even where the clock is too coarse
  // to show a new time.
  EXPECT_NE(file_key(*platform::identify_file(dir.path() / "b")), file_key(*before));
}

}  // namespace
}  // namespace orvane::store
