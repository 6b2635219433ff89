/*
 * Checks the life of a TempFile: it is created hidden beside its destination, written, finished
 * and then persisted under its final name, or removed when it goes out of scope. The second test
 * has persist cross from /dev/shm to another file system.
 */
#include "io/file_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::read_file;

TEST(TempFile, IsRemovedUnlessMovedIntoPlace) {
  testing::TempDir dir;
  std::filesystem::path dropped;
  {
    auto file = TempFile::create(dir.path(), "update.dmg").value();
    dropped = file.path();
    EXPECT_TRUE(dropped.filename().native().starts_with(".update.dmg.part-"));
    EXPECT_TRUE(is_temporary_name(dropped.filename().native()));
    ASSERT_TRUE(file.write("half"));
  }
  EXPECT_FALSE(std::filesystem::exists(dropped));

  auto file = TempFile::create(dir.path(), "update.dmg").value();
  ASSERT_TRUE(file.write("whole"));
  ASSERT_TRUE(file.finish());
  // This persist fails for want of the folder, and the object must stay usable for the one below.
  const auto missing = file.persist(dir.path() / "gone" / "update.dmg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), std::strerror(ENOENT));

  testing::write_file(dir.path() / "update.dmg", "an earlier download");
  ASSERT_TRUE(file.persist(dir.path() / "update.dmg"));
  EXPECT_EQ(read_file(dir.path() / "update.dmg"), "whole");
  // One entry: the new file took the place of the earlier download and no temporary name remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(TempFile, MovesAcrossFileSystemsWhole) {
  testing::TempDir dir;
  struct stat shm{}, temp{};
  // Without two different devices, persist would not have to copy, so there would be nothing to
  // test.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &temp) != 0 || shm.st_dev == temp.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  auto file = TempFile::create("/dev/shm", "orvane-test").value();
  const auto source = file.path();
  ASSERT_TRUE(file.write("program"));
  // Set before persist, so the copy on the other side has to take the mode over.
  ASSERT_TRUE(file.set_mode(0755));
  ASSERT_TRUE(file.finish());
  ASSERT_TRUE(file.persist(dir.path() / "ffmpeg"));
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_EQ(read_file(dir.path() / "ffmpeg"), "program");
  EXPECT_EQ(std::filesystem::status(dir.path() / "ffmpeg").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  // Only the placed file: the copy made beside it went into place under its name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace orvane
