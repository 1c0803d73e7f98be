#include "VuZUVExtraInfo.h"

#include <optional>
#include <string>
#include <vector>

#include "Errors.h"
#include "Hex.h"
#include "UMyXML.h"
#include "VuZUVSignerCert.h"
#include "VuZUVTypes.h"

namespace pagrin {
namespace {

constexpr const char* kNoCertificate = "0000";

struct CertificateNames {
  NativeString commonName = kNoCertificate;
  NativeString serialNumber = kNoCertificate;
};

CertificateNames ReadCertificate(const NativeString& certificate) {
  CertificateNames names;
  if (certificate.empty()) return names;
  // The certificate source without a source string reads the bytes as DER.
  TVuZUVSignerCert cert;
  if (cert.LoadCertFromX509Stream(HexPairsToBytes(certificate)) < 1) {
    throw EReadError("the certificate bytes are no X.509 certificate");
  }
  names.commonName = cert.CommonName();
  names.serialNumber = cert.SerialNumber();
  return names;
}

}  // namespace

NativeString BytesToHexStr(std::span<const uint8_t> bytes) {
  return HexEncode(bytes);
}

NativeString GetPnPDeviceID(const NativeString& name, IDeviceIdResolver& resolver) {
  try {
    return StrToNative(resolver.FindDeviceId(NativeToStr(name)));
  } catch (...) {
    // No device list (missing or unreadable sysfs, a failing lookup): the PDF
    // is still written, with this marker in place of the ID.
    return "Error";
  }
}

NativeString BuildPDFExtraInfo(const NativeString& certificate, const NativeString& scannerName,
                               IDeviceIdResolver& resolver) {
  const CertificateNames cert = ReadCertificate(certificate);
  const NativeString deviceId =
      scannerName.empty() ? NativeString() : GetPnPDeviceID(scannerName, resolver);

  TMyXML xml;
  xml.New("ExtraInfo", "GBK");
  XMLNode info = xml.RootNode().AddChild("DeviceInfo");
  // The DOM holds UTF-8; XMLText writes GBK as the declaration says.
  info.AddChild("DeviceName").SetText(NativeToStr(scannerName));
  info.AddChild("DeviceID").SetText(NativeToStr(deviceId));
  info.AddChild("CertCN").SetText(NativeToStr(cert.commonName));
  info.AddChild("CertSN").SetText(NativeToStr(cert.serialNumber));
  return xml.XMLText();
}

}  // namespace pagrin
