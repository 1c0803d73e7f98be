/*
 * Holds one page image as 8-bit grey or 24-bit colour with a table of row pointers, and runs the
 * page's pixel operations on it. LoadImage turns a 1-bit image into grey bytes, then InitPixelRows
 * builds the row table, a grey histogram, a white one-pixel frame and one run row per column and
 * per row. The usual order is DoGrayScaleTransform for colour pages, then DoBinarizationTransform,
 * which needs an 8-bit grey page and can take Otsu's level from the histogram. Whenever FBitmap is
 * replaced, ReadPixelRows must follow, since the row pointers point into it; PixelsReady checks
 * that they match.
 */
#include "MyFastBitmap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Rounding.h"
#include "UMyGraphicFunc.h"

namespace pagrin {

namespace {

// v rounded to the nearest integer, halves to the even neighbour, kept within the
// int range (values far outside any image stay far outside after clamping).
int64_t RoundEven(double v) {
  // Not-a-number passes the clamp and gives no result: far outside too.
  return RoundHalfEven<int64_t>(std::clamp(v, -4.0e9, 4.0e9)).value_or(INT32_MIN);
}

// Grey bytes (0 .. 255) of a 1-bit image, through the grey of its palette colours.
TBitmap BilevelToGrey(const TBitmap& src) {
  TBitmap out(src.Width(), src.Height(), PixelFormat::pf8bit);  // grey ramp palette
  const uint8_t grey0 = GreyOf(src.Palette()[0]);
  const uint8_t grey1 = GreyOf(src.Palette()[1]);
  // Eight grey bytes for each value of a source byte.
  std::array<std::array<uint8_t, 8>, 256> table;
  // Bit 7 of a source byte is its leftmost pixel: v = 0x80 gives grey1, then seven grey0 bytes.
  for (int v = 0; v < 256; ++v) {
    for (int b = 0; b < 8; ++b) table[v][b] = ((v >> (7 - b)) & 1) ? grey1 : grey0;
  }
  const int w = src.Width();
  const int fullBytes = w / 8;
  // Pixels of a partly used last byte; e.g. width 10 gives one full byte and a tail of 2.
  const int tail = w % 8;
  for (int y = 0; y < src.Height(); ++y) {
    const uint8_t* in = src.Row(y);
    uint8_t* o = out.Row(y);
    for (int i = 0; i < fullBytes; ++i) std::memcpy(o + 8 * i, table[in[i]].data(), 8);
    // Only the first tail table bytes are copied, so the padding bits of the last byte never
    // become pixels.
    if (tail != 0) std::memcpy(o + 8 * fullBytes, table[in[fullBytes]].data(), tail);
  }
  out.SetPixelsPerMetre(src.XPixelsPerMetre(), src.YPixelsPerMetre());
  return out;
}

}  // namespace

// Picks the level j with the largest between-class variance w0*w1*(mu0 - mu1)^2, class 0 holding
// levels 0 .. j. Example: 10 pixels at 50 and 10 at 200 give 0.25 * 150^2 = 5625 at j = 50 and 0
// at j = 200 (w1 is 0), so 50; binarization then makes 50 black and 200 white.
int OtsuThreshold(const TGrayHistog& h) {
  int64_t n = 0;
  int64_t total = 0;
  for (int i = 0; i < 256; ++i) {
    n += h[i];
    total += static_cast<int64_t>(i) * h[i];
  }
  double best = 0.0;
  int level = 0;
  int64_t a = 0;  // pixels of levels 0 .. j
  int64_t b = 0;  // sum of their values
  for (int j = 0; j < 256; ++j) {
    a += h[j];
    b += static_cast<int64_t>(j) * h[j];
    // Empty levels are skipped, so the result is a level that occurs; an all-zero histogram skips
    // every level and gives 0.
    if (h[j] == 0) continue;
    const double w0 = static_cast<double>(a) / static_cast<double>(n);
    const double mu0 = static_cast<double>(b) / static_cast<double>(a);
    const double mu1 = n == a ? 0.0 : static_cast<double>(total - b) / static_cast<double>(n - a);
    const double w1 = 1.0 - w0;
    const double e = w0 * w1 * (mu0 - mu1) * (mu0 - mu1);
    // Strictly greater: among equal maxima the lowest level wins.
    if (e > best) {
      best = e;
      level = j;
    }
  }
  return level;
}

TMyFastBitmap::TMyFastBitmap() {
  FVerParameter.Clone(FHorParameter);
  InitAnalysis();
}

TMyFastBitmap::~TMyFastBitmap() = default;

// FFreq is clock ticks per second, from the clock's period; a nanosecond clock gives 1e9, and
// GetElapsedTime turns ticks into milliseconds as ticks * 1000 / FFreq.
void TMyFastBitmap::StartTimer() {
  using Clock = std::chrono::steady_clock;
  FFreq = Clock::period::den / Clock::period::num;
  FBeginTimePoint = Clock::now().time_since_epoch().count();
}

int64_t TMyFastBitmap::GetElapsedTime() const {
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  if (FFreq <= 0) return 0;
  return (now - FBeginTimePoint) * 1000 / FFreq;
}

std::vector<PaletteEntry> TMyFastBitmap::CreateGrayPalette() {
  return GreyRampPalette();
}

// The pixel operations check this first: the row pointers in FPixelByteArray point into FBitmap,
// so they must match its current size and format.
bool TMyFastBitmap::PixelsReady() const {
  const PixelFormat f = FBitmap.Format();
  return FLoaded && (f == PixelFormat::pf8bit || f == PixelFormat::pf24bit) &&
         FImageWidth == FBitmap.Width() && FImageHeight == FBitmap.Height() &&
         FPixelByteArray.size() == static_cast<std::size_t>(FImageHeight);
}

bool TMyFastBitmap::Grey8Ready() const {
  return PixelsReady() && FBitmap.Format() == PixelFormat::pf8bit;
}

bool TMyFastBitmap::LoadImage(const TBitmap& aBMP) {
  StartTimer();
  const PixelFormat format = aBMP.Format();
  FImagePixelFormat = format;
  switch (format) {
    // 1-bit pages become 8-bit grey bytes but stay ctBW, so CountHistogram leaves the histogram at
    // zero and binarization skips them.
    case PixelFormat::pf1bit:
      FBitmap = BilevelToGrey(aBMP);
      FImagePixelFormat = PixelFormat::pf8bit;
      FImageColorType = TImageColorType::ctBW;
      break;
    case PixelFormat::pf8bit:
      FBitmap = aBMP;
      // The colours of the entries play no part, only their number.
      FImageColorType =
          aBMP.Palette().size() >= 255 ? TImageColorType::ctGray : TImageColorType::ctBW;
      break;
    case PixelFormat::pf24bit:
      FBitmap = aBMP;
      FImageColorType = TImageColorType::ctRGB;
      break;
    default:
      // The copy is kept, but without a row table no operation reaches its pixels.
      FBitmap = aBMP;
      FPixelByteArray.clear();
      FLoaded = false;
      FImageLoadTime = static_cast<int32_t>(GetElapsedTime());
      return false;
  }
  FLoaded = true;
  InitPixelRows();
  FImageLoadTime = static_cast<int32_t>(GetElapsedTime());
  return true;
}

// Must run after every replacement of FBitmap; FMaxH and FMaxW are the last row and column
// indexes, -1 for an empty image.
void TMyFastBitmap::ReadPixelRows() {
  FImageHeight = FBitmap.Height();
  FImageWidth = FBitmap.Width();
  FMaxH = FImageHeight - 1;
  FMaxW = FImageWidth - 1;
  FPixelByteArray.resize(static_cast<std::size_t>(FImageHeight));
  for (int y = 0; y < FImageHeight; ++y) FPixelByteArray[y] = FBitmap.Row(y);
}

// Only 8-bit grey pages are counted; for any other page the histogram stays all zero, which makes
// GetOtsuThreshold return 0.
void TMyFastBitmap::CountHistogram() {
  FGrayHistog.fill(0);
  if (FBitmap.Format() != PixelFormat::pf8bit || FImageColorType != TImageColorType::ctGray) {
    return;
  }
  for (int y = 0; y < FImageHeight; ++y) {
    const uint8_t* row = FPixelByteArray[y];
    for (int x = 0; x < FImageWidth; ++x) ++FGrayHistog[row[x]];
  }
}

// Whitens the first and last rows and columns; 0xFF is white both as a grey byte and as each
// channel of a 24-bit pixel.
void TMyFastBitmap::PaintWhiteFrame() {
  if (FImageWidth <= 0 || FImageHeight <= 0) return;
  const int bpp = FBitmap.Format() == PixelFormat::pf24bit ? 3 : 1;
  const std::size_t rowBytes = static_cast<std::size_t>(FImageWidth) * bpp;
  std::memset(FPixelByteArray[0], 0xFF, rowBytes);
  std::memset(FPixelByteArray[FMaxH], 0xFF, rowBytes);
  for (int y = 0; y < FImageHeight; ++y) {
    std::memset(FPixelByteArray[y], 0xFF, bpp);
    std::memset(FPixelByteArray[y] + static_cast<std::size_t>(FMaxW) * bpp, 0xFF, bpp);
  }
}

// Pools are indexed by coordinate, one vertical run row per column x and one horizontal run row
// per image row y, so they are rebuilt whenever the sides change.
void TMyFastBitmap::RecreateRunPools() {
  FVRLPool = TMyVRLPool();
  FVRLPool.Reserve(FImageWidth);
  for (int x = 0; x < FImageWidth; ++x) FVRLPool.AddVRLRow(x);
  FHRLPool = TMyHRLPool();
  FHRLPool.Reserve(FImageHeight);
  for (int y = 0; y < FImageHeight; ++y) FHRLPool.AddHRLRow(y);
}

// Counting first keeps the frame's white pixels out of Otsu's level.
void TMyFastBitmap::InitPixelRows() {
  ReadPixelRows();
  CountHistogram();  // before the frame
  PaintWhiteFrame();
  RecreateRunPools();
}

// Only 24-bit pages are converted; the histogram is filled here because CountHistogram left it at
// zero for the colour page.
bool TMyFastBitmap::DoGrayScaleTransform() {
  if (!PixelsReady() || FBitmap.Format() != PixelFormat::pf24bit) return false;
  FGrayHistog.fill(0);
  TBitmap grey(FImageWidth, FImageHeight, PixelFormat::pf8bit);
  grey.SetPalette(CreateGrayPalette());
  for (int y = 0; y < FImageHeight; ++y) {
    const uint8_t* in = FPixelByteArray[y];
    uint8_t* out = grey.Row(y);
    for (int x = 0; x < FImageWidth; ++x) {
      const unsigned blue = in[3 * x];
      const unsigned green = in[3 * x + 1];
      const unsigned red = in[3 * x + 2];
      // Weights sum to 128, so the shift by 7 keeps 0 .. 255: white gives 128 * 255 >> 7 = 255, so
      // the painted frame stays white.
      const auto g = static_cast<uint8_t>((39 * red + 75 * green + 14 * blue) >> 7);
      out[x] = g;
      ++FGrayHistog[g];
    }
  }
  grey.SetPixelsPerMetre(FBitmap.XPixelsPerMetre(), FBitmap.YPixelsPerMetre());
  FBitmap = std::move(grey);
  ReadPixelRows();
  FImagePixelFormat = PixelFormat::pf8bit;
  FImageColorType = TImageColorType::ctGray;
  return true;
}

int TMyFastBitmap::GetOtsuThreshold() const {
  return OtsuThreshold(FGrayHistog);
}

void TMyFastBitmap::DoBinarizationTransform(uint8_t aThreshold) {
  if (!Grey8Ready() || FImageColorType != TImageColorType::ctGray) return;
  // A threshold of 0 asks for Otsu's level; levels above t become white 255, t and below black 0.
  const int t = aThreshold == 0 ? GetOtsuThreshold() : aThreshold;
  uint8_t map[256];
  for (int v = 0; v < 256; ++v) map[v] = v > t ? 255 : 0;
  for (int y = 0; y < FImageHeight; ++y) {
    uint8_t* row = FPixelByteArray[y];
    for (int x = 0; x < FImageWidth; ++x) row[x] = map[row[x]];
  }
  FImageColorType = TImageColorType::ctBW;
}

// Inclusive span x1 .. x2 of row y, clipped to the image; rows outside are ignored.
void TMyFastBitmap::WhiteSpan(int y, int x1, int x2) {
  if (y < 0 || y > FMaxH) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, FMaxW);
  if (x1 > x2) return;
  std::memset(FPixelByteArray[y] + x1, 0xFF, static_cast<std::size_t>(x2 - x1 + 1));
}

// Whitens rows y - width .. y + width, a band 2 * width + 1 high: y = 10 and width 1 give rows 9
// to 11; 64-bit sums keep y + width from overflowing.
void TMyFastBitmap::DrawHorWhiteLine(int y, int x1, int x2, int width) {
  if (!Grey8Ready() || x1 > x2 || width < 0) return;
  const int64_t top = std::max<int64_t>(static_cast<int64_t>(y) - width, 0);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + width, FMaxH);
  for (int64_t r = top; r <= bottom; ++r) WhiteSpan(static_cast<int>(r), x1, x2);
}

// Follows y = k * x + b column by column: k = 0.5, b = 3 gives 4.5 at column 3, rounded to 4. A
// centre far outside the image leaves an empty row range.
void TMyFastBitmap::DrawHorWhiteLine2(double k, double b, int x1, int x2, int width) {
  if (!Grey8Ready() || width < 0) return;
  const int first = std::max(x1, 0);
  const int last = std::min(x2, FMaxW);
  for (int c = first; c <= last; ++c) {
    const int64_t yc = RoundEven(k * c + b);
    const int64_t top = std::max<int64_t>(yc - width, 0);
    const int64_t bottom = std::min<int64_t>(yc + width, FMaxH);
    for (int64_t r = top; r <= bottom; ++r) FPixelByteArray[r][c] = 255;
  }
}

// Whitens columns x - width .. x + width in each row from y1 to y2, clipped to the image.
void TMyFastBitmap::DrawVerWhiteLine(int x, int y1, int y2, int width) {
  if (!Grey8Ready() || width < 0) return;
  const int64_t left = std::max<int64_t>(static_cast<int64_t>(x) - width, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, FMaxW);
  if (left > right) return;
  const int first = std::max(y1, 0);
  const int last = std::min(y2, FMaxH);
  for (int r = first; r <= last; ++r) {
    WhiteSpan(r, static_cast<int>(left), static_cast<int>(right));
  }
}

// The same for a line x = k * y + b, one row at a time.
void TMyFastBitmap::DrawVerWhiteLine2(double k, double b, int y1, int y2, int width) {
  if (!Grey8Ready() || width < 0) return;
  const int first = std::max(y1, 0);
  const int last = std::min(y2, FMaxH);
  for (int r = first; r <= last; ++r) {
    const int64_t xc = RoundEven(k * r + b);
    const int64_t left = std::max<int64_t>(xc - width, 0);
    const int64_t right = std::min<int64_t>(xc + width, FMaxW);
    if (left <= right) WhiteSpan(r, static_cast<int>(left), static_cast<int>(right));
  }
}

// Share of zero bytes in the first FImageWidth bytes of each row, which for a binarized 8-bit page
// is the share of black pixels; 0 for an unready or empty image.
double TMyFastBitmap::BlackRatio() const {
  if (!PixelsReady() || FImageWidth <= 0 || FImageHeight <= 0) return 0.0;
  int64_t black = 0;
  for (int y = 0; y < FImageHeight; ++y) {
    const uint8_t* row = FPixelByteArray[y];
    for (int x = 0; x < FImageWidth; ++x) black += row[x] == 0;
  }
  return static_cast<double>(black) /
         (static_cast<double>(FImageWidth) * static_cast<double>(FImageHeight));
}

// The timer starts even when the page is not ready, but FRotateTime then keeps its old value.
void TMyFastBitmap::Turn(int clockwiseQuarters) {
  StartTimer();
  if (!PixelsReady()) return;
  TBitmap turned;
  TurnBitmap(FBitmap, clockwiseQuarters, turned);
  // -1 % 2 is -1, so negative odd counts are sideways too; TurnBitmap reduces the count modulo 4.
  const bool sideways = clockwiseQuarters % 2 != 0;
  FBitmap = std::move(turned);
  ReadPixelRows();
  if (sideways) {
    // New sides: new run pools and histogram. The frame moves with the pixels and is
    // not painted again.
    CountHistogram();
    RecreateRunPools();
  }
  FRotateTime = static_cast<int32_t>(GetElapsedTime());
}

void TMyFastBitmap::DoRotate90() {
  Turn(1);
}
void TMyFastBitmap::DoRotate180() {
  Turn(2);
}
void TMyFastBitmap::DoRotate270() {
  Turn(3);
}

// Rotates the page about CenterPoint by aTheta degrees, walking each target row along its source
// line with integer error accumulators in units of 1/254 pixel.
void TMyFastBitmap::DoRotate(TPoint CenterPoint, double aTheta) {
  StartTimer();
  const int w = FImageWidth;
  const int h = FImageHeight;
  const double theta = aTheta * std::numbers::pi_v<long double> / 180.0L;
  // Angles whose shift over the width is under 5 pixels leave the page as it is: for a width of
  // 1000, below about 0.29 degrees.
  if (!(std::fabs(std::tan(theta) * w) >= 5.0)) return;  // also catches NaN
  // The accumulator walk only carries columns upwards: angles below 90 degrees.
  if (!PixelsReady() || w < 1 || h < 1 || !(std::fabs(aTheta) < 90.0)) return;

  const TBitmap source = FBitmap;
  const int bpp = FBitmap.Format() == PixelFormat::pf24bit ? 3 : 1;
  // 254 * cos and 254 * sin, rounded: 10 degrees gives 250 and 44.
  const int64_t c = RoundEven(254.0 * std::cos(theta));
  const int64_t s = RoundEven(254.0 * std::sin(theta));
  const int64_t cx = CenterPoint.X;
  const int64_t cy = CenterPoint.Y;
  for (int y = h - 1; y >= 0; --y) {
    // Offsets of pixel (0, y) from the centre in half pixels; dividing by 508 = 2 * 254 undoes
    // both the doubling and the scale.
    const int64_t v = 2 * static_cast<int64_t>(y) - 2 * cy - 1;
    const int64_t u = -(2 * cx + 1);
    int64_t sx = cx + (c * u + s * v) / 508;
    int64_t sy = cy + (c * v - s * u) / 508;
    int64_t ax = c;
    int64_t ay = -s;
    uint8_t* out = FPixelByteArray[y];
    // Column 0 is never written; each step moves the source position by one pixel once more than
    // half a pixel (127) has built up in an accumulator.
    for (int x = 1; x < w; ++x) {
      ax += c;
      ay -= s;
      if (ax > 127) {
        ++sx;
        ax -= 254;
      }
      if (ay < -127) {
        --sy;
        ay += 254;
      }
      if (ay > 127) {
        ++sy;
        ay -= 254;
      }
      uint8_t* target = out + static_cast<std::size_t>(x) * bpp;
      if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
        const uint8_t* from = source.Row(static_cast<int>(sy)) + static_cast<std::size_t>(sx) * bpp;
        std::memcpy(target, from, bpp);
      } else {
        std::memset(target, 0xFF, bpp);
      }
    }
  }
  FRotateTime = static_cast<int32_t>(GetElapsedTime());
}

}  // namespace pagrin
