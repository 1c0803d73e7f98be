// Arbitrary bytes as the host's scan and sign requests, through the request
// logic with a scan window that reports a finished session: every answer is
// GBK XML that parses again, and no request writes a file (nothing was
// prepared to sign).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzLimits.h"
#include "HostRequests.h"
#include "UMyXML.h"
#include "WorkbenchPorts.h"
#include "workbench/WorkbenchSettingsTestSupport.h"

using namespace pagrin;

namespace {

// A session that ends at once with the request's own values echoed back.
class EchoWindow : public host::IScanWorkbench {
 public:
  explicit EchoWindow(ScanFileInfoList& types) : types_(types) {}
  bool DoScan(const NativeString& signmode, const NativeString& fileName,
              const std::filesystem::path&, const NativeString& licFile, NativeString& retCode,
              NativeString& retMessage, int) override {
    for (std::size_t i = 0; i < types_.Count(); ++i) {
      types_[i].SaveFileName = fileName;
      types_[i].Digest = licFile;
    }
    retCode = signmode;
    retMessage = fileName;
    return true;
  }

 private:
  ScanFileInfoList& types_;
};

void CheckAnswer(const std::string& answer) {
  if (!answer.starts_with("<?xml version=\"1.0\" encoding=\"GBK\"?>")) std::abort();
  TMyXML again;
  again.LoadFromString(answer);
  if (again.RootNode().NodeName() != "response") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInputBytes) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));

  static test::FakeSettings settings;
  ScanFileInfoList types;
  workbench::HostSigning signing(settings);
  EchoWindow window(types);
  host::HostRequests requests(types, signing, [&]() -> host::IScanWorkbench& { return window; });
  CheckAnswer(requests.QbDoScan(1, text.c_str()));
  CheckAnswer(requests.DoScan(text.c_str()));
  CheckAnswer(requests.DoSign(text.c_str()));
  return 0;
}
