// Arbitrary bytes as a PDF file whose pages are analysed for their images:
// the resources (inherited ones too), the image placements of the content
// streams and the image records, read back through every page query.
//
// The work per input is bounded: inputs beyond kMaxInputSize are skipped, and
// only the first kMaxAnalysedPages pages are analysed (besides the page
// numbers just outside them). Every page goes through the same code, so more
// pages of a real-world file add time and no new paths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VuZUV.h"

using namespace pagrin;

namespace {

constexpr std::size_t kMaxInputSize = 64 << 10;
constexpr int32_t kMaxAnalysedPages = 4;
constexpr int32_t kMaxImagesQueried = 16;

void QueryPage(TVuZUVDocument& doc, int32_t p) {
  const int32_t images = doc.GetPageImageCount(p);
  (void)doc.GetPageFullFrameImageIndex(p);
  for (int32_t i = 0; i <= images + 1 && i < kMaxImagesQueried; ++i) {
    (void)doc.GetPageImageResolutionByIndex(p, i);
    (void)doc.GetPageImageBPPByIndex(p, i);
    (void)doc.GetPageImageCompressRatioByIndex(p, i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > kMaxInputSize) return 0;
  TMemoryStream src(std::string_view(reinterpret_cast<const char*>(data), size));
  TVuZUVDocument doc;
  if (!doc.LoadFromStream(src)) return 0;
  const int32_t pages = std::min<int32_t>(doc.PageCount(), kMaxAnalysedPages);
  for (int32_t p = 0; p <= pages; ++p) QueryPage(doc, p);
  if (doc.PageCount() < INT32_MAX) QueryPage(doc, doc.PageCount() + 1);
  return 0;
}
