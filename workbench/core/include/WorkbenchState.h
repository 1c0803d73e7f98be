// What the parts of one workbench share: its ports, the session's
// document-type records and host signing, the page store and the documents,
// the facts of the running session and the session's result.
//
// The session's result (Result, RetCode, RetMessage, Saved) changes only
// through SessionResult's operations; the save steps hand it SaveResult
// values.
#pragma once

#include <filesystem>
#include <string>

#include "HostSigning.h"
#include "SessionCodes.h"
#include "UScanFileInfo.h"
#include "UScanOriginalImg.h"
#include "UVuZUVDocs.h"
#include "WorkbenchPorts.h"

namespace pagrin::workbench {

// How the workbench is hosted: shown modally once per scan request of a host
// application (library), or as a program's main window that works on one
// untitled document at a time (program).
enum class WorkbenchMode { kLibrary, kProgram };

// The facts of the running session.
struct SessionFacts {
  WorkbenchMode mode = WorkbenchMode::kLibrary;
  int serialNo = 0;
  // 1 viewing existing PDFs, 2 a scan session.
  int opType = 1;
  NativeString signMode = kSignModeLocal;
  NativeString fileName;           // the document's title
  std::filesystem::path filePath;  // the output folder of local signing
  std::string prefix;              // the file-name prefix of local signing (UTF-8)
  NativeString cert;               // the certificate the PDFs are bound to
  // A save is running: operator commands are ignored, scanned pages wait.
  bool busy = false;
};

// What one save step hands back: its outcome with the code and message the
// session answers with.
struct SaveResult {
  bool ok = false;
  NativeString code;
  NativeString message;
};

// The session's result: its outcome, code and message as the session's
// owner reads them when the window has closed, and whether the pages are
// saved.
class SessionResult {
 public:
  bool Ok() const { return ok_; }
  bool Saved() const { return saved_; }
  const NativeString& Code() const { return code_; }
  const NativeString& Message() const { return message_; }

  // A session starts: no outcome yet, nothing saved.
  void Start() {
    ok_ = false;
    saved_ = false;
  }
  // The document was rebuilt: no outcome yet.
  void ClearOutcome() { ok_ = false; }
  // The pages changed since the last save.
  void PagesChanged() { saved_ = false; }
  void SetSaved(bool saved) { saved_ = saved; }
  // The code and message the session answers with; the outcome stays.
  void Answer(const NativeString& code, const NativeString& message) {
    code_ = code;
    message_ = message;
  }
  // A save step's result.
  void Take(const SaveResult& result) {
    ok_ = result.ok;
    code_ = result.code;
    message_ = result.message;
  }
  // The outcome alone, as a step left it.
  void SetOutcome(bool ok) { ok_ = ok; }
  // The result as a save step starts from it.
  SaveResult Current() const { return {ok_, code_, message_}; }

  // Keeps the outcome through a scope whose rebuilding of the document
  // would clear it, also when the scope ends with an exception.
  class KeepOutcome {
   public:
    explicit KeepOutcome(SessionResult& result) : result_(result), ok_(result.ok_) {}
    ~KeepOutcome() { result_.ok_ = ok_; }
    KeepOutcome(const KeepOutcome&) = delete;
    KeepOutcome& operator=(const KeepOutcome&) = delete;

   private:
    SessionResult& result_;
    bool ok_;
  };

 private:
  bool ok_ = false;
  bool saved_ = false;
  NativeString code_;
  NativeString message_;
};

// The shared state; the controller owns it.
struct WorkbenchState {
  WorkbenchState(WorkbenchPorts p, ScanFileInfoList& t, HostSigning& s)
      : ports(p), types(t), signing(s) {}
  WorkbenchState(const WorkbenchState&) = delete;
  WorkbenchState& operator=(const WorkbenchState&) = delete;

  WorkbenchPorts ports;
  // The session's document-type list (one record per category) and host
  // signing; both belong to the session's owner.
  ScanFileInfoList& types;
  HostSigning& signing;
  TScanOriginalImg store;
  TVuZUVList docs;
  SessionFacts session;
  SessionResult result;
};

}  // namespace pagrin::workbench
