// Shared pieces of the workbench tests: a signer certificate with a Chinese
// common name made by openssl, image PDFs written by the document set, a PDF
// signed with the test card, text PDFs made by Ghostscript, the host side of
// two-step signing, and a square stamp drawer in place of the seal target.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/CaTestSupport.h"
#include "Bitmap.h"
#include "pdf/ImagePdfTestSupport.h"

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

// A bitmap of pseudo-random bytes, the same for the same seed.
Bitmap NoiseBitmap(int w, int h, PixelFormat f, unsigned seed);

// An image PDF written by the document set: one page per (bitmap, dpi).
std::string OwnImagePdf(std::vector<std::pair<Bitmap, int>> pages);

// A white bilevel page (400 x 600 at 200 dpi) written by the document set and
// signed with the SoftHSM2 test card; the card's CA client library is set in
// the settings. The caller installs the stamp drawer.
std::string CardSignedPdf();

// Runs Ghostscript's pdfwrite on a PostScript program into `file`.
void GhostscriptPdf(const std::filesystem::path& file, const std::string& postscript);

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
