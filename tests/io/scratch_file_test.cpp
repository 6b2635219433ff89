#include "io/scratch_file.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <numeric>
#include <span>
#include <vector>

#include "support/test_support.hpp"

namespace orvane::io {
namespace {

// A scratch file in a folder of the test's own: what is written reads back from any place, a
// read past its end fails, and the folder stays empty throughout.
TEST(ScratchFile, ReadsBackWhatWasWrittenAndLeavesNoNameBehind) {
  testing::TempDir folder;
  const char* previous = ::getenv("TMPDIR");
  const std::string kept = previous ? previous : "";
  ::setenv("TMPDIR", folder.path().c_str(), 1);
  auto scratch = ScratchFile::create();
  previous ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");
  ASSERT_TRUE(scratch) << scratch.error().detailed_text();

  std::vector<float> samples(300'000);
  std::iota(samples.begin(), samples.end(), 0.0f);
  ASSERT_TRUE(scratch->append(std::as_bytes(std::span(samples).first(100'000))));
  ASSERT_TRUE(scratch->append(std::as_bytes(std::span(samples).subspan(100'000))));
  EXPECT_EQ(scratch->size(), samples.size() * sizeof(float));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  std::vector<float> window(1'000);
  ASSERT_TRUE(scratch->read_at(99'500 * sizeof(float), std::as_writable_bytes(std::span(window))));
  EXPECT_EQ(window.front(), 99'500.0f);
  EXPECT_EQ(window.back(), 100'499.0f);
  EXPECT_FALSE(scratch->read_at(299'500 * sizeof(float), std::as_writable_bytes(std::span(window))));

  ScratchFile moved = std::move(*scratch);
  ASSERT_TRUE(moved.read_at(0, std::as_writable_bytes(std::span(window))));
  EXPECT_EQ(window[7], 7.0f);
}

}  // namespace
}  // namespace orvane::io
