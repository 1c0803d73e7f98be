#include "PopplerPageRenderer.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <poppler/qt6/poppler-form.h>
#include <poppler/qt6/poppler-qt6.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QRectF>
#include <cmath>
#include <cstring>
#include <limits>

#include "Bitmap.h"

namespace pagrin {

namespace {

// Largest rendering accepted, in pixels (a 1 GiB 32-bit image at most).
constexpr double kMaxPixels = double{1 << 28};

class PopplerPageRenderer final : public VuZUVPageRenderer {
 public:
  void LoadFromData(std::string_view Data) override {
    FFields.clear();
    FFieldPages.clear();
    FFieldsRead = false;
    FCppDoc.reset();
    FDoc.reset();
    FOpened = false;
    FCppOpened = false;
    FData = QByteArray(Data.data(), static_cast<qsizetype>(Data.size()));
  }

  int32_t PageCount() override {
    Poppler::Document* doc = Doc();
    return doc != nullptr ? doc->numPages() : 0;
  }

  void SetSmoothing(int32_t Value) override { FSmoothing = Value != 0; }

  int32_t FormFieldCount() override {
    ReadFields();
    return static_cast<int32_t>(FFields.size());
  }

  void SetFormFieldVisible(int32_t Index, bool Visible) override {
    ReadFields();
    if (Index < 1 || Index > static_cast<int32_t>(FFields.size())) return;
    FFields[static_cast<std::size_t>(Index - 1)]->setVisible(Visible);
  }

  int32_t RenderPage(int32_t PageNo, int32_t Dpi, Bitmap& aBMP) override {
    FLastError.clear();
    Poppler::Document* doc = Doc();
    if (doc == nullptr) {
      FLastError = "the PDF file could not be opened";
      return 1;
    }
    if (PageNo < 1 || PageNo > doc->numPages() || Dpi <= 0) return 0;
    std::unique_ptr<Poppler::Page> page = doc->page(PageNo - 1);
    if (!page) {
      FLastError = "the page could not be read";
      return 1;
    }
    // Refuse a rendering that would not fit a bitmap before poppler allocates it.
    const QSizeF size = page->pageSizeF();
    const double w = std::ceil(size.width() * Dpi / 72.0);
    const double h = std::ceil(size.height() * Dpi / 72.0);
    if (!(w >= 1 && h >= 1) || w > Bitmap::kMaxDimension || h > Bitmap::kMaxDimension ||
        w * h > kMaxPixels) {
      FLastError = "the page is too large to render";
      return 1;
    }
    // Smoothing on: poppler's own rasteriser (Splash) with anti-aliasing; it always
    // interpolates images and widens each image by up to one pixel. Smoothing off:
    // the QPainter backend without anti-aliasing, which draws images by nearest
    // neighbour, so a page image rendered at its own resolution keeps its pixels.
    // The QPainter backend draws text through Qt's font engine, which exists only
    // in a program with a QGuiApplication; without one Splash draws (no smoothing).
    const bool guiApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    doc->setRenderBackend(FSmoothing || !guiApp ? Poppler::Document::SplashBackend
                                                : Poppler::Document::QPainterBackend);
    doc->setRenderHint(Poppler::Document::Antialiasing, FSmoothing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, FSmoothing);
    const QImage image = page->renderToImage(Dpi, Dpi);
    if (image.isNull()) {
      FLastError = "the page could not be rendered";
      return 1;
    }
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    Bitmap out(bgr.width(), bgr.height(), PixelFormat::pf24bit);
    for (int y = 0; y < bgr.height(); ++y) {
      std::memcpy(out.Row(y), bgr.constScanLine(y), out.RowBytes());
    }
    out.SetDpi(Dpi, Dpi);
    aBMP = std::move(out);
    return 1;
  }

  std::string LastRenderError() const override { return FLastError; }

  std::string PageText(int32_t PageNo) override {
    Poppler::Document* doc = Doc();
    if (doc == nullptr || PageNo < 1 || PageNo > doc->numPages()) return {};
    std::unique_ptr<Poppler::Page> page = doc->page(PageNo - 1);
    if (!page) return {};
    return page->text(QRectF()).toUtf8().toStdString();
  }

  std::vector<PdfTextRun> PageTextRuns(int32_t PageNo) override {
    std::vector<PdfTextRun> runs;
    poppler::document* doc = CppDoc();
    if (doc == nullptr || PageNo < 1 || PageNo > doc->pages()) return runs;
    std::unique_ptr<poppler::page> page(doc->create_page(PageNo - 1));
    if (!page) return runs;
    // Boxes come with y from the top of the page; the dump counts y from the bottom.
    const double height = page->page_rect(poppler::crop_box).height();
    for (const poppler::text_box& box : page->text_list(poppler::page::text_list_include_font)) {
      const poppler::rectf r = box.bbox();
      PdfTextRun run;
      run.FontName = box.get_font_name();
      run.FontSize = box.get_font_size();
      run.Left = r.left();
      run.Right = r.right();
      run.Top = height - r.top();
      run.Bottom = height - r.bottom();
      const poppler::byte_array utf8 = box.text().to_utf8();
      run.Text.assign(utf8.begin(), utf8.end());
      runs.push_back(std::move(run));
    }
    return runs;
  }

 private:
  Poppler::Document* Doc() {
    if (!FOpened) {
      FOpened = true;
      if (!FData.isEmpty()) {
        FDoc = Poppler::Document::loadFromData(FData);
        if (FDoc && FDoc->isLocked()) FDoc.reset();
      }
    }
    return FDoc.get();
  }

  poppler::document* CppDoc() {
    if (!FCppOpened) {
      FCppOpened = true;
      if (!FData.isEmpty() && FData.size() <= std::numeric_limits<int>::max()) {
        // The data stay in FData, unchanged, for as long as the document lives.
        FCppDoc.reset(poppler::document::load_from_raw_data(FData.constData(),
                                                            static_cast<int>(FData.size())));
        if (FCppDoc && FCppDoc->is_locked()) FCppDoc.reset();
      }
    }
    return FCppDoc.get();
  }

  void ReadFields() {
    if (FFieldsRead) return;
    FFieldsRead = true;
    Poppler::Document* doc = Doc();
    if (doc == nullptr || doc->formType() == Poppler::Document::NoForm) return;
    for (int i = 0; i < doc->numPages(); ++i) {
      std::unique_ptr<Poppler::Page> page = doc->page(i);
      if (!page) continue;
      for (auto& field : page->formFields()) FFields.push_back(std::move(field));
      FFieldPages.push_back(std::move(page));
    }
  }

  QByteArray FData;
  std::unique_ptr<Poppler::Document> FDoc;
  std::unique_ptr<poppler::document> FCppDoc;
  bool FOpened = false;
  bool FCppOpened = false;
  bool FSmoothing = true;
  bool FFieldsRead = false;
  std::vector<std::unique_ptr<Poppler::Page>> FFieldPages;
  std::vector<std::unique_ptr<Poppler::FormField>> FFields;
  std::string FLastError;
};

}  // namespace

std::unique_ptr<VuZUVPageRenderer> CreatePopplerPageRenderer() {
  return std::make_unique<PopplerPageRenderer>();
}

void InstallPopplerPageRenderer() {
  SetPageRendererFactory(&CreatePopplerPageRenderer);
}

}  // namespace pagrin
