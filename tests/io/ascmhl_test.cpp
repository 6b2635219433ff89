// The parts of ASC MHL histories that stand alone: C4 ids, and history folders kept out of scans.
// Whole histories are written by imports and read back by an independent parser in the tasks' tests.

#include "io/ascmhl.hpp"

#include <gtest/gtest.h>

#include "io/file_scan.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

TEST(C4Id, IsSha512InBase58WithItsPrefix) {
  // The id of no bytes, as the C4 standard publishes it.
  EXPECT_EQ(c4_id(""),
            "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT");
  EXPECT_EQ(c4_id("foo").size(), 90u) << "padded to 88 digits whatever the digest";
  EXPECT_NE(c4_id("foo"), c4_id("fop"));
}

TEST(HistoryFolders, AreSkippedByEveryScan) {
  const struct {
    const char* name;
    bool history;
  } cases[] = {{"ascmhl", true},         {"ascmhl (1)", true}, {"ascmhl (12)", true}, {"ascmhl (x)", false},
               {"ascmhl_old", false},    {"ascmhl ()", false}, {"ASCMHL", false},     {"my ascmhl", false}};
  testing::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(is_history_folder_name(c.name), c.history) << c.name;
    testing::write_file(dir.path() / c.name / "file.mhl", "x");
  }
  auto found = recurse_files(dir.path(), [](const std::filesystem::path&) {});
  ASSERT_TRUE(found);
  std::set<std::string> folders;
  for (const auto& file : *found) folders.insert(file.parent_path().filename().string());
  EXPECT_EQ(folders, (std::set<std::string>{"ascmhl (x)", "ascmhl_old", "ascmhl ()", "ASCMHL", "my ascmhl"}));
}

// Histories arrive on other people's disks. A chain that names a generation outside its folder
// (reading "/dev/zero" would never end) or a generation that records a file outside the copied
// folder is unreadable, never followed.
TEST(HistoryText, PathsLeadingOutOfTheFolderMakeItUnreadable) {
  const auto chain = [](const std::string& path) {
    return "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\"><hashlist sequencenr=\"1\"><path>" + path +
           "</path><c4>c4x</c4></hashlist></ascmhldirectory>";
  };
  const auto generation = [](const std::string& path) {
    return "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\"><hashes><hash><path size=\"3\">" + path +
           "</path><xxh64 action=\"original\">0123456789abcdef</xxh64></hash></hashes></hashlist>";
  };
  for (const char* bad : {"/dev/zero", "../0001_a.mhl", "sub/0001_a.mhl", "", ".", ".."})
    EXPECT_FALSE(parse_chain(chain(bad))) << bad;
  for (const char* bad : {"/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a/", ""})
    EXPECT_FALSE(parse_generation(generation(bad))) << bad;

  const auto links = parse_chain(chain("0001_card_2026-12-15_101010Z.mhl"));
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ((*links)[0].sequence, 1u);
  const auto entries = parse_generation(generation("DCIM/100/C0001.MP4"));
  ASSERT_TRUE(entries) << entries.error().detailed_text();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].path, "DCIM/100/C0001.MP4");
  EXPECT_EQ((*entries)[0].size, 3u);
  EXPECT_EQ((*entries)[0].hash, "0123456789abcdef");
  EXPECT_FALSE(parse_generation("<hashlist/>")) << "the namespace is part of what makes it ASC MHL";
}

}  // namespace
}  // namespace orvane
