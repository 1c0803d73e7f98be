// What the workbench controller needs from the world around it, as narrow
// interfaces: the window's visible state, the operator's dialogs, the event
// pump, the clock, the window's place in front, the scanner, the settings,
// the card, the device lookup and the reading of bitmap files. The Qt window
// implements the first ones; tests script them.
//
// Texts shown to the operator are UTF-8. Session codes and messages, type
// codes and the scanner's name are GBK (NativeString), as they leave the
// workbench. Folders are UTF-8 paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "DeviceId.h"
#include "MemStream.h"
#include "Prompt.h"
#include "UNativeString.h"
#include "UScanOriginalImg.h"

namespace pagrin {

namespace UVuZUVDocs {
class TVuZUVDoc;
}

namespace workbench {

// One item of the category bar: its caption, whether it is shown, and the
// number of pages of its category in the page store ("[n]").
struct CategoryItem {
  std::string text;
  bool visible = true;
  int count = 0;
  friend bool operator==(const CategoryItem&, const CategoryItem&) = default;
};

// One cell of the thumbnail strip: the store index of its page record, and
// its flags. The cell's index is its page's position in the active document.
struct StripCell {
  int oldBmpIndex = -1;
  bool selected = false;
  bool deleted = false;
  friend bool operator==(const StripCell&, const StripCell&) = default;
};

// Position of the page image inside the viewer (left, top).
struct ImagePos {
  int left = 0;
  int top = 0;
  friend bool operator==(const ImagePos&, const ImagePos&) = default;
};

// The document-type choice above the category bar of a single-type session.
struct FileTypeChoice {
  bool panelVisible = false;
  bool editable = false;  // free text instead of a drop-down list
  std::vector<std::string> names;
  int itemIndex = 0;
  std::string text;
};

// The signature box over the status bar: the active document's signature
// status and certificate facts (UTF-8).
struct SignBoxTexts {
  std::string status;     // "未签名", "签名有效", "签名无效" or "签名未知"
  std::string owner;      // certificate holder
  std::string validFrom;  // "yyyymmdd"
  std::string validTo;    // "yyyymmdd"
  std::string signTime;   // "yyyymmddhhnnss"
  friend bool operator==(const SignBoxTexts&, const SignBoxTexts&) = default;
};

// What the window shows. Every call replaces what the window showed of that
// part; nothing is read back except the viewer's image position, the strip's
// visible range and the window's state.
class IWorkbenchView {
 public:
  virtual ~IWorkbenchView() = default;

  // Status panels: 0 page count, 1 the spacer (used for why commands are
  // off), 2 the signature status (coloured by its text).
  virtual void SetStatusText(int panel, const std::string& text) = 0;

  // Category bar: all items at once, then single changes. `active` is the
  // active item, -1 when there is none.
  virtual void SetCategories(const std::vector<CategoryItem>& items, int active) = 0;
  virtual void SetCategoryText(int index, const std::string& text) = 0;
  virtual void SetCategoryVisible(int index, bool visible) = 0;
  virtual void SetCategoryCount(int index, int count) = 0;
  virtual void SetActiveCategory(int index) = 0;
  virtual void SetFileTypeChoice(const FileTypeChoice& choice) = 0;

  // Thumbnail strip: all cells at once, one cell's flags, one cell's
  // thumbnail, scrolling a cell into view, the Ctrl/Shift state the strip
  // uses for multiple selection.
  virtual void SetStripCells(const std::vector<StripCell>& cells) = 0;
  virtual void AppendStripCell(const StripCell& cell) = 0;
  virtual void SetStripCell(int index, const StripCell& cell) = 0;
  virtual void SetStripThumbnail(int index, const Bitmap& ico) = 0;
  virtual void LocateStripCell(int index) = 0;
  virtual void SetStripModifiers(bool ctrl, bool shift) = 0;
  // First and last cell index the strip shows now; (0, -1) when none.
  virtual std::pair<int, int> VisibleStripRange() const = 0;
  // The strip's vertical scroll position; a new position is kept within the
  // strip's range. Setting it moves the strip without a scroll event back.
  virtual int StripScrollPosition() const = 0;
  virtual void SetStripScrollPosition(int position) = 0;
  // The page-number edit over a cell; -1 hides it.
  virtual void ShowPositionEdit(int cellIndex) = 0;
  // The page-jump edit under the strip.
  virtual void SetPageJumpText(const std::string& text) = 0;

  // Viewer: a page with its view mode, zoom (vmCustom) and, for view modes
  // other than fit page, the remembered image position.
  virtual void ShowPage(const SharedBitmap& page, TViewMode mode, double zoom,
                        std::optional<ImagePos> pos) = 0;
  virtual void ClearViewer() = 0;
  virtual void SetViewMode(TViewMode mode) = 0;
  virtual ImagePos ViewerImagePos() const = 0;
  // Hides (false) or shows the viewer and the strip together.
  virtual void SetPagesVisible(bool visible) = 0;

  // Document tabs (the tab row is shown only for more than one), the tool
  // column, and the scan and save commands.
  virtual void SetTabs(const std::vector<std::string>& titles, int active) = 0;
  virtual void SetToolbarVisible(bool visible) = 0;
  virtual void SetScanSaveEnabled(bool enabled) = 0;

  // The window: shown modally until it closes (hidden first when visible),
  // and asked to close (which runs the controller's close query).
  virtual void ShowModal() = 0;
  virtual void CloseWindow() = 0;
  // Shown modally as ShowModal, with `posted` queued to run from the window's
  // event loop once the window is up.
  virtual void ShowModalPosting(std::function<void()> posted) = 0;
  // Shown without blocking, maximised, in whatever mode it is.
  virtual void ShowModeless() = 0;

  // The signature box over the status bar's right end.
  virtual void ShowSignBox(const SignBoxTexts& texts) = 0;
  virtual void HideSignBox() = 0;
  // The caption under the save command.
  virtual void SetSaveCaption(const std::string& text) = 0;
};

// One row of the local-mode save dialog.
struct SaveListRow {
  std::string typeName;
  int pageCount = 0;
};
struct SaveListRequest {
  std::string nameSuffix;  // "_signed"
  std::vector<SaveListRow> rows;
  std::vector<std::string> footer;
  std::string path;  // the dialog's folder field
};
struct SaveListChoice {
  std::string folder;
  std::string prefix;
};

// The operator's dialogs.
class IWorkbenchPrompts {
 public:
  virtual ~IWorkbenchPrompts() = default;
  // The message box: 1 information "提示", 2 error "错误", 3 warning "警告",
  // 4 question "选择" (No by default; true only for Yes).
  virtual bool ShowMsg(PromptKind kind, const std::string& text) = 0;
  // The confirmation list (Yes and No); true only for Yes.
  virtual bool ConfirmList(const std::vector<std::string>& lines) = 0;
  // The save dialog; nullopt for any answer but Yes.
  virtual std::optional<SaveListChoice> SaveList(const SaveListRequest& request) = 0;
  // The card PIN (GBK); empty when cancelled.
  virtual NativeString InputPin() = 0;
  // The open dialog for bitmap files: the chosen files in the dialog's
  // order, none when cancelled.
  virtual std::vector<std::filesystem::path> OpenBitmapFiles() = 0;
  // The waiting window.
  virtual void ShowWaiting(const std::string& title, int steps) = 0;
  virtual void StepWaiting(int step, const std::string& text) = 0;
  virtual void CloseWaiting() = 0;
};

// Waits while the window's events (operator input, scanner pages) run. The
// controller waits only where its state is whole: a document is active, or a
// save runs and keeps commands and pages for its end. The view lets no events
// run (clearing the viewer and filling the strip do not); the prompts' boxes,
// dialogs and waiting window do. A page that finds no document waits for the
// next one.
class IEventPump {
 public:
  virtual ~IEventPump() = default;
  virtual void Delay(uint32_t milliseconds) = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // A millisecond tick that may wrap around.
  virtual uint32_t TickMs() = 0;
  // Local wall-clock time.
  virtual DateTime Now() = 0;
};

class IForeground {
 public:
  virtual ~IForeground() = default;
  virtual bool IsActive() = 0;
  virtual void BringToFront() = 0;
};

// The scanner controller's page event: page index in the batch, the page,
// Cancel (stops the rest of the batch), the page's resolution in dpi.
using AcquireHandler = std::function<void(int index, const SharedBitmap& page, bool& cancel, int dpi)>;

class IScanner {
 public:
  virtual ~IScanner() = default;
  // Shows the scan-settings dialog and enables the chosen source; returns
  // before the first page. False with ErrorMessage on failure.
  virtual bool DoScan() = 0;
  virtual std::string ErrorMessage() = 0;  // UTF-8
  virtual NativeString CurrentName() = 0;  // the scanner last chosen, GBK
  // True from the source's enabling until its batch has ended.
  virtual bool Transferring() = 0;
  // Where pages go; set once by the controller.
  virtual void SetOnAcquire(AcquireHandler handler) = 0;
  // As DoScan; without `showSetup` the scanner last chosen is used without
  // the dialog.
  virtual bool DoScanVx(bool showSetup) = 0;
  // The scan-settings dialog in setup mode only.
  virtual bool DoScanConfig() = 0;
  // Opens the first usable scanner and reads its ranges; false with
  // ErrorMessage (possibly empty) on failure.
  virtual bool Init() = 0;
};

class IWorkbenchSettings {
 public:
  virtual ~IWorkbenchSettings() = default;
  virtual int LoadBarWidth() = 0;
  virtual void SaveBarWidth(int width) = 0;
  virtual std::string LoadDefPath() = 0;
  virtual void SaveDefPath(const std::string& path) = 0;
  virtual std::string LoadBakPath() = 0;
};

// The settings store of this user (WorkbenchSettings.h).
class RegistryWorkbenchSettings : public IWorkbenchSettings {
 public:
  int LoadBarWidth() override;
  void SaveBarWidth(int width) override;
  std::string LoadDefPath() override;
  void SaveDefPath(const std::string& path) override;
  std::string LoadBakPath() override;
};

// The card: reads its certificate and signs a saved document with it.
class ICard {
 public:
  virtual ~ICard() = default;
  // The certificate as upper-case hex DER; false when it cannot be read.
  virtual bool ReadCertificate(const NativeString& pin, NativeString& certHex) = 0;
  // Signs the document's PDF and writes it to `file`: false with "1011" (no
  // certificate) or "1012" (signing failed) and a message; codes untouched on
  // success. A file error raises.
  virtual bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, const std::filesystem::path& file,
                            const NativeString& pin, const NativeString& typeCode,
                            const NativeString& typeName, NativeString& retCode,
                            NativeString& retMessage) = 0;
  // The same with the signed PDF put into `out` instead of a file.
  virtual bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, TMemoryStream& out,
                            const NativeString& pin, const NativeString& typeCode,
                            const NativeString& typeName, NativeString& retCode,
                            NativeString& retMessage) = 0;
};

// The CA client library (MyEpCAWrapper.h) and the document's own signing.
class CaClientCard : public ICard {
 public:
  bool ReadCertificate(const NativeString& pin, NativeString& certHex) override;
  bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, const std::filesystem::path& file,
                    const NativeString& pin, const NativeString& typeCode,
                    const NativeString& typeName, NativeString& retCode,
                    NativeString& retMessage) override;
  bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, TMemoryStream& out, const NativeString& pin,
                    const NativeString& typeCode, const NativeString& typeName,
                    NativeString& retCode, NativeString& retMessage) override;
};

// Reads the bitmap files the operator opens (BMP or TIFF); a file that cannot
// be read or decoded raises std::runtime_error with the reason.
class IBitmapFiles {
 public:
  virtual ~IBitmapFiles() = default;
  virtual Bitmap LoadBitmapFile(const std::filesystem::path& file) = 0;
};

// Every port of one workbench; none is owned.
struct WorkbenchPorts {
  IWorkbenchView& view;
  IWorkbenchPrompts& prompts;
  IEventPump& pump;
  IClock& clock;
  IForeground& foreground;
  IScanner& scanner;
  IWorkbenchSettings& settings;
  ICard& card;
  IDeviceIdResolver& devices;
  IBitmapFiles& bitmapFiles;
};

}  // namespace workbench
}  // namespace pagrin
