/*
 * Tests how files are copied, moved, saved and held as temporary files, mostly by looking at what
 * is left on the disk afterwards. Plain cases work in a TempDir. Failure cases also keep a
 * FileFaults object alive, which makes chosen file calls fail, come up short, store other bytes or
 * run a hook first, and which counts and records calls. Where a result must be judged after the
 * faults, it is declared outside the block that holds them. The recurring checks are the returned
 * path or error, the contents under the old and new names, and the number of entries in the
 * folder.
 */
#include "io/file_system.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/project_dirs.hpp"
#include "io/verified_copy.hpp"
#include "platform/platform.hpp"
#include "support/file_faults.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::read_file;
using testing::write_file;

// Counts the direct entries, hidden ones included, so a forgotten temporary file shows up as one
// too many. A folder that does not exist makes the iterator throw.
std::size_t file_count(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(NumberedName, KeepsTheExtensionLast) {
  EXPECT_EQ(numbered_name("/o/clip.mov", 0), "/o/clip.mov");
  EXPECT_EQ(numbered_name("/o/clip.mov", 1), "/o/clip (1).mov");
  EXPECT_EQ(numbered_name("/o/archive.tar.gz", 2), "/o/archive.tar (2).gz");
  EXPECT_EQ(numbered_name("/o/README", 3), "/o/README (3)");
  // The leading dot does not start an extension, so the whole name stays together before the
  // number.
  EXPECT_EQ(numbered_name("/o/.hidden", 1), "/o/.hidden (1)");
}

// The one copy of a single file: the verified copy with one destination.
Result<std::filesystem::path> copy_one(const std::filesystem::path& source, const std::filesystem::path& wanted) {
  // The result has two levels: the outer one fails when the copy as a whole fails, for instance on
  // a source that is not there, and each entry of copies holds the outcome for one destination.
  // Returning the front entry passes on that destination's own error, so callers see a single
  // level.
  auto copied = copy_verified(source, {wanted}, HashKind::Xxh64);
  if (!copied) return fail(copied.error());
  return copied->copies.front();
}

TEST(CopyVerified, NeverReplacesAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  write_file(dir.path() / "a/x.jpg", "first");
  write_file(dir.path() / "b/x.jpg", "second");
  write_file(dir.path() / "in/x.jpg", "already here");
  auto first = copy_one(dir.path() / "a/x.jpg", dir.path() / "in/x.jpg");
  // By now both x.jpg and x (1).jpg are taken, so this copy has to go on to number 2.
  auto second = copy_one(dir.path() / "b/x.jpg", dir.path() / "in/x.jpg");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir.path() / "in/x (1).jpg");
  EXPECT_EQ(*second, dir.path() / "in/x (2).jpg");
  EXPECT_EQ(read_file(dir.path() / "in/x.jpg"), "already here");
  EXPECT_EQ(read_file(*first), "first");
  EXPECT_EQ(read_file(*second), "second");
  EXPECT_EQ(file_count(dir.path() / "in"), 3u);
  EXPECT_EQ(read_file(dir.path() / "a/x.jpg"), "first") << "a copy keeps its source";

  auto missing = copy_one(dir.path() / "a/none.jpg", dir.path() / "in/none.jpg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  // Still three entries: the failed copy left neither an empty none.jpg nor a temporary file.
  EXPECT_EQ(file_count(dir.path() / "in"), 3u);
}

// /dev/shm is a memory file system on Linux: a move there from the temporary folder crosses
// file systems and must go through a whole copy.
TEST(MoveFileNoReplace, WithinAndAcrossFileSystems) {
  testing::TempDir disk;
  std::vector<std::filesystem::path> targets = {disk.path() / "out"};
  std::optional<testing::TempDir> memory;
  struct stat disk_info, memory_info;
  // The two stat calls come first so that both structures are filled before their device numbers
  // are compared. Without a separate /dev/shm only the move within one file system is tested.
  if (::stat("/dev/shm", &memory_info) == 0 && ::stat(disk.path().c_str(), &disk_info) == 0 &&
      memory_info.st_dev != disk_info.st_dev) {
    // The second TempDir is made while TMPDIR names /dev/shm, and the variable is removed straight
    // after.
    setenv("TMPDIR", "/dev/shm", 1);
    memory.emplace();
    unsetenv("TMPDIR");
    targets.push_back(memory->path() / "out");
  }
  for (const auto& out : targets) {
    std::filesystem::create_directories(out);
    write_file(out / "clip.mov", "taken");
    const std::string contents(300000, 'v');
    // The source is made again for each target, since a successful move has removed it.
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


// A move across file systems (forced here through the seam) puts the copy's name on the disk
// before the source goes, and the source's removal after it.
TEST(MoveFileNoReplace, AcrossFileSystemsTheCopysNameIsDurableBeforeTheSourceGoes) {
  using testing::FileCall;
  testing::TempDir dir;
  const auto source = dir.path() / "in" / "clip.mov", out = dir.path() / "out";
  write_file(source, "frames");
  std::filesystem::create_directories(out);
  // Only the first rename is refused, as if the folders were on different disks. The later one,
  // which gives the finished copy its name, has to go through.
  const testing::FileFaults seam({{.call = FileCall::RenameNoReplace, .error_number = EXDEV}});

  auto moved = move_file_no_replace(source, out / "clip.mov");

  ASSERT_TRUE(moved) << moved.error().detailed_text();
  const auto calls = seam.calls();
  // Gives the position of the first recorded call of this kind that has the path as either of its
  // names, or calls.size() when there is none. Smaller positions mean earlier calls.
  const auto at = [&](FileCall call, const std::filesystem::path& path) {
    const auto found = std::find_if(calls.begin(), calls.end(), [&](const testing::RecordedCall& made) {
      return made.call == call && (made.path == path.native() || made.to == path.native());
    });
    return found - calls.begin();
  };
  const auto placed = at(FileCall::RenameNoReplace, out / "clip.mov");
  const auto out_synced = at(FileCall::Fsync, out);
  const auto source_gone = at(FileCall::Unlink, source);
  const auto source_synced = at(FileCall::Fsync, source.parent_path());
  // A call that was not found has the position calls.size(), so this check proves the last step
  // was made. The comparisons below then prove the others too, as each must lie before the next
  // one.
  ASSERT_LT(source_synced, static_cast<std::ptrdiff_t>(calls.size()));
  EXPECT_LT(placed, out_synced);
  EXPECT_LT(out_synced, source_gone);
  EXPECT_LT(source_gone, source_synced);
  EXPECT_EQ(read_file(out / "clip.mov"), "frames");
}

// Where a move went through a hard link or a copy and the old name could not be removed, the new
// one goes again: a file never ends up as two sortable files. Where neither can go, the error
// names both.
TEST(MoveFileNoReplace, NeverLeavesAFileUnderTwoNamesUnsaid) {
  using testing::FileCall;
  // One way for a move to fail after the new name already stands. The placing error selects the
  // way the file got there, and nothing_removable tells whether the new name can be taken back.
  struct Case {
    const char* what;
    int placing_error;  // how the one-step rename fails: no such rename here, or another disk
    bool nothing_removable;
  };
  for (const Case& c : {Case{"hard link, old name stays", ENOTSUP, false}, Case{"hard link, both stay", ENOTSUP, true},
                        Case{"copy, source stays", EXDEV, false}, Case{"copy, both stay", EXDEV, true}}) {
    testing::TempDir dir;
    const auto source = dir.path() / "clip.mov", wanted = dir.path() / "out" / "clip.mov";
    write_file(source, "frames");
    std::filesystem::create_directories(wanted.parent_path());
    Result<std::filesystem::path> moved = fail("not moved");
    {
      // With every_later_call off, only the first removal fails, the one of the old name, and the
      // second one takes the new name away again. With it on, both removals fail and the file
      // keeps two names.
      const testing::FileFaults seam({{.call = FileCall::RenameNoReplace, .error_number = c.placing_error},
                                      {.call = FileCall::Unlink, .error_number = EACCES,
                                       .every_later_call = c.nothing_removable}});
      moved = move_file_no_replace(source, wanted);
    }
    ASSERT_FALSE(moved) << c.what;
    EXPECT_EQ(read_file(source), "frames") << c.what;
    if (c.nothing_removable) {
      EXPECT_EQ(moved.error().message(),
                fmt::format("{} is also {}: neither name could be removed, remove one by hand", source.string(),
                            wanted.string()))
          << c.what;
      // Both names still hold the whole file, so whichever one the user removes by hand, nothing
      // is lost.
      EXPECT_EQ(read_file(wanted), "frames") << c.what;
    } else {
      // Here the move was undone, so the error is simply the one the refused removal gave, and the
      // destination folder is empty again.
      EXPECT_EQ(moved.error().message(), std::strerror(EACCES)) << c.what;
      EXPECT_EQ(file_count(wanted.parent_path()), 0u) << c.what;
    }
  }
}

// A move across file systems is a verified copy: a copy that does not read back as its source
// was read (a disk that stores other bytes) never takes a name, and the source stays.
TEST(MoveFileNoReplace, AcrossFileSystemsACopyThatReadsBackOtherwiseKeepsTheSource) {
  using testing::FileCall;
  testing::TempDir dir;
  const auto source = dir.path() / "in" / "clip.mov", out = dir.path() / "out";
  write_file(source, std::string(5000, 'f'));
  std::filesystem::create_directories(out);
  Result<std::filesystem::path> moved = fail("not moved");
  {
    // Every write is corrupted, not just the first, because a copy that does not match is made a
    // second time and a single bad write would be repaired by that.
    const testing::FileFaults seam({{.call = FileCall::RenameNoReplace, .error_number = EXDEV},
                                    {.call = FileCall::Write, .every_later_call = true, .corrupt = true}});
    moved = move_file_no_replace(source, out / "clip.mov");
  }
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "copy of clip.mov does not match its source");
  EXPECT_EQ(read_file(source), std::string(5000, 'f'));
  EXPECT_EQ(file_count(out), 0u) << "no copy under any name, no temporary file";
}

// Where the destination can neither rename without replacing nor link (FAT, exFAT), placements
// that race for one name each get a name of their own: none replaces another, and every source
// goes only once its own file stands. A slow stat widens the gap between the check and the rename.
TEST(MoveFileNoReplace, WithoutNoReplaceRenameOrLinksRacingPlacementsNeverShareAName) {
  using testing::FileCall;
  constexpr int kFiles = 8;
  testing::TempDir dir;
  const auto out = dir.path() / "out";
  std::filesystem::create_directories(out);
  for (int i = 0; i < kFiles; ++i) write_file(dir.path() / fmt::format("card{}/clip.mov", i), fmt::format("take {}", i));
  // One slot for each thread, made beforehand. Each thread writes only its own element and the
  // vector does not grow meanwhile, so no lock is needed. A slot that was never filled would still
  // read as a failure.
  std::vector<Result<std::filesystem::path>> moved(kFiles, fail("not moved"));
  {
    // Refusing both the rename without replacing and the link for the whole block leaves only a
    // check followed by an ordinary rename. The two milliseconds before each stat give other
    // threads time to choose the same name in between.
    const testing::FileFaults seam(
        {{.call = FileCall::RenameNoReplace, .error_number = ENOTSUP, .every_later_call = true},
         {.call = FileCall::Link, .error_number = EPERM, .every_later_call = true},
         {.call = FileCall::Stat, .every_later_call = true,
          .before = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }}});
    std::vector<std::thread> placers;
    // The index is captured by value, since the loop changes its own i while the threads are
    // already running.
    for (int i = 0; i < kFiles; ++i)
      placers.emplace_back([&, i] {
        moved[static_cast<std::size_t>(i)] =
            move_file_no_replace(dir.path() / fmt::format("card{}/clip.mov", i), out / "clip.mov");
      });
    // All threads must end before the block does, because they need the faults in force, and
    // before the results are read below.
    for (auto& placer : placers) placer.join();
  }
  std::set<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    const auto& placed = moved[static_cast<std::size_t>(i)];
    ASSERT_TRUE(placed) << placed.error().detailed_text();
    names.insert(placed->filename().string());
    // Card i must find its own text under the name it was given. Had one placement replaced
    // another, two results would lead to the same contents and one of these checks would fail.
    EXPECT_EQ(read_file(*placed), fmt::format("take {}", i));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / fmt::format("card{}/clip.mov", i)));
  }
  // A set drops duplicates, so eight entries mean eight different names.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(file_count(out), static_cast<std::size_t>(kFiles));
}

// The first TempFile goes out of scope without being persisted and must take its half-written file
// with it. The second goes through the full order of write, finish and persist, with one persist
// that fails in between.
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
  // The folder "gone" does not exist. A failed persist must leave the temporary file usable,
  // because the same object is persisted again below.
  const auto missing = file.persist(dir.path() / "gone" / "update.dmg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), std::strerror(ENOENT));

  testing::write_file(dir.path() / "update.dmg", "an earlier download");
  // Unlike the moves above, persist replaces a file that already has the name instead of choosing
  // a numbered one.
  ASSERT_TRUE(file.persist(dir.path() / "update.dmg"));
  EXPECT_EQ(read_file(dir.path() / "update.dmg"), "whole");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(TempFile, MovesAcrossFileSystemsWhole) {
  testing::TempDir dir;
  struct stat shm{}, temp{};
  // If either stat fails or both folders share a device, persist would not cross file systems and
  // the test would prove nothing, so it is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &temp) != 0 || shm.st_dev == temp.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  auto file = TempFile::create("/dev/shm", "orvane-test").value();
  const auto source = file.path();
  ASSERT_TRUE(file.write("program"));
  // The mode is set on the temporary file, so it has to be carried over to the copy that persist
  // makes on the other file system.
  ASSERT_TRUE(file.set_mode(0755));
  ASSERT_TRUE(file.finish());
  ASSERT_TRUE(file.persist(dir.path() / "ffmpeg"));
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_EQ(read_file(dir.path() / "ffmpeg"), "program");
  // The mask keeps just the permission bits, which must be exactly 0755 in the placed file.
  EXPECT_EQ(std::filesystem::status(dir.path() / "ffmpeg").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  // Only the placed file: the copy made beside it went into place under its name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "value.json";
  // The first text is longer than the second on purpose: overwriting in place without cutting the
  // file would leave its tail behind, and the comparison below would show it.
  ASSERT_TRUE(write_file_atomically(file, "first, longer contents"));
  ASSERT_TRUE(write_file_atomically(file, "second"));
  EXPECT_EQ(testing::read_file(file), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, ReportsTheSystemErrorAndKeepsTheOldFile) {
  testing::TempDir dir;
  auto missing = write_file_atomically(dir.path() / "no-such-folder" / "value.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  const auto file = dir.path() / "value.json";
  ASSERT_TRUE(write_file_atomically(file, "kept"));
  // Through the seam, so that it fails for root too.
  const testing::FileFaults faults({{.call = testing::FileCall::Open, .error_number = EACCES}});
  EXPECT_FALSE(write_file_atomically(file, "lost"));
  EXPECT_EQ(testing::read_file(file), "kept");
}

// One write or move hitting a failing disk at some step. Whatever the step, the old file and the
// source stay whole, no temporary file is left, and the error names a path. A move across disks
// (its first rename refused with EXDEV) is a copy, and meets the fault there.
struct FaultCase {
  const char* name;
  // The nth of the fault counts calls of that kind from the start of the operation, including
  // those the operation makes before it reaches the step in question.
  testing::FileFault fault;
  // Save replaces a stored value, MoveAcross has its first rename refused so that it becomes a
  // copy, and Move leaves the rename to the case's own fault.
  enum { Save, MoveAcross, Move } operation;
};

// Drops the path of a placed file so that moves and saves can share one Status in the test below.
Status status_of(const Result<std::filesystem::path>& placed) {
  if (!placed) return fail(placed.error());
  return {};
}

class FileWriterFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Each case prepares an old saved value, a source and a taken target, runs one operation with its
// fault in force, and then checks that all three are unchanged. The same checks run for saves and
// moves, so an operation that touched the other's files would be noticed as well.
TEST_P(FileWriterFaultTest, KeepsEveryFileWholeAndNamesThePath) {
  const FaultCase& c = GetParam();
  testing::IsolatedHome home;
  testing::TempDir dir;
  const auto source = dir.path() / "in" / "clip.mov";
  const auto target = dir.path() / "out" / "clip.mov";
  const std::string contents(300000, 'c');  // several reads and writes long
  write_file(source, contents);
  write_file(target, "already here");
  // Saved before the faults exist, so these calls do not count towards nth and cannot be hit
  // themselves.
  ASSERT_TRUE(write_saved_value("timeline", "{\"old\": true}"));
  const auto saved = home.data_dir() / "timeline.json";

  Status outcome;
  {
    std::vector<testing::FileFault> plan = {c.fault};
    // The refusal is added as the first RenameNoReplace call. A case that wants to fail the
    // placing of the copy therefore has to name the second one, as CopyPlacingFails does.
    if (c.operation == FaultCase::MoveAcross)
      plan.insert(plan.begin(), {.call = testing::FileCall::RenameNoReplace, .nth = 1, .error_number = EXDEV});
    const testing::FileFaults faults(plan);
    switch (c.operation) {
      case FaultCase::Save: outcome = write_saved_value("timeline", std::string(100000, 'x')); break;
      case FaultCase::MoveAcross:
      case FaultCase::Move: outcome = status_of(move_file_no_replace(source, target)); break;
    }
    // Without this check a case could name a call that is made too few times and fail for some
    // other reason.
    EXPECT_GE(faults.count(c.fault.call), c.fault.nth) << "the fault was never reached";
  }
  ASSERT_FALSE(outcome);
  // The message is the plain system text, while the path is kept as the first cause. That path may
  // lie in the test folder or in the isolated home, depending on the operation.
  EXPECT_EQ(outcome.error().message(), std::strerror(c.fault.error_number));
  ASSERT_FALSE(outcome.error().causes().empty());
  const std::string& named = outcome.error().causes().front();
  EXPECT_TRUE(named.starts_with(dir.path().native()) || named.starts_with(home.home().native()))
      << outcome.error().detailed_text();
  EXPECT_EQ(read_file(saved), "{\"old\": true}");
  EXPECT_EQ(read_file(source), contents);
  EXPECT_EQ(read_file(target), "already here");
  EXPECT_EQ(file_count(dir.path() / "out"), 1u) << "no copy and no temporary file";
  EXPECT_EQ(file_count(home.data_dir()), 1u) << "no temporary file";
}

using testing::FileCall;
// The third read or write falls inside the 300000 bytes, after part of the copy has been made. The
// names become part of the test names, for which GoogleTest accepts only letters and digits, so
// they have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Faults, FileWriterFaultTest,
    ::testing::Values(FaultCase{"SaveDiskFull", {.call = FileCall::Write, .nth = 1, .error_number = ENOSPC}, FaultCase::Save},
                      FaultCase{"SaveFlushFails", {.call = FileCall::Fsync, .nth = 1, .error_number = EIO}, FaultCase::Save},
                      FaultCase{"SaveRenameFails", {.call = FileCall::Rename, .nth = 1, .error_number = EIO}, FaultCase::Save},
                      FaultCase{"CopyReadFailsHalfway", {.call = FileCall::Read, .nth = 3, .error_number = EIO}, FaultCase::MoveAcross},
                      FaultCase{"CopyDiskFullHalfway", {.call = FileCall::Write, .nth = 3, .error_number = ENOSPC}, FaultCase::MoveAcross},
                      FaultCase{"CopyPlacingFails", {.call = FileCall::RenameNoReplace, .nth = 2, .error_number = EIO}, FaultCase::MoveAcross},
                      FaultCase{"MoveFails", {.call = FileCall::RenameNoReplace, .nth = 1, .error_number = EIO}, FaultCase::Move},
                      FaultCase{"SourceCannotBeOpened", {.call = FileCall::Open, .nth = 1, .error_number = EACCES}, FaultCase::MoveAcross}),
    [](const auto& info) { return std::string(info.param.name); });

// Interrupted calls are made again and short writes are completed: the file comes out whole.
TEST(FileWriter, RetriesInterruptedCallsAndCompletesShortWrites) {
  testing::TempDir dir;
  const std::string contents(200000, 'w');
  write_file(dir.path() / "source", contents);
  // One set of faults covers both operations and its counts run on. The save meets the interrupted
  // first write, and from the second write on each call stores 1000 bytes less than asked, which
  // also covers the writes of the copy that follows.
  const testing::FileFaults faults({{.call = FileCall::Read, .nth = 2, .error_number = EINTR},
                                    {.call = FileCall::Write, .nth = 1, .error_number = EINTR},
                                    {.call = FileCall::Write, .nth = 2, .short_by = 1000, .every_later_call = true},
                                    {.call = FileCall::Fsync, .nth = 1, .error_number = EINTR}});
  ASSERT_TRUE(write_file_atomically(dir.path() / "saved", contents));
  auto copied = copy_one(dir.path() / "source", dir.path() / "copy");
  ASSERT_TRUE(copied) << copied.error().detailed_text();
  EXPECT_EQ(read_file(dir.path() / "saved"), contents);
  EXPECT_EQ(read_file(*copied), contents);
}

TEST(FileWriter, CopiesKeepTimesAndPermissionBits) {
  testing::TempDir dir;
  const auto source = dir.path() / "notes.txt";
  write_file(source, "2020");
  ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
  // Access time comes first and modification time second, as utimensat expects. They lie twelve
  // hours apart, so swapping them in the copy would be noticed, and the fractions show whether
  // parts of a second survive.
  const timespec times[2] = {{1577880000, 123456789}, {1577836800, 500000000}};  // 2020-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  const auto expect_same = [&](const std::filesystem::path& copy) {
    struct stat original{}, copied{};
    ASSERT_EQ(::stat(source.c_str(), &original), 0);
    ASSERT_EQ(::stat(copy.c_str(), &copied), 0);
    // The mask 07777 also covers the set-user, set-group and sticky bits, so the copy must not
    // gain any of those.
    EXPECT_EQ(copied.st_mode & 07777, 0640u);
    const auto source_times = platform::access_and_modification_times(original);
    const auto copy_times = platform::access_and_modification_times(copied);
    EXPECT_EQ(copy_times[1].tv_sec, 1577836800);
    // Compared with what stat reports for the source rather than with the number written above,
    // because a file system may store times more coarsely.
    EXPECT_EQ(copy_times[1].tv_nsec, source_times[1].tv_nsec);
    // The copy's access time is its read-back's: the copy is read before it takes its name.
  };
  auto copied = copy_one(source, dir.path() / "copy" / "notes.txt");
  EXPECT_FALSE(copied) << "the destination folder is not made";
  std::filesystem::create_directory(dir.path() / "copy");
  // The same call succeeds once the folder exists, so the missing folder was the sole reason for
  // the failure before.
  copied = copy_one(source, dir.path() / "copy" / "notes.txt");
  ASSERT_TRUE(copied);
  expect_same(*copied);
}

// A temporary name is a dot, a name that is not empty, ".part-" and sixteen lower-case hexadecimal
// digits. Each refused example breaks one of these rules, except the last, an ordinary file name.
TEST(TemporaryName, OnlyOurPatternIsRecognised) {
  EXPECT_TRUE(is_temporary_name(".clip.mov.part-0123456789abcdef"));
  EXPECT_TRUE(is_temporary_name(".timeline.json.part-ffffffffffffffff"));
  EXPECT_FALSE(is_temporary_name("clip.mov.part-0123456789abcdef")) << "not hidden";
  EXPECT_FALSE(is_temporary_name(".clip.mov.part-0123456789abcde")) << "15 digits";
  EXPECT_FALSE(is_temporary_name(".clip.mov.part-0123456789ABCDEF")) << "upper case";
  EXPECT_FALSE(is_temporary_name(".part-0123456789abcdef")) << "no name";
  EXPECT_FALSE(is_temporary_name("clip.mov"));
  testing::TempDir dir;
  // Ties the two sides together: if the names TempFile makes were changed without the recogniser,
  // this check would fail.
  auto temp = TempFile::create(dir.path(), "clip.mov").value();
  EXPECT_TRUE(is_temporary_name(temp.path().filename().native()));
}

TEST(CreateFolders, MakesEveryMissingLevelAndRefusesAFile) {
  testing::TempDir dir;
  ASSERT_TRUE(create_folders(dir.path() / "a" / "b" / "c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b" / "c"));
  ASSERT_TRUE(create_folders(dir.path() / "a" / "b")) << "an existing folder is fine";
  write_file(dir.path() / "file", "x");
  // The path exists but is a file, so it must not pass as an existing folder does.
  const auto blocked = create_folders(dir.path() / "file");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), std::strerror(ENOTDIR));
}

}  // namespace
}  // namespace orvane
