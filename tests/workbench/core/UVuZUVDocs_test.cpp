// The document set: the list and active-document rules, pages (thumbnails,
// moves, deletion and their events), saving scanned pages as an image-only
// PDF (checked with qpdf, pdfinfo, pdfimages and pdftoppm) and signing it with
// the SoftHSM2 card (checked with openssl).
#include "UVuZUVDocs.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "CoreTestSupport.h"
#include "MyEpCAWrapper.h"
#include "Registry.h"
#include "UMyGraphicFunc.h"
#include "pdf/Jbig2PageTestSupport.h"
#include "pdf/SignedPdfTestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::RunCommandWithStderr;
using test::TempDir;
using UVuZUVDocs::TVuZUVPage;

// A page with content that shows every turn and mirror: a filled block in the
// top-left quarter and a diagonal.
Bitmap ScanPage(int w, int h, PixelFormat f, int dpi) {
  Bitmap bmp(w, h, f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The ink is a block over the left quarter and top fifth plus the line x == y*w/h, so no
      // turn or mirror maps the page onto itself; for 400 x 600 the block is 100 x 120 and the
      // line passes x = 200 at y = 300.
      const bool ink = (x < w / 4 && y < h / 5) || x == y * w / h;
      if (f == PixelFormat::pf1bit) {
        bmp.SetBit(x, y, ink);
      } else {
        // Byte formats are addressed as x times the bytes per pixel, so a 24-bit row holds three
        // bytes per pixel.
        uint8_t* p = bmp.Row(y) + static_cast<std::size_t>(x) * (bmp.BitsPerPixel() / 8);
        for (int c = 0; c < bmp.BitsPerPixel() / 8; ++c)
          p[c] = ink ? static_cast<uint8_t>(40 * c) : static_cast<uint8_t>(200 + 20 * c);
      }
    }
  }
  bmp.SetDpi(dpi, dpi);
  return bmp;
}

TVuZUVPage& AddScannedPage(TVuZUVDoc& doc, Bitmap bmp, int dpi) {
  TVuZUVPage& page = doc.AddPage();
  // The bitmap is handed to the page as a shared buffer; its dpi and the page's Resolution are set
  // apart, which lets a test give a 200-dpi scan a Resolution of 0.
  page.SetScanedBmp(ShareBitmap(std::move(bmp)));
  page.Resolution = dpi;
  return page;
}

// A document of `n` small grey pages, each with its number in the first pixel.
TVuZUVDoc& DocWithPages(TVuZUVList& list, int n) {
  TVuZUVDoc& doc = list.Add();
  for (int i = 0; i < n; ++i) {
    Bitmap bmp(10, 10, PixelFormat::pf8bit);
    // PageOrder reads this byte back, so a moved page is still known by its first number.
    bmp.Row(0)[0] = static_cast<uint8_t>(i);
    AddScannedPage(doc, std::move(bmp), 100);
  }
  return doc;
}

std::vector<int> PageOrder(const TVuZUVDoc& doc) {
  std::vector<int> order;
  for (int i = 0; i < doc.Count(); ++i) {
    // Each page's Index must match its position, so a move or a deletion has to renumber the
    // pages.
    EXPECT_EQ(doc.Pages(i)->Index(), i);
    order.push_back(doc.Pages(i)->ScanedBmp()->Row(0)[0]);
  }
  return order;
}

// One thumbnail event as seen by the list; the defaulted == lets a whole vector of them be
// compared.
struct IcoEvent {
  int doc, page, width;
  friend bool operator==(const IcoEvent&, const IcoEvent&) = default;
};

std::vector<IcoEvent>& RecordIcoEvents(TVuZUVList& list, std::vector<IcoEvent>& events) {
  // The handler replaces any earlier one and holds the vector by reference, so the vector must
  // outlive the list's use of it.
  list.OnPageIcoChanged = [&events](TVuZUVList&, int doc, int page, const Bitmap& ico) {
    events.push_back({doc, page, ico.Width()});
  };
  return events;
}

TEST(VuZUVList, ActiveDocumentRules) {
  TVuZUVList list;
  TVuZUVDoc& a = list.Add();
  TVuZUVDoc& b = list.Add();
  TVuZUVDoc& c = list.Add();
  EXPECT_EQ(list.ActiveIndex(), -1);  // adding does not activate
  // A document's Index is its position in the list.
  EXPECT_EQ(c.Index(), 2);

  list.SetActiveIndex(1);
  EXPECT_EQ(list.ActiveDoc(), &b);
  EXPECT_TRUE(b.Selected());
  list.SetActiveDoc(&a);
  EXPECT_FALSE(b.Selected());
  EXPECT_TRUE(a.Selected());
  // Only indexes 0 to 2 exist, so 3 leaves no document active and deselects the one that was.
  list.SetActiveIndex(3);
  EXPECT_EQ(list.ActiveDoc(), nullptr);
  EXPECT_FALSE(a.Selected());

  // Deleting a document that is not the active one still leaves none active.
  list.SetActiveIndex(2);
  list.Delete(0);
  EXPECT_EQ(list.ActiveDoc(), nullptr);
  ASSERT_EQ(list.Count(), 2);
  // Deleting document 0 shifts the others down, and their Index values follow.
  EXPECT_EQ(list.Docs(0), &b);
  EXPECT_EQ(b.Index(), 0);
  EXPECT_EQ(c.Index(), 1);
  // An index past the end is ignored.
  list.Delete(5);
  EXPECT_EQ(list.Count(), 2);

  list.SetActiveIndex(0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ActiveDoc(), nullptr);
}

TEST(VuZUVDoc, StartingAndClearingADocument) {
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  // A new document starts with Position -1 and no pages.
  EXPECT_EQ(doc.Position, -1);
  EXPECT_TRUE(doc.Empty());
  EXPECT_FALSE(doc.Modified());
  AddScannedPage(doc, Bitmap(4, 4, PixelFormat::pf8bit), 100);
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.Pages(0)->PageMarks().PageIndex, 0);
  doc.SetActiveIndex(0);
  EXPECT_TRUE(doc.Pages(0)->Selected());

  // CreatePDF starts the document afresh: its pages go, the title is set and Modified is cleared;
  // nothing is written, so the path is never used.
  EXPECT_TRUE(doc.CreatePDF(StrToNative("报关单"), "/tmp/unused.pdf"));
  EXPECT_EQ(doc.Count(), 0);
  EXPECT_EQ(doc.ActivePage(), nullptr);
  EXPECT_EQ(NativeToStr(doc.Title()), "报关单");
  EXPECT_FALSE(doc.Modified());
  EXPECT_TRUE(doc.Empty());
}

TEST(VuZUVPage, ScannedImageIsSharedAndAnEmptyOneIsIgnored) {
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  TVuZUVPage& page = doc.AddPage();
  const SharedBitmap scan = ShareBitmap(ScanPage(20, 10, PixelFormat::pf1bit, 200));
  page.SetScanedBmp(scan);
  // A null bitmap and an empty one are both ignored, and the first scan stays.
  page.SetScanedBmp(nullptr);
  page.SetScanedBmp(ShareBitmap(Bitmap()));
  EXPECT_EQ(page.ScanedBmp(), scan);

  SharedBitmap shown;
  ASSERT_TRUE(page.GetPageBmp(shown, true, 0));
  EXPECT_EQ(shown, scan);  // the viewer and the document show the page's own buffer
  EXPECT_EQ(doc.CurrentBmp(), scan);

  // A page without an image in a scanned document has neither image nor thumbnail.
  TVuZUVPage& blank = doc.AddPage();
  // The blank page has no scan, so neither a page image nor a thumbnail can be made.
  EXPECT_FALSE(blank.GetPageBmp(shown, true, 0));
  EXPECT_FALSE(blank.GetIco(true, 0, true));
}

TEST(VuZUVPage, ThumbnailSizesAndTheScanIsLeftAsItWas) {
  struct Case {
    int w, h;
    PixelFormat f;
    int icoW, icoH;
  };
  // The thumbnail fits within 75 x 100 without enlarging: 400 x 800 scales by 100/800 to 50 x 100,
  // 1000 x 100 by 75/1000 to 75 x 7.5, kept as 7, and 2480 x 3508 by 100/3508 to 70.7, kept as 70.
  const Case cases[] = {
      {400, 800, PixelFormat::pf1bit, 50, 100},  // the height limits
      {60, 80, PixelFormat::pf8bit, 60, 80},     // small images are not enlarged
      {1000, 100, PixelFormat::pf24bit, 75, 7},  // the width limits; sides truncated
      {2480, 3508, PixelFormat::pf1bit, 70, 100},
  };
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Bitmap original = ScanPage(c.w, c.h, c.f, 300);
    TVuZUVPage& page = AddScannedPage(doc, original, 300);
    const SharedBitmap before = page.ScanedBmp();
    ASSERT_TRUE(page.GetIco(true, 0, false));
    EXPECT_EQ(page.IcoBmp().Width(), c.icoW);
    EXPECT_EQ(page.IcoBmp().Height(), c.icoH);
    EXPECT_FALSE(page.GetIco(true, 0, false));  // made once
    EXPECT_TRUE(page.GetIco(true, 0, true));    // unless forced
    // Making the thumbnail neither replaces the shared scan nor changes its pixels.
    EXPECT_EQ(page.ScanedBmp(), before);
    EXPECT_TRUE(*page.ScanedBmp() == original);  // same format and pixels
  }
}

TEST(VuZUVDoc, MoveItemSwapsStepByStepAndReportsEachPosition) {
  struct Case {
    int from, to;
    std::vector<int> order;
    std::vector<int> eventPages;
  };
  // The move swaps neighbours one step at a time and reports every position it touches: 0 to 2
  // swaps 0 with 1, then 1 with 2, giving 1, 2, 0 and events for pages 0, 1 and 2; an unchanged or
  // out-of-range move does nothing.
  const Case cases[] = {
      {0, 2, {1, 2, 0}, {0, 1, 2}},
      {2, 0, {2, 0, 1}, {2, 1, 0}},
      {1, 2, {0, 2, 1}, {1, 2}},
      {1, 1, {0, 1, 2}, {}},
      {-1, 1, {0, 1, 2}, {}},
      {0, 3, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
    TVuZUVList list;
    // An empty first document puts the tested one at index 1, which each event must name.
    list.Add();
    TVuZUVDoc& doc = DocWithPages(list, 3);
    std::vector<IcoEvent> events;
    RecordIcoEvents(list, events);
    doc.SetActiveIndex(0);
    TVuZUVPage* active = doc.ActivePage();
    doc.MoveItem(c.from, c.to);
    EXPECT_EQ(PageOrder(doc), c.order);
    std::vector<int> pages;
    for (const IcoEvent& e : events) {
      EXPECT_EQ(e.doc, 1);
      pages.push_back(e.page);
    }
    EXPECT_EQ(pages, c.eventPages);
    EXPECT_EQ(doc.ActivePage(), active);  // the same page stays active wherever it went
  }
}

TEST(VuZUVDoc, DeleteItemAndTheActivePage) {
  TVuZUVList list;
  TVuZUVDoc& doc = DocWithPages(list, 3);
  doc.SetActiveIndex(1);
  // Deleting the active page leaves no page active.
  doc.DeleteItem(1);
  EXPECT_EQ(doc.ActivePage(), nullptr);
  EXPECT_EQ(PageOrder(doc), (std::vector<int>{0, 2}));

  doc.SetActiveIndex(1);
  doc.DeleteItem(0);
  EXPECT_EQ(doc.ActiveIndex(), 0);  // another page's deletion keeps the active page
  // Only pages 0 and 1 are left, so deleting 4 is ignored.
  doc.DeleteItem(4);
  EXPECT_EQ(doc.Count(), 1);
  doc.SetActiveIndex(7);
  EXPECT_EQ(doc.ActivePage(), nullptr);
}

TEST(VuZUVDoc, RefreshPagesIcoReportsNewThumbnailsOnly) {
  TVuZUVList list;
  TVuZUVDoc& doc = DocWithPages(list, 3);
  std::vector<IcoEvent> listEvents;
  RecordIcoEvents(list, listEvents);
  std::vector<int> docEvents;
  doc.OnDocPageIcoChanged = [&](TVuZUVDoc&, int page, const Bitmap&) {
    docEvents.push_back(page);
  };

  // A reversed range and one that ends past the last page (3, with pages 0 to 2) make no
  // thumbnails.
  doc.RefreshPagesIco(2, 1, 0);
  doc.RefreshPagesIco(0, 3, 0);
  EXPECT_TRUE(listEvents.empty());

  doc.RefreshPagesIco(1, 2, 0);
  EXPECT_EQ(docEvents, (std::vector<int>{1, 2}));
  // The pages are 10 x 10, within the thumbnail limits, so each thumbnail keeps width 10.
  EXPECT_EQ(listEvents, (std::vector<IcoEvent>{{0, 1, 10}, {0, 2, 10}}));
  doc.RefreshPagesIco(0, 2, 0);  // only page 0 still lacks a thumbnail
  EXPECT_EQ(docEvents, (std::vector<int>{1, 2, 0}));
}

TEST(VuZUVDoc, PageMarkChangesReachTheDocument) {
  TVuZUVList list;
  TVuZUVDoc& doc = DocWithPages(list, 2);
  int changes = 0;
  doc.OnMarkChanged = [&](TVuZUVDoc& sender) {
    EXPECT_EQ(&sender, &doc);
    ++changes;
  };
  // Adding a mark and clearing the marks each raise OnMarkChanged once, with the document as the
  // sender.
  doc.Pages(1)->PageMarks().Add();
  doc.Pages(1)->PageMarks().Clear();
  EXPECT_EQ(changes, 2);
}

// --- saving scanned pages ---------------------------------------------------------

class SavedDocument : public ::testing::Test {
 protected:
  // stderr is merged into the output so a failed command shows its message, and the output is
  // returned for the regex checks.
  static std::string Run(const std::string& command, int expectedExit = 0) {
    const auto r = RunCommandWithStderr(command + " 2>&1");
    EXPECT_EQ(r.exitCode, expectedExit) << command << "\n" << r.output;
    return r.output;
  }
  fs::path WritePdf(TVuZUVDoc& doc, const std::string& name) {
    const fs::path file = dir_.path() / name;
    // The file holds exactly the bytes of the document's PDF stream.
    test::WriteBytes(file, doc.PDFStream().ToString());
    return file;
  }
  TempDir dir_;
};

// The operator turns the bilevel page four times and the grey page once, and
// thumbnails are made; then page 3 of 4 is deleted and the document saved.
TEST_F(SavedDocument, BilevelPagesStayJbig2AndGreyAndColourPagesJpeg) {
  const Bitmap bilevel = ScanPage(400, 600, PixelFormat::pf1bit, 200);
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  doc.CreatePDF(StrToNative("附件"), "");
  AddScannedPage(doc, bilevel, 200);
  AddScannedPage(doc, ScanPage(300, 200, PixelFormat::pf8bit, 150), 150);
  // Flagged as deleted, the third page is dropped when the document is saved.
  AddScannedPage(doc, ScanPage(50, 50, PixelFormat::pf24bit, 100), 100).Deleted = true;
  AddScannedPage(doc, ScanPage(200, 300, PixelFormat::pf24bit, 100), 100);

  auto turn = [&](int index, int times) {
    TVuZUVPage& page = *doc.Pages(index);
    for (int i = 0; i < times; ++i) {
      Bitmap turned;
      ASSERT_TRUE(TurnBitmap(*page.ScanedBmp(), 1, turned));
      page.SetScanedBmp(ShareBitmap(std::move(turned)));
      page.GetIco(true, 1, true);
    }
  };
  turn(0, 4);
  turn(1, 1);
  // Thumbnails of pages 0 to 3 are refreshed before the save.
  doc.RefreshPagesIco(0, 3, 1);
  ASSERT_TRUE(*doc.Pages(0)->ScanedBmp() == bilevel);

  ASSERT_TRUE(doc.SavePDFBindScanner("Virtual Scanner", test::SharedCertificate().hex));
  EXPECT_FALSE(doc.Modified());
  // Three of the four pages are left, and the last one is renumbered to index 2.
  ASSERT_EQ(doc.Count(), 3);
  EXPECT_EQ(doc.Pages(2)->Index(), 2);

  const fs::path file = WritePdf(doc, "saved.pdf");
  EXPECT_EQ(Run("qpdf --check " + Quote(file)).find("WARNING"), std::string::npos);
  EXPECT_TRUE(std::regex_search(Run("pdfinfo " + Quote(file)), std::regex("Pages: +3\n")));
  // page num type width height color comp bpc enc ...
  const std::string images = Run("pdfimages -list " + Quote(file));
  // Turned back to its start, page 1 is still 400 x 600 and is kept as a one-bit grey JBIG2 image.
  EXPECT_TRUE(std::regex_search(images, std::regex("\n +1 +0 image +400 +600 +gray +1 +1 +jbig2")))
      << images;
  // The grey page, 300 x 200 turned once to 200 x 300, is stored as three-channel 8-bit RGB JPEG,
  // like the colour page that follows it.
  EXPECT_TRUE(std::regex_search(images, std::regex("\n +2 +1 image +200 +300 +rgb +3 +8 +jpeg")))
      << images;
  EXPECT_TRUE(std::regex_search(images, std::regex("\n +3 +2 image +200 +300 +rgb +3 +8 +jpeg")))
      << images;

  // Rendered by poppler, the bilevel page is the scan pixel for pixel. Poppler
  // smooths images drawn at less than four device pixels per image pixel, so
  // the page is drawn at 4 x 200 dpi and every image pixel must come out as a
  // 4 x 4 block of its own colour.
  Run("pdftoppm -r 800 -mono -f 1 -l 1 -singlefile " + Quote(file) + " " +
      Quote(dir_.path() / "page1"));
  const Bitmap drawn = test::ReadPbm(dir_.path() / "page1.pbm");
  ASSERT_EQ(drawn.Width(), 4 * bilevel.Width());
  ASSERT_EQ(drawn.Height(), 4 * bilevel.Height());
  int differing = 0;
  for (int y = 0; y < drawn.Height(); ++y)
    for (int x = 0; x < drawn.Width(); ++x) differing += drawn.Bit(x, y) != bilevel.Bit(x / 4, y / 4);
  EXPECT_EQ(differing, 0);

  // The extra information names the scanner and the certificate.
  TVuZUVDocument reader;
  // The saved stream is read back to get the extra information written into the PDF.
  ASSERT_TRUE(reader.LoadFromStream(doc.PDFStream()));
  const std::string extra = NativeToStr(reader.GetExtraInfo());
  EXPECT_NE(extra.find("<DeviceName>Virtual Scanner</DeviceName>"), std::string::npos) << extra;
  EXPECT_NE(extra.find(std::string("<CertSN>") + test::TestCertificate::kSerialHex + "</CertSN>"),
            std::string::npos)
      << extra;
}

TEST_F(SavedDocument, FailuresGiveFalseAndLeaveNoPdf) {
  struct Case {
    const char* what;
    int resolution;
    const char* cert;
  };
  const Case cases[] = {
      {"certificate text that is no hex", 200, "30ZZ"},
      {"certificate bytes that are no certificate", 200, "3003020101"},
      {"a page without a resolution", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVuZUVList list;
    TVuZUVDoc& doc = list.Add();
    // The third case gives the page a Resolution of 0 although its bitmap carries 200 dpi.
    AddScannedPage(doc, ScanPage(40, 40, PixelFormat::pf1bit, 200), c.resolution);
    EXPECT_FALSE(doc.SavePDFBindScanner("Virtual Scanner", c.cert));
    // A failed save leaves the PDF stream empty, sets an error message and keeps the document
    // marked as modified.
    EXPECT_EQ(doc.PDFStream().Size(), 0);
    EXPECT_FALSE(doc.VuZUV().ErrorMessage().empty());
    EXPECT_TRUE(doc.Modified());
  }
}

TEST_F(SavedDocument, SavePdfWritesItsFileWithoutTheDeletedPages) {
  const fs::path target = dir_.path() / "plain.pdf";
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  // The target path given to CreatePDF is where SavePDF writes.
  doc.CreatePDF("plain", target);
  AddScannedPage(doc, ScanPage(40, 60, PixelFormat::pf1bit, 200), 200);
  AddScannedPage(doc, ScanPage(40, 60, PixelFormat::pf8bit, 200), 200).Deleted = true;
  ASSERT_TRUE(doc.SavePDF());
  // The deleted page is removed from the document once saved.
  EXPECT_EQ(doc.Count(), 1);
  EXPECT_TRUE(std::regex_search(Run("pdfinfo " + Quote(target)), std::regex("Pages: +1\n")));
  EXPECT_EQ(test::ReadFileBytes(target), doc.PDFStream().ToString());

  TMemoryStream copy;
  // SaveToStream gives a copy of the same bytes that were saved.
  ASSERT_TRUE(doc.SaveToStream(copy));
  EXPECT_EQ(copy.ToString(), doc.PDFStream().ToString());

  // A folder that does not exist: false, and nothing is created.
  doc.CreatePDF("plain", dir_.path() / "missing" / "plain.pdf");
  AddScannedPage(doc, ScanPage(40, 60, PixelFormat::pf1bit, 200), 200);
  EXPECT_FALSE(doc.SavePDF());
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
}

// --- signing with the card ----------------------------------------------------------

class CardSignedDocument : public SavedDocument {
 protected:
  void SetUp() override {
    token_ = &test::SharedToken();
    // The registry setting points the card wrapper at the library from PAGRIN_SCACLIENT_LIB before
    // anything is signed.
    RegistryStore::CurrentUser().WriteString(TMyEpCAWrapper::kSettingsKey,
                                             TMyEpCAWrapper::kLibraryValue, PAGRIN_SCACLIENT_LIB);
    doc_ = &list_.Add();
    doc_->CreatePDF("signed", "");
    AddScannedPage(*doc_, ScanPage(400, 600, PixelFormat::pf1bit, 200), 200);
    // An empty certificate string is accepted here, so the saved PDF exists before each test signs
    // it.
    ASSERT_TRUE(doc_->SavePDFBindScanner("Virtual Scanner", ""));
  }
  const test::TestToken* token_ = nullptr;
  test::ScopedSquareStampDrawer drawer_;
  TVuZUVList list_;
  TVuZUVDoc* doc_ = nullptr;
};

TEST_F(CardSignedDocument, SignedFileAndStreamVerifyWithOpenssl) {
  const fs::path file = dir_.path() / "signed.pdf";
  // Both start as "keep" so the test can show that a successful signing leaves them unchanged.
  NativeString code = "keep", message = "keep";
  ASSERT_TRUE(doc_->DoSign(file, test::TestToken::kPin, "00000001", StrToNative("发票"), code,
                           message))
      << NativeToStr(message);
  EXPECT_EQ(code, "keep");
  EXPECT_EQ(message, "keep");
  const std::string signedFile = test::ReadFileBytes(file);
  EXPECT_EQ(signedFile.substr(0, static_cast<std::size_t>(doc_->PDFStream().Size())),
            doc_->PDFStream().ToString());  // an incremental update of the saved PDF
  EXPECT_EQ(Run("qpdf --check " + Quote(file)).find("WARNING"), std::string::npos);
  EXPECT_TRUE(test::OpensslVerifiesSignedPdf(signedFile, token_->certPem()));
  const std::string sig = Run("pdfsig " + Quote(file));
  EXPECT_NE(sig.find("Signature #1"), std::string::npos) << sig;

  TMemoryStream out;
  // The stream form signs the same saved PDF into memory.
  ASSERT_TRUE(doc_->DoSign(out, test::TestToken::kPin, "00000001", StrToNative("发票"), code,
                           message));
  EXPECT_TRUE(test::OpensslVerifiesSignedPdf(out.ToString(), token_->certPem()));
}

TEST_F(CardSignedDocument, WrongPinGivesItsCodeAndNoFile) {
  const fs::path file = dir_.path() / "refused.pdf";
  NativeString code, message;
  EXPECT_FALSE(doc_->DoSign(file, "00000000", "00000001", StrToNative("发票"), code, message));
  // A refused PIN may give either code; only 1011 has a fixed message.
  EXPECT_TRUE(code == "1011" || code == "1012") << code;
  if (code == "1011") {
    EXPECT_EQ(NativeToStr(message), TVuZUVDoc::kCertLoadFailed);
  }
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(fs::exists(file));

  TMemoryStream out;
  // The stream already holds bytes, to show that a refused signing leaves them untouched.
  out.Assign(std::string("previous"));
  code.clear();
  EXPECT_FALSE(doc_->DoSign(out, "00000000", "00000001", StrToNative("发票"), code, message));
  EXPECT_TRUE(code == "1011" || code == "1012") << code;
  EXPECT_EQ(out.ToString(), "previous");
}

}  // namespace
}  // namespace pagrin
