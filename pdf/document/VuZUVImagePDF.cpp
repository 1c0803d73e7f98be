// The image-PDF writer: one page per bitmap, each page one image drawn over
// the whole page, the document information with the fingerprint, and the
// extra-information stream.
#include <cmath>

#include "Errors.h"
#include "PdfDate.h"
#include "Rounding.h"
#include "VuZUV.h"
#include "Bitmap.h"

namespace pagrin {

namespace {

// JPEG quality of grey and colour pages.
constexpr int32_t kPageJpegQuality = 50;

// Why no file was written (UTF-8; ErrorMessage holds them as GBK).
const char kBadResolution[] = "[生成PDF错误]图像分辨率必须大于0";
const char kImagePdfFailed[] = "[生成PDF错误]无法生成PDF文件";

// A page side in points: nearest integer, halves to the even neighbour; a side
// below 0 or beyond the 32-bit range cannot be written.
int32_t PageSide(double points) {
  // RoundHalfEven gives nothing when the value leaves the 32-bit range. For example, a 2480-pixel
  // side at 300 dpi is 595.2 points, written as 595.
  const std::optional<int32_t> side = RoundHalfEven<int32_t>(points);
  if (!side || *side < 0) throw EPdfInvalidValue("page size out of range");
  return *side;
}

std::unique_ptr<TVuZUVDictionary> Dict() {
  return std::make_unique<TVuZUVDictionary>();
}

}  // namespace

namespace {

// The image object of a page's image record, or nothing.
std::unique_ptr<TVuZUVSuperImage> PageImage(TVuZUVDocument& doc, TMyPDFXObjectInfo* info) {
  // Returns nullptr for a missing record or an object that is no stream. Exceptions from GetObject
  // or the image load reach the callers, which catch them.
  if (info == nullptr) return nullptr;
  VuZUVObjectPtr obj;
  doc.GetObject(info->ObjectID, obj);
  const auto* st = dynamic_cast<const TVuZUVStream*>(obj.get());
  if (st == nullptr) return nullptr;
  auto image = std::make_unique<TVuZUVSuperImage>();
  image->LoadFromParentObject(*st);
  return image;
}

}  // namespace

int32_t TVuZUVDocument::GetPageImageEncoderByIndex(int32_t PageNO, int32_t aIndex) {
  try {
    const auto image = PageImage(*this, GetPageImageInfoByIndex(PageNO, aIndex));
    // -1 means no image could be loaded; otherwise the result is the enum value of the image's
    // filter.
    return image != nullptr ? static_cast<int32_t>(image->CheckFilterType()) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

bool TVuZUVDocument::GetPageImageByIndex(int32_t PageNO, int32_t aIndex, Bitmap& aBMP) {
  try {
    const auto image = PageImage(*this, GetPageImageInfoByIndex(PageNO, aIndex));
    if (image == nullptr) return false;
    image->GetBitmap(aBMP);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TVuZUVDocument::AddPageImage(const Bitmap& aBMP, int32_t aImageResolution) {
  // Only the pointer is stored, so the bitmap must outlive the GenerateImagePDF call that reads
  // it. The resolution is kept as text and parsed back there, and nothing is checked at this
  // point.
  FPageImageList.push_back(&aBMP);
  FPageImageResolutions.push_back(IntToNativeStr(aImageResolution));
  return true;
}

bool TVuZUVDocument::GenerateImagePDF(int32_t /*EncodeType*/) {
  // All resolutions are checked before anything is written, so a zero or negative dpi sets the
  // message without WriteImagePages running.
  if (FPageImageList.empty()) return false;
  std::vector<int32_t> dpis;
  for (const NativeString& text : FPageImageResolutions) {
    const int32_t dpi = NativeStrToInt(text);
    if (dpi <= 0) {
      FErrorMessage = StrToNative(kBadResolution);
      return false;
    }
    dpis.push_back(dpi);
  }
  try {
    // Any exception from sizing, encoding or reading back ends the write and replaces the reason
    // with the generic message.
    WriteImagePages(dpis);
    return true;
  } catch (const std::exception&) {
    FErrorMessage = StrToNative(kImagePdfFailed);
    return false;
  }
}

void TVuZUVDocument::WriteImagePages(const std::vector<int32_t>& dpis) {
  const std::size_t n = FPageImageList.size();

  // All numbers are reserved before writing: root, info, page tree, then three per page in the
  // order page, content, image. If the tree is N, page 1 uses N+1 to N+3 and page 2 uses N+4 to
  // N+6, which is why contentID and imageID are pageID+1 and pageID+2.
  FRootID = GetNewObjectID();
  FInfoID = GetNewObjectID();
  const int32_t treeID = GetNewObjectID();
  std::vector<int32_t> pageIDs;
  for (std::size_t i = 0; i < n; ++i) {
    pageIDs.push_back(GetNewObjectID());
    GetNewObjectID();  // content
    GetNewObjectID();  // image
  }
  GetNewObjectID();  // taken and never written
  // The extra-information object is numbered and linked only when there is text to store. The -1
  // otherwise keeps both extraID > 0 tests false.
  const int32_t extraID = FExtraInfo.empty() ? -1 : GetNewObjectID();

  WriteHeader("1.6");

  auto catalog = Dict();
  catalog->AddNameItem("Type", "Catalog");
  catalog->AddIndirectItem("Pages", treeID, 0);
  if (extraID > 0) catalog->AddIndirectItem("ExtraInfo", extraID, 0);
  AddObject(FRootID, 0, *catalog);

  auto tree = Dict();
  auto kids = std::make_unique<TVuZUVArray>();
  for (int32_t id : pageIDs) kids->AddIndirectItem(id, 0);
  tree->AddItem("Kids", std::move(kids));
  tree->AddNameItem("Type", "Pages");
  tree->AddNumberItem("Count", static_cast<int32_t>(n));
  AddObject(treeID, 0, *tree);

  NativeString fingerprint;
  for (std::size_t i = 0; i < n; ++i) {
    const Bitmap& bmp = *FPageImageList[i];
    const int32_t pageID = pageIDs[i], contentID = pageID + 1, imageID = pageID + 2;
    // Points are pixels times 72 over dpi, so a 1700 by 2200 bitmap at 200 dpi gives a 612 by 792
    // page.
    const int32_t w = PageSide(bmp.Width() * 72.0 / dpis[i]);
    const int32_t h = PageSide(bmp.Height() * 72.0 / dpis[i]);
    const std::string imName = "Im" + std::to_string(i + 1);

    auto page = Dict();
    page->AddNameItem("Type", "Page");
    page->AddIndirectItem("Parent", treeID, 0);
    page->AddIndirectItem("Contents", contentID, 0);
    const double box[4] = {0, 0, static_cast<double>(w), static_cast<double>(h)};
    page->AddItem("MediaBox", TVuZUVArray::CreateNumArray(box));
    page->AddItem("CropBox", TVuZUVArray::CreateNumArray(box));
    auto xobjects = Dict();
    xobjects->AddIndirectItem(imName, imageID, 0);
    auto resources = Dict();
    resources->AddItem("XObject", std::move(xobjects));
    page->AddItem("Resources", std::move(resources));
    AddObject(pageID, 0, *page);

    TVuZUVStream content;
    auto contentDict = Dict();
    contentDict->AddNameItem("Filter", "FlateDecode");
    content.ReplaceAttributes(std::move(contentDict));
    // The matrix scales the unit image square to w by h points at the origin, so the image exactly
    // fills the MediaBox. This is the drawing that AddImageXObject recognises as full-frame.
    content.Stream().WriteString("q " + std::to_string(w) + " 0 0 " + std::to_string(h) +
                                 " 0 0 cm /" + imName + " Do Q");
    AddObject(contentID, 0, content);

    TVuZUVSuperImage image;
    const int bpp = bmp.BitsPerPixel();
    // 1-bit bitmaps use JBIG2, 8- and 24-bit bitmaps use JPEG at kPageJpegQuality, and any other
    // depth uses Flate.
    const TVuZUVFilterTypes filter = bpp == 1                ? ftJBIG2Decode
                                     : bpp == 8 || bpp == 24 ? ftDCTDecode
                                                             : ftFlateDecode;
    image.LoadFromBitmap(bmp, filter, kPageJpegQuality);
    // The stream size before AddObject is where this image object begins, so the search for "obj"
    // cannot find an earlier object.
    const int64_t imageAt = FStream.Size();
    AddObject(imageID, 0, image);
    if (i == 0) {
      // The fingerprint covers the image data exactly as stored in the file,
      // which is what the check reads back.
      const int64_t obj = FindToken(FStream, "obj", imageAt);
      // Only the first page's image is hashed. Its hash becomes both the Info /Keywords entry and
      // FPDFKeyWord.
      DecodeOnLoadScope decode(false);
      TVuZUVObjectParser parser;
      parser.LoadFromStreamStatic(FStream, obj + 3, 0);
      const auto* stored = dynamic_cast<const TVuZUVStream*>(parser.AObject.get());
      if (stored == nullptr) throw EPdfInvalidValue("image object unreadable");
      fingerprint = HashData(stored->Stream());
    }
  }

  auto info = Dict();
  // Now() is read twice, so the two dates can differ when a second boundary falls between the
  // calls.
  info->AddStringItem("CreationDate", PdfDateFromTime(Now()));
  info->AddStringItem("ModDate", PdfDateFromTime(Now()));
  info->AddStringItem("Producer", std::string(kProducer));
  info->AddStringItem("Title", "");
  info->AddStringItem("Subject", "Full Frame Image");
  info->AddStringItem("Author", "qv");
  info->AddStringItem("Keywords", fingerprint);
  AddObject(FInfoID, 0, *info);

  if (extraID > 0) {
    TVuZUVStream extra;
    auto extraDict = Dict();
    extraDict->AddNameItem("Filter", "FlateDecode");
    extra.ReplaceAttributes(std::move(extraDict));
    extra.Stream().WriteString(FExtraInfo);
    AddObject(extraID, 0, extra);
    FExtraInfoID = extraID;
  }
  // FPDFKeyWord holds the same fingerprint written to /Keywords. EnclosePDF comes last, after
  // every object has been added.
  FPDFKeyWord = fingerprint;
  EnclosePDF();
}

}  // namespace pagrin
