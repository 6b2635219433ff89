/*
 * Runs made-up listings of paths through the grouping and compares the result, written out as one
 * line of text per media file, with the lines expected. Pairing follows from names, from sharing a
 * folder, and from a set of files already known as media, which overrides what a name suggests.
 * The last test holds the README's table to the same rules that drive the grouping.
 */
#include "engine/timeline/companion_files.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The groups of a listing as text, "media: companion companion", one line per group.
std::vector<std::string> grouped(const std::vector<fs::path>& files, const std::set<fs::path>& media = {}) {
  std::vector<std::string> lines;
  for (const MediaGroup& group : group_companions(files, media)) {
    // A file without companions keeps the bare colon and no trailing space, which is how the
    // expected lines show a file that stands alone.
    std::string line = group.media.native() + ":";
    for (const fs::path& companion : group.companions) line += " " + companion.native();
    lines.push_back(line);
  }
  return lines;
}

// The order of the names is kept, because the order of the groups depends on it.
std::vector<fs::path> in_folder(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<fs::path> files;
  for (const std::string& name : names) files.push_back(fs::path(folder) / name);
  return files;
}

// Lines are compared in order: groups come in the order their media files are listed, while
// companions are sorted by name. DJI_0001.SRT is listed before DJI_0001.LRF yet comes after it in
// the group. Sorting also settles a shared companion: x.CR2 precedes x.JPG by name, so it gets
// x.xmp although x.JPG is listed first. A processed name's prefix must match as well, so the
// TIMESTAMP6 thumbnail stays apart from the TIMESTAMP5 clip.
TEST(CompanionFiles, EachRulePairsItsFilesAndNothingElse) {
  const struct {
    const char* what;
    std::vector<std::string> names;  // all in one folder, in listing order
    std::vector<std::string> groups;
  } cases[] = {
      {"Sony clip metadata", {"C0001.MP4", "C0001M01.XML"}, {"/a/C0001.MP4: /a/C0001M01.XML"}},
      {"GoPro thumbnail and twin, either order",
       {"GL014839.LRV", "GX014839.THM", "GX014839.MP4"},
       {"/a/GX014839.MP4: /a/GL014839.LRV /a/GX014839.THM"}},
      {"GoPro HERO twin", {"GH010001.MP4", "GL010001.LRV"}, {"/a/GH010001.MP4: /a/GL010001.LRV"}},
      {"DJI telemetry and proxy", {"DJI_0001.MP4", "DJI_0001.SRT", "DJI_0001.LRF"},
       {"/a/DJI_0001.MP4: /a/DJI_0001.LRF /a/DJI_0001.SRT"}},
      {"Canon thumbnail", {"MVI_1023.MOV", "MVI_1023.THM"}, {"/a/MVI_1023.MOV: /a/MVI_1023.THM"}},
      {"Apple edits", {"IMG_0001.HEIC", "IMG_0001.AAE"}, {"/a/IMG_0001.HEIC: /a/IMG_0001.AAE"}},
      {"Blackmagic", {"A001_C001.braw", "A001_C001.sidecar"}, {"/a/A001_C001.braw: /a/A001_C001.sidecar"}},
      {"XMP of either style", {"DSC_1.NEF", "DSC_1.xmp", "DSC_2.JPG", "DSC_2.JPG.xmp"},
       {"/a/DSC_1.NEF: /a/DSC_1.xmp", "/a/DSC_2.JPG: /a/DSC_2.JPG.xmp"}},
      {"extensions in any case", {"clip.mov", "clip.thm", "clip.Srt", "photo.jpg", "photo.XMP"},
       {"/a/clip.mov: /a/clip.Srt /a/clip.thm", "/a/photo.jpg: /a/photo.XMP"}},
      {"lone companion files are media of their own", {"LONE.THM", "GL000001.LRV", "C0002M01.XML"},
       {"/a/LONE.THM:", "/a/GL000001.LRV:", "/a/C0002M01.XML:"}},
      {"no M01, another stem, another clip", {"C0001.MP4", "C0001.XML", "C0002M01.XML", "GL014839.LRV", "GX014840.MP4"},
       {"/a/C0001.MP4:", "/a/C0001.XML:", "/a/C0002M01.XML:", "/a/GL014839.LRV:", "/a/GX014840.MP4:"}},
      {"a twin only of an MP4", {"GX014839.MOV", "GL014839.LRV"}, {"/a/GX014839.MOV:", "/a/GL014839.LRV:"}},
      {"companions are no media for others", {"C0001.THM", "C0001.SRT"}, {"/a/C0001.THM:", "/a/C0001.SRT:"}},
      {"of several media files the first by name", {"x.JPG", "x.CR2", "x.xmp"}, {"/a/x.JPG:", "/a/x.CR2: /a/x.xmp"}},
      {"processed names pair by their own names, with their prefix",
       {"DEVICE_IDcamTIMESTAMP5-GX014839.MP4", "DEVICE_IDcamTIMESTAMP5-GL014839.LRV",
        "DEVICE_IDcamTIMESTAMP6-GX014839.THM", "DEVICE_IDcamTIMESTAMP5-C0001M01.XML",
        "DEVICE_IDcamTIMESTAMP5-C0001.MP4"},
       {"/a/DEVICE_IDcamTIMESTAMP5-GX014839.MP4: /a/DEVICE_IDcamTIMESTAMP5-GL014839.LRV",
        "/a/DEVICE_IDcamTIMESTAMP6-GX014839.THM:",
        "/a/DEVICE_IDcamTIMESTAMP5-C0001.MP4: /a/DEVICE_IDcamTIMESTAMP5-C0001M01.XML"}},
  };
  for (const auto& c : cases) EXPECT_EQ(grouped(in_folder("/a", c.names)), c.groups) << c.what;
}

TEST(CompanionFiles, GroupsDoNotDependOnTheListingsOrder) {
  std::vector<fs::path> files = in_folder("/a", {"x.xmp", "GL01.LRV", "x.JPG", "GX01.MP4", "x.CR2", "GX01.THM",
                                                 "x.JPG.xmp", "C1M01.XML", "C1.MP4", "C1.THM", "lone.SRT"});
  // Groups follow the listing, so their lines move when it is reordered and are compared as a set.
  // Companions within a line are still compared in order, so their sorting has to hold for each
  // listing.
  const auto as_set = [](std::vector<std::string> lines) { return std::set<std::string>(lines.begin(), lines.end()); };
  const auto expected = as_set(grouped(files));
  // The first result is pinned to exact groups, since the loop below only shows that later ones
  // equal it. x.JPG.xmp names its media file in full and goes to x.JPG, while x.xmp fits both
  // images and goes to x.CR2.
  EXPECT_EQ(expected, (std::set<std::string>{"/a/x.CR2: /a/x.xmp", "/a/x.JPG: /a/x.JPG.xmp",
                                             "/a/GX01.MP4: /a/GL01.LRV /a/GX01.THM",
                                             "/a/C1.MP4: /a/C1.THM /a/C1M01.XML", "/a/lone.SRT:"}));
  for (std::size_t turn = 1; turn < files.size(); ++turn) {
    std::rotate(files.begin(), files.begin() + 1, files.end());
    EXPECT_EQ(as_set(grouped(files)), expected) << "turned " << turn;
    std::reverse(files.begin(), files.end());
    EXPECT_EQ(as_set(grouped(files)), expected) << "turned " << turn << " and reversed";
  }
}

TEST(CompanionFiles, OnlyFilesOfOneFolderPair) {
  // In one folder both companions would join C0001.MP4. Here even a subfolder of the folder
  // holding the XML counts as a different one.
  EXPECT_EQ(grouped({"/a/C0001.MP4", "/b/C0001M01.XML", "/b/sub/C0001.THM"}),
            (std::vector<std::string>{"/a/C0001.MP4:", "/b/C0001M01.XML:", "/b/sub/C0001.THM:"}));
}

// The second argument holds the known media files. Being known outranks a companion's name, so
// P-MVI_1.THM heads its own group while the SRT beside it still joins the MOV. A known file
// missing from the listing can head a group too, so callers may get back a media path they did not
// list.
TEST(CompanionFiles, FilesTheTimelineKnowsAreMediaListedOrNot) {
  // A thumbnail processed alone earlier has an entry: it stays a media file even next to its clip.
  EXPECT_EQ(grouped({"/a/P-MVI_1.MOV", "/a/P-MVI_1.THM", "/a/P-MVI_1.SRT"}, {"/a/P-MVI_1.THM"}),
            (std::vector<std::string>{"/a/P-MVI_1.MOV: /a/P-MVI_1.SRT", "/a/P-MVI_1.THM:"}));
  // A known media file pairs with listed companions even when the listing leaves it out.
  EXPECT_EQ(grouped({"/a/C0001M01.XML"}, {"/a/C0001.MP4"}), (std::vector<std::string>{"/a/C0001.MP4: /a/C0001M01.XML"}));
}

TEST(CompanionFiles, TheReadmeShowsEveryRule) {
  const std::string readme = testing::read_file(ORVANE_README);
  for (const CompanionRule& rule : kCompanionRules) {
    // The row is searched for as exact text, single spaces and backticks included, so padding a
    // column in the README fails the test just as a changed rule does. A new rule needs its row
    // added in the same form.
    const std::string row = fmt::format("| `{}` | `{}` | {} |", rule.companion, rule.media, rule.written_by);
    // An EXPECT lets the loop go on, so one run names each row that is missing.
    EXPECT_NE(readme.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace orvane
