// The saved timeline, read back by the headless companion: a document that reads is written
// again, and that text reads as the same timeline and is written as the same text, up to the
// order of the sets' elements (they are written in their iteration order, which reading anew
// may change).

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/timeline/timeline_reader.hpp"
#include "fuzz_support.hpp"

namespace {

bool same_timeline(const orvane::Timeline& a, const orvane::Timeline& b) {
  return a.entries == b.entries && a.time_chains == b.time_chains && a.chain_connections == b.chain_connections &&
         a.metadata == b.metadata && a.sound_links == b.sound_links;
}

// The document with the elements of every set in one order; objects compare by member already.
nlohmann::json in_set_order(const std::string& text) {
  auto document = nlohmann::json::parse(text);
  for (const char* set : {"entries", "chain_connections", "metadata", "sound_links"}) {
    if (!document.contains(set)) continue;
    auto& elements = document.at(set);
    std::sort(elements.begin(), elements.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a.dump() < b.dump(); });
  }
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::fuzz::check;
  const auto read = orvane::read_timeline_json(orvane::fuzz::as_text(data, size));
  if (!read) return 0;
  const std::string written = orvane::json_text(*read);
  const auto again = orvane::read_timeline_json(written);
  check(again.has_value(), "a written timeline reads");
  check(same_timeline(*read, *again), "a written timeline reads as the same timeline");
  check(in_set_order(orvane::json_text(*again)) == in_set_order(written), "write, read and write give the same text");
  return 0;
}
