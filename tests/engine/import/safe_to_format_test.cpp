// The check of whether a card may be formatted, on a card imported with one backup through the
// engine's own import, the real ExifTool and the journal in an isolated data directory: each way
// a card can stop being safe is named for what it is, and the check never takes a fault for safe.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/project_dirs.hpp"
#include "engine/import/import_files.hpp"
#include "engine/import/import_record.hpp"
#include "engine/journal/project_journal.hpp"
#include "engine/import/safe_to_format.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "support/file_faults.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Kind = FormatProblem::Kind;
using testing::write_file;

struct Case {
  const char* name;
  // What happens to the card, its copies or the disks; `check` runs the check.
  std::function<void(const fs::path& dir, const std::function<FormatCheck()>& check, FormatCheck& result)> act;
  std::vector<Kind> expected;  // none: safe to format
};

class SafeToFormat : public ::testing::TestWithParam<Case> {};

TEST_P(SafeToFormat, NamesEachFault) {
  testing::IsolatedHome home;
  testing::TempDir dir;
  const fs::path card = dir.path() / "A001", input = dir.path() / "INPUT", backup = dir.path() / "BACKUP";
  write_file(card / "CLIPS/C0001.MP4", std::string(7000, 'a'));
  write_file(card / "CLIPS/C0002.MP4", std::string(5000, 'b'));
  write_file(card / "notes.txt", "scene 1");
  fs::create_directories(input);
  fs::create_directories(backup);
  TaskProgress progress;
  auto plan = plan_import(gather_import({}, {card}, input, progress), input, {backup});
  ASSERT_TRUE(plan) << plan.error().detailed_text();
  ASSERT_TRUE(apply_import(*plan, false, HashKind::Xxh64, progress));

  const auto check = [&] {
    TaskProgress checking;
    auto checked = check_safe_to_format(card, checking);
    EXPECT_TRUE(checked) << checked.error().detailed_text();
    return checked ? *checked : FormatCheck{};
  };
  FormatCheck result;
  GetParam().act(dir.path(), check, result);
  std::vector<Kind> found;
  for (const FormatProblem& problem : result.problems) found.push_back(problem.kind);
  EXPECT_EQ(found, GetParam().expected) << result.text();
  EXPECT_EQ(result.safe(), GetParam().expected.empty()) << result.text();
  const std::size_t count = result.problems.size();
  EXPECT_TRUE(result.text().ends_with(result.safe()      ? std::string("\nsafe to format\n")
                                      : count == 1 ? std::string("not safe to format: 1 problem\n")
                                                   : fmt::format("not safe to format: {} problems\n", count)))
      << result.text();
}

INSTANTIATE_TEST_SUITE_P(
    , SafeToFormat,
    ::testing::Values(
        Case{"Imported", [](const fs::path&, const auto& check, FormatCheck& result) { result = check(); }, {}},
        Case{"AWorkingCopyGone",
             [](const fs::path& dir, const auto& check, FormatCheck& result) {
               fs::remove(dir / "INPUT/A001/notes.txt");
               result = check();
             },
             {Kind::missing}},
        Case{"AFileOnTheCardRewrittenSinceItsImport",
             [](const fs::path& dir, const auto& check, FormatCheck& result) {
               write_file(dir / "A001/CLIPS/C0002.MP4", std::string(5001, 'b'));
               result = check();
             },
             {Kind::changed}},
        Case{"TheCardPulledDuringTheCheck",
             [](const fs::path& dir, const auto& check, FormatCheck& result) {
               // Gone once the first copy in the backup is opened to be read back.
               const testing::FileFaults pulled({{.call = testing::FileCall::Open,
                                                  .before = [&] { fs::remove_all(dir / "A001"); },
                                                  .under = (dir / "BACKUP").string()}});
               result = check();
             },
             {Kind::card_gone}},
        Case{"TheImportUndone",
             [](const fs::path&, const auto& check, FormatCheck& result) {
               auto journal = open_project_journal();
               ASSERT_TRUE(journal);
               ASSERT_TRUE(undo_import(*journal, 1));
               result = check();
             },
             {Kind::never_imported, Kind::never_imported, Kind::never_imported}},
        Case{"ABackupsRowKeepsNoHash",
             [](const fs::path&, const auto& check, FormatCheck& result) {
               // As a journal that could not take the backup's hash leaves it: the card's bytes stand for it.
               auto db = store::Database::open(get_project_dir().value().data_dir / store::kDatabaseFileName);
               ASSERT_TRUE(db);
               ASSERT_TRUE(db->execute("UPDATE run_files SET source_hash = '', copy_hash = '' WHERE entry = 'backup'"));
               result = check();
             },
             {}},
        Case{"ABackupCopyDamaged",
             [](const fs::path& dir, const auto& check, FormatCheck& result) {
               write_file(dir / "BACKUP/A001/CLIPS/C0001.MP4", std::string(7000, 'x'));
               result = check();
             },
             {Kind::changed}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
