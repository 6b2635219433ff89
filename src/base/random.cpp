#include "base/random.hpp"

#include <exception>
#include <random>

namespace orvane {

std::uint64_t random_u64() {
  // SplitMix64: tiny state, fast, statistically sound for ids and temporary names.
  thread_local std::uint64_t state = [] {
    try {
      std::random_device device;
      return (std::uint64_t{device()} << 32) ^ device();
    } catch (const std::exception&) {
      return std::uint64_t{0x9E3779B97F4A7C15ULL};
    }
  }();
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace orvane
