// The two-step signer session. openssl plays the host: it signs the digest the
// session hands out with the certificate's key, and checks every signed file
// (the embedded value against that digest, and the digest against the file's
// signed byte ranges); qpdf checks the file's structure.
#include "UHGSigner.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "CoreTestSupport.h"
#include "pdf/SignedPdfTestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::RunCommandWithStderr;
using test::TempDir;

constexpr const char* kTime = "20260102030405";
constexpr const char* kId = "scan-request-1.xml";

std::string FileText(const fs::path& file) {
  const std::vector<uint8_t> b = test::ReadBytes(file);
  return std::string(b.begin(), b.end());
}

// qpdf --check passes; the value in /Contents verifies against `digestHex`
// with the certificate's key, and `digestHex` is the SHA-1 of the file's two
// signed byte ranges.
void ExpectSignedWith(const fs::path& file, const std::string& digestHex) {
  SCOPED_TRACE(file.string());
  const auto qpdf = RunCommandWithStderr("qpdf --check " + Quote(file));
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;

  const std::string pdf = FileText(file);
  const test::SignedRanges r = test::ReadByteRange(pdf);
  const auto br2 = static_cast<std::size_t>(r.br2);
  const auto br3 = static_cast<std::size_t>(r.br3);
  ASSERT_EQ(br3 + static_cast<std::size_t>(r.br4), pdf.size());
  ASSERT_EQ(br3 - br2, 266u);
  const std::string ranges = pdf.substr(0, br2) + pdf.substr(br3);
  EXPECT_EQ(test::Sha1Bytes(ranges), test::DigestBytes(digestHex));

  // /Contents: 04 81 len, then the host's value.
  const std::string contents = test::DigestBytes(pdf.substr(br2 + 1, 264));
  ASSERT_EQ(contents.substr(0, 2), "\x04\x81");
  const std::string value = contents.substr(3, static_cast<uint8_t>(contents[2]));
  TempDir work;
  test::WriteBytes(work.path() / "digest.bin", test::DigestBytes(digestHex));
  test::WriteBytes(work.path() / "value.bin", value);
  const auto v = RunCommandWithStderr(
      "openssl pkeyutl -verify -certin -inkey " + Quote(test::SharedCertificate().certPem) +
      " -pkeyopt digest:sha1 -in " + Quote(work.path() / "digest.bin") + " -sigfile " +
      Quote(work.path() / "value.bin"));
  EXPECT_NE(v.output.find("Signature Verified Successfully"), std::string::npos) << v.output;
}

class HGSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cert_ = &test::SharedCertificate();
    pdf_ = test::OneImagePagePdf();
  }

  // Step 1 for the record; returns the digest.
  std::string Prepare(THGSigner& session, TScanFileInfo& record, const std::string& id,
                      const std::string& code = "00000001") {
    TMemoryStream src(pdf_);
    std::string digest, message;
    EXPECT_TRUE(session.GetDigest(id, cert_->hex, kTime, code, StrToNative("发票"), src, digest,
                                  message, record))
        << NativeToStr(message);
    return digest;
  }
  std::string Sign(const std::string& digest) { return test::HostSignature(digest, cert_->keyPem); }

  test::ScopedSquareStampDrawer drawer_;
  const test::TestCertificate* cert_ = nullptr;
  std::string pdf_;
  TempDir out_;
};

TEST_F(HGSignerTest, FirstStepPreparesTheRecordAndHandsOutTheDigest) {
  THGSigner session;
  TScanFileInfo record("00000001", StrToNative("发票"));
  TMemoryStream src(pdf_);
  std::string digest = "caller", message;
  ASSERT_TRUE(session.GetDigest(kId, cert_->hex, kTime, "00000001", StrToNative("发票"), src,
                                digest, message, record));
  EXPECT_EQ(NativeToStr(message), "获取摘要成功");
  EXPECT_TRUE(std::regex_match(digest, std::regex("[0-9A-F]{40}"))) << digest;
  EXPECT_EQ(session.ID(), kId);

  // The record keeps the signer, set for the square stamp on page 1 with the
  // document type, and a copy of the prepared PDF: the old file followed by an
  // update whose /Contents still holds the zeros.
  ASSERT_NE(record.VuZUVSigner, nullptr);
  TVuZUVSigner& signer = *record.VuZUVSigner;
  EXPECT_EQ(signer.Stamp().StampType, 3);
  EXPECT_EQ(signer.PageNo, 1);
  EXPECT_EQ(signer.Stamp().SigType, StrToNative("发票"));
  EXPECT_EQ(signer.Stamp().SigTypeCode, "00000001");
  EXPECT_EQ(record.DocStream.View(), signer.PdfStream().View());
  const std::string prepared = record.DocStream.ToString();
  EXPECT_EQ(prepared.compare(0, pdf_.size(), pdf_), 0);
  EXPECT_NE(prepared.find("<" + std::string(264, '0') + ">"), std::string::npos);

  // The same time on the same PDF gives the same digest again.
  std::string again;
  TMemoryStream src2(pdf_);
  ASSERT_TRUE(session.GetDigest(kId, cert_->hex, kTime, "00000001", StrToNative("发票"), src2,
                                again, message, record));
  EXPECT_EQ(again, digest);
}

TEST_F(HGSignerTest, FirstStepFailuresEmptyTheSessionId) {
  struct Case {
    const char* name;
    std::string cert, time, id, pdf;
    const char* message;
  };
  const std::string hex = cert_->hex;
  const std::vector<Case> cases = {
      {"odd-length certificate", hex + "A", kTime, kId, pdf_, "证书数据不正确!"},
      {"signing time of 13 digits", hex, "2026010203040", kId, pdf_, "签名时间不正确!"},
      {"blank id", hex, kTime, " ", pdf_, "文件名未设置!"},
      {"bytes that are no certificate", "3082", kTime, kId, pdf_, "加载X509证书失败!"},
      {"a PDF that does not load", hex, kTime, kId, "not a PDF", "对PDF文件执行处理失败!"},
      // The signer answers texts that are no hex or no date with its own codes.
      {"non-hex certificate", "ZZ", kTime, kId, pdf_, "证书数据不正确!"},
      {"no valid date", hex, "20261301000000", kId, pdf_, "签名时间不正确!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THGSigner session;
    TScanFileInfo record;
    Prepare(session, record, "earlier");
    ASSERT_EQ(session.ID(), "earlier");
    ASSERT_GT(record.DocStream.Size(), 0);

    TMemoryStream src(c.pdf);
    std::string digest = "caller", message;
    EXPECT_FALSE(
        session.GetDigest(c.id, c.cert, c.time, "00000001", "t", src, digest, message, record));
    EXPECT_EQ(NativeToStr(message), c.message);
    EXPECT_EQ(digest, "");
    EXPECT_EQ(session.ID(), "");
    EXPECT_EQ(record.DocStream.Size(), 0);
    // The record has the new signer, whatever became of the step.
    ASSERT_NE(record.VuZUVSigner, nullptr);

    // Nothing can be signed under either id now.
    int64_t len = 1;
    for (const char* id : {"earlier", kId}) {
      EXPECT_FALSE(
          session.DoSign(id, std::string(256, 'A'), out_.path() / "x.pdf", len, message, record));
      EXPECT_EQ(len, 0);
    }
    EXPECT_FALSE(fs::exists(out_.path() / "x.pdf"));
  }
}

TEST_F(HGSignerTest, SigningTheSameRecordTwiceWritesTwoEqualFiles) {
  THGSigner session;
  TScanFileInfo record("00000001", StrToNative("发票"));
  const std::string digest = Prepare(session, record, kId);
  const std::string value = Sign(digest);

  // The second target exists as a regular file and is replaced.
  const fs::path first = out_.path() / "发票-1.pdf", second = out_.path() / "发票-2.pdf";
  test::WriteBytes(second, "old content");
  int64_t len1 = 0, len2 = 0;
  std::string message;
  ASSERT_TRUE(session.DoSign(kId, value, first, len1, message, record)) << NativeToStr(message);
  EXPECT_EQ(NativeToStr(message), "加签成功");
  ASSERT_TRUE(session.DoSign(kId, value, second, len2, message, record)) << NativeToStr(message);
  EXPECT_EQ(len1, len2);
  EXPECT_EQ(len1, static_cast<int64_t>(fs::file_size(first)));
  EXPECT_EQ(len2, static_cast<int64_t>(fs::file_size(second)));
  EXPECT_EQ(FileText(first), FileText(second));
  EXPECT_EQ(FileText(first).compare(0, pdf_.size(), pdf_), 0);
  ExpectSignedWith(first, digest);
  ExpectSignedWith(second, digest);
  // No temporary file is left beside the targets.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 2);
  // A digit more makes a malformed value: refused, nothing written.
  int64_t len3 = 0;
  EXPECT_FALSE(session.DoSign(kId, value + "F", out_.path() / "3.pdf", len3, message, record));
  EXPECT_EQ(NativeToStr(message), "加签失败");
  EXPECT_FALSE(fs::exists(out_.path() / "3.pdf"));
}

TEST_F(HGSignerTest, SecondStepRefusalsWriteNothing) {
  TempDir otherKey;
  const fs::path otherPem = otherKey.path() / "other.pem";
  ASSERT_EQ(RunCommandWithStderr("openssl genrsa -out " + Quote(otherPem) + " 1024").exitCode, 0);

  THGSigner session;
  TScanFileInfo record("00000001", "t");
  const std::string digest = Prepare(session, record, kId);
  const std::string good = Sign(digest);
  const fs::path dir = out_.path();
  const fs::path busy = dir / "busy.pdf";
  fs::create_directory(busy);
  test::WriteBytes(busy / "inside.txt", "x");
  const fs::path emptyDir = dir / "empty.pdf";
  fs::create_directory(emptyDir);
  const fs::path existing = dir / "existing.pdf";

  struct Case {
    const char* name;
    std::string id, value;
    fs::path target;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"another id", "scan-request-2.xml", good, existing, "尚未获取摘要"},
      {"id with a trailing blank", std::string(kId) + " ", good, existing, "尚未获取摘要"},
      {"missing folder", kId, good, dir / "missing" / "a.pdf",
       "存储路径不存在(" + (dir / "missing").string() + "/)"},
      {"bare file name", kId, good, "a.pdf", "存储路径不存在()"},
      {"target is a folder with files", kId, good, busy,
       "覆盖文件失败，文件被占用(" + busy.string() + ")"},
      {"target is an empty folder", kId, good, emptyDir,
       "覆盖文件失败，文件被占用(" + emptyDir.string() + ")"},
      {"value over 129 bytes", kId, std::string(260, 'A'), existing, "加签失败"},
      {"129 bytes that do not verify", kId, good + "00", existing, "加签失败"},
      {"non-hex value", kId, "ZZ" + good.substr(2), existing, "加签失败"},
      {"value one digit short", kId, good.substr(1), existing, "加签失败"},
      {"value with one digit more", kId, good + "0", existing, "加签失败"},
      // The system would see the name only up to the zero byte: "existing.pdf".
      {"zero byte in the name", kId, good, fs::path(existing.string() + std::string("\0.x", 3)),
       "存储路径不合法，不能含有空字符"},
      {"name longer than the system allows", kId, good, dir / (std::string(300, 'n') + ".pdf"),
       "覆盖文件失败，文件名过长(" + (dir / (std::string(300, 'n') + ".pdf")).string() + ")"},
      {"empty value", kId, "", existing, "加签失败"},
      {"value of another key", kId, test::HostSignature(digest, otherPem), existing, "加签失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(existing, "old content");
    int64_t len = 99;
    std::string message;
    EXPECT_FALSE(session.DoSign(c.id, c.value, c.target, len, message, record));
    EXPECT_EQ(NativeToStr(message), c.message);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(FileText(existing), "old content");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::exists("a.pdf"));
    EXPECT_TRUE(fs::is_directory(busy));
    EXPECT_TRUE(fs::exists(busy / "inside.txt"));
    EXPECT_TRUE(fs::is_directory(emptyDir));
  }
  // Only the fixture's files are there: no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

  // The record is still prepared: the right id and value sign it.
  int64_t len = 0;
  std::string message;
  EXPECT_TRUE(session.DoSign(kId, good, existing, len, message, record)) << NativeToStr(message);
  ExpectSignedWith(existing, digest);
}

TEST_F(HGSignerTest, SecondStepBeforeAnyFirstStep) {
  THGSigner session;
  TScanFileInfo record("00000001", "t");
  int64_t len = 5;
  std::string message;
  for (const std::string& id : {std::string(), std::string(kId)}) {
    EXPECT_FALSE(
        session.DoSign(id, std::string(256, 'A'), out_.path() / "a.pdf", len, message, record));
    EXPECT_EQ(NativeToStr(message), "尚未获取摘要");
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(session.DoSign(id, std::string(256, 'A'), out_.path() / "a.pdf", len, message));
    EXPECT_EQ(NativeToStr(message), "尚未获取摘要");
  }
  EXPECT_FALSE(fs::exists(out_.path() / "a.pdf"));
}

// Each record keeps its own prepared PDF, but the session id is one: the last
// first step decides which sign requests are answered.
TEST_F(HGSignerTest, RecordsAreSignedIndependentlyUnderOneSessionId) {
  THGSigner session;
  TScanFileInfo invoice("00000001", "a"), list("00000002", "b"), broken("00000003", "c");
  const std::string d1 = Prepare(session, invoice, kId, "00000001");
  const std::string d2 = Prepare(session, list, kId, "00000002");
  EXPECT_NE(d1, d2);  // the document type is part of the signature
  // A record whose own first step failed, while the session id matches.
  {
    TMemoryStream src(pdf_);
    std::string digest, message;
    ASSERT_FALSE(
        session.GetDigest(kId, "3082", kTime, "00000003", "c", src, digest, message, broken));
  }
  const std::string d3 = Prepare(session, list, kId, "00000002");
  EXPECT_EQ(d3, d2);

  int64_t len = 0;
  std::string message;
  ASSERT_TRUE(session.DoSign(kId, Sign(d1), out_.path() / "1.pdf", len, message, invoice));
  ASSERT_TRUE(session.DoSign(kId, Sign(d2), out_.path() / "2.pdf", len, message, list));
  ExpectSignedWith(out_.path() / "1.pdf", d1);
  ExpectSignedWith(out_.path() / "2.pdf", d2);
  EXPECT_FALSE(session.DoSign(kId, Sign(d1), out_.path() / "3.pdf", len, message, broken));
  EXPECT_EQ(NativeToStr(message), "加签失败");
  EXPECT_FALSE(fs::exists(out_.path() / "3.pdf"));
  // A value for one record does not sign another.
  EXPECT_FALSE(session.DoSign(kId, Sign(d1), out_.path() / "4.pdf", len, message, list));
  EXPECT_EQ(NativeToStr(message), "加签失败");

  // The last first step fails: every record's sign request is refused.
  {
    TMemoryStream src(pdf_);
    std::string digest, message2;
    ASSERT_FALSE(session.GetDigest(kId, cert_->hex + "A", kTime, "00000002", "b", src, digest,
                                   message2, list));
  }
  EXPECT_FALSE(session.DoSign(kId, Sign(d1), out_.path() / "5.pdf", len, message, invoice));
  EXPECT_EQ(NativeToStr(message), "尚未获取摘要");
}

TEST_F(HGSignerTest, RecordlessFormsKeepTheSignerInTheSession) {
  THGSigner session;
  TMemoryStream src(pdf_);
  std::string digest, message;
  ASSERT_TRUE(session.GetDigest(kId, cert_->hex, kTime, "00000004", "t", src, digest, message))
      << NativeToStr(message);
  EXPECT_EQ(NativeToStr(message), "获取摘要成功");
  int64_t len = 0;
  const std::string value = Sign(digest);
  ASSERT_TRUE(session.DoSign(kId, value, out_.path() / "own.pdf", len, message))
      << NativeToStr(message);
  EXPECT_EQ(len, static_cast<int64_t>(fs::file_size(out_.path() / "own.pdf")));
  ExpectSignedWith(out_.path() / "own.pdf", digest);
  // Signing the signer's current document again gives the same file.
  ASSERT_TRUE(session.DoSign(kId, value, out_.path() / "own2.pdf", len, message));
  EXPECT_EQ(FileText(out_.path() / "own2.pdf"), FileText(out_.path() / "own.pdf"));

  // A first step for a record frees the session's own signer.
  TScanFileInfo record("00000001", "t");
  Prepare(session, record, kId);
  EXPECT_FALSE(session.DoSign(kId, value, out_.path() / "own3.pdf", len, message));
  EXPECT_EQ(NativeToStr(message), "尚未获取摘要");

  session.Clear();
  EXPECT_EQ(session.ID(), "");
  EXPECT_FALSE(session.DoSign(kId, value, out_.path() / "own3.pdf", len, message, record));
  EXPECT_EQ(NativeToStr(message), "尚未获取摘要");
  EXPECT_FALSE(fs::exists(out_.path() / "own3.pdf"));
}

// A write error is not turned into a result: it reaches the caller.
TEST_F(HGSignerTest, AWriteErrorReachesTheCaller) {
  THGSigner session;
  TScanFileInfo record("00000001", "t");
  const std::string digest = Prepare(session, record, kId);
  int64_t len = 7;
  std::string message;
  // /proc exists as a folder, but no file can be created in it.
  EXPECT_THROW(session.DoSign(kId, Sign(digest), "/proc/signed.pdf", len, message, record),
               std::system_error);
  EXPECT_EQ(len, 0);
  EXPECT_FALSE(fs::exists("/proc/signed.pdf"));
}

}  // namespace
}  // namespace pagrin
