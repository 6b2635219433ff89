#pragma once
// Checksums of file contents for verified copies: one interface over xxHash (XXH64, XXH3, XXH128)
// and OpenSSL's MD5 and SHA-1, fed as bytes are read, each digest in the lowercase hexadecimal
// form xxhsum, md5sum and sha1sum print and ASC MHL stores.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvane {

enum class HashKind { Xxh64, Xxh128, Xxh3, Md5, Sha1 };

// The name a user types and ASC MHL uses for its element: "xxh64", "xxh128", "xxh3", "md5", "sha1".
std::string_view hash_name(HashKind kind);
std::optional<HashKind> hash_kind_named(std::string_view name);

class Hasher {
 public:
  virtual ~Hasher() = default;
  virtual void update(const void* bytes, std::size_t size) = 0;
  // The digest of everything fed so far; the hasher is spent afterwards.
  virtual std::string hex_digest() = 0;

  static std::unique_ptr<Hasher> create(HashKind kind);
};

// The digest of `file`'s contents. With `from_disk`, read from the disk rather than from the page
// cache where the system allows it: an independent read, unlike the one that fed a copy.
Result<std::string> hash_file(const std::filesystem::path& file, HashKind kind, bool from_disk);

}  // namespace orvane
