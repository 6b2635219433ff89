// Imports into the input folder and backup folders: verified copies, originals removed only when
// proven safe, and the ASC MHL history of each backup read back by an independent XML parser.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>

#include "dialogs/dialogs.hpp"
#include "io/ascmhl.hpp"
#include "io/file_system.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "support/exif_fixtures.hpp"
#include "support/file_faults.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/import_media_task.hpp"

namespace orvane {
namespace {

// A task's error is its message, then its causes on the lines after.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

using testing::FileCall;
using testing::files_below;
using testing::read_file;
using testing::write_file;

// Reads a history with Python's own XML parser and SHA-512: one line per generation ("generation
// <sequence> <file> <whether its C4 id is right>"), its creator and process, then one line per
// hash ("hash <path> <size> <algorithm> <action> <value>").
constexpr const char* kHistoryReader = R"(
import sys, hashlib, xml.etree.ElementTree as ET
A = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'
def c4(data):
    n = int.from_bytes(hashlib.sha512(data).digest(), 'big'); s = ''
    while n:
        n, r = divmod(n, 58); s = A[r] + s
    return 'c4' + s.rjust(88, '1')
H = '{urn:ASC:MHL:v2.0}'; D = '{urn:ASC:MHL:DIRECTORY:v2.0}'
folder = sys.argv[1]
chain = ET.parse(folder + '/ascmhl_chain.xml').getroot()
assert chain.tag == D + 'ascmhldirectory', chain.tag
for listed in chain.findall(D + 'hashlist'):
    name = listed.find(D + 'path').text
    data = open(folder + '/' + name, 'rb').read()
    print('generation', listed.get('sequencenr'), name, listed.find(D + 'c4').text == c4(data))
    root = ET.fromstring(data)
    assert root.tag == H + 'hashlist' and root.get('version') == '2.0'
    creator = root.find(H + 'creatorinfo')
    print('creator', creator.find(H + 'tool').text, creator.find(H + 'hostname').text != '',
          creator.find(H + 'creationdate').text.endswith('+00:00'))
    print('process', root.find(H + 'processinfo/' + H + 'process').text)
    for hash in root.findall(H + 'hashes/' + H + 'hash'):
        path = hash.find(H + 'path')
        value = [e for e in hash if e.tag != H + 'path'][0]
        assert path.get('lastmodificationdate').endswith('+00:00')
        print('hash', path.text, path.get('size'), value.tag[len(H):], value.get('action'), value.text)
)";

std::vector<std::string> history_lines(const Path& history) {
  const std::string text = testing::run_tool("python3", {"-c", kHistoryReader, history.string()});
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string xxhsum(const Path& file) {
  const std::string line = testing::run_tool("xxhsum", {"-H1", file.string()});
  return line.substr(0, line.find(' '));
}

class VerifiedImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
    std::filesystem::create_directories(input);
    std::filesystem::create_directories(backup);
    ASSERT_TRUE(state.input_folder.depopulate(0));
    ASSERT_TRUE(state.input_folder.populate(input));
    ASSERT_TRUE(state.backup_folders.depopulate(0));
    ASSERT_TRUE(state.backup_folders.populate({backup}));
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  TaskProgress import(const PathList& picked, DialogAnswer keep, HashKind hash = HashKind::Xxh64) {
    const bool files_mode = !std::filesystem::is_directory(picked.front());
    dialogs->add_reply(PickedPaths(picked));
    dialogs->add_reply(keep);
    auto task = std::make_unique<ImportMediaTask>(files_mode, hash);
    const TaskProgress progress = task->get_progress();
    state.tasks.push_back(std::move(task));
    EXPECT_TRUE(testing::run_until_idle(state));
    testing::tick(state);
    return progress;
  }

  // The user's own ExifTool set-up defines the tag of an original location: working copies get it.
  void define_original_location_tag() {
    write_file(home.home() / ".ExifTool_config", R"(%Image::ExifTool::UserDefined = (
    'Image::ExifTool::XMP::Main' => { custom => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::custom' } } },
);
%Image::ExifTool::UserDefined::custom = (
    GROUPS => { 0 => 'XMP', 1 => 'XMP-custom', 2 => 'Image' },
    NAMESPACE => { 'custom' => 'http://ns.example.invalid/custom/1.0/' },
    WRITABLE => 'string',
    OriginalFilePath => { },
);
1;
)");
  }

  // A card with a clip folder, and the history an earlier offload left on it.
  std::map<std::string, std::string> write_card() {
    write_file(card / "CLIPS/C0001.MP4", std::string(70000, 'a'));
    write_file(card / "CLIPS/C0002.MP4", std::string(5000, 'b'));
    write_file(card / "notes.txt", "scene 1");
    write_file(card / "ascmhl/ascmhl_chain.xml", "from the camera's offload");
    return files_below(card);
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  const Path input = dir.path() / "INPUT";
  const Path backup = dir.path() / "BACKUP";
  const Path card = dir.path() / "A001";
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

TEST_F(VerifiedImportTest, EveryDestinationGetsAVerifiedCopyBeforeTheOriginalsGo) {
  const auto original = write_card();
  const TaskProgress progress = import({card}, DialogAnswer::No);
  ASSERT_FALSE(progress.error_text()) << *progress.error_text() << "\n" << progress.outcome_text();

  std::map<std::string, std::string> expected;
  for (const auto& [relative, contents] : original)
    if (!relative.starts_with("ascmhl/")) expected["A001/" + relative] = contents;
  EXPECT_EQ(files_below(input), expected) << "the card's own history is nobody's media";
  auto backed_up = files_below(backup);
  std::erase_if(backed_up, [](const auto& file) { return file.first.starts_with("A001/ascmhl/"); });
  EXPECT_EQ(backed_up, expected);
  EXPECT_EQ(files_below(card), (std::map<std::string, std::string>{{"ascmhl/ascmhl_chain.xml", "from the camera's offload"}}))
      << "every imported original is gone";
  EXPECT_EQ(state.backup_folders.peek(), PathList{backup}) << "handed back";

  const auto lines = history_lines(backup / "A001/ascmhl");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[0].starts_with("generation 1 0001_A001_")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("Z.mhl True")) << "the chain names it by its C4 id: " << lines[0];
  EXPECT_EQ(lines[1], "creator Orvane File Sorter True True");
  EXPECT_EQ(lines[2], "process transfer");
  const Path copies = backup / "A001";
  EXPECT_EQ(lines[3], "hash CLIPS/C0001.MP4 70000 xxh64 original " + xxhsum(copies / "CLIPS/C0001.MP4"));
  EXPECT_EQ(lines[4], "hash CLIPS/C0002.MP4 5000 xxh64 original " + xxhsum(copies / "CLIPS/C0002.MP4"));
  EXPECT_EQ(lines[5], "hash notes.txt 7 xxh64 original " + xxhsum(copies / "notes.txt"));
}

// A card is the crew's evidence: an import with a backup, keeping the originals, leaves every file
// on it as the camera wrote it, also where the user's own ExifTool set-up defines the tag of an
// original location. That tag goes into the working copy instead, which keeps its original's
// modification time; a file ExifTool cannot write stays a verbatim copy.
TEST_F(VerifiedImportTest, TheCardIsNeverWrittenTheWorkingCopyIsTagged) {
  define_original_location_tag();
  std::filesystem::create_directories(card / "DCIM/100");
  testing::make_jpeg(card / "DCIM/100/P0001.JPG");
  write_file(card / "DCIM/100/C0001.MP4", std::string(9000, 'v'));
  const auto stamps = [&] {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> seen;
    for (const auto& [relative, contents] : files_below(card))
      seen[relative] = {contents, std::filesystem::last_write_time(card / relative)};
    return seen;
  };
  const auto before = stamps();

  const TaskProgress progress = import({card}, DialogAnswer::Yes);

  ASSERT_FALSE(progress.error_text()) << *progress.error_text();
  EXPECT_EQ(stamps(), before);
  EXPECT_EQ(files_below(backup / "A001/DCIM"), files_below(card / "DCIM")) << "backups are verbatim copies";

  const Path photo = input / "A001/DCIM/100/P0001.JPG";
  EXPECT_EQ(testing::original_location_tag(photo), (card / "DCIM/100/P0001.JPG").string());
  EXPECT_NE(read_file(photo), read_file(card / "DCIM/100/P0001.JPG"));
  EXPECT_EQ(testing::without_xmp_segments(read_file(photo)), read_file(card / "DCIM/100/P0001.JPG"))
      << "the tag is all that was added";
  EXPECT_EQ(std::filesystem::last_write_time(photo), std::filesystem::last_write_time(card / "DCIM/100/P0001.JPG"));
  EXPECT_EQ(read_file(input / "A001/DCIM/100/C0001.MP4"), std::string(9000, 'v'));
  for (const auto& [relative, contents] : files_below(input))
    EXPECT_FALSE(is_temporary_name(Path(relative).filename().native())) << relative << " left behind";
}

// A disk that cannot hold the import is refused before the question and before any copy, naming
// the folder and how much it lacks. A sparse clip of 4 TB takes no room on the card.
TEST_F(VerifiedImportTest, AnImportNoDestinationCanHoldIsRefusedUpFront) {
  write_file(card / "C0001.MP4", "small");
  write_file(card / "C0002.MP4", "");
  std::filesystem::resize_file(card / "C0002.MP4", std::uintmax_t{4} << 40);
  const auto space = std::filesystem::space(input);
  ASSERT_LT(space.available, std::uintmax_t{4} << 40) << "this disk would hold it";
  dialogs->add_reply(PickedPaths(PathList{card}));  // no answer for a question: none may be asked

  auto task = std::make_unique<ImportMediaTask>(false);
  const TaskProgress progress = task->get_progress();
  state.tasks.push_back(std::move(task));
  ASSERT_TRUE(testing::run_until_idle(state));

  ASSERT_TRUE(progress.error_text());
  EXPECT_TRUE(first_line(*progress.error_text()).starts_with("the input folder " + input.string() + " cannot hold this import: "))
      << *progress.error_text();
  EXPECT_TRUE(first_line(*progress.error_text()).ends_with(" more space is needed; nothing was copied"));
  EXPECT_TRUE(files_below(input).empty());
  EXPECT_TRUE(files_below(backup).empty());
}

// The card imported again copies only its new take, which the second generation records; the
// history as a whole still stands for every file.
TEST_F(VerifiedImportTest, ASecondImportAppendsAGenerationAndTheCheckFindsAChangedFile) {
  write_card();
  ASSERT_FALSE(import({card}, DialogAnswer::Yes).error_text());
  write_file(card / "CLIPS/C0003.MP4", "new take");
  const TaskProgress second = import({card}, DialogAnswer::Yes);
  ASSERT_FALSE(second.error_text());
  EXPECT_NE(second.outcome_text().find("card A001 last imported on "), std::string::npos) << second.outcome_text();
  EXPECT_NE(second.outcome_text().find(" in run 1: 1 new files, 3 already offloaded"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(backup / "A001/CLIPS/C0001 (1).MP4")) << "not copied twice";

  const auto lines = history_lines(backup / "A001/ascmhl");
  ASSERT_EQ(lines.size(), 6u + 4u);
  EXPECT_TRUE(lines[6].starts_with("generation 2 0002_A001_") && lines[6].ends_with(" True")) << lines[6];
  EXPECT_EQ(lines[9], "hash CLIPS/C0003.MP4 8 xxh64 original " + xxhsum(card / "CLIPS/C0003.MP4"));

  auto check = check_history(backup / "A001");
  ASSERT_TRUE(check) << check.error().detailed_text();
  EXPECT_TRUE(check->all_match());
  EXPECT_EQ(check->matched.size(), 4u);
  write_file(backup / "A001/CLIPS/C0002.MP4", std::string(5000, 'B'));
  std::filesystem::remove(backup / "A001/notes.txt");
  write_file(backup / "A001/extra.txt", "added later");
  check = check_history(backup / "A001");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->changed, std::vector<std::string>{"CLIPS/C0002.MP4"});
  EXPECT_EQ(check->missing, std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(check->added, std::vector<std::string>{"extra.txt"});
}

// Files picked on their own are recorded by the backup folder's own history, which leaves the
// folders with histories of their own to those.
TEST_F(VerifiedImportTest, PickedFilesAreRecordedInTheBackupFoldersOwnHistory) {
  write_card();
  write_file(dir.path() / "loose/sound.wav", "take 2");
  ASSERT_FALSE(import({dir.path() / "loose/sound.wav"}, DialogAnswer::Yes).error_text());
  ASSERT_FALSE(import({card}, DialogAnswer::Yes).error_text());
  EXPECT_EQ(read_file(backup / "sound.wav"), "take 2");
  auto check = check_history(backup);
  ASSERT_TRUE(check) << check.error().detailed_text();
  EXPECT_EQ(check->matched, std::vector<std::string>{"sound.wav"});
  EXPECT_TRUE(check->all_match()) << "the copied folder's files belong to its own history";
  ASSERT_TRUE(check_history(backup / "A001"));
  EXPECT_EQ(check_history(backup / "A001")->matched.size(), 3u);
}

TEST_F(VerifiedImportTest, ABackupThatOverlapsAPickedFolderIsRefusedBeforeAnyCopy) {
  write_card();
  const struct {
    Path backup;
    Path picked;
  } cases[] = {{card / "CLIPS", card}, {backup, backup / "A001"}, {input / "safe", card}};
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.backup);
    std::filesystem::create_directories(c.picked);
    ASSERT_TRUE(state.backup_folders.depopulate(0));
    ASSERT_TRUE(state.backup_folders.populate({c.backup}));
    const TaskProgress progress = import({c.picked}, DialogAnswer::No);
    ASSERT_TRUE(progress.error_text()) << c.backup;
    EXPECT_TRUE(progress.error_text()->ends_with("overlap; nothing was copied")) << *progress.error_text();
    EXPECT_EQ(dialogs->asked().size() % 2, 1u) << "refused before the question about the originals";
    dialogs = std::make_shared<ScriptedDialogs>();
    set_dialog_backend(dialogs);
  }
  EXPECT_TRUE(files_below(input).empty());
  EXPECT_EQ(files_below(card).size(), 4u);
}

TEST_F(VerifiedImportTest, AFailingBackupNamesTheFileAndKeepsEveryOriginal) {
  const auto original = write_card();
  write_file(backup / "A001", "a file where the copied folder should go");
  const TaskProgress progress = import({card}, DialogAnswer::No);
  ASSERT_TRUE(progress.error_text());
  EXPECT_EQ(first_line(*progress.error_text()), "failed to copy 3 of 3 files");
  EXPECT_NE(progress.outcome_text().find("C0001.MP4: failed to copy C0001.MP4 into " + backup.string()),
            std::string::npos)
      << progress.outcome_text();
  EXPECT_EQ(files_below(input).size(), 3u) << "the input folder's copies are complete";
  EXPECT_EQ(files_below(card), original) << "no original removed";
}

TEST_F(VerifiedImportTest, ACorruptedWriteOrAChangingSourceKeepsTheOriginal) {
  write_file(card / "clip.mov", std::string(3000, 'c'));
  {
    const testing::FileFaults corrupt({{.call = FileCall::Write, .nth = 1, .every_later_call = true, .corrupt = true}});
    const TaskProgress progress = import({card / "clip.mov"}, DialogAnswer::No);
    EXPECT_EQ(first_line(progress.error_text().value_or("")), "failed to copy 1 of 1 files");
    EXPECT_NE(progress.outcome_text().find("copy of clip.mov does not match its source"), std::string::npos)
        << progress.outcome_text();
  }
  EXPECT_EQ(read_file(card / "clip.mov"), std::string(3000, 'c'));
  EXPECT_TRUE(files_below(input).empty()) << "no bad copy under any name";
  {
    const auto append = [this] { std::ofstream(card / "clip.mov", std::ios::app) << "more"; };
    const testing::FileFaults growing({{.call = FileCall::Read, .nth = 1, .before = append}});
    const TaskProgress progress = import({card / "clip.mov"}, DialogAnswer::No);
    EXPECT_EQ(first_line(progress.error_text().value_or("")), "failed to copy 1 of 1 files");
    EXPECT_NE(progress.outcome_text().find("clip.mov changed while it was copied"), std::string::npos)
        << progress.outcome_text();
  }
  EXPECT_EQ(read_file(card / "clip.mov"), std::string(3000, 'c') + "more");
}

// A card that gives other bytes on the second read, with its size and time unchanged: the copies
// stay, and so does the original.
TEST_F(VerifiedImportTest, ACardThatReadsDifferentlyTheSecondTimeKeepsItsOriginal) {
  const Path clip = card / "clip.mov";
  write_file(clip, std::string(3000, 'c'));
  std::atomic<bool> changed = false;
  // Once the first copy has its name, before the next file is opened.
  const auto change_once = [&] {
    if (changed || !std::filesystem::exists(input / "clip.mov")) return;
    changed = true;
    const auto time = std::filesystem::last_write_time(clip);
    std::fstream(clip, std::ios::in | std::ios::out | std::ios::binary).seekp(10).put('X');
    std::filesystem::last_write_time(clip, time);
  };
  TaskProgress progress;
  {
    const testing::FileFaults flaky({{.call = FileCall::Open, .nth = 1, .every_later_call = true, .before = change_once}});
    progress = import({clip}, DialogAnswer::No);
  }
  ASSERT_TRUE(changed);
  EXPECT_EQ(progress.error_text(),
            "kept 1 of 1 originals: clip.mov: clip.mov gave different bytes on a second read: the card may be failing");
  EXPECT_EQ(read_file(input / "clip.mov"), std::string(3000, 'c'));
  EXPECT_EQ(read_file(backup / "clip.mov"), std::string(3000, 'c'));
  EXPECT_TRUE(std::filesystem::exists(clip));
}

// A re-import into one more backup after the working copy went: the first backup's earlier copy
// was compared with the card, then the card gave other bytes to the new copies. The backup's
// history never names a hash its file does not have, and the original stays.
TEST_F(VerifiedImportTest, AnEarlierCopyCountsOnlyWithTheBytesJustRead) {
  const Path clip = card / "C0001.MP4";
  write_file(clip, std::string(4000, 'a'));
  ASSERT_FALSE(import({card}, DialogAnswer::Yes).error_text());
  std::filesystem::remove_all(input / "A001");
  const Path second_backup = dir.path() / "BACKUP2";
  std::filesystem::create_directories(second_backup);
  ASSERT_TRUE(state.backup_folders.depopulate(0));
  ASSERT_TRUE(state.backup_folders.populate({backup, second_backup}));
  const auto rewrite = [&] { write_file(clip, std::string(4000, 'b')); };
  TaskProgress progress;
  {
    // The card's file is opened to be compared with the backup's copy, then for the copy.
    const testing::FileFaults meanwhile({{.call = FileCall::Open, .nth = 2, .before = rewrite, .under = card.string()}});
    progress = import({card}, DialogAnswer::No);
  }
  ASSERT_TRUE(progress.error_text());
  EXPECT_NE(progress.outcome_text().find("C0001.MP4 no longer reads as its earlier copy " + (backup / "A001/C0001.MP4").string()),
            std::string::npos)
      << progress.outcome_text();
  EXPECT_EQ(read_file(clip), std::string(4000, 'b')) << "kept: the backup does not hold these bytes";
  EXPECT_EQ(read_file(backup / "A001/C0001.MP4"), std::string(4000, 'a'));
  for (const std::string& line : history_lines(backup / "A001/ascmhl"))
    EXPECT_EQ(line.find(xxhsum(clip)), std::string::npos) << line;
  auto check = check_history(backup / "A001");
  ASSERT_TRUE(check) << check.error().detailed_text();
  EXPECT_TRUE(check->all_match());
}

// A backup drive unplugged midway: its calls fail (ENODEV, EIO). Each file names the backup it
// has no copy on, the working copies are whole, no original goes, and no part-written file
// carries a final name.
TEST_F(VerifiedImportTest, ABackupThatDisappearsMidwayKeepsEveryOriginal) {
  const auto original = write_card();
  TaskProgress progress;
  {
    const testing::FileFaults unplugged({
        {.call = FileCall::Write, .nth = 2, .error_number = EIO, .every_later_call = true, .under = backup.string()},
        {.call = FileCall::Open, .nth = 3, .error_number = ENODEV, .every_later_call = true, .under = backup.string()},
    });
    progress = import({card}, DialogAnswer::No);
  }
  ASSERT_TRUE(progress.error_text());
  EXPECT_EQ(first_line(*progress.error_text()), "failed to copy 3 of 3 files");
  for (const char* name : {"C0001.MP4", "C0002.MP4", "notes.txt"})
    EXPECT_NE(progress.outcome_text().find(std::string(name) + ": failed to copy " + name + " into " + backup.string()),
              std::string::npos)
        << name << "\n" << progress.outcome_text();
  EXPECT_NE(progress.outcome_text().find("kept 3 of 3 originals"), std::string::npos) << progress.outcome_text();
  EXPECT_EQ(files_below(card), original);
  auto working = files_below(input);
  std::erase_if(working, [](const auto& file) { return file.first.starts_with("A001/ascmhl/"); });
  std::map<std::string, std::string> expected;
  for (const auto& [relative, contents] : original)
    if (!relative.starts_with("ascmhl/")) expected["A001/" + relative] = contents;
  EXPECT_EQ(working, expected);
  for (const auto& [relative, contents] : files_below(backup))
    EXPECT_TRUE(relative.starts_with("A001/ascmhl/") || contents == original.at(relative.substr(5))) << relative;
}

TEST_F(VerifiedImportTest, AnUnreadableHistoryGetsANewOneBesideIt) {
  write_card();
  write_file(backup / "A001/ascmhl/ascmhl_chain.xml", "<not a chain");
  const TaskProgress progress = import({card}, DialogAnswer::Yes, HashKind::Md5);
  ASSERT_FALSE(progress.error_text()) << *progress.error_text();
  EXPECT_NE(progress.outcome_text().find("could not be read"), std::string::npos) << progress.outcome_text();
  EXPECT_EQ(read_file(backup / "A001/ascmhl/ascmhl_chain.xml"), "<not a chain");
  const auto lines = history_lines(backup / "A001/ascmhl (1)");
  ASSERT_EQ(lines.size(), 6u);
  const std::string md5 = testing::run_tool("md5sum", {(card / "notes.txt").string()}).substr(0, 32);
  EXPECT_EQ(lines[5], "hash notes.txt 7 md5 original " + md5);
}

// A tagged working copy stands for its original only where its media are shown to be the card's:
// a JPEG's image data and a movie's streams are compared, a TIFF's cannot be told from its
// metadata here. Asked to remove the originals, the import keeps the TIFF's and says why.
TEST_F(VerifiedImportTest, AnOriginalGoesOnlyWhereItsTaggedCopyIsShownToHoldItsMedia) {
  std::filesystem::create_directories(card);
  testing::make_jpeg(card / "P0001.JPG");
  testing::make_mp4(card / "C0001.MP4");
  testing::run_fixture_tool(magick_program(), {"-size", "16x16", "xc:blue", (card / "S0001.TIF").string()});
  const auto original = files_below(card);

  const TaskProgress progress = import({card}, DialogAnswer::No);

  ASSERT_TRUE(progress.error_text());
  EXPECT_NE(progress.error_text()->find("kept 1 of 3 originals: S0001.TIF: its tagged working copy cannot be shown to "
                                        "hold the same media: its format's media data cannot be told from its metadata"),
            std::string::npos)
      << *progress.error_text();
  EXPECT_EQ(files_below(card), (std::map<std::string, std::string>{{"S0001.TIF", original.at("S0001.TIF")}}));
  for (const char* name : {"P0001.JPG", "C0001.MP4", "S0001.TIF"})
    EXPECT_EQ(testing::original_location_tag(input / "A001" / name), (card / name).string()) << name;
}

// Whatever changes a tagged copy's image data, the copy is dropped before it takes the working
// copy's name (which keeps the verified bytes of the card), and the original stays.
TEST_F(VerifiedImportTest, ATaggedCopyWhoseImageDataDifferIsDroppedAndTheOriginalKept) {
  ASSERT_TRUE(state.backup_folders.depopulate(0));
  ASSERT_TRUE(state.backup_folders.populate({}));
  std::filesystem::create_directories(card);
  testing::make_jpeg(card / "P0001.JPG");
  const std::string photo = read_file(card / "P0001.JPG");
  // Once ExifTool has written the tagged copy, one byte of its scan data changes: the third file
  // opened under the photo's temporary name, after the copy's own writing and reading back.
  const auto damage_tagged_copy = [this] {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(input)) {
      if (!entry.is_regular_file()) continue;
      std::string bytes = read_file(entry.path());
      if (bytes.find("OriginalFilePath") == std::string::npos) continue;
      bytes[bytes.size() - 8] = static_cast<char>(~bytes[bytes.size() - 8]);
      write_file(entry.path(), bytes);
    }
  };
  TaskProgress progress;
  {
    const testing::FileFaults seam(
        {{.call = FileCall::Open, .nth = 3, .before = damage_tagged_copy, .named = "/.P0001.JPG.part-"}});
    progress = import({card}, DialogAnswer::No);
  }

  ASSERT_TRUE(progress.error_text());
  EXPECT_NE(progress.error_text()->find("kept 1 of 1 originals: P0001.JPG: its tagged working copy cannot be shown to "
                                        "hold the same media: the tagged copy was dropped: its JPEG image data differ"),
            std::string::npos)
      << *progress.error_text();
  EXPECT_EQ(read_file(card / "P0001.JPG"), photo);
  EXPECT_EQ(read_file(input / "A001/P0001.JPG"), photo) << "the verified copy, untagged";
  EXPECT_EQ(files_below(input).size(), 1u);
}

// No copy is made before the journal holds its row: where the journal refuses every row (a full
// disk, say), the import copies nothing, keeps every original and says why.
TEST_F(VerifiedImportTest, AnImportWhoseJournalRefusesItsRowsCopiesNothing) {
  write_card();
  const auto original = files_below(card);
  {
    ASSERT_TRUE(store::Journal::open(home.data_dir()));
    auto db = store::Database::open(home.data_dir() / store::kDatabaseFileName);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TRIGGER refuse BEFORE INSERT ON run_files BEGIN "
                            "SELECT RAISE(ABORT, 'database or disk is full'); END"));
  }

  const TaskProgress progress = import({card}, DialogAnswer::No);

  ASSERT_TRUE(progress.error_text());
  EXPECT_EQ(first_line(*progress.error_text()), "failed to copy 3 of 3 files");
  EXPECT_NE(progress.error_text()->find("the journal could not record the import ahead of its work"), std::string::npos)
      << *progress.error_text();
  EXPECT_TRUE(files_below(input).empty());
  EXPECT_TRUE(files_below(backup).empty());
  EXPECT_EQ(files_below(card), original);
}

// An import killed once a working copy was tagged in its place, before its row was marked done:
// the row holds the hash of the tagged copy, written ahead of the tag. The import run again takes
// that copy as the earlier one, and copies the file under no second name.
TEST_F(VerifiedImportTest, AWorkingCopyTaggedJustBeforeAKillIsNotCopiedAgain) {
  define_original_location_tag();
  std::filesystem::create_directories(card / "DCIM");
  testing::make_jpeg(card / "DCIM/P0001.JPG");
  ASSERT_FALSE(import({card}, DialogAnswer::Yes).error_text());
  const Path photo = input / "A001/DCIM/P0001.JPG";
  ASSERT_NE(read_file(photo), read_file(card / "DCIM/P0001.JPG")) << "the working copy is tagged";
  {
    auto db = store::Database::open(home.data_dir() / store::kDatabaseFileName);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("UPDATE run_files SET state = 0 WHERE run = 1"));
  }

  const TaskProgress again = import({card}, DialogAnswer::Yes);
  ASSERT_FALSE(again.error_text()) << *again.error_text();
  EXPECT_EQ(files_below(input).size(), 1u) << "not copied twice";
  EXPECT_EQ(files_below(backup / "A001/DCIM").size(), 1u);
  EXPECT_EQ(testing::original_location_tag(photo), (card / "DCIM/P0001.JPG").string());
}

}  // namespace
}  // namespace orvane
