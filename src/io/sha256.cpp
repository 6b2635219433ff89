/*
 * Wraps an OpenSSL digest context that is set up on construction, fed by update and closed by
 * hex_digest. Any OpenSSL failure goes to fatal, so callers have no error to handle.
 */
#include "io/sha256.hpp"

#include <openssl/evp.h>

#include <array>

#include "base/error.hpp"

namespace orvane {

struct Sha256::Context {
  // May be null; the constructor checks it before first use, and EVP_MD_CTX_free accepts null.
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

// OpenSSL fails these calls only when it cannot allocate or its library is broken.
Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) fatal("SHA-256 unavailable");
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) fatal("SHA-256 update failed");
}

std::string Sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1) fatal("SHA-256 digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xa7 becomes "a7".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

}  // namespace orvane
