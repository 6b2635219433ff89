// The update server's manifest, read from the network: a manifest that reads agrees with what a
// plain JSON reading of the same text finds, and written back as JSON it reads the same.

#include <nlohmann/json.hpp>

#include "desktop/semver.hpp"
#include "desktop/updater.hpp"
#include "fuzz_support.hpp"

namespace {

using orvane::fuzz::check;

nlohmann::json manifest_json(const orvane::Manifest& manifest) {
  nlohmann::json platforms = nlohmann::json::object();
  for (const auto& [key, asset] : manifest.platforms)
    platforms[key] = {{"url", asset.url}, {"signature", asset.signature}};
  return {{"version", manifest.version}, {"notes", manifest.notes}, {"platforms", platforms}};
}

bool same_manifest(const orvane::Manifest& a, const orvane::Manifest& b) {
  if (a.version != b.version || a.notes != b.notes || a.platforms.size() != b.platforms.size()) return false;
  for (const auto& [key, asset] : a.platforms) {
    const auto found = b.platforms.find(key);
    if (found == b.platforms.end() || found->second.url != asset.url || found->second.signature != asset.signature)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = orvane::fuzz::as_text(data, size);
  const auto manifest = orvane::parse_manifest(body);
  if (!manifest) return 0;
  const auto plain = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  check(!plain.is_discarded() && plain.is_object(), "a manifest is a JSON object");
  check(plain.at("version") == manifest->version && plain.at("notes") == manifest->notes,
        "version and notes are the document's");
  check(plain.at("platforms").size() == manifest->platforms.size(), "one asset per platform member");
  const auto again = orvane::parse_manifest(manifest_json(*manifest).dump());
  check(again.has_value() && same_manifest(*manifest, *again), "a manifest written back reads the same");
  // The update check compares the version it states with this build's.
  (void)orvane::parse_semver(manifest->version);
  return 0;
}
