// The offload report of an import through the companion: written beside the backup's ASC MHL
// history and into the project, it shows in headless Chromium a thumbnail of every still and clip
// and the checksums xxhsum gives of the card's files. An import killed part way goes on at the
// next import of the card, and that import's report counts both parts.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "io/file_scan.hpp"
#include "platform/subprocess.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "support/headless_browser.hpp"
#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The companion's standard error, once it has succeeded.
std::string run_companion(const std::vector<std::string>& args) {
  auto ran = platform::run_capture(ORVANE_CLI, args);
  EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().detailed_text());
  return ran ? ran->err : std::string();
}

// The path the companion names for the project's copy of a card's report.
fs::path report_named_in(const std::string& err) {
  std::smatch found;
  EXPECT_TRUE(std::regex_search(err, found, std::regex("offload report of card [^:]+: ([^\n]+)"))) << err;
  return found.size() > 1 ? fs::path(found[1].str()) : fs::path();
}

// The xxh64 digest xxhsum prints for `file`.
std::string xxhsum(const fs::path& file) {
  auto ran = platform::run_capture("xxhsum", {"-H1", "--", file.string()});
  EXPECT_TRUE(ran && ran->status.success());
  return ran ? ran->out.substr(0, ran->out.find(' ')) : std::string();
}

TEST(OffloadReport, ShowsEveryStillAndClipWithItsThumbnailAndXxhsumsChecksum) {
  if (!testing::chromium_program()) GTEST_SKIP() << "chromium is not installed";
  testing::IsolatedHome home;
  testing::TempDir dir;
  ASSERT_TRUE(platform::run_capture(SAMPLE_SHOOT, {(dir.path() / "shoot").string()}).value().status.success());
  const fs::path card = dir.path() / "A001";
  fs::copy(dir.path() / "shoot" / "card", card, fs::copy_options::recursive);
  fs::create_directories(dir.path() / "b1");
  const fs::path report = report_named_in(
      run_companion({"import", card.string(), "--backup", (dir.path() / "b1").string()}));
  ASSERT_TRUE(fs::is_regular_file(report)) << report;
  EXPECT_EQ(testing::read_file(dir.path() / "b1" / "A001" / "ascmhl" / report.filename()), testing::read_file(report))
      << "the same report beside the backup's history";

  testing::HeadlessBrowser browser(1100, 1400);
  browser.open("file://" + report.string());
  const nlohmann::json rows = browser.evaluate(R"(
    [...document.querySelectorAll('table.files tbody tr')].map(row => {
      const image = row.querySelector('img');
      return {file: row.cells[1].textContent, checksum: row.querySelector('code.checksum').textContent,
              thumbnail: image !== null && image.complete && image.naturalWidth > 0};
    }))");
  auto scan = recurse_files(card, [](const fs::path&) {});
  ASSERT_TRUE(scan);
  ASSERT_EQ(rows.size(), scan->files.size());
  std::size_t pictures = 0;
  for (const nlohmann::json& row : rows) {
    const std::string file = row["file"];
    EXPECT_EQ(row["checksum"], "xxh64:" + xxhsum(card / file)) << file;
    const std::string extension = fs::path(file).extension().string();
    if (extension == ".jpg" || extension == ".mp4") {
      EXPECT_TRUE(row["thumbnail"].get<bool>()) << file << " has no thumbnail";
      ++pictures;
    }
  }
  EXPECT_GT(pictures, 6u);
  EXPECT_EQ(browser.evaluate("document.querySelector('.failed') === null"), true) << "no problem shown";
}

// Starts the companion with `args` in a process group of its own.
pid_t start_companion(const std::vector<std::string>& args) {
  std::vector<std::string> owned = args;
  std::string program = ORVANE_CLI;
  std::vector<char*> argv{program.data()};
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}

// The files below `folder` under their final names: a copy cut short keeps a temporary one.
std::size_t whole_files_below(const fs::path& folder) {
  auto scan = recurse_files(folder, [](const fs::path&) {});
  return scan ? scan->files.size() : 0;
}

TEST(OffloadReport, AnImportKilledPartWayGoesOnAndItsReportCountsBothParts) {
  testing::IsolatedHome home;
  testing::TempDir dir;
  const fs::path card = dir.path() / "A002", backup = dir.path() / "b1";
  constexpr int kFiles = 24;
  // Stills, whose working copies ExifTool tags one after the other: an import slow enough to be
  // killed part way. Each is padded past its end with noise of its own.
  const fs::path still = dir.path() / "still.jpg";
  testing::run_tool("convert", {"-size", "64x48", "xc:gray", still.string()});
  const std::string picture = testing::read_file(still);
  std::mt19937_64 random(7);
  for (int i = 0; i < kFiles; ++i) {
    std::string noise(4 << 20, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    testing::write_file(card / "DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), picture + noise);
  }
  fs::create_directories(backup);
  const std::vector<std::string> import = {"import", card.string(), "--backup", backup.string()};

  const pid_t first = start_companion(import);
  const fs::path input = home.data_dir() / "INPUT";
  // Killed once the journal holds three files verified in both places, looked at through one
  // connection of its own.
  std::optional<store::Database> db;
  const auto copies_done = [&]() -> std::int64_t {
    if (!db && fs::exists(home.data_dir() / store::kDatabaseFileName))
      if (auto opened = store::Database::open(home.data_dir() / store::kDatabaseFileName)) db = std::move(*opened);
    if (!db) return 0;
    auto count = db->prepare("SELECT count(*) FROM run_files WHERE run = 1 AND state = 1");
    if (!count) return 0;
    auto row = count->step();
    return row && *row ? count->integer(0) : 0;
  };
  ASSERT_TRUE(testing::wait_until([&] { return copies_done() >= 6; }, std::chrono::seconds(60)));
  ::kill(-first, SIGKILL);
  int status = 0;
  ::waitpid(first, &status, 0);
  ASSERT_LT(copies_done(), 2 * kFiles) << "the import ended before it was killed";
  db.reset();

  const std::string err = run_companion(import);
  std::smatch said;
  ASSERT_TRUE(std::regex_search(
      err, said, std::regex("card A002: the import of [0-9-]+ [0-9:]+ in run 1 stopped part way; it goes on with "
                            "([0-9]+) files, ([0-9]+) already copied")))
      << err;
  const int left = std::stoi(said[1].str()), done = std::stoi(said[2].str());
  EXPECT_EQ(left + done, kFiles);
  EXPECT_GE(done, 1);
  EXPECT_EQ(whole_files_below(input), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(whole_files_below(backup / "A002" / "DCIM"), static_cast<std::size_t>(kFiles));

  const std::string page = testing::read_file(report_named_in(err));
  const auto count = [&](const std::string& text) {
    std::size_t found = 0;
    for (auto at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("<td>run 1</td>"), static_cast<std::size_t>(done));
  EXPECT_EQ(count("<td>this run</td>"), static_cast<std::size_t>(left));
  EXPECT_NE(page.find(fmt::format("<p>{} files,", kFiles)), std::string::npos);
}

}  // namespace
}  // namespace orvane
