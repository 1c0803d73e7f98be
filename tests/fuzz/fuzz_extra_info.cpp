// Arbitrary bytes as the certificate of the extra information, as a host sends
// it in a scan request: the first byte chooses whether the rest is taken as the
// certificate text itself or as DER bytes written out in hex. Either the text
// is refused with the toolkit's conversion or read error, or the XML is made,
// loads again and names the certificate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "Errors.h"
#include "Hex.h"
#include "UMyXML.h"
#include "VuZUVExtraInfo.h"
#include "VuZUVTypes.h"

using namespace pagrin;

namespace {

class NoDevices : public IDeviceIdResolver {
 public:
  std::string FindDeviceId(const std::string&) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const NativeString certificate =
      (data[0] & 1) != 0 ? NativeString(reinterpret_cast<const char*>(rest.data()), rest.size())
                         : HexEncode(rest);
  NoDevices devices;
  NativeString xml;
  try {
    xml = BuildPDFExtraInfo(certificate, "scanner", devices);
  } catch (const EToolkitError&) {
    return 0;  // not hex, or no certificate
  }
  TMyXML doc;
  doc.LoadFromString(xml);
  XMLNode info = doc.RootNode().ChildNodes("DeviceInfo");
  if (!info.HasChild("CertCN") || !info.HasChild("CertSN")) std::abort();
  return 0;
}
