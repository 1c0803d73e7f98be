// The library's exports and its life cycle.
//
// Nothing Qt-related happens at load: the loader's lock is held then, and a
// missing display would end the host inside dlopen. The session's non-GUI
// state (records, results, host signing, settings) is made at the first
// export call; the QApplication (when the host has none) at the first scan
// request that reaches its session, and a workbench window for each such
// session, on the calling thread. The library stays mapped after dlclose
// (-z nodelete); at process exit its exit handler and its destructor free the
// non-GUI state, and never touch Qt.
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <openssl/crypto.h>
#include <cstdlib>
#include <functional>
#include <string>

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

// The window of one scan session and what it drives (the scanner with its
// TWAIN session, the card): made when the session starts and freed as soon as
// it ends, on the session's thread, while the application it ran in certainly
// exists. Nothing of Qt is left for the library to free at exit, when Qt's own
// statics may already be gone (those a later session made first are destroyed
// before any exit handler the library registered earlier).
struct SessionWindow {
  SessionWindow(ScanFileInfoList& types, workbench::HostSigning& signing,
                workbench::IWorkbenchSettings& settings)
      : port(scaner),
        window(new TfrmScanCtrl(types, signing, port, settings, card, DefaultDeviceIdResolver())) {}
  // A widget the host deleted meanwhile is not deleted again.
  ~SessionWindow() { delete window.data(); }
  SessionWindow(const SessionWindow&) = delete;
  SessionWindow& operator=(const SessionWindow&) = delete;

  TMyScaner scaner;
  ScannerPort port;
  workbench::CaClientCard card;
  QPointer<TfrmScanCtrl> window;
};

// Runs each scan session in a window of its own. What outlives a session (the
// records, the host signing, the settings, the remembered PIN) is not the
// window's.
struct SessionWindows final : IScanWorkbench {
  SessionWindows(ScanFileInfoList& t, workbench::HostSigning& s, workbench::IWorkbenchSettings& w)
      : types(t), signing(s), settings(w) {}

  bool DoScan(const NativeString& signmode, const NativeString& fileName,
              const std::filesystem::path& filePath, const NativeString& licFile,
              NativeString& retCode, NativeString& retMessage, int aSerialNo) override {
    const SessionWindow session(types, signing, settings);
    return session.window->DoScan(signmode, fileName, filePath, licFile, retCode, retMessage,
                                  aSerialNo);
  }

  ScanFileInfoList& types;
  workbench::HostSigning& signing;
  workbench::IWorkbenchSettings& settings;
};

// The module's state: one per loaded library. None of it is a Qt object.
struct Module {
  workbench::RegistryWorkbenchSettings settings;
  ScanFileInfoList types;
  TVuZUVResults results;  // kept for the library's lifetime; no request uses it
  workbench::HostSigning signing{settings};
  SessionWindows windows{types, signing, settings};
  // A scan session has found its application and installed the Qt services.
  bool servicesInstalled = false;
  // The sessions run in the library's own application.
  bool ownApplication = false;
  HostRequests requests{types, signing, [this]() -> IScanWorkbench& { return Workbench(); }};

  ~Module();
  // The sessions' windows, once an application to run them in is there.
  IScanWorkbench& Workbench();
  // Runs one request of the host.
  std::string Run(const std::function<std::string()>& request);
};

// The library's own application, for a host without one: made at the first
// scan session, on its thread, when a display platform is there. It serves
// every later session and is never deleted: no window of the library outlives
// its session, and deleting an application at exit would run Qt's teardown
// after Qt's statics of later sessions are gone. The process's end frees it.
void MakeOwnApplication() {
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
  new QApplication(argc, argv);
  // Closing our window must never end the host's event loops.
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's dialogs (the folder picker) in the operator's language; a host
  // with its own application decides that itself.
  InstallQtTranslations(QLocale::system());
}

// The application the windows need: the host's, when it is a widgets
// application on this thread; else ours. Once a session has run, an
// application that is gone (the host's, ended) is not replaced.
IScanWorkbench& Module::Workbench() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    if (servicesInstalled) throw ScanWindowUnavailable(kWindowGone);
    MakeOwnApplication();
    ownApplication = true;
  } else {
    if (qobject_cast<QApplication*>(app) == nullptr) throw ScanWindowUnavailable(kNotWidgetsApp);
    if (app->thread() != QThread::currentThread()) throw ScanWindowUnavailable(kOtherThread);
  }
  if (!servicesInstalled) {
    InstallQtServices();
    servicesInstalled = true;
  }
  return windows;
}

// In the library's own application no thread of Qt's pool runs between the
// host's calls: the threads the pool started for a request's images (a
// session's pages, a sign request's stamp) are ended with the request, so
// that none runs on while exit destroys Qt's statics. (The threads of Qt's
// platform plugin, such as xcb's event reader, are made with the application
// and run until the process ends; they are Qt's.) Not inside a running
// session (a host dispatching events calls again), and never in a host's own
// application, whose pool is the host's.
std::string Module::Run(const std::function<std::string()>& request) {
  struct QtWorkEnds {
    Module& module;
    ~QtWorkEnds() {
      if (module.ownApplication && !module.requests.Busy())
        QThreadPool::globalInstance()->waitForDone();
    }
  } ends{*this};
  return request();
}

Module::~Module() {
  types.Clear();
  results.Clear();
}

Module* gModule = nullptr;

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
  return pagrin::host::Answer([&] {
    pagrin::host::Module& module = pagrin::host::TheModule();
    return module.Run([&] { return module.requests.QbDoScan(aSerialNo, data); });
  });
}

PAGRIN_EXPORT const char* pagrinDoScan(const char* data) {
  return pagrin::host::Answer([&] {
    pagrin::host::Module& module = pagrin::host::TheModule();
    return module.Run([&] { return module.requests.DoScan(data); });
  });
}

PAGRIN_EXPORT const char* pagrinDoSign(const char* data) {
  return pagrin::host::Answer([&] {
    pagrin::host::Module& module = pagrin::host::TheModule();
    return module.Run([&] { return module.requests.DoSign(data); });
  });
}
