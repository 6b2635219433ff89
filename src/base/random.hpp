#pragma once
// A fast per-thread pseudo-random number source for ids and temporary names.

#include <cstdint>

namespace orvane {

// Seeded once per thread from the operating system.
std::uint64_t random_u64();

}  // namespace orvane
