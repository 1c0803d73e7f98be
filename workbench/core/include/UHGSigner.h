// The two-step signer session: a host that holds the signing key itself signs
// the workbench's documents in two steps.
//
// Step 1 (GetDigest) prepares a signature update in a document's PDF with the
// host's certificate and hands back the SHA-1 digest the host must sign; step 2
// (DoSign) writes the host's signature value into the prepared update and saves
// the signed file. The record forms keep the prepared PDF and its signer in the
// document-type record, so every type of a session can be signed, any number of
// times; the record-less forms keep one signer in the session itself.
//
// The session id is one value for the whole session: the id given to the last
// successful step 1, empty after Clear and after a failed step 1. A step 2 with
// another id answers "尚未获取摘要", so after a save loop whose last step 1
// failed every sign request of the session is refused until a step 1 succeeds.
//
// All texts are GBK; file names are UTF-8 paths with "/" as separator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "MemStream.h"
#include "UNativeString.h"
#include "UScanFileInfo.h"
#include "VuZUVSigner.h"

namespace pagrin {

class THGSigner {
 public:
  THGSigner() { Clear(); }
  ~THGSigner() { Clear(); }
  THGSigner(const THGSigner&) = delete;
  THGSigner& operator=(const THGSigner&) = delete;

  // Step 1 for one document type. `aCert` is the signer's certificate as hex
  // DER, `aSignDatetime` "yyyymmddhhnnss", `PDFStream` the document's PDF. The
  // record gets a new signer (its old one is freed) and, on success, a copy of
  // the prepared PDF. True with the digest and "获取摘要成功"; false with the
  // signer's message and an empty digest (certificate text that is no hex and
  // a time that is no date included), or with "PDF数据错误，无法载入" and
  // `retDigest` unchanged when the signer raises.
  bool GetDigest(const NativeString& aID, const NativeString& aCert,
                 const NativeString& aSignDatetime, const NativeString& aFiletypecode,
                 const NativeString& aFiletype, TMemoryStream& PDFStream, NativeString& retDigest,
                 NativeString& retMessage, TScanFileInfo& ScanFileInfo);
  // The same with the session's own signer.
  bool GetDigest(const NativeString& aID, const NativeString& aCert,
                 const NativeString& aSignDatetime, const NativeString& aSigTypeCode,
                 const NativeString& aFiletype, TMemoryStream& PDFStream, NativeString& retDigest,
                 NativeString& retMessage);

  // Step 2 for one record: signs the record's prepared PDF afresh with the
  // host's value (`aSignHash`, hex) and writes it to `aFileName`, replacing a
  // regular file of that name through a temporary file and a rename. True with
  // "加签成功" and the file's length in `FileLen`; false with `FileLen` 0 and
  // "尚未获取摘要" (another id, or no step 1), "存储路径不合法，不能含有空字符"
  // (a zero byte in the name, which the system would cut the name at),
  // "存储路径不存在(<folder>/)",
  // "加签失败" (a value that is not hex, longer than the placeholder holds, or
  // does not verify, or a record whose step 1 failed) or
  // "覆盖文件失败，文件被占用(<file>)" (the target exists and is no regular file)
  // or "覆盖文件失败，<the system's reason>(<file>)" (the target cannot be
  // examined: a name too long for the file system, no permission).
  // An error while writing the file (disk full, access denied) raises
  // std::system_error to the caller; the old target is then untouched.
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFileName, int64_t& FileLen, NativeString& retMessage,
              TScanFileInfo& ScanFileInfo);
  // The same with the session's own signer, signing its current document.
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFileName, int64_t& FileLen, NativeString& retMessage);

  // Empties the session id and frees the session's own signer.
  void Clear();

  const NativeString& ID() const { return fID; }

 private:
  // Loads the PDF into the signer, sets the stamp and runs step 1.
  bool PrepareDigest(TVuZUVSigner& signer, const NativeString& aID, const NativeString& aCert,
                     const NativeString& aSignDatetime, const NativeString& aTypeCode,
                     const NativeString& aFiletype, TMemoryStream& PDFStream,
                     NativeString& retDigest, NativeString& retMessage,
                     TMemoryStream* preparedCopy);
  // Checks the target folder, embeds the value (after `restore` refills the
  // signer's output) and writes the file.
  bool SignAndSave(TVuZUVSigner& signer, const TMemoryStream* restore, const NativeString& aID,
                   const NativeString& aSignHash, const std::filesystem::path& aFileName,
                   int64_t& FileLen, NativeString& retMessage);

  NativeString fID;
  std::unique_ptr<TVuZUVSigner> fVuZUVSigner;  // used only by the record-less forms
};

}  // namespace pagrin
