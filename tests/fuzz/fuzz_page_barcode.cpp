// The barcode search of the fast bitmap: on a strip of drawn bars (top bit of
// byte 0), whose bar lists reach the decoder, or on a page of pixels.
// Input: PageFuzzInput.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MyFastBitmap.h"
#include "PageFuzzInput.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto in = fuzz::ReadPageInput(data, size);
  if (!in) return 0;
  TMyFastBitmap fb;
  if (!fb.LoadImage(in->page)) std::abort();
  fb.DoInit();
  const int found = fb.DoDetect1DBarcode();
  if (found != fb.GetBlockCount() || found != fb.Barcode1DCount()) std::abort();
  for (int i = 1; i <= fb.GetTempHorBlockCount(); ++i) {
    for (int j = 1; j <= fb.GetTempHorBlockLineCount(i); ++j) (void)fb.GetTempHorLine(i, j);
  }
  std::vector<std::string> contents;
  for (int i = 1; i <= found; ++i) {
    if (fb.GetBlockLineCount(i) < 7) std::abort();
    for (int j = 1; j <= fb.GetBlockLineCount(i); ++j) (void)fb.GetLine(i, j);
    const TMyBarcode1D code = fb.GetBarcode(i);
    if (code.BarcodeType == TBarcodeType::btUnknown && !code.BarcodeContent.empty()) std::abort();
    contents.push_back(code.BarcodeTypeString + ":" + code.BarcodeContent);
  }
  // A second search starts from empty results and finds the same.
  if (fb.DoDetect1DBarcode() != found) std::abort();
  for (int i = 1; i <= found; ++i) {
    const TMyBarcode1D code = fb.GetBarcode(i);
    if (contents[static_cast<std::size_t>(i - 1)] != code.BarcodeTypeString + ":" + code.BarcodeContent) std::abort();
  }
  return 0;
}
