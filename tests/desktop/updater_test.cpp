/*
 * Runs the update check and the download against a local server whose manifest and files each test
 * sets. A check reads the manifest and offers a version or nothing; a download reads the manifest
 * again, streams the image to a temporary file while digesting it, moves it to the cache folder if
 * the digest matches and passes it to an opener. The opener is replaced in most tests, since the
 * real one ends the process. Handlers run on the server's threads, so they share the manifest and
 * files with the test under one mutex.
 */
#include "desktop/updater.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/main_queue.hpp"
#include "dialogs/dialogs.hpp"
#include "io/sha256.hpp"
#include "platform/platform.hpp"
#include "platform/process_probe.hpp"
#include "support/exif_fixtures.hpp"
#include "support/local_http_server.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::read_file;

std::string sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

// The other tests compute their expected digests with this same class, so it is pinned here to
// fixed values first.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Fed in two pieces, "a" and "bc", to show that the state carries over between updates: the
  // result is the digest of "abc".
  Sha256 pieces;
  pieces.update("a");
  pieces.update("bc");
  EXPECT_EQ(pieces.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// An update server on 127.0.0.1 with a manifest and release files the test can change at any time.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    auto& routes = server.routes();
    routes.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      // The handler runs on a server thread while the test may be replacing the manifest.
      std::lock_guard lock(mutex);
      res.set_content(manifest, "application/json");
    });
    routes.Get("/files/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // matches[1] is the part of the path after /files/, which is the key used by serve_file.
      const auto found = files.find(req.matches[1]);
      if (found == files.end()) {
        res.status = 404;
        res.set_content("<html><body>404 Not Found</body></html>", "text/html");
        return;
      }
      res.set_content(found->second, "application/octet-stream");
    });
    // 200 MiB made of one repeated chunk, so the server itself holds no more than the chunk.
    routes.Get("/large.dmg", [chunk = large_chunk](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(chunk->size() * kLargeChunks, "application/octet-stream",
                               [chunk](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // Each call sends from the requested offset to the end of the
                                 // chunk, so the next one starts on a chunk boundary. At offset 3
                                 // MiB + 10, `at` is 10 and 1048566 bytes are written. The total
                                 // is a multiple of the chunk size, so nothing is sent past the
                                 // announced length.
                                 const std::size_t at = offset % chunk->size();
                                 return sink.write(chunk->data() + at, chunk->size() - at);
                               });
    });
    routes.Get("/cut-off.dmg", [](const httplib::Request&, httplib::Response& res) {
      // Announces 1000 bytes, sends 10 and gives up, so the client sees a body that ends too early
      // rather than a short but complete one.
      res.set_content_provider(1000, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("0123456789", 10);
        return false;
      });
    });
    // Started once all routes are in place; file_url() and the manifests rely on the address it
    // has from then on.
    server.start();
  }
  void TearDown() override {
    set_dialog_backend(nullptr);
    ::unsetenv("TMPDIR");
  }

  void serve_manifest(std::string body) {
    std::lock_guard lock(mutex);
    manifest = std::move(body);
  }
  void serve_file(const std::string& name, std::string contents) {
    std::lock_guard lock(mutex);
    files[name] = std::move(contents);
  }
  std::string file_url(const std::string& name) const { return server.url() + "/files/" + name; }

  // A manifest offering `version` with one release file for this platform and one for another.
  std::string manifest_for(const std::string& version, const std::string& url, const std::string& signature) const {
    // Only the first entry is meant for this platform. The other names a host under .invalid and a
    // digest that cannot match, so picking the wrong entry shows up as a failure.
    nlohmann::ordered_json json = {{"version", version}, {"notes", "Faster sorting"}};
    json["platforms"][std::string(platform::platform_key())] = {{"url", url}, {"signature", signature}};
    json["platforms"]["other-arch"] = {{"url", "https://example.invalid/x.dmg"}, {"signature", "sha256:00"}};
    return json.dump();
  }

  // Serves `image` and a manifest of `version` naming it with its true digest.
  void release(const std::string& version, const std::string& image) {
    // Each version has a file name of its own, so an earlier image stays available after a newer
    // release and a test can tell which one was fetched.
    serve_file(version + ".dmg", image);
    serve_manifest(manifest_for(version, file_url(version + ".dmg"), "sha256:" + sha256_of(image)));
  }

  // Runs download_and_install with an installer that records what it was given.
  Status download(std::optional<std::filesystem::path>& opened) {
    return download_and_install(server.url(), [&](const std::filesystem::path& image) {
      opened = image;
      return Error("stand-in opener");
    });
  }

  // TMPDIR points to this folder during a test, so a download left half done would be found here.
  bool temp_folder_is_empty() const { return std::filesystem::is_empty(temp.path()); }

  static constexpr std::size_t kLargeChunks = 200;
  // One MiB of varying bytes, made once and shared: the route holds its own reference, so the
  // chunk lives as long as either needs it.
  const std::shared_ptr<const std::string> large_chunk = std::make_shared<const std::string>([] {
    std::string bytes(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
  }());

  testing::IsolatedHome home;
  testing::TempDir temp;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::mutex mutex;
  std::string manifest;
  std::map<std::string, std::string> files;
  // Last on purpose: members are destroyed in reverse order, so the server goes before the mutex,
  // manifest and files its handlers use.
  testing::LocalHttpServer server;
};

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersionForThisPlatform) {
  using Expected = std::variant<std::monostate, std::string>;  // nothing, or the version offered
  struct Case {
    std::string version;
    bool ours;
    Expected expected;
  };
  // The table takes 0.0.13 as the running version. The same version, an older one and 0.0.13-rc.1,
  // which ranks below 0.0.13, give no offer; 0.0.14-beta.1 ranks above it and is offered. A newer
  // version without an entry for this platform gives nothing, and no error either.
  const std::vector<Case> cases = {
      {"0.0.13", true, {}},
      {"0.0.12", true, {}},
      {"0.0.13-rc.1", true, {}},
      {"0.0.14", false, {}},
      {"0.0.14", true, "0.0.14"},
      {"0.0.14-beta.1", true, "0.0.14-beta.1"},
      {"1.0.0", true, "1.0.0"},
  };
  for (const auto& [version, ours, expected] : cases) {
    nlohmann::json json = nlohmann::json::parse(manifest_for(version, file_url("x.dmg"), "sha256:00"));
    // x.dmg is never put on the server; the check has to manage with the manifest alone.
    if (!ours) json["platforms"].erase(std::string(platform::platform_key()));
    serve_manifest(json.dump());
    const auto update = check_for_update(server.url());
    ASSERT_TRUE(update) << version << ": " << update.error().message();
    // Two levels: the outer result says whether the check worked, the inner one whether it found
    // an update.
    if (std::holds_alternative<std::monostate>(expected)) {
      EXPECT_FALSE(*update) << version;
    } else {
      ASSERT_TRUE(*update) << version;
      EXPECT_EQ((*update)->version, std::get<std::string>(expected));
      EXPECT_EQ((*update)->notes, "Faster sorting");
    }
  }
}

TEST_F(UpdaterTest, CheckFailsOnBadManifests) {
  const std::string asset = R"({"url":"https://example.invalid/x.dmg","signature":"sha256:00"})";
  struct Case {
    std::string body;
    std::string error;
  };
  // The first two have an empty platform list, so the version is checked even when nothing is on
  // offer. Repeated members are refused both at the top and inside an entry. The entry "p" without
  // a signature fails the whole manifest although it is not for this platform, so one bad entry
  // stops updates everywhere.
  const std::vector<Case> cases = {
      {R"({"version":"0.1","notes":"","platforms":{}})", "Server returned an invalid version string"},
      {R"({"version":"v0.0.14","notes":"","platforms":{}})", "Server returned an invalid version string"},
      {R"({"version":"0.0.14","version":"0.0.15","notes":"","platforms":{}})", "Failed to parse update manifest"},
      {R"({"version":"0.0.14","notes":"","platforms":{"p":{"url":"a","url":"b","signature":"s"}}})",
       "Failed to parse update manifest"},
      {R"({"version":"0.0.14","platforms":{}})", "Failed to parse update manifest"},
      {R"({"version":14,"notes":"","platforms":{}})", "Failed to parse update manifest"},
      {R"({"version":"0.0.14","notes":"","platforms":{"p":{"url":"a"}}})", "Failed to parse update manifest"},
      {R"({"version":"0.0.14","notes":"","platforms":[]})", "Failed to parse update manifest"},
      {"<html>502 Bad Gateway</html>", "Failed to parse update manifest"},
      {"", "Failed to parse update manifest"},
  };
  for (const auto& [body, error] : cases) {
    serve_manifest(body);
    const auto update = check_for_update(server.url());
    ASSERT_FALSE(update) << body;
    EXPECT_EQ(update.error().message(), error) << body;
  }
  // Members it does not know are no reason to fail.
  serve_manifest(R"({"version":"0.0.14","notes":"n","released":"today","platforms":{"p":)" + asset + "}}");
  EXPECT_TRUE(check_for_update(server.url()));

  const auto unreachable = check_for_update("http://127.0.0.1:1");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message(), "Failed to fetch update manifest");
}

TEST_F(UpdaterTest, UpdateThreadReportsOnTheConsoleAndAsksBeforeDownloading) {
  // Returns what one check wrote, standard output first and standard error second. The check runs
  // on the calling thread, so both captures are complete when it returns.
  const auto run = [&] {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_update_check(server.url());
    const std::string err = ::testing::internal::GetCapturedStderr();
    return std::pair(::testing::internal::GetCapturedStdout(), err);
  };

  serve_manifest(R"({"version":"0.1","notes":"","platforms":{}})");
  // A failed check writes one line to standard error and shows no dialog, as the empty list
  // further down confirms.
  EXPECT_EQ(run(), std::pair(std::string(), std::string("Update check failed: Server returned an invalid version string\n")));

  serve_manifest(manifest_for("0.0.14", file_url("x.dmg"), "sha256:00"));
  nlohmann::json without_ours = nlohmann::json::parse(manifest);
  without_ours["platforms"].erase(std::string(platform::platform_key()));
  serve_manifest(without_ours.dump());
  // Without an entry for this platform the check stays silent on both streams.
  EXPECT_EQ(run(), std::pair(std::string(), std::string()));
  EXPECT_TRUE(dialogs->asked().empty());

  // Declined: nothing is downloaded.
  serve_manifest(manifest_for("0.0.14", file_url("x.dmg"), "sha256:00"));
  dialogs->add_reply(DialogAnswer::No);
  EXPECT_EQ(run(), std::pair(std::string("Update available: v0.0.14\nFaster sorting\n"), std::string()));
  ASSERT_EQ(dialogs->asked().size(), 1u);
  EXPECT_EQ(std::get<MessageBox>(dialogs->asked()[0]),
            (MessageBox{"New Version Available", "Update available\nFaster sorting\n Would You like to update?",
                        DialogLevel::Info, DialogButtons::YesNo}));
  // The cache path is where a finished download would have ended up.
  EXPECT_FALSE(std::filesystem::exists(home.cache_dir() / "update.dmg"));

  // Accepted, but the server answers the download with an error page: its digest cannot match.
  dialogs->add_reply(DialogAnswer::Yes);
  run();
  const std::string page = "<html><body>404 Not Found</body></html>";
  // The list covers both runs: the declined question, the accepted one and the failure report.
  ASSERT_EQ(dialogs->asked().size(), 3u);
  EXPECT_EQ(std::get<MessageBox>(dialogs->asked()[2]),
            (MessageBox{"Update Failed", "Checksum mismatch: expected sha256:00, got sha256:" + sha256_of(page)}));
  EXPECT_TRUE(temp_folder_is_empty());
}

TEST_F(UpdaterTest, AVerifiedImageIsPlacedInTheCacheFolderAndOpened) {
  // The download does not create this folder itself, so a test that expects the image to arrive
  // has to.
  std::filesystem::create_directories(home.cache_dir());
  // An older image under the same name must be replaced, not kept or appended to.
  testing::write_file(home.cache_dir() / "update.dmg", "an earlier download");
  release("0.0.14", "disk image v0.0.14");
  std::optional<std::filesystem::path> opened;
  const auto outcome = download(opened);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "stand-in opener");
  EXPECT_EQ(opened, home.cache_dir() / "update.dmg");
  EXPECT_EQ(read_file(home.cache_dir() / "update.dmg"), "disk image v0.0.14");
  EXPECT_TRUE(temp_folder_is_empty());
}

TEST_F(UpdaterTest, TheReleaseDownloadedIsTheOneTheManifestNamesAtDownloadTime) {
  std::filesystem::create_directories(home.cache_dir());
  release("0.0.14", "disk image v0.0.14");
  // The version found here is not passed on to the download, which is what lets the next release
  // take its place.
  const auto offered = check_for_update(server.url());
  ASSERT_TRUE(offered && *offered);
  EXPECT_EQ((*offered)->version, "0.0.14");

  release("0.0.15", "disk image v0.0.15");
  std::optional<std::filesystem::path> opened;
  EXPECT_FALSE(download(opened));
  // Checked before the path is read, as an empty optional must not be dereferenced.
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_file(*opened), "disk image v0.0.15");

  // A manifest that dropped this platform meanwhile: nothing to do.
  serve_manifest(R"({"version":"0.0.16","notes":"","platforms":{}})");
  // Still holds the path from the first download, which would hide whether the opener was called
  // again.
  opened.reset();
  // Success without an opened image: the manifest has nothing for this platform.
  EXPECT_TRUE(download(opened));
  EXPECT_FALSE(opened);
}

TEST_F(UpdaterTest, NothingUnverifiedIsKeptOrOpened) {
  std::filesystem::create_directories(home.cache_dir());
  const std::string image = "disk image v0.0.14";
  serve_file("0.0.14.dmg", image);
  std::string upper = sha256_of(image);
  // Takes unsigned char because std::toupper is undefined for negative values, which a plain char
  // may have.
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Case {
    std::string url;
    std::string signature;
    std::string error;
  };
  // The signature is compared as text: the right digest fails in capitals and also without its
  // "sha256:" prefix. A missing file is digested like an image and fails on the digest of its
  // error page. A body that breaks off is a read error, while a connection that cannot be made is
  // a download error.
  const std::vector<Case> cases = {
      {file_url("0.0.14.dmg"), "sha256:" + upper,
       "Checksum mismatch: expected sha256:" + upper + ", got sha256:" + sha256_of(image)},
      {file_url("0.0.14.dmg"), sha256_of(image),
       "Checksum mismatch: expected " + sha256_of(image) + ", got sha256:" + sha256_of(image)},
      {file_url("gone.dmg"), "sha256:" + sha256_of(image),
       "Checksum mismatch: expected sha256:" + sha256_of(image) + ", got sha256:" +
           sha256_of("<html><body>404 Not Found</body></html>")},
      {server.url() + "/cut-off.dmg", "sha256:" + sha256_of(image), "Failed to read update download"},
      {"http://127.0.0.1:1/x.dmg", "sha256:" + sha256_of(image), "Failed to download update"},
      {"http://example.invalid/x.dmg", "sha256:" + sha256_of(image), "Failed to download update"},
  };
  for (const auto& [url, signature, error] : cases) {
    serve_manifest(manifest_for("0.0.14", url, signature));
    std::optional<std::filesystem::path> opened;
    const auto outcome = download(opened);
    ASSERT_FALSE(outcome) << url;
    EXPECT_EQ(outcome.error().message(), error);
    EXPECT_FALSE(opened) << url;
    // Checked for each case, since a file left by one would make the following ones pass or fail
    // for the wrong reason.
    EXPECT_FALSE(std::filesystem::exists(home.cache_dir() / "update.dmg")) << url;
    EXPECT_TRUE(temp_folder_is_empty()) << url;
  }
}

TEST_F(UpdaterTest, WithoutTheCacheFolderTheVerifiedImageCannotBeMoved) {
  release("0.0.14", "disk image v0.0.14");
  std::optional<std::filesystem::path> opened;
  const auto outcome = download(opened);
  ASSERT_FALSE(outcome);
  // The bare system text for ENOENT: the image was downloaded and verified, and the move failed
  // because the target folder does not exist.
  EXPECT_EQ(outcome.error().message(), std::strerror(ENOENT));
  EXPECT_FALSE(opened);
  // The folder must not appear as a side effect; the temporary file is removed even though the
  // move failed.
  EXPECT_FALSE(std::filesystem::exists(home.cache_dir()));
  EXPECT_TRUE(temp_folder_is_empty());
}

// The image streams to disk while it is digested: memory stays far below the image's size.
TEST_F(UpdaterTest, ALargeImageStreamsToDisk) {
  const std::string& chunk = *large_chunk;
  Sha256 digest;
  // Digesting the chunk 200 times equals the digest of the whole image, without ever building it
  // in memory.
  for (std::size_t i = 0; i < kLargeChunks; ++i) digest.update(chunk);
  serve_manifest(manifest_for("0.0.14", server.url() + "/large.dmg", "sha256:" + digest.hex_digest()));
  std::filesystem::create_directories(home.cache_dir());

  const std::size_t peak_before = platform::peak_resident_bytes(::getpid()).value_or(0);
  // value_or(0) turns an unreadable figure into 0, which stops the test here instead of letting
  // the comparison below run on it.
  ASSERT_GT(peak_before, 0u);
  std::optional<std::filesystem::path> opened;
  const auto outcome = download(opened);
  const std::size_t peak_after = platform::peak_resident_bytes(::getpid()).value_or(0);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "stand-in opener");
  ASSERT_TRUE(opened);
  // 200 chunks of 1048576 bytes, so 209715200 in total.
  EXPECT_EQ(std::filesystem::file_size(*opened), chunk.size() * kLargeChunks);
  // The server runs in this process too, so its memory counts. Growth must stay below 32 MiB
  // against an image of 200 MiB. The subtraction is unsigned: if the second reading failed and
  // gave 0, it would wrap to a huge number and fail the test.
  EXPECT_LT(peak_after - peak_before, std::size_t{32} << 20);
}

TEST(InstallUpdate, OpensTheImageAndEndsTheProcess) {
  testing::TempDir dir;
  const auto record = dir.path() / "opened";
  // The stand-in opener writes its arguments, then the record appears under its name at once.
  testing::write_file(dir.path() / "bin" / "xdg-open",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.string() + ".part\"\nmv \"" + record.string() +
                          ".part\" \"" + record.string() + "\"\n");
  // The same script under both names, so the test does not depend on which opener the platform
  // uses.
  testing::write_file(dir.path() / "bin" / "open", read_file(dir.path() / "bin" / "xdg-open"));
  for (const char* name : {"xdg-open", "open"})
    std::filesystem::permissions(dir.path() / "bin" / name, std::filesystem::perms::owner_all);
  const testing::ScopedPath only_stand_ins((dir.path() / "bin").string() + ":/usr/bin:/bin");

  // The call ends its process, so it runs in a child process that must exit with 0, and the test
  // goes on in the parent.
  EXPECT_EXIT(install_update(dir.path() / "update.dmg"), ::testing::ExitedWithCode(0), "");
  // The opener may still be running after the child has exited, so the record is waited for. It is
  // renamed into place when complete, so it cannot be read half written.
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(record); }));
  EXPECT_EQ(read_file(record), (dir.path() / "update.dmg").string() + "\n");

  // This folder holds no opener directly, only the bin folder and the record. The call then
  // returns its error instead of ending the process, so it can run in the test itself.
  const testing::ScopedPath no_opener(dir.path().string());
  EXPECT_EQ(install_update(dir.path() / "update.dmg").message(), "Failed to open DMG");
}

}  // namespace
}  // namespace orvane
