/*
 * Finds, offers, downloads and opens a newer release, working from the update server's JSON
 * manifest. On the detached thread, run_update_check first calls check_for_update, then asks the
 * user, then calls download_and_install, which fetches the manifest afresh, digests the image
 * while saving it, and moves it into place before the installer gets it. Errors travel up as
 * results, gaining context on the way, and run_update_check decides where they are shown. A
 * successful install_update never returns, because it ends the process.
 */
#include "desktop/updater.hpp"

#include <unistd.h>

#include <cstdio>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/crash_report.hpp"
#include "base/version.hpp"
#include "core/project_dirs.hpp"
#include "desktop/http_client.hpp"
#include "desktop/semver.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_system.hpp"
#include "io/sha256.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

using nlohmann::json;

// Much tighter than the image limits below: 60 seconds against an hour in the second place, and
// 2^20 against 8 * 2^30 in the last.
constexpr HttpLimits kManifestLimits{std::chrono::seconds(15), std::chrono::seconds(60), std::chrono::seconds(30),
                                     std::uint64_t{1} << 20};
// A disk image may be large and the line slow: no cap on time beyond the stall check and an hour.
constexpr HttpLimits kImageLimits{std::chrono::seconds(15), std::chrono::hours(1), std::chrono::seconds(60),
                                  std::uint64_t{8} << 30};

// Callers check that `object` is a JSON object first: find() on any other JSON type gives end(),
// which would be reported as a missing field.
Result<std::string> string_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return fail(fmt::format("missing field `{}`", name));
  if (!found->is_string()) return fail(fmt::format("field `{}` is not a string", name));
  return found->get<std::string>();
}

// Accepts any string as the signature; its form is not checked here, so a malformed one surfaces
// only as a checksum mismatch in download_verified.
Result<PlatformAsset> parse_asset(const json& object) {
  if (!object.is_object()) return fail("a platform entry is not an object");
  auto url = string_member(object, "url");
  if (!url) return fail(url.error());
  auto signature = string_member(object, "signature");
  if (!signature) return fail(signature.error());
  return PlatformAsset{std::move(*url), std::move(*signature)};
}

// Parses `body` as JSON, refusing any object that names a member twice (the JSON library would
// silently keep the last one).
Result<json> parse_json_without_duplicates(std::string_view body) {
  // One set of names per object still open, innermost last. Names are compared within one object
  // only: in {"a":{"url":1},"b":{"url":2}} the set of "a" is popped before that of "b" is pushed,
  // so "url" is no duplicate.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  const json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) open_objects.emplace_back();
    if (event == json::parse_event_t::key && !open_objects.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    if (event == json::parse_event_t::object_end) open_objects.pop_back();
    // True keeps the parsed value; false would make the library drop it from the document.
    // Duplicates are therefore only noted, and judged after the parse.
    return true;
  };
  // The final false turns parse exceptions off: malformed input comes back as a discarded value,
  // tested next.
  json document = json::parse(body.begin(), body.end(), check, false);
  if (document.is_discarded()) return fail("not valid JSON");
  if (duplicate) return fail("a member is given twice");
  return document;
}

// The path is appended as it stands, so `server` is expected without a trailing slash.
Result<Manifest> fetch_manifest(std::string_view server) {
  auto body = http_get_body(std::string(server) + "/latest.json", kManifestLimits);
  if (!body) return fail(body.error().context("Failed to fetch update manifest"));
  auto manifest = parse_manifest(*body);
  if (!manifest) return fail(manifest.error().context("Failed to parse update manifest"));
  return manifest;
}

// The pointer refers into `manifest`, which must outlive it; null means no file for this platform.
const PlatformAsset* this_platforms_asset(const Manifest& manifest) {
  const auto found = manifest.platforms.find(platform::platform_key());
  return found == manifest.platforms.end() ? nullptr : &found->second;
}

Error download_failure(const HttpFailure& failure) {
  switch (failure.stage) {
    case HttpStage::Request: return failure.error.context("Failed to download update");
    case HttpStage::Body: return failure.error.context("Failed to read update download");
    case HttpStage::Sink: break;
  }
  return failure.error.context("Failed to write update to temp file");
}

// Streams the asset into a temporary file in the system's temporary folder while digesting it;
// the file is kept only when its digest is the one the manifest names.
Result<TempFile> download_verified(const PlatformAsset& asset) {
  // The error_code overload reports a missing temporary folder as a value instead of throwing.
  std::error_code error;
  const auto temp_folder = std::filesystem::temp_directory_path(error);
  if (error) return fail(Error(error.message()).context("Failed to create temp file for update"));
  auto file = TempFile::create(temp_folder, "update.dmg");
  if (!file) return fail(file.error().context("Failed to create temp file for update"));
  Sha256 digest;
  // Each piece is digested in arrival order before it is written, so the digest needs no second
  // read of the file. The result of the write goes back to http_get.
  auto downloaded = http_get(asset.url, kImageLimits, [&](std::string_view piece) {
    digest.update(piece);
    return file->write(piece);
  });
  if (!downloaded) return fail(download_failure(downloaded.error()));
  const std::string computed = "sha256:" + digest.hex_digest();
  // An exact text comparison: the "sha256:" prefix and the lower-case digits must match too, so
  // the same digest in upper case is refused.
  if (computed != asset.signature)
    return fail(fmt::format("Checksum mismatch: expected {}, got {}", asset.signature, computed));
  if (auto done = file->finish(); !done) return fail(done.error().context("Failed to write update to temp file"));
  return file;
}

// Adds no line break, so the text must bring its own; the flush makes it appear at once even when
// the stream is buffered.
void write_line(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

// Stops at the first problem. A malformed entry for some other platform also fails the whole
// manifest.
Result<Manifest> parse_manifest(std::string_view body) {
  auto document = parse_json_without_duplicates(body);
  if (!document) return fail(document.error());
  if (!document->is_object()) return fail("the manifest is not an object");
  Manifest manifest;
  auto version = string_member(*document, "version");
  if (!version) return fail(version.error());
  manifest.version = std::move(*version);
  auto notes = string_member(*document, "notes");
  if (!notes) return fail(notes.error());
  manifest.notes = std::move(*notes);
  const auto platforms = document->find("platforms");
  if (platforms == document->end()) return fail("missing field `platforms`");
  if (!platforms->is_object()) return fail("field `platforms` is not an object");
  for (const auto& [key, value] : platforms->items()) {
    auto asset = parse_asset(value);
    if (!asset) return fail(asset.error());
    manifest.platforms.emplace(key, std::move(*asset));
  }
  return manifest;
}

// Has three outcomes: an error, an empty optional when there is nothing to offer, or the update.
Result<std::optional<AvailableUpdate>> check_for_update(std::string_view server) {
  auto manifest = fetch_manifest(server);
  if (!manifest) return fail(manifest.error());
  const auto latest = parse_semver(manifest->version);
  if (!latest) return fail("Server returned an invalid version string");
  const auto current = parse_semver(kAppVersion);
  if (!current) fatal("the built-in version is not a semantic version");
  // The SemVer order decides, build metadata included: with 1.2.0 running, 1.2.0-beta.1 ranks
  // lower and is not offered, while 1.2.0+build.1 ranks higher and is. The platform is looked up
  // before the strings are moved out of the manifest.
  if (*latest <= *current || !this_platforms_asset(*manifest)) return std::nullopt;
  return AvailableUpdate{std::move(manifest->version), std::move(manifest->notes)};
}

// _exit skips the exit handlers and the usual flushing of streams, hence the explicit fflush of
// all output streams before it.
Error install_update(const std::filesystem::path& image) {
  if (!platform::open_with_default_handler(image.native())) return Error("Failed to open DMG");
  // The opener runs on by itself; every value handed back is already saved.
  std::fflush(nullptr);
  ::_exit(0);
}

// Must run after the user's consent, since it asks nothing itself.
Status download_and_install(std::string_view server, const UpdateInstaller& install) {
  // The release offered may have changed since the check: whatever the manifest names now is what
  // gets verified and opened.
  auto manifest = fetch_manifest(server);
  if (!manifest) return fail(manifest.error());
  // Points into the local manifest, which therefore has to live until the download is done.
  const PlatformAsset* asset = this_platforms_asset(*manifest);
  if (!asset) return {};
  auto image = download_verified(*asset);
  if (!image) return fail(image.error());
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  // Only the FFmpeg installation creates the cache folder; without it the move fails.
  const auto destination = dirs->cache_dir / "update.dmg";
  if (auto placed = image->persist(destination); !placed) return fail(placed.error());
  // An installer returns only on failure, so whatever comes back is passed on as the error.
  return fail(install(destination));
}

// A failed check is only written to stderr, while a failure after the user has agreed is shown in
// a dialog.
void run_update_check(std::string_view server) {
  auto update = check_for_update(server);
  if (!update) {
    write_line(stderr, fmt::format("Update check failed: {}\n", update.error().message()));
    return;
  }
  // `update` is a result around an optional: the test above caught failure, this one catches
  // "nothing newer".
  if (!*update) return;
  write_line(stdout, fmt::format("Update available: v{}\n{}\n", (*update)->version, (*update)->notes));
  if (!ask_update((*update)->notes)) return;
  if (auto installed = download_and_install(server); !installed) tell_update_failed(installed.error());
}

// The thread is detached, so nobody joins it or collects a result; std::thread reports a failed
// start by throwing std::system_error.
void spawn_update_thread() {
  try {
    std::thread([] { run_guarded("the update thread", [] { run_update_check(); }); }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

}  // namespace orvane
