// Signing a PDF with a new signer, as callers do, without the card's own time
// (two-step signing with an in-process key standing in for the host), beside
// SHA-1 over the same bytes plus one copy of them: the floor any signing of the
// file has to pay (target: within twice the floor). The files: a 20 MB page of
// noise and scanned documents as the workbench writes them.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <random>
#include <string>
#include <vector>

#include "BenchPages.h"
#include "Hex.h"
#include "MySHA1.h"
#include "VuZUVSigner.h"

namespace pagrin {
namespace {

constexpr std::size_t kPayload = 20u << 20;

// One page whose content stream is kPayload bytes of unfiltered noise.
const std::string& LargePdf() {
  static const std::string pdf = [] {
    std::mt19937 rng(7);
    std::string data(kPayload, '\0');
    for (char& c : data) c = static_cast<char>(rng() & 0xFF);
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    auto obj = [&](const std::string& body) {
      offsets.push_back(out.size());
      out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj("<</Type/Catalog/Pages 2 0 R>>");
    obj("<</Type/Pages/Kids[3 0 R]/Count 1>>");
    obj("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R>>");
    obj("<</Length " + std::to_string(data.size()) + ">>stream\n" + data + "\nendstream");
    const std::size_t xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f\r\n";
    for (std::size_t o : offsets) {
      std::string n = std::to_string(o);
      out += std::string(10 - n.size(), '0') + n + " 00000 n\r\n";
    }
    out += "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }();
  return pdf;
}

struct HostKey {
  EVP_PKEY* key = nullptr;
  std::string certHex;
  HostKey() {
    key = EVP_RSA_gen(1024);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Bench"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    certHex = HexEncode({der, static_cast<std::size_t>(len)});
    OPENSSL_free(der);
    X509_free(cert);
  }
  ~HostKey() { EVP_PKEY_free(key); }
  std::string Sign(const std::string& upperHexDigest) const {
    const std::vector<uint8_t> digest = HexDecode(upperHexDigest).value();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    unsigned char sig[512];
    std::size_t sigLen = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &sigLen, digest.data(), digest.size());
    EVP_PKEY_CTX_free(ctx);
    return HexEncode({sig, sigLen});
  }
};

// A scanned document as the workbench writes it: A4 pages at 300 dpi, with
// the fingerprint and extra information.
std::string ScannedDocument(const std::vector<Bitmap>& pages) {
  TVuZUVDocument doc;
  doc.SetExtraInfo("<ExtraInfo><Scanner>bench</Scanner></ExtraInfo>");
  for (const Bitmap& page : pages) doc.AddPageImage(page, 300);
  doc.GenerateImagePDF(0);
  return doc.RawStream().ToString();
}

// The files signed: 0 the 20 MB one-page file of noise; 1 a scanned document
// of 20 pages, bilevel and colour in turn; 2 a single colour page with grain,
// whose image is most of the file (the fingerprint is the hash of the first
// page's image, so loading hashes most of the file too); 3 a single bilevel
// text page, a small file whose signing is mostly the per-signature work.
const std::string& BenchFile(int64_t which) {
  if (which == 0) return LargePdf();
  if (which == 3) {
    static const std::string text = ScannedDocument({bench::TextPage(2480, 3508, 0)});
    return text;
  }
  static const Bitmap colour = bench::ColourPage(2480, 3508);
  if (which == 1) {
    static const std::string mixed = [] {
      std::vector<Bitmap> pages;
      for (int i = 0; i < 20; ++i) {
        pages.push_back(i % 2 == 0 ? bench::TextPage(2480, 3508, i) : colour);
      }
      return ScannedDocument(pages);
    }();
    return mixed;
  }
  static const std::string single = [] {
    // A photograph-like page: the gradients with grain, as a camera or a
    // colour scan of a printed page gives them.
    Bitmap photo = colour;
    std::mt19937 rng(11);
    for (int y = 0; y < photo.Height(); ++y) {
      uint8_t* row = photo.Row(y);
      for (std::size_t i = 0; i < photo.RowBytes(); ++i) {
        row[i] = static_cast<uint8_t>(row[i] ^ (rng() & 0x3F));
      }
    }
    return ScannedDocument({photo});
  }();
  return single;
}

void SetFileLabel(benchmark::State& state) {
  static const char* const kLabels[] = {"20 MB noise", "scanned, 20 pages",
                                        "scanned, 1 colour page", "scanned, 1 bilevel page"};
  state.SetLabel(std::string(kLabels[state.range(0)]) + ", " +
                 std::to_string(BenchFile(state.range(0)).size() / 1000) + " kB");
}

// What a caller pays to sign a file it holds: a new signer loads the bytes,
// writes the update and its digest (step 1), embeds the host's value (step 2)
// and saves the signed file into a stream.
void BM_SignFreshSigner(benchmark::State& state) {
  static const HostKey host;
  const std::string& file = BenchFile(state.range(0));
  TMemoryStream src(file);
  Bitmap stamp(236, 236, PixelFormat::pf1bit);
  for (auto _ : state) {
    TVuZUVSigner signer;
    if (!signer.LoadPDFStream(src)) {
      state.SkipWithError("the PDF does not load");
      return;
    }
    signer.Stamp().StampSource = 2;
    signer.Stamp().StampType = 3;
    signer.Stamp().StampImage = stamp;
    signer.PageNo = 1;
    if (signer.DoSignByQPStep1(host.certHex, "20260102030405", "bench") != 1) {
      state.SkipWithError("step 1 failed");
      return;
    }
    state.PauseTiming();  // the host's (card's) own signing time
    const std::string value = host.Sign(signer.QP_UnsignedHashHexString());
    state.ResumeTiming();
    if (signer.DoSignByQPStep2(value, "bench") != 1) {
      state.SkipWithError("step 2 failed");
      return;
    }
    TMemoryStream out;
    signer.SaveSignedPDFStream(out);
    benchmark::DoNotOptimize(out.Memory());
  }
  SetFileLabel(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_SignFreshSigner)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The floor: SHA-1 over the file plus one copy of it.
void BM_Sha1AndCopy(benchmark::State& state) {
  const std::string& file = BenchFile(state.range(0));
  for (auto _ : state) {
    TMemoryStream copy(file);
    benchmark::DoNotOptimize(SHA1Buffer(copy.Bytes()));
  }
  SetFileLabel(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_Sha1AndCopy)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pagrin

BENCHMARK_MAIN();
