// The run scan, connectivity, components and the chains of both line
// directions on the raw pixels (no white frame), so that runs and chains also
// reach the image edges. Every black pixel must end in exactly one component,
// before and after the merging of overlapping boxes. Input: PageFuzzInput.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MyConnectComponent.h"
#include "MyDSCC.h"
#include "PageFuzzInput.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto in = fuzz::ReadPageInput(data, size);
  if (!in || in->strip) return 0;
  const Bitmap& page = in->page;
  const int w = page.Width();
  const int h = page.Height();
  TMyHRLPool hp;
  TMyVRLPool vp;
  hp.Reserve(h);
  vp.Reserve(w);
  for (int y = 0; y < h; ++y) hp.AddHRLRow(y);
  for (int x = 0; x < w; ++x) vp.AddVRLRow(x);
  std::vector<const uint8_t*> rows;
  rows.reserve(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) rows.push_back(page.Row(y));
  ScanRunLengths(rows.data(), 0, 0, w - 1, h - 1, hp, vp);
  hp.DoCheckConnectivity();
  vp.DoCheckConnectivity();
  TMyCCRow all = TraceAllCC(hp);
  int64_t dots = 0;
  for (const TMyCC& c : all.Items()) dots += c.DotCount;
  if (dots != in->black) std::abort();
  all.Refine();
  dots = 0;
  for (const TMyCC& c : all.Items()) dots += c.DotCount;
  if (dots != in->black) std::abort();
  DetectRaw<TMyHorDSCCPool>(vp.Rows(), w, in->parameter);
  DetectRaw<TMyVerDSCCPool>(hp.Rows(), h, in->parameter);
  return 0;
}
