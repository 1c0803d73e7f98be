// Binding of the CA client library, the shared library that reaches the
// declarant's card (the six entry points of pdf/scaclient_abi.h).
//
// One wrapper serves one operation: it loads the library when it is created and
// unloads it when it is destroyed, and every operation opens and closes the card
// environment itself (InitEnv ... CloseEnv), so nothing survives from one
// operation to the next. The wrapper shows no messages; callers turn its codes
// into their own texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "UNativeString.h"
#include "scaclient_abi.h"

namespace pagrin {

class TMyEpCAWrapper {
 public:
  // Result codes of the operations.
  static constexpr int kOk = 1;
  static constexpr int kNotLoaded = -1;      // the library is not loaded
  static constexpr int kInitEnvFailed = -2;  // InitEnv returned non-zero
  static constexpr int kPinRejected = -3;    // VerifyPIN returned non-zero
  static constexpr int kCardOpFailed = -4;   // GetCert/SignHashData failed or misreported
  static constexpr int kBadHexText = -5;     // SignStringHex: a pair that is not hexadecimal

  // Where the library path is configured: a string value under this key. Empty
  // or missing means the bare name SCACLIENT_LIBRARY_NAME.
  static constexpr const char* kSettingsKey =
      "HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScanCtrl";
  static constexpr const char* kLibraryValue = "SCAClientLibrary";

  // Loads the library named by the settings (see ResolveLibrary).
  TMyEpCAWrapper();
  // Loads the library from this path, resolved as a configured value would be.
  explicit TMyEpCAWrapper(const std::filesystem::path& library);
  ~TMyEpCAWrapper();
  TMyEpCAWrapper(const TMyEpCAWrapper&) = delete;
  TMyEpCAWrapper& operator=(const TMyEpCAWrapper&) = delete;

  // True when the library loaded and all six entry points were found.
  bool Enabled() const { return FEnabled; }

  // InitEnv then CloseEnv: 1 when InitEnv returned 0, else -2.
  int CheckToken();
  // The card's DER certificate. On 1 `aStream` holds exactly its bytes; on any
  // other result it is left as it was.
  int GetCert(const NativeString& PassWord, std::vector<uint8_t>& aStream);
  // As GetCert; on 1 `aHexString` is the certificate in upper-case hexadecimal.
  int GetCertHex(const NativeString& PassWord, NativeString& aHexString);
  // Signs all bytes of the stream; on 1 `SignedString` holds the raw signature.
  int SignStream(const NativeString& PassWord, std::span<const uint8_t> aStream,
                 NativeString& SignedString);
  // Signs the bytes of `aString` (the callers hand over a 20-byte SHA-1 digest);
  // on 1 `SignedString` holds the raw signature, one character per byte.
  int SignString(const NativeString& PassWord, const NativeString& aString,
                 NativeString& SignedString);
  // Empties `SignedHexString`, turns `aHexString` into bytes (pairs of hex digits;
  // an odd last digit is ignored; a pair that is not hex gives -5 and nothing
  // reaches the library), signs them and on 1 stores the signature in
  // upper-case hexadecimal.
  int SignStringHex(const NativeString& PassWord, const NativeString& aHexString,
                    NativeString& SignedHexString);

  // The library's text for the last failed InitEnv of GetCert/GetCertHex (GBK).
  const NativeString& ErrorMessage() const { return FErrorMessage; }

  // The file to load for a configured value. A path with a folder is used as it
  // is when absolute, else relative to this module's folder. A bare name is
  // looked for in this module's folder, then in the program's folder; when it is
  // in neither, the bare name is returned for the dynamic loader's search of the
  // system library folders. The current folder is never searched.
  static std::filesystem::path ResolveLibrary(const std::filesystem::path& configured);
  // The configured value from the settings store (the bare name by default).
  static std::filesystem::path ConfiguredLibrary();

 private:
  void Load(const std::filesystem::path& library);
  // Runs InitEnv, VerifyPIN and `step`, then CloseEnv exactly once.
  template <typename Step>
  int RunWithPin(const NativeString& PassWord, bool keepInitError, Step&& step);
  int SignBytes(const NativeString& PassWord, std::span<const uint8_t> data,
                NativeString& SignedString);

  void* FHLib = nullptr;
  bool FEnabled = false;
  NativeString FErrorMessage;
  SCA_InitEnv_t lpfnEPCA_InitEnv = nullptr;
  SCA_CloseEnv_t lpfnEPCA_CloseEnv = nullptr;
  SCA_VerifyPIN_t lpfnEPCA_VerifyPIN = nullptr;
  SCA_SignHashData_t lpfnEPCA_SignHashData = nullptr;
  SCA_GetCert_t lpfnEPCA_GetCert = nullptr;
  SCA_GetErrMsg_t lpfnEPCA_GetErrMsg = nullptr;
};

}  // namespace pagrin
