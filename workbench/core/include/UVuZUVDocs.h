// The workbench's documents: the list of open documents with one active
// document, each document with its pages and its PDF engine, and each page
// with its scanned image, resolution and thumbnail.
//
// In a scan session a document holds the scanned pages; saving turns them into
// an image-only PDF carrying the extra information (`SavePDFBindScanner`) and
// signing puts the card's signature on it (`DoSign`). A page's scanned image is
// shared with the scanned-page store and the viewer (`SharedBitmap`): nothing
// here changes it in place, thumbnails and renderings are new bitmaps.
//
// The classes live in namespace UVuZUVDocs because the PDF engine has a page
// record of its own named TVuZUVPage; the list and the document are also
// reachable from namespace pagrin.
//
// Texts are GBK; file names are paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Bitmap.h"
#include "DeviceId.h"
#include "MemStream.h"
#include "UNativeString.h"
#include "UPDFTextInfo.h"
#include "UPageMarks.h"
#include "VuZUV.h"

namespace pagrin {

class TVuZUVSigner;

namespace UVuZUVDocs {

class TVuZUVList;
class TVuZUVDoc;
template <class Item>
void MoveSelection(Item*& active, Item* next);

// --- validation of existing PDFs ------------------------------------------------

// One non-standard font of a PDF. The name is UTF-8 (read from the PDF name's
// bytes as GBK).
class TMyFontItem {
 public:
  std::string FontName;
  bool IsEmbedded = false;
  bool IsSubsetted = false;
};

class TFontsInfo {
 public:
  int Count() const { return static_cast<int>(FList.size()); }
  TMyFontItem& Add(std::string FontName, bool IsEmbedded, bool IsSubsetted);
  // Raises std::out_of_range outside 0..Count-1.
  const TMyFontItem& Items(int Index) const { return *FList.at(static_cast<std::size_t>(Index)); }
  void Clear() { FList.clear(); }

 private:
  std::vector<std::unique_ptr<TMyFontItem>> FList;
};

// What a validation found out about a PDF. Fields a validation does not reach
// keep the values of the document's previous validation. Texts are GBK.
class TSignInfo {
 public:
  int sourceType = 0;     // 1: not written by this system (no fingerprint)
  NativeString validMsg;  // result code of the page-size check
  NativeString validTXT;  // its text
  int pagecount = 0;
  NativeString blankpage;   // per page "1" content, "0" blank or not testable; ","-joined
  NativeString resolution;  // per page the full-frame image's dpi, 0 without; ","-joined
  NativeString signStatus;  // "0" unsigned, "1" last signature verified, "2" it failed
  NativeString digest, sign, cert;  // of the last signature, hexadecimal
  NativeString certCN;
  NativeString certIC;     // certificate extension 1.3.6.1.4.1.5315.100.5.9
  NativeString certOwner;  // certificate extension 1.3.6.1.4.1.5315.100.5.11
  NativeString certQxqq, certQxqz;  // validity "yyyymmdd"
  NativeString signDatetime;        // "yyyymmddhhnnss"
  NativeString certFormatQxqq, certFormatQxqz;  // "yyyy年mm月dd日"
  NativeString signFormatDatetime;              // "yyyy年mm月dd日 hh时nn分ss秒"
  NativeString SigType, SigTypeCode;
  NativeString ExtraInfo;
  int SignOnPage = 0;  // page of the signature field; 0 or less without one
  // The field's place: in pixels of the page rendered with its longer side
  // 1920, top-left origin; without a page, as stored in PDF units.
  PageRect SignRect;
  Bitmap SignImg;  // the seal image
  TFontsInfo MyFontsInfo;
};

// True when one of the 14 standard font names occurs in the name (case-sensitive).
bool IsStandardFont(std::string_view FontName);
// The font dictionaries the pages use, in page order: each page's (inherited)
// /Resources /Font, and those of the form XObjects it draws, each font once.
// A malformed object raises the parser's error.
std::vector<VuZUVObjectPtr> FindPDFFonts(TVuZUVDocument& Doc);
// Facts about one font: false for an object that is no dictionary, one without
// a /BaseFont name, and a standard font. The subset flag is the "ABCDEF+"
// prefix, the embedded flag a /FontFile, /FontFile2 or /FontFile3 entry in the
// font descriptor.
bool GetPDFFontInfo(TVuZUVDocument& Doc, const TVuZUVBaseObject& Font, std::string& BaseFont,
                    bool& IsSubsetted, bool& IsEmbedded);
// Empties the list and adds the non-standard fonts of the document.
void CollectPDFFonts(TVuZUVDocument& Doc, TFontsInfo& Fonts);
// Fills the record from a signer holding a loaded PDF (FindSigOnLoad set):
// fonts, source, the page-size check (with the limit when it is above 0),
// blank pages and resolutions, and the last signature when it verifies.
void FillSignInfo(TVuZUVSigner& Signer, int Limit, TSignInfo& Info);
// Validates a PDF into Info. False with "807" and "PDF文件校验出错 [detail]" when
// it does not load, has no pages, cannot be shown (a PDF from elsewhere must
// render) or raises on the way; retCode and retMessage are untouched on success.
bool ValidPDFStream(TMemoryStream& Stream, int Limit, TSignInfo& Info, NativeString& retMessage,
                    NativeString& retCode);
bool ValidPDFFile(const std::filesystem::path& FileName, int Limit, TSignInfo& Info,
                  NativeString& retMessage, NativeString& retCode);

// --- documents ------------------------------------------------------------------

// A page's thumbnail was renewed or the page moved.
using TPageIcoChanged =
    std::function<void(TVuZUVList& Sender, int DocIndex, int PageIndex, const Bitmap& Ico)>;
using TOnDocPageIcoChanged =
    std::function<void(TVuZUVDoc& Sender, int PageIndex, const Bitmap& Ico)>;

// One page of a document (not the PDF engine's page record).
class TVuZUVPage {
 public:
  // Largest thumbnail, in pixels; smaller images are not enlarged.
  static constexpr int kIcoWidth = 75;
  static constexpr int kIcoHeight = 100;
  // Longer side of a loaded PDF page's rendering for the viewer.
  static constexpr int kPageImageSize = 1920;

  explicit TVuZUVPage(TVuZUVDoc& Doc);
  TVuZUVPage(const TVuZUVPage&) = delete;
  TVuZUVPage& operator=(const TVuZUVPage&) = delete;

  TVuZUVDoc& Doc() const { return *FDoc; }
  int Index() const { return FIndex; }
  // Page size in PDF units and the last rendering's size, for pages of a loaded PDF.
  int LogicWidth() const { return FLogicWidth; }
  int LogicHeight() const { return FLogicHeight; }
  int ImageWidth() const { return FImageWidth; }
  int ImageHeight() const { return FImageHeight; }

  // The thumbnail; empty until made.
  const Bitmap& IcoBmp() const { return FIcoBmp; }
  // The scanned image; null for a page of a loaded PDF.
  const SharedBitmap& ScanedBmp() const { return FScanedBmp; }
  // Null and empty images are ignored: the page keeps its image.
  void SetScanedBmp(SharedBitmap Bmp);

  bool Selected() const { return FSelected; }
  // Marked for removal; the document drops the page when it is saved.
  bool Deleted = false;
  int Resolution = 0;  // dots per inch of the page image
  TPageMarks& PageMarks() { return FPageMarks; }

  // Makes the thumbnail unless there is one (FourceGet makes it anyway): the
  // scanned image scaled into 75 x 100 pixels, or the loaded PDF page rendered
  // into that box. True only when a new thumbnail was made.
  bool GetIco(bool bShowSign, int ImageSmothing, bool FourceGet);
  // The full page image for the viewer: the scanned image itself (shared), or
  // the loaded PDF page rendered with its longer side 1920 pixels. The
  // document's CurrentBmp becomes the same image. False when there is none.
  bool GetPageBmp(SharedBitmap& aBmp, bool bShowSign, int ImageSmothing);

 private:
  friend class TVuZUVDoc;
  friend void MoveSelection<>(TVuZUVPage*& active, TVuZUVPage* next);
  // The resolution of the loaded page's full-frame image, 0 without one.
  int FullFrameImageResolution() const;

  TVuZUVDoc* FDoc;
  int FIndex = -1;
  int FLogicWidth = 0, FLogicHeight = 0;
  int FImageWidth = 0, FImageHeight = 0;
  Bitmap FIcoBmp;
  SharedBitmap FScanedBmp;
  bool FSelected = false;
  TPageMarks FPageMarks;
};

// One document: its pages, its PDF engine and its text-search state.
class TVuZUVDoc {
 public:
  // The fixed texts of the card signature on a saved document.
  static constexpr const char* kSigOwner = "某某进出口有限公司";
  static constexpr const char* kStampUsage = "报关";
  static constexpr const char* kSigName = "报关单附件";
  static constexpr const char* kSigReason = "本次申报真实有效";
  static constexpr const char* kSigLocation = "None";
  static constexpr const char* kCardCertURL = "TOKEN:SCACLIENT.DLL";
  static constexpr const char* kCertLoadFailedCode = "1011";
  static constexpr const char* kCertLoadFailed = "加载CA证书失败!";
  static constexpr const char* kSignFailedCode = "1012";

  explicit TVuZUVDoc(TVuZUVList& Owner);
  ~TVuZUVDoc();
  TVuZUVDoc(const TVuZUVDoc&) = delete;
  TVuZUVDoc& operator=(const TVuZUVDoc&) = delete;

  int Index() const { return FIndex; }
  const NativeString& Title() const { return FTitle; }
  const NativeString& FileID() const { return FFileID; }
  bool Modified() const { return FModified; }
  int Position = -1;  // free for the window's use
  // True while no PDF has been loaded into the engine (a scanned document stays Empty).
  bool Empty() const { return FEmpty; }
  bool Selected() const { return FSelected; }

  int Count() const { return static_cast<int>(FPages.size()); }
  // The page at Index, nullptr outside 0..Count-1.
  TVuZUVPage* Pages(int Index) const;
  TVuZUVPage& AddPage();

  TVuZUVPage* ActivePage() const { return FActivePage; }
  void SetActivePage(TVuZUVPage* Page);
  int ActiveIndex() const { return FActivePage == nullptr ? -1 : FActivePage->Index(); }
  // An index outside 0..Count-1 selects no page.
  void SetActiveIndex(int Index) { SetActivePage(Pages(Index)); }

  TVuZUVDocument& VuZUV() { return *FVuZUV; }
  // The engine's document stream: the PDF written by the last save or loaded last.
  TMemoryStream& PDFStream() { return FVuZUV->RawStream(); }
  // The image the last GetPageBmp produced.
  const SharedBitmap& CurrentBmp() const { return FCurrentBmp; }

  int LastMarkPageIndex = -1;  // free for the window's mark navigation
  int LastMarkIndex = -1;
  TPDFTextInfo& PDFTextInfo() { return FPDFTextInfo; }
  TPDFSearch& PDFSearch() { return FPDFSearch; }
  // What the last validation of a loaded PDF found.
  TSignInfo& SignInfo() { return FSignInfo; }

  TOnDocPageIcoChanged OnDocPageIcoChanged;
  // Raised when a page's marks change.
  std::function<void(TVuZUVDoc& Sender)> OnMarkChanged;

  // No active page, no pages, an empty engine, text and search state emptied;
  // Title, FileID, the save file name and Modified stay.
  void Clear();
  // Starts a document: Clear, then the title and the file it is saved to. Always true.
  bool CreatePDF(const NativeString& aTitle, const std::filesystem::path& aFileName);

  // Saves a scanned document: pages marked deleted are removed from the
  // document, the others' images are written as an image-only PDF (bilevel
  // pages JBIG2, grey and colour pages JPEG) with the extra information built
  // from the signer's certificate (hex DER, may be empty) and the scanner's
  // name. False when the certificate text is unusable or the PDF cannot be
  // written; the engine's ErrorMessage then says why and its stream is empty.
  // The scanner's device ID is looked up through `devices`.
  bool SavePDFBindScanner(const NativeString& aScannerName, const NativeString& acert,
                          IDeviceIdResolver& devices = DefaultDeviceIdResolver());
  // The same without extra information; also writes the file CreatePDF or
  // SaveToFile named, when there is one. False on any failure.
  bool SavePDF();
  // Writes the engine's stream to the file (through a temporary file); the
  // file becomes the save file name.
  bool SaveToFile(const std::filesystem::path& aFileName);
  bool SaveToStream(TMemoryStream& Stream);

  // Signs the document's PDF with the card (PIN CertPassword) and writes the
  // signed PDF to aFileName, which becomes the save file name. False with
  // "1011" when the card's certificate cannot be loaded, "1012" and the
  // signer's text when signing fails; nothing is written then. On success
  // retCode and retMessage are left as they were. A file error raises.
  bool DoSign(const std::filesystem::path& aFileName, const NativeString& CertPassword,
              const NativeString& filetypecode, const NativeString& filetype,
              NativeString& retCode, NativeString& retMessage);
  // The same with the signed PDF copied into aStream.
  bool DoSign(TMemoryStream& aStream, const NativeString& CertPassword,
              const NativeString& filetypecode, const NativeString& filetype,
              NativeString& retCode, NativeString& retMessage);

  // Loads an existing PDF after validating it into SignInfo (a failed
  // validation leaves its "807" code and text but does not stop the load).
  // False with "806" when the PDF cannot be loaded.
  bool LoadPDF(const NativeString& aFileID, const NativeString& aTitle, TMemoryStream& aStream,
               NativeString& retCode, NativeString& retMessage);
  bool LoadPDF(const NativeString& aFileID, const NativeString& aTitle,
               const std::filesystem::path& aFileName, NativeString& retCode,
               NativeString& retMessage);
  // Loads the file only when it validates with the page-size limit; "804" and
  // the engine's text when it then does not load.
  bool LoadPDFWithValid(const std::filesystem::path& aFileName, int ValidSize,
                        NativeString& retCode, NativeString& retMessage);

  // True when the page texts are read for every page.
  bool CanSearch() const { return FPDFTextInfo.Count() == Count(); }
  // Reads every page's text runs once.
  void PrepareSearch();
  // Searches the page texts (see TPDFSearch::DoSearch).
  int DoSearch(const NativeString& aValue);

  // Renews the missing thumbnails of pages FirstIndex..LastIndex and reports
  // each new one (document event, then the list's).
  void RefreshPagesIco(int FirstIndex, int LastIndex, int ImageSmothing);
  // Moves a page by neighbour swaps; the list's thumbnail event reports each
  // position a step started from, then newIndex. The active page stays.
  void MoveItem(int oldIndex, int newIndex);
  // Removes the page; the active page becomes none when it was this one.
  void DeleteItem(int Index);

 private:
  friend class TVuZUVList;
  friend class TVuZUVPage;
  friend void MoveSelection<>(TVuZUVDoc*& active, TVuZUVDoc* next);
  // Empties the engine and removes the pages marked deleted, last to first.
  void DropDeletedPages();
  // Adds every page's image to the emptied engine and writes the PDF; the
  // engine's stream is left empty when that fails.
  bool GenerateFromPages();
  // The signer steps shared by both DoSign forms; the signed PDF is in
  // `signer` on success.
  bool SignWithCard(TVuZUVSigner& signer, const NativeString& CertPassword,
                    const NativeString& filetypecode, const NativeString& filetype,
                    NativeString& retCode, NativeString& retMessage);
  void RaisePageIcoChanged(int PageIndex, const Bitmap& Ico);
  // Adds one page per PDF page of the loaded engine and marks the document loaded.
  void AdoptLoadedPages();
  // Clear, validate, load: the steps both LoadPDF forms share.
  bool LoadValidated(const NativeString& aFileID, const NativeString& aTitle,
                     const std::function<void()>& validate, const std::function<bool()>& load,
                     NativeString& retCode, NativeString& retMessage);
  void ReindexFrom(int First);

  TVuZUVList* FOwner;
  int FIndex = -1;
  NativeString FTitle;
  NativeString FFileID;
  bool FModified = false;
  std::filesystem::path FSaveFileName;
  bool FEmpty = true;
  bool FSelected = false;
  std::vector<std::unique_ptr<TVuZUVPage>> FPages;
  TVuZUVPage* FActivePage = nullptr;
  std::unique_ptr<TVuZUVDocument> FVuZUV;
  SharedBitmap FCurrentBmp;
  TPDFTextInfo FPDFTextInfo;
  TPDFSearch FPDFSearch;
  TSignInfo FSignInfo;
};

// The open documents, in order, with one active document.
class TVuZUVList {
 public:
  TVuZUVList() = default;
  ~TVuZUVList() { Clear(); }
  TVuZUVList(const TVuZUVList&) = delete;
  TVuZUVList& operator=(const TVuZUVList&) = delete;

  int Count() const { return static_cast<int>(FDocs.size()); }
  // The document at Index, nullptr outside 0..Count-1.
  TVuZUVDoc* Docs(int Index) const;

  TVuZUVDoc* ActiveDoc() const { return FActiveDoc; }
  void SetActiveDoc(TVuZUVDoc* Doc);
  int ActiveIndex() const { return FActiveDoc == nullptr ? -1 : FActiveDoc->Index(); }
  // An index outside 0..Count-1 makes no document active.
  void SetActiveIndex(int Index) { SetActiveDoc(Docs(Index)); }

  TPageIcoChanged OnPageIcoChanged;

  // Appends a new document; the active document does not change.
  TVuZUVDoc& Add();
  // Removes the document; afterwards no document is active.
  void Delete(int Index);
  // No active document; every document freed, first to last.
  void Clear();

 private:
  std::vector<std::unique_ptr<TVuZUVDoc>> FDocs;
  TVuZUVDoc* FActiveDoc = nullptr;
};

}  // namespace UVuZUVDocs

using UVuZUVDocs::CollectPDFFonts;
using UVuZUVDocs::FillSignInfo;
using UVuZUVDocs::FindPDFFonts;
using UVuZUVDocs::GetPDFFontInfo;
using UVuZUVDocs::IsStandardFont;
using UVuZUVDocs::TFontsInfo;
using UVuZUVDocs::TMyFontItem;
using UVuZUVDocs::TOnDocPageIcoChanged;
using UVuZUVDocs::TSignInfo;
using UVuZUVDocs::TPageIcoChanged;
using UVuZUVDocs::TVuZUVDoc;
using UVuZUVDocs::TVuZUVList;
using UVuZUVDocs::ValidPDFFile;
using UVuZUVDocs::ValidPDFStream;

}  // namespace pagrin
