/*
 * Checks RSA PKCS#1 v1.5 signature values with OpenSSL. A DER certificate is parsed for its key,
 * the value is opened with that public key to recover its DigestInfo, and the carried digest is
 * compared with one the caller computed. Only SHA-1 and SHA-256 are recognised, and for them the
 * DigestInfo must equal a fixed DER prefix byte for byte. The VerifyRsaSha1Value overloads turn
 * toolkit errors into False and clear OpenSSL's error queue before returning.
 */
#include "OpenSslChecks.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>

#include "Errors.h"

namespace pagrin {

namespace {

// The digests a signature may carry, with the DER DigestInfo that precedes the
// digest in an RSA PKCS#1 v1.5 value (RFC 8017, 9.2, note 1).
struct DigestKind {
  std::string_view oid;
  const EVP_MD* (*md)();
  // Only the first prefixLength bytes count; the SHA-1 entry leaves its last four bytes zero.
  std::array<uint8_t, 19> prefix;
  std::size_t prefixLength;
};
constexpr DigestKind kDigestKinds[] = {
    {"1.3.14.3.2.26",
     EVP_sha1,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14},
     15},
    {"2.16.840.1.101.3.4.2.1",
     EVP_sha256,
     {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
      0x05, 0x00, 0x04, 0x20},
     19},
};

const DigestKind* DigestKindForOid(std::string_view oid) {
  for (const DigestKind& k : kDigestKinds) {
    if (k.oid == oid) return &k;
  }
  return nullptr;
}

}  // namespace

X509Ptr ReadDerCertificate(std::span<const uint8_t> der) {
  // Empty input and input over 1 MiB are refused before parsing.
  if (der.empty() || der.size() > (1u << 20)) throw EToolkitError("no certificate");
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 moves p past what it parsed, so bytes left after the certificate also make it
  // unreadable.
  if (!cert || p != der.data() + der.size()) throw EToolkitError("the certificate is not readable");
  return cert;
}

std::string OidText(const ASN1_OBJECT* obj) {
  char buf[128];
  // The last argument 1 gives the dotted numeric form that kDigestKinds holds; text cut off by the
  // 128-byte buffer gives an empty string, which matches no kind.
  const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

const EVP_MD* DigestForOid(std::string_view oid) {
  const DigestKind* kind = DigestKindForOid(oid);
  return kind != nullptr ? kind->md() : nullptr;
}

RsaSignedDigest OpenRsaPkcs1Value(EVP_PKEY* key, std::span<const uint8_t> value) {
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    throw EToolkitError("no RSA key");
  }
  const EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // The recovered value is no longer than the key size; payloadLen comes back as its real length.
  std::vector<uint8_t> payload(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
  std::size_t payloadLen = payload.size();
  if (!ctx || value.empty() || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_verify_recover(ctx.get(), payload.data(), &payloadLen, value.data(), value.size()) !=
          1) {
    throw EToolkitError("the signature value does not open with the key");
  }
  payload.resize(payloadLen);
  const unsigned char* p = payload.data();
  const X509SigPtr digestInfo(d2i_X509_SIG(nullptr, &p, static_cast<long>(payload.size())));
  if (!digestInfo || p != payload.data() + payload.size()) throw EToolkitError("bad DigestInfo");
  const X509_ALGOR* alg = nullptr;
  const ASN1_OCTET_STRING* carried = nullptr;
  X509_SIG_get0(digestInfo.get(), &alg, &carried);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
  RsaSignedDigest out;
  const uint8_t* d = ASN1_STRING_get0_data(carried);
  out.digest.assign(d, d + ASN1_STRING_length(carried));
  // For an unknown algorithm md stays as RsaSignedDigest sets it and the form check is skipped.
  if (const DigestKind* kind = DigestKindForOid(OidText(oid))) {
    out.md = kind->md();
    const auto prefix = std::span(kind->prefix).first(kind->prefixLength);
    // For SHA-256 the payload must be exactly 19 + 32 = 51 bytes starting with the listed prefix,
    // so a DigestInfo that parses but is encoded differently, such as one without the NULL
    // parameters, is refused.
    if (payload.size() != prefix.size() + static_cast<std::size_t>(EVP_MD_get_size(out.md)) ||
        !std::equal(prefix.begin(), prefix.end(), payload.begin())) {
      throw EToolkitError("DigestInfo not in its DER form");
    }
  }
  return out;
}

bool VerifyRsaSha1Value(std::span<const uint8_t> certDer, const SHA1Digest& digest,
                        std::span<const uint8_t> value) {
  X509Ptr cert;
  try {
    cert = ReadDerCertificate(certDer);
  } catch (const EToolkitError&) {
    // Drops errors the failed parse left in OpenSSL's queue.
    ERR_clear_error();
    return false;  // no certificate
  }
  // The key returned by X509_get0_pubkey belongs to cert, which lives until this call returns.
  return VerifyRsaSha1Value(X509_get0_pubkey(cert.get()), digest, value);
}

bool VerifyRsaSha1Value(EVP_PKEY* key, const SHA1Digest& digest, std::span<const uint8_t> value) {
  bool ok = false;
  try {
    const RsaSignedDigest opened = OpenRsaPkcs1Value(key, value);
    // A SHA-256 signature over the same data gives False, as both the algorithm and the digest
    // bytes must match.
    ok = opened.md == EVP_sha1() &&
         std::equal(opened.digest.begin(), opened.digest.end(), digest.begin(), digest.end());
  } catch (const EToolkitError&) {
    // no RSA key, or a value that is no signature under the key
  }
  ERR_clear_error();
  return ok;
}

}  // namespace pagrin
