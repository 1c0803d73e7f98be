// Signature discovery and verification over signed files built here: an image
// PDF from our writer plus an incremental update with a signature field,
// signed with OpenSSL and the test card's PKCS#12 key (adbe.x509.rsa_sha1 as
// our signer writes it, and adbe.pkcs7.detached as other producers do).
// qpdf and pdfsig check the fixtures independently.
#include "VuZUVSigInfo.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>

#include "Hex.h"
#include "MyZLib.h"
#include "OpenSslChecks.h"
#include "VuZUV.h"
#include "VuZUVParser.h"
#include "pdf/CaTestSupport.h"
#include "pdf/PdfDocTestSupport.h"
#include "pdf/PdfTestSupport.h"

namespace pagrin {
namespace {

using test::Quote;
using test::RunCommandWithStderr;
using test::SharedToken;
using test::TempDir;

// --- key material ------------------------------------------------------------

struct KeyPair {
  // Both handles are owned by the pair; the destructor frees them, and OpenSSL's free functions do
  // nothing on null, so a pair whose parse failed still destructs without error.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // DER bytes read from the token's separate certificate file rather than re-encoded from cert;
  // several tests compare the certificate a signature reports against these exact bytes, so the
  // two files must hold the same certificate.
  std::string certDer;
  ~KeyPair() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
};

// Built once on first use and kept for the whole run, since the KeyPair is allocated with new and
// never deleted. Failures are reported with EXPECT_* because gtest's ASSERT_* only compiles in
// functions returning void, and this lambda returns a pointer.
const KeyPair& CardKey() {
  static KeyPair* kp = [] {
    auto* k = new KeyPair;
    const std::vector<uint8_t> p12 = test::ReadBytes(SharedToken().pfx());
    const unsigned char* p = p12.data();
    // d2i_PKCS12 advances p past the bytes it parsed, which is why it gets a copy of the pointer
    // and not p12.data() itself.
    PKCS12* pk = d2i_PKCS12(nullptr, &p, static_cast<long>(p12.size()));
    EXPECT_NE(pk, nullptr);
    // Passing nullptr for the CA list means any extra certificates in the PKCS#12 file are not
    // kept; only the card key and its certificate are used.
    EXPECT_EQ(PKCS12_parse(pk, test::TestToken::kPfxPassword, &k->key, &k->cert, nullptr), 1);
    PKCS12_free(pk);
    const std::vector<uint8_t> der = test::ReadBytes(SharedToken().certDer());
    k->certDer.assign(der.begin(), der.end());
    return k;
  }();
  return *kp;
}

// One 1024-bit RSA key, generated on the first call and shared afterwards. It serves as a key that
// does not match the card certificate, and as the decoy certificate's key.
EVP_PKEY* OtherKey() {
  static EVP_PKEY* key = EVP_RSA_gen(1024);
  return key;
}

// Uses the usual two-call pattern: the first EVP_DigestSign with a null buffer reports the largest
// possible length, the second writes the value, and the final resize keeps only the bytes actually
// written. For an RSA key the default padding is PKCS#1 v1.5, so the result hashes data with md
// and wraps that hash in the DigestInfo for md.
std::string RsaSign(EVP_PKEY* key, const EVP_MD* md, std::string_view data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t len = 0;
  EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, md, nullptr, key), 1);
  EXPECT_EQ(EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(data.data()),
                           data.size()),
            1);
  std::string sig(len, '\0');
  EXPECT_EQ(EVP_DigestSign(ctx, reinterpret_cast<uint8_t*>(sig.data()), &len,
                           reinterpret_cast<const uint8_t*>(data.data()), data.size()),
            1);
  EVP_MD_CTX_free(ctx);
  sig.resize(len);
  return sig;
}

// PKCS#1 v1.5 type-1 padding around a DigestInfo given byte for byte.
std::string RsaSignPayload(EVP_PKEY* key, std::string_view payload) {
  // No digest is set on the context, so the payload is signed as given and not hashed. That lets
  // the tests build DigestInfo encodings that the hashing path in RsaSign would never produce.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EXPECT_EQ(EVP_PKEY_sign_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
  std::size_t len = 0;
  const auto* in = reinterpret_cast<const uint8_t*>(payload.data());
  EXPECT_EQ(EVP_PKEY_sign(ctx, nullptr, &len, in, payload.size()), 1);
  std::string sig(len, '\0');
  EXPECT_EQ(EVP_PKEY_sign(ctx, reinterpret_cast<uint8_t*>(sig.data()), &len, in, payload.size()),
            1);
  EVP_PKEY_CTX_free(ctx);
  sig.resize(len);
  return sig;
}

// The DER DigestInfo prefixes of SHA-1: with NULL parameters as the standard
// writes it, and with the parameters left out.
const std::string kSha1DigestInfo("\x30\x21\x30\x09\x06\x05\x2B\x0E\x03\x02\x1A\x05\x00\x04\x14",
                                  15);
// Both prefixes pass their length explicitly, because the constructor taking a bare char pointer
// would stop at the first zero byte in a literal. The tests append a 20-byte SHA-1 hash to either
// prefix.
const std::string kSha1DigestInfoNoParams("\x30\x1F\x30\x07\x06\x05\x2B\x0E\x03\x02\x1A\x04\x14",
                                          13);

// Produces a DER SignedData over data with the card certificate and key. CMS_DETACHED leaves the
// content out, as the PDF ranges carry it. CMS_BINARY signs the bytes unchanged instead of
// canonicalising line endings. With CMS_NOATTR no signed attributes are written, so the signature
// covers the content digest directly.
std::string CmsSign(std::string_view data, bool withAttributes) {
  const KeyPair& kp = CardKey();
  BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  unsigned flags = CMS_DETACHED | CMS_BINARY;
  if (!withAttributes) flags |= CMS_NOATTR;
  CMS_ContentInfo* cms = CMS_sign(kp.cert, kp.key, nullptr, in, flags);
  EXPECT_NE(cms, nullptr);
  unsigned char* der = nullptr;
  // With a null output pointer, i2d allocates the buffer itself; the OPENSSL_free below releases
  // it.
  const int len = i2d_CMS_ContentInfo(cms, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  return out;
}

std::string Hex(std::string_view bytes) {
  return HexEncode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// --- fixture files -------------------------------------------------------------

// A one-page image PDF from our writer (595 x 842 pt).
const std::string& BasePdf() {
  // Cached after the first call. The fixed clock makes every build byte-identical, so offsets
  // measured on BasePdf() in one test match the base inside any file that MakeSigned produced.
  static const std::string pdf = [] {
    Bitmap page(595, 842, PixelFormat::pf1bit);
    TVuZUVDocument doc;
    doc.SetClock([] { return std::time_t{1700000000}; });
    doc.AddPageImage(page, 72);
    EXPECT_TRUE(doc.GenerateImagePDF(0));
    return doc.RawStream().ToString();
  }();
  return pdf;
}

// Falls inside the card certificate's validity, so signatures made with the default options
// verify; SigningTimeMustBeAValidDate varies this value.
constexpr const char* kGoodTime = "D:20250102030405+08'00'";

// Tests set only the fields they change, using designated initializers. With every default,
// MakeSigned yields an adbe.x509.rsa_sha1 file that verifies under format 1.
struct SigOptions {
  std::string subFilter = "adbe.x509.rsa_sha1";
  std::string name{};  // PDF text of /Name; empty: a GBK name as Unicode hex
  std::string m = kGoodTime;
  std::string reason = "(Test)";
  bool withCert = true;
  bool withSeal = false;
  int sealWidth = 16;           // the /Width the seal image declares
  std::size_t sealPadding = 0;  // zero bytes after the seal rows in its data
  int fieldRepeats = 1;         // how often /Fields lists the widget
  // Hex digits reserved between the angle brackets of /Contents. The 264 digits hold 132 bytes,
  // room for the 131-byte default value plus one zero byte; the CMS tests raise this to 8192.
  int contentsDigits = 264;
  // Signed ranges from (BR2, BR3, L); the default covers everything but /Contents.
  std::function<std::array<int64_t, 4>(int64_t, int64_t, int64_t)> ranges{};
  // The /Contents bytes for the signed data.
  std::function<std::string(std::string_view)> sign{};
};

// /Name as a hex string: the Unicode text prefix followed by the hex of the name's text. The
// bracketed tail of the name is what discovery splits into the type code 12345678 and the type
// after the underscore.
std::string SignedName() {
  return "<" + UnicodeTextPrefix() +
         TextToUnicodeHex(
             StrToNative("DUDU_海关申报测试用户_D:20250102030405+08'00'_[12345678_报关单]")) +
         ">";
}

// The adbe.x509.rsa_sha1 value is a DER OCTET STRING with a two-byte long-form length, tag 04 then
// 0x81 then one length byte. For the card key's 128-byte RSA value this gives 04 81 80 followed by
// 128 bytes, 131 in all. key and md default to the card key and SHA-1.
std::string X509Contents(std::string_view data, EVP_PKEY* key = nullptr,
                         const EVP_MD* md = nullptr) {
  const std::string sig =
      RsaSign(key != nullptr ? key : CardKey().key, md != nullptr ? md : EVP_sha1(), data);
  return std::string("\x04\x81", 2) + static_cast<char>(sig.size()) + sig;
}

// The seal: 16 x 8 pixels, 1 bit, bit 1 = ink (palette index 1 = red).
constexpr uint8_t kSealRows[8][2] = {{0xFF, 0x00}, {0x80, 0x01}, {0x80, 0x01}, {0x81, 0x81},
                                     {0x81, 0x81}, {0x80, 0x01}, {0x80, 0x01}, {0xFF, 0xFF}};

// The base file followed by an update with a signature field, signed.
std::string MakeSigned(const SigOptions& o, const std::string& base = BasePdf()) {
  // The base is loaded only to learn its object numbers, root, first page and xref offset; the
  // update itself is assembled below as text.
  TMemoryStream in(base);
  TVuZUVDocument doc;
  EXPECT_TRUE(doc.LoadFromStream(in));
  // New objects are numbered after the base's highest: widget, signature and form, then four seal
  // objects only when withSeal is set. next ends one past the last number used and becomes the
  // trailer's /Size.
  int next = doc.LastID() + 1;
  const int widget = next++, sig = next++, acro = next++;
  int apN = 0, frm = 0, n2 = 0, im0 = 0;
  if (o.withSeal) {
    apN = next++;
    frm = next++;
    n2 = next++;
    im0 = next++;
  }
  // Re-serializes an existing dictionary and drops its last two characters, the closing ">>", so
  // that a key can be appended before the dictionary is closed again. For example "<</Type/Page
  // ...>>" becomes "<</Type/Page .../Annots[5 0 R]>>". This relies on WriteValue ending the text
  // with exactly ">>".
  auto withKey = [&doc](int id, const std::string& key, const std::string& value) {
    VuZUVObjectPtr obj;
    EXPECT_TRUE(doc.GetObject(id, obj));
    auto* dict = dynamic_cast<TVuZUVDictionary*>(obj.get());
    EXPECT_NE(dict, nullptr);
    TMemoryStream s;
    dict->WriteValue(s);
    std::string text = s.ToString();
    return text.substr(0, text.size() - 2) + "/" + key + value + ">>";
  };
  // A std::map, so the objects are written in ascending number order. The acro form is numbered
  // after the signature and so follows it in the file, which OneChangedByteInEitherRangeBreaksIt
  // relies on.
  std::map<int, std::string> bodies;
  const int page = doc.GetPageID(1);
  bodies[doc.RootID()] = withKey(doc.RootID(), "AcroForm", " " + std::to_string(acro) + " 0 R");
  bodies[page] = withKey(page, "Annots", "[" + std::to_string(widget) + " 0 R]");
  std::string fieldRefs;
  // Every listing of the same widget in /Fields counts as its own signature in discovery; the
  // seal-bomb test lists it twelve times.
  for (int i = 0; i < o.fieldRepeats; ++i) fieldRefs += std::to_string(widget) + " 0 R ";
  bodies[acro] = "<</SigFlags 3/Fields[" + fieldRefs + "]>>";
  // The /Rect reaches half a point past the page's right and bottom edges. Discovery flips it
  // against the 842 pt page height: top becomes 842 - 84.5 and bottom 842 - (-0.5) = 842.5, as
  // FindsTheFieldsOfASignedUpdate expects. /V links the field to the signature dictionary, and /AP
  // is written only when there is a seal.
  bodies[widget] = "<</Type/Annot/Subtype/Widget/FT/Sig/F 132/Rect[510.5 -0.5 595.5 84.5]/P " +
                   std::to_string(page) + " 0 R/T(Sig1)/V " + std::to_string(sig) + " 0 R" +
                   (o.withSeal ? "/AP<</N " + std::to_string(apN) + " 0 R>>" : "") + ">>";
  // A form XObject whose resources name exactly one XObject. /Length is taken from the content, so
  // qpdf accepts the stream.
  auto form = [](const std::string& content, const std::string& name, int ref) {
    return "<</Type/XObject/Subtype/Form/BBox[0 0 85 85]/Resources<</XObject<</" + name + " " +
           std::to_string(ref) + " 0 R>>>>/Length " + std::to_string(content.size()) +
           ">>stream\n" + content + "\nendstream";
  };
  // The appearance is a chain of three nested forms, each drawing the next, with the last one
  // scaling Im0 to the 85-point box. Discovery has to follow the whole chain to reach the image.
  if (o.withSeal) {
    bodies[apN] = form("q 1 0 0 1 0 0 cm /FRM Do Q", "FRM", frm);
    bodies[frm] = form("q 1 0 0 1 0 0 cm /n2 Do Q", "n2", n2);
    bodies[n2] = form("q 85 0 0 85 0 0 cm /Im0 Do Q", "Im0", im0);
    // Two bytes per row over eight rows give 16 one-bit pixels. The padding goes after the rows
    // and before compression, so 8 MiB of zeros inflates from only a small stream.
    std::string rows;
    for (const auto& r : kSealRows) rows.append(reinterpret_cast<const char*>(r), 2);
    rows.append(o.sealPadding, '\0');
    const std::string data = test::Deflated(rows);
    // /Width comes from the options while the data stays 16 pixels wide, so the huge-seal case
    // declares a side that is never backed by data.
    bodies[im0] = "<</Type/XObject/Subtype/Image/Width " + std::to_string(o.sealWidth) +
                  "/Height 8/BitsPerComponent 1"
                  "/ColorSpace[/Indexed/DeviceRGB 1<FFFFFFFF0000>]/Filter/FlateDecode/Length " +
                  std::to_string(data.size()) + ">>stream\n" + data + "\nendstream";
  }
  // A fixed-width placeholder. The real /ByteRange is written over it later with the same length,
  // padded with spaces, so no offset in the file, xref included, moves after it is computed.
  const std::string brField = "[0 0000000000 0000000000 0000000000]";
  // /Contents starts as a run of zeros as long as contentsDigits. /Cert is written only when
  // withCert is set, and an empty name option falls back to SignedName().
  bodies[sig] = "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/" + o.subFilter +
                (o.withCert ? "/Cert<" + Hex(CardKey().certDer) + ">" : "") + "/M(" + o.m +
                ")/Name" + (o.name.empty() ? SignedName() : o.name) + "/Reason" + o.reason +
                "/ByteRange" + brField + "/Contents<" + std::string(o.contentsDigits, '0') + ">>>";

  // The update is appended to the unchanged base bytes, which makes it an incremental update whose
  // trailer links back through /Prev.
  std::string out = base;
  std::map<int, int64_t> offsets;
  int64_t sigAt = 0;
  // Each object's offset is taken before it is appended. sigAt makes the later searches for
  // "/Contents<" and the placeholder start inside the signature dictionary.
  for (const auto& [n, body] : bodies) {
    offsets[n] = static_cast<int64_t>(out.size());
    if (n == sig) sigAt = offsets[n];
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  // Each object gets its own one-entry subsection, since the root and the page have numbers far
  // from the new ones. Every entry is the fixed 20 bytes: a 10-digit offset, a 5-digit generation,
  // the type letter and CR LF.
  const int64_t xref = static_cast<int64_t>(out.size());
  out += "xref\n0 1\n0000000000 65535 f\r\n";
  for (const auto& [n, at] : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(at));
    out += std::to_string(n) + " 1\n" + line;
  }
  out += "trailer\n<</Size " + std::to_string(next) + "/Root " + std::to_string(doc.RootID()) +
         " 0 R/Prev " + std::to_string(doc.XrefOffset()) + ">>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\r\n";

  // "/Contents" is 9 characters long, so br2 is the offset of '<'. br3 lies past the digits and
  // both brackets: with 264 digits the gap is 266 bytes, which is S2 - E1 in the discovery test.
  // The default ranges are [start length start length], covering every byte except that gap.
  const int64_t br2 = static_cast<int64_t>(out.find("/Contents<", sigAt)) + 9;
  const int64_t br3 = br2 + o.contentsDigits + 2;
  const int64_t len = static_cast<int64_t>(out.size());
  const std::array<int64_t, 4> r =
      o.ranges ? o.ranges(br2, br3, len) : std::array<int64_t, 4>{0, br2, br3, len - br3};
  std::string brText = "[" + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " +
                       std::to_string(r[2]) + " " + std::to_string(r[3]) + "]";
  // Padding to the placeholder's width keeps len and every computed offset valid after the
  // replacement.
  brText.resize(brField.size(), ' ');
  out.replace(out.find(brField, sigAt), brField.size(), brText);
  // Sign whatever the ranges name, clipped to the file.
  std::string data;
  // Each range is clipped to the file, so a range that deliberately runs past the end still yields
  // data to sign. In the "beyond the end" case, a length of len - br3 + 50 is clipped to len -
  // br3, so the value itself is correct and only the range check can reject it.
  for (int k = 0; k < 4; k += 2) {
    const int64_t from = std::clamp<int64_t>(r[k], 0, len);
    data += out.substr(static_cast<std::size_t>(from),
                       static_cast<std::size_t>(std::clamp<int64_t>(r[k + 1], 0, len - from)));
  }
  // The hex is written in lowercase; PDF hex strings are read case-insensitively, so readers
  // decode the same bytes.
  const std::string value = o.sign ? o.sign(data) : X509Contents(data);
  std::string hex = Hex(value);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A value longer than the placeholder would overwrite the closing '>' and the bytes after it.
  EXPECT_LE(static_cast<int64_t>(hex.size()), o.contentsDigits);
  // The value overwrites the leading digits just after '<', and the leftover zeros stay as
  // padding. 262 hex digits for 131 bytes leave "00", which is the trailing zero byte counted in
  // SigContents' size of 132.
  out.replace(static_cast<std::size_t>(br2 + 1), hex.size(), hex);
  return out;
}

// A loaded document and its signatures.
struct Loaded {
  TVuZUVDocument doc;
  VuZUVSigList sigs;
  // Discovery runs once here, so each test sees the signature list that the loaded bytes produce.
  explicit Loaded(const std::string& bytes) {
    TMemoryStream s(bytes);
    EXPECT_TRUE(doc.LoadFromStream(s));
    sigs.FindSignatures(doc);
  }
  // The sentinel shows whether DoVerify wrote a message at all; an unsigned document leaves it as
  // "unchanged". format is a local copy, so whatever DoVerify writes back into it is discarded
  // here, which is why the PKCS#7 test calls DoVerify directly.
  bool Verify(int32_t format = 1, int32_t index = 1) {
    message = "unchanged";
    return sigs.DoVerify(doc, index, format, message);
  }
  std::string Message() const { return NativeToStr(message); }
  NativeString message;
};

// Returns the path already quoted, ready to be joined into a shell command line.
std::string SaveTemp(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const auto file = dir.path() / name;
  test::WriteBytes(file, bytes);
  return Quote(file);
}

// --- discovery -------------------------------------------------------------------

TEST(SigDiscovery, FindsTheFieldsOfASignedUpdate) {
  const std::string file = MakeSigned({.withSeal = true});
  Loaded l(file);
  ASSERT_EQ(l.sigs.SigCount(), 1);
  // Signature indexes start at 1; index 0 and indexes past the count give null, as checked at the
  // end of this test.
  const TVuZUVSigInfo& s = *l.sigs.GetExistSignature(1);
  EXPECT_EQ(s.SigOnPage, 1);
  EXPECT_FLOAT_EQ(s.SigPosition.Left, 510.5f);
  EXPECT_FLOAT_EQ(s.SigPosition.Right, 595.5f);
  EXPECT_FLOAT_EQ(s.SigPosition.Top, 842.f - 84.5f);
  EXPECT_FLOAT_EQ(s.SigPosition.Bottom, 842.5f);
  EXPECT_EQ(NativeToStr(s.SigName),
            "DUDU_海关申报测试用户_D:20250102030405+08'00'_[12345678_报关单]");
  EXPECT_EQ(NativeToStr(s.SigType), "报关单");
  EXPECT_EQ(s.SigTypeCode, "12345678");
  EXPECT_EQ(s.SigReason, "Test");
  EXPECT_EQ(s.SigTime, kGoodTime);
  ASSERT_TRUE(s.SigDateTime.has_value());
  EXPECT_EQ(s.SigDateTime->year, 2025);
  EXPECT_EQ(s.SigDateTime->hour, 3);
  EXPECT_EQ(s.SigDateTime->second, 5);
  EXPECT_EQ(s.SigFormat, "adbe.x509.rsa_sha1");
  // The signature dictionary is the only one in the file, so the last "/Contents<" is its own;
  // adding 9 lands on '<' just as MakeSigned computes it.
  const int64_t br2 = static_cast<int64_t>(file.rfind("/Contents<")) + 9;
  EXPECT_EQ(s.SigByteRange.S1, 0);
  EXPECT_EQ(s.SigByteRange.E1, br2);
  // 266 is the 264 reserved digits plus the two angle brackets.
  EXPECT_EQ(s.SigByteRange.S2, br2 + 266);
  // The second range ends exactly at the end of the file.
  EXPECT_EQ(int64_t{s.SigByteRange.S2} + s.SigByteRange.E2, static_cast<int64_t>(file.size()));
  EXPECT_EQ(s.SigCertificate.ToString(), CardKey().certDer);
  EXPECT_EQ(s.SigContents.Size(), 132);  // 04 81 80 + 128 bytes + the placeholder's zero byte
  EXPECT_EQ(l.sigs.GetExistSigName(1), s.SigName);
  // The size of the revision before the last one, counted through its "%%EOF" (5 bytes) and
  // without the line end that follows; here that revision is the base.
  EXPECT_EQ(l.sigs.LastVersionFileSize(), static_cast<int64_t>(BasePdf().rfind("%%EOF")) + 5);

  // The certificate in Base64 as openssl writes it.
  const auto out = RunCommandWithStderr("openssl base64 -A -in " + Quote(SharedToken().certDer()));
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(l.sigs.GetExistSigCert(1), out.output.substr(0, out.output.find_last_not_of("\n") + 1));

  // Bad indexes.
  EXPECT_EQ(l.sigs.GetExistSignature(0), nullptr);
  EXPECT_EQ(l.sigs.GetExistSignature(2), nullptr);
  EXPECT_EQ(l.sigs.GetExistSigName(2), "");
  EXPECT_EQ(l.sigs.GetExistSigCert(2), "");
}

TEST(SigDiscovery, ReadsTheSealBackRedOnWhite) {
  Loaded l(MakeSigned({.withSeal = true}));
  const TVuZUVSigInfo& s = *l.sigs.GetExistSignature(1);
  ASSERT_TRUE(s.SigVisible);
  ASSERT_EQ(s.SigImage.Width(), 16);
  ASSERT_EQ(s.SigImage.Height(), 8);
  // The 1-bit indexed image is expanded to 24 bits per pixel, and the loop reads each pixel's
  // three bytes in blue, green, red order.
  ASSERT_EQ(s.SigImage.BitsPerPixel(), 24);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Pixels are packed most significant bit first: pixel x sits in byte x / 8 at bit 7 - x % 8,
      // so for x = 15 the shift is 0 and the lowest bit of the row's second byte decides.
      const bool ink = (kSealRows[y][x / 8] >> (7 - x % 8)) & 1;
      const uint8_t* px = s.SigImage.Row(y) + 3 * x;
      EXPECT_EQ(px[0], ink ? 0 : 255) << x << "," << y;  // blue
      EXPECT_EQ(px[1], ink ? 0 : 255) << x << "," << y;
      EXPECT_EQ(px[2], 255) << x << "," << y;  // red
    }
  }
  // Without /AP there is no seal to read, so the signature is not visible.
  Loaded plain(MakeSigned({}));
  EXPECT_FALSE(plain.sigs.GetExistSignature(1)->SigVisible);
  // An absurd seal size is not decoded; the signature is still found.
  Loaded huge(MakeSigned({.withSeal = true, .sealWidth = kMaxSealImageSide + 1}));
  ASSERT_EQ(huge.sigs.SigCount(), 1);
  EXPECT_FALSE(huge.sigs.GetExistSignature(1)->SigVisible);
  // A small seal whose data inflates to 8 MiB, listed twelve times: the data
  // decoded counts against the document's seal budget, so later fields stop
  // decoding instead of inflating it again and again.
  Loaded bomb(MakeSigned({.withSeal = true, .sealPadding = 8 << 20, .fieldRepeats = 12}));
  // The twelve listings still give twelve signatures; only decoding stops once the budget is used
  // up.
  ASSERT_EQ(bomb.sigs.SigCount(), 12);
  EXPECT_TRUE(bomb.sigs.GetExistSignature(1)->SigVisible);
  EXPECT_FALSE(bomb.sigs.GetExistSignature(12)->SigVisible);
}

// /Count claims two billion pages over one page record, and the widgets' /P
// names no page: finding each field's page looks only at the page records.
TEST(SigDiscovery, PageCountFromTheFileDoesNotDriveTheSearch) {
  test::PdfBuilder b;
  std::string fields;
  // 64 references to one widget; all of them are reported, so the file's own count plays no part.
  for (int i = 0; i < 64; ++i) fields += "4 0 R ";
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[" + fields + "]>>>>");
  // The /Count is INT32_MAX while /Kids holds a single page.
  b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 2147483647/MediaBox[0 0 612 792]>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R>>");
  // /P refers to the catalog, not to a page, so no page record matches and SigOnPage keeps its
  // default of 1.
  b.Obj(4, "<</Type/Annot/Subtype/Widget/FT/Sig/P 1 0 R/Rect[0 0 10 10]>>");
  Loaded l(b.FinishTable("/Root 1 0 R"));
  ASSERT_EQ(l.sigs.SigCount(), 64);
  EXPECT_EQ(l.sigs.GetExistSignature(64)->SigOnPage, 1);  // the default
}

// As the cases show, the type is the text between '[' and the next ']', and the code is what comes
// before the first underscore inside the brackets. Without brackets, or without an underscore, the
// code is "00000000". Both outputs start as "?", so every case shows they are always overwritten.
TEST(SigDiscovery, NameTypeAndTimeCases) {
  struct Case {
    std::string name, type, code;
  } cases[] = {
      {"DUDU_x_D:1", "", "00000000"}, {"x[abc]y", "abc", "00000000"}, {"x[12_a_b]", "a_b", "12"},
      {"x]y[z", "", "00000000"},      {"x[unclosed", "", "00000000"},
  };
  for (const auto& c : cases) {
    NativeString type = "?", code = "?";
    SplitSigTypeFromName(c.name, type, code);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
  // A literal name is taken as it is; a name object gives "<NONE>".
  Loaded lit(MakeSigned({.name = "(Plain[7_T])"}));
  EXPECT_EQ(lit.sigs.GetExistSigName(1), "Plain[7_T]");
  EXPECT_EQ(lit.sigs.GetExistSignature(1)->SigType, "T");
  Loaded none(MakeSigned({.name = "/Odd"}));
  EXPECT_EQ(none.sigs.GetExistSigName(1), "<NONE>");
  // /Reason: UTF-16 after the byte-order mark, otherwise the bytes as they are.
  Loaded uni(MakeSigned({.reason = "<FEFF" + TextToUnicodeHex(StrToNative("申报原因")) + ">"}));
  EXPECT_EQ(NativeToStr(uni.sigs.GetExistSignature(1)->SigReason), "申报原因");
  Loaded empty(MakeSigned({.reason = "()"}));
  EXPECT_EQ(empty.sigs.GetExistSignature(1)->SigReason, "");
  // A malformed date keeps the text and leaves the time empty; the signature is still found.
  Loaded bad(MakeSigned({.m = "D:2025AB"}));
  ASSERT_EQ(bad.sigs.SigCount(), 1);
  EXPECT_EQ(bad.sigs.GetExistSignature(1)->SigTime, "D:2025AB");
  EXPECT_FALSE(bad.sigs.GetExistSignature(1)->SigDateTime.has_value());
  EXPECT_FALSE(bad.Verify());
  EXPECT_EQ(bad.Message(), "验证签名时发生错误(数据不完整或格式错误)");
}

// With no signatures, Verify returns false without writing a message, and no revision can be
// extracted.
TEST(SigDiscovery, UnsignedDocumentHasNoSignatures) {
  Loaded l(BasePdf());
  EXPECT_EQ(l.sigs.SigCount(), 0);
  EXPECT_EQ(l.sigs.LastVersionFileSize(), 0);
  EXPECT_FALSE(l.Verify());
  EXPECT_EQ(l.message, "unchanged");
  TMemoryStream edition;
  EXPECT_FALSE(l.sigs.GetEditionBySigIndex(l.doc, 1, true, edition));
}

// A malformed /ByteRange names the signature dictionary's object, the bare
// message unchanged.
TEST(SigDiscovery, BadByteRangeNamesTheSignatureObject) {
  // The /ByteRange array is swapped for a string of exactly the same length, so the xref offsets
  // stay right and loading succeeds. Discovery then throws for that object alone.
  std::string file = MakeSigned({});
  const std::size_t sigAt = file.find("<</Type/Sig");
  // Walks back from the dictionary to its "N 0 obj" line and reads N from the start of that line
  // with stoi.
  const std::size_t objLine = file.rfind('\n', file.rfind(" 0 obj", sigAt)) + 1;
  const int32_t sigNumber = std::stoi(file.substr(objLine));
  // "/ByteRange" is 10 characters long, so from points at '['; the replaced span runs from '['
  // through ']'.
  const std::size_t from = file.find("/ByteRange[", sigAt) + 10;
  const std::size_t to = file.find(']', from);
  // A string of the array's length: no offset of the file moves.
  file.replace(from, to + 1 - from, "(" + std::string(to - from - 1, 'x') + ")");
  TVuZUVDocument doc;
  TMemoryStream s(file);
  ASSERT_TRUE(doc.LoadFromStream(s));
  VuZUVSigList sigs;
  try {
    sigs.FindSignatures(doc);
    ADD_FAILURE() << "no exception";
  } catch (const EPdfInvalidValue& e) {
    EXPECT_STREQ(e.what(), "bad /ByteRange");
    EXPECT_EQ(e.ObjectNumber(), sigNumber);
    EXPECT_EQ(e.Description(), "bad /ByteRange (object " + std::to_string(sigNumber) + ")");
  }
}

// --- verification ----------------------------------------------------------------

TEST(SigVerify, IntactX509FileVerifiesAndOutsideToolsAgree) {
  const std::string file = MakeSigned({.withSeal = true});
  Loaded l(file);
  ASSERT_TRUE(l.Verify()) << l.Message();
  const TVuZUVSigInfo& s = *l.sigs.GetExistSignature(1);
  // The signed data is the two ranges joined, assuming, as the default ranges do, that the first
  // starts at 0 and the second runs to the end of the file.
  const std::string signedData = file.substr(0, static_cast<std::size_t>(s.SigByteRange.E1)) +
                                 file.substr(static_cast<std::size_t>(s.SigByteRange.S2));
  EXPECT_EQ(s.SigDigestHexString, Hex(test::Sha1Bytes(signedData)));
  // Verifying again gives the same answer.
  EXPECT_TRUE(l.Verify());

  TempDir dir;
  const std::string path = SaveTemp(dir, "signed.pdf", file);
  // qpdf checks the structure of the file, and pdfsig must find exactly one signature whose ranges
  // match those that discovery reported.
  const auto qpdf = RunCommandWithStderr("qpdf --check " + path);
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  const auto sig = RunCommandWithStderr("pdfsig " + path);
  EXPECT_NE(sig.output.find("Signature #1"), std::string::npos) << sig.output;
  EXPECT_EQ(sig.output.find("Signature #2"), std::string::npos) << sig.output;
  EXPECT_NE(sig.output.find("Signed Ranges: [0 - " + std::to_string(s.SigByteRange.E1) + "], [" +
                            std::to_string(s.SigByteRange.S2) + " - " +
                            std::to_string(file.size()) + "]"),
            std::string::npos)
      << sig.output;
}

TEST(SigVerify, OneChangedByteInEitherRangeBreaksIt) {
  const std::string file = MakeSigned({});
  const std::size_t inFirst = 12;  // the binary comment after the header
  // "/SigFlags " is 10 characters, so this is the flag digit; flipping its low bit leaves a digit,
  // so the file still parses and the signature is still found. The acro form is numbered after the
  // signature, which places it in the second range; the ASSERT confirms it lies past the /Contents
  // gap.
  const std::size_t inSecond = file.rfind("/SigFlags 3") + 10;  // the form after the signature
  ASSERT_GT(inSecond, file.rfind("/Contents<") + 266);
  for (const std::size_t at : {inFirst, inSecond}) {
    std::string tampered = file;
    tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
    Loaded l(tampered);
    ASSERT_EQ(l.sigs.SigCount(), 1);
    EXPECT_FALSE(l.Verify()) << at;
    EXPECT_EQ(l.Message(), "签名失效,文档被更改") << at;
  }
}

// MakeSigned signs exactly what each set of ranges names, so the RSA value always matches and only
// the coverage check can fail. The first three cases report a changed document; ranges running
// past the end of the file report the format-error message.
TEST(SigVerify, ByteRangesMustCoverTheWholeSignedRevision) {
  struct Case {
    const char* what;
    std::function<std::array<int64_t, 4>(int64_t, int64_t, int64_t)> ranges{};
    const char* message;
  } cases[] = {
      {"second range stops early",
       [](int64_t b2, int64_t b3, int64_t l) {
         return std::array<int64_t, 4>{0, b2, b3, l - b3 - 20};
       },
       "签名失效,文档被更改"},
      {"first range starts late",
       [](int64_t b2, int64_t b3, int64_t l) {
         return std::array<int64_t, 4>{100, b2 - 100, b3, l - b3};
       },
       "签名失效,文档被更改"},
      {"gap is more than /Contents",
       [](int64_t b2, int64_t b3, int64_t l) {
         return std::array<int64_t, 4>{0, b2 - 10, b3, l - b3};
       },
       "签名失效,文档被更改"},
      {"beyond the end of the file",
       [](int64_t b2, int64_t b3, int64_t l) {
         return std::array<int64_t, 4>{0, b2, b3, l - b3 + 50};
       },
       "验证签名时发生错误(数据不完整或格式错误)"},
  };
  for (const auto& c : cases) {
    Loaded l(MakeSigned({.ranges = c.ranges}));
    ASSERT_EQ(l.sigs.SigCount(), 1) << c.what;
    EXPECT_FALSE(l.Verify()) << c.what;
    EXPECT_EQ(l.Message(), c.message) << c.what;
  }
}

// An incremental update by our own writer after the signed revision: a new
// content stream that paints page 1 black over what was signed.
std::string PaintPageOneBlack(const std::string& file) {
  // Uses the library's own writer: the page's /Contents becomes an array holding the old stream,
  // if it is indirect, followed by a new stream that fills the whole 595 x 842 page with black.
  // EnclosePDF then appends the change as an incremental update.
  TMemoryStream in(file);
  TVuZUVDocument doc;
  EXPECT_TRUE(doc.LoadFromStream(in));
  const int page = doc.GetPageID(1);
  VuZUVObjectPtr obj;
  EXPECT_TRUE(doc.GetObject(page, obj));
  auto* dict = dynamic_cast<TVuZUVDictionary*>(obj.get());
  EXPECT_NE(dict, nullptr);
  if (dict == nullptr) return file;
  const int box = doc.GetNewObjectID();
  auto contents = std::make_unique<TVuZUVArray>();
  if (const auto* ref = dict->PdfIndirectByName("Contents")) {
    contents->AddIndirectItem(ref->ExtObjID(), 0);
  }
  contents->AddIndirectItem(box, 0);
  dict->AddItem("Contents", std::move(contents));
  TVuZUVStream paint;
  paint.Stream().Assign(std::string_view("0 g 0 0 595 842 re f"));
  paint.SetStreamDecoded(true);
  doc.AddObject(box, 0, paint);
  doc.AddObject(page, 0, *dict);
  doc.EnclosePDF();
  return doc.RawStream().ToString();
}

// Data after the signed revision leaves the signature valid for what it
// signed, and is reported as a signature that no longer covers the file.
TEST(SigVerify, WhetherTheSignatureCoversTheWholeFileIsReported) {
  // Every case keeps the signed ranges intact, so each one verifies. SigCoversWholeFile is true
  // only when nothing follows the signed revision, whether the extra bytes are junk, a further
  // %%EOF, a long tail, a dead startxref or a real update.
  const std::string file = MakeSigned({});
  const std::string blackened = PaintPageOneBlack(file);
  const struct {
    const char* what;
    std::string bytes;
    bool covers;
  } cases[] = {
      {"the signed file", file, true},
      {"junk after %%EOF", file + "appended junk\n", false},
      {"a second %%EOF after %%EOF", file + " %%EOF\n", false},
      {"a tail longer than the end window", file + std::string(9000, 'x') + "\n", false},
      {"a startxref after %%EOF that leads nowhere", file + "startxref\n0\n%%EOF\n", false},
      {"an update that paints page 1 black", blackened, false},
  };
  for (const auto& c : cases) {
    Loaded l(c.bytes);
    ASSERT_EQ(l.sigs.SigCount(), 1) << c.what;
    EXPECT_TRUE(l.Verify()) << c.what << ": " << l.Message();
    EXPECT_EQ(l.sigs.GetExistSignature(1)->SigCoversWholeFile, c.covers) << c.what;
    EXPECT_EQ(l.sigs.GetExistSigCoversWholeFile(1), c.covers) << c.what;
    EXPECT_FALSE(l.sigs.GetExistSigCoversWholeFile(2)) << c.what;
  }
  // The update is real: qpdf reads it and poppler draws page 1 black.
  TempDir dir;
  const std::string path = SaveTemp(dir, "blackened.pdf", blackened);
  const auto qpdf = RunCommandWithStderr("qpdf --check " + path);
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  // Renders page 1 at 10 dpi in gray into page.pgm, so poppler shows independently that the
  // appended update takes effect.
  const auto render = RunCommandWithStderr("pdftoppm -r 10 -gray -singlefile " + path + " " +
                                           Quote(dir.path() / "page"));
  ASSERT_EQ(render.exitCode, 0) << render.output;
  const std::vector<uint8_t> pgm = test::ReadBytes(dir.path() / "page.pgm");
  ASSERT_GT(pgm.size(), 20u);
  EXPECT_EQ(pgm[pgm.size() / 2 + 10], 0);  // a pixel in the middle of the page
}

// The DigestInfo decides the algorithm. SHA-256 is accepted and SHA-384 is refused with the
// unsupported-digest message, while a wrong key or a malformed OCTET STRING gives the format-error
// message.
TEST(SigVerify, ValueChecks) {
  struct Case {
    const char* what;
    std::function<std::string(std::string_view)> sign;
    bool ok;
    const char* message;
  } cases[] = {
      {"SHA-256 DigestInfo",
       [](std::string_view d) { return X509Contents(d, nullptr, EVP_sha256()); }, true, ""},
      {"SHA-384 DigestInfo",
       [](std::string_view d) { return X509Contents(d, nullptr, EVP_sha384()); }, false,
       "不支持的摘要算法!"},
      {"another key", [](std::string_view d) { return X509Contents(d, OtherKey()); }, false,
       "验证签名时发生错误(数据不完整或格式错误)"},
      {"length byte beyond the contents",
       [](std::string_view d) {
         std::string v = X509Contents(d);
         // Byte 2 is the length byte after 04 81; setting it to 0xF0 (240) claims more bytes than
         // the 128 that follow.
         v[2] = '\xF0';
         return v;
       },
       false, "验证签名时发生错误(数据不完整或格式错误)"},
      {"no OCTET STRING", [](std::string_view d) { return X509Contents(d).substr(3); }, false,
       "验证签名时发生错误(数据不完整或格式错误)"},
      {"empty value", [](std::string_view) { return std::string(); }, false,
       "验证签名时发生错误(数据不完整或格式错误)"},
      // Only the DER DigestInfo counts, as in the signer's own check of a value.
      {"SHA-1 DigestInfo without NULL parameters",
       [](std::string_view d) {
         const std::string v = RsaSignPayload(
             CardKey().key, kSha1DigestInfoNoParams + test::Sha1Bytes(std::string(d)));
         return std::string("\x04\x81", 2) + static_cast<char>(v.size()) + v;
       },
       false, "验证签名时发生错误(数据不完整或格式错误)"},
  };
  for (const auto& c : cases) {
    Loaded l(MakeSigned({.sign = c.sign}));
    EXPECT_EQ(l.Verify(), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(l.Message(), c.message) << c.what;
    }
  }
  // The certificate must have been valid at the signing time.
  Loaded early(MakeSigned({.m = "D:20200102030405+08'00'"}));
  EXPECT_FALSE(early.Verify());
  EXPECT_EQ(early.Message(), "验证签名时发生错误(数据不完整或格式错误)");
  // Without a certificate nothing verifies.
  Loaded noCert(MakeSigned({.withCert = false}));
  EXPECT_FALSE(noCert.Verify());
  EXPECT_EQ(noCert.Message(), "验证签名时发生错误(数据不完整或格式错误)");
}

// The one RSA PKCS#1 v1.5 SHA-1 check, as the signer applies it to a value
// before embedding it.
TEST(SigVerify, RsaSha1ValueCheck) {
  // VerifyRsaSha1Value takes the certificate DER, the 20-byte digest and the value. PKCS#1 v1.5
  // signing is deterministic, so RsaSign with SHA-1 and RsaSignPayload over the DER DigestInfo
  // give the same accepted value, while the prefix without parameters is refused.
  const std::string data = "the signed ranges";
  const std::string digestBytes = test::Sha1Bytes(data);
  SHA1Digest digest{};
  std::copy(digestBytes.begin(), digestBytes.end(), digest.begin());
  const auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const struct {
    const char* what;
    std::string cert;
    std::string value;
    bool ok;
  } cases[] = {
      {"SHA-1 value", CardKey().certDer, RsaSign(CardKey().key, EVP_sha1(), data), true},
      {"the same value made from the DigestInfo", CardKey().certDer,
       RsaSignPayload(CardKey().key, kSha1DigestInfo + digestBytes), true},
      {"DigestInfo without NULL parameters", CardKey().certDer,
       RsaSignPayload(CardKey().key, kSha1DigestInfoNoParams + digestBytes), false},
      {"SHA-256 value", CardKey().certDer, RsaSign(CardKey().key, EVP_sha256(), data), false},
      {"another key", CardKey().certDer, RsaSign(OtherKey(), EVP_sha1(), data), false},
      {"other data", CardKey().certDer, RsaSign(CardKey().key, EVP_sha1(), "other"), false},
      {"empty value", CardKey().certDer, "", false},
      {"value one byte short", CardKey().certDer,
       RsaSign(CardKey().key, EVP_sha1(), data).substr(1), false},
      {"no certificate", "not a certificate", RsaSign(CardKey().key, EVP_sha1(), data), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyRsaSha1Value(bytes(c.cert), digest, bytes(c.value)), c.ok) << c.what;
  }
}

// /M is checked as a date before it is compared with the certificate's validity
// (1 March 2024 to 28 February 2034): a day that does not exist is malformed,
// never moved into the next month, and a malformed /M leaves the time empty.
TEST(SigVerify, SigningTimeMustBeAValidDate) {
  // Each case goes through discovery and then Verify. The time zone is checked as well: an offset
  // of 24 hours or of 60 minutes is malformed, and so is any trailing text.
  const struct {
    const char* m;
    bool valid;  // read as a date
    bool verifies;
  } cases[] = {
      {"D:20250228120000+08'00'", true, true},
      {"D:20250231120000+08'00'", false, false},  // 31 February, not 3 March
      {"D:20250229120000+08'00'", false, false},  // 2025 is no leap year
      {"D:20240231120000Z", false, false},        // not 2 March 2024, inside the validity
      {"D:20240229120000Z", true, false},         // a real day, before the validity
      {"D:20250431120000+08'00'", false, false},
      {"D:20250102240000+08'00'", false, false},
      {"D:20250102030405Z", true, true},
      {"D:20250102030405-05'00'", true, true},
      {"D:20250102030405+24'00'", false, false},
      {"D:20250102030405+08'60'", false, false},
      {"D:20250102030405X", false, false},
      {"D:20250102030405+08'00'junk", false, false},
  };
  for (const auto& c : cases) {
    Loaded l(MakeSigned({.m = c.m}));
    ASSERT_EQ(l.sigs.SigCount(), 1) << c.m;
    EXPECT_EQ(l.sigs.GetExistSignature(1)->SigTime, c.m);
    EXPECT_EQ(l.sigs.GetExistSignature(1)->SigDateTime.has_value(), c.valid) << c.m;
    EXPECT_EQ(l.Verify(), c.verifies) << c.m;
    if (!c.verifies) {
      EXPECT_EQ(l.Message(), "验证签名时发生错误(数据不完整或格式错误)") << c.m;
    }
  }
}

TEST(SigVerify, Pkcs7DetachedNeedsFormatTwo) {
  for (const bool attrs : {true, false}) {
    // withCert is false, so the certificate has to come from the CMS message. 8192 digits leave
    // 4096 bytes for the DER message.
    const std::string file =
        MakeSigned({.subFilter = "adbe.pkcs7.detached",
                    .withCert = false,
                    .contentsDigits = 8192,
                    .sign = [attrs](std::string_view d) { return CmsSign(d, attrs); }});
    Loaded l(file);
    ASSERT_EQ(l.sigs.SigCount(), 1);
    // Under formats 1, 0 and 4 this format is refused with the unsupported-format message.
    for (const int32_t format : {1, 0, 4}) {
      EXPECT_FALSE(l.Verify(format)) << format;
      EXPECT_EQ(l.Message(), "不支持的签名格式!");
    }
    // DoVerify writes a replacement into an unknown format, 9 here, setting it to 1, and then
    // refuses the signature as under format 1.
    int32_t format = 9;
    EXPECT_FALSE(l.sigs.DoVerify(l.doc, 1, format, l.message));
    EXPECT_EQ(format, 1);
    EXPECT_TRUE(l.Verify(2)) << attrs << l.Message();
    EXPECT_TRUE(l.Verify(3)) << attrs << l.Message();
    // After verification, the signer's certificate from the message and its bare 128-byte RSA
    // value stand in SigCertificate and SigContents.
    TVuZUVSigInfo& s = *l.sigs.GetExistSignature(1);
    EXPECT_EQ(s.SigCertificate.ToString(), CardKey().certDer);
    EXPECT_EQ(s.SigContents.Size(), 128);  // the signer's RSA value
    const std::string signedData = file.substr(0, static_cast<std::size_t>(s.SigByteRange.E1)) +
                                   file.substr(static_cast<std::size_t>(s.SigByteRange.S2));
    // CMS_sign digests with SHA-256: the signed attribute, or the ranges themselves.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    ASSERT_EQ(EVP_Digest(signedData.data(), signedData.size(), md, &mdLen, EVP_sha256(), nullptr),
              1);
    EXPECT_EQ(s.SigDigestHexString, Hex(std::string(reinterpret_cast<char*>(md), mdLen)));

    TempDir dir;
    // pdfsig validates the CMS signature and reports the whole document as signed, independently
    // of the code under test.
    const auto sig = RunCommandWithStderr("pdfsig " + SaveTemp(dir, "p7.pdf", file));
    EXPECT_NE(sig.output.find("Signature Validation: Signature is Valid."), std::string::npos)
        << sig.output;
    EXPECT_NE(sig.output.find("Total document signed"), std::string::npos) << sig.output;
    const auto qpdf = RunCommandWithStderr("qpdf --check " + Quote(dir.path() / "p7.pdf"));
    EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;

    std::string tampered = file;
    tampered[12] = static_cast<char>(tampered[12] ^ 0x01);
    Loaded t(tampered);
    EXPECT_FALSE(t.Verify(2));
    EXPECT_EQ(t.Message(), "签名失效,文档被更改");
  }
  // Any other format is refused under 1 and 2; under 3 it has no certificate to check.
  Loaded other(MakeSigned({.subFilter = "ETSI.CAdES.detached", .withCert = false}));
  EXPECT_FALSE(other.Verify(2));
  EXPECT_EQ(other.Message(), "不支持的签名格式!");
  EXPECT_FALSE(other.Verify(3));
  EXPECT_EQ(other.Message(), "验证签名时发生错误(数据不完整或格式错误)");
}

// One changed digit in the message's list of digest algorithms (SHA-256 becomes
// an unknown 2.16.840.1.101.3.4.2.49) leaves the signer's own algorithm alone:
// CMS verification fails setting up the unknown digest. Run under AddressSanitizer
// this also shows that nothing of the content BIO is lost on that path.
TEST(SigVerify, Pkcs7WithAnUnknownListedDigestFailsCleanly) {
  // Only the first occurrence of the OID, in the message's list of digest algorithms, is changed.
  // The EXPECT confirms that a second occurrence, the signer's own, remains untouched. Changing
  // one byte keeps every DER length the same.
  const auto sign = [](std::string_view d) {
    std::string cms = CmsSign(d, true);
    const std::string sha256Oid("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01", 11);
    const std::size_t first = cms.find(sha256Oid);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(cms.find(sha256Oid, first + 1), std::string::npos);  // the signer's own
    cms[first + sha256Oid.size() - 1] = '\x31';
    return cms;
  };
  Loaded l(MakeSigned({.subFilter = "adbe.pkcs7.detached",
                       .withCert = false,
                       .contentsDigits = 8192,
                       .sign = sign}));
  ASSERT_EQ(l.sigs.SigCount(), 1);
  for (const int32_t format : {2, 3}) {
    EXPECT_FALSE(l.Verify(format)) << format;
    EXPECT_EQ(l.Message(), "验证签名时发生错误(数据不完整或格式错误)") << format;
  }
}

// A message may carry several certificates with the signer's issuer and serial
// number: the one reported must be the one whose key the signature was checked with.
TEST(SigVerify, Pkcs7ReportsTheCertificateThatVerified) {
  // The decoy shares the card certificate's issuer, serial number and validity, but carries the
  // other key and its own subject, so issuer and serial alone cannot tell the two apart. Version 2
  // in X509_set_version means an X.509 v3 certificate.
  const KeyPair& card = CardKey();
  // A decoy with the card certificate's issuer and serial number but its own key.
  X509* decoy = X509_new();
  ASSERT_NE(decoy, nullptr);
  X509_set_version(decoy, 2);
  X509_set_serialNumber(decoy, X509_get_serialNumber(card.cert));
  X509_set_issuer_name(decoy, X509_get_issuer_name(card.cert));
  X509_NAME* subject = X509_NAME_new();
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Decoy"), -1, -1, 0);
  X509_set_subject_name(decoy, subject);
  X509_NAME_free(subject);
  X509_set1_notBefore(decoy, X509_get0_notBefore(card.cert));
  X509_set1_notAfter(decoy, X509_get0_notAfter(card.cert));
  X509_set_pubkey(decoy, OtherKey());
  ASSERT_GT(X509_sign(decoy, OtherKey(), EVP_sha256()), 0);
  unsigned char* der = nullptr;
  const int derLen = i2d_X509(decoy, &der);
  ASSERT_GT(derLen, 0);
  const std::string decoyDer(reinterpret_cast<char*>(der), static_cast<std::size_t>(derLen));
  OPENSSL_free(der);
  // Signed with the decoy's key; the genuine card certificate follows the decoy.
  const auto sign = [decoy](std::string_view data) {
    BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    CMS_ContentInfo* cms = CMS_sign(decoy, OtherKey(), nullptr, in, CMS_DETACHED | CMS_BINARY);
    EXPECT_NE(cms, nullptr);
    EXPECT_EQ(CMS_add1_cert(cms, CardKey().cert), 1);
    unsigned char* p = nullptr;
    const int len = i2d_CMS_ContentInfo(cms, &p);
    std::string out(reinterpret_cast<char*>(p), static_cast<std::size_t>(len));
    OPENSSL_free(p);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return out;
  };
  Loaded l(MakeSigned({.subFilter = "adbe.pkcs7.detached",
                       .withCert = false,
                       .contentsDigits = 8192,
                       .sign = sign}));
  // The signing lambda holds the raw decoy pointer, so the decoy is freed only after MakeSigned
  // has finished using it.
  X509_free(decoy);
  ASSERT_EQ(l.sigs.SigCount(), 1);
  EXPECT_TRUE(l.Verify(2)) << l.Message();
  const TVuZUVSigInfo& s = *l.sigs.GetExistSignature(1);
  EXPECT_EQ(s.SigCertificate.ToString(), decoyDer);
  EXPECT_EQ(NativeToStr(s.SigCert_CommonName), "Decoy");
}

// --- certificate information -----------------------------------------------------

TEST(SigCertInfo, FillsTheCertificateFields) {
  // GetCertInfo fills the CN, the certificate hex, the signed-value hex and the validity dates
  // from SigCertificate and SigContents.
  Loaded l(MakeSigned({}));
  TVuZUVSigInfo& s = *l.sigs.GetExistSignature(1);
  s.GetCertInfo();
  EXPECT_EQ(NativeToStr(s.SigCert_CommonName), "海关申报测试用户");
  EXPECT_EQ(s.SigCert_HexString, Hex(CardKey().certDer));
  EXPECT_EQ(s.SigSignedHexString, StreamToHex(s.SigContents));
  // tm_year counts from 1900 and tm_mon from 0, so this is 1 March 2024, 00:00 UTC, the start of
  // the card's validity. It is converted with DateTime::FromLocal so the expected fields match how
  // the code presents the date.
  std::tm from{};
  from.tm_year = 124;
  from.tm_mon = 2;
  from.tm_mday = 1;
  const DateTime expected = DateTime::FromLocal(timegm(&from));
  EXPECT_EQ(s.SigCert_ValidFrom.year, expected.year);
  EXPECT_EQ(s.SigCert_ValidFrom.day, expected.day);
  EXPECT_EQ(s.SigCert_ValidFrom.hour, expected.hour);
  EXPECT_EQ(s.SigCert_ValidTo.year, 2034);

  // Bytes that are not a certificate make GetCertInfo throw instead of leaving its fields partly
  // filled.
  s.SigCertificate.Assign(std::string_view("not a certificate"));
  EXPECT_THROW(s.GetCertInfo(), EToolkitError);
}

TEST(SigCertInfo, ExtensionValues) {
  TempDir dir;
  const auto cert = dir.path() / "ext.der";
  // Creates a throwaway self-signed certificate with two private extensions. 2>&1 puts openssl's
  // errors into the reported output.
  const auto r = RunCommandWithStderr("openssl req -x509 -newkey rsa:1024 -nodes -keyout " +
                                      Quote(dir.path() / "k.pem") +
                                      " -subj /CN=ext -days 1 -outform DER -out " + Quote(cert) +
                                      " -addext 1.3.6.1.4.1.5315.100.5.9=DER:0C03414243"
                                      " -addext 1.3.6.1.4.1.5315.100.5.11=DER:0C01410C0142 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  TVuZUVSigInfo s;
  const auto der = test::ReadBytes(cert);
  s.SigCertificate.Assign(std::vector<uint8_t>(der));
  // An extension holding a single string comes back as its text, one holding two strings comes
  // back as the hex of the whole value, and an absent OID gives an empty string.
  EXPECT_EQ(s.GetCertExtInfo("1.3.6.1.4.1.5315.100.5.9"), "ABC");
  EXPECT_EQ(s.GetCertExtInfo("1.3.6.1.4.1.5315.100.5.11"), "0C01410C0142");
  EXPECT_EQ(s.GetCertExtInfo("1.3.6.1.4.1.5315.100.5.12"), "");
}

TEST(SigCertInfo, StreamToBase64MatchesRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : vectors) {
    TMemoryStream s{std::string_view(in)};
    // Moving the position to the end shows that the encoding covers the whole stream, not only
    // what lies after the current position.
    s.SetPosition(s.Size());
    EXPECT_EQ(StreamToBase64(s), out) << in;
  }
  // Long input: one line, no breaks.
  TMemoryStream big{std::string(3000, 'x')};
  const std::string b64 = StreamToBase64(big);
  // 3000 bytes form 1000 groups of three, giving 4000 characters with no padding.
  EXPECT_EQ(b64.size(), 4000u);
  EXPECT_EQ(b64.find('\n'), std::string::npos);
}

// --- revisions ---------------------------------------------------------------------

TEST(SigEdition, RevisionsBeforeAndAfterSigning) {
  const std::string file = MakeSigned({});
  // A later, unsigned update after the signed one.
  TMemoryStream in(file);
  TVuZUVDocument signedDoc;
  ASSERT_TRUE(signedDoc.LoadFromStream(in));
  // A later, unsigned revision holding object 99, which starts exactly at the old end of the file;
  // its xref follows the object, and /Prev points back to the signed revision's xref.
  const std::string later = "99 0 obj\n(later)\nendobj\n";
  const int64_t xref = static_cast<int64_t>(file.size() + later.size());
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", file.size());
  const std::string updated = file + later + "xref\n99 1\n" + entry + "trailer\n<</Size 100/Root " +
                              std::to_string(signedDoc.RootID()) + " 0 R/Prev " +
                              std::to_string(signedDoc.XrefOffset()) + ">>\nstartxref\n" +
                              std::to_string(xref) + "\n%%EOF\r\n";
  Loaded l(updated);
  ASSERT_EQ(l.sigs.SigCount(), 1);
  // The signature covers its own revision; the later update is reported apart.
  EXPECT_TRUE(l.Verify()) << l.Message();
  // The signed revision through its "%%EOF", without its final CR LF.
  EXPECT_EQ(l.sigs.LastVersionFileSize(), static_cast<int64_t>(file.size()) - 2);

  TMemoryStream edition;
  // true returns the signed revision exactly as it was, trailing CR LF included; false returns the
  // revision before it, which is the base through "%%EOF" with CR LF added.
  ASSERT_TRUE(l.sigs.GetEditionBySigIndex(l.doc, 1, true, edition));
  EXPECT_EQ(edition.ToString(), file);
  ASSERT_TRUE(l.sigs.GetEditionBySigIndex(l.doc, 1, false, edition));
  const std::string& base = BasePdf();
  EXPECT_EQ(edition.ToString(), base.substr(0, base.rfind("%%EOF") + 5) + "\r\n");
  EXPECT_FALSE(l.sigs.GetEditionBySigIndex(l.doc, 2, true, edition));
  EXPECT_FALSE(l.sigs.GetEditionBySigIndex(l.doc, 0, true, edition));

  // A byte range beyond the file gives no edition.
  Loaded beyond(MakeSigned({.ranges = [](int64_t b2, int64_t b3, int64_t len) {
    return std::array<int64_t, 4>{0, b2, b3, len - b3 + 1000};
  }}));
  EXPECT_FALSE(beyond.sigs.GetEditionBySigIndex(beyond.doc, 1, true, edition));
}

}  // namespace
}  // namespace pagrin
