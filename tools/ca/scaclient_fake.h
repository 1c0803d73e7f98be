/* Control interface of libscaclient_fake.so, a scriptable stand-in for the CA
 * client library used by fault tests. The test keeps its own dlopen handle on
 * the fake (so its state survives the binding's dlclose) and reaches these
 * functions through dlsym.
 *
 * Every entry point appends its name to a call log ("InitEnv,VerifyPIN,...").
 * Results, the certificate bytes, the signature length and the lengths reported
 * back are set by the test. */
#ifndef PAGRIN_SCACLIENT_FAKE_H
#define PAGRIN_SCACLIENT_FAKE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sentinel for "report the true length". */
#define FAKESCA_TRUE_LENGTH INT32_MIN

/* Back to the start: all results 0, no certificate, 128-byte signature, true lengths. */
typedef void (*FakeSca_Reset_t)(void);
/* Results of InitEnv, VerifyPIN, GetCert and SignHashData. */
typedef void (*FakeSca_SetResults_t)(int32_t initEnv, int32_t verifyPin, int32_t getCert,
                                     int32_t signHashData);
/* The certificate bytes GetCert copies out. */
typedef void (*FakeSca_SetCert_t)(const uint8_t* bytes, int32_t len);
/* Length of the signature SignHashData makes (byte i is (i * 37 + 11) mod 256). */
typedef void (*FakeSca_SetSignatureLength_t)(int32_t len);
/* Lengths written back through the in/out length arguments instead of the true ones. */
typedef void (*FakeSca_SetReportedLengths_t)(int32_t certLen, int32_t signatureLen);
/* The call log since the last reset, names separated by ",". */
typedef const char* (*FakeSca_Calls_t)(void);
/* Bytes of the last PIN and of the last data to sign, and the last GetCert kind. */
typedef int32_t (*FakeSca_LastPin_t)(char* out, int32_t size);
typedef int32_t (*FakeSca_LastData_t)(uint8_t* out, int32_t size);
typedef int32_t (*FakeSca_LastKind_t)(void);

#ifdef __cplusplus
}
#endif

#endif /* PAGRIN_SCACLIENT_FAKE_H */
