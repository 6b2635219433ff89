/*
 * Runs the move and copy functions on real temporary folders and checks both the returned path and
 * what is left on disk. The parameter of the fixture decides whether the source folder shares the
 * destination's file system or lies on another, so one set of expectations covers both. Setup
 * creates the two folders, then a test places files through the fixture, makes the call and
 * compares the destination's files by name and contents. A leftover under an unexpected name
 * therefore fails the comparison just as a wrong number does.
 */
#include "data/file_moves.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "data/other_file_system.hpp"
#include "test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::OtherFileSystemDir;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every file below `folder`, relative path to contents.
std::map<std::string, std::string> contents_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Only regular files are recorded, so an empty subfolder goes unnoticed here.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return files;
}

// Number 0 leaves the name alone. The extension is what std::filesystem calls one:
// "archive.tar.gz" splits into "archive.tar" and ".gz", while ".hidden" has none and takes its
// number at the end.
TEST(NumberedFileName, PutsTheNumberBeforeTheLastExtension) {
  const struct {
    const char* name;
    std::uint64_t n;
    const char* expected;
  } cases[] = {
      {"clip.mov", 0, "clip.mov"},           {"clip.mov", 1, "clip (1).mov"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"}, {"notes", 3, "notes (3)"},
      {".hidden", 1, ".hidden (1)"},         {"DEVICE_ID7TIMESTAMP5-a.b.jpg", 10, "DEVICE_ID7TIMESTAMP5-a.b (10).jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_file_name(c.name, c.n), fs::path(c.expected)) << c.name << " " << c.n;
}

// The same moves within one file system (a rename) and across two (a copy, then a delete).
class FileMoves : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A skip in SetUp returns at once and keeps the test body from running, so no test sees the
    // unset folders.
    if (GetParam() && !other_.available()) GTEST_SKIP() << "no second file system to move across";
    // "from" and "to" are siblings, which keeps source files out of the destination listing.
    source_folder_ = GetParam() ? other_.path() : disk_.path() / "from";
    destination_ = disk_.path() / "to";
    fs::create_directories(source_folder_);
    fs::create_directories(destination_);
  }

  fs::path source(const std::string& name, const std::string& contents) {
    const fs::path file = source_folder_ / name;
    write_file(file, contents);
    return file;
  }

  TempDir disk_;
  // Must stay below disk_: members are initialised in declaration order, and this one needs
  // disk_'s path.
  OtherFileSystemDir other_{disk_.path()};
  fs::path source_folder_;
  fs::path destination_;
};

TEST_P(FileMoves, NeverReplacesATakenNameAndKeepsModeAndTime) {
  write_file(destination_ / "clip.mov", "first");
  write_file(destination_ / "clip (1).mov", "second");
  const fs::path file = source("DEVICE_ID1TIMESTAMP9-clip.mov", "third");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto modified = fs::file_time_type(std::chrono::seconds(1700000000));
  // Set last, because writing the contents afterwards would change the time again.
  fs::last_write_time(file, modified);

  auto moved = move_file_without_loss(file, destination_, "clip.mov");

  ASSERT_TRUE(moved) << moved.error().detailed_text();
  // "clip.mov" and "clip (1).mov" are taken, so 2 is the first free number; the source's own
  // longer name plays no part.
  EXPECT_EQ(*moved, destination_ / "clip (2).mov");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(contents_below(destination_),
            (std::map<std::string, std::string>{{"clip.mov", "first"}, {"clip (1).mov", "second"},
                                                {"clip (2).mov", "third"}}));
  EXPECT_EQ(fs::status(*moved).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::last_write_time(*moved), modified);
}

TEST_P(FileMoves, FilesOfOneNameEachGetTheirOwn) {
  for (const char* contents : {"a", "b", "c"}) {
    // The source is written anew each round, since the move before took it away.
    auto moved = move_file_without_loss(source("x.jpg", contents), destination_, "x.jpg");
    ASSERT_TRUE(moved) << moved.error().detailed_text();
  }
  EXPECT_EQ(contents_below(destination_),
            (std::map<std::string, std::string>{{"x.jpg", "a"}, {"x (1).jpg", "b"}, {"x (2).jpg", "c"}}));
}

TEST_P(FileMoves, AFailedMoveLeavesTheSourceAndTheFolderAsTheyWere) {
  const struct {
    const char* what;
    const char* name;
    bool folder_exists;
  } cases[] = {
      {"empty name", "", true},      {"dot", ".", true},       {"dot dot", "..", true},
      {"name with a slash", "a/b", true}, {"missing folder", "x.jpg", false},
  };
  for (const auto& c : cases) {
    const fs::path file = source("x.jpg", "whole");
    // The missing folder lies inside the destination, so a file wrongly created there would show
    // up in the listing below.
    const fs::path folder = c.folder_exists ? destination_ : destination_ / "missing";
    EXPECT_FALSE(move_file_without_loss(file, folder, c.name)) << c.what;
    EXPECT_EQ(read_file(file), "whole") << c.what;
    EXPECT_TRUE(contents_below(destination_).empty()) << c.what;
  }
  EXPECT_FALSE(move_file_without_loss(source_folder_ / "absent.jpg", destination_, "absent.jpg"));
  fs::create_directories(source_folder_ / "folder");
  EXPECT_FALSE(move_file_without_loss(source_folder_ / "folder", destination_, "folder"));
  EXPECT_TRUE(fs::is_directory(source_folder_ / "folder"));
  // Also catches an empty "missing" or "folder" directory, which contents_below would pass over.
  EXPECT_TRUE(fs::is_empty(destination_));
}

TEST_P(FileMoves, CopyKeepsTheSourceAndLeavesNoPartialFile) {
  write_file(destination_ / "x.jpg", "old");
  const std::string big(3 << 20, 'q');  // more than one buffer
  const fs::path file = source("x.jpg", big);

  auto copied = copy_file_without_replacing(file, destination_, "x.jpg");

  ASSERT_TRUE(copied) << copied.error().detailed_text();
  EXPECT_EQ(*copied, destination_ / "x (1).jpg");
  EXPECT_EQ(read_file(file), big);
  EXPECT_EQ(contents_below(destination_), (std::map<std::string, std::string>{{"x.jpg", "old"}, {"x (1).jpg", big}}));
}

INSTANTIATE_TEST_SUITE_P(, FileMoves, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AcrossFileSystems" : "WithinOneFileSystem"; });

}  // namespace
}  // namespace orvane
