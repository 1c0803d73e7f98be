// Arbitrary bytes as the text of one PDF object: parse, copy, and check that
// writing what was parsed and parsing that again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzLimits.h"
#include "VuZUVParser.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInputBytes) return 0;
  TMemoryStream text(std::string_view(reinterpret_cast<const char*>(data), size));
  TVuZUVObjectParser parser;
  try {
    parser.LoadFromStream(text);
  } catch (const EToolkitError&) {
    return 0;
  }
  VuZUVObjectPtr obj = std::move(parser.AObject);
  if (!obj) std::abort();
  if (auto* st = dynamic_cast<TVuZUVStream*>(obj.get())) st->DeflateStream();
  VuZUVObjectPtr copy = obj->Clone();

  TMemoryStream first;
  try {
    copy->WriteToStream(first);
  } catch (const EToolkitError&) {
    return 0;  // e.g. a stream too large to write
  }
  // Streams may hold data that is still encoded (images, failed decoding) and
  // would be compressed again; every other object must round-trip exactly.
  if (obj->ObjType() == otStream) return 0;
  TVuZUVObjectParser again;
  again.LoadFromStream(first);  // our own output must always parse
  TMemoryStream second;
  again.AObject->WriteToStream(second);
  if (first.View() != second.View()) std::abort();
  return 0;
}
