// libscaclient_fake.so: the six entry points with results chosen by the test
// (see scaclient_fake.h). Built a second time without ScaGetErrMsg to stand for
// a library that lacks an entry point.
#include "scaclient_fake.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "scaclient_abi.h"

// C linkage and default visibility keep these symbols findable by their plain names when the
// library is loaded dynamically.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The scripted results and the recorded inputs sit in one struct, so FakeSca_Reset restores every
// field by assigning a default Script. A result of zero means success; any other result is
// returned as it is.
struct Script {
  int32_t initEnv = 0, verifyPin = 0, getCert = 0, signHashData = 0;
  std::vector<uint8_t> cert;
  int32_t signatureLength = 128;
  // FAKESCA_TRUE_LENGTH means the number of bytes really copied is reported; any other value is
  // written to the length out-parameter as it is.
  int32_t reportedCertLen = FAKESCA_TRUE_LENGTH;
  int32_t reportedSignatureLen = FAKESCA_TRUE_LENGTH;
  // The names of the entry points in call order, separated by commas, for example
  // InitEnv,VerifyPIN,GetCert.
  std::string calls;
  std::string lastPin;
  std::vector<uint8_t> lastData;
  int32_t lastKind = -1;
};

// Process-wide state shared by every entry point below.
Script gScript;

void Log(const char* name) {
  if (!gScript.calls.empty()) gScript.calls += ',';
  gScript.calls += name;
}

}  // namespace

FAKE_EXPORT void FakeSca_Reset(void) {
  gScript = Script{};
}

FAKE_EXPORT void FakeSca_SetResults(int32_t initEnv, int32_t verifyPin, int32_t getCert,
                                    int32_t signHashData) {
  gScript.initEnv = initEnv;
  gScript.verifyPin = verifyPin;
  gScript.getCert = getCert;
  gScript.signHashData = signHashData;
}

FAKE_EXPORT void FakeSca_SetCert(const uint8_t* bytes, int32_t len) {
  gScript.cert.clear();
  if (bytes != nullptr && len > 0) gScript.cert.assign(bytes, bytes + len);
}

FAKE_EXPORT void FakeSca_SetSignatureLength(int32_t len) {
  gScript.signatureLength = len;
}

FAKE_EXPORT void FakeSca_SetReportedLengths(int32_t certLen, int32_t signatureLen) {
  gScript.reportedCertLen = certLen;
  gScript.reportedSignatureLen = signatureLen;
}

FAKE_EXPORT const char* FakeSca_Calls(void) {
  return gScript.calls.c_str();
}

// Copies at most size bytes with no terminator and returns the full length, so a return larger
// than size means the PIN was cut short.
FAKE_EXPORT int32_t FakeSca_LastPin(char* out, int32_t size) {
  const auto n = std::min<std::size_t>(gScript.lastPin.size(), static_cast<std::size_t>(size));
  if (n > 0) std::memcpy(out, gScript.lastPin.data(), n);
  return static_cast<int32_t>(gScript.lastPin.size());
}

// Copies the way FakeSca_LastPin does: at most size bytes, returning the full length of the
// recorded data.
FAKE_EXPORT int32_t FakeSca_LastData(uint8_t* out, int32_t size) {
  const auto n = std::min<std::size_t>(gScript.lastData.size(), static_cast<std::size_t>(size));
  if (n > 0) std::memcpy(out, gScript.lastData.data(), n);
  return static_cast<int32_t>(gScript.lastData.size());
}

FAKE_EXPORT int32_t FakeSca_LastKind(void) {
  return gScript.lastKind;
}

FAKE_EXPORT int32_t InitEnv(void) {
  Log("InitEnv");
  return gScript.initEnv;
}

FAKE_EXPORT int32_t CloseEnv(void) {
  Log("CloseEnv");
  return 0;
}

FAKE_EXPORT int32_t VerifyPIN(const char* pin, int32_t pinLen) {
  Log("VerifyPIN");
  gScript.lastPin.clear();
  if (pin != nullptr && pinLen > 0) gScript.lastPin.assign(pin, static_cast<std::size_t>(pinLen));
  return gScript.verifyPin;
}

// A scripted failure returns before anything is copied and before *len changes. On success at most
// *len bytes are copied, so a 900-byte certificate in a 512-byte buffer copies 512 and reports 512
// unless a length is scripted.
FAKE_EXPORT int32_t GetCert(uint8_t* cert, int32_t* len, int32_t kind) {
  Log("GetCert");
  gScript.lastKind = kind;
  if (gScript.getCert != 0) return gScript.getCert;
  const auto n = std::min<std::size_t>(gScript.cert.size(), static_cast<std::size_t>(*len));
  if (n > 0) std::memcpy(cert, gScript.cert.data(), n);
  *len = gScript.reportedCertLen != FAKESCA_TRUE_LENGTH ? gScript.reportedCertLen
                                                        : static_cast<int32_t>(n);
  return 0;
}

FAKE_EXPORT int32_t SignHashData(const uint8_t* data, int32_t dataLen, uint8_t* signature,
                                 int32_t* signatureLen) {
  Log("SignHashData");
  gScript.lastData.clear();
  // The data is recorded before the scripted result is checked, so a failing call still shows what
  // was passed in.
  if (data != nullptr && dataLen > 0) gScript.lastData.assign(data, data + dataLen);
  if (gScript.signHashData != 0) return gScript.signHashData;
  const int32_t n = std::min(gScript.signatureLength, *signatureLen);
  // A fixed pattern of 11, 48, 85 and so on, cut to the smaller of the scripted length and the
  // caller's buffer.
  for (int32_t i = 0; i < n; ++i) signature[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
  *signatureLen =
      gScript.reportedSignatureLen != FAKESCA_TRUE_LENGTH ? gScript.reportedSignatureLen : n;
  return 0;
}

#ifndef FAKESCA_WITHOUT_ERRMSG
// The text sits in a static string, so each call overwrites what an earlier returned pointer
// shows.
FAKE_EXPORT const char* ScaGetErrMsg(int32_t code) {
  Log("ScaGetErrMsg");
  static std::string text;
  text = "fake error " + std::to_string(code);
  return text.c_str();
}
#endif
