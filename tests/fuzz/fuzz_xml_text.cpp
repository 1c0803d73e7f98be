// Arbitrary bytes as XML text: the well-formedness check ends on every input,
// the parser reads every text the check takes (so nothing is refused for the
// parser's sake), and a document that was read is written out as text that
// reads again. UTF-8 text is read whatever encoding its declaration names,
// and written in that encoding, which may fail (iconv does not know it) or
// give no XML (a name GBK lacks written as a reference, UTF-7 markup); the
// program writes only documents it builds, with ASCII names, so only texts
// that name no encoding are read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  const std::string_view declaration = text.substr(0, text.find("?>"));
  if (StartsWithXmlDeclaration(text) && declaration.find("encoding") != std::string_view::npos) {
    return 0;
  }
  TMyXML again;
  again.LoadFromString(xml.XMLText());
  return 0;
}
