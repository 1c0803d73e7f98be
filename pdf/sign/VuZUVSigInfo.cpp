#include "VuZUVSigInfo.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>

#include "CheckedMath.h"
#include "Errors.h"
#include "Hex.h"
#include "OpenSslChecks.h"
#include "OpenSslHandles.h"
#include "PdfDate.h"
#include "VuZUV.h"
#include "VuZUVParser.h"
#include "VuZUVSignerCert.h"

namespace pagrin {

namespace {

CmsPtr ReadCms(std::span<const uint8_t> der) {
  if (der.empty()) throw EToolkitError("no PKCS#7 message");
  const unsigned char* p = der.data();
  // The placeholder's unused zeros follow the message; d2i reads one element.
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  if (!cms) throw EToolkitError("the PKCS#7 message is not readable");
  return cms;
}

// Seconds since the epoch (UTC) of an ASN.1 time.
std::time_t AsnTimeToUtc(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) throw EToolkitError("bad certificate time");
  return timegm(&tm);
}

// The certificate of the message's last signer; the last certificate of the
// message when no certificate matches the signer identifier. Of several that
// match, the first is taken: it is the one CMS verification checks the
// signature with, so the reported signer is the one that signed.
X509Ptr Pkcs7SignerCertificate(CMS_ContentInfo* cms, CMS_SignerInfo* si) {
  const X509StackPtr certs(CMS_get1_certs(cms));
  X509Ptr found;
  const int n = certs ? sk_X509_num(certs.get()) : 0;
  for (int i = 0; i < n && si != nullptr && !found; ++i) {
    X509* c = sk_X509_value(certs.get(), i);
    if (CMS_SignerInfo_cert_cmp(si, c) == 0) {
      X509_up_ref(c);
      found.reset(c);
    }
  }
  if (!found && n > 0) {
    X509* c = sk_X509_value(certs.get(), n - 1);
    X509_up_ref(c);
    found.reset(c);
  }
  return found;
}

CMS_SignerInfo* LastSigner(CMS_ContentInfo* cms) {
  STACK_OF(CMS_SignerInfo)* sis = CMS_get0_SignerInfos(cms);
  const int n = sis != nullptr ? sk_CMS_SignerInfo_num(sis) : 0;
  return n > 0 ? sk_CMS_SignerInfo_value(sis, n - 1) : nullptr;
}

// Bytes of a string value (literal or hexadecimal); false for anything else.
bool StringBytes(const TVuZUVBaseObject* obj, const TMemoryStream*& out) {
  if (const auto* lit = dynamic_cast<const TVuZUVStreamString*>(obj)) {
    out = &lit->Value();
    return true;
  }
  if (const auto* hex = dynamic_cast<const TVuZUVHexStream*>(obj)) {
    out = &hex->Value();
    return true;
  }
  return false;
}

// dict /Resources /XObject /name, each step following a reference.
bool ResourceXObject(TVuZUVDocument& doc, const TVuZUVDictionary& dict, std::string_view name,
                     VuZUVObjectPtr& out) {
  VuZUVObjectPtr res, xobjects;
  if (!doc.GetDictValueObject(dict, "Resources", res) || AsDict(res) == nullptr) return false;
  if (!doc.GetDictValueObject(*AsDict(res), "XObject", xobjects) || AsDict(xobjects) == nullptr) {
    return false;
  }
  return doc.GetDictValueObject(*AsDict(xobjects), name, out) && out != nullptr;
}

// Reading a seal back: 24 bits per pixel, blue 0 becomes white, everything else red.
Bitmap RecolourSeal(const Bitmap& decoded) {
  Bitmap out = decoded.ConvertedTo(PixelFormat::pf24bit);
  for (int y = 0; y < out.Height(); ++y) {
    uint8_t* px = out.Row(y);
    for (int x = 0; x < out.Width(); ++x, px += 3) {
      const bool ink = px[0] != 0;
      px[0] = ink ? 0 : 255;
      px[1] = ink ? 0 : 255;
      px[2] = 255;
    }
  }
  return out;
}

// The seal image under /AP /N -> FRM -> n2 -> Im0; false when there is none.
bool ReadSealImage(TVuZUVDocument& doc, const TVuZUVDictionary& widget, Bitmap& image,
                   int64_t& budget) {
  if (budget <= 0) return false;
  // Only the forms' dictionaries are read: their content streams stay encoded.
  DecodeOnLoadScope decodeOnLoad(false);
  VuZUVObjectPtr ap, normal, frm, n2, im0;
  if (!doc.GetDictValueObject(widget, "AP", ap) || AsDict(ap) == nullptr) return false;
  if (!doc.GetDictValueObject(*AsDict(ap), "N", normal) || AsDict(normal) == nullptr) return false;
  if (!ResourceXObject(doc, *AsDict(normal), "FRM", frm) || AsDict(frm) == nullptr) return false;
  if (!ResourceXObject(doc, *AsDict(frm), "n2", n2) || AsDict(n2) == nullptr) return false;
  if (!ResourceXObject(doc, *AsDict(n2), "Im0", im0)) return false;
  const auto* stream = dynamic_cast<const TVuZUVStream*>(im0.get());
  if (stream == nullptr) return false;
  // A seal is small: refuse absurd sizes before decoding anything.
  const TVuZUVNumber* w = stream->Attributes()->PdfNumberByName("Width");
  const TVuZUVNumber* h = stream->Attributes()->PdfNumberByName("Height");
  if (w == nullptr || h == nullptr || !(w->Value() >= 1 && w->Value() <= kMaxSealImageSide) ||
      !(h->Value() >= 1 && h->Value() <= kMaxSealImageSide)) {
    return false;
  }
  const int64_t bytes = static_cast<int64_t>(w->Value()) * static_cast<int64_t>(h->Value()) * 3;
  if (bytes > budget) return false;
  budget -= bytes;
  TVuZUVSuperImage img;
  img.LoadFromParentObject(*stream);
  img.CheckFilterType();
  Bitmap decoded;
  img.GetBitmap(decoded);
  // The decoded data counts as well: a small declared size does not make
  // every field's image data cheap to inflate.
  budget -= img.Stream().Size();
  if (decoded.Empty()) return false;
  image = RecolourSeal(decoded);
  return true;
}

// The digest of `len` bytes at `from` followed by the second range, hashed in place.
std::vector<uint8_t> DigestRanges(const EVP_MD* md, std::span<const uint8_t> file,
                                  const TVuZUVByteRange& br) {
  const EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), file.data() + br.S1, static_cast<std::size_t>(br.E1)) != 1 ||
      EVP_DigestUpdate(ctx.get(), file.data() + br.S2, static_cast<std::size_t>(br.E2)) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) {
    throw EToolkitError("digest failed");
  }
  out.resize(len);
  return out;
}

// The value of a DER OCTET STRING at the start of `der` (short or long length
// form); bytes after it (the placeholder's zeros) are ignored.
std::span<const uint8_t> OctetStringValue(std::span<const uint8_t> der) {
  if (der.size() < 2 || der[0] != 0x04) throw EToolkitError("signature value is no OCTET STRING");
  std::size_t len = der[1], at = 2;
  if (len & 0x80) {
    const std::size_t n = len & 0x7F;
    if (n == 0 || n > 2 || der.size() < 2 + n) throw EToolkitError("bad signature length");
    len = 0;
    for (std::size_t i = 0; i < n; ++i) len = (len << 8) | der[2 + i];
    at = 2 + n;
  }
  if (len == 0 || len > der.size() - at) throw EToolkitError("signature value cut short");
  return der.subspan(at, len);
}

// The signed ranges must start at 0, leave out exactly the /Contents hex string
// (whose digits decode to the signature's contents) and end at the end of the
// file or of one of its revisions.
enum class RangeCheck { kOk, kOutside, kNotCovering };
RangeCheck CheckByteRange(const TVuZUVDocument& doc, const TVuZUVSigInfo& info) {
  const auto file = doc.RawStream().Bytes();
  const int64_t size = static_cast<int64_t>(file.size());
  const TVuZUVByteRange& br = info.SigByteRange;
  const int64_t s1 = br.S1, e1 = br.E1, s2 = br.S2, e2 = br.E2;
  if (s1 < 0 || e1 < 0 || s2 < 0 || e2 < 0 || s1 + e1 > size || s2 + e2 > size) {
    return RangeCheck::kOutside;
  }
  if (s1 != 0 || e1 < 1 || s2 < e1 + 2) return RangeCheck::kNotCovering;
  if (file[e1] != '<' || file[s2 - 1] != '>') return RangeCheck::kNotCovering;
  // The gap holds hexadecimal digits (and white space) only.
  std::vector<uint8_t> decoded;
  int high = -1;
  for (int64_t i = e1 + 1; i < s2 - 1; ++i) {
    const uint8_t b = file[i];
    if (IsPdfWhiteSpace(b)) continue;
    const int v = HexDigitValue(b);
    if (v < 0) return RangeCheck::kNotCovering;
    if (high < 0) {
      high = v;
    } else {
      decoded.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) decoded.push_back(static_cast<uint8_t>(high * 16));
  const auto raw = info.SigRawContents.Bytes();
  if (!std::equal(decoded.begin(), decoded.end(), raw.begin(), raw.end())) {
    return RangeCheck::kNotCovering;
  }
  // The end: the file's end, or a revision's "%%EOF" with its line end.
  const int64_t end = s2 + e2;
  if (end == size) return RangeCheck::kOk;
  for (int32_t k = 0; k < doc.OldVersionCount(); ++k) {
    const int64_t rev = doc.GetOldVersionSize(k);
    if (rev <= 0 || rev > end || end - rev > 2) continue;
    bool lineEnd = true;
    for (int64_t i = rev; i < end; ++i) lineEnd = lineEnd && (file[i] == '\r' || file[i] == '\n');
    if (lineEnd) return RangeCheck::kOk;
  }
  return RangeCheck::kNotCovering;
}

// The certificate must have been valid at the signing time /M; a malformed /M
// (31 February included) fails the check.
bool ValidAtSigningTime(X509* cert, const TVuZUVSigInfo& info) {
  const std::optional<PdfDate> when = ParsePdfDate(info.SigTime);
  if (!when) return false;
  std::time_t t = PdfDateToUtc(*when);
  return X509_cmp_time(X509_get0_notBefore(cert), &t) < 0 &&
         X509_cmp_time(X509_get0_notAfter(cert), &t) > 0;
}

struct VerifyFailure {
  const char* message;
};

// adbe.x509.rsa_sha1 (and, under format 3, any other value that is a raw RSA
// signature): the DigestInfo the value carries must match the signed ranges.
void VerifyRawRsa(const TVuZUVDocument& doc, TVuZUVSigInfo& info, X509* cert, bool x509Format) {
  const auto contents = info.SigContents.Bytes();
  const std::span<const uint8_t> value = x509Format ? OctetStringValue(contents) : contents;
  const RsaSignedDigest opened = OpenRsaPkcs1Value(X509_get0_pubkey(cert), value);
  info.SigDigestHexString = HexEncode(opened.digest);
  if (opened.md == nullptr) throw VerifyFailure{VuZUVSigList::kMsgUnsupportedDigest};
  const std::vector<uint8_t> computed =
      DigestRanges(opened.md, doc.RawStream().Bytes(), info.SigByteRange);
  if (computed != opened.digest) throw VerifyFailure{VuZUVSigList::kMsgDocumentChanged};
}

// adbe.pkcs7.detached: CMS verification of the message read from /Contents,
// with the ranges as the detached content.
void VerifyPkcs7(const TVuZUVDocument& doc, TVuZUVSigInfo& info, CMS_ContentInfo* cms) {
  if (cms == nullptr || OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
    throw EToolkitError("no SignedData");
  }
  CMS_SignerInfo* si = LastSigner(cms);
  if (si == nullptr) throw EToolkitError("no signer");
  X509_ALGOR* digestAlg = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digestAlg, nullptr);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, digestAlg);
  const EVP_MD* md = DigestForOid(OidText(oid));
  if (md == nullptr) throw VerifyFailure{VuZUVSigList::kMsgUnsupportedDigest};
  // The digest the signature carries: the signed messageDigest attribute.
  const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_messageDigest, -1);
  if (at >= 0) {
    const ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, at), 0);
    if (t != nullptr && t->type == V_ASN1_OCTET_STRING) {
      const ASN1_OCTET_STRING* d = t->value.octet_string;
      info.SigDigestHexString =
          HexEncode({ASN1_STRING_get0_data(d), static_cast<std::size_t>(ASN1_STRING_length(d))});
    }
  }
  const auto file = doc.RawStream().Bytes();
  const TVuZUVByteRange& br = info.SigByteRange;
  if (!CheckedAdd<int32_t>(br.E1, br.E2)) throw EToolkitError("signed ranges too large");
  std::vector<uint8_t> content;
  content.reserve(static_cast<std::size_t>(br.E1) + static_cast<std::size_t>(br.E2));
  content.insert(content.end(), file.begin() + br.S1, file.begin() + br.S1 + br.E1);
  content.insert(content.end(), file.begin() + br.S2, file.begin() + br.S2 + br.E2);
  if (at < 0) {
    const std::vector<uint8_t> d = DigestRanges(md, file, br);
    info.SigDigestHexString = HexEncode(d);
  }
  // CMS_verify copies a memory BIO into a read-only one of its own, and loses
  // that copy when the message's digest list names an algorithm it cannot set
  // up (OpenSSL 3.0). Behind a null filter the content is no memory BIO, so
  // CMS_verify reads it in place: these two stay the only owners (each frees
  // its own BIO, and CMS_verify takes its digest BIOs off the chain again).
  const BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  const BioPtr source(data ? BIO_new(BIO_f_null()) : nullptr);
  if (source) BIO_push(source.get(), data.get());
  ERR_clear_error();
  // No trust store: the signer's own certificate in the message is what is checked.
  if (!source || CMS_verify(cms, nullptr, nullptr, source.get(), nullptr,
                            CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    const unsigned long err = ERR_peek_last_error();
    ERR_clear_error();
    if (ERR_GET_LIB(err) == ERR_LIB_CMS && (ERR_GET_REASON(err) == CMS_R_VERIFICATION_FAILURE ||
                                            ERR_GET_REASON(err) == CMS_R_CONTENT_VERIFY_ERROR)) {
      throw VerifyFailure{VuZUVSigList::kMsgDocumentChanged};
    }
    throw EToolkitError("CMS verification failed");
  }
}

// What GetCertInfo reads a signature into, kept for its verification: the
// PKCS#7 message (adbe.pkcs7.detached) and the signer's certificate. Each is
// parsed once: decoding a certificate's key is the costly part of OpenSSL 3.
struct ParsedSignature {
  CmsPtr cms;
  X509Ptr cert;
};

ParsedSignature ReadSignature(TVuZUVSigInfo& info) {
  ParsedSignature out;
  if (info.SigFormat == kSubFilterPkcs7Detached) {
    out.cms = ReadCms(info.SigRawContents.Bytes());
    if (OBJ_obj2nid(CMS_get0_type(out.cms.get())) == NID_pkcs7_signed) {
      CMS_SignerInfo* si = LastSigner(out.cms.get());
      out.cert = Pkcs7SignerCertificate(out.cms.get(), si);
      info.SigCertificate.Clear();
      if (out.cert) {
        unsigned char* der = nullptr;
        const int len = i2d_X509(out.cert.get(), &der);
        const OpenSslBytesPtr owned(der);
        if (len <= 0) throw EToolkitError("certificate not encodable");
        info.SigCertificate.Write(der, static_cast<std::size_t>(len));
      }
      info.SigContents.Clear();
      if (si != nullptr) {
        const ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
        info.SigContents.Write(ASN1_STRING_get0_data(sig),
                               static_cast<std::size_t>(ASN1_STRING_length(sig)));
      }
    }
  }
  info.SigSignedHexString = StreamToHex(info.SigContents);
  if (!out.cert) out.cert = ReadDerCertificate(info.SigCertificate.Bytes());
  info.SigCert_HexString = StreamToHex(info.SigCertificate);
  TVuZUVSignerCert fields;
  if (fields.LoadCertFromX509Stream(info.SigCertificate.Bytes()) != 1) {
    throw EToolkitError("the certificate is not readable");
  }
  info.SigCert_CommonName = fields.CommonName();
  info.SigCert_ValidFrom = DateTime::FromLocal(AsnTimeToUtc(X509_get0_notBefore(out.cert.get())));
  info.SigCert_ValidTo = DateTime::FromLocal(AsnTimeToUtc(X509_get0_notAfter(out.cert.get())));
  return out;
}

}  // namespace

// --- TVuZUVSigInfo ----------------------------------------------------------

void TVuZUVSigInfo::GetCertInfo() {
  (void)ReadSignature(*this);
}

NativeString TVuZUVSigInfo::GetCertExtInfo(std::string_view aOID) const {
  X509Ptr cert = ReadDerCertificate(SigCertificate.Bytes());
  std::vector<uint8_t> value;
  bool found = false;
  const int n = X509_get_ext_count(cert.get());
  for (int i = 0; i < n; ++i) {
    X509_EXTENSION* ext = X509_get_ext(cert.get(), i);
    if (OidText(X509_EXTENSION_get_object(ext)) != aOID) continue;
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
    const uint8_t* p = ASN1_STRING_get0_data(data);
    value.assign(p, p + ASN1_STRING_length(data));
    found = true;
  }
  if (!found) return {};
  // One short DER element: its content octets.
  if (value.size() >= 2 && value[1] < 0x80 && value.size() == std::size_t{value[1]} + 2) {
    return std::string(value.begin() + 2, value.end());
  }
  return HexEncode(value);
}

std::string StreamToBase64(TMemoryStream& stream) {
  stream.SetPosition(0);
  const auto bytes = stream.Bytes();
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  std::size_t done = 0;
  // EVP_EncodeBlock takes int lengths: encode in pieces of whole 3-byte groups.
  constexpr std::size_t kPiece = 3 * (1 << 20);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    done += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + done), bytes.data() + at,
                        static_cast<int>(n)));
  }
  out.resize(done);
  return out;
}

void SplitSigTypeFromName(std::string_view name, NativeString& SigType, NativeString& SigTypeCode) {
  std::string_view part;
  const std::size_t open = name.find('[');
  const std::size_t close = name.find(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    part = name.substr(open + 1, close - open - 1);
  }
  const std::size_t us = part.find('_');
  if (us == std::string_view::npos) {
    SigType = std::string(part);
    SigTypeCode = "00000000";
  } else {
    SigTypeCode = std::string(part.substr(0, us));
    SigType = std::string(part.substr(us + 1));
  }
}

// --- VuZUVSigList ----------------------------------------------------------

void VuZUVSigList::Clear() {
  FSigs.clear();
  FLastVersionFileSize = 0;
}

void VuZUVSigList::FindSignatures(TVuZUVDocument& doc) {
  if (doc.RootID() < 0) return;
  VuZUVObjectPtr root, acroForm, fieldsObj;
  doc.GetObject(doc.RootID(), root);
  const auto* catalog = AsDict(root);
  if (catalog == nullptr || !doc.GetDictValueObject(*catalog, "AcroForm", acroForm)) return;
  const auto* form = AsDict(acroForm);
  if (form == nullptr || !doc.GetDictValueObject(*form, "Fields", fieldsObj)) return;
  const auto* fields = dynamic_cast<const TVuZUVArray*>(fieldsObj.get());
  if (fields == nullptr) return;
  int64_t sealBudget = kMaxSealBytesPerDocument;
  for (int i = 0; i < fields->ItemCount(); ++i) {
    VuZUVObjectPtr fieldObj;
    const TVuZUVBaseObject* item = fields->GetItems(i);
    std::optional<int32_t> fieldNumber;
    if (const auto* ref = dynamic_cast<const TVuZUVIndirectObject*>(item)) {
      fieldNumber = ref->ExtObjID();
      doc.GetObject(ref->ExtObjID(), fieldObj);
    } else {
      item->CloneTo(fieldObj);
    }
    const auto* widget = dynamic_cast<const TVuZUVDictionary*>(fieldObj.get());
    if (widget == nullptr) continue;
    const TVuZUVName* subtype = widget->PdfNameByName("Subtype");
    const TVuZUVName* ft = widget->PdfNameByName("FT");
    if (subtype == nullptr || subtype->Value() != "Widget" || ft == nullptr ||
        ft->Value() != "Sig") {
      continue;
    }
    auto info = std::make_unique<TVuZUVSigInfo>();
    // Page and position.
    if (const auto* p = widget->PdfIndirectByName("P")) {
      for (int32_t pg = 1; pg <= doc.PageCount(); ++pg) {
        // /Count comes from the file and may claim far more pages than were read.
        const int32_t pageID = doc.GetPageID(pg);
        if (pageID < 0) break;
        if (pageID == p->ExtObjID()) {
          info->SigOnPage = pg;
          break;
        }
      }
    }
    VuZUVObjectPtr rectObj;
    if (doc.GetDictValueObject(*widget, "Rect", rectObj)) {
      const auto* rect = dynamic_cast<const TVuZUVArray*>(rectObj.get());
      if (rect != nullptr && rect->ItemCount() == 4) {
        const auto n = FirstFourNumbers(*rect);
        if (!n) {
          throw EPdfInvalidValue("signature rectangle is not numeric",
                                 ErrorContext::InObject(fieldNumber));
        }
        float v[4];
        for (int k = 0; k < 4; ++k) v[k] = static_cast<float>((*n)[k]->Value());
        const auto height = static_cast<float>(doc.GetPageHeight(info->SigOnPage));
        info->SigPosition = {v[0], height - v[3], v[2], height - v[1]};
      }
    }
    info->SigVisible = ReadSealImage(doc, *widget, info->SigImage, sealBudget);
    // The signature dictionary.
    VuZUVObjectPtr sigObj;
    const TVuZUVDictionary* sig = nullptr;
    if (doc.GetDictValueObject(*widget, "V", sigObj)) sig = AsDict(sigObj);
    // The object a fault in the signature dictionary is reported against: the
    // dictionary itself when it is an object of its own, else its field.
    const auto* vRef = dynamic_cast<const TVuZUVIndirectObject*>(widget->ValueByName("V"));
    const ErrorContext sigAt = ErrorContext::InObject(
        vRef != nullptr ? std::optional<int32_t>(vRef->ExtObjID()) : fieldNumber);
    if (sig != nullptr) {
      if (const TVuZUVName* sf = sig->PdfNameByName("SubFilter")) info->SigFormat = sf->Value();
      VuZUVObjectPtr brObj;
      if (doc.GetDictValueObject(*sig, "ByteRange", brObj)) {
        const auto* br = dynamic_cast<const TVuZUVArray*>(brObj.get());
        const auto n = br != nullptr ? FirstFourNumbers(*br) : std::nullopt;
        if (!n) throw EPdfInvalidValue("bad /ByteRange", sigAt);
        int32_t v[4];
        for (int k = 0; k < 4; ++k) v[k] = (*n)[k]->IntValue();
        info->SigByteRange = {v[0], v[1], v[2], v[3]};
        info->SigCoversWholeFile = int64_t{v[2]} + v[3] == doc.RawStream().Size();
      }
      const TMemoryStream* bytes = nullptr;
      if (StringBytes(sig->ValueByName("Contents"), bytes)) {
        info->SigContents.Assign(bytes->View());
        info->SigRawContents.Assign(bytes->View());
      }
      if (info->SigFormat == kSubFilterX509RsaSha1) {
        const TVuZUVBaseObject* cert = sig->ValueByName("Cert");
        // /Cert may also be an array whose first string is the signer's certificate.
        if (const auto* arr = dynamic_cast<const TVuZUVArray*>(cert)) {
          cert = arr->ItemCount() > 0 ? arr->GetItems(0) : nullptr;
        }
        if (StringBytes(cert, bytes)) info->SigCertificate.Assign(bytes->View());
      }
      // Name and the document type in it.
      const TVuZUVBaseObject* name = sig->ValueByName("Name");
      if (name != nullptr) {
        if (const auto* hex = dynamic_cast<const TVuZUVHexStream*>(name)) {
          info->SigName = PdfTextToNative(hex->Value());
        } else if (const auto* lit = dynamic_cast<const TVuZUVStreamString*>(name)) {
          info->SigName = lit->Value().ToString();
        } else {
          info->SigName = "<NONE>";
        }
        SplitSigTypeFromName(info->SigName, info->SigType, info->SigTypeCode);
      }
      if (StringBytes(sig->ValueByName("Reason"), bytes) && bytes->Size() > 0) {
        info->SigReason = PdfTextToNative(*bytes);
      }
      if (StringBytes(sig->ValueByName("M"), bytes)) {
        info->SigTime = bytes->ToString();
        // A malformed date leaves the time empty rather than losing the signature.
        if (const std::optional<PdfDate> date = ParsePdfDate(info->SigTime)) {
          info->SigDateTime = date->local;
        }
      }
    }
    FSigs.push_back(std::move(info));
  }
  if (!FSigs.empty() && doc.OldVersionCount() > 1) {
    FLastVersionFileSize = doc.GetOldVersionSize(1);
  }
}

TVuZUVSigInfo* VuZUVSigList::GetExistSignature(int32_t SigIndex) const {
  if (SigIndex < 1 || SigIndex > SigCount()) return nullptr;
  return FSigs[static_cast<std::size_t>(SigIndex - 1)].get();
}

NativeString VuZUVSigList::GetExistSigName(int32_t SigIndex) const {
  const TVuZUVSigInfo* info = GetExistSignature(SigIndex);
  return info != nullptr ? info->SigName : NativeString();
}

NativeString VuZUVSigList::GetExistSigCert(int32_t SigIndex) const {
  TVuZUVSigInfo* info = GetExistSignature(SigIndex);
  return info != nullptr ? StreamToBase64(info->SigCertificate) : NativeString();
}

bool VuZUVSigList::GetExistSigCoversWholeFile(int32_t SigIndex) const {
  const TVuZUVSigInfo* info = GetExistSignature(SigIndex);
  return info != nullptr && info->SigCoversWholeFile;
}

bool VuZUVSigList::GetEditionBySigIndex(const TVuZUVDocument& doc, int32_t SigIndex,
                                         bool AfterSign, TMemoryStream& DocContent) const {
  const TVuZUVSigInfo* info = GetExistSignature(SigIndex);
  if (info == nullptr) return false;
  const int64_t end = int64_t{info->SigByteRange.S2} + info->SigByteRange.E2;
  const auto file = doc.RawStream().Bytes();
  if (info->SigByteRange.S2 < 0 || info->SigByteRange.E2 < 0 || end <= 0 ||
      end > static_cast<int64_t>(file.size())) {
    return false;
  }
  TMemoryStream copy(std::vector<uint8_t>(file.begin(), file.begin() + end));
  if (AfterSign) {
    DocContent.Assign(copy.View());
    return true;
  }
  TVuZUVDocument signedEdition(false);
  if (!signedEdition.LoadFromStream(copy)) return false;
  const int64_t eof = signedEdition.GetEOFPosition(2);
  if (eof < 0 || eof >= end) return false;
  std::string before(copy.View().substr(0, static_cast<std::size_t>(eof + 1)));
  before += "\r\n";
  DocContent.Assign(before);
  return true;
}

bool VuZUVSigList::DoVerify(const TVuZUVDocument& doc, int32_t SigIndex,
                             int32_t& SupportedSignatureFormat, NativeString& ErrorMessage) const {
  TVuZUVSigInfo* info = GetExistSignature(SigIndex);
  if (info == nullptr) return false;
  if (SupportedSignatureFormat < kSigFormatX509Only || SupportedSignatureFormat > kSigFormatAny) {
    SupportedSignatureFormat = kSigFormatX509Only;
  }
  const bool isX509 = info->SigFormat == kSubFilterX509RsaSha1;
  const bool isPkcs7 = info->SigFormat == kSubFilterPkcs7Detached;
  const bool accepted = isX509 || (isPkcs7 && SupportedSignatureFormat >= kSigFormatWithPkcs7) ||
                        SupportedSignatureFormat == kSigFormatAny;
  if (!accepted) {
    ErrorMessage = StrToNative(kMsgUnsupportedFormat);
    return false;
  }
  try {
    const ParsedSignature parsed = ReadSignature(*info);
    switch (CheckByteRange(doc, *info)) {
      case RangeCheck::kOk:
        break;
      case RangeCheck::kOutside:
        throw EToolkitError("byte range outside the file");
      case RangeCheck::kNotCovering:
        throw VerifyFailure{kMsgDocumentChanged};
    }
    if (isPkcs7) {
      VerifyPkcs7(doc, *info, parsed.cms.get());
    } else {
      VerifyRawRsa(doc, *info, parsed.cert.get(), isX509);
    }
    if (!ValidAtSigningTime(parsed.cert.get(), *info)) {
      throw EToolkitError("certificate not valid at /M");
    }
    return true;
  } catch (const VerifyFailure& f) {
    ErrorMessage = StrToNative(f.message);
  } catch (const std::exception&) {
    ErrorMessage = StrToNative(kMsgVerifyError);
  }
  ERR_clear_error();
  return false;
}

}  // namespace pagrin
