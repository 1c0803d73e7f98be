// Shared pieces of the workbench core tests: a signer certificate with a
// Chinese common name made by openssl, a one-page image PDF, the host side of
// two-step signing, and a square stamp drawer in place of the seal target.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pdf/CaTestSupport.h"
#include "pdf/ImagePdfTestUtil.h"

namespace pagrin::test {

// A self-signed 1024-bit RSA certificate made once per test process with
// `openssl req -x509`: common name kCommonName (UTF-8), serial 0x01AB.
struct TestCertificate {
  static constexpr const char* kCommonName = "测试签名人";
  static constexpr const char* kSerialHex = "01AB";
  std::filesystem::path keyPem, certPem, certDer;
  std::string hex;  // the DER bytes in upper-case hex, as a host sends them
};
const TestCertificate& SharedCertificate();

// RSA PKCS#1 v1.5 over the SHA-1 DigestInfo of the digest (40 hex digits),
// made by `openssl pkeyutl -sign -pkeyopt digest:sha1`, in upper-case hex.
std::string HostSignature(const std::string& digestHex, const std::filesystem::path& keyPem);

// The bytes of 40 hex digits.
std::string DigestBytes(const std::string& digestHex);

// Installs a drawer that gives every stamp a 60 x 60 framed square, for the
// lifetime of the object.
class ScopedSquareStampDrawer {
 public:
  ScopedSquareStampDrawer();
  ~ScopedSquareStampDrawer();
  ScopedSquareStampDrawer(const ScopedSquareStampDrawer&) = delete;
  ScopedSquareStampDrawer& operator=(const ScopedSquareStampDrawer&) = delete;
};

}  // namespace pagrin::test
