// Arbitrary bytes as the text of one image stream object: decode it into a
// bitmap the way a page image read from a foreign PDF is decoded. Every
// failure must be a toolkit error; sizes stay within the decoding cap.
//
// Images that declare more than fuzz::kMaxPixels (in the dictionary, the JBIG2
// page information or the JPEG header) are skipped before decoding: decoding a
// picture of the cap's size from garbage takes far longer than a run should;
// the cap itself is covered by the unit tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzLimits.h"
#include "JpegImage.h"
#include "VuZUVParser.h"
#include "VuZUVTypes.h"

using namespace pagrin;

namespace {

bool TooLarge(double pixels) {
  return !(pixels <= static_cast<double>(fuzz::kMaxPixels));  // also NaN
}

// True when the picture that GetBitmap would make is larger than the fuzz bound.
bool DeclaresLargeImage(TVuZUVSuperImage& image) {
  const TVuZUVDictionary& a = *image.Attributes();
  const TVuZUVNumber* w = a.PdfNumberByName("Width");
  const TVuZUVNumber* h = a.PdfNumberByName("Height");
  if (w != nullptr && h != nullptr && TooLarge(w->Value() * h->Value())) return true;
  switch (image.CheckFilterType()) {
    case ftJBIG2Decode:
      return fuzz::Jbig2PageTooLarge(image.Stream().Bytes());
    case ftDCTDecode:
      // GetBitmap undoes a Flate stage in front of the JPEG data first, and only
      // once: doing it here changes nothing for it.
      image.DeflateStream();
      try {
        const JpegInfo info = JpegImage::ReadInfo(image.Stream().Bytes());
        return TooLarge(static_cast<double>(info.width) * info.height);
      } catch (const JpegError&) {
        return false;  // GetBitmap reports it
      }
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInputBytes) return 0;
  TMemoryStream text(std::string_view(reinterpret_cast<const char*>(data), size));
  TVuZUVObjectParser parser;
  DecodeOnLoadScope keepEncoded(false);
  try {
    parser.LoadFromStream(text);
  } catch (const EToolkitError&) {
    return 0;
  }
  auto* stream = dynamic_cast<TVuZUVStream*>(parser.AObject.get());
  if (stream == nullptr) return 0;
  TVuZUVSuperImage image;
  image.LoadFromParentObject(*stream);
  Bitmap bmp;
  try {
    if (DeclaresLargeImage(image)) return 0;
    image.GetBitmap(bmp);
  } catch (const EToolkitError&) {
    return 0;
  }
  const int64_t bytes = static_cast<int64_t>(bmp.Stride()) * bmp.Height();
  if (bytes > TVuZUVSuperImage::kMaxDecodedBytes) {
    std::abort();
  }
  return 0;
}
