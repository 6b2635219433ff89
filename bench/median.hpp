#pragma once
// The median of a benchmark's figures: a pair's ratio on a noisy machine is read from the middle
// of many pairs, not their mean.

#include <algorithm>
#include <cstddef>
#include <vector>

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
