/*
 * Builds JSON documents through chained JsonWriter calls and compares the text with that of
 * nlohmann::json, then checks json_text on paths and lists.
 */
#include "io/json_writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// The writer must produce exactly what a standard pretty printer produces for the same document.
TEST(JsonWriter, MatchesAStandardPrettyPrinter) {
  JsonWriter writer(2);
  writer.begin_object();
  writer.key("empty array").begin_array().end_array();
  writer.key("empty object").begin_object().end_object();
  // The smallest and largest unsigned 64-bit values; the second, 18446744073709551615, would come
  // out wrong through a signed or floating type.
  writer.key("numbers").begin_array().value(std::uint64_t{0}).value(~std::uint64_t{0}).end_array();
  writer.key("nested").begin_array();
  writer.begin_object().key("flag").value(true).key("off").value(false).end_object();
  writer.begin_array().begin_array().end_array().end_array();
  writer.end_array();
  writer.key("escapes").value("quote \" backslash \\ tab \t newline \n bell \x07 del \x7f caf\xC3\xA9");
  writer.key("").value("");
  writer.end_object();

  // The ordered variant keeps keys as they were written; the usual one would sort them and the
  // texts would differ.
  const auto parsed = nlohmann::ordered_json::parse(writer.text());
  EXPECT_EQ(writer.text(), parsed.dump(2));

  JsonWriter compact(0);
  compact.begin_array().value("a").begin_object().key("k").value(std::uint64_t{1}).end_object().end_array();
  EXPECT_EQ(compact.text(), R"(["a",{"k":1}])");
}

TEST(JsonWriter, TopLevelScalarsAndInvalidUtf8) {
  EXPECT_EQ(json_text(std::filesystem::path("/a \"b\"")), R"("/a \"b\"")");
  EXPECT_EQ(json_text(std::vector<std::filesystem::path>{}), "[]");
  // Neither byte forms a valid character, so each becomes its own U+FFFD, written EF BF BD.
  EXPECT_EQ(json_text(std::filesystem::path("/x\xFF\xC3")), "\"/x\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace orvane
