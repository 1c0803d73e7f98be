// The ports the controller's own layer can serve: the settings store and the
// card behind the CA client library.
#include "WorkbenchPorts.h"

#include <exception>

#include "MyEpCAWrapper.h"
#include "UVuZUVDocs.h"
#include "WorkbenchSettings.h"

namespace pagrin::workbench {

// Serves the controller's settings and card ports from the program's own layer. Each
// RegistryWorkbenchSettings method forwards to the matching free pagrin settings function; the
// backup path is read through LoadBakPathScan. CaClientCard builds a TMyEpCAWrapper for each
// certificate read and succeeds only when GetCertHex returns kOk. A std::exception from the
// wrapper turns into false. Both SignDocument overloads hand the document, PIN and type straight
// to the document's DoSign: one writes to a file, the other to a memory stream.
int RegistryWorkbenchSettings::LoadBarWidth() { return pagrin::LoadBarWidth(); }
void RegistryWorkbenchSettings::SaveBarWidth(int width) { pagrin::SaveBarWidth(width); }
std::string RegistryWorkbenchSettings::LoadDefPath() { return pagrin::LoadDefPath(); }
void RegistryWorkbenchSettings::SaveDefPath(const std::string& path) { pagrin::SaveDefPath(path); }
std::string RegistryWorkbenchSettings::LoadBakPath() { return pagrin::LoadBakPathScan(); }

bool CaClientCard::ReadCertificate(const NativeString& pin, NativeString& certHex) {
  try {
    TMyEpCAWrapper card;
    return card.GetCertHex(pin, certHex) == TMyEpCAWrapper::kOk;
  } catch (const std::exception&) {
    return false;  // no library: no certificate
  }
}

bool CaClientCard::SignDocument(UVuZUVDocs::TVuZUVDoc& doc, const std::filesystem::path& file,
                                const NativeString& pin, const NativeString& typeCode,
                                const NativeString& typeName, NativeString& retCode,
                                NativeString& retMessage) {
  return doc.DoSign(file, pin, typeCode, typeName, retCode, retMessage);
}

bool CaClientCard::SignDocument(UVuZUVDocs::TVuZUVDoc& doc, TMemoryStream& out,
                                const NativeString& pin, const NativeString& typeCode,
                                const NativeString& typeName, NativeString& retCode,
                                NativeString& retMessage) {
  return doc.DoSign(out, pin, typeCode, typeName, retCode, retMessage);
}

}  // namespace pagrin::workbench
