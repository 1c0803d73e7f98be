// Arbitrary bytes as a JBIG2 stream for the system's decoder: it must decode
// or raise EMyException, never crash, hang or read past its input. A stream
// that decodes to a small page must survive re-encoding unchanged.
//
// Pages are capped far below the decoder's own limit so that each run stays
// fast under the sanitizers (a page at the limit takes seconds to decode from
// garbage); the limit itself is covered by the unit tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "Errors.h"
#include "MyJbig2Codec.h"
#include "Bitmap.h"

using namespace pagrin;

namespace {

constexpr uint64_t kFuzzMaxPixels = uint64_t{1} << 18;

uint32_t BE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The page size the stream declares, where the decoder will read it.
bool PageTooLarge(const uint8_t* data, std::size_t size) {
  static const uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  const std::size_t start = size >= 8 && std::memcmp(data, kId, 8) == 0 ? 13 : 0;
  if (size < start + 19) return false;
  return uint64_t{BE32(data + start + 11)} * BE32(data + start + 15) > kFuzzMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (PageTooLarge(data, size)) return 0;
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
  if (static_cast<int64_t>(page.Width()) * page.Height() > (1 << 16)) return 0;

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
