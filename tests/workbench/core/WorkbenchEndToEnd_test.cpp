// A whole session from scanner pages to files: bilevel, grey and colour pages
// scanned into two categories, one turned, one deleted and restored, one
// deleted for good, then saved signed with the SoftHSM2 card (checked with
// qpdf, pdfinfo, pdfimages and openssl), and the same pages saved in digest
// mode with digests recomputed by openssl.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "MyEpCAWrapper.h"
#include "Registry.h"
#include "WorkbenchController.h"
#include "ControllerTestSupport.h"
#include "pdf/SignedPdfTestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::RunCommandWithStderr;
using test::TempDir;

// A page with a block in its top-left corner, so that a turn shows.
SharedBitmap ScanPage(int w, int h, PixelFormat f) {
  Bitmap bmp(w, h, f);
  for (int y = 0; y < h / 4; ++y)
    for (int x = 0; x < w / 3; ++x) {
      if (f == PixelFormat::pf1bit) {
        bmp.SetBit(x, y, true);
      } else {
        uint8_t* px = bmp.Row(y) + static_cast<std::size_t>(x) * (bmp.BitsPerPixel() / 8);
        for (int c = 0; c < bmp.BitsPerPixel() / 8; ++c) px[c] = static_cast<uint8_t>(30 * c);
      }
    }
  return ShareBitmap(std::move(bmp));
}

struct ImageLine {
  int page, width, height;
  std::string enc;
  int xppi, yppi;
};

// The page-image rows of `pdfimages -list`.
std::vector<ImageLine> ListImages(const fs::path& file) {
  const auto r = RunCommandWithStderr("pdfimages -list " + Quote(file));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<ImageLine> rows;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> t;
    for (std::string w; f >> w;) t.push_back(w);
    // Page images only: the signature's seal is a Flate image of its own.
    if (t.size() < 14 || t[2] != "image" || (t[8] != "jbig2" && t[8] != "jpeg")) continue;
    rows.push_back({std::stoi(t[0]), std::stoi(t[3]), std::stoi(t[4]), t[8], std::stoi(t[12]),
                    std::stoi(t[13])});
  }
  return rows;
}

void ExpectValidPdf(const fs::path& file, int pages) {
  SCOPED_TRACE(file.string());
  const auto qpdf = RunCommandWithStderr("qpdf --check " + Quote(file));
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  EXPECT_EQ(qpdf.output.find("WARNING"), std::string::npos) << qpdf.output;
  const auto info = RunCommandWithStderr("pdfinfo " + Quote(file));
  EXPECT_EQ(info.exitCode, 0) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +" + std::to_string(pages) + "\n")))
      << info.output;
}

class WorkbenchEndToEnd : public ::testing::Test {
 protected:
  // Scans the session's pages and edits them: category 0 gets a bilevel page
  // (turned right), a grey page (deleted and restored) and a bilevel page;
  // category 1 a colour page and a bilevel page deleted for good.
  void ScanAndEdit(test::FakeWorkbench& w) {
    auto scan = [&](int category, const SharedBitmap& page, int dpi) {
      w.c().GroupBarItemChange(category);
      w.scanner.batch.push_back({page, dpi});
      w.foreground.brought = 0;
      w.foreground.activeAfter = 1;
      w.prompts.answers = {false};
      w.c().ScanCommand();
      w.scanner.DeliverAll();
    };
    scan(0, ScanPage(400, 560, PixelFormat::pf1bit), 200);
    scan(0, ScanPage(300, 420, PixelFormat::pf8bit), 250);
    scan(1, ScanPage(320, 240, PixelFormat::pf24bit), 300);
    scan(1, ScanPage(200, 280, PixelFormat::pf1bit), 200);
    w.c().DeleteOne();  // the last page of category 1, for good
    scan(0, ScanPage(200, 280, PixelFormat::pf1bit), 300);

    w.c().GroupBarItemChange(0);
    w.c().IcoBarItemChanged(0, {0});
    w.c().RotateSelectedPage(1);
    w.c().IcoBarItemChanged(1, {1});
    w.c().DeleteOne();
    w.c().UnDeleteOne();
  }

  void ExpectPagesOfCategory0(const fs::path& file) {
    ExpectValidPdf(file, 3);
    const std::vector<ImageLine> images = ListImages(file);
    ASSERT_EQ(images.size(), 3u) << RunCommandWithStderr("pdfimages -list " + Quote(file)).output;
    // The turned bilevel page: sides swapped, still JBIG2.
    EXPECT_EQ(images[0].page, 1);
    EXPECT_EQ(images[0].width, 560);
    EXPECT_EQ(images[0].height, 400);
    EXPECT_EQ(images[0].enc, "jbig2");
    // pdfimages rounds the resolution it derives from the page size.
    EXPECT_NEAR(images[0].xppi, 200, 1);
    EXPECT_EQ(images[1].enc, "jpeg");
    EXPECT_NEAR(images[1].xppi, 250, 1);
    EXPECT_NEAR(images[1].yppi, 250, 1);
    EXPECT_EQ(images[2].enc, "jbig2");
    EXPECT_NEAR(images[2].xppi, 300, 1);
    EXPECT_NEAR(images[2].yppi, 300, 1);
  }
  void ExpectPagesOfCategory1(const fs::path& file) {
    ExpectValidPdf(file, 1);
    const std::vector<ImageLine> images = ListImages(file);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].enc, "jpeg");
    EXPECT_EQ(images[0].width, 320);
    EXPECT_NEAR(images[0].xppi, 300, 1);
  }

  TempDir dir_;
};

TEST_F(WorkbenchEndToEnd, LocalSigningWithTheCard) {
  const test::TestToken& token = test::SharedToken();
  RegistryStore::CurrentUser().WriteString(TMyEpCAWrapper::kSettingsKey,
                                           TMyEpCAWrapper::kLibraryValue, PAGRIN_SCACLIENT_LIB);
  test::FakeWorkbench w(test::TypeList{{"00000001", "发票"}, {"00000003", "提（运）单"}});
  // The real card in place of the scripted one.
  workbench::CaClientCard card;
  w.controller = std::make_unique<workbench::WorkbenchController>(
      workbench::WorkbenchPorts{w.view, w.prompts, w.pump, w.clock, w.foreground, w.scanner,
                                w.settings, card, w.devices, w.bitmapFiles},
      w.types, w.signing);
  w.view.controller = w.controller.get();
  w.prompts.pin = test::TestToken::kPin;
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  w.prompts.saveChoice = workbench::SaveListChoice{out.string(), "B_"};

  w.view.whileShown = [&] {
    ScanAndEdit(w);
    w.c().SaveCommand();
  };
  NativeString code = "000", message;
  EXPECT_TRUE(w.c().DoScan("2", "A0001", "", "", code, message, 0)) << NativeToStr(message);
  EXPECT_EQ(code, "000");
  EXPECT_FALSE(w.view.open);

  const fs::path first = out / "B_发票_signed.pdf";
  const fs::path second = out / "B_提（运）单_signed.pdf";
  ExpectPagesOfCategory0(first);
  ExpectPagesOfCategory1(second);
  for (const fs::path& file : {first, second}) {
    EXPECT_TRUE(test::OpensslVerifiesSignedPdf(ReadWholeFile(file), token.certPem())) << file;
  }
  // The certificate read from the card is the session's.
  EXPECT_FALSE(w.c().CurCert().empty());
  EXPECT_EQ(w.types[0].SaveFileName, "A0001");
  EXPECT_EQ(w.types[1].SaveFileName, "A0001");
}

TEST_F(WorkbenchEndToEnd, DigestModeDigestsAreTheSha1OfThePreparedRanges) {
  test::FakeWorkbench w(test::TypeList{{"00000001", "发票"}, {"00000003", "提（运）单"}});
  w.view.whileShown = [&] {
    ScanAndEdit(w);
    w.c().SaveCommand();
  };
  NativeString code = "000", message;
  EXPECT_TRUE(w.c().DoScan("1", "A0001", "", test::SharedCertificate().hex, code, message, 0));
  EXPECT_EQ(code, "000");
  for (std::size_t i = 0; i < 2; ++i) {
    TScanFileInfo& rec = w.types[i];
    SCOPED_TRACE(rec.FileTypeCode);
    const std::string prepared = rec.DocStream.ToString();
    const test::SignedRanges r = test::ReadByteRange(prepared);
    ASSERT_GT(r.br2, 0);
    const fs::path ranges = dir_.path() / ("ranges" + std::to_string(i));
    test::WriteBytes(ranges, prepared.substr(0, static_cast<std::size_t>(r.br2)) +
                                 prepared.substr(static_cast<std::size_t>(r.br3)));
    const auto sha = RunCommandWithStderr("openssl dgst -sha1 -r " + Quote(ranges));
    ASSERT_EQ(sha.exitCode, 0) << sha.output;
    std::string hex = sha.output.substr(0, 40);
    for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(rec.Digest, hex);

    // The host signs the digest; the signed file holds the session's pages.
    const fs::path file = dir_.path() / (std::to_string(i) + ".pdf");
    int64_t len = 0;
    NativeString c2, m2;
    ASSERT_TRUE(w.c().DoSign("A0001",
                             test::HostSignature(rec.Digest, test::SharedCertificate().keyPem),
                             file, len, c2, m2, rec));
    EXPECT_TRUE(
        test::OpensslVerifiesSignedPdf(ReadWholeFile(file), test::SharedCertificate().certPem));
    if (i == 0)
      ExpectPagesOfCategory0(file);
    else
      ExpectPagesOfCategory1(file);
  }
}

}  // namespace
}  // namespace pagrin
