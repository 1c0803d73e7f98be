// Rendering, page text, the blank-page test and the size check of a document,
// and the process-wide page renderer factory.
#include <algorithm>
#include <cmath>
#include <exception>

#include "MyJBIG2.h"
#include "Rounding.h"
#include "VuZUV.h"
#include "Bitmap.h"

namespace pagrin {

namespace {

// Function-local static, so every caller shares one factory, built on first use.
PageRendererFactory& Factory() {
  static PageRendererFactory factory;
  return factory;
}

// PDF number with at most four decimals, "." whatever the locale.
NativeString Number(double v) {
  // Rounds to four decimals before formatting; for example 1.23456 becomes 12345.6, rounds to
  // 12346, and prints as 1.2346.
  return FloatToNativeStr(std::round(v * 10000.0) / 10000.0);
}

// Bounds that DoCheckPDF clamps the per-page average byte limit into.
constexpr int32_t kMinPageSizeLimit = 40000;
constexpr int32_t kMaxPageSizeLimit = 256000;

// Renders one page into aBMP, which is untouched unless the rendering succeeds;
// the renderer's error text goes into errorMessage.
bool RenderInto(VuZUVPageRenderer& renderer, int32_t pageNo, int32_t dpi,
                NativeString& errorMessage, Bitmap& aBMP) {
  Bitmap rendered;
  // Renders into a local bitmap so aBMP stays as it was on failure; only a return of exactly 1
  // counts, and even then a non-empty error text fails the call.
  if (renderer.RenderPage(pageNo, dpi, rendered) != 1) return false;
  const std::string error = renderer.LastRenderError();
  if (!error.empty()) {
    errorMessage = StrToNative(error);
    return false;
  }
  aBMP = std::move(rendered);
  return true;
}

}  // namespace

void SetPageRendererFactory(PageRendererFactory factory) {
  Factory() = std::move(factory);
}

std::unique_ptr<VuZUVPageRenderer> CreatePageRenderer() {
  // With no factory set this yields nullptr instead of calling an empty factory.
  return Factory() ? Factory()() : nullptr;
}

int32_t TVuZUVDocument::GetPageDPI(int32_t PageNo, int32_t MaxSize) const {
  const int32_t side = std::max(GetPageWidth(PageNo), GetPageHeight(PageNo));
  // A bad page (-1) or a page without size has no resolution.
  if (side <= 0) return 0;
  // The longer side in points is scaled to MaxSize pixels; for example MaxSize 1000 on a 612-point
  // side gives 1000 / 612 * 72 ≈ 117.6, rounded to 118.
  const double dpi = static_cast<double>(MaxSize) / side * 72.0;
  // Beyond the 32-bit range the resolution saturates.
  return RoundHalfEven<int32_t>(dpi).value_or(dpi < 0 ? INT32_MIN : INT32_MAX);
}

bool TVuZUVDocument::GetPageRenderedImage(int32_t PageNO, int32_t MaxSize, bool bSignatureVisible,
                                          int32_t ImageSmothing, Bitmap& aBMP) {
  if (!FQPL) return false;
  try {
    const int32_t dpi = GetPageDPI(PageNO, MaxSize);
    // A zero or negative resolution, from a sizeless page or a MaxSize of zero or less, is refused
    // before anything is set on the renderer.
    if (dpi <= 0) return false;
    FQPL->SetSmoothing(ImageSmothing);
    const int32_t fields = FQPL->FormFieldCount();
    // Form fields are numbered from 1, and every one gets the same visibility.
    for (int32_t i = 1; i <= fields; ++i) FQPL->SetFormFieldVisible(i, bSignatureVisible);
    // Files without the fingerprint need the full JBIG2 decoder.
    UseFullJBIG2Decoder = UnkownSource();
    return RenderInto(*FQPL, PageNO, dpi, FErrorMessage, aBMP);
  } catch (const std::exception&) {
    return false;
  }
}

bool TVuZUVDocument::GetPageRenderedImage_old(int32_t PageNo, int32_t MaxSize, Bitmap& aBMP) {
  if (!FQPL) return false;
  try {
    const int32_t dpi = GetPageDPI(PageNo, MaxSize);
    if (dpi <= 0) return false;
    FQPL->SetSmoothing(1);
    // Unlike GetPageRenderedImage, only the first form field is hidden and smoothing is fixed at
    // 1.
    if (FQPL->FormFieldCount() > 0) FQPL->SetFormFieldVisible(1, false);
    return RenderInto(*FQPL, PageNo, dpi, FErrorMessage, aBMP);
  } catch (const std::exception&) {
    return false;
  }
}

bool TVuZUVDocument::GetPageTextInfo(int32_t PageNo, std::vector<NativeString>& Texts) {
  if (!FQPL) return false;
  try {
    if (PageNo < 1 || PageNo > FQPL->PageCount()) return false;
    std::vector<NativeString> lines;
    for (const PdfTextRun& run : FQPL->PageTextRuns(PageNo)) {
      // Each run becomes one line: quoted font name, 0, font size, left, bottom, right, top, then
      // the corner pairs left-top and right-bottom, then the quoted text.
      NativeString line = "\"" + StrToNative(run.FontName) + "\",0," + Number(run.FontSize);
      for (double v :
           {run.Left, run.Bottom, run.Right, run.Top, run.Left, run.Top, run.Right, run.Bottom}) {
        line += ',';
        line += Number(v);
      }
      line += ",\"" + StrToNative(run.Text) + "\"";
      lines.push_back(std::move(line));
    }
    // Texts is replaced only once every run has been formatted.
    Texts = std::move(lines);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

NativeString TVuZUVDocument::GetPagePlainText(int32_t PageNo) {
  if (!FQPL) return {};
  try {
    return NativeTrim(StrToNative(FQPL->PageText(PageNo)));
  } catch (const std::exception&) {
    return {};
  }
}

int32_t TVuZUVDocument::IsBlankPage(int32_t aPageNo) {
  // Results: -999 without a renderer, -1 for an unread page, 1 for blank, 0 otherwise.
  if (!FQPL) return -999;
  // /Count comes from the file; only the page records read are pages.
  if (PageAt(aPageNo) == nullptr) return -1;
  bool candidate = true;
  if (GetPageImageCount(aPageNo) > 0) {
    const int32_t full = GetPageFullFrameImageIndex(aPageNo);
    const TMyPDFXObjectInfo* info = GetPageImageInfoByIndex(aPageNo, full);
    if (info == nullptr) {
      candidate = GetPagePlainText(aPageNo).empty();
    } else if (info->ImagePixelFormat == 1) {
      candidate = info->ImageCompressRatio() > 300;
    } else if (info->ImagePixelFormat >= 2) {
      candidate = info->ImageCompressRatio() > 150;
    } else {
      candidate = false;
    }
  }
  // Parsed as (candidate && no text) ? 1 : 0, so any text makes the page non-blank.
  return candidate && GetPagePlainText(aPageNo).empty() ? 1 : 0;
}

NativeString TVuZUVDocument::DoCheckPDF(int32_t MaxPageSizeLimit) {
  // The limit is stored and stays in effect for later DoCheckPDF calls.
  FPDFCheckPerPageSizeLimit = MaxPageSizeLimit;
  return DoCheckPDF();
}

NativeString TVuZUVDocument::DoCheckPDF() {
  FPDFCheckResultText.clear();
  NativeString code = "0000";
  // Files with the fingerprint skip both checks and report "0000".
  if (!DoFindFingerPrint()) {
    if (FPageCount <= 0) {
      code = "0001";
      FPDFCheckResultText += StrToNative("[PDF文件无内容]");
    } else {
      // For example a limit of 10000 is raised to 40000.
      FPDFCheckPerPageSizeLimit =
          std::clamp(FPDFCheckPerPageSizeLimit, kMinPageSizeLimit, kMaxPageSizeLimit);
      // Average bytes per page; for example 1000000 bytes over 20 pages gives 50000, which exceeds
      // 40000 and yields code "1000".
      if (FStreamSize / FPageCount > FPDFCheckPerPageSizeLimit) {
        code[0] = '1';
        FPDFCheckResultText += StrToNative("[PDF页平均字节数超限]");
      }
    }
  }
  FPDFCheckResultCode = code;
  return code;
}

}  // namespace pagrin
