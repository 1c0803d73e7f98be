// The extra information: golden bytes with and without a certificate, the
// certificate's names cross-checked with openssl, the XML checked with iconv
// and xmllint, and a failed device lookup that still lets the PDF be written.
#include "VuZUVExtraInfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "Errors.h"
#include "Hex.h"
#include "VuZUV.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::RunCommandWithStderr;
using test::TempDir;

// "扫描仪 一号" and "测试签名人" in GBK.
constexpr const char* kScannerGbk = "\xC9\xA8\xC3\xE8\xD2\xC7\x20\xD2\xBB\xBA\xC5";
// The GBK bytes that the shared test certificate's common name must become inside CertCN; the
// builder's output is compared with them byte for byte.
constexpr const char* kCommonNameGbk = "\xB2\xE2\xCA\xD4\xC7\xA9\xC3\xFB\xC8\xCB";
// The '&' makes the golden XML show it escaped as &amp;, and the C++ escapes leave single
// backslashes in the ID itself.
constexpr const char* kDeviceId = "USB\\VID_04A9&PID_1905\\A1B2c3";

// Scripted device lookup that answers id_ only for the GBK scanner name after NativeToStr and an
// empty string for any other name, or throws when built with fails. Every name it is asked for is
// kept in asked, so a test can check whether the builder looked up a name and which one.
class FixedResolver : public IDeviceIdResolver {
 public:
  explicit FixedResolver(std::string id, bool fails = false) : id_(std::move(id)), fails_(fails) {}
  std::string FindDeviceId(const std::string& name) override {
    // Recorded before the throw, so a failing lookup still shows up in asked.
    asked.push_back(name);
    if (fails_) throw std::runtime_error("the device list cannot be read");
    return name == NativeToStr(kScannerGbk) ? id_ : std::string();
  }
  std::vector<std::string> asked;

 private:
  std::string id_;
  bool fails_;
};

// The expected XML byte for byte: a GBK declaration, then one DeviceInfo with the four fields in
// this order and nothing between the tags. Callers pass text that is already escaped and the 0000
// placeholders themselves.
std::string Golden(const std::string& name, const std::string& id, const std::string& cn,
                   const std::string& sn) {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><ExtraInfo><DeviceInfo><DeviceName>" + name +
         "</DeviceName><DeviceID>" + id + "</DeviceID><CertCN>" + cn + "</CertCN><CertSN>" + sn +
         "</CertSN></DeviceInfo></ExtraInfo>";
}

// The XML file is valid GBK (iconv), well-formed as GBK (xmllint), and still
// well-formed once converted to UTF-8; returns the UTF-8 text.
std::string CheckWithOutsideTools(const std::string& xml) {
  TempDir dir;
  const fs::path file = dir.path() / "extra.xml";
  test::WriteBytes(file, xml);
  // xmllint reads the file in its declared GBK, so a byte sequence invalid in GBK or a malformed
  // tag fails here.
  const auto gbk = RunCommandWithStderr("xmllint --noout " + Quote(file));
  EXPECT_EQ(gbk.exitCode, 0) << gbk.output;
  const auto piped =
      RunCommandWithStderr("iconv -f GBK -t UTF-8 " + Quote(file) +
                           " | sed '1s/encoding=\"GBK\"/encoding=\"UTF-8\"/' | xmllint --noout -");
  EXPECT_EQ(piped.exitCode, 0) << piped.output;
  // The conversion runs again on its own, so the returned text is UTF-8 while its declaration
  // still names GBK.
  const auto utf8 = RunCommandWithStderr("iconv -f GBK -t UTF-8 " + Quote(file));
  EXPECT_EQ(utf8.exitCode, 0) << utf8.output;
  return utf8.output;
}

// Each byte gives two uppercase digits and keeps its leading zero, and an empty input gives an
// empty string: {0xFF, 0x0A, 0xB0} gives FF0AB0.
TEST(BytesToHexStr, UpperCasePairsInOrder) {
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {{}, ""}, {{0x01, 0xAB}, "01AB"}, {{0x00}, "00"}, {{0xFF, 0x0A, 0xB0}, "FF0AB0"}};
  for (const auto& [bytes, hex] : cases) EXPECT_EQ(BytesToHexStr(bytes), hex);
}

TEST(BuildPDFExtraInfo, WithoutCertificateOrScanner) {
  FixedResolver resolver(kDeviceId);
  // With an empty certificate and an empty scanner name, both certificate fields become 0000 and
  // the resolver is never consulted.
  const NativeString xml = BuildPDFExtraInfo("", "", resolver);
  EXPECT_EQ(xml, Golden("", "", "0000", "0000"));
  EXPECT_TRUE(resolver.asked.empty());  // no scanner name, no lookup
  CheckWithOutsideTools(xml);

  // A scanner that no device has gives an empty ID.
  EXPECT_EQ(BuildPDFExtraInfo("", "Virtual Scanner", resolver),
            Golden("Virtual Scanner", "", "0000", "0000"));
  // The resolver is asked exactly once, with the name exactly as given.
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"Virtual Scanner"}));
}

TEST(BuildPDFExtraInfo, WithCertificateAndScanner) {
  const test::TestCertificate& cert = test::SharedCertificate();
  FixedResolver resolver(kDeviceId);
  // The scanner name is passed in GBK, and the resolver matches it only after NativeToStr, so the
  // ID is found and its '&' is escaped.
  const NativeString xml = BuildPDFExtraInfo(cert.hex, kScannerGbk, resolver);
  EXPECT_EQ(xml, Golden(kScannerGbk, "USB\\VID_04A9&amp;PID_1905\\A1B2c3", kCommonNameGbk, "01AB"));
  // A trailing odd digit is ignored.
  EXPECT_EQ(BuildPDFExtraInfo(cert.hex + "7", kScannerGbk, resolver), xml);

  // openssl reads the same common name and serial number from the certificate.
  const auto x509 =
      RunCommandWithStderr("openssl x509 -inform DER -in " + Quote(cert.certDer) +
                           " -noout -subject -serial -nameopt utf8,sep_comma_plus_space");
  ASSERT_EQ(x509.exitCode, 0) << x509.output;
  // With the utf8 and sep_comma_plus_space name options, openssl prints CN= followed by the UTF-8
  // name, so the name can be found literally.
  EXPECT_NE(x509.output.find(std::string("CN=") + test::TestCertificate::kCommonName),
            std::string::npos)
      << x509.output;
  EXPECT_NE(x509.output.find(std::string("serial=") + test::TestCertificate::kSerialHex),
            std::string::npos)
      << x509.output;
  // Converted to UTF-8, CertCN can be compared with the same kCommonName that openssl printed,
  // which ties the GBK bytes back to the certificate.
  const std::string utf8 = CheckWithOutsideTools(xml);
  EXPECT_NE(utf8.find(std::string("<CertCN>") + test::TestCertificate::kCommonName + "</CertCN>"),
            std::string::npos)
      << utf8;
  EXPECT_NE(utf8.find("<CertSN>01AB</CertSN>"), std::string::npos);
  EXPECT_NE(utf8.find("<DeviceName>扫描仪 一号</DeviceName>"), std::string::npos);
}

TEST(BuildPDFExtraInfo, CharactersGbkLacksBecomeQuestionMarks) {
  TempDir dir;
  // A fresh certificate whose CN mixes ASCII, a character outside GBK and CJK text, with serial
  // 0x00FF01; -nodes leaves the key without a passphrase, so no prompt is raised.
  const auto made = RunCommandWithStderr(
      "openssl req -x509 -newkey rsa:1024 -nodes -utf8 -days 30 -set_serial 0x00FF01 -subj " +
      Quote(std::string("/CN=Signer \xF0\x9F\x98\x80 测试")) + " -keyout " +
      Quote(dir.path() / "k.pem") + " -outform DER -out " + Quote(dir.path() / "c.der"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  FixedResolver resolver("");
  const NativeString xml =
      BuildPDFExtraInfo(HexEncode(test::ReadBytes(dir.path() / "c.der")), "", resolver);
  // The character outside GBK becomes one '?', and the serial keeps its leading zero byte as
  // 00FF01.
  EXPECT_EQ(xml, Golden("", "", "Signer ? \xB2\xE2\xCA\xD4", "00FF01"));
}

TEST(BuildPDFExtraInfo, CertificateTextsThatCannotBeReadRaise) {
  FixedResolver resolver(kDeviceId);
  const std::string hex = test::SharedCertificate().hex;
  // A non-hex pair at the start or the end raises EConvertError, while hex that decodes but is no
  // whole certificate raises EReadError.
  EXPECT_THROW(BuildPDFExtraInfo("ZZ" + hex.substr(2), "", resolver), EConvertError);
  EXPECT_THROW(BuildPDFExtraInfo(hex.substr(0, hex.size() - 1) + "G0", "", resolver),
               EConvertError);
  EXPECT_THROW(BuildPDFExtraInfo("3082", "", resolver), EReadError);
  EXPECT_THROW(BuildPDFExtraInfo("0", "", resolver), EReadError);  // no whole byte
  // Each of these failures is raised before any device lookup, so the resolver is never asked.
  EXPECT_TRUE(resolver.asked.empty());
}

// The lookup fails: DeviceID is "Error", and the image PDF carrying the extra
// information is written all the same.
TEST(BuildPDFExtraInfo, AFailedLookupStillGivesAPdf) {
  // With fails set, FindDeviceId throws; the builder puts Error in DeviceID instead of passing the
  // exception on.
  FixedResolver failing(kDeviceId, /*fails=*/true);
  const NativeString xml = BuildPDFExtraInfo(test::SharedCertificate().hex, kScannerGbk, failing);
  EXPECT_EQ(xml, Golden(kScannerGbk, "Error", kCommonNameGbk, "01AB"));

  Bitmap page(200, 100, PixelFormat::pf1bit);
  TVuZUVDocument doc;
  // A fixed clock keeps the PDF's time fields the same on every run.
  doc.SetClock([] { return std::time_t{1700000000}; });
  doc.Clear();
  doc.SetExtraInfo(xml);
  doc.AddPageImage(page, 200);
  ASSERT_TRUE(doc.GenerateImagePDF(0));
  TempDir dir;
  const fs::path pdf = dir.path() / "doc.pdf";
  ASSERT_TRUE(doc.SaveToFile(pdf));
  const auto check = RunCommandWithStderr("qpdf --check " + Quote(pdf));
  EXPECT_EQ(check.exitCode, 0) << check.output;

  const std::string text = doc.RawStream().ToString();
  std::smatch m;
  // The object number of the ExtraInfo stream is assigned while the PDF is generated, so it is
  // read from the raw PDF text.
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(/ExtraInfo (\d+) 0 R)")));
  // qpdf removes the stream's filters, so its output can be compared byte for byte with the XML
  // passed to SetExtraInfo.
  const auto stream = RunCommandWithStderr("qpdf --show-object=" + m[1].str() +
                                           " --filtered-stream-data " + Quote(pdf));
  ASSERT_EQ(stream.exitCode, 0) << stream.output;
  EXPECT_EQ(stream.output, xml);
  CheckWithOutsideTools(stream.output);
}

}  // namespace
}  // namespace pagrin
