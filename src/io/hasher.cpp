/*
 * Turns bytes into a lowercase hex digest, with the hash function picked at run time.
 * `Hasher::create` maps a kind to one of three wrappers around xxHash or OpenSSL state; the caller
 * then feeds it chunks through `update` in file order and asks for `hex_digest` last. `hash_file`
 * runs that sequence over a whole file, and a single table translates between kinds and their
 * names in both directions.
 */
#include "io/hasher.hpp"

#include <openssl/evp.h>
#include <xxhash.h>

#include <array>

#include <fmt/format.h>

#include "io/file_system.hpp"

namespace orvane {
namespace {

constexpr std::array<std::pair<HashKind, std::string_view>, 5> kNames = {{{HashKind::Xxh64, "xxh64"},
                                                                           {HashKind::Xxh128, "xxh128"},
                                                                           {HashKind::Xxh3, "xxh3"},
                                                                           {HashKind::Md5, "md5"},
                                                                           {HashKind::Sha1, "sha1"}}};

// Two digits per byte, zero-padded, so the text is always twice `size` long: bytes 0x0a 0xff give
// "0aff".
std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) text += fmt::format("{:02x}", bytes[i]);
  return text;
}

class Xxh64Hasher final : public Hasher {
 public:
  Xxh64Hasher() { XXH64_reset(state_, 0); }
  ~Xxh64Hasher() override { XXH64_freeState(state_); }
  void update(const void* bytes, std::size_t size) override { XXH64_update(state_, bytes, size); }
  std::string hex_digest() override {
    XXH64_canonical_t canonical;
    // The canonical form is big-endian, so the text is the same whatever the machine's byte order.
    XXH64_canonicalFromHash(&canonical, XXH64_digest(state_));
    return hex(canonical.digest, sizeof canonical.digest);
  }

 private:
  // Created by the member initializer, hence before the constructor body resets it.
  XXH64_state_t* state_ = XXH64_createState();
};

// XXH3 in its 64-bit or 128-bit form: one state type serves both.
class Xxh3Hasher final : public Hasher {
 public:
  // `wide_` is fixed here because reset, update and digest must all be of the same width for one
  // state.
  explicit Xxh3Hasher(bool wide) : wide_(wide) {
    if (wide_)
      XXH3_128bits_reset(state_);
    else
      XXH3_64bits_reset(state_);
  }
  ~Xxh3Hasher() override { XXH3_freeState(state_); }
  void update(const void* bytes, std::size_t size) override {
    if (wide_)
      XXH3_128bits_update(state_, bytes, size);
    else
      XXH3_64bits_update(state_, bytes, size);
  }
  std::string hex_digest() override {
    if (wide_) {
      XXH128_canonical_t canonical;
      XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_));
      return hex(canonical.digest, sizeof canonical.digest);
    }
    XXH64_canonical_t canonical;
    XXH64_canonicalFromHash(&canonical, XXH3_64bits_digest(state_));
    return hex(canonical.digest, sizeof canonical.digest);
  }

 private:
  bool wide_;
  XXH3_state_t* state_ = XXH3_createState();
};

class DigestHasher final : public Hasher {
 public:
  explicit DigestHasher(const EVP_MD* digest) { EVP_DigestInit_ex(context_, digest, nullptr); }
  ~DigestHasher() override { EVP_MD_CTX_free(context_); }
  void update(const void* bytes, std::size_t size) override { EVP_DigestUpdate(context_, bytes, size); }
  // Finalizing ends the context, so call this once, after the last `update`; the xxHash digests
  // leave their state usable.
  std::string hex_digest() override {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned size = 0;
    EVP_DigestFinal_ex(context_, digest.data(), &size);
    // Only the bytes the digest filled are printed: 16 for MD5 make 32 characters, 20 for SHA-1
    // make 40.
    return hex(digest.data(), size);
  }

 private:
  EVP_MD_CTX* context_ = EVP_MD_CTX_new();
};

}  // namespace

std::string_view hash_name(HashKind kind) {
  for (const auto& [known, name] : kNames)
    if (known == kind) return name;
  // The same fallback as in `Hasher::create`, so name and algorithm agree for a kind outside the
  // table.
  return "xxh64";
}

// The match is exact and case-sensitive: "md5" is found, "MD5" gives nullopt.
std::optional<HashKind> hash_kind_named(std::string_view name) {
  for (const auto& [kind, known] : kNames)
    if (known == name) return kind;
  return std::nullopt;
}

std::unique_ptr<Hasher> Hasher::create(HashKind kind) {
  switch (kind) {
    case HashKind::Xxh64: return std::make_unique<Xxh64Hasher>();
    case HashKind::Xxh128: return std::make_unique<Xxh3Hasher>(true);
    case HashKind::Xxh3: return std::make_unique<Xxh3Hasher>(false);
    case HashKind::Md5: return std::make_unique<DigestHasher>(EVP_md5());
    case HashKind::Sha1: return std::make_unique<DigestHasher>(EVP_sha1());
  }
  return std::make_unique<Xxh64Hasher>();
}

Result<std::string> hash_file(const std::filesystem::path& file, HashKind kind, bool from_disk) {
  const auto hasher = Hasher::create(kind);
  auto read = read_whole_file(file, from_disk, [&](std::string_view bytes) { hasher->update(bytes.data(), bytes.size()); });
  // A digest of the part read before a failure is never returned.
  if (!read) return fail(read.error());
  return hasher->hex_digest();
}

}  // namespace orvane
