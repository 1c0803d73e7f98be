// TMyEpCAWrapper against the scriptable fake library: call sequences, result
// codes, outputs, and how the library is found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Errors.h"
#include "Hex.h"
#include "MyEpCAWrapper.h"
#include "Registry.h"
#include "pdf/CaTestSupport.h"

namespace pagrin {
namespace {

using test::FakeLibrary;
using test::TempDir;

// Ten bytes the fake hands back as the certificate. They include 0x00 bytes, so a copy that
// stopped at a NUL byte would fail the comparisons.
const std::vector<uint8_t> kCert = {0x30, 0x82, 0x00, 0x0A, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x7F};
const std::string kPin = "1234\xB2\xE2";  // bytes go through as they are, GBK included

// Byte i is (i * 37 + 11) & 0xFF: i=0 gives 11, i=1 gives 48, and i=7 gives 270 & 0xFF = 14. Since
// 37 is odd, exactly one i in 0..255 yields 0, so a 256-byte pattern holds a NUL byte. The formula
// must match the fake's, or the signature comparisons fail.
std::string Pattern(int n) {  // the fake's signature bytes
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  return s;
}

std::string HexOf(const std::string& bytes) {
  return HexEncode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// One wrapper operation with its output, pre-filled with a sentinel.
struct OpRun {
  int code;
  std::string output;  // bytes or text as the operation leaves them
  std::string errorMessage;
};

enum class Op { kCheckToken, kGetCert, kGetCertHex, kSignStream, kSignString, kSignStringHex };
const char* Name(Op op) {
  switch (op) {
    case Op::kCheckToken:
      return "CheckToken";
    case Op::kGetCert:
      return "GetCert";
    case Op::kGetCertHex:
      return "GetCertHex";
    case Op::kSignStream:
      return "SignStream";
    case Op::kSignString:
      return "SignString";
    case Op::kSignStringHex:
      return "SignStringHex";
  }
  return "?";
}
// The two certificate reads. IsSign covers the remaining three signing operations, that is, every
// operation except CheckToken and the reads.
bool IsRead(Op op) {
  return op == Op::kGetCert || op == Op::kGetCertHex;
}
bool IsSign(Op op) {
  return !IsRead(op) && op != Op::kCheckToken;
}

const std::string kSentinel = "untouched";
// A 20-byte SHA-1 digest, the only length the signing calls accept.
const std::string kDigest = test::Sha1Bytes("signed ranges");

// A fresh wrapper is built for each run, so every case loads the library anew. For GetCert, the
// byte vector is seeded with the sentinel's bytes as well. ErrorMessage is read after the
// operation, so it reflects the last failure of this run.
OpRun RunOp(const std::filesystem::path& library, Op op) {
  TMyEpCAWrapper w(library);
  OpRun r{0, kSentinel, {}};
  switch (op) {
    case Op::kCheckToken:
      r.code = w.CheckToken();
      break;
    case Op::kGetCert: {
      std::vector<uint8_t> out(kSentinel.begin(), kSentinel.end());
      r.code = w.GetCert(kPin, out);
      r.output.assign(out.begin(), out.end());
      break;
    }
    case Op::kGetCertHex:
      r.code = w.GetCertHex(kPin, r.output);
      break;
    case Op::kSignStream: {
      const std::vector<uint8_t> data(kDigest.begin(), kDigest.end());
      r.code = w.SignStream(kPin, data, r.output);
      break;
    }
    case Op::kSignString:
      r.code = w.SignString(kPin, kDigest, r.output);
      break;
    case Op::kSignStringHex:
      r.code = w.SignStringHex(kPin, HexOf(kDigest), r.output);
      break;
  }
  r.errorMessage = w.ErrorMessage();
  return r;
}

// 6 operations times 5 outcomes gives 30 runs. The fake is reset before each one, so the log and
// the stored PIN belong to that run alone.
TEST(CAWrapper, EveryOperationFollowsTheCallSequenceOfEachOutcome) {
  FakeLibrary fake(PAGRIN_SCACLIENT_FAKE);
  enum class Case { kMissing, kInitFails, kPinFails, kCardFails, kOk };
  const char* caseNames[] = {"library missing", "InitEnv fails", "PIN wrong", "read/sign fails",
                             "success"};
  TempDir empty;
  for (Op op : {Op::kCheckToken, Op::kGetCert, Op::kGetCertHex, Op::kSignStream, Op::kSignString,
                Op::kSignStringHex}) {
    for (Case c :
         {Case::kMissing, Case::kInitFails, Case::kPinFails, Case::kCardFails, Case::kOk}) {
      SCOPED_TRACE(std::string(Name(op)) + " / " + caseNames[static_cast<int>(c)]);
      fake.reset();
      fake.setCert(kCert.data(), static_cast<int32_t>(kCert.size()));
      // A nonzero value in the first position makes InitEnv fail, one in the second makes
      // VerifyPIN fail, and the last two (both 9) make the certificate read and the signing step
      // fail alike.
      fake.setResults(c == Case::kInitFails ? 7 : 0, c == Case::kPinFails ? 0xA0 : 0,
                      c == Case::kCardFails ? 9 : 0, c == Case::kCardFails ? 9 : 0);
      // The missing case points into an empty temporary folder. Loading fails there, giving -1
      // with an empty log.
      const auto library = c == Case::kMissing ? empty.path() / "libSCAClient.so"
                                               : std::filesystem::path(PAGRIN_SCACLIENT_FAKE);
      const OpRun r = RunOp(library, op);

      // The expected code and call log for this pair. Example: SignString with a wrong PIN gives
      // -3 and "InitEnv,VerifyPIN,CloseEnv", so CloseEnv still follows the failure. CheckToken
      // never calls VerifyPIN, so its result is 1 even when the PIN would fail. Only the reads ask
      // ScaGetErrMsg after an InitEnv failure, which is where "fake error 7" comes from.
      int code = 1;
      std::string log;
      const std::string step = IsRead(op) ? "GetCert" : "SignHashData";
      switch (c) {
        case Case::kMissing:
          code = -1;
          break;
        case Case::kInitFails:
          code = -2;
          log = IsRead(op) ? "InitEnv,ScaGetErrMsg,CloseEnv" : "InitEnv,CloseEnv";
          break;
        case Case::kPinFails:
          code = op == Op::kCheckToken ? 1 : -3;
          log = op == Op::kCheckToken ? "InitEnv,CloseEnv" : "InitEnv,VerifyPIN,CloseEnv";
          break;
        case Case::kCardFails:
        case Case::kOk:
          code = op == Op::kCheckToken ? 1 : c == Case::kOk ? 1 : -4;
          log = op == Op::kCheckToken ? "InitEnv,CloseEnv"
                                      : "InitEnv,VerifyPIN," + step + ",CloseEnv";
          break;
      }
      EXPECT_EQ(r.code, code);
      EXPECT_EQ(fake.Log(), log);
      if (log.find("VerifyPIN") != std::string::npos) {
        EXPECT_EQ(fake.Pin(), kPin);
      }

      std::string expected = kSentinel;                // failures leave the output alone,
      if (op == Op::kSignStringHex) expected.clear();  // but this one empties it first
      if (code == 1) {
        if (op == Op::kGetCert) expected.assign(kCert.begin(), kCert.end());
        if (op == Op::kGetCertHex) expected = HexEncode(kCert);
        if (op == Op::kSignStream || op == Op::kSignString) expected = Pattern(128);
        if (op == Op::kSignStringHex) expected = HexOf(Pattern(128));
      }
      if (op != Op::kCheckToken) {
        EXPECT_EQ(r.output, expected);
      }
      // On success, the fake must have received exactly the digest bytes, including for
      // SignStringHex, which decodes its hex text back into those same 20 bytes.
      if (IsSign(op) && c == Case::kOk) {
        EXPECT_EQ(HexOf(kDigest), HexEncode(fake.Data()));
      }
      EXPECT_EQ(r.errorMessage, IsRead(op) && c == Case::kInitFails ? "fake error 7" : "");
    }
  }
}

// A PIN with an embedded NUL keeps all 5 bytes, so the wrapper passes the PIN's length rather than
// relying on NUL termination. The certificate kind passed to the library is 0.
TEST(CAWrapper, PassesPinBytesWithTheirLengthAndADefinedCertKind) {
  FakeLibrary fake(PAGRIN_SCACLIENT_FAKE);
  TMyEpCAWrapper w(PAGRIN_SCACLIENT_FAKE);
  std::vector<uint8_t> out;
  const std::string withNul(
      "12\0"
      "34",
      5);
  EXPECT_EQ(w.GetCert(withNul, out), 1);
  EXPECT_EQ(fake.Pin(), withNul);
  EXPECT_EQ(fake.lastKind(), 0);
  EXPECT_EQ(w.GetCert("", out), 1);  // an empty PIN is passed with length 0
  EXPECT_EQ(fake.Pin(), "");
}

// With no certificate set, the fake reports 0 bytes. That still counts as success, and it replaces
// "old" with an empty hex string.
TEST(CAWrapper, EmptyCertificateAndLongSignatureAreCopiedExactly) {
  FakeLibrary fake(PAGRIN_SCACLIENT_FAKE);
  TMyEpCAWrapper w(PAGRIN_SCACLIENT_FAKE);
  std::string hex = "old";
  EXPECT_EQ(w.GetCertHex(kPin, hex), 1);  // no certificate set: 0 bytes
  EXPECT_EQ(hex, "");

  fake.setSignatureLength(256);
  std::string sig;
  EXPECT_EQ(w.SignString(kPin, kDigest, sig), 1);
  EXPECT_EQ(sig, Pattern(256));  // NUL bytes and all
  std::string sigHex;
  EXPECT_EQ(w.SignStringHex(kPin, "00ff", sigHex), 1);
  EXPECT_EQ(sigHex, HexOf(Pattern(256)));
  // The hex is written with upper-case digits, so no lower-case letters a to f appear.
  EXPECT_EQ(sigHex.find_first_of("abcdef"), std::string::npos);
}

// "ABC" decodes the pair AB and drops the trailing C, leaving {0xAB}. "0aFf" shows that both
// letter cases are accepted. A non-hex character stops the call before the library is touched.
TEST(CAWrapper, SignStringHexReadsPairsIgnoresAnOddDigitAndRejectsNonHex) {
  FakeLibrary fake(PAGRIN_SCACLIENT_FAKE);
  TMyEpCAWrapper w(PAGRIN_SCACLIENT_FAKE);
  std::string out = "old";
  EXPECT_EQ(w.SignStringHex(kPin, "ABC", out), 1);
  EXPECT_EQ(fake.Data(), (std::vector<uint8_t>{0xAB}));
  EXPECT_EQ(w.SignStringHex(kPin, "0aFf", out), 1);
  EXPECT_EQ(fake.Data(), (std::vector<uint8_t>{0x0A, 0xFF}));

  fake.reset();
  out = "old";
  EXPECT_EQ(w.SignStringHex(kPin, "AB-1", out), TMyEpCAWrapper::kBadHexText);
  EXPECT_EQ(out, "");         // emptied before the conversion
  EXPECT_EQ(fake.Log(), "");  // nothing reached the library
}

// The wrapper reads into a 4096-byte certificate buffer and a 256-byte signature buffer. The
// fake's 5000-byte certificate only fits because it reports a lower length. Any reported length
// that is negative or beyond the buffer is refused with -4, with nothing copied. A reported
// signature length of 0 is accepted and yields an empty output. The other operation's length is
// left at its real value.
TEST(CAWrapper, ReportedLengthsOutsideTheBuffersAreRefused) {
  FakeLibrary fake(PAGRIN_SCACLIENT_FAKE);
  struct Row {
    bool read;
    int32_t reported;
    int expected;
  };
  const Row rows[] = {{true, 4096, 1}, {true, 4097, -4}, {true, -1, -4},  {true, INT32_MAX, -4},
                      {false, 256, 1}, {false, 257, -4}, {false, -5, -4}, {false, 0, 1}};
  std::vector<uint8_t> big(5000, 0x42);
  for (const Row& row : rows) {
    SCOPED_TRACE((row.read ? "certificate " : "signature ") + std::to_string(row.reported));
    fake.reset();
    fake.setCert(big.data(), static_cast<int32_t>(big.size()));
    fake.setSignatureLength(256);
    fake.setReportedLengths(row.read ? row.reported : FAKESCA_TRUE_LENGTH,
                            row.read ? FAKESCA_TRUE_LENGTH : row.reported);
    TMyEpCAWrapper w(PAGRIN_SCACLIENT_FAKE);
    std::string out = kSentinel;
    std::vector<uint8_t> cert;
    const int code = row.read ? w.GetCert(kPin, cert) : w.SignString(kPin, kDigest, out);
    EXPECT_EQ(code, row.expected);
    if (row.expected == 1) {
      if (row.read) {
        EXPECT_EQ(cert.size(), static_cast<std::size_t>(row.reported));
      }
      if (!row.read) {
        EXPECT_EQ(out.size(), static_cast<std::size_t>(row.reported));
      }
    } else {
      EXPECT_TRUE(cert.empty());
      EXPECT_EQ(out, kSentinel);
    }
    // Success or refusal, the call log ends with exactly one CloseEnv, because the first and last
    // positions of the name must coincide.
    EXPECT_TRUE(fake.Log().ends_with(",CloseEnv"));
    EXPECT_EQ(fake.Log().find("CloseEnv"), fake.Log().rfind("CloseEnv"));  // exactly once
  }
}

// A library that lacks one of its entry points is treated like a missing file: Enabled() is false,
// every operation gives -1, and not even InitEnv is logged.
TEST(CAWrapper, LibraryLackingAnEntryPointCountsAsNotLoaded) {
  FakeLibrary partial(PAGRIN_SCACLIENT_PARTIAL);
  TMyEpCAWrapper w(PAGRIN_SCACLIENT_PARTIAL);
  EXPECT_FALSE(w.Enabled());
  std::string out = kSentinel;
  EXPECT_EQ(w.CheckToken(), -1);
  EXPECT_EQ(w.SignString(kPin, kDigest, out), -1);
  EXPECT_EQ(out, kSentinel);
  EXPECT_EQ(partial.Log(), "");
}

// How the library path is chosen: the settings value if present, otherwise a default bare name.
// Relative names are resolved against the program's folder, and absolute paths are used unchanged.
TEST(CAWrapper, LibraryIsFoundThroughTheSettingsButNeverInTheCurrentFolder) {
  FakeLibrary fake(PAGRIN_SCACLIENT_FAKE);
  auto& store = RegistryStore::CurrentUser();
  ASSERT_EQ(store.File(), test::SettingsFile());

  // Default: the bare name, which is neither beside this program nor in the
  // system folders, and a copy in the current folder is not picked up.
  store.DeleteValue(TMyEpCAWrapper::kSettingsKey, TMyEpCAWrapper::kLibraryValue);
  EXPECT_EQ(TMyEpCAWrapper::ConfiguredLibrary(), "libSCAClient.so");
  TempDir cwd;
  std::filesystem::copy_file(PAGRIN_SCACLIENT_FAKE, cwd.path() / "libSCAClient.so");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  // A bare name with no match beside the program is returned unchanged. The loader's own search
  // then does not pick up the copy in the current folder, as the false Enabled() below shows.
  EXPECT_EQ(TMyEpCAWrapper::ResolveLibrary("libSCAClient.so"), "libSCAClient.so");
  {
    TMyEpCAWrapper w;
    EXPECT_FALSE(w.Enabled());
  }
  EXPECT_FALSE(TMyEpCAWrapper("./libSCAClient.so").Enabled());  // relative: module folder only
  std::filesystem::current_path(previous);
  EXPECT_EQ(fake.Log(), "");

  // A configured absolute path is used as it is.
  store.WriteString(TMyEpCAWrapper::kSettingsKey, TMyEpCAWrapper::kLibraryValue,
                    PAGRIN_SCACLIENT_FAKE);
  {
    TMyEpCAWrapper w;
    EXPECT_TRUE(w.Enabled());
    EXPECT_EQ(w.CheckToken(), 1);
  }
  // One construction plus CheckToken accounts for the whole log.
  EXPECT_EQ(fake.Log(), "InitEnv,CloseEnv");
  store.DeleteValue(TMyEpCAWrapper::kSettingsKey, TMyEpCAWrapper::kLibraryValue);

  // A bare name is looked for in the module's folder.
  const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // A relative name that includes a subfolder is joined to the folder of the running executable,
  // found through /proc/self/exe.
  EXPECT_EQ(TMyEpCAWrapper::ResolveLibrary("sub/lib.so"), here / "sub/lib.so");
  EXPECT_EQ(TMyEpCAWrapper::ResolveLibrary("/abs/lib.so"), "/abs/lib.so");
}

}  // namespace
}  // namespace pagrin
