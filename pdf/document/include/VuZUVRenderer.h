// The page renderer a document uses for rendering, page text and the
// blank-page test. The PDF core declares it and links no renderer; a
// rendering target (pdf/render/, poppler) installs a factory, and a document
// made with QPLEnabled True creates its renderer through that factory. Without
// an installed factory such a document has no renderer, and the operations
// that need one give their "no renderer" results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pagrin {

class Bitmap;

// One text run of a page: font, size and the axis-aligned box in PDF units
// (y counted from the bottom of the page), text as UTF-8.
struct PdfTextRun {
  std::string FontName;
  double FontSize = 0;
  double Left = 0, Bottom = 0, Right = 0, Top = 0;
  std::string Text;
};

class VuZUVPageRenderer {
 public:
  virtual ~VuZUVPageRenderer() = default;

  // Replaces the file the renderer holds with a copy of Data. The file is
  // parsed only when a later call needs it.
  virtual void LoadFromData(std::string_view Data) = 0;
  // Pages of the held file; 0 when it does not open.
  virtual int32_t PageCount() = 0;
  // 0 = smoothing (anti-aliasing of lines, text and images) off, any other value on.
  virtual void SetSmoothing(int32_t Value) = 0;
  // Form fields of the whole file (widgets of every page), numbered from 1.
  virtual int32_t FormFieldCount() = 0;
  // Shows or hides one field in this and later renderings.
  virtual void SetFormFieldVisible(int32_t Index, bool Visible) = 0;
  // Renders page PageNo (from 1) at Dpi into aBMP (24 bits). 1 when the
  // renderer ran: LastRenderError() is then empty after a good rendering and
  // names the failure otherwise. 0 for a bad page number or resolution.
  virtual int32_t RenderPage(int32_t PageNo, int32_t Dpi, Bitmap& aBMP) = 0;
  virtual std::string LastRenderError() const = 0;
  // The page's plain text (UTF-8); empty for a bad page.
  virtual std::string PageText(int32_t PageNo) = 0;
  // The page's text runs in reading order; empty for a bad page.
  virtual std::vector<PdfTextRun> PageTextRuns(int32_t PageNo) = 0;
};

using PageRendererFactory = std::function<std::unique_ptr<VuZUVPageRenderer>()>;

// Installs (or, with an empty function, removes) the factory that documents
// made with QPLEnabled True use. Documents made earlier keep what they have.
void SetPageRendererFactory(PageRendererFactory Factory);
// A renderer from the installed factory, or nullptr without one.
std::unique_ptr<VuZUVPageRenderer> CreatePageRenderer();

}  // namespace pagrin
