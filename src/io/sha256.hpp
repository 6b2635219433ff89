#pragma once
// SHA-256 digests fed piece by piece, so a download can be checked while it streams to disk.

#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far as 64 lower-case hexadecimal digits; ends the digest.
  std::string hex_digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace orvane
