// Arbitrary bytes as a small two-level page: byte 0 and 1 give the width and
// height (1 .. 64), byte 2 the line-detection gap and minimum length, the rest
// the pixels, one bit each (1 = black). The page runs through the run scan,
// connectivity, components and both line directions twice: once through the
// fast bitmap (which paints its white frame) and once on the raw pixels, so
// that runs and chains also reach the image edges. Every black pixel must end
// in exactly one component. The page then goes through the region of interest,
// gap closing, the skew angle and the barcode search.
//
// With the top bit of byte 0 set, the page is a strip of 34 x 120 pixels drawn
// as bars instead: from byte 3 on, each byte is one bar or space (alternating,
// starting with a bar) of 1 .. 4 columns (bits 0-1), its top and bottom cut by
// 0 .. 3 rows (bits 2-3 and 4-5), so that the bar lists reach the decoder.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzLimits.h"
#include "MyConnectComponent.h"
#include "MyDSCC.h"
#include "MyFastBitmap.h"

using namespace pagrin;

namespace {

template <class Pool, class Rows>
void DetectRaw(Rows& rows, int size, const TMyLineParameter& parameter) {
  Pool pool;
  pool.Parameter().Clone(parameter);
  pool.SetImageSize(size);
  pool.BuildChains(rows);
  pool.LinkDSCC();
  for (int i = 1; i <= pool.LineCount(); ++i) (void)pool.GetALine(i);
}

void RawPixels(const Bitmap& page, int64_t black, const TMyLineParameter& parameter) {
  const int w = page.Width();
  const int h = page.Height();
  TMyHRLPool hp;
  TMyVRLPool vp;
  for (int y = 0; y < h; ++y) hp.AddHRLRow(y);
  for (int x = 0; x < w; ++x) vp.AddVRLRow(x);
  std::vector<const uint8_t*> rows;
  for (int y = 0; y < h; ++y) rows.push_back(page.Row(y));
  ScanRunLengths(rows.data(), 0, 0, w - 1, h - 1, hp, vp);
  hp.DoCheckConnectivity();
  vp.DoCheckConnectivity();
  TMyCCRow all = TraceAllCC(hp);
  int64_t dots = 0;
  for (const TMyCC& c : all.Items()) dots += c.DotCount;
  if (dots != black) std::abort();
  all.Refine();
  dots = 0;
  for (const TMyCC& c : all.Items()) dots += c.DotCount;
  if (dots != black) std::abort();
  DetectRaw<TMyHorDSCCPool>(vp.Rows(), w, parameter);
  DetectRaw<TMyVerDSCCPool>(hp.Rows(), h, parameter);
}

constexpr int kStripWidth = 120;
constexpr int kStripHeight = 34;

Bitmap BarStrip(const uint8_t* data, std::size_t size) {
  Bitmap page(kStripWidth, kStripHeight, PixelFormat::pf8bit);
  for (int y = 0; y < kStripHeight; ++y) std::fill(page.Row(y), page.Row(y) + kStripWidth, uint8_t{255});
  int x = 1;
  for (std::size_t i = 3; i < size && x < kStripWidth - 1; ++i) {
    const int width = 1 + (data[i] & 3);
    const bool bar = (i - 3) % 2 == 0;
    const int top = 1 + ((data[i] >> 2) & 3);
    const int bottom = kStripHeight - 2 - ((data[i] >> 4) & 3);
    for (int c = x; c < x + width && c < kStripWidth - 1; ++c) {
      for (int y = top; bar && y <= bottom; ++y) page.Row(y)[c] = 0;
    }
    x += width;
  }
  return page;
}

void BarcodeSearch(TMyFastBitmap& fb) {
  const int found = fb.DoDetect1DBarcode();
  if (found != fb.GetBlockCount() || found != fb.Barcode1DCount()) std::abort();
  for (int i = 1; i <= fb.GetTempHorBlockCount(); ++i) {
    for (int j = 1; j <= fb.GetTempHorBlockLineCount(i); ++j) (void)fb.GetTempHorLine(i, j);
  }
  std::vector<std::string> contents;
  for (int i = 1; i <= found; ++i) {
    if (fb.GetBlockLineCount(i) < 7) std::abort();
    for (int j = 1; j <= fb.GetBlockLineCount(i); ++j) (void)fb.GetLine(i, j);
    const TMyBarcode1D code = fb.GetBarcode(i);
    if (code.BarcodeType == TBarcodeType::btUnknown && !code.BarcodeContent.empty()) std::abort();
    contents.push_back(code.BarcodeTypeString + ":" + code.BarcodeContent);
  }
  // A second search starts from empty results and finds the same.
  if (fb.DoDetect1DBarcode() != found) std::abort();
  for (int i = 1; i <= found; ++i) {
    const TMyBarcode1D code = fb.GetBarcode(i);
    if (contents[static_cast<std::size_t>(i - 1)] != code.BarcodeTypeString + ":" + code.BarcodeContent) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3 || size > fuzz::kMaxInputBytes) return 0;
  if ((data[0] & 0x80) != 0) {
    TMyFastBitmap strip;
    if (!strip.LoadImage(BarStrip(data, size))) std::abort();
    BarcodeSearch(strip);
    return 0;
  }
  const int w = 1 + data[0] % 64;
  const int h = 1 + data[1] % 64;
  TMyLineParameter parameter;
  parameter.SetMaxGap(data[2] & 0x0F);
  parameter.SetMinLineLength(data[2] >> 4);
  Bitmap page(w, h, PixelFormat::pf8bit);
  int64_t black = 0;
  std::size_t bit = 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = page.Row(y);
    for (int x = 0; x < w; ++x, ++bit) {
      const std::size_t at = 3 + bit / 8;
      const bool on = at < size && ((data[at] >> (bit % 8)) & 1) != 0;
      row[x] = on ? 0 : 255;
      black += on ? 1 : 0;
    }
  }
  RawPixels(page, black, parameter);

  TMyFastBitmap fb;
  if (!fb.LoadImage(page)) std::abort();
  fb.SetNoiseFilter(2, 2);
  fb.DoCCL();
  fb.SetCCFilter(2, 2, 30, 30);
  fb.DoCCL2();
  fb.HorLineParameter().Clone(parameter);
  fb.VerLineParameter().Clone(parameter);
  fb.DoDetectLine();
  for (int i = 1; i <= fb.HorLineCount(); ++i) (void)fb.GetHorLine(i);
  for (int i = 1; i <= fb.VerLineCount(); ++i) (void)fb.GetVerLine(i);

  // Region of interest from the first bytes (bounds beyond the image included),
  // gap closing, skew and the barcode search.
  fb.SetROI(data[0] % 80 - 8, data[1] % 80 - 8, data[1] % 80 - 8, data[0] % 80 - 8);
  fb.ScanImage();
  fb.DoCombineRL(data[2] % 5);
  for (const auto& row : fb.HRLPool().Rows()) {
    for (int i = 1; i < row.Count(); ++i) {
      if (row.Get(i).Start - row.Get(i - 1).End - 1 <= data[2] % 5) std::abort();
    }
  }
  const double skew = fb.GetSkewAngle(true);
  if (!(std::fabs(skew) <= 90.0)) std::abort();
  fb.DoInit();
  BarcodeSearch(fb);
  return 0;
}
