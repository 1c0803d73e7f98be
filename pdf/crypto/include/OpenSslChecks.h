// The toolkit's checks over OpenSSL: reading a DER certificate whole, the
// digests signatures may carry, and RSA PKCS#1 v1.5 signature values (RFC
// 8017, 8.2.2) opened the way the standard verifies them. One check serves the
// signer, before it embeds a value, and the verification of adbe.x509.rsa_sha1.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MySHA1.h"
#include "OpenSslHandles.h"

namespace pagrin {

// A certificate from the whole of `der` (trailing bytes refused); raises
// EToolkitError for no bytes, more than 1 MiB, or bytes that are no certificate.
X509Ptr ReadDerCertificate(std::span<const uint8_t> der);

// The dotted form of an object identifier; empty when it does not fit 127 characters.
std::string OidText(const ASN1_OBJECT* obj);

// The digest of a dotted algorithm identifier that signatures may carry
// (SHA-1, SHA-256); null for any other.
const EVP_MD* DigestForOid(std::string_view oid);

// What an RSA PKCS#1 v1.5 signature value holds once opened with the key.
struct RsaSignedDigest {
  const EVP_MD* md = nullptr;   // null: a digest algorithm not supported
  std::vector<uint8_t> digest;  // the digest the value carries
};

// Opens the value with the RSA key, checking the type-1 padding in full, and
// reads the DigestInfo under it. A supported digest counts only in its exact
// DER form (NULL parameters), as the standard's verification re-encodes and
// compares. A key that is no RSA key, a value that does not open, or one that
// holds no DigestInfo raises EToolkitError.
RsaSignedDigest OpenRsaPkcs1Value(EVP_PKEY* key, std::span<const uint8_t> value);

// True when `value` is an RSA PKCS#1 v1.5 signature (the DER DigestInfo of
// SHA-1 with NULL parameters) of `digest` under the public key of the DER
// certificate.
bool VerifyRsaSha1Value(std::span<const uint8_t> certDer, const SHA1Digest& digest,
                        std::span<const uint8_t> value);
// The same with the key itself (a certificate's public key, decoded once).
bool VerifyRsaSha1Value(EVP_PKEY* key, const SHA1Digest& digest, std::span<const uint8_t> value);

}  // namespace pagrin
