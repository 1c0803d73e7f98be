// The host side of the end-to-end host programs: a program without Qt that
// loads libpagrinScanCtrl.so the way a host application does and drives whole
// scan-and-save sessions through its exports. The window and its dialogs are
// clicked through by the driver plugin (loaded first, so that the library's
// QApplication arms it); the pages come from the simulated TWAIN manager and
// the card is the SoftHSM2 test card. The host signs the returned digests
// itself with the card's key (from the card's PKCS#12 twin).
//
// The library is loaded once per process and stays loaded until exit; the
// host's home, settings and output folders live in a temporary folder that is
// removed at exit, after the library's own exit handlers.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "E2eDriver.h"
#include "OpenSslHandles.h"
#include "SimTwain.h"
#include "pdf/CaTestSupport.h"

namespace pagrin::test {

// --- the loaded pieces -------------------------------------------------------------------

using QbDoScanFn = const char* (*)(int32_t, const char*);
using DataFn = const char* (*)(const char*);
using VersionFn = const char* (*)(void);
using SetPagesFn = void (*)(int, const SimPage*, int);
using ViolationsFn = int (*)(void);
using LastViolationFn = const char* (*)(void);

// The manager, the driver and the library with the functions the host calls.
struct Loaded {
  Loaded();
  void* dsm = nullptr;
  void* driver = nullptr;
  void* lib = nullptr;
  VersionFn version = nullptr;
  QbDoScanFn qbDoScan = nullptr;
  DataFn doScan = nullptr;
  DataFn doSign = nullptr;
  driver_set_script_fn setScript = nullptr;
  driver_result_fn result = nullptr;
  SetPagesFn setPages = nullptr;
  ViolationsFn violations = nullptr;
  LastViolationFn lastViolation = nullptr;
};

// The host's world: its own home, the card, the card's key; loaded once.
struct World {
  World();
  void LoadKey();

  const TempDir& dir;
  const TestToken& token;
  std::string certHex;
  EvpPkeyPtr key;
  std::unique_ptr<Loaded> loaded;
};

World& TheWorld();
Loaded& Lib();
// A folder `name` in the host's home, made when missing.
std::filesystem::path HostFolder(const std::string& name);

// --- requests and answers ----------------------------------------------------------------

// A request as hosts send it: GBK with its XML declaration.
std::string GbkRequest(const std::string& utf8);

// An answer read back as UTF-8.
struct Answer {
  std::string text;
  pugi::xml_document doc;
  std::string code, message;
  pugi::xml_node data;
};
std::unique_ptr<Answer> ReadAnswer(const char* gbk);

// Runs an export while the driver follows `script`; the driver's outcome (its
// failures, one a line) once the export returned goes to `driver`.
std::unique_ptr<Answer> DrivenCall(const std::string& script,
                                   const std::function<const char*()>& call, std::string& driver);
// The same; the driver must finish the script.
std::unique_ptr<Answer> Session(const std::string& script,
                                const std::function<const char*()>& call);

std::vector<std::string> AttributeNames(pugi::xml_node n);

struct Type {
  std::string code, name;
};
inline const std::vector<Type> kTypes{{"00000001", "发票"}, {"00000002", "装箱清单"}};

// A list-form scan request with the card's certificate.
std::string ListRequest(const std::string& signmode, const std::filesystem::path& folder,
                        const std::string& filename, const std::vector<Type>& types);

// Pages of the next scans: each scan transfers the whole batch.
void Pages(std::vector<SimPage> pages);
SimPage Page(int kind, int dpi);

// The host's signature value: RSA PKCS#1 v1.5 over DigestInfo(SHA-1, digest).
std::string SignDigest(const std::string& digestHex);

// --- driver scripts ----------------------------------------------------------------------

// The scan dialog: the supported model, bilevel, 300 dpi; waits until the
// strip holds `stripCount` pages. With `askClear` the question about the
// pages already there is answered No.
std::string ScanSteps(int stripCount, bool askClear);
// The window is up.
inline const std::string kStart = "limit 30000\nvisible frmScanCtrl\n";
// Closes the window, giving up the unsaved pages.
inline const std::string kCloseAbandoning = "click btnCloseMnu\nanswer 尚未保存 | Yes\n";
// Saves in digest mode and confirms the message.
inline const std::string kSaveDigests = "click btnSave\nmodal FrmMsgInfo\nclick btn_ok\n";
// Saves locally into the offered folder with the card's PIN.
std::string SaveLocallySteps();

// --- checks on written files -------------------------------------------------------------

std::string FileText(const std::filesystem::path& p);
// The outside tools accept the file; its pages and images are as scanned
// (bilevel pages JBIG2, grey pages JPEG); its signature verifies over the
// byte ranges; `digest` (when given) is SHA-1 of them.
void CheckSignedPdf(const std::filesystem::path& pdf, int pages, const std::string& digest);
std::vector<std::filesystem::path> PdfsIn(const std::filesystem::path& folder);

}  // namespace pagrin::test
