/*
 * Builds the shared test material with external tools and the program's own document set. The
 * openssl certificate and key are made once and kept in function statics. Noise bitmaps come from
 * a seeded generator, so the same seed gives the same bitmap. Image PDFs are saved through a fresh
 * document list, and one is signed on the test card. Ghostscript writes text PDFs, and openssl
 * pkeyutl signs a host digest. A failing command only records a non-fatal expectation with the
 * tool's output, so the helper goes on and returns what it can.
 */
#include "CoreTestSupport.h"

#include <random>

#include "Bitmap.h"
#include "Hex.h"
#include "MyEpCAWrapper.h"
#include "Registry.h"
#include "UNativeString.h"
#include "UVuZUVDocs.h"
#include "VuZUV.h"
#include "VuZUVSigner.h"

namespace pagrin::test {

const TestCertificate& SharedCertificate() {
  // The folder is static so the key and certificate files stay for the whole process. The lambda
  // runs only on the first call.
  static TempDir dir;
  static const TestCertificate cert = [] {
    TestCertificate c;
    c.keyPem = dir.path() / "key.pem";
    c.certPem = dir.path() / "cert.pem";
    c.certDer = dir.path() / "cert.der";
    // -nodes leaves the key unencrypted, so the later pkeyutl call needs no passphrase. -utf8 lets
    // the Chinese common name into the subject.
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

Bitmap NoiseBitmap(int w, int h, PixelFormat f, unsigned seed) {
  Bitmap bmp(w, h, f);
  // A fixed seed gives the same byte sequence on every run. Only the low 8 bits of each draw are
  // kept.
  std::mt19937 rng(seed);
  // Filling up to RowBytes rather than the width covers every stored byte of a row, whatever the
  // pixel format.
  for (int y = 0; y < h; ++y)
    for (std::size_t i = 0; i < bmp.RowBytes(); ++i) bmp.Row(y)[i] = static_cast<uint8_t>(rng());
  return bmp;
}

std::string OwnImagePdf(std::vector<std::pair<Bitmap, int>> pages) {
  UVuZUVDocs::TVuZUVList list;
  UVuZUVDocs::TVuZUVDoc& doc = list.Add();
  for (auto& [bmp, dpi] : pages) {
    auto& page = doc.AddPage();
    page.SetScanedBmp(ShareBitmap(std::move(bmp)));
    page.Resolution = dpi;
  }
  EXPECT_TRUE(doc.SavePDFBindScanner("Virtual Scanner", ""));
  return doc.PDFStream().ToString();
}

std::string CardSignedPdf() {
  SharedToken();
  RegistryStore::CurrentUser().WriteString(TMyEpCAWrapper::kSettingsKey,
                                           TMyEpCAWrapper::kLibraryValue, PAGRIN_SCACLIENT_LIB);
  UVuZUVDocs::TVuZUVList list;
  UVuZUVDocs::TVuZUVDoc& doc = list.Add();
  auto& page = doc.AddPage();
  page.SetScanedBmp(ShareBitmap(Bitmap(400, 600, PixelFormat::pf1bit)));
  page.Resolution = 200;
  EXPECT_TRUE(doc.SavePDFBindScanner("Virtual Scanner", ""));
  TMemoryStream out;
  NativeString code, message;
  EXPECT_TRUE(doc.DoSign(out, TestToken::kPin, "00000001", StrToNative("发票"), code, message))
      << NativeToStr(message);
  return out.ToString();
}

void GhostscriptPdf(const std::filesystem::path& file, const std::string& postscript) {
  const auto gs = RunCommandWithStderr("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " +
                                       Quote(file) + " -c " + Quote(postscript));
  EXPECT_EQ(gs.exitCode, 0) << gs.output;
}

std::string DigestBytes(const std::string& digestHex) {
  // Masking with ~1 drops a trailing odd digit, so 41 digits decode as 40, giving 20 bytes.
  // value() throws if decoding fails.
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
  // Every stamp gets the same StampBitmap image whatever its settings, and the text out-parameter
  // is left untouched.
  SetStampImageDrawer([](StampSettings& stamp, std::string&) {
    stamp.StampImage = StampBitmap();
    return 1;
  });
}

ScopedSquareStampDrawer::~ScopedSquareStampDrawer() {
  // An empty function removes the drawer; it does not restore a drawer that was installed before
  // this object.
  SetStampImageDrawer({});
}

}  // namespace pagrin::test
