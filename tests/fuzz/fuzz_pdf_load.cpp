// Arbitrary bytes as a PDF file: a load either fails cleanly or gives a
// document whose page records, objects and fingerprint can all be queried.
//
// Each input costs in proportion to its size: nothing is set up per input but
// the document, the queries are bounded (64 pages, 64 objects) and inputs
// beyond kMaxInputSize are skipped, so that the fuzzer spends its time on the
// small files (a few kilobytes, like the seeds) where the reader's branches are.
// The analysis of the pages' images (resources, content streams) has a target
// of its own, fuzz_pdf_page_images: run here for every page of real-world
// files, it took most of the time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VuZUV.h"

using namespace pagrin;

namespace {

constexpr std::size_t kMaxInputSize = 64 << 10;
constexpr int32_t kMaxQueried = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > kMaxInputSize) return 0;
  TMemoryStream src(std::string_view(reinterpret_cast<const char*>(data), size));
  TVuZUVDocument doc;
  if (!doc.LoadFromStream(src)) return 0;
  (void)doc.UnkownSource();
  const int32_t pages = std::min<int32_t>(doc.PageCount(), kMaxQueried);
  for (int32_t p = 0; p <= pages + 1; ++p) {
    (void)doc.getPageMediaBox(p);
    (void)doc.GetPageID(p);
    (void)doc.GetPageRotate(p);
  }
  // The objects as stored: their filters have targets of their own (object
  // parser, Flate and predictors, images).
  DecodeOnLoadScope stored(false);
  for (int32_t id = 0; id <= std::min<int32_t>(doc.LastID(), kMaxQueried); ++id) {
    (void)doc.GetObjectAsString(id);
    try {
      VuZUVObjectPtr obj;
      doc.GetObject(id, obj);
    } catch (const EToolkitError&) {
      // a malformed object after a good load is reported, not fatal
    }
  }
  return 0;
}
