// TVuZUVSigner: the incremental signature update (exact layout, numbering and
// byte range), one-step signing with the PKCS#12 file and the SoftHSM2 card,
// two-step signing with openssl as the host, the form-dictionary cases and the
// error codes. Outside tools check every signed file: qpdf --check, pdfsig and
// openssl dgst -verify over the two signed ranges.
#include "VuZUVSigner.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "Errors.h"
#include "Hex.h"
#include "MyEpCAWrapper.h"
#include "MySHA1.h"
#include "Registry.h"
#include "pdf/CaTestSupport.h"
#include "pdf/ImagePdfTestSupport.h"
#include "pdf/PdfDocTestSupport.h"
#include "pdf/SignedPdfTestSupport.h"

namespace pagrin {
namespace {

using test::Quote;
using test::RunCommandWithStderr;
using test::SharedToken;
using test::TempDir;
using test::TestToken;

// 2026-01-02 03:04:05 in UTC+8.
constexpr std::time_t kSignTime = 1767294245;
constexpr const char* kSignTime14 = "20260102030405";
constexpr const char* kPdfDate = "D:20260102030405+08'00'";

std::string ReadFileText(const std::filesystem::path& file) {
  const std::vector<uint8_t> b = test::ReadBytes(file);
  return std::string(b.begin(), b.end());
}

std::string OwnImagePdf() { return test::OneImagePagePdf(); }

using test::ContentsValue;
using test::ReadByteRange;
using test::StampBitmap;
using Ranges = test::SignedRanges;

// qpdf --check, pdfsig's ranges and openssl dgst -verify over the two ranges
// with the fixture certificate's key, then our own verifier.
void CheckSignedFile(const std::string& file) {
  TempDir work;
  const auto pdf = work.path() / "signed.pdf";
  test::WriteBytes(pdf, file);
  const auto qpdf = RunCommandWithStderr("qpdf --check " + Quote(pdf));
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;

  const Ranges r = ReadByteRange(file);
  EXPECT_EQ(r.br3 + r.br4, static_cast<int64_t>(file.size()));
  EXPECT_EQ(file[static_cast<std::size_t>(r.br2)], '<');
  EXPECT_EQ(file[static_cast<std::size_t>(r.br3 - 1)], '>');
  const auto sig = RunCommandWithStderr("pdfsig " + Quote(pdf));
  EXPECT_NE(sig.output.find("Signature #1"), std::string::npos) << sig.output;
  EXPECT_EQ(sig.output.find("Signature #2"), std::string::npos) << sig.output;
  EXPECT_NE(sig.output.find("Signed Ranges: [0 - " + std::to_string(r.br2) + "], [" +
                            std::to_string(r.br3) + " - " + std::to_string(file.size()) + "]"),
            std::string::npos)
      << sig.output;

  EXPECT_TRUE(test::OpensslVerifiesSignedPdf(file, SharedToken().certPem()));

  // Our own discovery and verification agree.
  TVuZUVSigner verifier;
  verifier.FindSigOnLoad = true;
  TMemoryStream src(file);
  ASSERT_TRUE(verifier.LoadPDFStream(src));
  EXPECT_EQ(verifier.SigCount(), 1);
  EXPECT_TRUE(verifier.DoVerify(1)) << NativeToStr(verifier.ErrorMessage());
}

// `reader` loads `file` and finds `count` signatures, each of which verifies.
void ExpectSignaturesVerify(TVuZUVSigner& reader, const std::string& file, int count) {
  reader.FindSigOnLoad = true;
  TMemoryStream src(file);
  ASSERT_TRUE(reader.LoadPDFStream(src)) << NativeToStr(reader.ErrorMessage());
  ASSERT_EQ(reader.SigCount(), count);
  for (int i = 1; i <= count; ++i) {
    EXPECT_TRUE(reader.DoVerify(i)) << i << NativeToStr(reader.ErrorMessage());
  }
}

// openssl refuses the value once one byte inside either signed range changes.
void CheckTamperingIsDetected(const std::string& file) {
  TempDir work;
  const Ranges r = ReadByteRange(file);
  const auto key = RunCommandWithStderr("openssl x509 -in " + Quote(SharedToken().certPem()) +
                                        " -pubkey -noout -out " + Quote(work.path() / "pub.pem"));
  ASSERT_EQ(key.exitCode, 0) << key.output;
  test::WriteBytes(work.path() / "value.bin", ContentsValue(file, r.br2));
  for (const int64_t at : {int64_t{100}, r.br2 - 1, r.br3, static_cast<int64_t>(file.size()) - 1}) {
    SCOPED_TRACE(at);
    std::string changed = file;
    changed[static_cast<std::size_t>(at)] ^= 0x01;
    test::WriteBytes(work.path() / "ranges.bin",
                     changed.substr(0, static_cast<std::size_t>(r.br2)) +
                         changed.substr(static_cast<std::size_t>(r.br3)));
    const auto v = RunCommandWithStderr(
        "openssl dgst -sha1 -verify " + Quote(work.path() / "pub.pem") + " -signature " +
        Quote(work.path() / "value.bin") + " " + Quote(work.path() / "ranges.bin"));
    EXPECT_NE(v.output.find("Verification failure"), std::string::npos) << v.output;
  }
}

class Signer : public ::testing::Test {
 protected:
  void SetUp() override { token_ = &SharedToken(); }

  // A signer on `pdf` with the supplied stamp, page 1 and the fixed clock.
  void Prepare(TVuZUVSigner& s, const std::string& pdf) {
    TMemoryStream src(pdf);
    ASSERT_TRUE(s.LoadPDFStream(src));
    s.Stamp().StampSource = 2;
    s.Stamp().StampType = 3;
    s.Stamp().StampImage = StampBitmap();
    s.Stamp().SigType = StrToNative("发票");
    s.Stamp().SigTypeCode = "00000001";
    s.PageNo = 1;
    s.SetClock([] { return kSignTime; });
  }
  void UsePfx(TVuZUVSigner& s) {
    s.SetCertURL("PFX:" + token_->pfx().string());
    s.SetCertPassword(TestToken::kPfxPassword);
    ASSERT_EQ(s.LoadCert(), 1);
  }
  std::string SignWithPfx(const std::string& pdf) {
    TVuZUVSigner s;
    Prepare(s, pdf);
    UsePfx(s);
    EXPECT_EQ(s.DoSign(), 1) << NativeToStr(s.ErrorMessage());
    return s.PdfStream().ToString();
  }
  // The host side of two-step signing: PKCS#1 v1.5 over DigestInfo(SHA-1, digest).
  std::string HostSign(const std::string& upperHexDigest, const std::filesystem::path& keyPem) {
    TempDir work;
    const std::vector<uint8_t> digest = HexDecode(upperHexDigest.substr(0, 40)).value();
    test::WriteBytes(work.path() / "digest.bin", std::string(digest.begin(), digest.end()));
    const auto r = RunCommandWithStderr(
        "openssl pkeyutl -sign -inkey " + Quote(keyPem) + " -pkeyopt digest:sha1 -in " +
        Quote(work.path() / "digest.bin") + " -out " + Quote(work.path() / "sig.bin"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return HexEncode(test::ReadBytes(work.path() / "sig.bin"));
  }
  std::filesystem::path FixtureKey() {
    const auto key = keyDir_.path() / "key.pem";
    if (!std::filesystem::exists(key)) {
      const auto r = RunCommandWithStderr(
          "openssl pkcs12 -in " + Quote(token_->pfx()) +
          " -nocerts -nodes -passin pass:" + TestToken::kPfxPassword + " -out " + Quote(key));
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    return key;
  }

  const TestToken* token_ = nullptr;
  TempDir keyDir_;
};

TEST_F(Signer, OneStepUpdateIsTheOldFileFollowedByTheExactUpdate) {
  const std::string old = OwnImagePdf();
  TVuZUVDocument probe;
  TMemoryStream src(old);
  ASSERT_TRUE(probe.LoadFromStream(src));
  const int last = probe.LastID();
  const int root = probe.RootID();
  const int page = probe.GetPageID(1);

  TVuZUVSigner s;
  Prepare(s, old);
  UsePfx(s);
  ASSERT_EQ(s.DoSign(), 1) << NativeToStr(s.ErrorMessage());
  const std::string file = s.PdfStream().ToString();
  ASSERT_EQ(file.compare(0, old.size(), old), 0);
  EXPECT_EQ(s.PdfSize(), static_cast<int64_t>(file.size()));
  EXPECT_EQ(s.ByteRange3() + s.ByteRange4(), s.PdfSize());
  EXPECT_EQ(s.ByteRange3() - s.ByteRange2(), 266);

  // Objects in writing order, with their numbers counted from the old last number.
  const std::string update = file.substr(old.size());
  std::vector<int> order;
  static const std::regex obj(R"((?:^|\n)(\d+) 0 obj)");
  for (auto it = std::sregex_iterator(update.begin(), update.end(), obj);
       it != std::sregex_iterator(); ++it) {
    order.push_back(std::stoi((*it)[1]));
  }
  const int widget = last + 1, sig = last + 2, frm = last + 3, n = last + 4, acro = last + 5,
            fields = last + 6, dr = last + 7, font = last + 8, dsz = last + 9, annots = last + 10,
            n2 = last + 11, image = last + 12, smask = last + 13, cs = last + 14,
            palette = last + 15;
  EXPECT_EQ(order, (std::vector<int>{page, annots, font, image, smask, cs, palette, n, frm, acro,
                                     fields, dr, dsz, n2, sig, widget, root}));

  const std::string owner = "DUDU_" + s.SignerCert().CommonName();
  EXPECT_EQ(s.SigOwner.rfind(owner, 0), 0u);
  const std::string name = s.SigOwner + "_" + kPdfDate + "_[00000001_" + StrToNative("发票") + "]";
  EXPECT_NE(update.find(std::to_string(acro) + " 0 obj<</SigFlags 3/DA(/Helv 0 Tf 0 g )/Fields " +
                        std::to_string(fields) + " 0 R/DR " + std::to_string(dr) + " 0 R>>"),
            std::string::npos);
  EXPECT_NE(update.find(std::to_string(dr) + " 0 obj<</Font<</Helv " + std::to_string(font) +
                        " 0 R>>/XObject<</DSz " + std::to_string(dsz) + " 0 R>>>>"),
            std::string::npos);
  EXPECT_NE(update.find("/Rect[510.5 -0.5 595.5 84.5]/Subtype/Widget/F 196/M(" +
                        std::string(kPdfDate) + ")/P " + std::to_string(page) + " 0 R/T"),
            std::string::npos)
      << update.substr(update.find("/Rect"), 300);
  EXPECT_NE(update.find("/DA(/Helv 0 Tf 0 g)/FT/Sig/Type/Annot/MK<<>>/AP<</N " + std::to_string(n) +
                        " 0 R>>"),
            std::string::npos);
  EXPECT_NE(update.find("/SubFilter/adbe.x509.rsa_sha1/Location"), std::string::npos);
  EXPECT_NE(update.find("/Formtype 1/BBox[0 0 100 100]"), std::string::npos);
  EXPECT_NE(update.find("/FormType 1/Matrix[1 0 0 1 0 0]"), std::string::npos);
  EXPECT_NE(update.find("/Reason(<NONE>)/ContactInfo(<NONE>)/Type/Sig"), std::string::npos);
  // The name holds GBK text, so it is written as a UTF-16 hex string.
  EXPECT_NE(update.find("/Name<" + UnicodeTextPrefix() + TextToUnicodeHex(name) + ">"),
            std::string::npos);

  // /Contents: 04 81 80, the 128-byte value in lower-case hex, then the two spare zeros.
  const std::string contents = file.substr(static_cast<std::size_t>(s.ByteRange2()), 266);
  EXPECT_EQ(contents.substr(0, 7), "<048180");
  EXPECT_EQ(contents.substr(263), "00>");
  EXPECT_TRUE(std::regex_match(contents.substr(7, 256), std::regex("[0-9a-f]{256}")));

  // Reproducible: the same time and key give the same file.
  EXPECT_EQ(SignWithPfx(old), file);
  CheckSignedFile(file);
  CheckTamperingIsDetected(file);

  // pdftoppm draws the half-transparent red frame in the bottom-right 85 x 85 pt square.
  TempDir work;
  test::WriteBytes(work.path() / "s.pdf", file);
  const auto r =
      RunCommandWithStderr("pdftoppm -r 72 -f 1 -l 1 -singlefile " + Quote(work.path() / "s.pdf") +
                           " " + Quote(work.path() / "page"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string ppm = ReadFileText(work.path() / "page.ppm");
  ASSERT_EQ(ppm.rfind("P6\n595 842\n255\n", 0), 0u);
  auto pixel = [&ppm](int x, int y) {
    const std::size_t at = std::string("P6\n595 842\n255\n").size() + (y * 595 + x) * 3u;
    return std::vector<int>{static_cast<uint8_t>(ppm[at]), static_cast<uint8_t>(ppm[at + 1]),
                            static_cast<uint8_t>(ppm[at + 2])};
  };
  for (const auto& [x, y] : {std::pair{513, 760}, std::pair{592, 839}, std::pair{550, 760}}) {
    const std::vector<int> p = pixel(x, y);
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_GE(p[0], 240);
    EXPECT_NEAR(p[1], 128, 20);
    EXPECT_NEAR(p[2], 128, 20);
  }
  EXPECT_EQ(pixel(550, 800), (std::vector<int>{255, 255, 255}));  // inside the frame
  EXPECT_EQ(pixel(500, 800), (std::vector<int>{255, 255, 255}));  // left of the stamp
}

TEST_F(Signer, CardOneStepAndOpensslTwoStepGiveTheSameFile) {
  const std::string old = OwnImagePdf();
  RegistryStore::CurrentUser().WriteString(TMyEpCAWrapper::kSettingsKey,
                                           TMyEpCAWrapper::kLibraryValue, PAGRIN_SCACLIENT_LIB);
  TVuZUVSigner card;
  Prepare(card, old);
  card.SetCertURL(TVuZUVSignerCert::kCardSource);
  card.SetCertPassword(TestToken::kPin);
  ASSERT_EQ(card.LoadCert(), 1);
  ASSERT_EQ(card.DoSign(), 1) << NativeToStr(card.ErrorMessage());
  const std::string oneStep = card.PdfStream().ToString();
  CheckSignedFile(oneStep);

  TVuZUVSigner host;
  Prepare(host, old);
  const std::string certHex = HexEncode(test::ReadBytes(token_->certDer()));
  ASSERT_EQ(host.DoSignByQPStep1(certHex, kSignTime14, "session-1"), 1)
      << NativeToStr(host.ErrorMessage());
  const std::string prepared = host.PdfStream().ToString();
  // The digest covers everything but the 266 /Contents bytes, which are still zeros.
  const int64_t br2 = host.ByteRange2(), br3 = host.ByteRange3();
  EXPECT_EQ(prepared.substr(static_cast<std::size_t>(br2), 266), "<" + std::string(264, '0') + ">");
  const std::string d = test::Sha1Bytes(prepared.substr(0, static_cast<std::size_t>(br2)) +
                                        prepared.substr(static_cast<std::size_t>(br3)));
  EXPECT_EQ(host.QP_UnsignedHashHexString(),
            HexEncode(std::vector<uint8_t>(d.begin(), d.end())));
  EXPECT_TRUE(std::regex_match(host.QP_UnsignedHashHexString(), std::regex("[0-9A-F]{40}")));

  const std::string value = HostSign(host.QP_UnsignedHashHexString(), FixtureKey());
  ASSERT_EQ(host.DoSignByQPStep2(value, "session-1"), 1) << NativeToStr(host.ErrorMessage());
  EXPECT_EQ(host.PdfStream().ToString(), oneStep);

  // Step 2 again after the caller refills the prepared file gives the same file.
  host.PdfStream().Assign(prepared);
  ASSERT_EQ(host.DoSignByQPStep2(value, "session-1"), 1);
  EXPECT_EQ(host.PdfStream().ToString(), oneStep);

  // Step 1 twice with the same time gives the same digest.
  const std::string digest = host.QP_UnsignedHashHexString();
  ASSERT_EQ(host.DoSignByQPStep1(certHex, kSignTime14, "session-1"), 1);
  EXPECT_EQ(host.QP_UnsignedHashHexString(), digest);
}

TEST_F(Signer, DoSignErrorCodes) {
  const std::string old = OwnImagePdf();
  struct Case {
    const char* what;
    bool loadCert;
    bool stamp;
    int page;
    const char* url;
    int code;
    const char* message;
  };
  const std::string pfx = "PFX:" + token_->pfx().string();
  const Case cases[] = {
      {"no certificate", false, true, 1, "", -101, "读取用户CA证书失败!"},
      {"no stamp image", true, false, 1, nullptr, -102, "读取电子印章图像失败!"},
      {"page beyond the count", true, true, 2, nullptr, -103, "对PDF文件执行处理失败!"},
      {"page 0", true, true, 0, nullptr, -103, "对PDF文件执行处理失败!"},
      {"a source that makes no value", true, true, 1, "", -104, "对PDF文件进行数字签名失败!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVuZUVSigner s;
    Prepare(s, old);
    if (!c.stamp) s.Stamp().StampImage = Bitmap();
    s.PageNo = c.page;
    if (c.url == nullptr) {
      UsePfx(s);
    } else if (c.loadCert) {
      // The certificate alone: nothing can sign with it.
      ASSERT_EQ(s.LoadCertFromX509Stream(test::ReadBytes(token_->certDer())), 1);
    }
    EXPECT_EQ(s.DoSign(), c.code);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), c.message);
    if (c.code == -104) {
      // Nothing was embedded: the placeholder is still all zeros.
      EXPECT_EQ(s.PdfStream().ToString().substr(static_cast<std::size_t>(s.ByteRange2()), 266),
                "<" + std::string(264, '0') + ">");
    }
  }
}

TEST_F(Signer, TwoStepErrors) {
  const std::string old = OwnImagePdf();
  const std::string certHex = HexEncode(test::ReadBytes(token_->certDer()));
  {
    TVuZUVSigner s;
    Prepare(s, old);
    EXPECT_EQ(s.DoSignByQPStep1(std::string(1001, 'A'), "x", ""), -102);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "证书数据不正确!");
    ASSERT_EQ(s.DoSignByQPStep1(certHex, "20250101000000", " "), -104);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "文件名未设置!");
    EXPECT_EQ(s.DoSignByQPStep1(certHex, "2025010100000", "n"), -103);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "签名时间不正确!");
    EXPECT_EQ(s.QP_SignDateTime(), "20250101000000");  // the previous value stays
    EXPECT_EQ(s.DoSignByQPStep1("3082", kSignTime14, "n"), -105);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "加载X509证书失败!");
    // Bad hexadecimal digits and a date that does not exist are codes, not exceptions.
    EXPECT_EQ(s.DoSignByQPStep1("ZZ", kSignTime14, "n"), -102);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "证书数据不正确!");
    EXPECT_EQ(s.DoSignByQPStep1(certHex, "20251301000000", "n"), -103);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "签名时间不正确!");
    EXPECT_EQ(s.QP_SignDateTime(), kSignTime14);  // the previous value stays
    // Step 2 without a prepared update writes nothing.
    const std::string before = s.PdfStream().ToString();
    EXPECT_LT(s.DoSignByQPStep2(std::string(256, 'A'), "n"), 0);
    EXPECT_EQ(s.PdfStream().ToString(), before);
  }
  TVuZUVSigner s;
  Prepare(s, old);
  s.PageNo = 3;
  EXPECT_EQ(s.DoSignByQPStep1(certHex, kSignTime14, "n"), -1);
  EXPECT_EQ(NativeToStr(s.ErrorMessage()), "对PDF文件执行处理失败!");
  EXPECT_LT(s.DoSignByQPStep2(std::string(256, 'A'), "n"), 0);

  s.PageNo = 1;
  ASSERT_EQ(s.DoSignByQPStep1(certHex, kSignTime14, "n"), 1);
  const std::string prepared = s.PdfStream().ToString();
  // A value made with another key, and values of the wrong length, are refused.
  TempDir work;
  const auto other = work.path() / "other.pem";
  ASSERT_EQ(RunCommandWithStderr("openssl genrsa -out " + Quote(other) + " 1024").exitCode, 0);
  const std::string good = HostSign(s.QP_UnsignedHashHexString(), FixtureKey());
  // One byte short. The last byte goes: without its first byte a value that
  // starts with 00 is the same number and still verifies.
  const std::string tail = good.substr(0, good.size() - 2);
  for (const std::string& value :
       {HostSign(s.QP_UnsignedHashHexString(), other), std::string(), std::string("A"),
        std::string(260, 'A'), tail, good + "00", "ZZ" + good.substr(2),
        // Odd lengths are malformed, also a good value with a digit more.
        good + "0", good.substr(1)}) {
    SCOPED_TRACE(value.size());
    EXPECT_LT(s.DoSignByQPStep2(value, "n"), 0);
    EXPECT_EQ(s.PdfStream().ToString(), prepared);
  }
  EXPECT_EQ(s.DoSignByQPStep2(good, "n"), 1);
  CheckSignedFile(s.PdfStream().ToString());
}

// Hand-built one-page PDFs with the form dictionary and the page annotations
// in each shape the update handles.
TEST_F(Signer, FormDictionaryAndAnnotationCases) {
  struct Case {
    const char* what;
    std::string catalogExtra;                          // keys added to the catalog
    std::string pageExtra;                             // keys added to the page
    std::vector<std::pair<int, std::string>> objects;  // extra objects
    bool xrefStream = false;                           // the old file ends with an xref stream
  };
  const std::string font = "<</Type/Font/Subtype/Type1/Name/ZaDb/BaseFont/ZapfDingbats>>";
  const std::string blank =
      "<</Type/XObject/Subtype/Form/BBox[0 0 1 1]/Length 0>>stream\n\nendstream";
  const std::vector<Case> cases = {
      {"annots absent", "", "", {}},
      {"annots direct", "", "/Annots[]", {}},
      {"annots reference", "", "/Annots 10 0 R", {{10, "[]"}}},
      {"acroform reference, fields and DR absent", "/AcroForm 11 0 R", "", {{11, "<<>>"}}},
      {"acroform direct with fields reference, DR font reference",
       "/AcroForm<</Fields 12 0 R/DR<</Font 13 0 R>>>>",
       "",
       {{12, "[]"}, {13, font}}},
      {"acroform reference with DR reference, direct font, DSz present",
       "/AcroForm 11 0 R",
       "/Annots[]",
       {{11, "<</Fields[]/DR 14 0 R/SigFlags 1>>"},
        {14, "<</Font<</ZaDb 13 0 R>>/XObject<</DSz 15 0 R>>>>"},
        {13, font},
        {15, blank}}},
      {"cross-reference stream, annots reference", "", "/Annots 10 0 R", {{10, "[]"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R" + c.catalogExtra + ">>");
    b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]" + c.pageExtra + ">>");
    for (const auto& [n, body] : c.objects) b.Obj(n, body);
    std::string old;
    if (c.xrefStream) {
      std::vector<int> numbers = {1, 2, 3};
      for (const auto& o : c.objects) numbers.push_back(o.first);
      numbers.push_back(30);
      old = b.FinishAt(b.XrefStreamObject(30, numbers, "/Size 31/Root 1 0 R"));
    } else {
      old = b.FinishTable("/Root 1 0 R");
    }
    TVuZUVSigner s;
    Prepare(s, old);
    UsePfx(s);
    ASSERT_EQ(s.DoSign(), 1) << NativeToStr(s.ErrorMessage());
    const std::string file = s.PdfStream().ToString();
    ASSERT_EQ(file.compare(0, old.size(), old), 0);
    // The update closes with the same kind of cross-reference section as the old file.
    EXPECT_EQ(file.find("/Type/XRef", old.size()) != std::string::npos, c.xrefStream);
    CheckSignedFile(file);
    // qpdf sees one signature field whose widget is on the page.
    TempDir work;
    test::WriteBytes(work.path() / "s.pdf", file);
    const auto json =
        RunCommandWithStderr("qpdf --json --json-key=acroform " + Quote(work.path() / "s.pdf"));
    EXPECT_NE(json.output.find("\"fieldtype\": \"/Sig\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"pageposfrom1\": 1"), std::string::npos) << json.output;
  }
}

// A self-signed 1024-bit certificate kept in the test, so that the prepared
// file of two-step signing is the same on every run.
constexpr const char* kPinnedCertHex =
    "3082020E30820177A00302010202145E6239F8D2E53E4CC0A89B2D7164B84142E270C8300D06092A864886F7"
    "0D01010B050030183116301406035504030C0D50696E6E6564205369676E65723020170D3236313231343139"
    "313134375A180F32313236313132303139313134375A30183116301406035504030C0D50696E6E6564205369"
    "676E657230819F300D06092A864886F70D010101050003818D0030818902818100E4BE70BA9875895FC8E90D"
    "C28B0B6234E02259879139040D4EF2E66B785378979D819ECECABEA69CEEEDF088D1E3DE714225F99F49451A"
    "052E14CD89B714792556183FB9170418AE3C83B2025F38D10B56A65B718B7C1DC55C71BFAAC25200D9911569"
    "38E207AF10B2EE37752808FBF7E929A5D6ED1A262343B55F466DFCD1050203010001A3533051301D0603551D"
    "0E04160414B08309B8339CA76C29E171847363D4D69F4DC548301F0603551D23041830168014B08309B8339C"
    "A76C29E171847363D4D69F4DC548300F0603551D130101FF040530030101FF300D06092A864886F70D01010B"
    "050003818100BCF19127FD3F686102F7201378B091210F88F27E692BDAFD1074422EA0646D7A57DF1F7221DC"
    "27D6B9CDBE71420BBAB1390436DD2F794A0863E1CAF7DA18D3997069B2229233C40B9FEEE13D622C9B43DC60"
    "76202EFF9CA9F23CB116AFB496E9303BCF875CE8D69A8F0090BF054CA0E747064AB9A1039E13632E8460E49A"
    "02B0";

// The prepared file of step 1 (the whole update but the signature value) for
// files of each shape the update handles, pinned by its SHA-1: the update's
// bytes never change. Signing the same file from a file name gives the same bytes.
TEST_F(Signer, PreparedFileIsPinnedByteForByte) {
  auto onePage = [](const std::string& catalogExtra, const std::string& pageExtra,
                    const std::vector<std::pair<int, std::string>>& objects, bool xrefStream) {
    test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>");
    b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]" + pageExtra + ">>");
    for (const auto& [n, body] : objects) b.Obj(n, body);
    if (!xrefStream) return b.FinishTable("/Root 1 0 R");
    std::vector<int> numbers = {1, 2, 3};
    for (const auto& o : objects) numbers.push_back(o.first);
    numbers.push_back(30);
    return b.FinishAt(b.XrefStreamObject(30, numbers, "/Size 31/Root 1 0 R"));
  };
  // The page inside an object stream, closed with a cross-reference stream.
  test::PdfBuilder packed("%PDF-1.5\n");
  packed.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  packed.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  packed.ObjectStream(4, {{3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"}}, "");
  const std::string objectStreamFile = packed.FinishAt(
      packed.XrefStreamObject(5, {1, 2, 4, 5}, "/Size 6/Root 1 0 R", "[1 4 1]", {{3, {4, 0}}}));
  const struct {
    const char* what;
    std::string old;
    const char* sha1;
  } cases[] = {
      // New numbers start at its /Size: the number it took and never wrote stays unused.
      {"own image PDF", OwnImagePdf(), "25D77A40C637CBCCDC7DC447466B4B9C0FD2849F"},
      {"annots reference", onePage("", "/Annots 10 0 R", {{10, "[]"}}, false),
       "82969E62FDFA1120B76477B5F15A5921ECB763FC"},
      {"acroform direct with fields reference",
       onePage("/AcroForm<</Fields 12 0 R/DR<</Font<</ZaDb 13 0 R>>>>>>", "/Annots[]",
               {{12, "[]"}, {13, "<</Type/Font/Subtype/Type1/Name/ZaDb>>"}}, false),
       "5AB4E01E430483CF9779BD6409323D4C4168D491"},
      {"cross-reference stream", onePage("", "", {}, true),
       "04682EF9440978A281CE9A6C321E9502E9340EEA"},
      {"page in an object stream", objectStreamFile, "E6D23D29C384074D8781A0F8C9B8B68EB52F9C01"},
  };
  TempDir work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVuZUVSigner s;
    Prepare(s, c.old);
    ASSERT_EQ(s.DoSignByQPStep1(kPinnedCertHex, kSignTime14, "pin"), 1)
        << NativeToStr(s.ErrorMessage());
    const std::string prepared = s.PdfStream().ToString();
    EXPECT_EQ(SHA1Hex(SHA1Buffer(s.PdfStream().Bytes())), c.sha1);

    test::WriteBytes(work.path() / "in.pdf", c.old);
    TVuZUVSigner fromFile;
    ASSERT_TRUE(fromFile.LoadPDFFile(work.path() / "in.pdf"));
    fromFile.Stamp() = s.Stamp();
    fromFile.PageNo = 1;
    ASSERT_EQ(fromFile.DoSignByQPStep1(kPinnedCertHex, kSignTime14, "pin"), 1);
    EXPECT_EQ(fromFile.PdfStream().ToString(), prepared);
  }
}

// An update cannot carry the old file's encryption forward (its trailer names
// no /Encrypt and no /ID), so an encrypted file is refused before anything is
// written, by one-step signing and by step 1 of two-step signing.
TEST_F(Signer, EncryptedInputIsRefusedAndNothingIsWritten) {
  const std::string plain = OwnImagePdf();
  TempDir work;
  test::WriteBytes(work.path() / "plain.pdf", plain);
  auto encrypt = [&work](const std::string& name, const std::string& keyOptions,
                         const std::string& general = "") {
    const auto out = work.path() / name;
    // (qpdf warns that the writer's /Size counts two numbers beyond the last object.)
    const auto r = RunCommandWithStderr("qpdf --warning-exit-0 " + general +
                                        " --encrypt \"\" owner " + keyOptions + " -- " +
                                        Quote(work.path() / "plain.pdf") + " " + Quote(out));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const auto check = RunCommandWithStderr("qpdf --show-encryption " + Quote(out));
    EXPECT_NE(check.output.find("User password = "), std::string::npos) << check.output;
    return ReadFileText(out);
  };
  // A hand-built file whose trailer holds the encryption dictionary directly.
  test::PdfBuilder direct;
  direct.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  direct.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  direct.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>");
  const struct {
    const char* what;
    std::string pdf;
  } cases[] = {
      {"AES-256", encrypt("aes256.pdf", "256")},
      {"RC4-128", encrypt("rc4.pdf", "128 --use-aes=n", "--allow-weak-crypto")},
      {"direct /Encrypt dictionary",
       direct.FinishTable("/Root 1 0 R/Encrypt<</Filter/Standard/V 1/R 2/P -4"
                          "/O<" +
                          std::string(64, 'A') + ">/U<" + std::string(64, 'B') + ">>>")},
  };
  const std::string certHex = HexEncode(test::ReadBytes(token_->certDer()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TVuZUVSigner s;
      Prepare(s, c.pdf);
      UsePfx(s);
      EXPECT_EQ(s.DoSign(), -105);
      EXPECT_EQ(NativeToStr(s.ErrorMessage()), "不支持对加密的PDF文件进行签名!");
      EXPECT_EQ(s.PdfSize(), 0);
    }
    TVuZUVSigner s;
    Prepare(s, c.pdf);
    EXPECT_EQ(s.DoSignByQPStep1(certHex, kSignTime14, "n"), TVuZUVSigner::kStepEncrypted);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "不支持对加密的PDF文件进行签名!");
    EXPECT_EQ(s.PdfSize(), 0);
    EXPECT_TRUE(s.QP_UnsignedHashHexString().empty());
    EXPECT_LT(s.DoSignByQPStep2(std::string(256, 'A'), "n"), 0);
    EXPECT_EQ(s.PdfSize(), 0);
  }
  // The same signer signs a plain file loaded after an encrypted one.
  TVuZUVSigner s;
  Prepare(s, cases[0].pdf);
  Prepare(s, plain);
  UsePfx(s);
  EXPECT_EQ(s.DoSign(), 1) << NativeToStr(s.ErrorMessage());
}

// Files whose form dictionary, form resources or page annotations are present
// but of the wrong kind: one-step signing and step 1 of two-step signing end
// with their processing code and message, never with an exception.
TEST_F(Signer, StructurallyOddFilesGiveTheProcessingErrorNotAnException) {
  struct Case {
    const char* what;
    std::string catalogExtra;
    std::string pageExtra;
    std::vector<std::pair<int, std::string>> objects;
  };
  const std::vector<Case> cases = {
      {"/AcroForm names an array", "/AcroForm 11 0 R", "", {{11, "[]"}}},
      {"/AcroForm is a number", "/AcroForm 7", "", {}},
      {"/AcroForm names no object", "/AcroForm 99 0 R", "", {}},
      {"/Fields names a dictionary", "/AcroForm<</Fields 12 0 R>>", "", {{12, "<<>>"}}},
      {"/Fields is a number", "/AcroForm<</Fields 7>>", "", {}},
      {"/DR names an array", "/AcroForm 11 0 R", "", {{11, "<</DR 12 0 R>>"}, {12, "[]"}}},
      {"/DR is a string", "/AcroForm<</DR(x)>>", "", {}},
      {"/XObject of /DR names a number", "/AcroForm<</DR<</XObject 12 0 R>>>>", "", {{12, "5"}}},
      {"/XObject of /DR is an array", "/AcroForm<</DR<</XObject[]>>>>", "", {}},
      {"/Font of /DR names an array", "/AcroForm<</DR<</Font 12 0 R>>>>", "", {{12, "[1 2]"}}},
      {"/Font of /DR is a name", "/AcroForm<</DR<</Font/F>>>>", "", {}},
      {"/Annots names a dictionary", "", "/Annots 10 0 R", {{10, "<<>>"}}},
      {"/Annots is a number", "", "/Annots 5", {}},
  };
  const std::string certHex = HexEncode(test::ReadBytes(token_->certDer()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R" + c.catalogExtra + ">>");
    b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]" + c.pageExtra + ">>");
    for (const auto& [n, body] : c.objects) b.Obj(n, body);
    const std::string pdf = b.FinishTable("/Root 1 0 R");
    {
      TVuZUVSigner s;
      Prepare(s, pdf);
      UsePfx(s);
      EXPECT_EQ(s.DoSign(), -103);
      EXPECT_EQ(NativeToStr(s.ErrorMessage()), "对PDF文件执行处理失败!");
    }
    TVuZUVSigner s;
    Prepare(s, pdf);
    EXPECT_EQ(s.DoSignByQPStep1(certHex, kSignTime14, "n"), TVuZUVSigner::kStepInputUnreadable);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "对PDF文件执行处理失败!");
    EXPECT_LT(s.DoSignByQPStep2(std::string(256, 'A'), "n"), 0);
  }
  // A null value counts as absent: the form and the annotations are made anew.
  test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R/AcroForm null>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Annots null>>");
  EXPECT_EQ(SignWithPfx(b.FinishTable("/Root 1 0 R")).empty(), false);

  // Listing the signatures at load: a malformed signature field fails the load.
  test::PdfBuilder odd;
  odd.Obj(1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]>>>>");
  odd.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  odd.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Annots[4 0 R]>>");
  odd.Obj(4, "<</Type/Annot/Subtype/Widget/FT/Sig/Rect[0 0 1 1]/P 3 0 R/V 5 0 R>>");
  odd.Obj(5, "<</Type/Sig/SubFilter/adbe.x509.rsa_sha1/ByteRange 7/Contents<00>>>");
  TVuZUVSigner lister;
  lister.FindSigOnLoad = true;
  TMemoryStream src(odd.FinishTable("/Root 1 0 R"));
  EXPECT_FALSE(lister.LoadPDFStream(src));
}

}  // namespace
}  // namespace pagrin

namespace pagrin {
namespace {

using test::Quote;
using test::RunCommandWithStderr;
using test::SharedToken;
using test::TempDir;
using test::TestToken;

TEST_F(Signer, FilesInAndOutAndSaveAsWithoutSignature) {
  TempDir work;
  const std::string old = OwnImagePdf();
  test::WriteBytes(work.path() / "in.PDF", old);
  test::WriteBytes(work.path() / "in.txt", old);
  TVuZUVSigner s;
  EXPECT_FALSE(s.LoadPDFFile(work.path() / "in.txt"));
  ASSERT_TRUE(s.LoadPDFFile(work.path() / "in.PDF"));
  EXPECT_EQ(s.PDFFileName(), work.path() / "in.PDF");
  EXPECT_EQ(s.PageCount(), 1);
  EXPECT_EQ(s.GetPageWidth(1), 595);
  EXPECT_EQ(s.GetPageHeight(1), 842);
  EXPECT_EQ(s.DoCheckPDF(), "0000");

  s.SaveAs(work.path() / "copy.pdf");
  EXPECT_EQ(ReadFileText(work.path() / "copy.pdf"), old);

  s.Stamp().StampSource = 2;
  s.Stamp().StampType = 3;
  s.Stamp().StampImage = StampBitmap();
  s.Stamp().SigType = StrToNative("发票");
  s.Stamp().SigTypeCode = "00000001";
  s.PageNo = 1;
  s.SetClock([] { return kSignTime; });
  UsePfx(s);
  ASSERT_EQ(s.DoSign(), 1);
  // Signing from a file gives the same bytes as signing from a stream.
  EXPECT_EQ(s.PdfStream().ToString(), SignWithPfx(old));
  s.SaveSignedPDFFile(work.path() / "signed.pdf");
  EXPECT_EQ(ReadFileText(work.path() / "signed.pdf"), s.PdfStream().ToString());
  TMemoryStream out("previous content that is longer than nothing");
  s.SaveSignedPDFStream(out);
  EXPECT_EQ(out.ToString(), s.PdfStream().ToString());
}

// Documents the signer cannot work on: the Boolean and code-returning methods
// answer with their results and messages and never raise; a file that cannot
// be written raises std::system_error, which callers pass on.
TEST_F(Signer, DamagedDocumentsGiveResultsNotExceptions) {
  auto onePage = [](const std::string& catalogExtra,
                    const std::vector<std::pair<int, std::string>>& objects) {
    test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>");
    b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>");
    for (const auto& [n, body] : objects) b.Obj(n, body);
    return b.FinishTable("/Root 1 0 R");
  };
  {
    SCOPED_TRACE("a signature field that cannot be read");
    TVuZUVSigner s;
    s.FindSigOnLoad = true;
    TMemoryStream src(onePage(
        "/AcroForm 11 0 R",
        {{11, "<</Fields[12 0 R]>>"}, {12, "<</FT/Sig/Subtype/Widget/V<</ByteRange(x)>>>>"}}));
    bool loaded = true;
    ASSERT_NO_THROW(loaded = s.LoadPDFStream(src));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "[文件结构错误]签名域格式错误");
  }
  {
    SCOPED_TRACE("a file that does not load");
    TVuZUVSigner s;
    TMemoryStream src(std::string("%PDF-1.4\n"));
    EXPECT_FALSE(s.LoadPDFStream(src));
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "[文件结构错误]文件末尾找不到%%EOF");
  }
  // A form dictionary that does not parse: the update cannot be written.
  const std::string badForm = onePage("/AcroForm 11 0 R", {{11, "<</Fields<zz>>>"}});
  {
    SCOPED_TRACE("one step");
    TVuZUVSigner s;
    Prepare(s, badForm);
    UsePfx(s);
    int code = 0;
    ASSERT_NO_THROW(code = s.DoSign());
    EXPECT_EQ(code, -103);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "对PDF文件执行处理失败!");
    TempDir work;
    EXPECT_THROW(s.SaveSignedPDFFile(work.path() / "no" / "such" / "folder.pdf"),
                 std::system_error);
    EXPECT_THROW(s.SaveAs(work.path() / "no" / "such" / "folder.pdf"), std::system_error);
  }
  {
    SCOPED_TRACE("two steps");
    TVuZUVSigner s;
    Prepare(s, badForm);
    int code = 0;
    ASSERT_NO_THROW(code = s.DoSignByQPStep1(HexEncode(test::ReadBytes(token_->certDer())),
                                             kSignTime14, "n"));
    EXPECT_EQ(code, TVuZUVSigner::kStepInputUnreadable);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "对PDF文件执行处理失败!");
  }
}

TEST_F(Signer, OwnerNameAndPlacementRules) {
  TempDir work;
  // A certificate without an e-mail address (two-step signing needs no key).
  const auto der = work.path() / "plain.der";
  const auto r = RunCommandWithStderr(
      "openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=Plain -days 1 "
      "-keyout " +
      Quote(work.path() / "k.pem") + " -outform DER -out " + Quote(der));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string certHex = HexEncode(test::ReadBytes(der));

  const std::string own = OwnImagePdf();
  // A PDF of the system's own making from an older version: fingerprint, other producer.
  std::string legacy = own;
  const std::size_t at = legacy.find(TVuZUVDocument::kProducer);
  ASSERT_NE(at, std::string::npos);
  legacy.replace(at, TVuZUVDocument::kProducer.size(), "VuZUV SDK 2.9");

  struct Case {
    const char* what;
    const std::string* pdf;
    const char* sigType;
    int stampType;
    std::string rect;
    std::string name;
  };
  const std::string date = kPdfDate;
  const Case cases[] = {
      {"own PDF, no type", &own, "", 3, "[510.5 -0.5 595.5 84.5]", "DUDU_Plain_" + date},
      {"legacy PDF: stamp as wide as the bitmap", &legacy, "X", 3, "[535 0 595 60]",
       "DUDU_Plain_" + date + "_[00000001_X]"},
      // Round seals keep the caller's centre and take the bitmap's size.
      {"round seal", &own, "", 0, "[70 712 130 772]", "DUDU_Plain_" + date},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVuZUVSigner s;
    Prepare(s, *c.pdf);
    s.Stamp().SigType = c.sigType;
    s.Stamp().StampType = c.stampType;
    s.SigX1 = 100;
    s.SigY1 = 100;
    ASSERT_EQ(s.DoSignByQPStep1(certHex, kSignTime14, "id"), 1) << NativeToStr(s.ErrorMessage());
    EXPECT_EQ(s.QP_PDFFileName(), "id");
    const std::string file = s.PdfStream().ToString();
    EXPECT_NE(file.find("/Rect" + c.rect), std::string::npos)
        << file.substr(file.find("/Rect"), 40);
    EXPECT_NE(file.find("/T(" + c.name + ")"), std::string::npos);
    EXPECT_NE(file.find("/Name(" + c.name + ")"), std::string::npos);
    EXPECT_EQ(s.SigOwner, "DUDU_Plain");
  }
}

}  // namespace
}  // namespace pagrin

namespace pagrin {
namespace {

// Card failures and card values that are no valid signature: -104, nothing embedded.
TEST_F(Signer, CardFailuresAndBadCardValuesGiveMinus104) {
  test::FakeLibrary fake(PAGRIN_SCACLIENT_FAKE);
  RegistryStore::CurrentUser().WriteString(TMyEpCAWrapper::kSettingsKey,
                                           TMyEpCAWrapper::kLibraryValue, PAGRIN_SCACLIENT_FAKE);
  const std::vector<uint8_t> der = test::ReadBytes(token_->certDer());
  const std::string old = OwnImagePdf();
  struct Case {
    const char* what;
    int signResult;       // the fake card's result for the signing call
    int signatureLength;  // bytes the fake card hands back
  };
  const Case cases[] = {
      {"card refuses to sign (wrong PIN)", 5, 128},
      {"value too long for the placeholder", 0, 200},
      {"value of the right length that does not verify", 0, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.reset();
    fake.setCert(der.data(), static_cast<int32_t>(der.size()));
    TVuZUVSigner s;
    Prepare(s, old);
    s.SetCertURL(TVuZUVSignerCert::kCardSource);
    s.SetCertPassword("1234");
    ASSERT_EQ(s.LoadCert(), 1);
    fake.setResults(0, 0, 0, c.signResult);
    fake.setSignatureLength(c.signatureLength);
    s.SetCertPassword("1234");
    EXPECT_EQ(s.DoSign(), -104);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "对PDF文件进行数字签名失败!");
    EXPECT_EQ(s.PdfStream().ToString().substr(static_cast<std::size_t>(s.ByteRange2()), 266),
              "<" + std::string(264, '0') + ">");
  }
}

}  // namespace
}  // namespace pagrin

namespace pagrin {
namespace {

// What the signer writes, a signer loaded with FindSigOnLoad finds and verifies;
// one changed byte inside the signed ranges breaks it.
TEST_F(Signer, SignedFileIsFoundAndVerifiedByTheSignatureList) {
  const std::string signedFile = SignWithPfx(OwnImagePdf());

  TVuZUVSigner reader;
  reader.FindSigOnLoad = true;
  TMemoryStream src(signedFile);
  ASSERT_TRUE(reader.LoadPDFStream(src));
  ASSERT_EQ(reader.SigCount(), 1);
  const TVuZUVSigInfo* info = reader.GetExistSignature(1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->SigFormat, "adbe.x509.rsa_sha1");
  EXPECT_EQ(info->SigOnPage, 1);
  EXPECT_EQ(info->SigTypeCode, "00000001");
  const auto certDer = test::ReadBytes(token_->certDer());
  EXPECT_EQ(info->SigCertificate.ToString(), std::string(certDer.begin(), certDer.end()));
  EXPECT_TRUE(reader.DoVerify(1)) << NativeToStr(reader.ErrorMessage());
  EXPECT_FALSE(reader.DoVerify(2));
  EXPECT_TRUE(reader.GetExistSigCoversWholeFile(1));
  EXPECT_FALSE(reader.GetExistSigCoversWholeFile(2));
  // The earlier revision ends with its "%%EOF".
  const std::string old = OwnImagePdf();
  EXPECT_EQ(reader.LastVersionFileSize(), static_cast<int64_t>(old.rfind("%%EOF") + 5));

  // Without FindSigOnLoad nothing is listed and nothing verifies.
  TVuZUVSigner blind;
  TMemoryStream again(signedFile);
  ASSERT_TRUE(blind.LoadPDFStream(again));
  EXPECT_EQ(blind.SigCount(), 0);
  EXPECT_FALSE(blind.DoVerify(1));

  // Bytes after "%%EOF": still valid for what it signed, but no longer the whole file.
  TVuZUVSigner appended;
  appended.FindSigOnLoad = true;
  TMemoryStream longer(signedFile + "junk");
  ASSERT_TRUE(appended.LoadPDFStream(longer));
  ASSERT_EQ(appended.SigCount(), 1);
  EXPECT_TRUE(appended.DoVerify(1)) << NativeToStr(appended.ErrorMessage());
  EXPECT_FALSE(appended.GetExistSigCoversWholeFile(1));

  std::string tampered = signedFile;
  tampered[100] = static_cast<char>(tampered[100] ^ 0x01);
  TVuZUVSigner checker;
  checker.FindSigOnLoad = true;
  TMemoryStream bad(tampered);
  ASSERT_TRUE(checker.LoadPDFStream(bad));
  ASSERT_EQ(checker.SigCount(), 1);
  EXPECT_FALSE(checker.DoVerify(1));
  EXPECT_EQ(NativeToStr(checker.ErrorMessage()), "签名失效,文档被更改");
}

// A short tail after the signed file names, as its cross-reference data, an
// object or digits inside the update's table. Other readers take it for
// bytes after the end: the file loads, the signature is valid for what it
// signed and no longer covers the file; qpdf and pdfsig open the same file.
TEST_F(Signer, AShortTailNamingNoCrossReferenceDataLeavesTheSignedFileReadable) {
  const std::string signedFile = SignWithPfx(OwnImagePdf());
  const std::size_t updateTable = signedFile.rfind("\nxref") + 1;
  const auto tail = [](std::size_t offset) {
    return "startxref\r\n" + std::to_string(offset) + "\r\n%%EOF\r\n";
  };
  const struct {
    const char* what;
    std::string tail;
  } kCases[] = {
      {"an object", tail(signedFile.find("1 0 obj"))},
      {"the signature's object",
       tail(signedFile.rfind('\n', signedFile.rfind(" 0 obj", signedFile.find("/ByteRange"))) + 1)},
      {"digits inside the update's table", tail(signedFile.find(" 00000 n", updateTable) - 10)},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string file = signedFile + c.tail;
    TVuZUVSigner reader;
    reader.FindSigOnLoad = true;
    TMemoryStream src(file);
    ASSERT_TRUE(reader.LoadPDFStream(src)) << NativeToStr(reader.ErrorMessage());
    ASSERT_EQ(reader.SigCount(), 1);
    EXPECT_TRUE(reader.DoVerify(1)) << NativeToStr(reader.ErrorMessage());
    EXPECT_FALSE(reader.GetExistSigCoversWholeFile(1));

    const auto pdf = dir.path() / "tail.pdf";
    test::WriteBytes(pdf, file);
    // qpdf opens it, warning that the tail names no cross-reference data
    // (exit code 3: warnings only); pdfsig sees a signature that does not
    // cover the file.
    const auto qpdf = RunCommandWithStderr("qpdf --check " + Quote(pdf));
    EXPECT_TRUE(qpdf.exitCode == 0 || qpdf.exitCode == 3) << qpdf.output;
    EXPECT_NE(qpdf.output.find("PDF Version: 1."), std::string::npos) << qpdf.output;
    const auto sig = RunCommandWithStderr("pdfsig " + Quote(pdf));
    EXPECT_EQ(sig.exitCode, 0) << sig.output;
    EXPECT_NE(sig.output.find("Not total document signed"), std::string::npos) << sig.output;
  }
}

// Another writer's update after a signed file: one new object and a
// cross-reference stream that lists it but not itself, its /Size counting
// both (as ISO 32000 allows). Re-signing numbers the new objects above the
// stream, so that no reader takes the new signature's objects for the stream
// or the stream for one of them: both signatures are found and verify, and
// qpdf and pdfsig agree. A /Size that leaves no 32-bit number free ends
// signing with the processing error.
TEST_F(Signer, ResigningNumbersNewObjectsAboveAnUnlistedCrossReferenceStream) {
  test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>");
  const std::string signedOnce =
      SignWithPfx(b.FinishAt(b.XrefStreamObject(4, {1, 2, 3, 4}, "/Size 5/Root 1 0 R")));
  TVuZUVDocument probe;
  TMemoryStream probeSrc(signedOnce);
  ASSERT_TRUE(probe.LoadFromStream(probeSrc));
  ASSERT_TRUE(probe.UseXRefStream());
  const int added = probe.LastID() + 1, stream = added + 1;
  const auto updatedWith = [&](const std::string& size) {
    test::PdfBuilder update(signedOnce);
    update.Obj(added, "<</Note(another writer)>>");
    return update.FinishAt(
        update.XrefStreamObject(stream, {added},
                                "/Size " + size + "/Root " + std::to_string(probe.RootID()) +
                                    " 0 R/Prev " + std::to_string(probe.XrefOffset())));
  };
  const std::string updated = updatedWith(std::to_string(stream + 1));
  const std::string twice = SignWithPfx(updated);
  ASSERT_EQ(twice.compare(0, updated.size(), updated), 0);

  // The update rewrites objects of the signed file and adds new ones above the stream.
  const std::string update = twice.substr(updated.size());
  static const std::regex obj(R"((?:^|\n)(\d+) 0 obj)");
  int newObjects = 0;
  for (auto it = std::sregex_iterator(update.begin(), update.end(), obj);
       it != std::sregex_iterator(); ++it) {
    const int n = std::stoi((*it)[1]);
    EXPECT_TRUE(n < added || n > stream) << n;
    if (n > stream) ++newObjects;
  }
  EXPECT_GE(newObjects, 4);

  TVuZUVSigner reader;
  ASSERT_NO_FATAL_FAILURE(ExpectSignaturesVerify(reader, twice, 2));
  EXPECT_NE(reader.GetExistSigCoversWholeFile(1), reader.GetExistSigCoversWholeFile(2));

  TempDir dir;
  const auto pdf = dir.path() / "twice.pdf";
  test::WriteBytes(pdf, twice);
  const auto qpdf = RunCommandWithStderr("qpdf --check " + Quote(pdf));
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  const auto sig = RunCommandWithStderr("pdfsig " + Quote(pdf));
  EXPECT_NE(sig.output.find("Signature #2"), std::string::npos) << sig.output;
  EXPECT_EQ(sig.output.find("Signature #3"), std::string::npos) << sig.output;

  for (const char* size : {"2147483647", "3000000000"}) {
    SCOPED_TRACE(size);
    TVuZUVSigner s;
    Prepare(s, updatedWith(size));
    UsePfx(s);
    EXPECT_EQ(s.DoSign(), -103);
    EXPECT_EQ(NativeToStr(s.ErrorMessage()), "对PDF文件执行处理失败!");
  }
}

// Files that other writers produce from one of our own (MuPDF's clean lists
// the head of the free list with generation 65536): each is signed, then
// signed again, and every signature verifies here and for qpdf, pdfsig and
// openssl.
TEST_F(Signer, FilesOtherWritersProduceAreSignedAndVerify) {
  TempDir dir;
  const auto own = dir.path() / "own.pdf";
  test::WriteBytes(own, OwnImagePdf());
  for (const test::RewrittenFile& f : test::RewrittenByOtherWriters(dir.path(), own)) {
    SCOPED_TRACE(f.writer);
    const std::string once = SignWithPfx(ReadFileText(f.path));
    ASSERT_FALSE(once.empty());
    CheckSignedFile(once);
    const std::string twice = SignWithPfx(once);
    ASSERT_FALSE(twice.empty());
    const auto pdf = dir.path() / "twice.pdf";
    test::WriteBytes(pdf, twice);
    EXPECT_TRUE(test::OtherReadersReadCleanly(pdf));
    TVuZUVSigner reader;
    ASSERT_NO_FATAL_FAILURE(ExpectSignaturesVerify(reader, twice, 2));
    const auto sig = RunCommandWithStderr("pdfsig " + Quote(pdf));
    EXPECT_NE(sig.output.find("Signature #2"), std::string::npos) << sig.output;
  }
}

// A signed file with an update that other readers show, however its bytes
// are laid out (the older end quoted in a string of its trailer or in the
// data of one of its streams, structure that does not start lines): the
// update is the revision read, the signature stays valid and no longer
// covers the file, and signing again builds on the update, which the output
// keeps.
TEST_F(Signer, ResigningBuildsOnTheNewestRevisionOtherReadersShow) {
  TempDir dir;
  const std::string once = SignWithPfx(OwnImagePdf());
  TVuZUVSigner first;
  ASSERT_NO_FATAL_FAILURE(ExpectSignaturesVerify(first, once, 1));
  const std::string info = std::to_string(first.OldPDF().InfoID());
  for (const test::UpdateLayout layout :
       {test::UpdateLayout::TrailerStringWithAnObjectHead,
        test::UpdateLayout::TrailerStringWithEndobj, test::UpdateLayout::StreamDataHoldingAnEnd,
        test::UpdateLayout::OneLineWithSignedHeads}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const test::UpdatedFile updated =
        test::AppendUpdate(once, first.OldPDF().XrefOffset(), layout,
                           {{first.OldPDF().InfoID(), "<</Title(updated)>>"}},
                           "/Root 1 0 R/Info " + info + " 0 R", first.OldPDF().LastID() + 1);
    const auto pdf = dir.path() / "updated.pdf";
    test::WriteBytes(pdf, updated.bytes);
    ASSERT_TRUE(test::OtherReadersShow(pdf, 1, "updated"));

    TVuZUVSigner reader;
    ASSERT_NO_FATAL_FAILURE(ExpectSignaturesVerify(reader, updated.bytes, 1));
    EXPECT_FALSE(reader.GetExistSigCoversWholeFile(1));
    EXPECT_EQ(reader.OldPDF().XrefOffset(), updated.xref);
    EXPECT_EQ(reader.OldPDF().DocumentTitle(), "updated");

    const std::string twice = SignWithPfx(updated.bytes);
    ASSERT_FALSE(twice.empty());
    EXPECT_EQ(twice.compare(0, updated.bytes.size(), updated.bytes), 0);
    EXPECT_NE(twice.find("/Prev " + std::to_string(updated.xref), updated.bytes.size()),
              std::string::npos);
    const auto signedPdf = dir.path() / "twice.pdf";
    test::WriteBytes(signedPdf, twice);
    EXPECT_TRUE(test::OtherReadersShow(signedPdf, 1, "updated"));
    TVuZUVSigner again;
    ASSERT_NO_FATAL_FAILURE(ExpectSignaturesVerify(again, twice, 2));
    EXPECT_EQ(again.OldPDF().DocumentTitle(), "updated");
    const auto sig = RunCommandWithStderr("pdfsig " + Quote(signedPdf));
    EXPECT_NE(sig.output.find("Signature #2"), std::string::npos) << sig.output;
  }
}

// A one-page file closed with a cross-reference stream (object 30).
std::string OnePageXrefStreamPdf() {
  test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>");
  return b.FinishAt(b.XrefStreamObject(30, {1, 2, 3, 30}, "/Size 31/Root 1 0 R"));
}

// The offset the file's last "startxref" names: where its newest section starts.
std::size_t NewestSection(const std::string& file) {
  const std::size_t at = file.rfind("startxref") + 9;
  return std::stoul(file.substr(at, file.find("%%EOF", at) - at));
}

// `file` with the number of its last "startxref" replaced by `offset`.
std::string WithLastStartxref(const std::string& file, std::size_t offset) {
  const std::size_t at = file.rfind("startxref");
  return file.substr(0, at) + "startxref\r\n" + std::to_string(offset) + "\r\n%%EOF\r\n";
}

// `file` with `from` replaced by `to` at its first occurrence after `after`.
std::string ReplacedAfter(const std::string& file, std::size_t after, const std::string& from,
                          const std::string& to) {
  std::string out = file;
  const std::size_t at = out.find(from, after);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// Signed files (two signatures, closed with a table or with a cross-reference
// stream) after damage to their newest section and with crafted tails. Each is
// read as its newest revision, with both signatures, or refused naming the
// damage: never read as the older revision, where the second signature would
// vanish. Short tails without any object, table or trailer load, and the newest
// signature no longer covers the file. qpdf reports every refused file as damaged.
TEST_F(Signer, DamagedNewestSectionsAreRefusedAndFakeTailsLoad) {
  const std::string notFound = "[文件结构错误]无法定位交叉引用表";
  const std::string streamDamaged = "[文件结构错误]交叉引用流格式错误";
  const std::string eofNotFound = "[文件结构错误]文件末尾找不到%%EOF";
  const std::string appended = "99 0 obj\n<</Appended true>>\nendobj\n";
  const auto tail = [](std::size_t offset) {
    return "startxref\r\n" + std::to_string(offset) + "\r\n%%EOF\r\n";
  };
  TempDir dir;
  for (const bool streamForm : {false, true}) {
    SCOPED_TRACE(streamForm ? "cross-reference streams" : "cross-reference tables");
    const std::string file =
        SignWithPfx(SignWithPfx(streamForm ? OnePageXrefStreamPdf() : OwnImagePdf()));
    const std::size_t newest = NewestSection(file);
    ASSERT_EQ(file.compare(newest, 4, "xref") == 0, !streamForm);
    TVuZUVSigner plain;
    plain.FindSigOnLoad = true;
    TMemoryStream plainSrc(file);
    ASSERT_TRUE(plain.LoadPDFStream(plainSrc)) << NativeToStr(plain.ErrorMessage());
    ASSERT_EQ(plain.SigCount(), 2);
    ASSERT_EQ(plain.OldPDF().OldVersionCount(), 3);

    const std::size_t firstObject = file.find(" 0 obj") - 1;
    struct Case {
      const char* what;
      std::string bytes;
      std::string refusal;    // empty: the newest revision loads
      bool newestValid;       // when it loads: whether the newest signature verifies
      bool qpdfWarns = true;  // when refused: qpdf --check reports damage too
    };
    std::vector<Case> cases = {
        {"junk after %%EOF", file + "appended junk\n", "", true},
        {"a tail longer than the end window", file + std::string(9000, 'x'), "", true},
        {"a startxref naming nothing", file + tail(0), "", true},
        {"a startxref naming an object of the file", file + tail(firstObject), "", true},
        {"a startxref naming the line end before the newest section", file + tail(newest - 1), "",
         true},
        {"an appended object and a startxref naming it", file + appended + tail(file.size()),
         streamDamaged, false},
        {"an appended object and a startxref naming nothing", file + appended + tail(0), notFound,
         false},
        {"the newest startxref one byte early", WithLastStartxref(file, newest - 1), "", false},
        // qpdf reads the newest revision without its "%%EOF" and warns of nothing.
        {"the newest %%EOF cut short", file.substr(0, file.rfind("%%EOF") + 3), eofNotFound, false,
         false},
    };
    if (streamForm) {
      cases.push_back({"the newest stream's \"obj\" damaged",
                       ReplacedAfter(file, newest, " obj", " obk"), notFound, false});
      cases.push_back({"the newest stream's \"stream\" damaged",
                       ReplacedAfter(file, newest, "stream", "streaX"), streamDamaged, false});
      cases.push_back({"the newest stream's /Type damaged",
                       ReplacedAfter(file, newest, "/XRef", "/XRaf"), streamDamaged, false});
      const std::size_t lengthAt = file.find("/Length ", newest) + 8;
      const std::string length =
          file.substr(lengthAt, file.find_first_not_of("0123456789", lengthAt) - lengthAt);
      cases.push_back({"the newest stream's /Length running past its data",
                       ReplacedAfter(file, newest, "/Length " + length,
                                     "/Length " + std::to_string(std::stoi(length) + 9)),
                       streamDamaged, false});
      // A last subsection of five numbers whose rows the data does not hold.
      cases.push_back({"rows missing from the newest stream's data",
                       ReplacedAfter(file, file.find("/Index[", newest), "]", " 900 5]"),
                       streamDamaged, false});
      // Inside the object number: no object starts there, though a shorter
      // number would read as one. qpdf recovers the file without a warning.
      cases.push_back({"the newest startxref one byte late", WithLastStartxref(file, newest + 1),
                       notFound, false, false});
    } else {
      cases.push_back({"the newest \"xref\" damaged", ReplacedAfter(file, newest, "xref", "xreF"),
                       notFound, false});
      cases.push_back({"the newest startxref one byte late", WithLastStartxref(file, newest + 1),
                       notFound, false});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      TVuZUVSigner reader;
      reader.FindSigOnLoad = true;
      TMemoryStream src(c.bytes);
      const bool loaded = reader.LoadPDFStream(src);
      if (!c.refusal.empty()) {
        EXPECT_FALSE(loaded) << "signatures: " << reader.SigCount()
                             << ", revisions: " << reader.OldPDF().OldVersionCount();
        EXPECT_EQ(NativeToStr(reader.ErrorMessage()), c.refusal);
        if (c.qpdfWarns) {
          const auto pdf = dir.path() / "damaged.pdf";
          test::WriteBytes(pdf, c.bytes);
          EXPECT_TRUE(test::QpdfFindsDamage(pdf));
        }
        continue;
      }
      EXPECT_TRUE(loaded) << NativeToStr(reader.ErrorMessage());
      EXPECT_EQ(reader.OldPDF().OldVersionCount(), 3);
      EXPECT_EQ(reader.SigCount(), 2);
      if (!loaded || reader.SigCount() != 2) continue;
      EXPECT_TRUE(reader.DoVerify(1)) << NativeToStr(reader.ErrorMessage());
      EXPECT_EQ(reader.DoVerify(2), c.newestValid) << NativeToStr(reader.ErrorMessage());
      EXPECT_EQ(reader.GetExistSigCoversWholeFile(2), c.bytes.size() == file.size());
    }
  }
}

}  // namespace
}  // namespace pagrin
