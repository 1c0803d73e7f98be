// Arbitrary bytes as the TIFF file of a native transfer. The decoded image is
// bounded by the fuzz targets' buffer limit so that large size claims are
// refused quickly; the codecs are also fed the bytes directly, as one strip.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzLimits.h"
#include "TwainImageImport.h"
#include "TwainTiffCodecs.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInputBytes) return 0;
  const std::span<const uint8_t> in(data, size);
  Bitmap b;
  ImportTiff(in, b, static_cast<uint64_t>(fuzz::kMaxBufferBytes));
  if (size > 0 && !IsTiff(in)) {
    // One strip of a 61-pixel-wide image: as many rows as the first byte says.
    const int rows = 1 + data[0] % 64;
    std::vector<uint8_t> out(static_cast<std::size_t>(rows) * 8);
    DecodeCcittG4(in.subspan(1), 61, rows, out, 8);
    DecodeTiffLzw(in.subspan(1), out);
    DecodePackBits(in.subspan(1), out);
  }
  return 0;
}
