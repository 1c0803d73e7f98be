/*
 * Computes SHA-1 digests through OpenSSL's EVP interface, either step by step with SHA1Context
 * (construct, Update any number of times, Final) or in one call over a buffer, and gives their hex
 * text.
 */
#include "MySHA1.h"

#include "Errors.h"
#include "Hex.h"
#include "OpenSslHandles.h"

namespace pagrin {

struct SHA1Context::Impl {
  EvpMdCtxPtr ctx{EVP_MD_CTX_new()};
};

SHA1Context::SHA1Context() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ctx) throw EToolkitError("SHA-1: out of memory");
  // A new object has already started a digest and is ready for Update.
  Init();
}

SHA1Context::~SHA1Context() = default;

void SHA1Context::Init() {
  if (EVP_DigestInit_ex(impl_->ctx.get(), EVP_sha1(), nullptr) != 1) {
    throw EToolkitError("SHA-1: initialisation failed");
  }
}

void SHA1Context::Update(std::span<const uint8_t> data) {
  // Empty input makes no OpenSSL call and cannot fail.
  if (!data.empty() && EVP_DigestUpdate(impl_->ctx.get(), data.data(), data.size()) != 1) {
    throw EToolkitError("SHA-1: update failed");
  }
}

// Final does not restart the digest; Init must be called before the object is used again.
SHA1Digest SHA1Context::Final() {
  SHA1Digest digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx.get(), digest.data(), &len) != 1 || len != digest.size()) {
    throw EToolkitError("SHA-1: final failed");
  }
  return digest;
}

SHA1Digest SHA1Buffer(std::span<const uint8_t> data) {
  SHA1Context ctx;
  ctx.Update(data);
  return ctx.Final();
}

std::string SHA1Hex(const SHA1Digest& digest) {
  return HexEncode(digest);
}

std::string SHA1Hex(std::span<const uint8_t> data) {
  return SHA1Hex(SHA1Buffer(data));
}

}  // namespace pagrin
