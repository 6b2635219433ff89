/*
 * Checks that each lookup reads the environment afresh and gives a data and a cache folder without
 * creating them.
 */
#include "core/project_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.hpp"

namespace orvane {
namespace {

TEST(ProjectDir, FollowsXdgFoldersAndHome) {
  testing::IsolatedHome home;
  auto dirs = get_project_dir();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->data_dir, home.data_dir());
  EXPECT_EQ(dirs->cache_dir, home.cache_dir());
  EXPECT_FALSE(std::filesystem::exists(dirs->data_dir)) << "the lookup never creates folders";

  setenv("XDG_DATA_HOME", "/srv/data", 1);
  // A relative XDG path is ignored, so the cache folder stays the one under the isolated home.
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  dirs = get_project_dir();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->data_dir, "/srv/data/com.Tarnwick.Orvane");
  EXPECT_EQ(dirs->cache_dir, home.cache_dir());
}

}  // namespace
}  // namespace orvane
