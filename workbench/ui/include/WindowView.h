// What the workbench window shows, as the controller sets it: the status
// panels, the category bar, the thumbnail strip, the viewer, the tabs, the
// tool column, the signature box, and the window's modal and modeless runs.
#pragma once

#include <functional>

#include "WorkbenchPorts.h"
#include "WorkbenchWindowWidgets.h"

class QEventLoop;

namespace pagrin {

class TBarItem;

class WindowView final : public workbench::IWorkbenchView {
 public:
  // Called for each new category-bar item, so the window wires its events.
  using WireCategoryItem = std::function<void(TBarItem& item)>;

  // `window` and `widgets` (not owned) are the window and its parts; the view
  // sets `applying` while it changes a widget, so the window's handlers send
  // no event back to the controller.
  WindowView(QWidget& window, WorkbenchWindowWidgets& widgets, bool& applying,
             WireCategoryItem wireCategoryItem);

  void SetStatusText(int panel, const std::string& text) override;
  void SetCategories(const std::vector<workbench::CategoryItem>& items, int active) override;
  void SetCategoryText(int index, const std::string& text) override;
  void SetCategoryVisible(int index, bool visible) override;
  void SetCategoryCount(int index, int count) override;
  void SetActiveCategory(int index) override;
  void SetFileTypeChoice(const workbench::FileTypeChoice& choice) override;
  void SetStripCells(const std::vector<workbench::StripCell>& cells) override;
  void AppendStripCell(const workbench::StripCell& cell) override;
  void SetStripCell(int index, const workbench::StripCell& cell) override;
  void SetStripThumbnail(int index, const Bitmap& ico) override;
  void LocateStripCell(int index) override;
  void SetStripModifiers(bool ctrl, bool shift) override;
  std::pair<int, int> VisibleStripRange() const override;
  int StripScrollPosition() const override;
  void SetStripScrollPosition(int position) override;
  void ShowPositionEdit(int cellIndex) override;
  void SetPageJumpText(const std::string& text) override;
  void ShowPage(const SharedBitmap& page, TViewMode mode, double zoom,
                std::optional<workbench::ImagePos> pos) override;
  void ClearViewer() override;
  void SetViewMode(TViewMode mode) override;
  workbench::ImagePos ViewerImagePos() const override;
  void SetPagesVisible(bool visible) override;
  void SetTabs(const std::vector<std::string>& titles, int active) override;
  void SetToolbarVisible(bool visible) override;
  void SetScanSaveEnabled(bool enabled) override;
  void ShowModal() override;
  void CloseWindow() override;
  void ShowModalPosting(std::function<void()> posted) override;
  void ShowModeless() override;
  void ShowSignBox(const workbench::SignBoxTexts& texts) override;
  void HideSignBox() override;
  void SetSaveCaption(const std::string& text) override;

  // Ends the modal run (the window has closed).
  void EndModal();
  // Puts the signature box in the centre's bottom-right corner.
  void PlaceSignBox();

 private:
  void ShowSignStatusColour();

  QWidget& window_;
  WorkbenchWindowWidgets& ui_;
  bool& applying_;
  WireCategoryItem wireCategoryItem_;
  QEventLoop* modalLoop_ = nullptr;
};

}  // namespace pagrin
