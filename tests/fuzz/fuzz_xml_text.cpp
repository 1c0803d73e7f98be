// Arbitrary bytes as XML text: the well-formedness check ends on every input,
// the parser reads every text the check takes (so nothing is refused for the
// parser's sake), and a document that was read is written out as text that
// reads again. UTF-8 text is read whatever encoding its declaration names, so
// the writing may fail (an encoding iconv does not know) or write markup in
// other bytes than ASCII's (UTF-7, UTF-16 without a byte-order mark), where no
// reader finds the declaration; such texts are not read back.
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
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view text = input;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // as LoadFromUtf8 does
  const bool wellFormed = IsWellFormedXml(text);
  TMyXML xml;
  try {
    xml.LoadFromUtf8(input);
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
  if (!written.starts_with('<')) return 0;
  TMyXML again;
  again.LoadFromString(written);
  return 0;
}
