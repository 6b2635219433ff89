/*
 * Checks numbered names, copies and moves on real files in temporary folders, with the wanted name
 * already taken in the destination. A copy or move then has to pick the next free numbered name,
 * return that path and leave the existing file as it was. Counting the folder's entries afterwards
 * shows that nothing else was left behind.
 */
#include "io/file_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::read_file;
using testing::write_file;

// Counts the direct entries of a folder, hidden ones included, so a leftover temporary file would
// raise the number. The empty braces become the end iterator.
std::size_t file_count(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(NumberedName, KeepsTheExtensionLast) {
  EXPECT_EQ(numbered_name("/o/clip.mov", 0), "/o/clip.mov");
  EXPECT_EQ(numbered_name("/o/clip.mov", 1), "/o/clip (1).mov");
  EXPECT_EQ(numbered_name("/o/archive.tar.gz", 2), "/o/archive.tar (2).gz");
  EXPECT_EQ(numbered_name("/o/README", 3), "/o/README (3)");
  // A name whose only dot comes first has no extension, so the number goes at the very end.
  EXPECT_EQ(numbered_name("/o/.hidden", 1), "/o/.hidden (1)");
}

TEST(CopyFileNoReplace, NeverReplacesAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  write_file(dir.path() / "a/x.jpg", "first");
  write_file(dir.path() / "b/x.jpg", "second");
  write_file(dir.path() / "in/x.jpg", "already here");
  auto first = copy_file_no_replace(dir.path() / "a/x.jpg", dir.path() / "in/x.jpg");
  auto second = copy_file_no_replace(dir.path() / "b/x.jpg", dir.path() / "in/x.jpg");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir.path() / "in/x (1).jpg");
  EXPECT_EQ(*second, dir.path() / "in/x (2).jpg");
  EXPECT_EQ(read_file(dir.path() / "in/x.jpg"), "already here");
  EXPECT_EQ(read_file(*first), "first");
  EXPECT_EQ(read_file(*second), "second");
  // Three entries: the file that was there and the two numbered copies.
  EXPECT_EQ(file_count(dir.path() / "in"), 3u);
  EXPECT_EQ(read_file(dir.path() / "a/x.jpg"), "first") << "a copy keeps its source";

  auto missing = copy_file_no_replace(dir.path() / "a/none.jpg", dir.path() / "in/none.jpg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  EXPECT_EQ(file_count(dir.path() / "in"), 3u);
}

// /dev/shm is a memory file system on Linux: a move there from the temporary folder crosses
// file systems and must go through a whole copy.
TEST(MoveFileNoReplace, WithinAndAcrossFileSystems) {
  testing::TempDir disk;
  std::vector<std::filesystem::path> targets = {disk.path() / "out"};
  std::optional<testing::TempDir> memory;
  struct stat disk_info, memory_info;
  if (::stat("/dev/shm", &memory_info) == 0 && ::stat(disk.path().c_str(), &disk_info) == 0 &&
      memory_info.st_dev != disk_info.st_dev) {
    // TMPDIR names /dev/shm only while the second TempDir is made.
    setenv("TMPDIR", "/dev/shm", 1);
    memory.emplace();
    unsetenv("TMPDIR");
    targets.push_back(memory->path() / "out");
  }
  for (const auto& out : targets) {
    std::filesystem::create_directories(out);
    write_file(out / "clip.mov", "taken");
    const std::string contents(300000, 'v');
    // Written anew on each pass, because the move of the pass before took the source away.
    write_file(disk.path() / "clip.mov", contents);
    auto moved = move_file_no_replace(disk.path() / "clip.mov", out / "clip.mov");
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(*moved, out / "clip (1).mov");
    EXPECT_EQ(read_file(*moved), contents);
    EXPECT_EQ(read_file(out / "clip.mov"), "taken");
    EXPECT_FALSE(std::filesystem::exists(disk.path() / "clip.mov"));
    EXPECT_EQ(file_count(out), 2u) << out;
  }
}

}  // namespace
}  // namespace orvane
