// The PDF document: one PDF file held in memory with its cross-reference
// entries, page list and the records of an incremental update.
//
// VuZUV.cpp      data, life cycle, page queries
// VuZUVReader.cpp loading: cross-reference tables and streams, catalog, page tree, object access
// VuZUVPage.cpp  page records, image records and the page-content interpreter
// VuZUVWriter.cpp image-PDF writer, fingerprint and the update primitives
// VuZUVRender.cpp rendering, page text, blank-page test and size check
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "MemStream.h"
#include "UNativeString.h"
#include "VuZUVParser.h"
#include "VuZUVRenderer.h"
#include "VuZUVTypes.h"

namespace pagrin {

class Bitmap;

// One cross-reference entry, or one object appended to or deleted from the file
// in the current update.
class TVuZUVObject {
 public:
  int64_t StreamOffset = 0;  // where "N G obj" begins; 0 for free entries
  int32_t Index = 0;         // object number
  uint16_t Revision = 0;     // generation number
  uint16_t Status = 0;       // 0 read, 1 appended in this update, 2 deleted
  bool FreeObject = false;
  bool Compressed = false;  // inside an object stream
  int32_t HostObjectID = 0;
  int32_t IndexInHostObject = 0;
};

// Object numbers and generations of the cross-reference entries.
inline constexpr uint16_t kObjStatusRead = 0;
inline constexpr uint16_t kObjStatusAppended = 1;
inline constexpr uint16_t kObjStatusDeleted = 2;

// A page rectangle of whole PDF units: Left/Top = lower-left x/y, Right/Bottom = upper-right x/y.
struct PdfIntRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const PdfIntRect&) const = default;
};

// One XObject drawn by a page's content stream.
class TVuZUVDrawedXObjectInfo {
 public:
  NativeString ObjectName;  // with its leading "/"
  int32_t ImageDrawWidth = 0;
  int32_t ImageDrawHeight = 0;
};

// One image XObject listed in a page's resources.
class TMyPDFXObjectInfo {
 public:
  int32_t ObjectID = -1;
  NativeString ObjectName;  // resource key without "/"
  int32_t FilterType = -1;
  int32_t EncodedLength = 0;  // -1 when the stream has no /Length
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  int32_t ImageDrawWidth = 0;
  int32_t ImageDrawHeight = 0;
  int32_t ImageComponentNumber = 1;
  int32_t ImagePixelFormat = 0;  // bits per component
  int32_t ImageResolution = 0;
  // Raw size over encoded size; 0 when the encoded length is not above 0.
  double ImageCompressRatio() const;
};

class TVuZUVPage {
 public:
  TVuZUVPage() = default;
  TVuZUVPage(const TVuZUVPage&) = delete;
  TVuZUVPage& operator=(const TVuZUVPage&) = delete;

  bool FDocumentSourceUnknown = true;
  int32_t Index = 0;  // the page's object number
  PdfIntRect MediaBox;
  int32_t Rotate = 0;
  int32_t ImageCount = -1;  // -1 until analysed

  int32_t PageFullFrameImageID() const { return FPageFullFrameImageID; }
  bool ScannedPage() const { return FScannedPage; }

  // Interprets the content and records the XObjects it draws (the drawn list is emptied first).
  void DoParsePageContent(std::string_view aPageContent, bool UnknownSource);
  void AddImageXObject(std::unique_ptr<TMyPDFXObjectInfo> aXObjectInfo);
  // 1-based; nullptr outside 1..ImageCount.
  TMyPDFXObjectInfo* GetImageXObjectInfo(int32_t aIndex) const;
  const std::vector<std::unique_ptr<TVuZUVDrawedXObjectInfo>>& DrawedXObjects() const {
    return FDrawedXObjectList;
  }

 private:
  int32_t FPageFullFrameImageID = -1;
  bool FScannedPage = false;
  std::vector<std::unique_ptr<TMyPDFXObjectInfo>> FImageXObjectList;
  std::vector<std::unique_ptr<TVuZUVDrawedXObjectInfo>> FDrawedXObjectList;
};

// The clock the writer takes its dates from (seconds since the epoch).
using PdfClock = std::function<std::time_t()>;

class TVuZUVDocument {
 public:
  // The six digits appended to the image data before the fingerprint is hashed.
  static constexpr std::string_view kFingerPrintSalt = "582731";
  // Producer written into the document information.
  static constexpr std::string_view kProducer = "VuZUV SDK 3.0";

  // QPLEnabled True also creates the page renderer through the installed factory
  // (VuZUVRenderer.h); without a factory the document has no renderer.
  explicit TVuZUVDocument(bool QPLEnabled = false);
  ~TVuZUVDocument();
  TVuZUVDocument(const TVuZUVDocument&) = delete;
  TVuZUVDocument& operator=(const TVuZUVDocument&) = delete;

  void Clear();

  // --- the whole file -------------------------------------------------------
  TMemoryStream& RawStream() { return FStream; }
  const TMemoryStream& RawStream() const { return FStream; }
  bool QPLEnabled() const { return FQPLEnabled; }
  // The page renderer, or nullptr when the document has none.
  VuZUVPageRenderer* QPL() const { return FQPL.get(); }
  void SetClock(PdfClock clock) { FClock = std::move(clock); }

  const NativeString& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(NativeString v) { FErrorMessage = std::move(v); }
  const NativeString& PDFVersion() const { return FPDFVersion; }
  const NativeString& PDFKeyWord() const { return FPDFKeyWord; }
  bool UseXRefStream() const { return FUseXrefStream; }
  void SetUseXRefStream(bool v) { FUseXrefStream = v; }
  // True unless the loaded file carries the system's fingerprint. The
  // fingerprint (a hash of the first page's image) is looked for at the first
  // question after a load, not by the load itself.
  bool UnkownSource();
  const NativeString& DocumentID() const { return FDocumentID; }
  void SetDocumentID(NativeString v) { FDocumentID = std::move(v); }
  const NativeString& DocumentProducer() const { return FDocumentProducer; }
  const NativeString& DocumentTitle() const { return FDocumentTitle; }
  const NativeString& DocumentSubject() const { return FDocumentSubject; }
  int32_t LastID() const { return FLastID; }
  void SetLastID(int32_t v) { FLastID = v; }
  int32_t RootID() const { return FRootID; }
  void SetRootID(int32_t v) { FRootID = v; }
  int32_t InfoID() const { return FInfoID; }
  void SetInfoID(int32_t v) { FInfoID = v; }
  int32_t EncryptID() const { return FEncryptID; }
  // True when a trailer of the loaded file names /Encrypt (a reference or a
  // dictionary): the file's strings and streams are encrypted.
  bool Encrypted() const { return FEncrypted; }
  int32_t AcroFormID() const { return FAcroFormID; }
  int32_t PagesID() const { return FPagesID; }
  int32_t OutlinesID() const { return FOutlinesID; }
  int32_t NamesID() const { return FNamesID; }
  int32_t ExtraInfoID() const { return FExtraInfoID; }
  const NativeString& ExtraInfo() const { return FExtraInfo; }
  void SetExtraInfo(NativeString v) { FExtraInfo = std::move(v); }
  int32_t PageCount() const { return FPageCount; }
  int64_t StreamSize() const { return FStreamSize; }
  int64_t XrefOffset() const { return FXrefOffset; }
  // Bytes looked at while the last load located its cross-reference data (the
  // pass back over the bytes after the file's last structure, and the data at
  // each offset that a "startxref", /Prev or /XRefStm names), so that tests can
  // check this grows with the file, whatever its tail holds.
  int64_t XrefSearchBytes() const { return FXrefSearchBytes; }
  int32_t OldVersionCount() const { return static_cast<int32_t>(FOldVersionSize.size()); }
  int32_t PDFCheckPerPageSizeLimit() const { return FPDFCheckPerPageSizeLimit; }
  void SetPDFCheckPerPageSizeLimit(int32_t v) { FPDFCheckPerPageSizeLimit = v; }
  const NativeString& PDFCheckResultCode() const { return FPDFCheckResultCode; }
  void SetPDFCheckResultCode(NativeString v) { FPDFCheckResultCode = std::move(v); }
  const NativeString& PDFCheckResultText() const { return FPDFCheckResultText; }
  void SetPDFCheckResultText(NativeString v) { FPDFCheckResultText = std::move(v); }
  bool UpdateMode() const { return FUpdateMode; }
  const std::vector<std::unique_ptr<TVuZUVObject>>& Xref() const { return FXref; }
  const std::vector<std::unique_ptr<TVuZUVObject>>& AppendedObjects() const {
    return FAppendedObjects;
  }
  const std::vector<std::unique_ptr<TVuZUVPage>>& Pages() const { return FPages; }

  // --- page queries (1-based page numbers) ----------------------------------
  PdfIntRect getPageMediaBox(int32_t PageNo) const;
  int32_t GetPageWidth(int32_t PageNo) const;
  int32_t GetPageHeight(int32_t PageNo) const;
  int32_t GetPageRotate(int32_t PageNo) const;
  int32_t GetPageID(int32_t PageNo) const;
  int32_t GetPageImageCount(int32_t PageNO);
  int32_t GetPageFullFrameImageIndex(int32_t PageNO);
  TMyPDFXObjectInfo* GetPageImageInfoByIndex(int32_t PageNO, int32_t aIndex) const;
  int32_t GetPageImageResolutionByIndex(int32_t aPageNo, int32_t aIndex) const;
  int32_t GetPageImageBPPByIndex(int32_t aPageNo, int32_t aIndex) const;
  double GetPageImageCompressRatioByIndex(int32_t aPageNo, int32_t aIndex) const;
  // Filter kind (TVuZUVFilterTypes ordinal) of the image as the image object finds it; -1 when
  // the page, the index or the object is bad.
  int32_t GetPageImageEncoderByIndex(int32_t PageNO, int32_t aIndex);
  // Decodes the image into aBMP; false when the page, the index or the image is bad.
  bool GetPageImageByIndex(int32_t PageNO, int32_t aIndex, Bitmap& aBMP);
  // The page's content streams, inflated and joined with one blank.
  std::string GetPageContent(int32_t PageNo);

  // --- rendering, page text and checks (VuZUVRender.cpp) ----------------------
  // round(MaxSize / max(width, height) * 72), halves to even: the resolution at which
  // the longer side of the page is MaxSize pixels; 0 for a bad page or a page without size.
  int32_t GetPageDPI(int32_t PageNo, int32_t MaxSize) const;
  // Renders the page with its longer side MaxSize pixels into aBMP (24 bits); form
  // fields shown or hidden for this and later renderings; ImageSmothing 0 = off.
  // False without a renderer, for a bad page or resolution, or when rendering fails
  // (ErrorMessage then holds the renderer's text when it gave one). Never throws.
  bool GetPageRenderedImage(int32_t PageNO, int32_t MaxSize, bool bSignatureVisible,
                            int32_t ImageSmothing, Bitmap& aBMP);
  // The earlier form: smoothing on, only the first form field hidden, the JBIG2
  // decoder switch left alone.
  bool GetPageRenderedImage_old(int32_t PageNo, int32_t MaxSize, Bitmap& aBMP);
  // One line per text run: "Font",colour,size,x1,y1,x2,y2,x3,y3,x4,y4,"text" (GBK),
  // points in PDF units with y from the bottom: 1 lower left, 2 upper right,
  // 3 upper left, 4 lower right; colour is always 0. False without a renderer or
  // for a page outside the renderer's pages.
  bool GetPageTextInfo(int32_t PageNo, std::vector<NativeString>& Texts);
  // The page's plain text (GBK), trimmed; empty without a renderer or for a bad page.
  NativeString GetPagePlainText(int32_t PageNo);
  // 1 blank, 0 not blank, -1 bad page number, -999 without a renderer.
  int32_t IsBlankPage(int32_t aPageNo);
  // Stores the limit, then checks as DoCheckPDF().
  NativeString DoCheckPDF(int32_t MaxPageSizeLimit);
  // "0000" passed or fingerprinted, "0001" no pages, "1000" average page size above
  // the limit (clamped into 40000..256000 and stored back); text in PDFCheckResultText.
  NativeString DoCheckPDF();

  // --- reading ----------------------------------------------------------------
  // Loads the whole of Src (from its start); false on any failure, with the
  // reason in ErrorMessage (GBK, "[kind]text"); never throws.
  bool LoadFromStream(TMemoryStream& Src);
  // False at once unless the extension is ".pdf" in any case, false when the
  // file cannot be read or does not load; ErrorMessage says why. Never throws.
  bool LoadFromFile(const std::filesystem::path& FileName);
  // Becomes what LoadFromStream of `loaded`'s bytes gives, without reading them
  // again: the bytes, with room for `updateRoom` more so that an update
  // appended to them does not move them, and what the load read (pages not yet
  // analysed). `loaded` must be a document that loaded successfully.
  void CopyLoadedDocument(const TVuZUVDocument& loaded, std::size_t updateRoom);

  // The object's text as the file holds it (after "obj", before "endobj"; for
  // an object inside an object stream, its bytes there); "null" when there is
  // none or it cannot be found. Never throws. GetObjectAsStream replaces
  // ObjStream's content with it and returns its size.
  int64_t GetObjectAsStream(int32_t ObjId, TMemoryStream& ObjStream);
  std::string GetObjectAsString(int32_t ObjId);
  // Replaces AObj with a parsed copy of the object: "null" when there is none,
  // also when its object stream cannot be unpacked. A malformed object raises
  // the parser's EToolkitError (Errors.h).
  bool GetObject(int32_t ObjId, VuZUVObjectPtr& AObj);
  // The parser's own result, valid until the next parse; raises as GetObject.
  TVuZUVBaseObject* GetStaticObject(int32_t ObjId);
  // AObj becomes the value under aName, a reference followed; false when the
  // key is missing. A malformed referenced object raises as GetObject.
  bool GetDictValueObject(const TVuZUVDictionary& aDictObj, std::string_view aName,
                          VuZUVObjectPtr& AObj);
  // A page attribute that pages inherit (/Resources, /MediaBox, /Rotate,
  // /CropBox): the node's own value or the nearest ancestor's along /Parent,
  // references followed; false when none has it. Raises as GetObject.
  bool GetInheritedValue(const TVuZUVDictionary& aNode, std::string_view aName,
                         VuZUVObjectPtr& AObj);
  int64_t GetEOFPosition(int32_t index) const;  // 1-based; -1 outside
  int32_t GetEOFPositionCount() const { return static_cast<int32_t>(FEOFPositions.size()); }
  int64_t GetOldVersionSize(int32_t aVerNo) const;  // -1 outside 0..OldVersionCount-1

  // --- writing ----------------------------------------------------------------
  // The bitmap is referenced and must live until GenerateImagePDF has run.
  bool AddPageImage(const Bitmap& aBMP, int32_t aImageResolution);
  // Writes the whole file from the page images; true after a complete write.
  // False without pages; false with ErrorMessage set for a resolution not above
  // 0 (nothing written) or when an encoder fails. Never throws.
  bool GenerateImagePDF(int32_t EncodeType);
  void WriteHeader(std::string_view Version);
  // The next free object number; EPdfInvalidOperation when none is left.
  int32_t GetNewObjectID();
  // Appends the object; returns aObjID. An object that cannot be written raises
  // EToolkitError.
  int32_t AddObject(int32_t aObjID, int32_t aRevision, TVuZUVBaseObject& aObject);
  int32_t AddRawObject(int32_t aObjID, int32_t aRevision, const TMemoryStream& ObjectStream);
  void DeleteObject(int32_t ObjectID);
  void UpdateObject(int32_t /*ObjectID*/, const TMemoryStream& /*ObjectStream*/) {}
  // Closes the update with a table or a stream; returns the new size. Offsets
  // beyond 4 GiB in a stream and no object number left raise EPdfInvalidOperation.
  int64_t EnclosePDF();
  // Both raise EPdfInvalidOperation for a range outside the stream.
  void RawUpdate(int64_t Position, std::string_view Data);
  void RawRead(int64_t Position, int64_t Count, TMemoryStream& Data);
  // Replaces aStream's contents with the document's bytes.
  bool SaveToStream(TMemoryStream& aStream);
  // Temporary file and rename; false on a file error, with ErrorMessage set.
  // Never throws.
  bool SaveToFile(const std::filesystem::path& FileName);
  // Upper-case hexadecimal SHA-1 of the data followed by kFingerPrintSalt.
  static std::string HashData(std::span<const uint8_t> data);
  static std::string HashData(const TMemoryStream& DataStream) {
    return HashData(DataStream.Bytes());
  }
  bool DoFindFingerPrint();
  // The extra-information stream's text (empty without one); a malformed
  // object raises as GetObject.
  NativeString GetExtraInfo();

 private:
  void ClearLists();
  // A page number inside 1..min(PageCount, number of page records).
  TVuZUVPage* PageAt(int32_t PageNo) const;
  void AnalysePageImages(TVuZUVPage& page);

  // Reader internals (VuZUVReader.cpp).
  // Checks the header; returns where it starts.
  std::size_t ReadVersion();
  // Finds the cross-reference data the file's end names (reading from
  // `header` on) and reads the chain of sections from there.
  void LocateXref(std::size_t header);
  // Reads the cross-reference section that `offset` names, and the older ones
  // its /Prev names; returns where the section starts.
  int64_t ReadXrefSection(int64_t offset, int depth);
  void ReadXrefTable(int64_t offset, int depth);
  // Reads stream object `number` (-1: beyond 32 bits), whose dictionary
  // starts at `body` (after "obj").
  // `hybridPart`: the /XRefStm of a table section, which belongs to the table's revision.
  void ReadXrefStream(int64_t body, int32_t number, int depth, bool hybridPart = false);
  void TakeTrailerIDs(const TVuZUVDictionary& trailer);
  void RecordRevision(int64_t from);
  void BuildXrefIndex();
  void ReadDocumentInfo();
  void ReadCatalog();
  // What a page takes from its /Pages ancestors: the value of the nearest one
  // that has it (ISO 32000-1, 7.7.3.4). No ancestor's box: an empty box.
  struct InheritedPageAttributes {
    PdfIntRect MediaBox;
    int32_t Rotate = 0;
  };
  void ReadPageTree(int32_t node, int depth, const InheritedPageAttributes& inherited);
  // The node's own /MediaBox and /Rotate over the inherited ones.
  void ReadPageAttributes(int32_t id, const TVuZUVDictionary& node,
                          InheritedPageAttributes& attributes);
  // GetObject and GetDictValueObject while loading: a malformed object refuses
  // the file, naming the object.
  void ReadLoadObject(int32_t ObjId, VuZUVObjectPtr& AObj);
  bool ReadLoadValue(const TVuZUVDictionary& aDictObj, std::string_view aName,
                     VuZUVObjectPtr& AObj);
  // Refuses the file being loaded: ErrorMessage becomes `reason` (UTF-8 text,
  // kept as GBK) and EReadError ends the load, carrying `context` (the
  // object and offset at fault, where known).
  [[noreturn]] void RefuseLoad(std::string_view reason, ErrorContext context = {});
  const TVuZUVObject* FindEntry(int32_t ObjId) const;
  // Parses the object into FParser.AObject ("null" when it has no entry, is
  // free or cannot be found); a malformed object raises the parser's EToolkitError,
  // carrying the object number and, for an object stored in the file itself
  // (not in an object stream), the file offset where parsing stopped.
  void ParseObject(int32_t ObjId);
  void ParseEntry(int32_t ObjId);
  // The bytes of a compressed object inside its object stream. False when the
  // object stream is missing or cannot be unpacked, or has no such index;
  // never throws.
  bool CompressedObjectBytes(const TVuZUVObject& entry, std::string& out);
  // Unpacks object stream hostID into the cache; a stream that cannot be
  // unpacked is cached empty. Never throws.
  void UnpackObjectStream(int32_t hostID);

  // Writer internals (VuZUVWriter.cpp, VuZUVImagePDF.cpp).
  // The pages, information and closing section of GenerateImagePDF; raises
  // the encoders' EToolkitError.
  void WriteImagePages(const std::vector<int32_t>& dpis);
  // Lists object `id` as appended in this update at byte `offset` of the
  // stream; a number listed before gets this entry instead.
  void RecordAppended(int32_t id, int32_t revision, int64_t offset);
  void WriteXrefTable();
  void WriteXrefStream();
  std::time_t Now() const { return FClock ? FClock() : std::time(nullptr); }

  TMemoryStream FStream;
  bool FQPLEnabled = false;
  std::unique_ptr<VuZUVPageRenderer> FQPL;
  TVuZUVObjectParser FParser;
  PdfClock FClock;
  int64_t FStreamSize = 0;
  NativeString FErrorMessage;
  NativeString FPDFVersion;
  NativeString FPDFKeyWord;
  bool FUseXrefStream = false;
  bool FUnkownSource = false;
  bool FFingerPrintPending = false;  // loaded; UnkownSource not yet looked for
  NativeString FDocumentID;
  NativeString FDocumentProducer, FDocumentTitle, FDocumentSubject;
  int32_t FLastID = 0;
  int32_t FRootID = -1, FInfoID = -1, FEncryptID = -1, FAcroFormID = -1, FPagesID = -1,
          FOutlinesID = -1, FNamesID = -1, FExtraInfoID = -1;
  bool FEncrypted = false;
  NativeString FExtraInfo;
  int32_t FPageCount = 0;
  int64_t FStartPos = 0;
  int64_t FXrefOffset = 0;
  int64_t FXrefSearchBytes = 0;
  std::vector<int64_t> FOldVersionSize;
  int32_t FPDFCheckPerPageSizeLimit = 40000;
  NativeString FPDFCheckResultCode, FPDFCheckResultText;
  std::vector<std::unique_ptr<TVuZUVObject>> FXref;
  std::vector<std::unique_ptr<TVuZUVPage>> FPages;
  std::vector<const Bitmap*> FPageImageList;
  std::vector<NativeString> FPageImageResolutions;
  std::vector<std::unique_ptr<TVuZUVObject>> FAppendedObjects;
  std::vector<std::unique_ptr<TVuZUVObject>> FDeletedObjects;
  bool FUpdateMode = false;
  std::vector<int64_t> FEOFPositions;
  // Every "%%EOF" of the file outside strings and stream data, in order,
  // while a load reads its cross-reference sections.
  std::vector<std::size_t> FFileEofs;

  // Number -> position in FXref of the newest entry; built after the chain is read.
  std::unordered_map<int32_t, std::size_t> FXrefIndex;
  // Offsets of the cross-reference sections read so far (cycle guard).
  std::unordered_set<int64_t> FVisitedSections;
  std::unordered_set<int32_t> FVisitedPageNodes;
  // The last object stream unpacked: its number, data and object offsets.
  int32_t FObjStmCacheID = -1;
  std::string FObjStmCacheData;
  std::vector<int64_t> FObjStmCacheOffsets;
  int32_t FObjStmDepth = 0;
};

}  // namespace pagrin
