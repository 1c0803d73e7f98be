// Sign requests: the host's signature values written into the documents the
// last scan request prepared, one document (single form) or any number by
// document-type code (list form).
#include <algorithm>
#include <cctype>
#include <exception>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "AtomicFile.h"
#include "HostFrame.h"
#include "HostRequests.h"

namespace pagrin::host {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void SetResult(Response& response, const char* code, const std::string& utf8Message) {
  response.SetResult(code, StrToNative(utf8Message));
}

// The refusal of a host name that would not stay one file-name component.
std::string BadNamePartMessage(const char* field) {
  return std::string("参数格式错误。") + field +
         " 必须是单个文件名，不能含有路径分隔符或控制字符，也不能是“.”、“..”或临时文件的名字";
}

// A value the host sends for a file name, and whether GBK holds it as sent.
struct NamePart {
  const char* field;
  const NativeString& value;
  bool exact;
};

// Why a name part cannot become part of a file name, or "" when it can: empty,
// or one file-name component that GBK holds as the host sent it.
std::string NamePartRefusal(const NamePart& part) {
  if (!part.exact) return NotGbkNameMessage(part.field);
  if (!part.value.empty() && !IsFileNameComponent(NativeToStr(part.value)))
    return BadNamePartMessage(part.field);
  return {};
}

// One child of the list as the host sent it; whether GBK holds its filetype
// and signedPdfName as sent.
struct SignItem {
  NativeString code, type, name, sign;
  bool typeExact = true, nameExact = true;
};

bool ReadSignItem(XMLNode child, SignItem& item) {
  return ReadRequestAttribute(child, "filetypecode", item.code) &&
         ReadRequestAttribute(child, "filetype", item.type, item.typeExact) &&
         ReadRequestAttribute(child, "signedPdfName", item.name, item.nameExact) &&
         ReadRequestAttribute(child, "sign", item.sign);
}

// The name of the file a child is signed into: its `signedPdfName`, else
// `<filename>_<filetype>.pdf`.
NativeString SignedFileName(const SignItem& item, const NativeString& id) {
  return item.name.empty() ? id + "_" + item.type + ".pdf" : item.name;
}

// The refusal of a list two of whose children name one file: the second
// document would replace the first, and both be answered as written.
std::string SameFileMessage(const NativeString& name) {
  return "参数格式错误。filetypelist 中有多个文档要写入同一个文件：" + NativeToStr(name);
}

// The name fields of every readable child that would become a file name part:
// `signedPdfName`, else `filename` and `filetype`; and the names they make,
// one file per child. Returns the refusal of the first that cannot, or "".
std::string FirstNamePartRefusal(XMLNode list, const NamePart& filename) {
  std::unordered_set<NativeString> names;
  for (XMLNode child : list.Children()) {
    SignItem item;
    if (!ReadSignItem(child, item)) continue;  // answered in order later
    std::string refusal;
    if (!item.name.empty()) {
      refusal = NamePartRefusal({"signedPdfName", item.name, item.nameExact});
    } else {
      refusal = NamePartRefusal(filename);
      if (refusal.empty()) refusal = NamePartRefusal({"filetype", item.type, item.typeExact});
    }
    if (!refusal.empty()) return refusal;
    const NativeString name = SignedFileName(item, filename.value);
    if (!names.insert(name).second) return SameFileMessage(name);
  }
  return {};
}

// The records by code, the first of equal codes (as FindScanFileInfo finds
// it), so that a list of any length looks each code up at a fixed cost.
class RecordsByCode {
 public:
  explicit RecordsByCode(ScanFileInfoList& types) {
    for (std::size_t i = 0; i < types.Count(); ++i)
      byCode_.emplace(types[i].FileTypeCode, &types[i]);  // keeps the first
  }
  TScanFileInfo* Find(const NativeString& code) const {
    const auto it = byCode_.find(code);
    return it == byCode_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<NativeString, TScanFileInfo*> byCode_;
};

// One child of the list: its document signed into `folder` and listed in
// `answered`, the result set to the signing's. False when the list ends here.
bool SignListChild(const RecordsByCode& records, workbench::HostSigning& signing,
                   XMLNode child, const NativeString& id, const fs::path& folder,
                   Response& response, XMLNode answered) {
  SignItem item;
  if (!ReadSignItem(child, item)) {
    SetResult(response, kCodeSignBadValue, kMessageBadFileTypeChild);
    return false;
  }
  item.name = SignedFileName(item, id);
  TScanFileInfo* record = records.Find(item.code);
  if (record == nullptr) {
    SetResult(response, kCodeSignBadValue,
              "参数格式错误。【" + NativeToStr(item.code) + "】读取PDF流出错");
    return false;
  }
  fs::path fullName = NativeToStr(item.name);
  int64_t length = 0;
  NativeString code, message;
  bool ok = false;
  try {
    ok = signing.DoSign(id, item.sign, folder, fullName, length, code, message, *record);
  } catch (const std::system_error& e) {
    // Documents signed before stay listed; this one is not.
    SetResult(response, workbench::HostSigning::kCodeWriteFailed,
              workbench::HostSigning::WriteFailedMessage(e, folder / fullName));
    return false;
  }
  response.SetResult(code, message);
  XMLNode element = answered.AddChild("filetype");
  element.SetAttribute("filetypecode", NativeToStr(item.code));
  element.SetAttribute("filetype", NativeToStr(item.type));
  element.SetAttribute("fileLength", std::to_string(length));
  element.SetAttribute("signedPdfFullName", fullName.string());
  return ok;
}

}  // namespace

bool RequestHasFileTypeList(const char* data) {
  TMyXML request;
  if (!LoadRequest(data, request)) return false;
  for (XMLNode child : request.RootNode().Children())
    if (Lower(child.NodeName()) == "filetypelist") return true;
  return false;
}

std::string HostRequests::DoSign(const char* data) {
  const bool list = RequestHasFileTypeList(data);
  if (busy_) {
    // Refused in the shape of the form, with nothing signed.
    Response response(!list);
    SetResult(response, kCodeUnknownError, kMessageSessionRunning);
    if (!list) response.RetData().AddChild("fileLength").SetText("0");
    return response.Text();
  }
  return list ? SignList(data) : SignSingle(data);
}

std::string HostRequests::SignSingle(const char* data) {
  Response response;
  SetResult(response, kCodeUnknownError, kMessageUnknownError);
  XMLNode fileLength = response.RetData().AddChild("fileLength");
  fileLength.SetText("0");
  try {
    TMyXML request;
    if (!LoadRequest(data, request)) {
      SetResult(response, kCodeSignBadXml, kMessageSignBadXml);
      return response.Text();
    }
    XMLNode root = request.RootNode();
    NativeString id, path, sign;
    bool pathExact = true;
    if (!ReadRequestValue(root, "filename", id) ||
        !ReadRequestValue(root, "signedPdfPath", path, pathExact) ||
        !ReadRequestValue(root, "sign", sign)) {
      SetResult(response, kCodeSignBadValue, kMessageSignMissing);
      return response.Text();
    }
    if (!pathExact) {
      SetResult(response, kCodeSignBadValue, NotGbkNameMessage("signedPdfPath"));
      return response.Text();
    }
    if (types_.Empty()) {
      SetResult(response, kCodeNoDigest, kMessageNoDigest);
      return response.Text();
    }
    int64_t length = 0;
    NativeString code, message;
    // The path is used as the host gives it.
    const fs::path target(NativeToStr(path));
    try {
      signing_.DoSign(id, sign, target, length, code, message, types_[0]);
    } catch (const std::system_error& e) {
      SetResult(response, workbench::HostSigning::kCodeWriteFailed,
                workbench::HostSigning::WriteFailedMessage(e, target));
      return response.Text();
    }
    response.SetResult(code, message);
    fileLength.SetText(std::to_string(length));
  } catch (const std::exception&) {
    // A write error, or anything else unexpected: the prefilled answer stands.
    SetResult(response, kCodeUnknownError, kMessageUnknownError);
  }
  return response.Text();
}

std::string HostRequests::SignList(const char* data) {
  Response response(false);
  SetResult(response, kCodeUnknownError, kMessageUnknownError);
  try {
    TMyXML request;
    if (!LoadRequest(data, request)) {
      SetResult(response, kCodeSignBadXml, kMessageSignBadXml);
      return response.Text();
    }
    XMLNode root = request.RootNode();
    NativeString id, folder;
    bool idExact = true, folderExact = true;
    if (!ReadRequestValue(root, "filename", id, idExact) ||
        !ReadRequestValue(root, "signedPdfPath", folder, folderExact)) {
      SetResult(response, kCodeSignBadValue, kMessageSignMissing);
      return response.Text();
    }
    // Exact name: another spelling finds an empty element here.
    XMLNode list = root.ChildNodes("filetypelist");
    if (!list.HasChildNodes()) {
      SetResult(response, kCodeSignBadValue, kMessageNoFileTypeList);
      return response.Text();
    }
    XMLNode answered = response.AddRetData().AddChild("filetypelist");
    // The folder and the names are checked for every document before any
    // file is written.
    const std::string refusal = folderExact
                                    ? FirstNamePartRefusal(list, {"filename", id, idExact})
                                    : NotGbkNameMessage("signedPdfPath");
    if (!refusal.empty()) {
      SetResult(response, kCodeSignBadValue, refusal);
      return response.Text();
    }
    const fs::path folderPath(NativeToStr(folder));
    const RecordsByCode records(types_);
    for (XMLNode child : list.Children()) {
      if (!SignListChild(records, signing_, child, id, folderPath, response, answered)) break;
    }
  } catch (const std::exception&) {
    // Documents already written stay listed; the answer is the unknown error.
    SetResult(response, kCodeUnknownError, kMessageUnknownError);
  }
  return response.Text();
}

}  // namespace pagrin::host
