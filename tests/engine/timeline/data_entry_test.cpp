/*
 * Pins down when two timeline entries are the same and what JSON text they become. The entry
 * helper joins a clock reading and its device to a value, and the tests put the results into
 * unordered sets or hand them to json_text. Equality and hashing are tested side by side because a
 * set drops a duplicate only when both agree. The JSON cases compare exact text at indent 0, so a
 * change in key order or escaping fails them.
 */
#include "engine/timeline/data_entry.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace orvane {
namespace {

TimelineEntry entry(std::uint64_t clock, DeviceId device, DataValue value) {
  return TimelineEntry{DeviceTime{clock, std::move(device)}, std::move(value)};
}

TEST(DeviceId, LabelsAndIdentity) {
  EXPECT_EQ(device_label(ClientId{7}), "7");
  EXPECT_EQ(device_label(ClientId{65535}), "65535");
  EXPECT_EQ(device_label(CameraId{"Canon EOS R5 123"}), "Canon EOS R5 123");
  EXPECT_EQ(device_label(CameraId{""}), "");
  EXPECT_NE(DeviceId(ClientId{7}), DeviceId(CameraId{"7"})) << "same label, different devices";
  EXPECT_NE(DeviceId(CameraId{""}), DeviceId(CameraId{" "}));
}

TEST(TimelineEntry, SetsCollapseEqualEntriesOnly) {
  std::unordered_set<TimelineEntry> set;
  set.insert(entry(5, ClientId{1}, SceneName{"Intro"}));
  set.insert(entry(5, ClientId{1}, SceneName{"intro"}));  // case matters
  set.insert(entry(5, ClientId{1}, SceneName{"Intro"}));
  set.insert(entry(5, ClientId{1}, OperatorName{"Intro"}));  // same payload, other alternative
  set.insert(entry(5, CameraId{"1"}, SceneName{"Intro"}));
  set.insert(entry(6, ClientId{1}, SceneName{"Intro"}));
  set.insert(entry(5, ClientId{1}, IsMaster{true}));
  set.insert(entry(5, ClientId{1}, IsDirector{true}));
  // Eight inserts give seven entries: only the third repeats another one, the first, in clock,
  // device, alternative and payload.
  EXPECT_EQ(set.size(), 7u);
}

TEST(TimelineEntry, MediaPathsCompareByComponents) {
  const auto media = [](const char* path) { return entry(1, CameraId{"cam"}, MediaCreated{path}); };
  // Plain std::filesystem::path equality would not do here: it tells "a/b" from "a/b/" by an empty
  // last component and keeps the dot in "/u/./x.mov".
  const std::pair<const char*, const char*> same[] = {
      {"a/b", "a//b/"}, {"/u/x.mov", "/u/./x.mov"}, {"/u/x.mov", "//u///x.mov"}};
  for (const auto& [left, right] : same) {
    EXPECT_EQ(media(left), media(right)) << left << " vs " << right;
    // Equal entries with different hashes could both stay in an unordered set.
    EXPECT_EQ(hash_value(media(left)), hash_value(media(right))) << left << " vs " << right;
  }
  EXPECT_NE(media("a/b"), media("/a/b"));
  EXPECT_NE(media("a/b"), media("a/b/c"));
  // A dot inside a path is dropped, but a leading one still counts.
  EXPECT_NE(media("./a"), media("a"));
  std::unordered_set<TimelineEntry> set{media("a/b"), media("a//b/")};
  EXPECT_EQ(set.size(), 1u);
}

TEST(TimelineEntry, JsonFormOfEveryAlternative) {
  const DeviceId client = ClientId{2};
  const std::pair<DataValue, std::string> cases[] = {
      {IsMaster{true}, R"({"IsMaster":true})"},
      {IsDirector{false}, R"({"IsDirector":false})"},
      {IsOperator{true}, R"({"IsOperator":true})"},
      {ProductionName{"Big \"Film\""}, R"({"ProductionName":"Big \"Film\""})"},
      {EnableOperatorName{true}, R"({"EnableOperatorName":true})"},
      {OperatorName{"Ana"}, R"({"OperatorName":"Ana"})"},
      {EnableSceneName{false}, R"({"EnableSceneName":false})"},
      {SceneName{"Caf\xC3\xA9"}, "{\"SceneName\":\"Caf\xC3\xA9\"}"},
      {EnableTakeNumber{true}, R"({"EnableTakeNumber":true})"},
      {TakeNumber{4294967295u}, R"({"TakeNumber":4294967295})"},
      {ClockOffset{DeviceTime{900, CameraId{"cam"}}},
       R"({"ClockOffset":{"internal_clock":900,"device_id":{"CameraId":"cam"}}})"},
      {MediaCreated{"/u/a\\b.mov"}, R"({"MediaCreated":"/u/a\\b.mov"})"},
      {SceneName{"line\nbreak\x01"}, R"({"SceneName":"line\nbreak\u0001"})"},
      {RenameDevice{client, ""}, R"({"RenameDevice":[{"ClientId":2},""]})"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(json_text(value, 0), expected);
}

TEST(TimelineEntry, ClockReadingsAreWholeUnsignedNumbers) {
  EXPECT_EQ(json_text(entry(0, ClientId{7}, TakeNumber{1}), 0),
            R"({"time":{"internal_clock":0,"device_id":{"ClientId":7}},"val":{"TakeNumber":1}})");
  // 2^64 - 1 has no exact double, so a detour through floating point would change these digits.
  EXPECT_EQ(json_text(DeviceTime{18446744073709551615ULL, ClientId{65535}}, 0),
            R"({"internal_clock":18446744073709551615,"device_id":{"ClientId":65535}})");
}

}  // namespace
}  // namespace orvane
