// Arbitrary bytes through the Flate decoder and the PNG/TIFF predictors. The
// first four bytes choose the predictor parameters; the rest is the data,
// either inflated first (Flate stream, at most fuzz::kMaxBufferBytes) or
// unpredicted directly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzLimits.h"
#include "VuZUVParser.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4 || size > fuzz::kMaxInputBytes) return 0;
  static const int kPredictors[] = {1, 2, 5, 10, 11, 12, 13, 14, 15};
  static const int kBits[] = {1, 2, 4, 8, 16, 3};
  TFlateParms parms;
  parms.Predictor = kPredictors[data[0] % 9];
  parms.Colors = data[1] % 12;  // 0 and 10+ are rejected or exercise wide pixels
  parms.BitsPerComponent = kBits[data[2] % 6];
  parms.Columns = data[3] < 250 ? data[3] : (data[3] - 249) * 100000000;
  const bool inflateFirst = data[2] & 0x80;
  TMemoryStream body(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));
  try {
    if (inflateFirst) InflatePdfStream(body, fuzz::kMaxBufferBytes);
    ApplyPredictor(body, parms);
  } catch (const EToolkitError&) {
  }
  return 0;
}
