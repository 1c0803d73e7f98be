// Owning handles for the OpenSSL objects of the PDF toolkit. Every object taken
// from OpenSSL goes into one of these at once, so that an early return or an
// exception on any path frees it.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <memory>

namespace pagrin {

namespace openssl_handles {
// Calls OpenSSL's own free function of the type.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
struct X509StackFree {
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct BytesFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
}  // namespace openssl_handles

using X509Ptr = std::unique_ptr<X509, openssl_handles::FreeWith<X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, openssl_handles::FreeWith<EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, openssl_handles::FreeWith<EVP_PKEY_CTX_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, openssl_handles::FreeWith<EVP_MD_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, openssl_handles::FreeWith<BIO_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, openssl_handles::FreeWith<CMS_ContentInfo_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, openssl_handles::FreeWith<PKCS12_free>>;
using OsslProviderPtr =
    std::unique_ptr<OSSL_PROVIDER, openssl_handles::FreeWith<OSSL_PROVIDER_unload>>;
using X509SigPtr = std::unique_ptr<X509_SIG, openssl_handles::FreeWith<X509_SIG_free>>;
// A stack of certificates together with the certificates on it.
using X509StackPtr = std::unique_ptr<STACK_OF(X509), openssl_handles::X509StackFree>;
// Bytes OpenSSL allocated for the caller (i2d_* output, ASN1_STRING_to_UTF8).
using OpenSslBytesPtr = std::unique_ptr<unsigned char, openssl_handles::BytesFree>;

}  // namespace pagrin
