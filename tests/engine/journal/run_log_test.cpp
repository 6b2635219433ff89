#include "engine/journal/run_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/database.hpp"
#include "support/test_support.hpp"

namespace orvane::store {
namespace {

using testing::TempDir;
using testing::write_file;

// Files in an order of their own: the rows are written in batches of the order they were handed
// over in, and each file's wait is for its own batch.
std::vector<PlannedFile> plan_of(const TempDir& dir, int count) {
  std::vector<PlannedFile> files;
  for (int i = 0; i < count; ++i) {
    const auto source = dir.path() / fmt::format("in/{}.txt", i);
    write_file(source, std::string(static_cast<std::size_t>(i), 'x'));
    files.push_back({1000 - i, source.native(), (dir.path() / fmt::format("out/{}.txt", i)).native(), "entry"});
  }
  return files;
}

// Read through a connection of its own, which sees only what was committed and does not wait for
// the run's writing.
bool has_row(const TempDir& data, std::int64_t run, std::int64_t seq) {
  auto other = Database::open(data.path() / kDatabaseFileName);
  if (!other) return false;
  auto query = other->prepare("SELECT count(*) FROM run_files WHERE run = ? AND seq = ?");
  if (!query) return false;
  auto row = query->bind(1, run).bind(2, seq).step();
  return row && *row && query->integer(0) == 1;
}

// A run begun in a fresh journal, with `count` source files to plan.
class RunLogTest : public ::testing::Test {
 protected:
  void begin(int count) {
    ASSERT_TRUE(journal);
    auto begun = journal->begin_run(store::RunKind::sort);
    ASSERT_TRUE(begun);
    run = *begun;
    plan = plan_of(files, count);
  }

  TempDir data;
  TempDir files;
  Result<Journal> journal = Journal::open(data.path());
  std::int64_t run = 0;
  std::vector<PlannedFile> plan;
};

TEST_F(RunLogTest, EachFilesRowIsCommittedWhenItsWaitReturnsAndTheEndMarksEveryMove) {
  ASSERT_NO_FATAL_FAILURE(begin(700));
  RunLog log(*journal, run, "the test", kMovesPerCommit);

  log.planned(plan, "{}");
  for (const PlannedFile& file : plan) {
    ASSERT_TRUE(log.written_ahead(file.seq)) << file.seq;
    if (file.seq % 97 == 0 || file.seq == plan.front().seq || file.seq == plan.back().seq) {
      EXPECT_TRUE(has_row(data, run, file.seq)) << file.seq;
    }
    log.done(file.seq, file.seq == 950 ? file.destination + " (1)" : file.destination);
  }
  ASSERT_TRUE(log.finish(store::RunOutcome::finished, "all moved"));

  auto rows = journal->files(run);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), plan.size());
  for (const FileRecord& row : *rows) {
    const std::size_t i = static_cast<std::size_t>(1000 - row.seq);
    EXPECT_EQ(row.state, FileState::done) << row.seq;
    EXPECT_EQ(row.size, static_cast<std::int64_t>(i)) << "the source's size when planned";
    EXPECT_EQ(row.destination, row.seq == 950 ? plan[i].destination + " (1)" : plan[i].destination);
  }
  EXPECT_EQ(journal->run(run)->outcome, store::RunOutcome::finished);
}

// A file whose row the journal refuses must not be touched: its wait fails, while the files of
// rows it took go on; a file never planned has no row to wait for. The refusal is reported again
// at the run's end.
TEST_F(RunLogTest, AFileWhoseRowTheJournalRefusesIsHeldBackAndTheRefusalReported) {
  ASSERT_NO_FATAL_FAILURE(begin(3));
  RunLog log(*journal, run, "the test", 1);

  log.planned(plan);
  log.planned({plan[1]});  // its place in the run is taken
  const Status refused = log.written_ahead(plan[1].seq);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("the journal could not record the test ahead of its work"), std::string::npos)
      << refused.error().detailed_text();
  EXPECT_TRUE(log.written_ahead(plan[0].seq));
  EXPECT_FALSE(log.written_ahead(12345)) << "never planned";
  log.done(plan[0].seq, plan[0].destination);
  auto finished = log.finish(store::RunOutcome::finished, "");

  ASSERT_FALSE(finished);
  EXPECT_NE(finished.error().detailed_text().find("the journal could not record the test"), std::string::npos)
      << finished.error().detailed_text();
  EXPECT_EQ(journal->files(run)->size(), plan.size());
}

}  // namespace
}  // namespace orvane::store
