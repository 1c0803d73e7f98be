// Arbitrary bytes as a signed PDF: signature discovery either finds fields or
// reports a malformed object, and every signature found can be verified,
// read back and cut to its revision without a crash.
//
// Kept fast: inputs are bounded, each input is verified under one signature
// format (chosen by its length, so the corpus covers all three), and the
// certificate information comes from that verification instead of a second
// reading.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VuZUV.h"
#include "VuZUVSigInfo.h"

using namespace pagrin;

namespace {
// Signed files that exercise every path here are a few kilobytes.
constexpr std::size_t kMaxInput = 64 * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  TMemoryStream src(std::string_view(reinterpret_cast<const char*>(data), size));
  TVuZUVDocument doc;
  if (!doc.LoadFromStream(src)) return 0;
  VuZUVSigList sigs;
  try {
    sigs.FindSignatures(doc);
  } catch (const EToolkitError&) {
    // malformed objects in the form are reported to the caller
  }
  const int32_t format = kSigFormatX509Only + static_cast<int32_t>(size % 3);
  for (int32_t i = 0; i <= sigs.SigCount() + 1 && i < 16; ++i) {
    NativeString message;
    int32_t accepted = format;
    (void)sigs.DoVerify(doc, i, accepted, message);
    (void)sigs.GetExistSigName(i);
    (void)sigs.GetExistSigCert(i);
    (void)sigs.GetExistSigCoversWholeFile(i);
    TMemoryStream edition;
    (void)sigs.GetEditionBySigIndex(doc, i, true, edition);
    (void)sigs.GetEditionBySigIndex(doc, i, false, edition);
    if (TVuZUVSigInfo* info = sigs.GetExistSignature(i)) {
      try {
        (void)info->GetCertExtInfo("1.3.6.1.4.1.5315.100.5.9");
      } catch (const EToolkitError&) {
        // a certificate that cannot be read is reported
      }
    }
  }
  return 0;
}
