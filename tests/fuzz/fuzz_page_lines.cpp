// The line detection of the fast bitmap in both directions with the input's
// parameters, then the skew angle (its own presets). Input: PageFuzzInput.h.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MyFastBitmap.h"
#include "PageFuzzInput.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto in = fuzz::ReadPageInput(data, size);
  if (!in || in->strip) return 0;
  TMyFastBitmap fb;
  if (!fb.LoadImage(in->page)) std::abort();
  fb.HorLineParameter().Clone(in->parameter);
  fb.VerLineParameter().Clone(in->parameter);
  fb.DoDetectLine();
  for (int i = 1; i <= fb.HorLineCount(); ++i) (void)fb.GetHorLine(i);
  for (int i = 1; i <= fb.VerLineCount(); ++i) (void)fb.GetVerLine(i);
  const double skew = fb.GetSkewAngle(true);
  if (!(std::fabs(skew) <= 90.0)) std::abort();
  return 0;
}
