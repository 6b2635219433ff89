// The slate page the companion serves, opened in headless Chromium on 127.0.0.1 and read back
// the way the cameras' files are: its screenshots decoded by Orvane's own QR reader, its log as a
// metadata file, and stills of it processed and sorted.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/media/process_files.hpp"
#include "engine/media/qr_decode.hpp"
#include "platform/process_probe.hpp"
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
using namespace std::chrono_literals;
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

// The port in a URL the slate printed, "http://127.0.0.1:PORT/".
int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

sockaddr_in ipv4(const char* host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host, &address.sin_addr);
  return address;
}

// A TCP client of the slate on 127.0.0.1 that writes whatever bytes it is given, from `source`:
// another loopback address stands for another machine on the set.
class RawClient {
 public:
  explicit RawClient(int port, const char* source = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // A server that stops reading fails a write after a while instead of holding the test.
    const timeval patience{.tv_sec = 2, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    const sockaddr_in from = ipv4(source, 0), to = ipv4("127.0.0.1", port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
      ADD_FAILURE() << "cannot connect from " << source << " to port " << port << ": " << std::strerror(errno);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Writes all of `bytes`; false once the server takes no more (closed, reset or stalled).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Whether the server has answered or closed the connection, waiting at most `patience`.
  bool server_spoke(std::chrono::milliseconds patience = 0ms) {
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, static_cast<int>(patience.count())) == 1;
  }

  // Everything the server sends before it closes the connection; nothing when it has not closed
  // it within `patience`.
  std::optional<std::string> answer(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string said;
    char buffer[16384];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left < 0ms || !server_spoke(left)) return std::nullopt;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return said;  // closed, or reset over what it did not read
      said.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
};

// The answer to `request` sent whole from `source`; nothing when the connection is still open
// after `patience`.
std::optional<std::string> fetch(int port, std::string_view request, std::chrono::milliseconds patience = 2s,
                                 const char* source = "127.0.0.1") {
  RawClient client(port, source);
  client.send(request);
  return client.answer(patience);
}

constexpr std::string_view kGetPage = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// "200" for "HTTP/1.1 200 OK\r\n...".
std::string status_of(const std::optional<std::string>& answer) {
  return answer && answer->starts_with("HTTP/1.1 ") ? answer->substr(9, 3) : "none";
}

bool is_the_page(const std::optional<std::string>& answer) {
  return status_of(answer) == "200" && answer->ends_with("</html>\n");
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// What a client that sends `head` and then `filler` over and over, up to `total` bytes, is
// answered; it stops sending as soon as the server answers or closes.
struct Flood {
  std::optional<std::string> answer;
  std::size_t sent = 0;
};
Flood flood(int port, std::string_view head, std::string_view filler, std::size_t total) {
  RawClient client(port);
  Flood result;
  for (bool open = client.send(head); open && result.sent < total && !client.server_spoke(); result.sent += filler.size())
    open = client.send(filler);
  result.answer = client.answer(2s);
  return result;
}

// A client sending its request a header line every ~3 s for as long as it lives: never idle
// long enough to be closed, never done.
class SlowClient {
 public:
  explicit SlowClient(int port) : client_(port) {
    client_.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    sender_ = std::jthread([this](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      for (int line = 0; !woken.wait_for(lock, stop, 3s, [&] { return stop.stop_requested(); }); ++line)
        client_.send(fmt::format("X-Slow-{}: {}\r\n", line, line));
    });
  }

 private:
  RawClient client_;
  std::jthread sender_;  // last: it stops before the connection closes
};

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

// Requests the page has no use for, each refused with the status that says why.
TEST(SlateServer, RefusesWhatItDoesNotServeWithTheReason) {
  testing::SlateProcess slate(ORVANE_CLI, {"--listen", "127.0.0.1:0"});
  const std::string url = slate.url();
  ASSERT_FALSE(url.empty()) << slate.errors();
  const int port = port_of(url);
  const std::string end = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const struct {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"a 64 KB request line", "GET /" + std::string(64 << 10, 'a') + " HTTP/1.1\r\n" + end, "414"},
      {"a 64 KB header", "GET / HTTP/1.1\r\nX-Long: " + std::string(64 << 10, 'a') + "\r\n" + end, "431"},
      {"10,000 short headers", "GET / HTTP/1.1\r\n" + repeated("X-A: 1\r\n", 10000) + end, "431"},
      {"a body", "GET / HTTP/1.1\r\nContent-Length: 5\r\n" + end + "hello", "413"},
      {"a chunked body", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" + end + "5\r\nhello\r\n0\r\n\r\n", "413"},
      {"DELETE", "DELETE / HTTP/1.1\r\n" + end, "405"},
      {"OPTIONS", "OPTIONS * HTTP/1.1\r\n" + end, "405"},
  };
  for (const auto& refused : cases) {
    const auto answer = fetch(port, refused.request);
    EXPECT_EQ(status_of(answer), refused.status) << refused.what;
    if (status_of(answer) == "405") {
      EXPECT_NE(answer->find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << *answer;
    }
  }
  EXPECT_TRUE(is_the_page(fetch(port, kGetPage))) << "the refusals cost the server nothing it needs";

  // HEAD, then GET on the same connection: the page's headers alone, and the connection kept
  // for the next request.
  const auto both = fetch(port, "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + std::string(kGetPage));
  ASSERT_EQ(status_of(both), "200");
  EXPECT_EQ(both->substr(both->find("\r\n\r\n") + 4, 12), "HTTP/1.1 200") << *both;
  EXPECT_NE(both->find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << *both;
  EXPECT_TRUE(both->ends_with("</html>\n"));
}

// A client streaming 300 MB of header lines, another a 200 MB request line, eight sending a
// header line every 3 s and one sending nothing: the server refuses the streams early, closes
// the silent one, keeps its memory, and a ninth client's page still loads within a second.
TEST(SlateServer, StaysSmallAndServesThePageUnderFloodsAndSlowClients) {
  testing::SlateProcess slate(ORVANE_CLI, {"--listen", "127.0.0.1:0"});
  const std::string url = slate.url();
  ASSERT_FALSE(url.empty()) << slate.errors();
  const int port = port_of(url);
  ASSERT_TRUE(is_the_page(fetch(port, kGetPage)));
  const std::size_t peak_before = platform::peak_resident_bytes(slate.pid()).value_or(0);
  ASSERT_GT(peak_before, 0u);

  RawClient silent(port);
  constexpr std::size_t kMB = std::size_t{1} << 20;
  const std::string header_lines = repeated("X-Flood: " + std::string(100, 'a') + "\r\n", 600);
  auto headers = std::async(std::launch::async, flood, port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                            std::string_view(header_lines), 300 * kMB);
  const std::string letters(64 * 1024, 'a');
  auto request_line = std::async(std::launch::async, flood, port, "GET /", std::string_view(letters), 200 * kMB);
  const Flood header_flood = headers.get(), line_flood = request_line.get();
  EXPECT_EQ(status_of(header_flood.answer), "431");
  EXPECT_LT(header_flood.sent, 300 * kMB) << "refused early";
  EXPECT_EQ(status_of(line_flood.answer), "414");
  EXPECT_LT(line_flood.sent, 200 * kMB) << "refused early";

  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < 8; ++i) slow.push_back(std::make_unique<SlowClient>(port));
  EXPECT_TRUE(is_the_page(fetch(port, kGetPage, 1s))) << "a ninth client's page loads within a second";

  // Its growth is what the clients cost: a sanitized build's peak is near 150 MB before any.
  const std::size_t peak_after = platform::peak_resident_bytes(slate.pid()).value_or(0);
  EXPECT_LT(peak_after - peak_before, 16 * kMB) << "peak before: " << peak_before / kMB << " MB";
  EXPECT_EQ(silent.answer(8s), "") << "an idle connection is closed";
}

// One address holding more connections than its share has the extra ones closed at once; the
// page still loads for another address meanwhile, and for it again once it lets go.
TEST(SlateServer, OneAddressCannotTakeEveryConnection) {
  testing::SlateProcess slate(ORVANE_CLI, {"--listen", "127.0.0.1:0"});
  const std::string url = slate.url();
  ASSERT_FALSE(url.empty()) << slate.errors();
  const int port = port_of(url);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 40; ++i) {
    held.push_back(std::make_unique<RawClient>(port, "127.0.0.2"));
    held.back()->send("GET / HTTP/1.1\r\n");
  }
  EXPECT_EQ(held.back()->answer(1s), "") << "closed without an answer";
  for (std::size_t i = 0; i < 8; ++i) EXPECT_FALSE(held[i]->server_spoke()) << "the first connections stay open";
  EXPECT_TRUE(is_the_page(fetch(port, kGetPage, 1s)));
  held.clear();
  EXPECT_TRUE(testing::wait_until([&] { return is_the_page(fetch(port, kGetPage, 1s, "127.0.0.2")); }, 5s));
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
