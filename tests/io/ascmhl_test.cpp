// ASC MHL histories on their own: C4 ids, history folders kept out of scans, checks of a backup
// folder whose histories nest, and what becomes of a history that cannot be read. The files an
// import writes are read back by an independent parser in the tasks' tests.

#include "io/ascmhl.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "io/file_scan.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using Paths = std::vector<std::string>;

// The next generation of `folder`'s history, recording `paths` below it as they are now.
Result<AppendedGeneration> record(const std::filesystem::path& folder, const Paths& paths) {
  std::vector<MhlEntry> entries;
  for (const std::string& path : paths) {
    // Hashes the file as it lies on disk now; the first failure ends the whole call, so no
    // generation is written from part of the list.
    auto hash = hash_file(folder / path, HashKind::Xxh64, true);
    if (!hash) return fail(hash.error());
    // The path is stored as given, relative to `folder`, while size and hash come from the file
    // itself.
    entries.push_back({path, std::filesystem::file_size(folder / path), {}, HashKind::Xxh64, *hash});
  }
  return append_generation(folder, entries, std::chrono::system_clock::now());
}

// A backup folder as imports leave it: a file picked on its own in the backup folder's own
// history, two copied folders with theirs, and a folder with its own history inside one of them.
// The backup folder's history also holds a wrong hash for a clip of a copied folder, which only
// that folder's history may judge.
std::filesystem::path make_backup(const std::filesystem::path& dir) {
  const std::filesystem::path backup = dir / "BACKUP";
  // Each file holds its own path as content, so no two have the same bytes and a mixed-up file
  // would show in its hash.
  for (const char* path : {"sound.wav", "clipA/C1.MP4", "clipA/sub/C2.MP4", "clipB/C3.MP4", "clipB/nested/N1.MP4"})
    testing::write_file(backup / path, path);
  EXPECT_TRUE(record(backup, {"sound.wav"}));
  // "clipA/C1.MP4" is 12 characters long, so the recorded size is right and just the hash is
  // wrong. Any check that consulted this entry would report the clip as changed.
  EXPECT_TRUE(append_generation(backup, {{"clipA/C1.MP4", 12, {}, HashKind::Xxh64, "0123456789abcdef"}},
                                std::chrono::system_clock::now()));
  EXPECT_TRUE(record(backup / "clipA", {"C1.MP4", "sub/C2.MP4"}));
  EXPECT_TRUE(record(backup / "clipB", {"C3.MP4"}));
  // clipB's own history says nothing of this folder, so N1.MP4 can be judged by the nested history
  // alone.
  EXPECT_TRUE(record(backup / "clipB/nested", {"N1.MP4"}));
  return backup;
}

TEST(C4Id, IsSha512InBase58WithItsPrefix) {
  // The id of no bytes, as the C4 standard publishes it.
  EXPECT_EQ(c4_id(""),
            "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT");
  // A SHA-512 digest has 512 bits. 87 base-58 digits hold about 509 and 88 about 515, so 88 are
  // needed; with the "c4" in front that makes 90.
  EXPECT_EQ(c4_id("foo").size(), 90u) << "padded to 88 digits whatever the digest";
  EXPECT_NE(c4_id("foo"), c4_id("fop"));
}

TEST(HistoryFolders, AreSkippedByEveryScan) {
  // The suffix must be a space and digits in brackets, and case counts: "ascmhl (12)" is a
  // history, while "ascmhl ()" and "ASCMHL" are ordinary folders.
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
  // Each folder holds one file, so the parent names of the files found tell which folders were
  // entered. The set makes the scan order irrelevant.
  for (const auto& file : found->files) folders.insert(file.parent_path().filename().string());
  EXPECT_EQ(folders, (std::set<std::string>{"ascmhl (x)", "ascmhl_old", "ascmhl ()", "ASCMHL", "my ascmhl"}));
}

// Histories arrive on other people's disks. A chain that names a generation outside its folder
// (reading "/dev/zero" would never end) or a generation that records a file outside the copied
// folder is unreadable, never followed.
TEST(HistoryText, PathsLeadingOutOfTheFolderMakeItUnreadable) {
  // Apart from the path the text is complete, and the same template reads well with a good name
  // further down. A refusal is therefore due to the path.
  const auto chain = [](const std::string& path) {
    return "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\"><hashlist sequencenr=\"1\"><path>" + path +
           "</path><c4>c4x</c4></hashlist></ascmhldirectory>";
  };
  const auto generation = [](const std::string& path) {
    return "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\"><hashes><hash><path size=\"3\">" + path +
           "</path><xxh64 action=\"original\">0123456789abcdef</xxh64></hash></hashes></hashlist>";
  };
  // A chain may name a file directly in its own folder and nothing else, so even "sub/0001_a.mhl"
  // is refused, although it leads downwards.
  for (const char* bad : {"/dev/zero", "../0001_a.mhl", "sub/0001_a.mhl", "", ".", ".."})
    EXPECT_FALSE(parse_chain(chain(bad))) << bad;
  // Here subfolders are allowed, but each part must be a real name. "a/../../x" steps into a,
  // back, and then out of the folder; "a//b", "./a" and "a/" stay inside and are refused all the
  // same.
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
  // The size comes from the attribute on the path element, not from a file on disk; none exists in
  // this test.
  EXPECT_EQ((*entries)[0].size, 3u);
  EXPECT_EQ((*entries)[0].hash, "0123456789abcdef");
  EXPECT_FALSE(parse_generation("<hashlist/>")) << "the namespace is part of what makes it ASC MHL";
}

TEST(HistoriesBelow, JudgeEveryFileByTheNearestHistoryEnclosingIt) {
  // Listed in path order, because the results are compared as vectors and so have to arrive in the
  // same order.
  const Paths all = {"clipA/C1.MP4", "clipA/sub/C2.MP4", "clipB/C3.MP4", "clipB/nested/N1.MP4", "sound.wav"};
  const auto all_but = [&](const std::string& path) {
    Paths rest = all;
    std::erase(rest, path);
    return rest;
  };
  using Change = std::function<void(const std::filesystem::path& backup)>;
  // The four lists at the end are matched, missing, changed and added. Together they account for
  // each file once, so a file that leaves one list must turn up in another or be gone from the
  // records.
  const struct {
    const char* what;
    Change change;
    Paths matched, missing, changed, added;
  } cases[] = {
      {"untouched", [](const auto&) {}, all, {}, {}, {}},
      {"a clip of a copied folder changed",
       [](const auto& backup) { testing::write_file(backup / "clipA/sub/C2.MP4", "other bytes"); },
       all_but("clipA/sub/C2.MP4"), {}, {"clipA/sub/C2.MP4"}, {}},
      {"a clip of a folder inside a copied folder gone",
       [](const auto& backup) { std::filesystem::remove(backup / "clipB/nested/N1.MP4"); },
       all_but("clipB/nested/N1.MP4"), {"clipB/nested/N1.MP4"}, {}, {}},
      {"files no history records, in copied folders and beside them",
       [](const auto& backup) {
         // later.txt falls to the backup folder's own history and the other two to those of clipA
         // and clipB. None of these records them, so each counts as added. The new folder
         // "take.wav" sits in has no history and belongs to clipB.
         for (const char* path : {"clipA/extra.txt", "clipB/new/take.wav", "later.txt"})
           testing::write_file(backup / path, path);
       },
       all, {}, {}, {"clipA/extra.txt", "clipB/new/take.wav", "later.txt"}},
      {"a backup folder without a history of its own",
       [](const auto& backup) { std::filesystem::remove_all(backup / "ascmhl"); },
       all_but("sound.wav"), {}, {}, {"sound.wav"}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh backup, since its change damages the one it is given.
    testing::TempDir dir;
    const std::filesystem::path backup = make_backup(dir.path());
    c.change(backup);
    const auto check = check_histories_below(backup);
    // Missing or changed files are a result, not an error; the check fails only when it cannot be
    // carried out.
    ASSERT_TRUE(check) << c.what << ": " << check.error().detailed_text();
    // In the untouched case clipA/C1.MP4 has to be here despite the wrong hash in the backup
    // folder's history. In the last case sound.wav moves to added, as no history is left that
    // covers it.
    EXPECT_EQ(check->matched, c.matched) << c.what;
    EXPECT_EQ(check->missing, c.missing) << c.what;
    EXPECT_EQ(check->changed, c.changed) << c.what;
    EXPECT_EQ(check->added, c.added) << c.what;
    EXPECT_EQ(check->all_match(), c.missing.empty() && c.changed.empty() && c.added.empty()) << c.what;
  }
}

TEST(HistoriesBelow, StartFromAnyFolderAndLeaveNestedFoldersToTheirOwn) {
  testing::TempDir dir;
  const std::filesystem::path backup = make_backup(dir.path());
  // The trailing slash is deliberate: such a path has an empty file name, and the results must
  // still be relative to clipB.
  const auto copied = check_histories_below(backup / "clipB/");
  ASSERT_TRUE(copied) << copied.error().detailed_text();
  EXPECT_EQ(copied->matched, (Paths{"C3.MP4", "nested/N1.MP4"})) << "relative to the folder checked";
  EXPECT_TRUE(copied->all_match());

  // check_history reads this folder's history alone. It neither reports the clips below as added
  // nor applies the wrong hash it holds for one of them.
  const auto own = check_history(backup);
  ASSERT_TRUE(own) << own.error().detailed_text();
  EXPECT_EQ(own->matched, Paths{"sound.wav"});
  EXPECT_TRUE(own->all_match()) << "the wrong hash it holds is for a clip its folder's history judges";

  testing::write_file(dir.path() / "plain/file.txt", "no history");
  const auto none = check_histories_below(dir.path() / "plain");
  // A folder with no history at all is an error, so it cannot be mistaken for one where everything
  // matches.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), (dir.path() / "plain").string() + " holds no ASC MHL history");
}

// One damaged history costs one replacement beside it: later generations go on in that, and the
// checks read it. A replacement damaged in turn gets its own.
TEST(UnreadableHistory, IsReplacedOnceAndTheReplacementIsExtendedAndChecked) {
  // Each damage receives the path of a generation file and finds the chain beside it, so the same
  // three can later be done to the replacement. The second adds a single space, which leaves the
  // XML well formed but changes its C4 id.
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& generation)> damage;
  } damages[] = {
      {"a chain that is not ASC MHL",
       [](const auto& generation) { testing::write_file(generation.parent_path() / "ascmhl_chain.xml", "<x/>"); }},
      {"a generation that does not match its C4 id",
       [](const auto& generation) { testing::write_file(generation, testing::read_file(generation) + " "); }},
      {"a generation gone", [](const auto& generation) { std::filesystem::remove(generation); }},
  };
  for (const auto& d : damages) {
    testing::TempDir dir;
    const std::filesystem::path folder = dir.path() / "A001";
    testing::write_file(folder / "C1.MP4", "first take");
    const auto original = record(folder, {"C1.MP4"});
    ASSERT_TRUE(original) << d.what;
    // As long as the history is readable there is nothing to report; the later notices come from
    // the damage.
    EXPECT_FALSE(original->notice) << d.what;
    d.damage(original->file);
    EXPECT_FALSE(check_history(folder)) << d.what << ": nothing readable is there yet";

    // The damaged folder is left as it is and recording succeeds in a numbered neighbour, so the
    // import itself does not fail.
    const auto started = record(folder, {"C1.MP4"});
    ASSERT_TRUE(started) << d.what << ": " << started.error().detailed_text();
    EXPECT_EQ(started->file.parent_path(), folder / "ascmhl (1)") << d.what;
    ASSERT_TRUE(started->notice) << d.what;
    // The start and the end are compared and the reason between the brackets is left open, because
    // it differs with the kind of damage.
    EXPECT_TRUE(started->notice->starts_with("the ASC MHL history in " + folder.string() + " could not be read ("))
        << *started->notice;
    EXPECT_TRUE(started->notice->ends_with("; a new one was started in " + (folder / "ascmhl (1)").string()))
        << *started->notice;

    testing::write_file(folder / "C2.MP4", "second take");
    const auto extended = record(folder, {"C1.MP4", "C2.MP4"});
    ASSERT_TRUE(extended) << d.what << ": " << extended.error().detailed_text();
    EXPECT_EQ(extended->file.parent_path(), folder / "ascmhl (1)") << d.what;
    // Numbering goes on inside the replacement: its first generation was written above, so this is
    // 0002, followed by the folder's name.
    EXPECT_TRUE(extended->file.filename().string().starts_with("0002_A001_")) << extended->file;
    EXPECT_FALSE(std::filesystem::exists(folder / "ascmhl (2)")) << d.what;
    ASSERT_TRUE(extended->notice) << d.what << ": the damaged history still needs looking at";
    EXPECT_NE(extended->notice->find((folder / "ascmhl (1)").string()), std::string::npos) << *extended->notice;
    // The notice has to stay on one line whatever reason it quotes.
    EXPECT_EQ(extended->notice->find('\n'), std::string::npos) << *extended->notice;

    // Reading passes over the damaged folder and returns the replacement's two generations, so
    // index 1 holds sequence 2.
    const auto history = read_history(folder);
    ASSERT_TRUE(history) << d.what << ": " << history.error().detailed_text();
    ASSERT_EQ(history->size(), 2u) << d.what;
    EXPECT_EQ((*history)[1].sequence, 2u) << d.what;
    // The second check starts one level up, in a folder without a history, and must reach the
    // replacement from there. Its paths begin with A001/, so the numbers of matches are compared
    // and not the names.
    for (const auto& check : {check_history(folder), check_histories_below(dir.path())}) {
      ASSERT_TRUE(check) << d.what << ": " << check.error().detailed_text();
      EXPECT_EQ(check->matched.size(), 2u) << d.what;
      EXPECT_TRUE(check->all_match()) << d.what;
    }

    // This file lies in "ascmhl (1)", so now both histories are unreadable and the next free
    // number is 2.
    d.damage(extended->file);
    const auto again = record(folder, {"C1.MP4", "C2.MP4"});
    ASSERT_TRUE(again) << d.what << ": " << again.error().detailed_text();
    EXPECT_EQ(again->file.parent_path(), folder / "ascmhl (2)") << d.what;
    // With two damaged histories beside it, the check has to settle on the third, which records
    // both clips.
    const auto check = check_history(folder);
    ASSERT_TRUE(check) << d.what << ": " << check.error().detailed_text();
    EXPECT_EQ(check->matched, (Paths{"C1.MP4", "C2.MP4"})) << d.what;
  }
}

}  // namespace
}  // namespace orvane
