// Arbitrary bar lists through the barcode decoder. The first byte chooses how the
// rest is read: one element per byte, either alternating bar and space with the
// byte as the width in quarter pixels, or with the top bit as the Black flag and
// the low seven bits as the width. Bytes 0xF8 .. 0xFF stand for widths that do
// not compare, overflow, are negative or lie beyond the top width class. The
// record is then unknown with empty content, or one of the decoded types with
// its name; the corner points and the caller's list stay as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "FuzzLimits.h"
#include "My1DBarCode.h"

using namespace pagrin;

namespace {

double SpecialWidth(uint8_t b) {
  switch (b) {
    case 0xF8: return std::numeric_limits<double>::quiet_NaN();
    case 0xF9: return std::numeric_limits<double>::infinity();
    case 0xFA: return -std::numeric_limits<double>::infinity();
    case 0xFB: return std::numeric_limits<double>::max();
    case 0xFC: return -std::numeric_limits<double>::max();
    case 0xFD: return -1.0;
    case 0xFE: return 10000.0;
    default: return 1e6;
  }
}

std::string_view NameOf(TBarcodeType type) {
  switch (type) {
    case TBarcodeType::btUnknown: return "未知";
    case TBarcodeType::btCode39: return "CODE39";
    case TBarcodeType::btEAN128: return "EAN128";
    case TBarcodeType::btCode128A: return "CODE128A";
    case TBarcodeType::btCode128B: return "CODE128B";
    case TBarcodeType::btCode128C: return "CODE128C";
    case TBarcodeType::btCodeITL25: return "Interleaved 2 of 5";
    default: return {};  // never a result
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0 || size > fuzz::kMaxInputBytes) return 0;
  const bool flagsFromBytes = (data[0] & 1) != 0;
  std::vector<TMyBar> bars;
  for (std::size_t i = 1; i < size; ++i) {
    const uint8_t b = data[i];
    TMyBar bar;
    bar.width = b;  // not read by the decoder
    if (b >= 0xF8) {
      bar.Black = (i - 1) % 2 == 0;
      bar.RealWidth = SpecialWidth(b);
    } else if (flagsFromBytes) {
      bar.Black = (b & 0x80) != 0;
      bar.RealWidth = (b & 0x7F) / 4.0;
    } else {
      bar.Black = (i - 1) % 2 == 0;
      bar.RealWidth = b / 4.0;
    }
    bars.push_back(bar);
  }
  const std::vector<TMyBar> before = bars;

  TMyBarcode1DDecoder decoder;
  TMyBarcode1D record;
  record.p2 = {7, 9};
  record.BarcodeContent = "previous";
  const TMyBarcode1D result = decoder.DoParse(bars, record);

  if (record.p2 != TPoint{7, 9} || result.p2 != record.p2) std::abort();
  if (result.BarcodeType != record.BarcodeType || result.BarcodeContent != record.BarcodeContent ||
      result.BarcodeDicrection != record.BarcodeDicrection) {
    std::abort();
  }
  const std::string_view name = NameOf(record.BarcodeType);
  if (name.empty() || record.BarcodeTypeString != name) std::abort();
  if (record.BarcodeType == TBarcodeType::btUnknown &&
      (!record.BarcodeContent.empty() || !record.BarcodeDicrection)) {
    std::abort();
  }
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const bool same = bars[i].Black == before[i].Black && bars[i].width == before[i].width &&
                      std::memcmp(&bars[i].RealWidth, &before[i].RealWidth, sizeof(double)) == 0;
    if (!same) std::abort();
  }
  return 0;
}
