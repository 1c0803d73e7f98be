// The library's exports and its life cycle.
//
// Nothing Qt-related happens at load: the loader's lock is held then, and a
// missing display would end the host inside dlopen. The session's non-GUI
// state (records, results, host signing, settings) is made at the first
// export call; the QApplication (when the host has none) and the hidden
// workbench window at the first scan request that reaches its session, on
// the calling thread. The library stays mapped after dlclose (-z nodelete);
// at process exit its exit handlers and its destructor free all of it.
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <openssl/crypto.h>
#include <cstdlib>
#include <memory>

#include "DeviceId.h"
#include "DisplayProbe.h"
#include "HostFrame.h"
#include "HostRequests.h"
#include "HostSigning.h"
#include "ModuleInfo.h"
#include "ScannerPort.h"
#include "QtServices.h"
#include "QtTranslations.h"
#include "UMyScaner.h"
#include "UScanFileInfo.h"
#include "UfrmInputPassword.h"
#include "UfrmScanCtrl.h"
#include "UnGlobalFun.h"
#include "WorkbenchPorts.h"
#include "pagrinScanCtrl.h"

namespace pagrin::host {
namespace {

constexpr const char* kNoDisplay =
    "没有可用的显示环境（未设置DISPLAY、WAYLAND_DISPLAY或QT_QPA_PLATFORM），无法打开扫描窗口";
constexpr const char* kDisplayUnreachable =
    "无法连接DISPLAY或WAYLAND_DISPLAY指定的显示环境，无法打开扫描窗口";
constexpr const char* kNotWidgetsApp = "宿主程序的Qt应用对象不支持窗口，无法打开扫描窗口";
constexpr const char* kOtherThread = "扫描请求必须在宿主程序的Qt主线程上调用";
constexpr const char* kWindowGone = "宿主程序的Qt应用对象已结束，无法打开扫描窗口";

const ModuleVersionRecord kVersion(
    ModuleVersion::Of(PAGRIN_FILE_VERSION), ModuleVersion::Of(PAGRIN_PRODUCT_VERSION));

std::string VersionAnswer() {
  Response response;
  response.SetResult(kCodeSuccess, "");
  XMLNode data = response.RetData();
  data.AddChild("version").SetText(NativeToStr("VER" + GetModuleVersionStr()));
  data.AddChild("builddate").SetText(NativeToStr(GetModuleBuildDate()));
  return response.Text();
}

void TearDownGuiAtExit();

// Exit handlers run last registered first, and the library's destructor after
// all of them. Registered after the first session, the teardown of the window
// and of our application runs while everything Qt (and the PIN dialog) set up
// until then still exists. Only once: a host that runs many sessions would
// otherwise pile up one handler per session.
void RegisterTearDownAtExit() {
  static const bool registered = std::atexit(TearDownGuiAtExit) == 0;
  (void)registered;
}

// The window and what it drives; made on the thread of the first scan session.
struct ScanWindow final : IScanWorkbench {
  ScanWindow(ScanFileInfoList& types, workbench::HostSigning& signing,
             workbench::IWorkbenchSettings& settings)
      : port(scaner),
        window(new TfrmScanCtrl(types, signing, port, settings, card, DefaultDeviceIdResolver())) {}
  ~ScanWindow() override { delete window.data(); }

  bool DoScan(const NativeString& signmode, const NativeString& fileName,
              const std::filesystem::path& filePath, const NativeString& licFile,
              NativeString& retCode, NativeString& retMessage, int aSerialNo) override {
    struct AfterSession {
      ~AfterSession() { RegisterTearDownAtExit(); }
    } after;
    return window->DoScan(signmode, fileName, filePath, licFile, retCode, retMessage, aSerialNo);
  }

  TMyScaner scaner;
  ScannerPort port;
  workbench::CaClientCard card;
  QPointer<TfrmScanCtrl> window;
};

// The module's state: one per loaded library.
struct Module {
  workbench::RegistryWorkbenchSettings settings;
  ScanFileInfoList types;
  TVuZUVResults results;  // kept for the library's lifetime; no request uses it
  workbench::HostSigning signing{settings};
  std::unique_ptr<ScanWindow> window;
  QApplication* ownApp = nullptr;
  HostRequests requests{types, signing, [this]() -> IScanWorkbench& { return Workbench(); }};

  ~Module();
  IScanWorkbench& Workbench();
  // Frees the window, and the application when the library made it.
  void TearDownGui();
};

// The application the window needs: the host's, when it is a widgets
// application on this thread; else ours, when a display platform is there.
void EnsureApplication(QApplication*& ownApp) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    switch (ProbeDisplay()) {
      case DisplayState::kNoneSet:
        throw ScanWindowUnavailable(kNoDisplay);
      case DisplayState::kUnreachable:
        throw ScanWindowUnavailable(kDisplayUnreachable);
      case DisplayState::kNamedPlatform:
      case DisplayState::kReachable:
        break;
    }
    static int argc = 1;
    static char arg0[] = "pagrinScanCtrl";
    static char* argv[] = {arg0, nullptr};
    ownApp = new QApplication(argc, argv);
    // Closing our window must never end the host's event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's dialogs (the folder picker) in the operator's language; a host
    // with its own application decides that itself.
    InstallQtTranslations(QLocale::system());
    return;
  }
  if (qobject_cast<QApplication*>(app) == nullptr) throw ScanWindowUnavailable(kNotWidgetsApp);
  if (app->thread() != QThread::currentThread()) throw ScanWindowUnavailable(kOtherThread);
}

IScanWorkbench& Module::Workbench() {
  if (!window) {
    EnsureApplication(ownApp);
    InstallQtServices();
    window = std::make_unique<ScanWindow>(types, signing, settings);
  } else {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || window->window.isNull()) throw ScanWindowUnavailable(kWindowGone);
    if (app->thread() != QThread::currentThread()) throw ScanWindowUnavailable(kOtherThread);
  }
  return *window;
}

void Module::TearDownGui() {
  if (!window) return;
  // The PIN is remembered only by the window's dialogs.
  ForgetRememberedPin();
  // When the host's application is gone, its widgets cannot be deleted any more.
  if (QCoreApplication::instance() != nullptr)
    window.reset();
  else
    (void)window.release();
  delete ownApp;
  ownApp = nullptr;
}

Module::~Module() {
  TearDownGui();
  types.Clear();
  results.Clear();
}

Module* gModule = nullptr;

void TearDownGuiAtExit() {
  if (gModule != nullptr) gModule->TearDownGui();
}

void FreeModule() {
  delete gModule;
  gModule = nullptr;
}

Module& TheModule() {
  if (gModule == nullptr) {
    // The records hold OpenSSL objects. OpenSSL cleans up in an exit handler
    // of its own; set up first, it runs after ours, which frees the records.
    OPENSSL_init_crypto(0, nullptr);
    gModule = new Module;
    std::atexit(FreeModule);
  }
  return *gModule;
}

// Process detach: the library stays mapped, so this runs at exit, after the
// exit handlers; what they left is freed here.
__attribute__((destructor)) void DoneModule() {
  FreeModule();
  FreeResultBuffer();
}

}  // namespace
}  // namespace pagrin::host

#define PAGRIN_EXPORT extern "C" __attribute__((visibility("default")))

PAGRIN_EXPORT const char* pagrinGetClientVersion(void) {
  return pagrin::host::Answer([] {
    pagrin::host::TheModule();
    return pagrin::host::VersionAnswer();
  });
}

PAGRIN_EXPORT const char* pagrinQbDoScan(int32_t aSerialNo, const char* data) {
  return pagrin::host::Answer(
      [&] { return pagrin::host::TheModule().requests.QbDoScan(aSerialNo, data); });
}

PAGRIN_EXPORT const char* pagrinDoScan(const char* data) {
  return pagrin::host::Answer([&] { return pagrin::host::TheModule().requests.DoScan(data); });
}

PAGRIN_EXPORT const char* pagrinDoSign(const char* data) {
  return pagrin::host::Answer([&] { return pagrin::host::TheModule().requests.DoSign(data); });
}
