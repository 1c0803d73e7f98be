// The extra information every PDF of the workbench carries (the image-PDF
// writer stores it deflated under the catalog's /ExtraInfo): the scanner that
// produced the pages and the signer's certificate, as GBK XML:
//
//   <?xml version="1.0" encoding="GBK"?><ExtraInfo><DeviceInfo>
//   <DeviceName>..</DeviceName><DeviceID>..</DeviceID>
//   <CertCN>..</CertCN><CertSN>..</CertSN></DeviceInfo></ExtraInfo>
//
// (one line, no white space between the elements). The bytes depend only on
// the inputs.
#pragma once

#include <cstdint>
#include <span>

#include "DeviceId.h"
#include "UNativeString.h"

namespace pagrin {

// Each byte as two upper-case hex digits; "" for no bytes.
NativeString BytesToHexStr(std::span<const uint8_t> bytes);

// The device ID (GBK) of the first device named `name` (GBK); "" when none
// has that name, "Error" when the lookup fails. Never throws.
NativeString GetPnPDeviceID(const NativeString& name,
                            IDeviceIdResolver& resolver = DefaultDeviceIdResolver());

// The extra-information XML (GBK bytes). `certificate` is the signer's X.509
// certificate as hex DER text (pairs of digits from the start, a trailing odd
// digit ignored), empty when there is none: then CertCN and CertSN are "0000".
// CertCN is the subject's common name in GBK ("?" for characters GBK lacks),
// CertSN the serial number's DER content octets in upper-case hex. DeviceID is
// looked up only for a non-empty scanner name. A certificate text with a pair
// that is not hex raises EConvertError, bytes that are no certificate raise
// EReadError; no XML is made then.
NativeString BuildPDFExtraInfo(const NativeString& certificate, const NativeString& scannerName,
                               IDeviceIdResolver& resolver = DefaultDeviceIdResolver());

}  // namespace pagrin
