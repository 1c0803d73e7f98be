// Arbitrary bytes as the text of one image stream object: decode it into a
// bitmap the way a page image read from a foreign PDF is decoded. Every
// failure must be a toolkit error; sizes stay within the decoding cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "VuZUVParser.h"
#include "VuZUVTypes.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TMemoryStream text(std::string_view(reinterpret_cast<const char*>(data), size));
  TVuZUVObjectParser parser;
  TDecodeOnLoadScope keepEncoded(false);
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
