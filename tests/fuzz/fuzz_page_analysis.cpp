// Arbitrary bytes as a small two-level page: byte 0 and 1 give the width and
// height (1 .. 64), byte 2 the line-detection gap and minimum length, the rest
// the pixels, one bit each (1 = black). The page runs through the run scan,
// connectivity, components and both line directions twice: once through the
// fast bitmap (which paints its white frame) and once on the raw pixels, so
// that runs and chains also reach the image edges. Every black pixel must end
// in exactly one component.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3 || size > fuzz::kMaxInputBytes) return 0;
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
  return 0;
}
