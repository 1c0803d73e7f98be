#include "CoreTestSupport.h"

#include "Bitmap.h"
#include "Hex.h"
#include "VuZUV.h"
#include "VuZUVSigner.h"

namespace pagrin::test {

const TestCertificate& SharedCertificate() {
  static TempDir dir;
  static const TestCertificate cert = [] {
    TestCertificate c;
    c.keyPem = dir.path() / "key.pem";
    c.certPem = dir.path() / "cert.pem";
    c.certDer = dir.path() / "cert.der";
    const auto made = RunCommandWithStderr(
        "openssl req -x509 -newkey rsa:1024 -nodes -utf8 -days 3650 -set_serial 0x01AB -subj " +
        Quote(std::string("/O=Pagrin Test/CN=") + TestCertificate::kCommonName) + " -keyout " +
        Quote(c.keyPem) + " -out " + Quote(c.certPem));
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const auto der = RunCommandWithStderr("openssl x509 -in " + Quote(c.certPem) +
                                          " -outform DER -out " + Quote(c.certDer));
    EXPECT_EQ(der.exitCode, 0) << der.output;
    c.hex = HexEncode(ReadBytes(c.certDer));
    return c;
  }();
  return cert;
}

std::string DigestBytes(const std::string& digestHex) {
  const std::vector<uint8_t> bytes =
      HexDecode(std::string_view(digestHex).substr(0, digestHex.size() & ~std::size_t{1})).value();
  return std::string(bytes.begin(), bytes.end());
}

std::string HostSignature(const std::string& digestHex, const std::filesystem::path& keyPem) {
  TempDir work;
  WriteBytes(work.path() / "digest.bin", DigestBytes(digestHex));
  const auto r = RunCommandWithStderr(
      "openssl pkeyutl -sign -inkey " + Quote(keyPem) + " -pkeyopt digest:sha1 -in " +
      Quote(work.path() / "digest.bin") + " -out " + Quote(work.path() / "sig.bin"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return HexEncode(ReadBytes(work.path() / "sig.bin"));
}

ScopedSquareStampDrawer::ScopedSquareStampDrawer() {
  SetStampImageDrawer([](TStampSettings& stamp, std::string&) {
    Bitmap bmp(60, 60, PixelFormat::pf1bit);
    for (int i = 0; i < 60; ++i) {
      for (int j = 0; j < 4; ++j) {
        bmp.SetBit(i, j, true);
        bmp.SetBit(i, 59 - j, true);
        bmp.SetBit(j, i, true);
        bmp.SetBit(59 - j, i, true);
      }
    }
    stamp.StampImage = std::move(bmp);
    return 1;
  });
}

ScopedSquareStampDrawer::~ScopedSquareStampDrawer() {
  SetStampImageDrawer({});
}

}  // namespace pagrin::test
