/*
 * Maps a result code of the library or of its PKCS#11 module to a fixed English text by a linear
 * search of a constant table. The table holds success, the library's own codes and the CKR_*
 * values the module may pass on. The CKR_* values are cast to int32_t so that they share one key
 * type with the library's codes. A code that is not in the table gets "Unknown error", so the
 * result is always a string literal and never null.
 */
#include "scaclient_errors.h"

#include <p11-kit/pkcs11.h>

namespace {

// One code paired with its static text; the table is searched by exact code.
struct Entry {
  int32_t code;
  const char* text;
};

// The search returns the first entry with an equal code, so a code listed twice would only ever
// show its first text. kScaBufferTooSmall and CKR_BUFFER_TOO_SMALL are different codes that share
// one text.
constexpr Entry kTexts[] = {
    {0, "Success"},
    {kScaModuleNotFound, "The PKCS#11 module could not be loaded"},
    {kScaNoToken, "No card (token) is present"},
    {kScaNoCertificate, "The card holds no certificate for the signing key"},
    {kScaBufferTooSmall, "The buffer is too small"},
    {kScaNotInitialized, "The card environment is not open"},
    {kScaBadDigestLength, "Only a 20-byte SHA-1 digest can be signed"},
    {kScaNoKey, "The card holds no RSA signing key"},
    {kScaBadConfiguration, "The configured key id is not hexadecimal"},
    {kScaInternalError, "Internal error"},
    {static_cast<int32_t>(CKR_CANCEL), "The operation was cancelled"},
    {static_cast<int32_t>(CKR_HOST_MEMORY), "Out of memory"},
    {static_cast<int32_t>(CKR_SLOT_ID_INVALID), "Invalid slot"},
    {static_cast<int32_t>(CKR_GENERAL_ERROR), "General error of the card module"},
    {static_cast<int32_t>(CKR_FUNCTION_FAILED), "The card function failed"},
    {static_cast<int32_t>(CKR_ARGUMENTS_BAD), "Invalid arguments"},
    {static_cast<int32_t>(CKR_DEVICE_ERROR), "Card device error"},
    {static_cast<int32_t>(CKR_DEVICE_MEMORY), "Card memory is full"},
    {static_cast<int32_t>(CKR_DEVICE_REMOVED), "The card was removed"},
    {static_cast<int32_t>(CKR_KEY_HANDLE_INVALID), "Invalid key"},
    {static_cast<int32_t>(CKR_KEY_TYPE_INCONSISTENT), "The key does not fit the mechanism"},
    {static_cast<int32_t>(CKR_MECHANISM_INVALID), "The card does not support the mechanism"},
    {static_cast<int32_t>(CKR_OPERATION_ACTIVE), "Another operation is active"},
    {static_cast<int32_t>(CKR_PIN_INCORRECT), "Wrong PIN"},
    {static_cast<int32_t>(CKR_PIN_INVALID), "The PIN has invalid characters"},
    {static_cast<int32_t>(CKR_PIN_LEN_RANGE), "The PIN has the wrong length"},
    {static_cast<int32_t>(CKR_PIN_EXPIRED), "The PIN has expired"},
    {static_cast<int32_t>(CKR_PIN_LOCKED), "The PIN is locked"},
    {static_cast<int32_t>(CKR_SESSION_HANDLE_INVALID), "Invalid session"},
    {static_cast<int32_t>(CKR_TOKEN_NOT_PRESENT), "No card is present"},
    {static_cast<int32_t>(CKR_TOKEN_NOT_RECOGNIZED), "The card is not recognised"},
    {static_cast<int32_t>(CKR_USER_NOT_LOGGED_IN), "The PIN has not been verified"},
    {static_cast<int32_t>(CKR_USER_PIN_NOT_INITIALIZED), "The card has no user PIN"},
    {static_cast<int32_t>(CKR_DATA_LEN_RANGE), "The data has the wrong length"},
    {static_cast<int32_t>(CKR_BUFFER_TOO_SMALL), "The buffer is too small"},
    {static_cast<int32_t>(CKR_CRYPTOKI_NOT_INITIALIZED), "The card module is not initialised"},
    {static_cast<int32_t>(CKR_CRYPTOKI_ALREADY_INITIALIZED),
     "The card module is already initialised"},
};

}  // namespace

// For example, 0 returns Success and 0x7F000009, which has no entry, returns Unknown error.
const char* ScaErrorText(int32_t code) {
  for (const Entry& e : kTexts) {
    if (e.code == code) return e.text;
  }
  return "Unknown error";
}
