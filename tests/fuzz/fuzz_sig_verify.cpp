// Arbitrary bytes as a signed PDF: signature discovery either finds fields or
// reports a malformed object, and every signature found can be verified,
// read back and cut to its revision without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VuZUV.h"
#include "VuZUVSigInfo.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TMemoryStream src(std::string_view(reinterpret_cast<const char*>(data), size));
  TVuZUVDocument doc;
  if (!doc.LoadFromStream(src)) return 0;
  TVuZUVSigList sigs;
  try {
    sigs.FindSignatures(doc);
  } catch (const EToolkitError&) {
    // malformed objects in the form are reported to the caller
  }
  for (int32_t i = 0; i <= sigs.SigCount() + 1 && i < 16; ++i) {
    for (int32_t format : {1, 2, 3}) {
      NativeString message;
      (void)sigs.DoVerify(doc, i, format, message);
    }
    (void)sigs.GetExistSigName(i);
    (void)sigs.GetExistSigCert(i);
    TMemoryStream edition;
    (void)sigs.GetEditionBySigIndex(doc, i, true, edition);
    (void)sigs.GetEditionBySigIndex(doc, i, false, edition);
    if (TVuZUVSigInfo* info = sigs.GetExistSignature(i)) {
      try {
        info->GetCertInfo();
        (void)info->GetCertExtInfo("1.3.6.1.4.1.5315.100.5.9");
      } catch (const EToolkitError&) {
        // a certificate that cannot be read is reported
      }
    }
  }
  return 0;
}
