// Scan requests: the request's form, its document types, the modal session
// and the answer in the shape of the form.
#include <exception>
#include <string>

#include "HostFrame.h"
#include "HostRequests.h"
#include "SessionCodes.h"

namespace pagrin::host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCodeAbandoned = workbench::kCodeAbandoned;
constexpr const char* kCodeNotScanned = workbench::kCodeNotScanned;
// The root's child count that selects the single-document form.
constexpr int kSingleFormChildren = 6;

enum class ScanForm { kList, kSingle };

struct ScanOutcome {
  NativeString code = kCodeSuccess;
  NativeString message;
  ScanForm form = ScanForm::kList;
};

// List form: retdata/filetypelist with one filetype per record, empty when the
// session gave no files (abandoned, nothing scanned, or no window at all).
std::string ListAnswer(const ScanOutcome& outcome, const ScanFileInfoList& types,
                       bool withDigests) {
  Response response;
  response.SetResult(outcome.code, outcome.message);
  XMLNode list = response.RetData().AddChild("filetypelist");
  const bool noFiles = outcome.code == kCodeAbandoned || outcome.code == kCodeNotScanned ||
                       outcome.code == kCodeUnknownError;
  for (std::size_t i = 0; !noFiles && i < types.Count(); ++i) {
    const TScanFileInfo& record = types[i];
    XMLNode item = list.AddChild("filetype");
    item.SetAttribute("filetypecode", NativeToStr(record.FileTypeCode));
    item.SetAttribute("filetype", NativeToStr(record.FileType));
    item.SetAttribute("SaveFileName", NativeToStr(record.SaveFileName));
    if (withDigests) item.SetAttribute("digest", NativeToStr(record.Digest));
  }
  return response.Text();
}

// Single form (and a request whose form is not known): two sibling retdata
// holding the first record's SaveFileName and digest.
std::string SingleAnswer(const ScanOutcome& outcome, const ScanFileInfoList& types) {
  Response response;
  response.SetResult(outcome.code, outcome.message);
  const bool any = !types.Empty();
  response.RetData().AddChild("SaveFileName").SetText(any ? NativeToStr(types[0].SaveFileName) : "");
  response.AddRetData().AddChild("digest").SetText(any ? NativeToStr(types[0].Digest) : "");
  return response.Text();
}

void SetOutcome(ScanOutcome& outcome, const char* code, const char* utf8Message) {
  outcome.code = code;
  outcome.message = StrToNative(utf8Message);
}

// Adds the record read, or gives the reason it cannot be: a value that
// cannot be read, or a type name that GBK cannot hold as the host sent it.
// Type names become the names of the signed files and backup copies, so such
// a name would write another file, or one file for two types.
std::string AddRecord(bool read, const NativeString& code, const NativeString& name,
                      bool nameExact, ScanFileInfoList& types) {
  if (!read) return kMessageScanMissing;
  if (!nameExact) return NotGbkNameMessage("filetype");
  types.Add(code, name);
  return {};
}

// One record per element of the list; the reason (887) at the first child
// that cannot be read or when there is none, else "". Records before a
// failing child stay.
std::string ReadListRecords(XMLNode root, ScanFileInfoList& types) {
  XMLNode list = root.ChildNodes("filetypelist");
  if (!list.HasChildNodes()) return kMessageScanMissing;
  for (XMLNode child : list.Children()) {
    NativeString code, name;
    bool nameExact = true;
    const bool read = ReadRequestAttribute(child, "filetypecode", code) &&
                      ReadRequestAttribute(child, "filetype", name, nameExact);
    std::string refusal = AddRecord(read, code, name, nameExact, types);
    if (!refusal.empty()) return refusal;
  }
  return {};
}

std::string ReadSingleRecord(XMLNode root, ScanFileInfoList& types) {
  NativeString code, name;
  bool nameExact = true;
  const bool read = ReadRequestValue(root, "filetypecode", code) &&
                    ReadRequestValue(root, "filetype", name, nameExact);
  return AddRecord(read, code, name, nameExact, types);
}

}  // namespace

std::string HostRequests::QbDoScan(int32_t aSerialNo, const char* data) {
  return ScanRequest(data, aSerialNo, false);
}

std::string HostRequests::DoScan(const char* data) { return ScanRequest(data, 0, true); }

std::string HostRequests::ScanRequest(const char* data, int32_t serial, bool fromDoScan) {
  ScanOutcome outcome;
  // Until the form is known, DoScan answers in the single shape.
  outcome.form = fromDoScan ? ScanForm::kSingle : ScanForm::kList;
  const auto answer = [&] {
    return outcome.form == ScanForm::kList ? ListAnswer(outcome, types_, fromDoScan)
                                           : SingleAnswer(outcome, types_);
  };
  if (busy_) {
    // The running session's records stay as they are.
    SetOutcome(outcome, kCodeUnknownError, kMessageSessionRunning);
    return answer();
  }
  try {
    // The previous session ends here, even when this request fails.
    types_.Clear();
    TMyXML request;
    if (!LoadRequest(data, request)) {
      SetOutcome(outcome, kCodeScanBadXml, kMessageScanBadXml);
      return answer();
    }
    XMLNode root = request.RootNode();
    // A value that cannot be read leaves its start value: "1", "", "".
    NativeString signmode = "1", filepath, filename;
    bool filepathExact = true;
    ReadRequestValue(root, "signmode", signmode);
    ReadRequestValue(root, "filepath", filepath, filepathExact);
    ReadRequestValue(root, "filename", filename);

    // Any six child nodes, counted after the three reads above added the
    // missing ones, make the single-document form.
    const bool single = fromDoScan && root.ChildCount() == kSingleFormChildren;
    outcome.form = single ? ScanForm::kSingle : ScanForm::kList;
    std::string refusal = single ? ReadSingleRecord(root, types_) : ReadListRecords(root, types_);
    // The folder of local signing, refused like a type name GBK cannot hold.
    if (refusal.empty() && !filepathExact) refusal = NotGbkNameMessage("filepath");
    NativeString cert;
    if (refusal.empty() &&
        ((signmode != workbench::kSignModeLocal && !ReadRequestValue(root, "cert", cert)) ||
         (signmode == "1" && !ReadRequestValue(root, "filename", filename))))
      refusal = kMessageScanMissing;
    if (!refusal.empty()) {
      SetOutcome(outcome, kCodeScanMissing, refusal.c_str());
      return answer();
    }
    RunScanSession(signmode, filename, filepath, cert, outcome.code, outcome.message, serial);
  } catch (const ScanWindowUnavailable& e) {
    SetOutcome(outcome, kCodeUnknownError, e.what());
  } catch (const std::exception&) {
    SetOutcome(outcome, kCodeUnknownError, kMessageUnknownError);
  }
  return answer();
}

void HostRequests::RunScanSession(const NativeString& signmode, const NativeString& fileName,
                                  const NativeString& filePath, const NativeString& cert,
                                  NativeString& code, NativeString& message, int32_t serial) {
  IScanWorkbench& workbench = workbench_();
  busy_ = true;
  try {
    workbench.DoScan(signmode, fileName, fs::path(NativeToStr(filePath)), cert, code, message,
                     serial);
  } catch (...) {
    busy_ = false;
    throw;
  }
  busy_ = false;
}

}  // namespace pagrin::host
