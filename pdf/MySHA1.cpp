/*
 * SHA-1 hashing through OpenSSL's EVP digest interface. A context wraps one EVP_MD_CTX, which the
 * constructor allocates and initialises; Update feeds bytes and Final writes the digest.
 * SHA1Buffer hashes one span in one go, and SHA1Hex spells a digest as two uppercase hex digits
 * per byte. Every OpenSSL failure throws EToolkitError.
 */
#include "pdf/MySHA1.h"

#include "pdf/Errors.h"
#include "pdf/OpenSslHandles.h"

namespace pagrin {

struct TSHA1Context::Impl {
  EvpMdCtxPtr ctx{EVP_MD_CTX_new()};
};

TSHA1Context::TSHA1Context() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ctx) throw EToolkitError("SHA-1: out of memory");
  Init();
}

TSHA1Context::~TSHA1Context() = default;

void TSHA1Context::Init() {
  if (EVP_DigestInit_ex(impl_->ctx.get(), EVP_sha1(), nullptr) != 1) {
    throw EToolkitError("SHA-1: initialisation failed");
  }
}

void TSHA1Context::Update(std::span<const uint8_t> data) {
  // An empty span skips the OpenSSL call and counts as success.
  if (!data.empty() && EVP_DigestUpdate(impl_->ctx.get(), data.data(), data.size()) != 1) {
    throw EToolkitError("SHA-1: update failed");
  }
}

TSHA1Digest TSHA1Context::Final() {
  TSHA1Digest digest{};
  unsigned int len = 0;
  // The length check makes sure the call filled the whole digest array. After Final, call Init
  // before hashing again.
  if (EVP_DigestFinal_ex(impl_->ctx.get(), digest.data(), &len) != 1 || len != digest.size()) {
    throw EToolkitError("SHA-1: final failed");
  }
  return digest;
}

TSHA1Digest SHA1Buffer(std::span<const uint8_t> data) {
  TSHA1Context ctx;
  ctx.Update(data);
  return ctx.Final();
}

std::string SHA1Hex(const TSHA1Digest& digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(40);
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string SHA1Hex(std::span<const uint8_t> data) {
  return SHA1Hex(SHA1Buffer(data));
}

}  // namespace pagrin
