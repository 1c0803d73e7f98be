// Error codes of libSCAClient.so and their texts. Codes below 0x7F000000 are
// PKCS#11 CKR_* values passed on as they came from the module; the library's own
// codes follow.
#pragma once

#include <cstdint>

inline constexpr int32_t kScaModuleNotFound = 0x7F000001;    // the PKCS#11 module did not load
inline constexpr int32_t kScaNoToken = 0x7F000002;           // no (matching) token present
inline constexpr int32_t kScaNoCertificate = 0x7F000003;     // no certificate for the key
inline constexpr int32_t kScaBufferTooSmall = 0x7F000004;    // the caller's buffer is too small
inline constexpr int32_t kScaNotInitialized = 0x7F000005;    // called outside InitEnv ... CloseEnv
inline constexpr int32_t kScaBadDigestLength = 0x7F000006;   // data is not a 20-byte SHA-1 digest
inline constexpr int32_t kScaNoKey = 0x7F000007;             // no RSA signing key
inline constexpr int32_t kScaBadConfiguration = 0x7F000008;  // the configured key id is not hex
inline constexpr int32_t kScaInternalError = 0x7F0000FF;     // out of memory or similar

// A static text for the code (never null).
const char* ScaErrorText(int32_t code);
