// Opening existing PDFs: validation into TSignInfo (fonts, page checks, the
// last signature), the document's loaders and its page-text search.
#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "UErrorDeclarations.h"
#include "UVuZUVDocs.h"
#include "VuZUVSigner.h"

namespace pagrin::UVuZUVDocs {
namespace {

// The fourteen base font names. IsStandardFont matches them as substrings, so a name such as
// "ABCDEF+Helvetica-Bold" also counts as standard.
constexpr std::array<std::string_view, 14> kStandardFonts = {
    "Times-Roman",     "Helvetica",         "Courier",          "Symbol",
    "Times-Bold",      "Helvetica-Bold",    "Courier-Bold",     "ZapfDingbats",
    "Times-Italic",    "Helvetica-Oblique", "Courier-Oblique",  "Times-BoldItalic",
    "Helvetica-BoldOblique", "Courier-BoldOblique"};

constexpr const char* kValidationFailed = "807";
constexpr const char* kLoadFailed = "806";
constexpr const char* kLoadWithValidFailed = "804";
constexpr const char* kNoContent = "PDF无内容";
constexpr const char* kCannotShow = "无法显示PDF:";
constexpr const char* kOidCertIC = "1.3.6.1.4.1.5315.100.5.9";
constexpr const char* kOidCertOwner = "1.3.6.1.4.1.5315.100.5.11";
// Form XObjects nested deeper than this are not followed.
constexpr int kMaxResourceDepth = 16;
// Longer side of the rendering a foreign PDF must survive, and of the
// rendering the signature rectangle is given in.
constexpr int kProbeRenderSize = 512;
// The longer side of the rendering in which FillSignRect gives the signature rectangle.
constexpr int kSignRectRenderSize = 1920;

// --- fonts ---------------------------------------------------------------------------

class FontFinder {
 public:
  explicit FontFinder(TVuZUVDocument& doc) : doc_(doc) {}

  // Walks every page's own or inherited resources, collecting fonts from /Font and from form
  // XObjects down to kMaxResourceDepth. A font reached by reference is added once per object id; a
  // direct font is cloned every time it is met.
  std::vector<VuZUVObjectPtr> Find() {
    for (int32_t pageNo = 1; pageNo <= doc_.PageCount(); ++pageNo) {
      VuZUVObjectPtr page;
      const int32_t id = doc_.GetPageID(pageNo);
      // Pages without an object id, or whose object cannot be read, are skipped.
      if (id <= 0 || !doc_.GetObject(id, page)) continue;
      if (const TVuZUVDictionary* resources = PageResources(AsDict(page))) Visit(*resources, 0);
    }
    return std::move(fonts_);
  }

 private:
  // The page's /Resources, or the nearest ancestor's when the page has none.
  const TVuZUVDictionary* PageResources(const TVuZUVDictionary* page) {
    VuZUVObjectPtr resources;
    if (page == nullptr || !doc_.GetInheritedValue(*page, "Resources", resources) ||
        AsDict(resources) == nullptr)
      return nullptr;
    // The resources are kept in held_, so the returned pointer refers to an object that lives as
    // long as the finder.
    held_.push_back(std::move(resources));
    return AsDict(held_.back());
  }

  // Keeps node's value under key (a reference followed) when it is a dictionary.
  bool Keep(const TVuZUVDictionary* node, std::string_view key) {
    VuZUVObjectPtr value;
    if (!doc_.GetDictValueObject(*node, key, value) || AsDict(value) == nullptr) return false;
    held_.push_back(std::move(value));
    return true;
  }

  void Visit(const TVuZUVDictionary& resources, int depth) {
    // Keep has just pushed the font dictionary, so it is held_.back().
    if (Keep(&resources, "Font")) AddFonts(*AsDict(held_.back()));
    // At the depth limit, a resources dictionary still gives its fonts, but its forms are not
    // followed.
    if (depth >= kMaxResourceDepth || !Keep(&resources, "XObject")) return;
    const TVuZUVDictionary& xobjects = *AsDict(held_.back());
    for (int i = 0; i < xobjects.ItemCount(); ++i) {
      const auto* ref = dynamic_cast<const TVuZUVIndirectObject*>(xobjects.GetItems(i).Value());
      // Each form once: forms may draw one another.
      if (ref == nullptr || !visitedForms_.insert(ref->ExtObjID()).second) continue;
      VuZUVObjectPtr form;
      if (!doc_.GetObject(ref->ExtObjID(), form)) continue;
      const TVuZUVDictionary* attributes = AsDict(form);
      const TVuZUVName* subtype = attributes ? attributes->PdfNameByName("Subtype") : nullptr;
      // Images and other non-form XObjects have no fonts to walk.
      if (subtype == nullptr || subtype->Value() != "Form") continue;
      held_.push_back(std::move(form));
      if (Keep(attributes, "Resources")) Visit(*AsDict(held_.back()), depth + 1);
    }
  }

  void AddFonts(const TVuZUVDictionary& fontDict) {
    for (int i = 0; i < fontDict.ItemCount(); ++i) {
      const TVuZUVBaseObject* value = fontDict.GetItems(i).Value();
      VuZUVObjectPtr font;
      if (const auto* ref = dynamic_cast<const TVuZUVIndirectObject*>(value)) {
        // A font reference seen before, or one that cannot be read, adds nothing.
        if (!seenFonts_.insert(ref->ExtObjID()).second || !doc_.GetObject(ref->ExtObjID(), font))
          continue;
      } else {
        value->CloneTo(font);
      }
      fonts_.push_back(std::move(font));
    }
  }

  TVuZUVDocument& doc_;
  std::vector<VuZUVObjectPtr> fonts_;
  std::vector<VuZUVObjectPtr> held_;  // keeps the dictionaries being walked alive
  std::set<int32_t> seenFonts_;
  std::set<int32_t> visitedForms_;
};

// --- signature information -----------------------------------------------------------

NativeString FormatDate(const char* utf8Format, const DateTime& when) {
  return NativeFormatDateTime(StrToNative(utf8Format), when);
}

void AppendEntry(NativeString& list, const NativeString& entry) {
  if (!list.empty()) list += ',';
  list += entry;
}

// Fills two comma-separated lists with one entry per page in page order. An IsBlankPage result of
// 0 gives "1" and any other result gives "0", so results 0,2,0 produce "1,0,1".
void FillPageLists(TVuZUVDocument& doc, TSignInfo& info) {
  info.pagecount = doc.PageCount();
  info.blankpage.clear();
  info.resolution.clear();
  for (int32_t pageNo = 1; pageNo <= info.pagecount; ++pageNo) {
    AppendEntry(info.blankpage, doc.IsBlankPage(pageNo) == 0 ? "1" : "0");
    const int32_t image = doc.GetPageFullFrameImageIndex(pageNo);
    const int32_t dpi = image >= 1 ? doc.GetPageImageResolutionByIndex(pageNo, image) : 0;
    AppendEntry(info.resolution, IntToNativeStr(dpi));
  }
}

// The field's rectangle in pixels of the page rendered with its longer side
// 1920; the stored rectangle already has its origin at the top of the page.
void FillSignRect(TVuZUVDocument& doc, const TVuZUVSigInfo& sig, TSignInfo& info) {
  const TVuZUVRect& r = sig.SigPosition;
  // When the signature is on no page, the stored rectangle is copied without scaling.
  if (info.SignOnPage <= 0) {
    info.SignRect = {static_cast<int>(r.Left), static_cast<int>(r.Top), static_cast<int>(r.Right),
                     static_cast<int>(r.Bottom)};
    return;
  }
  Bitmap page;
  const double width = doc.GetPageWidth(info.SignOnPage);
  const double height = doc.GetPageHeight(info.SignOnPage);
  // If the page has no size or cannot be rendered, SignRect keeps its previous value.
  if (width <= 0 || height <= 0 ||
      !doc.GetPageRenderedImage(info.SignOnPage, kSignRectRenderSize, true, 0, page))
    return;
  // Page units scale to pixels of the rendering. For example, width 600 rendered 1920 wide gives a
  // factor of 3.2, so Left 100 becomes 320.
  const auto x = [&](float v) { return static_cast<int>(v * page.Width() / width); };
  const auto y = [&](float v) { return static_cast<int>(v * page.Height() / height); };
  info.SignRect = {x(r.Left), y(r.Top), x(r.Right), y(r.Bottom)};
}

void FillLastSignature(TVuZUVSigner& signer, TSignInfo& info) {
  const int32_t last = signer.SigCount();
  // Only the last signature is read. The status is "0" when there are none, "2" when it fails
  // verification and "1" otherwise; in the first two cases the other fields keep their old values.
  if (last == 0) {
    info.signStatus = "0";
    return;
  }
  if (!signer.DoVerify(last)) {
    info.signStatus = "2";
    return;
  }
  info.signStatus = "1";
  const TVuZUVSigInfo& sig = *signer.GetExistSignature(last);
  info.digest = sig.SigDigestHexString;
  info.sign = sig.SigSignedHexString;
  info.cert = sig.SigCert_HexString;
  info.certCN = sig.SigCert_CommonName;
  info.certIC = sig.GetCertExtInfo(kOidCertIC);
  info.certOwner = sig.GetCertExtInfo(kOidCertOwner);
  info.certQxqq = FormatDate("yyyymmdd", sig.SigCert_ValidFrom);
  info.certQxqz = FormatDate("yyyymmdd", sig.SigCert_ValidTo);
  info.certFormatQxqq = FormatDate("yyyy年mm月dd日", sig.SigCert_ValidFrom);
  info.certFormatQxqz = FormatDate("yyyy年mm月dd日", sig.SigCert_ValidTo);
  // A signature without a date is formatted from a default DateTime.
  const DateTime signedAt = sig.SigDateTime.value_or(DateTime{});
  info.signDatetime = FormatDate("yyyymmddhhnnss", signedAt);
  info.signFormatDatetime = FormatDate("yyyy年mm月dd日 hh时nn分ss秒", signedAt);
  info.SigType = sig.SigType;
  info.SigTypeCode = sig.SigTypeCode;
  info.ExtraInfo = signer.ExtraInfo();
  info.SignOnPage = sig.SigOnPage;
  info.SignImg = sig.SigImage;
  FillSignRect(signer.OldPDF(), sig, info);
}

// Always returns false, so a caller can return its result directly.
bool Fail807(std::string_view utf8Detail, NativeString& retMessage, NativeString& retCode) {
  retCode = kValidationFailed;
  retMessage = GetErrorMessage(kValidationFailed, StrToNative(utf8Detail));
  return false;
}

// Loads the PDF into a signer that reads the signatures, checks that it has
// pages and can be shown, and fills the record.
bool Validate(const std::function<bool(TVuZUVSigner&)>& load, int Limit, TSignInfo& Info,
              NativeString& retMessage, NativeString& retCode) {
  TVuZUVSigner signer;
  // Set before loading, so that the signatures are read as the PDF loads.
  signer.FindSigOnLoad = true;
  try {
    if (!load(signer)) return Fail807(NativeToStr(signer.ErrorMessage()), retMessage, retCode);
    if (signer.PageCount() <= 0) return Fail807(kNoContent, retMessage, retCode);
    TVuZUVDocument& doc = signer.OldPDF();
    // Only a PDF that the engine flags with UnkownSource must render its first page before it
    // passes.
    if (doc.UnkownSource()) {
      Bitmap probe;
      if (!doc.GetPageRenderedImage(1, kProbeRenderSize, true, 0, probe))
        return Fail807(std::string(kCannotShow) + NativeToStr(doc.ErrorMessage()), retMessage,
                       retCode);
    }
    FillSignInfo(signer, Limit, Info);
    return true;
  } catch (const std::exception& e) {
    return Fail807(e.what(), retMessage, retCode);
  }
}

}  // namespace

TMyFontItem& TFontsInfo::Add(std::string FontName, bool IsEmbedded, bool IsSubsetted) {
  auto item = std::make_unique<TMyFontItem>();
  item->FontName = std::move(FontName);
  item->IsEmbedded = IsEmbedded;
  item->IsSubsetted = IsSubsetted;
  FList.push_back(std::move(item));
  return *FList.back();
}

bool IsStandardFont(std::string_view FontName) {
  for (std::string_view standard : kStandardFonts)
    if (FontName.find(standard) != std::string_view::npos) return true;
  return false;
}

std::vector<VuZUVObjectPtr> FindPDFFonts(TVuZUVDocument& Doc) { return FontFinder(Doc).Find(); }

bool GetPDFFontInfo(TVuZUVDocument& Doc, const TVuZUVBaseObject& Font, std::string& BaseFont,
                    bool& IsSubsetted, bool& IsEmbedded) {
  BaseFont.clear();
  IsSubsetted = false;
  IsEmbedded = false;
  const TVuZUVDictionary* font = AsDict(&Font);
  if (font == nullptr) return false;
  const TVuZUVName* name = font->PdfNameByName("BaseFont");
  if (name == nullptr) return false;
  BaseFont = NativeToStr(name->Value());
  // A standard font returns false with BaseFont filled in, so CollectPDFFonts leaves it out.
  if (IsStandardFont(BaseFont)) return false;
  // A subset's name starts with six letters and "+".
  IsSubsetted = name->Value().size() > 7 && name->Value()[6] == '+';
  VuZUVObjectPtr descriptor;
  if (Doc.GetDictValueObject(*font, "FontDescriptor", descriptor)) {
    if (const TVuZUVDictionary* d = AsDict(descriptor)) {
      // The font counts as embedded when its descriptor has any of the three font-file keys.
      IsEmbedded = d->ValueByName("FontFile") != nullptr || d->ValueByName("FontFile2") != nullptr ||
                   d->ValueByName("FontFile3") != nullptr;
    }
  }
  return true;
}

void CollectPDFFonts(TVuZUVDocument& Doc, TFontsInfo& Fonts) {
  const std::vector<VuZUVObjectPtr> found = FindPDFFonts(Doc);
  Fonts.Clear();
  for (const VuZUVObjectPtr& font : found) {
    std::string name;
    bool subset = false, embedded = false;
    if (GetPDFFontInfo(Doc, *font, name, subset, embedded)) Fonts.Add(name, embedded, subset);
  }
}

void FillSignInfo(TVuZUVSigner& Signer, int Limit, TSignInfo& Info) {
  TVuZUVDocument& doc = Signer.OldPDF();
  CollectPDFFonts(doc, Info.MyFontsInfo);
  Info.sourceType = doc.UnkownSource() ? 1 : 0;
  // A positive Limit is passed on to the check; otherwise the check runs without one.
  Info.validMsg = Limit > 0 ? Signer.DoCheckPDF(Limit) : Signer.DoCheckPDF();
  Info.validTXT = Signer.GetCheckPDFResultText();
  FillPageLists(doc, Info);
  FillLastSignature(Signer, Info);
}

bool ValidPDFStream(TMemoryStream& Stream, int Limit, TSignInfo& Info, NativeString& retMessage,
                    NativeString& retCode) {
  return Validate([&](TVuZUVSigner& signer) { return signer.LoadPDFStream(Stream); }, Limit, Info,
                  retMessage, retCode);
}

bool ValidPDFFile(const std::filesystem::path& FileName, int Limit, TSignInfo& Info,
                  NativeString& retMessage, NativeString& retCode) {
  return Validate([&](TVuZUVSigner& signer) { return signer.LoadPDFFile(FileName); }, Limit, Info,
                  retMessage, retCode);
}

// --- the document's loaders and search --------------------------------------------------

void TVuZUVDoc::AdoptLoadedPages() {
  // Adds one page object for each engine page. FEmpty becomes false even when there are no pages.
  for (int32_t i = 0; i < FVuZUV->PageCount(); ++i) AddPage();
  FEmpty = false;
}

bool TVuZUVDoc::LoadValidated(const NativeString& aFileID, const NativeString& aTitle,
                              const std::function<void()>& validate,
                              const std::function<bool()>& load, NativeString& retCode,
                              NativeString& retMessage) {
  Clear();
  // A failed validation leaves its code and text; the load goes on.
  validate();
  if (!load()) {
    retCode = kLoadFailed;
    retMessage = GetErrorMessage(kLoadFailed, FVuZUV->ErrorMessage());
    return false;
  }
  // The file id and title are set only after a successful load.
  FFileID = aFileID;
  FTitle = aTitle;
  AdoptLoadedPages();
  return true;
}

bool TVuZUVDoc::LoadPDF(const NativeString& aFileID, const NativeString& aTitle,
                        TMemoryStream& aStream, NativeString& retCode, NativeString& retMessage) {
  return LoadValidated(
      aFileID, aTitle, [&] { ValidPDFStream(aStream, 0, FSignInfo, retMessage, retCode); },
      [&] { return FVuZUV->LoadFromStream(aStream); }, retCode, retMessage);
}

bool TVuZUVDoc::LoadPDF(const NativeString& aFileID, const NativeString& aTitle,
                        const std::filesystem::path& aFileName, NativeString& retCode,
                        NativeString& retMessage) {
  return LoadValidated(
      aFileID, aTitle, [&] { ValidPDFFile(aFileName, 0, FSignInfo, retMessage, retCode); },
      [&] { return FVuZUV->LoadFromFile(aFileName); }, retCode, retMessage);
}

bool TVuZUVDoc::LoadPDFWithValid(const std::filesystem::path& aFileName, int ValidSize,
                                 NativeString& retCode, NativeString& retMessage) {
  Clear();
  // Unlike LoadPDF, a failed validation stops here and leaves the document empty; ValidSize is
  // passed as the check limit.
  if (!ValidPDFFile(aFileName, ValidSize, FSignInfo, retMessage, retCode)) return false;
  if (!FVuZUV->LoadFromFile(aFileName)) {
    retCode = kLoadWithValidFailed;
    retMessage = FVuZUV->ErrorMessage();
    return false;
  }
  // No title is given, so the previous title is cleared.
  FTitle.clear();
  AdoptLoadedPages();
  return true;
}

void TVuZUVDoc::PrepareSearch() {
  // While CanSearch() is true, the gathered text is reused.
  if (CanSearch()) return;
  FPDFTextInfo.Clear();
  for (int32_t pageNo = 1; pageNo <= FVuZUV->PageCount(); ++pageNo) {
    std::vector<NativeString> runs;
    FVuZUV->GetPageTextInfo(pageNo, runs);
    // Each page's text runs are stored with that page's DPI at kPageImageSize and with its height.
    FPDFTextInfo.Add(pageNo, runs, FVuZUV->GetPageDPI(pageNo, TVuZUVPage::kPageImageSize),
                     static_cast<float>(FVuZUV->GetPageHeight(pageNo)));
  }
}

int TVuZUVDoc::DoSearch(const NativeString& aValue) {
  PrepareSearch();
  return FPDFSearch.DoSearch(aValue, FPDFTextInfo);
}

}  // namespace pagrin::UVuZUVDocs
