/* The six entry points of the CA client library ("libSCAClient.so"), shared by
 * the binding that loads the library at run time and by the libraries that
 * implement it. Every function returns 0 for success unless noted; the library
 * keeps its state (card environment, session, login) between the calls of one
 * InitEnv ... CloseEnv bracket.
 *
 *   InitEnv       opens the card environment
 *   CloseEnv      closes it; the result is ignored; safe after a failed InitEnv
 *   VerifyPIN     checks the PIN (its bytes and their count) and logs in
 *   GetCert       copies the card's DER certificate into the buffer; *len is the
 *                 buffer size on entry and the certificate size on return; the
 *                 last argument is reserved (callers pass 0)
 *   SignHashData  signs the 20-byte SHA-1 digest: the result is the PKCS#1 v1.5
 *                 RSA signature over DigestInfo(SHA-1, digest); *signatureLen is
 *                 the buffer size on entry and the signature size on return
 *   ScaGetErrMsg  a static zero-terminated text for an error code; it lives as
 *                 long as the library stays loaded
 */
#ifndef PAGRIN_SCACLIENT_ABI_H
#define PAGRIN_SCACLIENT_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCACLIENT_LIBRARY_NAME "libSCAClient.so"

/* Buffer sizes the binding hands to GetCert and SignHashData. */
#define SCACLIENT_CERT_BUFFER_SIZE 4096
#define SCACLIENT_SIGNATURE_BUFFER_SIZE 256

typedef int32_t (*SCA_InitEnv_t)(void);
typedef int32_t (*SCA_CloseEnv_t)(void);
typedef int32_t (*SCA_VerifyPIN_t)(const char* pin, int32_t pinLen);
typedef int32_t (*SCA_GetCert_t)(uint8_t* cert, int32_t* len, int32_t kind);
typedef int32_t (*SCA_SignHashData_t)(const uint8_t* data, int32_t dataLen, uint8_t* signature,
                                      int32_t* signatureLen);
typedef const char* (*SCA_GetErrMsg_t)(int32_t code);

int32_t InitEnv(void);
int32_t CloseEnv(void);
int32_t VerifyPIN(const char* pin, int32_t pinLen);
int32_t GetCert(uint8_t* cert, int32_t* len, int32_t kind);
int32_t SignHashData(const uint8_t* data, int32_t dataLen, uint8_t* signature,
                     int32_t* signatureLen);
const char* ScaGetErrMsg(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* PAGRIN_SCACLIENT_ABI_H */
