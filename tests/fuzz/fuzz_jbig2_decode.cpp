// Arbitrary bytes as a JBIG2 stream for the system's decoder: it must decode
// or raise EMyException, never crash, hang or read past its input. A stream
// that decodes must survive re-encoding unchanged.
//
// Inputs and pages are kept small (FuzzLimits.h) so that each run stays fast
// under the sanitizers (a page at the decoder's limit takes seconds to decode
// from garbage); the limits themselves are covered by the unit tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "Bitmap.h"
#include "Errors.h"
#include "FuzzLimits.h"
#include "MyJbig2Codec.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInputBytes || fuzz::Jbig2PageTooLarge({data, size})) return 0;
  // An exact-size copy, so that any read past the input is caught by ASan.
  std::vector<uint8_t> input(data, data + size);
  TMyJbig2Dec dec;
  try {
    dec.LoadFromStream(input);
  } catch (const EMyException&) {
    return 0;
  }
  Bitmap page;
  dec.SaveToBitmap(page);
  TMyJbig2Enc enc;
  enc.LoadFromBitmap(page);
  std::vector<uint8_t> again;
  enc.SaveToStream(again, true);
  TMyJbig2Dec check;
  check.LoadFromStream(again);
  Bitmap back;
  check.SaveToBitmap(back);
  if (!Bitmap::SamePixels(back, page)) std::abort();
  return 0;
}
