// The shared library as a host application sees it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HostFrame.h"
#include "UMyXML.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

using test::RunCommand;
using test::TempDir;

const std::string kLibrary = PAGRIN_LIBRARY_FILE;
const std::string kHost = PAGRIN_HOST_PROGRAM;

TEST(Exports, OnlyTheBuiltExportsAreVisible) {
  // Global and weak entries only: a local entry that the linker leaves in
  // the dynamic symbol table (a debug build's std::piecewise_construct) binds
  // nothing outside the library.
  const auto symbols =
      RunCommand("nm -D --defined-only --extern-only " + kLibrary + " | awk '{print $3}'");
  ASSERT_EQ(symbols.exitCode, 0);
  EXPECT_EQ(symbols.output,
            "pagrinDoScan\npagrinDoSign\npagrinGetClientVersion\npagrinQbDoScan\n");
}

// Unloading cannot unmap the library (and Qt with it) under a running host.
TEST(Exports, LibraryStaysLoaded) {
  const auto flags = RunCommand("readelf -d " + kLibrary + " | grep FLAGS_1");
  EXPECT_NE(flags.output.find("NODELETE"), std::string::npos) << flags.output;
}

TEST(Exports, VersionAnswer) {
  void* lib = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  using VersionFn = const char* (*)();
  auto version = reinterpret_cast<VersionFn>(::dlsym(lib, "pagrinGetClientVersion"));
  ASSERT_NE(version, nullptr);
  const std::string first = version();
  const std::string second = version();
  EXPECT_EQ(first, second);

  TMyXML answer;
  answer.LoadFromString(first);
  XMLNode root = answer.RootNode();
  ASSERT_EQ(root.ChildCount(), 3);
  EXPECT_EQ(root.ChildNodes(0).NodeName(), "retcode");
  EXPECT_EQ(root.ChildNodes(0).Text(), XmlValue("000"));
  EXPECT_EQ(root.ChildNodes(1).NodeName(), "retmessage");
  EXPECT_EQ(root.ChildNodes(1).Text().value_or(""), "");
  XMLNode data = root.ChildNodes(2);
  ASSERT_EQ(data.ChildCount(), 2);
  EXPECT_EQ(data.ChildNodes(0).NodeName(), "version");
  EXPECT_EQ(data.ChildNodes(0).Text(), XmlValue("VER2.0.1.7"));
  EXPECT_EQ(data.ChildNodes(1).NodeName(), "builddate");
  EXPECT_EQ(data.ChildNodes(1).Text()->size(), 8u);
  ::dlclose(lib);
}

// A plain C host loads a copy of the library whose file is dated 2023-05-06:
// the answer is GBK XML that outside tools accept, and the build date is the file's.
TEST(Exports, PlainHostGetsGbkAnswerWithTheFileDate) {
  TempDir dir;
  const auto copy = dir / "libpagrinScanCtrl.so";
  std::filesystem::copy_file(kLibrary, copy);
  ASSERT_EQ(RunCommand("TZ=UTC touch -d '2023-05-06 12:00:00' " + copy.string()).exitCode, 0);

  const auto raw = RunCommand("TZ=UTC " + kHost + " --lib " + copy.string() + " --raw version");
  ASSERT_EQ(raw.exitCode, 0);
  EXPECT_TRUE(raw.output.starts_with("<?xml version=\"1.0\" encoding=\"GBK\"?>")) << raw.output;
  test::WriteBytes(dir / "answer.xml", raw.output);
  EXPECT_EQ(RunCommand("xmllint --noout " + (dir / "answer.xml").string() + " 2>&1").exitCode, 0);
  const auto decoded = RunCommand("iconv -f GBK -t UTF-8 " + (dir / "answer.xml").string());
  EXPECT_EQ(decoded.exitCode, 0);
  EXPECT_NE(decoded.output.find("<version>VER2.0.1.7</version>"), std::string::npos);
  EXPECT_NE(decoded.output.find("<builddate>20230506</builddate>"), std::string::npos);

  // The host's own decoded print shows the same.
  const auto printed = RunCommand("TZ=UTC " + kHost + " --lib " + copy.string() + " version");
  EXPECT_EQ(printed.exitCode, 0);
  EXPECT_NE(printed.output.find("<builddate>20230506</builddate>"), std::string::npos);
}

// The library finds its own file at load, so a later change of folder does not matter.
TEST(Exports, BuildDateSurvivesAChangeOfWorkingFolder) {
  TempDir dir;
  std::filesystem::copy_file(kLibrary, dir / "libpagrinScanCtrl.so");
  ASSERT_EQ(RunCommand("touch -d '2022-01-02 12:00:00' " + (dir / "libpagrinScanCtrl.so").string())
                .exitCode,
            0);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  void* lib = ::dlopen("./libpagrinScanCtrl.so", RTLD_NOW | RTLD_LOCAL);
  std::filesystem::current_path("/");
  ASSERT_NE(lib, nullptr) << ::dlerror();
  using VersionFn = const char* (*)();
  auto version = reinterpret_cast<VersionFn>(::dlsym(lib, "pagrinGetClientVersion"));
  const std::string answer = version();
  std::filesystem::current_path(previous);
  EXPECT_NE(answer.find("<builddate>20220102</builddate>"), std::string::npos) << answer;
  ::dlclose(lib);
}

// The plain host's sign command reaches the export; nothing was scanned.
TEST(Exports, HostSendsASignRequest) {
  TempDir dir;
  test::WriteBytes(dir / "req.xml",
                   "<request><filename>A</filename><signedPdfPath>/tmp/a.pdf</signedPdfPath>"
                   "<sign>AB</sign></request>");
  const auto result =
      RunCommand(kHost + " --lib " + kLibrary + " sign " + (dir / "req.xml").string() + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("<retcode>804</retcode><retmessage>尚未获取摘要</retmessage>"),
            std::string::npos)
      << result.output;
}

// Requests holding a character XML 1.0 does not allow, raw or by reference,
// and other text that is no well-formed XML are answered as unreadable
// through every request export: "801" for sign requests, "888" for scan
// requests. The scan requests hold no document types, so that, read, they
// would be answered "887" without a window. xmllint finds the same requests
// not well-formed.
TEST(Exports, RequestsThatAreNoXmlAreUnreadable) {
  void* lib = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  using RequestFn = const char* (*)(const char*);
  using QbFn = const char* (*)(int32_t, const char*);
  auto sign = reinterpret_cast<RequestFn>(::dlsym(lib, "pagrinDoSign"));
  auto scan = reinterpret_cast<RequestFn>(::dlsym(lib, "pagrinDoScan"));
  auto qbScan = reinterpret_cast<QbFn>(::dlsym(lib, "pagrinQbDoScan"));
  ASSERT_TRUE(sign && scan && qbScan);
  enum class Export { kSign, kScan, kQbScan };
  struct Case {
    Export via;
    std::string request;
    const char* code;
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  const Case kCases[] = {
      {Export::kSign, head + "<r><filename>A&#0;</filename><signedPdfPath>/tmp/a.pdf</signedPdfPath>"
                             "<sign>AB</sign></r>", "801"},
      {Export::kSign, head + "<r><filename>A</filename><signedPdfPath>/tmp/a\x01.pdf</signedPdfPath>"
                             "<sign>AB</sign></r>", "801"},
      {Export::kSign, head + "<r><filename>A</filename><signedPdfPath>/tmp</signedPdfPath>"
                             "<filetypelist><t filetypecode=\"1\" filetype=\"a\" "
                             "signedPdfName=\"a&#1;.pdf\" sign=\"AB\"/></filetypelist></r>", "801"},
      {Export::kSign, head + "<r><filename>A&#xFFFE;</filename><signedPdfPath>/tmp</signedPdfPath>"
                             "<sign>AB</sign></r>", "801"},
      {Export::kScan, head + "<r><filename>A&#0;</filename></r>", "888"},
      {Export::kScan, head + "<r><filename>A&#x1F;</filename></r>", "888"},
      {Export::kQbScan, head + "<r><filename>A\x1B</filename></r>", "888"},
      {Export::kQbScan, head + "<r><filename>A&#xFFFF;</filename></r>", "888"},
      {Export::kSign, head + "<r><filename>A</filename><signedPdfPath>/tmp</signedPdfPath>"
                             "<filetypelist><t filetypecode=\"1\" filetype=\"a\" sign=\"AB\" "
                             "signedPdfName=\"a.pdf\" signedPdfName=\"b.pdf\"/></filetypelist></r>",
       "801"},
      {Export::kSign, head + "<r><filename>A</filename><signedPdfPath>/tmp/a&b.pdf</signedPdfPath>"
                             "<sign>AB</sign></r>", "801"},
      {Export::kScan, head + "<r><filename k=\"1\" k=\"2\">A</filename></r>", "888"},
      {Export::kQbScan, head + "<r><filename>&#X41;</filename></r>", "888"},
  };
  TempDir dir;
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.request));
    const std::string answer = c.via == Export::kSign   ? sign(c.request.c_str())
                               : c.via == Export::kScan ? scan(c.request.c_str())
                                                        : qbScan(1, c.request.c_str());
    TMyXML parsed;
    parsed.LoadFromString(answer);
    EXPECT_EQ(parsed.RootNode().ChildNodes("retcode").Text(), XmlValue(c.code));
    EXPECT_EQ(parsed.RootNode().ChildNodes("retmessage").Text(),
              XmlValue("参数格式错误。可能是不合法的XML格式"));
    const auto file = dir / ("request" + std::to_string(index++) + ".xml");
    test::WriteBytes(file, c.request);
    EXPECT_NE(RunCommand("xmllint --noout " + file.string() + " 2>&1").exitCode, 0);
  }
  ::dlclose(lib);
}

// A host that calls from several threads at once: every answer is whole, and
// a call that meets another thread's running call is answered "800" with the
// reason. (Memory faults show under AddressSanitizer.)
TEST(Exports, CallsFromSeveralThreadsAtOnceAreAnsweredOneAtATime) {
  void* lib = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  using VersionFn = const char* (*)();
  using SignFn = const char* (*)(const char*);
  auto version = reinterpret_cast<VersionFn>(::dlsym(lib, "pagrinGetClientVersion"));
  auto sign = reinterpret_cast<SignFn>(::dlsym(lib, "pagrinDoSign"));
  ASSERT_TRUE(version && sign);
  const std::string otherThread = StrToNative(
      "<retcode>800</retcode><retmessage>" + std::string(host::kMessageOtherThreadCalling) +
      "</retmessage>");
  constexpr int kThreads = 4, kCalls = 2000;
  std::atomic<int> answered{0}, refused{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const bool asksVersion = (i + t) % 2 == 0;
        // Copied at once, as the header asks; no other thread's call frees it.
        const std::string answer =
            asksVersion ? version()
                        : sign("<r><filename>A</filename><signedPdfPath>/tmp/a.pdf</signedPdfPath>"
                               "<sign>AB</sign></r>");
        if (answer.find(otherThread) != std::string::npos) {
          ++refused;
        } else if (answer.find(asksVersion ? "<retcode>000</retcode>"
                                           : "<retcode>804</retcode>") != std::string::npos &&
                   answer.ends_with("</response>")) {
          ++answered;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(answered + refused, kThreads * kCalls);
  std::printf("%d answered, %d refused while another thread's call ran\n", answered.load(),
              refused.load());
  // Called alone again, everything is answered.
  EXPECT_NE(std::string(version()).find("<retcode>000</retcode>"), std::string::npos);
  ::dlclose(lib);
}

}  // namespace
}  // namespace pagrin
