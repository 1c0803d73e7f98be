// Page records, image records and the page-content interpreter that finds the
// size at which each image XObject is drawn.
#include <cmath>

#include "MyZLib.h"
#include "PdfTokenizer.h"
#include "Rounding.h"
#include "VuZUV.h"

namespace pagrin {

namespace {

// Nearest integer, halves to the even neighbour; 0 when the value from the file
// is beyond the 32-bit range.
int32_t RoundEven(double x) {
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
  return RoundHalfEven<int32_t>(x).value_or(0);
}

}  // namespace

double TMyPDFXObjectInfo::ImageCompressRatio() const {
  // A zero or negative length, including the -1 set when /Length is missing, gives 0 instead of a
  // division. For example, 1000 by 1000 pixels at 8 bits with 3 components is 3000000 raw bytes,
  // and a /Length of 300000 gives a ratio of 10.
  if (EncodedLength <= 0) return 0;
  // The factors come from the file: multiplied as doubles, they cannot overflow.
  const double raw = std::floor(static_cast<double>(ImageWidth) * ImageHeight * ImagePixelFormat *
                                ImageComponentNumber / 8);
  return raw / EncodedLength;
}

void TVuZUVPage::DoParsePageContent(std::string_view aPageContent, bool UnknownSource) {
  FDocumentSourceUnknown = UnknownSource;
  // Each parse replaces the earlier drawn list, and the CTM starts as the identity.
  FDrawedXObjectList.clear();
  TMyPDFXForm ctm = MakeXForm(1, 0, 0, 1, 0, 0);
  std::vector<TMyPDFXForm> matrices;
  std::vector<std::string_view> operands;
  // A missing operand reads as an empty view instead of throwing, so a short operand list still
  // completes its operator.
  auto pop = [&operands]() -> std::string_view {
    if (operands.empty()) return {};
    const std::string_view v = operands.back();
    operands.pop_back();
    return v;
  };
  auto popNumber = [&pop]() { return ParseDecimalText(pop()); };
  try {
    PdfTokenizer tokens(aPageContent, 0, PdfLexMode::Content);
    for (PdfToken next = tokens.Next(); next.kind != PdfTokenKind::End; next = tokens.Next()) {
      const std::string_view token = next.text;
      if (token == "cm") {
        // Operands are popped from the end, so f comes first and a last, which restores the
        // written order a b c d e f for MakeXForm.
        const double f = popNumber(), e = popNumber(), d = popNumber(), c = popNumber(),
                     b = popNumber(), a = popNumber();
        MultiplyXForm(ctm, MakeXForm(a, b, c, d, e, f), ctm);
      } else if (token == "q") {
        matrices.push_back(ctm);
      } else if (token == "Q") {
        // A Q with no saved matrix keeps the current one instead of failing.
        if (!matrices.empty()) {
          ctm = matrices.back();
          matrices.pop_back();
        }
        operands.clear();
      } else if (token == "Do") {
        auto info = std::make_unique<TVuZUVDrawedXObjectInfo>();
        // The name keeps its leading slash, which is why AddImageXObject compares with "/" plus
        // the resource key.
        info->ObjectName = std::string(pop());
        // The drawn size comes from the matrix's diagonal only. For "q 612 0 0 792 0 0 cm /Im1 Do
        // Q" it is 612 by 792.
        info->ImageDrawWidth = RoundEven(std::fabs(ctm.eM11));
        info->ImageDrawHeight = RoundEven(std::fabs(ctm.eM22));
        FDrawedXObjectList.push_back(std::move(info));
      } else if (token == "ID") {
        // An inline image: its data is no content syntax.
        tokens.SkipInlineImageData();
        operands.clear();
      } else if (next.kind == PdfTokenKind::ArrayOpen) {
        // The brackets are dropped, and the array's items join the operand stack as ordinary
        // operands.
        for (PdfToken t = tokens.Next();
             t.kind != PdfTokenKind::End && t.kind != PdfTokenKind::ArrayClose; t = tokens.Next()) {
          operands.push_back(t.text);
        }
      } else if (std::string_view("EGTfhj").find(token[0]) != std::string_view::npos) {
        // Operators beginning with E, G, T, f, h or j discard the operands gathered so far.
        operands.clear();
      } else {
        // Numbers, names and operators not handled above are all pushed, so a Do finds its name on
        // top.
        operands.push_back(token);
      }
    }
  } catch (const std::exception&) {
    // The records made so far stay.
  }
}

void TVuZUVPage::AddImageXObject(std::unique_ptr<TMyPDFXObjectInfo> aXObjectInfo) {
  TMyPDFXObjectInfo& info = *aXObjectInfo;
  if (FDrawedXObjectList.empty()) {
    // Without any drawn records, the image's draw size and resolution are all 0.
    info.ImageDrawWidth = info.ImageDrawHeight = info.ImageResolution = 0;
  } else {
    for (const auto& drawn : FDrawedXObjectList) {
      // Only the first drawing of a matching name is used.
      if (drawn->ObjectName != "/" + info.ObjectName) continue;
      info.ImageDrawWidth = drawn->ImageDrawWidth;
      info.ImageDrawHeight = drawn->ImageDrawHeight;
      // Resolution is pixels per drawn point times 72. For example, 2480 pixels drawn 595 points
      // wide gives 300.1, rounded to 300.
      info.ImageResolution =
          info.ImageDrawWidth > 0
              ? RoundEven(static_cast<double>(info.ImageWidth) / info.ImageDrawWidth * 72)
              : 0;
      break;
    }
  }
  // Our own files are written at 200 dpi at the least; an image drawn at its
  // pixel size there means 200 dpi.
  if (!FDocumentSourceUnknown && info.ImageResolution == 72) info.ImageResolution = 200;
  FImageXObjectList.push_back(std::move(aXObjectInfo));
  // ImageCount follows the list size, so each image's index is its 1-based position in the list.
  ImageCount = static_cast<int32_t>(FImageXObjectList.size());
  const double boxW = static_cast<double>(MediaBox.Right) - MediaBox.Left;
  const double boxH = static_cast<double>(MediaBox.Bottom) - MediaBox.Top;
  // An image with pixel dimensions that covers more than 90% of the box both ways marks the page
  // as scanned. A 600 by 780 drawing on a 612 by 792 box gives 0.98 for each side. A later
  // qualifying image replaces the stored index.
  if (info.ImageWidth > 0 && info.ImageHeight > 0 && boxW != 0 && boxH != 0 &&
      info.ImageDrawWidth / boxW > 0.9 && info.ImageDrawHeight / boxH > 0.9) {
    FPageFullFrameImageID = ImageCount;
    FScannedPage = true;
  }
}

TMyPDFXObjectInfo* TVuZUVPage::GetImageXObjectInfo(int32_t aIndex) const {
  // The 1-based index must lie within both ImageCount and the list size.
  if (aIndex < 1 || aIndex > ImageCount ||
      aIndex > static_cast<int32_t>(FImageXObjectList.size())) {
    return nullptr;
  }
  return FImageXObjectList[static_cast<std::size_t>(aIndex - 1)].get();
}

// --- the document's side -------------------------------------------------------

std::string TVuZUVDocument::GetPageContent(int32_t PageNo) {
  const TVuZUVPage* page = PageAt(PageNo);
  // An invalid page number, a page object that is no dictionary, or a missing /Contents all give
  // empty text.
  if (page == nullptr) return {};
  std::string content;
  try {
    VuZUVObjectPtr pageObj;
    GetObject(page->Index, pageObj);
    const auto* dict = dynamic_cast<const TVuZUVDictionary*>(pageObj.get());
    if (dict == nullptr) return {};
    VuZUVObjectPtr contents;
    if (!GetDictValueObject(*dict, "Contents", contents)) return {};
    // Parts are read one at a time, and the whole stays within the limit of a
    // single decoded stream: /Contents may list one stream any number of times.
    auto append = [&content](VuZUVObjectPtr& part) {
      auto* st = dynamic_cast<TVuZUVStream*>(part.get());
      if (st == nullptr) return true;
      // Each part is decoded before its text is read. Parts that are not streams are skipped
      // without stopping.
      st->DeflateStream();
      const std::string text = st->GetString();
      // The +1 counts the joining space. A part that would pass kMaxInflatedSize is left out
      // entirely, and false ends the array walk.
      if (static_cast<int64_t>(content.size() + 1 + text.size()) > kMaxInflatedSize) return false;
      if (!content.empty()) content += ' ';
      content += text;
      return true;
    };
    if (auto* arr = dynamic_cast<TVuZUVArray*>(contents.get())) {
      for (int i = 0; i < arr->ItemCount(); ++i) {
        const auto* ref = dynamic_cast<const TVuZUVIndirectObject*>(arr->GetItems(i));
        // Array items that are not references are skipped.
        if (ref == nullptr) continue;
        VuZUVObjectPtr part;
        GetObject(ref->ExtObjID(), part);
        if (!append(part)) break;
      }
    } else {
      append(contents);
    }
  } catch (const std::exception&) {
    // What was gathered stays.
  }
  return content;
}

bool TVuZUVDocument::GetInheritedValue(const TVuZUVDictionary& aNode, std::string_view aName,
                                       VuZUVObjectPtr& AObj) {
  // Deeper page trees are not followed; a /Parent loop ends here too.
  constexpr int kMaxDepth = 32;
  // The node's own value wins. Otherwise the walk climbs /Parent through at most 31 ancestors and
  // stops at the first node that is no dictionary.
  if (GetDictValueObject(aNode, aName, AObj)) return true;
  VuZUVObjectPtr parent;
  if (!GetDictValueObject(aNode, "Parent", parent)) return false;
  for (int depth = 1; depth < kMaxDepth; ++depth) {
    const TVuZUVDictionary* node = AsDict(parent);
    if (node == nullptr) return false;
    if (GetDictValueObject(*node, aName, AObj)) return true;
    VuZUVObjectPtr next;
    if (!GetDictValueObject(*node, "Parent", next)) return false;
    parent = std::move(next);
  }
  return false;
}

void TVuZUVDocument::AnalysePageImages(TVuZUVPage& page) {
  try {
    VuZUVObjectPtr pageObj;
    GetObject(page.Index, pageObj);
    const auto* dict = dynamic_cast<const TVuZUVDictionary*>(pageObj.get());
    VuZUVObjectPtr resources, xobjects;
    // /Resources may be inherited from a page-tree ancestor. A page without a non-empty /XObject
    // dictionary gets no records and ends with ImageCount 0.
    const auto* res = dict != nullptr && GetInheritedValue(*dict, "Resources", resources)
                          ? dynamic_cast<const TVuZUVDictionary*>(resources.get())
                          : nullptr;
    const auto* xo = res != nullptr && GetDictValueObject(*res, "XObject", xobjects)
                         ? dynamic_cast<const TVuZUVDictionary*>(xobjects.get())
                         : nullptr;
    if (xo != nullptr && xo->ItemCount() > 0) {
      // GetPageContent takes a page number, so the number is found by searching FPages for this
      // record. A result of 0 yields empty content and no drawn records.
      const int32_t pageNo = [&] {
        for (std::size_t i = 0; i < FPages.size(); ++i) {
          if (FPages[i].get() == &page) return static_cast<int32_t>(i + 1);
        }
        return 0;
      }();
      // The content must be parsed before any image is added, because AddImageXObject matches
      // against the drawn list. UnkownSource may run the fingerprint search here, and its answer
      // decides whether 72 dpi is read as 200.
      page.DoParsePageContent(GetPageContent(pageNo), UnkownSource());
      for (int i = 0; i < xo->ItemCount(); ++i) {
        const TVuZUVDictionaryElement& element = xo->GetItems(i);
        const auto* ref = dynamic_cast<const TVuZUVIndirectObject*>(element.Value());
        if (ref == nullptr) continue;
        VuZUVObjectPtr imageObj;
        {
          // Only the dictionary matters here; leave the image data as stored.
          DecodeOnLoadScope decode(false);
          GetObject(ref->ExtObjID(), imageObj);
        }
        const auto* st = dynamic_cast<const TVuZUVStream*>(imageObj.get());
        // The attributes of a stream are used, or a bare dictionary itself.
        const TVuZUVDictionary* attrs = st != nullptr
                                            ? st->Attributes()
                                            : dynamic_cast<const TVuZUVDictionary*>(imageObj.get());
        if (attrs == nullptr) continue;
        const TVuZUVName* subtype = attrs->PdfNameByName("Subtype");
        // Forms and any other XObject subtypes are skipped.
        if (subtype == nullptr || subtype->Value() != "Image") continue;
        auto info = std::make_unique<TMyPDFXObjectInfo>();
        info->ObjectID = ref->ExtObjID();
        info->ObjectName = element.Key();
        info->FilterType = GetFilterType(*attrs);
        VuZUVObjectPtr length;
        // The -1 stays when /Length is missing or not a number, and ImageCompressRatio then
        // reports 0.
        info->EncodedLength = -1;
        if (GetDictValueObject(*attrs, "Length", length)) {
          if (const auto* n = dynamic_cast<const TVuZUVNumber*>(length.get())) {
            info->EncodedLength = n->IntValue();
          }
        }
        auto num = [attrs](std::string_view key, int32_t def) {
          const auto* n = attrs->PdfNumberByName(key);
          return n != nullptr ? n->IntValue() : def;
        };
        // A missing width or height of 0 keeps the image from marking the page as full-frame, and
        // bits per component default to 1.
        info->ImageWidth = num("Width", 0);
        info->ImageHeight = num("Height", 0);
        info->ImagePixelFormat = num("BitsPerComponent", 1);
        auto holds = [attrs](std::string_view name) {
          const TVuZUVBaseObject* cs = attrs->ValueByName("ColorSpace");
          if (const auto* n = dynamic_cast<const TVuZUVName*>(cs)) return n->Value() == name;
          if (const auto* a = dynamic_cast<const TVuZUVArray*>(cs))
            return a->FindName(name) != nullptr;
          return false;
        };
        // DeviceRGB counts 3 components and DeviceCMYK 4, either as a name or anywhere in a
        // colour-space array. Anything else counts as 1.
        info->ImageComponentNumber = holds("DeviceRGB") ? 3 : holds("DeviceCMYK") ? 4 : 1;
        page.AddImageXObject(std::move(info));
      }
    }
  } catch (const std::exception&) {
    // A malformed page counts the images found so far.
  }
  // Even when an exception ends the analysis before any image is added, -1 becomes 0, so the
  // analysis is not repeated.
  if (page.ImageCount < 0) page.ImageCount = 0;
}

}  // namespace pagrin
