// No command of the workbench window reaches the paths in this unit: viewing
// existing PDFs (ViewPDF with its loads), the PDF check (CheckPDF), first-page
// thumbnails and their copy-out (GetPdfThumb, GetPdfThumbResponse), the digest
// without a document-type record (GetDigestStream), the scanner's
// initialisation (InitScanner), the modeless show (ShowMe), the second scan
// variant with its save (DoScanVx, VxSave) and the controller's two forms of
// embedding a host signature (DoSign). They are kept working and tested, on
// the shared workbench state, for hosts and programs that call them directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "CategoryStrip.h"
#include "DocumentSaver.h"
#include "ScanSession.h"
#include "WorkbenchState.h"

namespace pagrin::workbench {

class UnreachedPaths {
 public:
  // Result codes of these paths.
  static constexpr const char* kCodeViewFailed = "804";
  static constexpr const char* kCodeCheckFailed = "803";
  static constexpr const char* kCodeThumbEmptyStream = "802";
  static constexpr const char* kCodeThumbNotLoaded = "803";
  static constexpr const char* kCodeThumbNoPage = "804";
  static constexpr const char* kCodeThumbWriteFailed = "805";
  static constexpr const char* kCodeThumbNoFile = "801";
  static constexpr const char* kCodeCopyNoThumb = "804";
  static constexpr const char* kCodeCopyBadLength = "805";
  static constexpr const char* kCodeCopyFailed = "800";
  static constexpr const char* kCodeScannerInitFailed = "803";
  static constexpr const char* kCodeVxCertFailed = "820";
  static constexpr const char* kCodeVxSaveFailed = "821";
  static constexpr const char* kCodeVxSignFailed = "822";
  static constexpr const char* kShowModeless = "1";
  static constexpr const char* kVxNoSignature = "1";

  UnreachedPaths(WorkbenchState& state, CategoryStrip& strip, ScanSession& session,
                 DocumentSaver& saver);
  UnreachedPaths(const UnreachedPaths&) = delete;
  UnreachedPaths& operator=(const UnreachedPaths&) = delete;

  // --- viewing existing PDFs -----------------------------------------------------------
  // Opens a PDF in view mode: `PDFMode` 0 for the file `filePath`, else the
  // caller's `PDFStream`; `fileName` is the title. showMode "1" shows the
  // window without blocking and loads the document at once; any other value
  // shows it modally and loads from the window's event loop, returning when
  // the window closes. The outcome is the session's code and message. The
  // stream is read only during the call.
  void ViewPDF(const NativeString& showMode, int PDFMode, const NativeString& fileName,
               const std::filesystem::path& filePath, TMemoryStream* PDFStream, bool bAppend);
  // The load a modal view posts to itself; it runs once per request and
  // only while ViewPDF has not returned.
  void WMViewPDF();
  // With bAppend, an open document titled `title` only gets its tab
  // activated; else every document is closed first. A PDF that does not load
  // leaves no document and gives "804" "解析PDF出错" with an error box.
  bool LoadViewPDFStream(const NativeString& title, TMemoryStream& stream, bool bAppend,
                         NativeString& retMessage, NativeString& retCode);
  bool LoadViewPDFFile(const NativeString& title, const std::filesystem::path& file, bool bAppend,
                       NativeString& retMessage, NativeString& retCode);

  // --- checks and thumbnails ---------------------------------------------------------------
  // Validates a PDF into SignInfo (bCheckSign and bCheckValid are not used).
  // The file form answers "803" "载入文件出错" when the file cannot be read.
  bool CheckPDF(TMemoryStream& PDFStream, bool bCheckSign, bool bCheckValid, int validPageSize,
                TSignInfo& SignInfo, NativeString& retCode, NativeString& retMessage);
  bool CheckPDF(const std::filesystem::path& PDFFile, bool bCheckSign, bool bCheckValid,
                int validPageSize, TSignInfo& SignInfo, NativeString& retCode,
                NativeString& retMessage);
  // A JPEG (quality JpgQuality) of the first page fitted into MaxSize pixels
  // is kept as the thumbnail; PdfLen is its length. With OutFileName it is
  // written to that file instead of being kept.
  bool GetPdfThumb(TMemoryStream& PDFStream, int MaxSize, int JpgQuality, int& PdfLen,
                   NativeString& retCode, NativeString& retMessage);
  bool GetPdfThumb(const std::filesystem::path& OutFileName, TMemoryStream& PDFStream, int MaxSize,
                   int JpgQuality, int& PdfLen, NativeString& retCode, NativeString& retMessage);
  bool GetPdfThumb(const std::filesystem::path& OutFileName, const std::filesystem::path& PDFFile,
                   int MaxSize, int JpgQuality, int& PdfLen, NativeString& retCode,
                   NativeString& retMessage);
  // Copies the kept thumbnail into the caller's `len` bytes at Buffer and
  // forgets it; nothing is written unless len is exactly its length.
  void GetPdfThumbResponse(uint8_t* Buffer, int len, NativeString& retCode,
                           NativeString& retMessage);
  const TMemoryStream& PdfThumbStream() const { return thumbStream_; }

  // --- digest, scanner, showing ---------------------------------------------------------------
  // Step 1 of two-step signing without a document-type record.
  bool GetDigestStream(const NativeString& fileName, const NativeString& acert,
                       const NativeString& signdatetime, const NativeString& filetypecode,
                       const NativeString& filetype, TMemoryStream& pdfStream, NativeString& digest,
                       NativeString& retCode, NativeString& retMessage);
  bool InitScanner(NativeString& retCode, NativeString& retMessage);
  void ShowMe();

  // --- the second scan-session variant ----------------------------------------------------------
  // As DoScan with the local-signing save mode, the scanner chosen once
  // (ShowScanSetup "1": the dialog every time) and the document titled
  // `filename`. Its save is VxSave. The caller's PIN is wiped when the
  // session ends, saved or not.
  bool DoScanVx(const NativeString& ShowScanSetup, const NativeString& signmode,
                const NativeString& certpin, const NativeString& filename, NativeString& retCode,
                NativeString& retMessage);
  // Saves every category into the result list (signed with the card unless
  // the sign mode is "1") and closes the window. The caller's PIN is wiped
  // once used.
  void VxSave();
  TVuZUVResults& VxResults() { return vxResults_; }

  // --- host signatures ----------------------------------------------------------------------
  // Embeds a host signature into the record's prepared PDF and writes it
  // (HostSigning). A file that cannot be written is answered as the host
  // interface answers it: "800" with the system's reason and the file.
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFileName, int64_t& FileLen, NativeString& retCode,
              NativeString& retMessage, TScanFileInfo& ScanFileInfo);
  // The same into folder `aFolder` under the name `signedPdfFullName`, which
  // comes back as the full path.
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFolder, std::filesystem::path& signedPdfFullName,
              int64_t& FileLen, NativeString& retCode, NativeString& retMessage,
              TScanFileInfo& ScanFileInfo);

 private:
  // What a view request asked for, while ViewPDF runs.
  struct ViewRequest {
    int pdfMode = 0;
    NativeString fileName;
    std::filesystem::path filePath;
    TMemoryStream* stream = nullptr;  // the caller's, during ViewPDF only
    bool append = false;
    bool pending = false;  // its load has not run
  };

  bool LoadViewPDF(const NativeString& title, bool bAppend,
                   const std::function<bool(TVuZUVDoc&, NativeString&, NativeString&)>& load,
                   NativeString& retMessage, NativeString& retCode);
  // The first page of `doc` as the kept thumbnail; raises when it cannot be made.
  void KeepThumbnail(TVuZUVDoc& doc, int MaxSize, int JpgQuality);
  // Every category with pages in bar order, until one fails.
  void VxSaveCategories(const NativeString& cert);
  // One category's PDF into the result list; false when it failed.
  bool VxSaveCategory(int category, const NativeString& cert);

  WorkbenchState& state_;
  CategoryStrip& strip_;
  ScanSession& session_;
  DocumentSaver& saver_;
  ViewRequest viewRequest_;
  TMemoryStream thumbStream_;
  NativeString vxSignMode_;
  NativeString vxCertPin_;
  NativeString vxFileName_;
  TVuZUVResults vxResults_;
};

}  // namespace pagrin::workbench
