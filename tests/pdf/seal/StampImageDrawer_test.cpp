// The signer draws its stamp through the drawer this target installs.
#include "StampImageDrawer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Hex.h"
#include "VuZUVSigner.h"
#include "UStampImage.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

// Builds a one-page image PDF from a blank 595 x 842 bilevel page at 72 dpi and returns the raw
// bytes of its stream.
std::string OnePagePdf() {
  Bitmap page(595, 842, PixelFormat::pf1bit);
  TVuZUVDocument doc;
  doc.AddPageImage(page, 72);
  EXPECT_TRUE(doc.GenerateImagePDF(0));
  return doc.RawStream().ToString();
}

std::string PlainCertificateHex(const test::TempDir& work) {
  const auto der = work / "c.der";
  // Makes a short-lived self-signed RSA certificate with openssl, reads the DER file back in
  // binary and returns it hex-encoded; on failure the command's output is shown.
  const auto r = test::RunCommand(
      "openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=Seal "
      "-days 1 -keyout '" +
      (work / "k.pem").string() + "' -outform DER -out '" + der.string() + "' 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::ifstream in(der, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  return HexEncode(bytes);
}

TEST(SignerStampDrawer, SignerWithoutDrawerFailsAndWithItDrawsTheSquareStamp) {
  test::TempDir work;
  const std::string hex = PlainCertificateHex(work);
  const std::string pdf = OnePagePdf();
  // Each signer loads the same file and requests stamp source 1, type 3 on page 1; the first step
  // returns 0 on failure and 1 on success.
  auto sign = [&](TVuZUVSigner& s) {
    TMemoryStream src(pdf);
    EXPECT_TRUE(s.LoadPDFStream(src));
    s.Stamp().StampSource = 1;
    s.Stamp().StampType = 3;
    s.PageNo = 1;
    return s.DoSignByQPStep1(hex, "20260102030405", "id");
  };

  // With no drawer installed, the first step fails with the stamp-image error.
  SetStampImageDrawer({});
  TVuZUVSigner without;
  EXPECT_EQ(sign(without), 0);
  EXPECT_EQ(NativeToStr(without.ErrorMessage()), "读取电子印章图像失败!");

  InstallStampImageDrawer();
  TVuZUVSigner with;
  ASSERT_EQ(sign(with), 1) << NativeToStr(with.ErrorMessage());
  // 30 mm at 200 dpi, drawn once; the empty type was normalised to "未分类".
  EXPECT_EQ(with.Stamp().StampImage.Width(), SquareStampGeometryFor(200).side);
  EXPECT_EQ(NativeToStr(with.Stamp().SigType), "未分类");
  EXPECT_EQ(with.Stamp().SigTypeCode, "00000000");
  const std::string file = with.PdfStream().ToString();
  // The stamp image's width must appear in the signed file next to /SMask.
  EXPECT_NE(file.find("/Width " + std::to_string(with.Stamp().StampImage.Width()) + "/SMask"),
            std::string::npos);
  // Removing the drawer again keeps it from affecting later tests.
  SetStampImageDrawer({});
}

}  // namespace
}  // namespace pagrin
