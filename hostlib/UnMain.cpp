// The library's exports and its life cycle.
#include "pagrinScanCtrl.h"

#include "HostFrame.h"
#include "UnGlobalFun.h"
#include "ModuleInfo.h"

namespace pagrin::host {
namespace {

const ModuleVersionRecord kVersion(
    ModuleVersion::Of(PAGRIN_FILE_VERSION), ModuleVersion::Of(PAGRIN_PRODUCT_VERSION));

std::string VersionAnswer() {
  Response response;
  response.SetResult(kCodeSuccess, "");
  TMyXMLNode data = response.RetData();
  data.AddChild("version").SetText(NativeToStr("VER" + GetModuleVersionStr()));
  data.AddChild("builddate").SetText(NativeToStr(GetModuleBuildDate()));
  return response.Text();
}

// Process detach: free what the library owns.
__attribute__((destructor)) void DoneModule() { FreeResultBuffer(); }

}  // namespace
}  // namespace pagrin::host

extern "C" __attribute__((visibility("default"))) const char* pagrinGetClientVersion(void) {
  return pagrin::host::Answer(pagrin::host::VersionAnswer);
}
