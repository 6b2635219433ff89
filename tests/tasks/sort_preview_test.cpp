// The folder tree of a sort plan, as the sorting dialog lists it.

#include <gtest/gtest.h>

#include "tasks/sort_preview.hpp"

namespace orvane {
namespace {

TEST(PlanFolders, ListEachFolderBeforeThoseInsideItWithTheFilesBelowIt) {
  SortPlan plan;
  for (const char* destination : {"/out/Prod/B/z.jpg", "/out/Prod/A/x.mov", "/out/Prod/A/y.mov", "/out/Other/w.jpg",
                                  "/out/top.jpg"})
    plan.moves.push_back({"/unsorted/f", destination});
  const std::vector<PreviewFolder> expected = {
      {"Other", 0, 1}, {"Prod", 0, 3}, {"A", 1, 2}, {"B", 1, 1}};
  EXPECT_EQ(plan_folders(plan, "/out"), expected) << "a file straight in the output folder adds no folder";
}

}  // namespace
}  // namespace orvane
