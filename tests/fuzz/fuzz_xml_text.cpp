// Arbitrary bytes as XML text: the well-formedness check ends on every input,
// the parser reads every text the check takes (so nothing is refused for the
// parser's sake), and a document that was read is written out as text that
// reads again, unless its declaration names an encoding that cannot be
// written (UTF-8 text is read whatever its declaration names).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Errors.h"
#include "FuzzLimits.h"
#include "UMyXML.h"
#include "XmlSyntax.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInputBytes) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // as LoadFromUtf8 does
  const bool wellFormed = IsWellFormedXml(text);
  TMyXML xml;
  try {
    xml.LoadFromUtf8(text);
  } catch (const EXMLError&) {
    if (wellFormed) std::abort();
    return 0;
  }
  if (!wellFormed) std::abort();
  std::string written;
  try {
    written = xml.XMLText();
  } catch (const EXMLError& e) {
    if (std::string_view(e.what()) != TMyXML::kSaveDataFailed) std::abort();
    return 0;
  }
  TMyXML again;
  again.LoadFromString(written);
  return 0;
}
