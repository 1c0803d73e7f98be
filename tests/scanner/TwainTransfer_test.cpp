// Pages through the event loop: native, memory and file transfers against the
// simulated scanner, pixel by pixel, and the ends of a batch.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "TwainImageImport.h"
#include "scanner/TwainTestSupport.h"

namespace pagrin {
namespace {

using namespace twain;
using test::CountCalls;
using test::PumpUntil;
using test::SimLog;
using test::SimSession;

// Builds a simulated page with every other field of SimPage zeroed; by default the page transfers
// successfully (TWRC_XFERDONE, condition code 0), and tests pass another result and cc to make
// that page fail or cancel.
SimPage Page(int kind, int width, int height, int dpi, uint16_t result = TWRC_XFERDONE,
             uint16_t cc = 0) {
  SimPage p{};
  p.width = width;
  p.height = height;
  p.kind = kind;
  p.dpi = dpi;
  p.result = result;
  p.cc = cc;
  return p;
}

// Splits a colour packed as 0xRRGGBB into its bytes; each cast keeps only the low 8 bits, so
// 0x123456 gives red 0x12, green 0x34 and blue 0x56.
PaletteEntry Rgb(uint32_t c) {
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// What the page must look like after import: 1-bit with 1 = black, 8-bit grey
// ramp or palette, 24-bit blue-green-red.
Bitmap Expected(const SimPage& p) {
  switch (p.kind) {
    // A pixel is set (black) only where the simulator's packed colour is exactly 0; every other
    // colour becomes white.
    case SIM_PAGE_BW: {
      Bitmap b(p.width, p.height, PixelFormat::pf1bit);
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) b.SetBit(x, y, simtw_page_rgb(&p, x, y) == 0);
      }
      return b;
    }
    // Only the low byte of the packed colour is taken as the grey level.
    case SIM_PAGE_GREY: {
      Bitmap b(p.width, p.height, PixelFormat::pf8bit);
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) b.Row(y)[x] = simtw_page_rgb(&p, x, y) & 255;
      }
      return b;
    }
    case SIM_PAGE_RGB: {
      Bitmap b(p.width, p.height, PixelFormat::pf24bit);
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          // The packed colour is unpacked, then stored in the row as blue, green, red, three bytes
          // per pixel.
          const PaletteEntry c = Rgb(simtw_page_rgb(&p, x, y));
          b.Row(y)[x * 3] = c.blue;
          b.Row(y)[x * 3 + 1] = c.green;
          b.Row(y)[x * 3 + 2] = c.red;
        }
      }
      return b;
    }
    // Every kind other than the three above lands here, the palette page among them: a 256-entry
    // palette taken from the simulator, with each pixel stored as its palette index.
    default: {
      Bitmap b(p.width, p.height, PixelFormat::pf8bit);
      std::vector<PaletteEntry> pal;
      for (int i = 0; i < 256; ++i) pal.push_back(Rgb(simtw_palette_rgb(i)));
      b.SetPalette(pal);
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x)
          b.Row(y)[x] = static_cast<uint8_t>(simtw_page_index(&p, x, y));
      }
      return b;
    }
  }
}

// Fixture for whole batches: Listen routes the session's acquire events into the counters and
// vectors below, Scan drives one batch through the event loop, and ExpectPages compares what
// arrived with Expected. Tests that run several cases in a loop call Restart and clear these
// fields themselves, because the fields keep their values across iterations.
class TwainBatch : public SimSession {
 protected:
  // The image as handed over in the page event, together with the DPI the source reported at that
  // moment.
  struct Received {
    Bitmap image;
    int dpi;
  };

  // Must run after Open, since it assigns handlers on the current session; it replaces only these
  // five handlers, so handlers a test set elsewhere (OnSourceDisable, the file-transfer ones) stay
  // in place.
  void Listen() {
    // The image is moved out of the event, so the handler owns the page from here on; cancel is
    // raised once the page count reaches cancelAfter, and onPage runs after the page is recorded,
    // so it already sees the new count.
    session->OnTwainAcquire = [this](TMarletTwain&, int index, Bitmap& image, bool& cancel) {
      EXPECT_EQ(index, sourceIndex);
      pages.push_back({std::move(image), session->GetSource(index)->LastDPI()});
      if (cancelAfter > 0 && static_cast<int>(pages.size()) == cancelAfter) cancel = true;
      if (onPage) onPage();
    };
    // The count goes up before onOver runs, so an onOver that throws or destroys the session still
    // leaves the end of the batch counted.
    session->OnAcquireOver = [this](TMarletTwain&) {
      ++overs;
      if (onOver) onOver();
    };
    session->OnAcquireCancel = [this](TMarletTwain&, int) { ++cancels; };
    // Errors are kept as (rc, cc) pairs in the order they arrive; tests compare the whole vector.
    session->OnAcquireError = [this](TMarletTwain&, int, int rc, int cc) {
      errors.emplace_back(rc, cc);
    };
    // Counts every progress call and keeps the last (current, total) pair; in memory mode the
    // tests expect one call per row.
    session->OnAcquireProgress = [this](TTwainSource&, int, const Bitmap&, int current, int total) {
      ++progress;
      lastProgress = {current, total};
    };
  }

  // Opens the first source, enables it in `mode` and runs the loop until the
  // batch ends (OnAcquireOver or the source disabled).
  void Scan(TTwainTransferMode mode, const std::vector<SimPage>& batch) {
    // The pages go to the simulator and the transfer mode to the session before the source is
    // opened, so the opened source already carries the mode that the next assertion checks.
    simtw_set_pages(0, batch.data(), static_cast<int>(batch.size()));
    session->SetTransferMode(mode);
    Open();
    Listen();
    TTwainSource& s = OpenSource();
    ASSERT_EQ(s.TransferMode(), mode);
    ASSERT_TRUE(s.EnableSource(false, false));
    // The source object may be gone when a handler tore the session down.
    ASSERT_TRUE(PumpUntil([&] { return overs > 0 || !session || simtw_source_state(0) < 5; }));
    // Drains events still queued after the end condition, so late callbacks are counted before the
    // test checks them.
    test::PumpAll();
  }

  // The count is asserted first so that indexing pages[i] below stays in range; each page must
  // match pixel for pixel, carry the same DPI, and hold a resolution within 1 pixel per metre of
  // that DPI.
  void ExpectPages(const std::vector<SimPage>& batch) {
    ASSERT_EQ(pages.size(), batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const Bitmap want = Expected(batch[i]);
      EXPECT_TRUE(Bitmap::SamePixels(pages[i].image, want))
          << "page " << i << " kind " << batch[i].kind;
      EXPECT_EQ(pages[i].dpi, batch[i].dpi) << i;
      // Native pages carry the driver's rounded value, memory pages the truncated one.
      EXPECT_NEAR(pages[i].image.XPixelsPerMetre(), Bitmap::DpiToPixelsPerMetre(batch[i].dpi), 1)
          << i;
    }
  }

  // The source index that every page event must report.
  int sourceIndex = 0;
  std::vector<Received> pages;
  int overs = 0;
  int cancels = 0;
  int progress = 0;
  std::pair<int, int> lastProgress;
  // 0 means never cancel; n cancels from inside the nth page event.
  int cancelAfter = 0;
  std::vector<std::pair<int, int>> errors;
  // Optional hooks that the tests set to act inside the page event and the end event, such as
  // destroying the session or throwing.
  std::function<void()> onPage;
  std::function<void()> onOver;
};

// One page of each kind; the odd width of 1001 leaves padding at the end of each 1-bit row. The
// heights add up to 550, which is the progress count the memory test expects.
const std::vector<SimPage> kMixedBatch = {
    Page(SIM_PAGE_BW, 1001, 301, 200),
    Page(SIM_PAGE_GREY, 1001, 133, 300),
    Page(SIM_PAGE_RGB, 1001, 97, 250),
    Page(SIM_PAGE_PALETTE, 37, 19, 200),
};

// Each native format runs as its own session on the mixed batch, and the run must leave the source
// disabled in state 4, with no protocol violation.
TEST_F(TwainBatch, NativeTransfersArePixelExactInEveryFormat) {
  struct Format {
    const char* name;
    int format;
    uint16_t compression;
    int bigEndian;
    int rowsPerStrip;
  } formats[] = {
      {"TIFF as image libraries save scans (G4, LZW)", SIM_NATIVE_DEFAULT, 0, 0, 0},
      {"TIFF uncompressed", SIM_NATIVE_TIFF, SIM_TIFF_NONE, 0, 0},
      {"TIFF PackBits, big-endian", SIM_NATIVE_TIFF, SIM_TIFF_PACKBITS, 1, 0},
      {"TIFF LZW, 7-row strips", SIM_NATIVE_TIFF, SIM_TIFF_LZW, 0, 7},
      {"TIFF G4 in one strip", SIM_NATIVE_TIFF, SIM_TIFF_G4, 0, 100000},
      {"DIB", SIM_NATIVE_DIB, 0, 0, 0},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    Restart();
    pages.clear();
    overs = 0;
    // Group 4 holds bilevel pages only: the other pages of that batch are LZW.
    auto batch = kMixedBatch;
    // Group 4 holds only bilevel pages, so this case scans the bilevel page twice.
    if (f.compression == SIM_TIFF_G4) batch = {kMixedBatch[0], kMixedBatch[0]};
    simtw_set_native_format(0, f.format, f.compression, f.bigEndian, f.rowsPerStrip);
    Scan(TTwainTransferMode::ttmNative, batch);
    ExpectPages(batch);
    EXPECT_EQ(overs, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(session->GetSource(0)->Enabled());
    EXPECT_EQ(simtw_source_state(0), 4);
    // Each page, whatever its format, must be ended with exactly one MSG_ENDXFER.
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER),
              static_cast<int>(batch.size()));
    EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
  }
}

TEST_F(TwainBatch, NativeDibVariantsImportAlike) {
  const std::vector<SimPage> batch = {
      Page(SIM_PAGE_BW, 101, 37, 200), Page(SIM_PAGE_GREY, 103, 5, 200),
      Page(SIM_PAGE_PALETTE, 17, 9, 200), Page(SIM_PAGE_RGB, 7, 6, 200)};
  // Each DIB header variant is tried alone, then all four together; the same four-kind batch must
  // import to the same pixels every time.
  for (uint32_t flags :
       {0u, uint32_t{SIM_DIB_CLRUSED_ZERO}, uint32_t{SIM_DIB_SIZEIMAGE_ZERO},
        uint32_t{SIM_DIB_SIZEIMAGE_LARGE}, uint32_t{SIM_DIB_TOPDOWN}, uint32_t{SIM_DIB_WHITE_ZERO},
        uint32_t{SIM_DIB_CLRUSED_ZERO | SIM_DIB_SIZEIMAGE_ZERO | SIM_DIB_TOPDOWN |
                 SIM_DIB_WHITE_ZERO}}) {
    SCOPED_TRACE(flags);
    Restart();
    pages.clear();
    overs = 0;
    simtw_set_native_format(0, SIM_NATIVE_DIB, 0, 0, 0);
    simtw_set_native_variant(0, flags);
    Scan(TTwainTransferMode::ttmNative, batch);
    ExpectPages(batch);
    EXPECT_EQ(overs, 1);
  }
}

// Each shape sets the source's minimum, maximum and preferred buffer sizes, the strip size, row
// padding, surplus bytes after the last row, and whether the pixel flavour is switched to vanilla;
// the imported pages must be identical in every case.
TEST_F(TwainBatch, MemoryTransfersArePixelExactForEveryStripShape) {
  struct Shape {
    const char* name;
    uint32_t min, max, preferred, strip;
    int pad;
    uint32_t surplus;
    bool vanilla;
  } shapes[] = {
      {"whole padded rows", 1024, 1 << 20, 65536, 0, 1, 0, false},
      {"unpadded rows", 1024, 1 << 20, 65536, 0, 0, 0, false},
      {"strips ending mid-row", 64, 1 << 20, 65536, 1000, 1, 0, true},
      {"buffer smaller than a row", 64, 1 << 20, 500, 0, 0, 0, false},
      {"no preferred size", 1024, 1 << 20, 0, 0, 1, 0, true},
      {"surplus after the last row", 1024, 1 << 20, 8192, 0, 1, 77, false},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Restart();
    pages.clear();
    overs = progress = 0;
    simtw_set_memory(0, shape.min, shape.max, shape.preferred, shape.strip, shape.pad,
                     shape.surplus);
    // With vanilla flavour the source reverses which end of the value range is dark, yet the pages
    // must still match Expected.
    if (shape.vanilla) simtw_set_cap_current(0, ICAP_PIXELFLAVOR, TWPF_VANILLA);
    Scan(TTwainTransferMode::ttmMemory, kMixedBatch);
    ExpectPages(kMixedBatch);
    EXPECT_EQ(overs, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(progress, 301 + 133 + 97 + 19);
    // The final progress call belongs to the 19-row palette page, which is the last page of the
    // batch.
    EXPECT_EQ(lastProgress, std::make_pair(19, 18));
  }
}

// A source may send grey in fewer bits than 8 (its ICAP_BITDEPTH, which the
// controller leaves as the source has it), by memory transfer or as the TIFF
// file of a native transfer. The page must be the 8-bit scan's page to the
// precision of that depth: value v of n bits is grey v * 255 / (2^n - 1), so
// white stays white. It is a plain grey page (the grey ramp), as the PDF
// writer and the page analysis take 8-bit grey pages.
TEST_F(TwainBatch, GreyOfFewerBitsGivesTheEightBitScansPage) {
  // An odd width, so that the last byte of a row is partly padding.
  const SimPage grey = Page(SIM_PAGE_GREY, 1001, 133, 300);
  struct Transfer {
    const char* name;
    TTwainTransferMode mode;
    std::function<void()> setUp;
  } transfers[] = {
      {"memory, strips ending inside rows", TTwainTransferMode::ttmMemory,
       [] { simtw_set_memory(0, 64, 1 << 20, 65536, 1000, 0, 0); }},
      {"TIFF as image libraries save scans (LZW)", TTwainTransferMode::ttmNative, [] {}},
      {"TIFF uncompressed, 7-row strips", TTwainTransferMode::ttmNative,
       [] { simtw_set_native_format(0, SIM_NATIVE_TIFF, SIM_TIFF_NONE, 0, 7); }},
      {"TIFF PackBits, big-endian", TTwainTransferMode::ttmNative,
       [] { simtw_set_native_format(0, SIM_NATIVE_TIFF, SIM_TIFF_PACKBITS, 1, 0); }},
  };
  for (const auto& transfer : transfers) {
    SCOPED_TRACE(transfer.name);
    Bitmap eightBits;
    double eightBitMean = 0;
    // 8 bits must come first, because the 4- and 2-bit runs compare against the page and mean that
    // the 8-bit run stores.
    for (const int bits : {8, 4, 2}) {
      SCOPED_TRACE(testing::Message() << bits << " bits");
      Restart();
      pages.clear();
      errors.clear();
      overs = 0;
      transfer.setUp();
      simtw_set_cap_current(0, ICAP_BITDEPTH, static_cast<uint32_t>(bits));
      Scan(transfer.mode, {grey});
      // Compared against an empty vector, so a failure prints the (rc, cc) pairs that arrived.
      EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{}));  // (rc, cc) of failed pages
      ASSERT_EQ(pages.size(), 1u);
      const Bitmap& page = pages[0].image;
      double mean = 0;
      if (bits == 8) {
        ASSERT_TRUE(Bitmap::SamePixels(page, Expected(grey)));
        for (int y = 0; y < grey.height; ++y) {
          for (int x = 0; x < grey.width; ++x) mean += page.PixelColour(x, y).red;
        }
        eightBitMean = mean / (static_cast<double>(grey.width) * grey.height);
        // Kept only after the mean is taken; continue then skips the comparison, which the 8-bit
        // page has already passed as an exact match.
        eightBits = std::move(pages[0].image);
        continue;
      }
      ASSERT_EQ(page.Format(), PixelFormat::pf8bit);
      EXPECT_TRUE(page.HasGreyRampPalette());
      const int top = (1 << bits) - 1;
      int wrong = 0;
      for (int y = 0; y < grey.height; ++y) {
        for (int x = 0; x < grey.width; ++x) {
          // As the operator sees it: through the palette.
          const PaletteEntry seen = page.PixelColour(x, y);
          const int reference = eightBits.PixelColour(x, y).red;
          // The 8-bit value is cut to the top bits of the depth and scaled back to 0..255: at 4
          // bits, reference 200 gives 200 >> 4 = 12, then 12 * 255 / 15 = 204; at 2 bits, 200 >> 6
          // = 3 gives 255; and 255 at 4 bits gives 15 * 17 = 255, so white stays white.
          const int want = (reference >> (8 - bits)) * 255 / top;
          // Because of the &&, wrong counts every mismatching pixel, while only the first three
          // mismatches produce a message.
          if (seen != PaletteEntry{static_cast<uint8_t>(want), static_cast<uint8_t>(want),
                                   static_cast<uint8_t>(want)} &&
              wrong++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << " shows " << int(seen.red)
                          << " where the 8-bit scan has " << reference;
          }
          mean += seen.red;
        }
      }
      // Each pixel is thus within one step of the depth of the 8-bit scan's;
      // on the whole the two pages agree.
      EXPECT_EQ(wrong, 0);
      mean /= static_cast<double>(grey.width) * grey.height;
      // The mean through the palette must lie within 2 grey levels of the 8-bit scan's mean.
      EXPECT_NEAR(mean, eightBitMean, 2.0);
    }
  }
}

TEST_F(TwainBatch, AnImageTooLargeToHoldFailsOnlyItsTransfer) {
  // The first page is 200000 RGB pixels wide, 600000 bytes a row; its failure must surface as a
  // single TWRC_FAILURE/TWCC_BADVALUE error, while the small second page still arrives and the
  // batch still ends normally.
  const std::vector<SimPage> batch = {Page(SIM_PAGE_RGB, 200000, 10, 200),
                                      Page(SIM_PAGE_GREY, 31, 7, 200)};
  Scan(TTwainTransferMode::ttmMemory, batch);
  EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{TWRC_FAILURE, TWCC_BADVALUE}}));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(Bitmap::SamePixels(pages[0].image, Expected(batch[1])));
  EXPECT_EQ(overs, 1);
}

TEST_F(TwainBatch, FileTransfersReportTheFilesTheSourceWrote) {
  // The process id keeps the directories of concurrent test runs apart; the directory is removed
  // at the end.
  const auto dir =
      std::filesystem::temp_directory_path() / ("pagrin_twain_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  int setups = 0;
  // Called once per page before the transfer; each page is named by its count and given a
  // non-ASCII name, so the path that is reported back must match byte for byte.
  session->OnSourceSetupFileXfer = [&](TMarletTwain& s, int index) {
    ++setups;
    const auto name = dir / ("页" + std::to_string(setups) + ".bmp");
    EXPECT_TRUE(s.GetSource(index)->SetupFileTransfer(name.string(), TTwainFormat::tfBMP));
  };
  session->OnSourceFileTransfer = [&](TTwainSource& src, int, const std::string& name,
                                      TTwainFormat format, bool&) {
    EXPECT_EQ(src.Index(), 0);
    EXPECT_EQ(format, TTwainFormat::tfBMP);
    files.push_back(name);
  };
  Scan(TTwainTransferMode::ttmFile, kMixedBatch);
  EXPECT_EQ(overs, 1);
  ASSERT_EQ(files.size(), kMixedBatch.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i], (dir / ("页" + std::to_string(i + 1) + ".bmp")).string());
    std::ifstream in(files[i], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // A BMP file starts with a 14-byte file header (its first byte is 'B'); what follows it is
    // imported as a packed DIB.
    ASSERT_GT(bytes.size(), 14u);
    EXPECT_EQ(bytes[0], 'B');
    Bitmap b;
    ASSERT_TRUE(ImportPackedDib(std::span(bytes).subspan(14), b).ok);
    EXPECT_TRUE(Bitmap::SamePixels(b, Expected(kMixedBatch[i]))) << i;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(TwainBatch, CancelFromThePageHandlerResetsThePendingTransfers) {
  // The page handler cancels on the first page; the session must answer with a single MSG_RESET of
  // the pending transfers, and the batch still ends with OnAcquireOver.
  cancelAfter = 1;
  Scan(TTwainTransferMode::ttmNative, kMixedBatch);
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET), 1);
  EXPECT_EQ(overs, 1);
}

TEST_F(TwainBatch, ScannerInterfaceClosedEndsWithCancelAndNoOver) {
  // With the source waiting on its own interface, and one page loaded, closing that interface must
  // end in OnAcquireCancel with no OnAcquireOver, and leave the source open in state 4.
  simtw_set_enable_mode(0, SIM_ENABLE_WAIT);
  simtw_set_pages(0, kMixedBatch.data(), 1);
  Open();
  Listen();
  TTwainSource& s = OpenSource();
  ASSERT_TRUE(s.EnableSource(true, true));
  ASSERT_TRUE(simtw_ui_close(0));
  ASSERT_TRUE(PumpUntil([&] { return cancels == 1; }));
  EXPECT_FALSE(s.Enabled());
  EXPECT_EQ(overs, 0);
  EXPECT_EQ(simtw_source_state(0), 4);
  // The same source scans afterwards.
  ASSERT_TRUE(s.EnableSource(true, true));
  ASSERT_TRUE(simtw_ui_scan(0));
  ASSERT_TRUE(PumpUntil([&] { return overs == 1; }));
  EXPECT_EQ(pages.size(), 1u);
}

TEST_F(TwainBatch, EmptyFeederEndsWithCancel) {
  // With no pages loaded, the batch ends as a cancel, without any end event or page.
  Scan(TTwainTransferMode::ttmNative, {});
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(overs, 0);
  EXPECT_TRUE(pages.empty());
}

TEST_F(TwainBatch, FailedTransfersAreReportedAndTheBatchGoesOn) {
  auto batch = kMixedBatch;
  // batch[1] fails by its own result; the injected failure on the native MSG_GET with argument 3
  // lands on batch[2], as the expected pages 0 and 3 show. Both errors are reported in order, and
  // the batch still reaches its end.
  batch[1].result = TWRC_FAILURE;
  batch[1].cc = TWCC_PAPERJAM;
  simtw_fail(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, 3, TWRC_FAILURE, TWCC_OPERATIONERROR);
  Scan(TTwainTransferMode::ttmNative, batch);
  EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{TWRC_FAILURE, TWCC_PAPERJAM},
                                                      {TWRC_FAILURE, TWCC_OPERATIONERROR}}));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(Bitmap::SamePixels(pages[0].image, Expected(batch[0])));
  EXPECT_TRUE(Bitmap::SamePixels(pages[1].image, Expected(batch[3])));
  EXPECT_EQ(overs, 1);
}

TEST_F(TwainBatch, ACancelledFirstTransferStillEndsTheTransfer) {
  auto batch = kMixedBatch;
  // In memory mode, a first page that answers TWRC_CANCEL must still be ended with MSG_ENDXFER and
  // its pending transfers reset, once each, and the batch still ends with the source back in state
  // 4.
  batch[0].result = TWRC_CANCEL;
  Scan(TTwainTransferMode::ttmMemory, batch);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER), 1);
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET), 1);
  EXPECT_EQ(overs, 1);
  EXPECT_EQ(simtw_source_state(0), 4);
}

TEST_F(TwainBatch, SessionDestroyedInsideItsEndEvent) {
  // Destroying the session inside OnAcquireOver; Scan's wait condition accepts a null session, and
  // all four pages must already have arrived.
  onOver = [this] { session.reset(); };
  Scan(TTwainTransferMode::ttmNative, kMixedBatch);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(pages.size(), kMixedBatch.size());
  EXPECT_EQ(simtw_source_state(0), 3);
  EXPECT_EQ(simtw_app_state(), 2);
}

TEST_F(TwainBatch, SessionDestroyedWhenTheSourceIsDisabledAfterTheBatch) {
  // The session is destroyed when the source is disabled, which happens before OnAcquireOver could
  // fire, so no end event is counted.
  session->OnSourceDisable = [this](TMarletTwain&, int) { session.reset(); };
  Scan(TTwainTransferMode::ttmNative, kMixedBatch);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(pages.size(), kMixedBatch.size());
  EXPECT_EQ(overs, 0);
  EXPECT_EQ(simtw_app_state(), 2);
}

TEST_F(TwainBatch, SessionDestroyedInsideAPageEventDoesNotCrash) {
  // Destroying the session inside the first page event stops the batch after that page, without a
  // crash.
  onPage = [this] {
    if (pages.size() == 1) session.reset();
  };
  Scan(TTwainTransferMode::ttmMemory, kMixedBatch);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(simtw_source_state(0), 3);  // transfer ended, source and manager closed
  EXPECT_EQ(simtw_app_state(), 2);
}

TEST_F(TwainBatch, ThrowingHandlersDoNotBreakTheBatch) {
  // Three handlers throw: the second page event, the disable event and the end event. The batch
  // must still deliver every page, report no errors and count its end.
  onPage = [this] {
    if (pages.size() == 2) throw std::runtime_error("handler failed");
  };
  session->OnSourceDisable = [](TMarletTwain&, int) { throw std::runtime_error("disable"); };
  onOver = [] { throw std::runtime_error("over"); };
  Scan(TTwainTransferMode::ttmNative, kMixedBatch);
  ExpectPages(kMixedBatch);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(overs, 1);
  EXPECT_EQ(simtw_source_state(0), 4);
}

TEST_F(TwainBatch, TeardownInsideTheEndEventLeavesTheSessionReusable) {
  // Unloading the manager and the library from inside the end event; the second Scan calls Open
  // again and must scan the same batch normally.
  onOver = [this] {
    EXPECT_TRUE(session->UnloadSourceManager(true));
    EXPECT_TRUE(session->UnloadLibrary());
  };
  Scan(TTwainTransferMode::ttmMemory, kMixedBatch);
  EXPECT_FALSE(session->LibraryLoaded());
  EXPECT_EQ(simtw_source_state(0), 3);
  pages.clear();
  overs = 0;
  Scan(TTwainTransferMode::ttmNative, kMixedBatch);
  ExpectPages(kMixedBatch);
}

TEST_F(TwainBatch, TeardownFromAPageEventWaitsForTheLoop) {
  // The unload requested from inside the first page event succeeds, and afterwards the manager is
  // unloaded with no sources left, so no further pages arrive.
  onPage = [this] {
    if (pages.size() == 1) {
      EXPECT_TRUE(session->UnloadSourceManager(true));
    }
  };
  Scan(TTwainTransferMode::ttmNative, kMixedBatch);
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_FALSE(session->SourceManagerLoaded());
  EXPECT_EQ(session->SourceCount(), 0);
  EXPECT_EQ(simtw_source_state(0), 3);
}

TEST_F(TwainBatch, ASecondReadyNotificationDuringTheLoopIsNotNested) {
  // Runs under both manager modes. On the first page the simulated scan button raises a second
  // ready notification while the handler runs the event loop; every page must still arrive exactly
  // once.
  for (int mode : {SIM_MANAGER_TWAIN2, SIM_MANAGER_POSTING}) {
    SCOPED_TRACE(mode);
    Restart();
    pages.clear();
    overs = 0;
    simtw_set_manager_mode(mode);
    onPage = [&] {
      if (pages.size() == 1) {
        EXPECT_TRUE(simtw_ui_scan(0));
        // A handler that waits with the event loop running.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      }
    };
    Scan(TTwainTransferMode::ttmNative, kMixedBatch);
    // A nested loop would have asked the source for a page in the wrong state
    // (a protocol violation) and delivered pages twice.
    ExpectPages(kMixedBatch);
    int ready = 0;
    // For the posting manager, a notification is a DAT_EVENT that returned TWRC_DSEVENT; for the
    // TWAIN 2 manager it is a callback. In both cases there are two: the first and the extra one.
    for (const auto& e : SimLog()) ready += (e.dat == DAT_EVENT && e.rc == TWRC_DSEVENT) ? 1 : 0;
    EXPECT_EQ(mode == SIM_MANAGER_POSTING ? ready : simtw_callbacks(0), 2);
    EXPECT_EQ(overs, 1);
    EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
  }
}

TEST_F(TwainBatch, OlderManagersThatPostTheirNotificationsStillDeliver) {
  for (auto mode : {TTwainTransferMode::ttmNative, TTwainTransferMode::ttmMemory}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Restart();
    pages.clear();
    overs = 0;
    // A manager that posts its notifications: the session must not count as a TWAIN 2 manager,
    // must register no callback and must never ask for the entry point.
    simtw_set_manager_mode(SIM_MANAGER_POSTING);
    Scan(mode, kMixedBatch);
    ExpectPages(kMixedBatch);
    EXPECT_EQ(overs, 1);
    EXPECT_FALSE(session->Twain2Manager());
    EXPECT_FALSE(session->GetSource(0)->CallbackRegistered());
    // The notifications came through the window; no callback was offered.
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT), 1);
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK), 0);
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_ENTRYPOINT, MSG_GET), 0);
    EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
  }
}

// ---- how a TWAIN 2 manager's callback reaches the session ----------------------

// A driver's own dialog running the application's event loop inside MSG_ENABLEDS.
void RunEventLoop(void*) {
  // Five passes of the event loop; the void* parameter is there only to fit the simulator's enable
  // hook.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Every way the ready callback can arrive is tried in native and in memory mode; each way must
// give exactly one callback, four MSG_ENDXFER calls (one per page) and no MSG_PROCESSEVENT at all.
TEST_F(TwainBatch, EveryWayTheReadyCallbackArrivesDeliversEachPageOnce) {
  struct Way {
    const char* name;
    std::function<void()> arrange;
    bool scanButtonOnAnotherThread;
  } ways[] = {
      {"inside MSG_ENABLEDS", [] { simtw_set_callback_thread(0, SIM_CALLBACK_INLINE); }, false},
      {"from another thread after MSG_ENABLEDS",
       [] { simtw_set_callback_thread(0, SIM_CALLBACK_THREAD); }, false},
      {"from another thread before MSG_ENABLEDS returns",
       [] { simtw_set_callback_thread(0, SIM_CALLBACK_EARLY); }, false},
      {"while the driver runs our event loop inside MSG_ENABLEDS",
       [] { simtw_set_enable_hook(&RunEventLoop, nullptr); }, false},
      {"from the scanner's button on another thread",
       [] { simtw_set_enable_mode(0, SIM_ENABLE_WAIT); }, true},
  };
  for (const auto& way : ways) {
    for (auto mode : {TTwainTransferMode::ttmNative, TTwainTransferMode::ttmMemory}) {
      SCOPED_TRACE(std::string(way.name) + (mode == TTwainTransferMode::ttmNative ? ", native"
                                                                                  : ", memory"));
      Restart();
      pages.clear();
      overs = 0;
      way.arrange();
      // The button case enables the source without a page waiting, then presses scan from a
      // separate thread; join makes sure the callback has been made before the loop is pumped.
      if (way.scanButtonOnAnotherThread) {
        onOver = nullptr;
        simtw_set_pages(0, kMixedBatch.data(), static_cast<int>(kMixedBatch.size()));
        session->SetTransferMode(mode);
        Open();
        Listen();
        ASSERT_TRUE(OpenSource().EnableSource(false, false));
        std::thread button([] { EXPECT_TRUE(simtw_ui_scan(0)); });
        button.join();
        ASSERT_TRUE(PumpUntil([&] { return overs > 0; }));
      } else {
        Scan(mode, kMixedBatch);
      }
      // Nothing more comes later: the source is closed again, and what reached
      // the event loop before has been handled.
      ASSERT_TRUE(PumpUntil([] { return simtw_source_state(0) == 4; }));
      test::PumpAll();
      ExpectPages(kMixedBatch);
      EXPECT_EQ(overs, 1);
      EXPECT_EQ(simtw_callbacks(0), 1);
      EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER), 4);
      EXPECT_EQ(CountCalls(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT), 0);
      EXPECT_EQ(simtw_source_state(0), 4);
      EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
      // Clears the hook that the fourth way sets, before the next case runs.
      simtw_set_enable_hook(nullptr, nullptr);
    }
  }
}

TEST_F(TwainBatch, AnApplicationOfProtocol22NeverCallsFromInsideTheCallback) {
  // The manager refuses calls to a source from inside the callback for
  // applications of protocol 2.2 and later; the session only records there.
  session->Info().Structure.ProtocolMajor = 2;
  session->Info().Structure.ProtocolMinor = 2;
  Scan(TTwainTransferMode::ttmMemory, kMixedBatch);
  ExpectPages(kMixedBatch);
  EXPECT_EQ(overs, 1);
}

// A source that has a page waiting (state 6) when it is unloaded must have its pending transfers
// reset before it is disabled and closed. This is tried once with the notification delivered
// through the callback, and once with it parked by the manager because both callback registrations
// failed.
TEST_F(TwainBatch, ASourceWaitingForItsTransferIsResetBeforeItIsDisabled) {
  struct Case {
    const char* name;
    bool callback;  // false: the source could not register the callback
  } cases[] = {{"reported through the callback", true}, {"parked by the manager", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    pages.clear();
    if (!c.callback) {
      for (uint16_t dat : {DAT_CALLBACK2, DAT_CALLBACK}) {
        simtw_fail(DG_CONTROL, dat, MSG_REGISTER_CALLBACK, 0, TWRC_FAILURE, TWCC_BADPROTOCOL);
      }
    }
    Open();
    Listen();
    TTwainSource& s = OpenSource();
    EXPECT_EQ(s.CallbackRegistered(), c.callback);
    // The source reports a page from inside MSG_ENABLEDS and waits for it; the
    // session is torn down before its event loop runs.
    ASSERT_TRUE(s.EnableSource(false, false));
    EXPECT_EQ(simtw_source_state(0), 6);
    EXPECT_EQ(simtw_parked(0), c.callback ? 0 : 1);
    // Clears the log so that only the calls UnloadSource makes are checked for their order.
    simtw_log_clear();
    EXPECT_TRUE(s.UnloadSource());
    std::vector<uint16_t> order;
    for (const auto& e : SimLog()) {
      if (e.dat == DAT_PENDINGXFERS || e.dat == DAT_USERINTERFACE || e.msg == MSG_CLOSEDS) {
        order.push_back(e.msg);
      }
    }
    // In the parked case the session first fetches the pending transfers with MSG_GET; after that,
    // both cases reset, disable and close in that order.
    const std::vector<uint16_t> expected =
        c.callback ? std::vector<uint16_t>{MSG_RESET, MSG_DISABLEDS, MSG_CLOSEDS}
                   : std::vector<uint16_t>{MSG_GET, MSG_RESET, MSG_DISABLEDS, MSG_CLOSEDS};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(simtw_source_state(0), 3);
    // The recorded notification went with the reset: no page arrives.
    test::PumpAll();
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
  }
}

}  // namespace
}  // namespace pagrin
