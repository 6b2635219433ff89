// Hashing speed on one core, per checksum an import can use: the bytes per second one thread
// feeds a hasher from memory, which bounds how fast a verified copy can go.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "io/hasher.hpp"

namespace {

using orvane::HashKind;

void hash_in_memory(benchmark::State& state, HashKind kind) {
  std::string bytes(std::size_t{64} << 20, '\0');
  std::uint64_t value = 0x9e3779b97f4a7c15u;
  for (char& byte : bytes) byte = static_cast<char>(value = value * 6364136223846793005u + 1442695040888963407u);
  constexpr std::size_t kChunk = std::size_t{1} << 16;  // what a copy feeds at a time
  for (auto _ : state) {
    auto hasher = orvane::Hasher::create(kind);
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) hasher->update(bytes.data() + at, kChunk);
    benchmark::DoNotOptimize(hasher->hex_digest());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(hash_in_memory, xxh64, HashKind::Xxh64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hash_in_memory, xxh3, HashKind::Xxh3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hash_in_memory, xxh128, HashKind::Xxh128)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hash_in_memory, md5, HashKind::Md5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hash_in_memory, sha1, HashKind::Sha1)->Unit(benchmark::kMillisecond);

}  // namespace
