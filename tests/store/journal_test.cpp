/*
 * Puts the journal of runs through its life in orvane.db inside a data folder. A run is begun,
 * given its planned files, has rows marked done or undone, and is ended with an outcome; the tests
 * reopen the database in between to show that the records last. Cards read by imports and the
 * stamps of files are covered too. The last tests decide what opening does with an unusable
 * database: a damaged one is moved aside, while one that cannot be opened or has a newer schema is
 * left in place and reported.
 */
#include "store/journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "support/test_support.hpp"

namespace orvane::store {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(Journal, RecordsRunsAndFilesAndReadsThemBackAfterReopening) {
  TempDir data;
  {
    auto journal = Journal::open(data.path());
    ASSERT_TRUE(journal) << journal.error().detailed_text();
    auto run = journal->begin_run(store::RunKind::sort);
    ASSERT_TRUE(run);
    // The length is given so that all 9 bytes are taken as they are, including 0xFF, which is not
    // valid UTF-8.
    const std::string odd_name("bad\xff name", 9);  // file names are bytes, not always UTF-8
    ASSERT_TRUE(journal->add_files(*run, {{0, "/u/a", "/o/a", 3, 11, "1 ClientId:1"}, {1, odd_name, "/o/b", 4, 12, "2 ClientId:1"}},
                                  "{\"entries\":[]}"));
    // Row 1 ended up somewhere other than planned; the place given here replaces its planned
    // destination, as the check after reopening shows.
    ASSERT_TRUE(journal->mark_done(*run, {{1, "/o/b (1)"}}));
    ASSERT_TRUE(journal->add_folders(*run, {"/o", "/o/x"}));
    ASSERT_TRUE(journal->begin_run(store::RunKind::import));
  }
  auto journal = Journal::open(data.path());
  ASSERT_TRUE(journal);
  auto runs = journal->runs();
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 2u);
  // Runs are listed newest first, so the import, begun second, stands at index 0. Their numbers
  // still count from 1 in the order they were begun.
  EXPECT_EQ(runs->at(0).kind, store::RunKind::import);
  EXPECT_EQ(runs->at(1).kind, store::RunKind::sort);
  // Reopening does not close a run: one that was not ended still reads as running and has no end
  // time.
  EXPECT_EQ(runs->at(1).outcome, store::RunOutcome::running);
  EXPECT_FALSE(runs->at(1).ended_ms);
  EXPECT_EQ(runs->at(1).files, 2);
  EXPECT_EQ(runs->at(1).done, 1);
  auto files = journal->files(1);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(files->at(1).source, std::string("bad\xff name", 9));
  EXPECT_EQ(files->at(1).destination, "/o/b (1)");
  EXPECT_EQ(files->at(1).state, FileState::done);
  EXPECT_EQ(files->at(0).state, FileState::planned);
  EXPECT_EQ(journal->folders(1).value(), (std::vector<std::string>{"/o", "/o/x"}));
  EXPECT_EQ(journal->entries(1).value(), "{\"entries\":[]}");
  // The import was given no entries text, which reads back as an empty string, not as an error.
  EXPECT_EQ(journal->entries(2).value(), "");
  ASSERT_TRUE(journal->end_run(1, store::RunOutcome::finished, "sorted 1 files"));
  EXPECT_TRUE(journal->run(1)->ended_ms);
  EXPECT_EQ(journal->run(1)->detail, "sorted 1 files");
}

// The texts the journal stores stay what earlier versions wrote; a text no version wrote names nothing.
TEST(Journal, RunKindsAndOutcomesAreStoredByTheirOneName) {
  for (const auto& [kind, name] : {std::pair{RunKind::import, "import"}, std::pair{RunKind::process, "process"},
                                   std::pair{RunKind::sort, "sort"}}) {
    // Both directions are checked, so a name changed in just one of the two functions fails here.
    EXPECT_EQ(run_kind_name(kind), name);
    EXPECT_EQ(run_kind_named(name), kind);
  }
  for (const auto& [outcome, name] :
       {std::pair{RunOutcome::running, "running"}, std::pair{RunOutcome::finished, "finished"},
        std::pair{RunOutcome::failed, "failed"}, std::pair{RunOutcome::undone, "undone"},
        std::pair{RunOutcome::partly_undone, "partly undone"}, std::pair{RunOutcome::interrupted, "interrupted"}}) {
    EXPECT_EQ(run_outcome_name(outcome), name);
    EXPECT_EQ(run_outcome_named(name), outcome);
  }
  EXPECT_EQ(run_kind_named("transcode"), std::nullopt);
  // Names match by exact case.
  EXPECT_EQ(run_outcome_named("Finished"), std::nullopt);
}

TEST(Journal, FilesDoneWhereTheyWerePlannedKeepTheirPlaceAndTheOthersTheirNewOne) {
  TempDir data;
  auto journal = Journal::open(data.path());
  ASSERT_TRUE(journal);
  auto run = journal->begin_run(store::RunKind::sort);
  ASSERT_TRUE(run);
  std::vector<FileRecord> planned;
  for (std::int64_t seq = 0; seq < 6; ++seq) planned.push_back({seq, fmt::format("/u/{}", seq), fmt::format("/o/{}", seq), 1, 1, ""});
  ASSERT_TRUE(journal->add_files(*run, planned));
  // An empty place means the file went where it was planned. The rows come out of order, with one
  // new place between empty ones, so that a place reaching the wrong row would show. Row 4 is left
  // out and must stay planned.
  ASSERT_TRUE(journal->mark_done(*run, {{3, ""}, {0, ""}, {2, "/o/2 (1)"}, {1, ""}, {5, ""}}));
  auto files = journal->files(*run);
  ASSERT_TRUE(files);
  const std::vector<std::string> destinations = {"/o/0", "/o/1", "/o/2 (1)", "/o/3", "/o/4", "/o/5"};
  // Files come back in the order of their sequence numbers, so the index serves as the number.
  for (std::size_t i = 0; i < files->size(); ++i) {
    EXPECT_EQ(files->at(i).destination, destinations[i]);
    EXPECT_EQ(files->at(i).state, i == 4 ? FileState::planned : FileState::done) << i;
  }
}

// Where a file went after its import: the moves of processing and the sort that no undo took
// back, oldest first; an import's own copies from the same place are not moves.
TEST(Journal, AFilesMovesAreTheDoneRowsOfProcessingAndTheSortFromWhereItWas) {
  TempDir data;
  auto journal = Journal::open(data.path());
  ASSERT_TRUE(journal);
  // Begins a run of the given kind, records its planned files and returns its number.
  const auto run_of = [&](store::RunKind kind, const std::vector<FileRecord>& files) {
    const std::int64_t run = journal->begin_run(kind).value();
    // An EXPECT, because a gtest ASSERT returns without a value and so cannot stand in a lambda
    // that returns the run's number.
    EXPECT_TRUE(journal->add_files(run, files));
    return run;
  };
  // All four runs name "/in/a" as their source. This one is done but is an import, and imports do
  // not count as moves.
  const std::int64_t import = run_of(store::RunKind::import, {{0, "/in/a", "/b/a", 1, 1, "backup"}});
  ASSERT_TRUE(journal->mark_done(import, {{0, ""}}));
  const std::int64_t undone = run_of(store::RunKind::sort, {{0, "/in/a", "/o/x", 1, 1, ""}});
  ASSERT_TRUE(journal->mark_done(undone, {{0, ""}}));
  // The sort had moved the file, but undoing the row takes that move out of the answer.
  ASSERT_TRUE(journal->mark_undone(undone, 0));
  // Planned and not marked done, so it must not count either.
  const std::int64_t planned = run_of(store::RunKind::process, {{0, "/in/a", "/u/y", 1, 1, ""}});
  const std::int64_t moved = run_of(store::RunKind::process, {{0, "/in/a", "/u/a", 1, 1, ""}});
  ASSERT_TRUE(journal->mark_done(moved, {{0, "/u/a (1)"}}));
  auto moves = journal->done_moves_from("/in/a");
  ASSERT_TRUE(moves);
  ASSERT_EQ(moves->size(), 1u) << "run " << planned << " never moved it";
  EXPECT_EQ(moves->front().run, moved);
  // The move reports where the file really went, "/u/a (1)", not the planned "/u/a".
  EXPECT_EQ(moves->front().destination, "/u/a (1)");
}

// What identifies each card an import read is kept by run and root, and read back oldest first.
TEST(Journal, KeepsTheCardsOfEachImport) {
  TempDir data;
  {
    auto journal = Journal::open(data.path());
    ASSERT_TRUE(journal);
    // Run 2 is stored before run 1, so the order read back cannot simply be the order of
    // insertion.
    ASSERT_TRUE(journal->add_card({2, "/media/A002", "A002", "", "", "", "xxh64:2", 4}));
    ASSERT_TRUE(journal->add_card({1, "/media/A001", "A001", "1A2B-3C4D", "NO NAME", "SN1", "xxh64:1", 12}));
    // Same run and root as the line before: this replaces that card, and "xxh64:3" with 13 is what
    // remains.
    ASSERT_TRUE(journal->add_card({1, "/media/A001", "A001", "1A2B-3C4D", "NO NAME", "SN1", "xxh64:3", 13}));
  }
  auto journal = Journal::open(data.path());
  ASSERT_TRUE(journal);
  auto cards = journal->cards();
  ASSERT_TRUE(cards);
  EXPECT_EQ(*cards, (std::vector<store::CardRecord>{{1, "/media/A001", "A001", "1A2B-3C4D", "NO NAME", "SN1", "xxh64:3", 13},
                                                    {2, "/media/A002", "A002", "", "", "", "xxh64:2", 4}}));
}

// A row's stamp is what tells an undo that a file changed since: it must be the file system
// library's own size and time, taken in one look, and only of a regular file.
TEST(Journal, AFileStampIsTheFilesSizeAndTimeAndOnlyARegularFileHasOne) {
  TempDir dir;
  const fs::path file = dir.path() / "clip.mp4";
  write_file(file, "twelve bytes");
  const auto stamp = platform::stat_regular_file(file);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 12);
  // Both sides count from the epoch of the library's file clock, which need not be the Unix epoch.
  EXPECT_EQ(stamp->modified_ns,
            std::chrono::duration_cast<std::chrono::nanoseconds>(fs::last_write_time(file).time_since_epoch()).count());
  // The smallest step the stamp can show; the file system must store nanoseconds for it to be
  // seen.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::nanoseconds(1));
  EXPECT_NE(platform::stat_regular_file(file), stamp) << "a nanosecond is a change";
  fs::create_symlink(file, dir.path() / "link.mp4");
  // The link points at a regular file and still gets no stamp, so links are not followed.
  EXPECT_FALSE(platform::stat_regular_file(dir.path() / "link.mp4"));
  EXPECT_FALSE(platform::stat_regular_file(dir.path()));
  EXPECT_FALSE(platform::stat_regular_file(dir.path() / "missing.mp4"));
}

TEST(Journal, ADamagedFileIsMovedAsideUnderADatedNameAndANewOneStarted) {
  TempDir data;
  // 4096 bytes of "x" are no database, so opening has to treat the file as damaged.
  write_file(data.path() / "orvane.db", std::string(4096, 'x'));

  auto journal = Journal::open(data.path());

  ASSERT_TRUE(journal) << journal.error().detailed_text();
  EXPECT_TRUE(journal->begin_run(store::RunKind::sort));
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(data.path())) {
    const std::string name = entry.path().filename().string();
    // The rest of the name varies with the date, so the file is found by its prefix; whatever else
    // lies in the folder is skipped.
    if (name.starts_with("orvane.db.damaged-")) {
      ++aside;
      EXPECT_EQ(read_file(entry.path()), std::string(4096, 'x')) << "kept whole";
      EXPECT_EQ(journal->damaged_notice(),
                fmt::format("the project database was damaged: it is kept as {}, and the history of runs starts anew in {}",
                            entry.path().string(), (data.path() / "orvane.db").string()));
    }
  }
  // The checks in the loop run only if such a file is found, so the count is what proves that one
  // exists, and just one.
  EXPECT_EQ(aside, 1);
  // By now a sound database has taken the damaged one's place, so a second open has nothing to
  // tell.
  EXPECT_FALSE(Journal::open(data.path())->damaged_notice()) << "said by the open that found it only";
}

// A database that cannot be opened: the reason names the file, and nothing is deleted or moved.
TEST(Journal, AFileThatCannotBeOpenedSaysWhyAndIsLeftAlone) {
  TempDir data;
  // The nested folder serves as a witness: deleting or moving orvane.db would take it away.
  fs::create_directories(data.path() / "orvane.db" / "inside");  // a folder where the file should be
  auto journal = Journal::open(data.path());
  ASSERT_FALSE(journal);
  EXPECT_NE(journal.error().detailed_text().find("orvane.db"), std::string::npos) << journal.error().detailed_text();
  EXPECT_TRUE(fs::is_directory(data.path() / "orvane.db" / "inside"));

  // A folder the user may not write into: root may write anywhere, so an ordinary user tries.
  TempDir read_only;
  ::chmod(read_only.path().c_str(), 0555);
  // The answer comes back as a number, 1 if the journal opened and 0 if it was refused.
  const int opened = testing::run_as_ordinary_user([&] { return Journal::open(read_only.path()) ? 1 : 0; });
  ::chmod(read_only.path().c_str(), 0755);
  EXPECT_EQ(opened, 0) << "the journal of a read-only folder cannot be opened";
  // The refused open must not leave a half-made database behind.
  EXPECT_TRUE(fs::is_empty(read_only.path()));
}

TEST(Journal, ANewerSchemaIsRefusedNotRewritten) {
  TempDir data;
  {
    // Built through Database in its own scope, so the connection is closed before the journal
    // opens the same file.
    auto db = Database::open(data.path() / "orvane.db");
    ASSERT_TRUE(db);
    // Version 99 stands for a schema later than the one this code knows.
    ASSERT_TRUE(db->execute("CREATE TABLE schema_version(version INTEGER NOT NULL); INSERT INTO schema_version VALUES(99)"));
  }
  auto journal = Journal::open(data.path());
  ASSERT_FALSE(journal);
  EXPECT_NE(journal.error().detailed_text().find("newer"), std::string::npos) << journal.error().detailed_text();
  // The file keeps its name: a newer schema is not damage, so it is not moved aside and no new
  // database is started in its place.
  EXPECT_TRUE(fs::exists(data.path() / "orvane.db"));
}

}  // namespace
}  // namespace orvane::store
