// The slate page the companion serves, opened in headless Chromium on 127.0.0.1 and read back
// the way the cameras' files are: its screenshots decoded by Orvane's own QR reader, its log as a
// metadata file, and stills of it processed and sorted.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/process_files.hpp"
#include "data/qr_decode.hpp"
#include "platform/subprocess.hpp"
#include "support/headless_browser.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/slate_process.hpp"
#include "support/test_support.hpp"
#include "tools/command_pool.hpp"
#include "tools/media_tools.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_tool;
using testing::write_file;

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The texts of the QR codes in a screenshot, as processing reads a still.
std::vector<std::string> codes_in(const std::string& png, const fs::path& folder) {
  const fs::path file = folder / "screenshot.png";
  write_file(file, png);
  const auto grey = render_grey_still(file);
  if (!grey || !*grey) return {};
  const GreyImage& image = **grey;
  return decode_qr_codes({reinterpret_cast<const std::uint8_t*>(image.pixels.data()), image.pixels.size()}, image.width,
                         image.height);
}

// Resolves after the page has drawn two more frames.
constexpr const char* kTwoFrames =
    "new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))";

TEST(SlateServer, AnswersWithThePageAloneAndRefusesAPortInUse) {
  testing::SlateProcess slate(ORVANE_CLI, {"--listen", "127.0.0.1:0", "--device", "7"});
  const std::string url = slate.url();
  ASSERT_FALSE(url.empty()) << slate.errors();
  httplib::Client client(url.substr(0, url.size() - 1));
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Orvane Slate</title>"), std::string::npos);
  EXPECT_NE(page->body.find(R"(data-default-device="7")"), std::string::npos);
  EXPECT_EQ(page->body.find("@QRCODE_GENERATOR@"), std::string::npos) << "the encoder is inlined";
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").find("unsafe-inline"), std::string::npos)
      << "the page's own scripts are let run by their hashes; the browser tests below show they do";
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  for (const char* path : {"/x", "/../etc/passwd", "/%2e%2e/etc/passwd", "/index.html", "/slate.html"}) {
    const auto answer = client.Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 404) << path;
    EXPECT_EQ(answer->body.find("<html"), std::string::npos) << path;
  }
  const auto posted = client.Post("/", "x", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
  const auto put = client.Put("/", "x", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);

  const std::string port = url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
  testing::SlateProcess second(ORVANE_CLI, {"--listen", "127.0.0.1:" + port});
  EXPECT_EQ(second.wait_for_exit(), 1);
  EXPECT_NE(second.errors().find("port " + port + " is in use"), std::string::npos) << second.errors();
  EXPECT_EQ(slate.stop(), 0) << "a stopped slate ends cleanly";
}

TEST(SlateServer, RefusesAnAddressItCannotListenOn) {
  for (const char* listen : {"nonsense", "127.0.0.1:99999", "localhost:8470", ":8470"}) {
    testing::SlateProcess slate(ORVANE_CLI, {"--listen", listen});
    EXPECT_EQ(slate.wait_for_exit(), 2) << listen;
    EXPECT_NE(slate.errors().find("is not an address to listen on"), std::string::npos) << slate.errors();
  }
}

class SlatePage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::chromium_program()) GTEST_SKIP() << "chromium is not installed";
    url = slate.url();
    ASSERT_FALSE(url.empty()) << slate.errors();
  }

  testing::SlateProcess slate{ORVANE_CLI, {"--listen", "127.0.0.1:0"}};
  std::string url;
  testing::TempDir dir;
};

// The page opened with a device and a production in its address: the clock code it draws is its
// device's and reads the time of the screenshot; the settings code beside it names the production;
// the log it downloads gives the same entries as the code.
TEST_F(SlatePage, ShowsCodesTheReaderDecodesAndLogsWhatTheyShow) {
  testing::HeadlessBrowser browser(800, 1000);
  browser.evaluate("true");
  browser.open(url + "#device=7&production=Test&view=settings");
  browser.evaluate(kTwoFrames);
  const std::uint64_t before = now_ms();
  const std::string png = browser.screenshot_png();
  const std::uint64_t after = now_ms();
  const auto texts = codes_in(png, dir.path());
  ASSERT_EQ(texts.size(), 2u) << fmt::format("{}", fmt::join(texts, " | "));

  std::string clock_text, settings_text;
  for (const std::string& text : texts) (text.find(',') == std::string::npos ? clock_text : settings_text) = text;
  const auto clock = parse_clock_code(clock_text);
  ASSERT_TRUE(clock) << clock_text;
  EXPECT_EQ(clock->device_id, DeviceId(ClientId(7)));
  EXPECT_GE(clock->internal_clock + 2000, before) << clock_text;
  EXPECT_LE(clock->internal_clock, after + 2000) << clock_text;
  EXPECT_TRUE(std::regex_search(settings_text, std::regex("(^|\n)7,[0-9]+,productionName,Test($|\n)"))) << settings_text;
  const auto shown = parse_settings_text(settings_text, std::nullopt);
  ASSERT_FALSE(shown.empty());

  const fs::path downloads = dir.path() / "downloads";
  fs::create_directories(downloads);
  browser.save_downloads_in(downloads);
  browser.evaluate("document.getElementById('download-log').click(), true");
  // The browser writes a ".crdownload" beside the final name and renames it when done: the
  // download is complete once the folder holds one file alone.
  fs::path log;
  ASSERT_TRUE(testing::wait_until([&] {
    std::vector<fs::path> files;
    for (const auto& file : fs::directory_iterator(downloads)) files.push_back(file.path());
    if (files.size() != 1 || files[0].extension() == ".crdownload") return false;
    log = files[0];
    return true;
  }));
  EXPECT_EQ(log.filename().string().substr(0, 13), "slate-device7");
  EXPECT_EQ(log.extension(), ".txt") << "processing reads it as a metadata file";
  EXPECT_EQ(parse_settings_text(read_file(log), std::nullopt), shown);
}

// Values the codes' line format cannot carry are refused on the page, and nothing is shown.
TEST_F(SlatePage, RefusesValuesTheCodesCannotCarry) {
  testing::HeadlessBrowser browser(800, 1000);
  browser.open(url + "#device=7&scene=a%2Cb&view=settings");
  browser.evaluate(kTwoFrames);
  EXPECT_NE(browser.evaluate("document.getElementById('message').textContent").get<std::string>().find("comma"),
            std::string::npos);
  EXPECT_EQ(browser.evaluate("document.getElementById('settings-text').textContent"), "");
  const auto texts = codes_in(browser.screenshot_png(), dir.path());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].find(','), std::string::npos) << "the clock code alone";
}

// Stills of the page, dated by a camera an hour ahead, go through processing and the sort: the
// camera's clock is solved through device 7's codes and its files land in the production the
// page named.
TEST_F(SlatePage, StillsOfThePageAreProcessedAndSortedByItsCodes) {
  testing::IsolatedHome home;
  const fs::path input = home.data_dir() / "INPUT";
  fs::create_directories(input);
  testing::HeadlessBrowser browser(800, 1000);
  // A camera dates a still to the whole second: each is taken just after one, as the code shows it.
  const auto photograph = [&](const std::string& name) {
    browser.evaluate(kTwoFrames);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 - now_ms() % 1000));
    const std::uint64_t shot = now_ms();
    write_file(dir.path() / (name + ".png"), browser.screenshot_png());
    const fs::path still = input / (name + ".jpg");
    run_tool(magick_program(), {(dir.path() / (name + ".png")).string(), "-quality", "92", still.string()});
    const std::time_t camera = static_cast<std::time_t>(shot / 1000 + 3600);
    std::tm utc{};
    ::gmtime_r(&camera, &utc);
    run_tool("exiftool", {"-q", "-overwrite_original", "-Make=Acme", "-Model=X1",
                          fmt::format("-DateTimeOriginal={:%Y:%m:%d %H:%M:%S}", utc), still.string()});
  };
  browser.open(url + "#device=7&production=Test&view=settings");
  // Filmed a moment after the settings took effect, not in the second they did.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  photograph("settings");
  browser.evaluate("document.getElementById('clock-button').click(), true");
  photograph("clock1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  photograph("clock2");

  const auto cli = [&](std::vector<std::string> args) {
    auto ran = platform::run_capture(ORVANE_CLI, args);
    EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().detailed_text());
    return ran ? ran->out : std::string();
  };
  setenv("TZ", "UTC", 1);
  cli({"process"});
  const auto clocks = nlohmann::json::parse(cli({"--json", "clocks"}));
  bool camera_solved = false;
  for (const auto& device : clocks["devices"])
    if (device["label"].get<std::string>().find("Acme") != std::string::npos)
      camera_solved = device["solved"].get<bool>() && device["links"].get<int>() == 2;
  EXPECT_TRUE(camera_solved) << clocks.dump(2);
  cli({"sort"});
  const auto sorted = testing::files_below(home.data_dir() / "PROCESSED");
  ASSERT_EQ(sorted.size(), 3u);
  for (const auto& [path, contents] : sorted) EXPECT_EQ(path.substr(0, 5), "Test/") << path;
}

}  // namespace
}  // namespace orvane
