// The labelling of the fast bitmap (which paints its white frame): components
// grouped into rows with the noise list, then into columns with the size
// filter; then the region of interest and the gap closing of the runs.
// Input: PageFuzzInput.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MyConnectComponent.h"
#include "MyFastBitmap.h"
#include "PageFuzzInput.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto in = fuzz::ReadPageInput(data, size);
  if (!in || in->strip) return 0;
  TMyFastBitmap fb;
  if (!fb.LoadImage(in->page)) std::abort();
  fb.SetNoiseFilter(2, 2);
  fb.DoCCL();
  fb.SetCCFilter(2, 2, 30, 30);
  fb.DoCCL2();

  // Region of interest from the first bytes (bounds beyond the image included)
  // and gap closing.
  fb.SetROI(data[0] % 80 - 8, data[1] % 80 - 8, data[1] % 80 - 8, data[0] % 80 - 8);
  fb.ScanImage();
  fb.DoCombineRL(data[2] % 5);
  for (const auto& row : fb.HRLPool().Rows()) {
    for (int i = 1; i < row.Count(); ++i) {
      if (row.Get(i).Start - row.Get(i - 1).End - 1 <= data[2] % 5) std::abort();
    }
  }
  return 0;
}
