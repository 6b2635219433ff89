/*
 * Drives a Chromium child process over two pipes, one request at a time. Page operations go
 * through call(), which writes a numbered message and then takes messages from next_message()
 * until the answer with that number arrives. session_ decides whom a request addresses: the page
 * when it is set, the browser itself when it is empty. Events are dropped on the way, except that
 * next_message() notes the page's load event in loaded_, which open() waits for.
 */
#include "support/headless_browser.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/subprocess.hpp"

extern char** environ;

namespace orvane::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAnswerTime = std::chrono::seconds(60);

// Gathers six bits per character and emits a byte whenever eight are there. For "TWFu", T (19) and
// W (22) give 19 * 64 + 22 = 1238 with 12 bits held; 1238 >> 4 is 77, 'M', and 4 bits stay for the
// next byte.
std::string base64_decoded(std::string_view text) {
  std::string bytes;
  unsigned bits = 0, value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= 'A' && c <= 'Z') digit = c - 'A';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9') digit = c - '0' + 52;
    else if (c == '+') digit = 62;
    else if (c == '/') digit = 63;
    if (digit < 0) continue;  // padding
    // At most 12 bits are still wanted at any time, so older ones may run off the top of the
    // unsigned value; the mask below drops those already emitted.
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return bytes;
}

// `fd` moved above the standard descriptors and those the browser is given, closed on exec.
int high_descriptor(int fd) {
  // Starting at 10 keeps the pipe ends clear of 3 and 4. An end that already sat there could be
  // overwritten by the child's first dup2 before the second one copied it.
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  if (high < 0) throw std::runtime_error("no descriptor for the browser's pipe");
  return high;
}

}  // namespace

std::optional<std::string> chromium_program() {
  // The packaged wrapper script only adds flags; the browser itself takes the pipe as it is.
  if (std::filesystem::exists("/usr/lib/chromium/chromium")) return "/usr/lib/chromium/chromium";
  for (const char* name : {"chromium", "chromium-browser"})
    if (auto found = platform::find_program(name)) return found->string();
  return std::nullopt;
}

HeadlessBrowser::HeadlessBrowser(int width, int height) {
  const auto program = chromium_program();
  if (!program) throw std::runtime_error("chromium is not installed");
  std::array<int, 2> to{}, from{};
  if (::pipe(to.data()) != 0 || ::pipe(from.data()) != 0) throw std::runtime_error("no pipe for the browser");
  for (int& fd : to) fd = high_descriptor(fd);
  for (int& fd : from) fd = high_descriptor(fd);
  std::vector<std::string> args = {*program, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--disable-extensions", "--hide-scrollbars", "--mute-audio",
                                   "--user-data-dir=" + profile_.path().string(),
                                   "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                   "--remote-debugging-pipe", "about:blank"};
  // argv points into the strings of args, so args must stay unchanged until the spawn. The list
  // has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose the close-on-exec flag, so the browser keeps 3 for reading and 4
  // for writing, while the high-numbered originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, to[0], 3);
  posix_spawn_file_actions_adddup2(&actions, from[1], 4);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid_, program->c_str(), &actions, nullptr, argv.data(), environ);
  // The child's ends are closed here as well: while this process held from[1] open, a read would
  // not report end of file after the browser had gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(to[0]);
  ::close(from[1]);
  to_browser_ = to[1];
  from_browser_ = from[0];
  // posix_spawn returns the error number itself, and the process id is unspecified after a
  // failure.
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("chromium did not start");
  }
  // session_ is still empty, so these two requests go to the browser. Once the answer to the
  // second sets it, later requests carry the session and reach the tab.
  const std::string target = call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
  session_ = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
  // Without this the page sends no load events and open() would wait until its deadline.
  call("Page.enable");
}

HeadlessBrowser::~HeadlessBrowser() {
  if (pid_ > 0) {
    try {
      // Closing is a request to the browser, not to the page, so it must go out without a session.
      session_.clear();
      call("Browser.close");
    } catch (const std::exception&) {
      // it is ended below
    }
  }
  if (to_browser_ >= 0) ::close(to_browser_);
  if (from_browser_ >= 0) ::close(from_browser_);
  if (pid_ <= 0) return;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // waitpid gives 0 only while the child still runs; having reaped it, or an error, ends the loop.
  // A browser that outlasts ten seconds is killed and then reaped, so no zombie stays.
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void HeadlessBrowser::open(const std::string& url) {
  // Reset before navigating, because the load event can arrive while call() is still waiting for
  // the answer to the navigation; a reset afterwards would lose it.
  loaded_ = false;
  call("Page.navigate", {{"url", url}});
  const auto deadline = Clock::now() + kAnswerTime;
  while (!loaded_) next_message(deadline);
}

nlohmann::json HeadlessBrowser::evaluate(const std::string& expression) {
  const nlohmann::json answer =
      call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (answer.contains("exceptionDetails")) throw std::runtime_error("script failed: " + answer["exceptionDetails"].dump());
  // A result such as undefined carries no "value" and comes back as JSON null.
  return answer["result"].value("value", nlohmann::json());
}

std::string HeadlessBrowser::screenshot_png() {
  return base64_decoded(call("Page.captureScreenshot", {{"format", "png"}})["data"].get<std::string>());
}

void HeadlessBrowser::save_downloads_in(const std::filesystem::path& folder) {
  const std::string session = std::exchange(session_, {});  // a setting of the browser, not of the page
  call("Browser.setDownloadBehavior", {{"behavior", "allow"}, {"downloadPath", folder.string()}});
  session_ = session;
}

nlohmann::json HeadlessBrowser::call(const std::string& method, nlohmann::json params) {
  nlohmann::json message = {{"id", ++last_id_}, {"method", method}, {"params", std::move(params)}};
  if (!session_.empty()) message["sessionId"] = session_;
  std::string text = message.dump();
  text.push_back('\0');
  // A pipe may take only part of a long message, so writing goes on from where the last write
  // stopped.
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::write(to_browser_, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the browser stopped listening");
    sent += static_cast<std::size_t>(n);
  }
  // One deadline covers the whole wait; unrelated events do not extend it.
  const auto deadline = Clock::now() + kAnswerTime;
  for (;;) {
    nlohmann::json answer = next_message(deadline);
    // Events have no id and read as 0, which matches no request since the ids start at 1.
    if (answer.value("id", 0) != last_id_) continue;
    if (answer.contains("error")) throw std::runtime_error(method + ": " + answer["error"].dump());
    return answer.value("result", nlohmann::json::object());
  }
}

nlohmann::json HeadlessBrowser::next_message(Clock::time_point deadline) {
  for (;;) {
    // One read can bring several messages or a piece of one. Whatever follows the first NUL stays
    // in received_ for the next call, and buffered messages are handed out before the pipe is read
    // again.
    if (const auto end = received_.find('\0'); end != std::string::npos) {
      nlohmann::json message = nlohmann::json::parse(received_.substr(0, end));
      received_.erase(0, end + 1);
      if (message.value("method", "") == "Page.loadEventFired") loaded_ = true;
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error("the browser did not answer in time");
    pollfd readable{.fd = from_browser_, .events = POLLIN, .revents = 0};
    // A timeout or an interrupted poll returns to the top, where the time left is worked out
    // afresh.
    if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(from_browser_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means that no write end of the pipe is open any more.
    if (n <= 0) throw std::runtime_error("the browser ended");
    received_.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace orvane::testing
