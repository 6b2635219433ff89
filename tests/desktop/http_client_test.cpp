/*
 * Runs the HTTP client against refused addresses, a plain local server and a local TLS server with
 * a self-signed certificate. Most tests go through get, which gathers the streamed pieces into one
 * string and passes on the failure with the stage it happened in. The local server is set up
 * afresh for each test of the fixture, with one route per behaviour.
 */
#include "desktop/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/subprocess.hpp"
#include "support/local_http_server.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The last value, 4096, lies below the 5000 bytes that /big and /big-chunked send, so these two
// run over it while the short pages fit.
constexpr HttpLimits kQuick{2000ms, 5000ms, std::chrono::seconds(5), 4096};

std::expected<std::string, HttpFailure> get(const std::string& url, const HttpLimits& limits = kQuick) {
  std::string body;
  // An empty Status tells http_get to carry on. Text gathered before a failure is dropped, as the
  // caller then gets only the error.
  auto got = http_get(url, limits, [&](std::string_view piece) -> Status {
    body.append(piece);
    return {};
  });
  if (!got) return std::unexpected(got.error());
  return body;
}

TEST(HttpClient, RefusesEverythingButHttpsAndLoopbackHttpBeforeAnyLookup) {
  for (const char* url : {"http://example.invalid/latest.json", "https://updates.orvane.invalid/latest.json",
                          "https://FFMPEG.ORVANE.INVALID./ffmpeg/getrelease/zip", "http://10.0.0.1/latest.json",
                          "http://127.0.0.1.example.invalid/x", "ftp://127.0.0.1/x", "file:///etc/passwd",
                          "127.0.0.1/latest.json", "not an address"}) {
    const auto got = get(url);
    ASSERT_FALSE(got) << url;
    // A refused connection also counts as Request, so the stage alone can't show that no lookup
    // took place; the message compared after the loop does.
    EXPECT_EQ(got.error().stage, HttpStage::Request) << url;
  }
  // The default servers' names are refused without the lookup that would leave the machine.
  EXPECT_EQ(get("https://updates.orvane.invalid/latest.json").error().error.message(),
            "the host lies under the reserved .invalid domain");
}

class LocalServerTest : public ::testing::Test {
 protected:
  // Routes are registered before the server starts, so no request can arrive while they are still
  // being added.
  void SetUp() override {
    auto& routes = server.routes();
    routes.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    routes.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
    });
    // The address is asked for when the request comes in, by which time the server has started.
    routes.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server.url() + "/hello");
    });
    routes.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'x'), "application/octet-stream");
    });
    // No length is announced here, so the client can only notice the excess by counting: eight
    // pieces make 4000 bytes, and the ninth takes the sum to 4500, past 4096.
    routes.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= 5000) {
          sink.done();
          return true;
        }
        const std::string piece(500, 'x');
        return sink.write(piece.data(), piece.size());
      });
    });
    routes.Get("/cut-off", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream",
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write("0123456789", 10);
                                 return false;  // drops the connection 990 bytes short
                               });
    });
    // Promises 1000 bytes and sends none, holding the connection until the test ends or ten
    // seconds pass.
    routes.Get("/stalled", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream",
                               [this](std::size_t, std::size_t, httplib::DataSink&) {
                                 testing::wait_until([this] { return released.load(); }, 10s);
                                 return false;
                               });
    });
    server.start();
  }
  // Runs before the members are destroyed, so a waiting /stalled handler can leave early.
  void TearDown() override { released = true; }

  // Set by the test and read by the handler, hence atomic. Declared before the server, it is
  // destroyed after it and outlives the routes that use it.
  std::atomic<bool> released{false};
  testing::LocalHttpServer server;
};

// A 404 page comes back as a success, so callers have to judge the content themselves.
TEST_F(LocalServerTest, ReadsAnyBodyWithoutLookingAtTheStatus) {
  EXPECT_EQ(get(server.url() + "/hello").value(), "hello");
  EXPECT_EQ(get(server.url() + "/missing").value(), "<html>not here</html>");
  EXPECT_EQ(http_get_body(server.url() + "/hello", kQuick).value(), "hello");
}

TEST_F(LocalServerTest, FailuresSayWhereTheyHappened) {
  struct Case {
    std::string path;
    HttpStage stage;
  };
  for (const auto& [path, stage] : std::vector<Case>{
           {"/moved", HttpStage::Request},  // a redirect may only lead to https
           {"/big", HttpStage::Body},
           {"/big-chunked", HttpStage::Body},
           {"/cut-off", HttpStage::Body},
       }) {
    const auto got = get(server.url() + path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().stage, stage) << path << ": " << got.error().error.message();
  }

  const auto refused = get("http://127.0.0.1:1/hello");  // nobody listens on port 1
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, HttpStage::Request);

  // The receiver's own error must come back with its text unchanged, under a stage of its own.
  const auto sunk = http_get(server.url() + "/hello", kQuick, [](std::string_view) -> Status { return fail("disk full"); });
  ASSERT_FALSE(sunk);
  EXPECT_EQ(sunk.error().stage, HttpStage::Sink);
  EXPECT_EQ(sunk.error().error.message(), "disk full");
}

TEST_F(LocalServerTest, AStalledServerRunsIntoTheTotalTimeOut) {
  const auto started = std::chrono::steady_clock::now();
  // Only the 300 ms are cut short. The bound of 5 seconds below is less than the handler's 10 and
  // the 30 given here, so neither of those can make the test pass.
  const auto got = get(server.url() + "/stalled", HttpLimits{2000ms, 300ms, std::chrono::seconds(30), 4096});
  EXPECT_FALSE(got);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HttpClient, ChecksCertificates) {
  testing::TempDir dir;
  const std::string certificate = (dir.path() / "cert.pem").string();
  const std::string key = (dir.path() / "key.pem").string();
  auto made = platform::run_capture(
      "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                  "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                  certificate});
  // A result only means that the tool ran, so its exit status is checked as well.
  ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message());
  testing::LocalHttpServer server(certificate, key);
  server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  server.start();

  // A certificate nobody vouches for is refused, even on this machine.
  const auto got = get(server.url() + "/hello");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().stage, HttpStage::Request);
  // Request would also fit a server that can't be reached, so the message has to name the
  // certificate.
  EXPECT_NE(got.error().error.message().find("certificate"), std::string::npos) << got.error().error.message();
}

}  // namespace
}  // namespace orvane
