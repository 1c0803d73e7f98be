#include "UnMarletTwain.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "MarletTwainUtils.h"
#include "TwainSessionInternal.h"

namespace pagrin {

using namespace twain;

namespace {

// A manager that keeps answering GETNEXT is cut off here.
constexpr std::size_t kMaxSources = 4096;

QEvent::Type PortEventType() {
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

class TwainPortEvent : public QEvent {
 public:
  TwainPortEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
      : QEvent(PortEventType()), message_(message), wParam_(wParam), lParam_(lParam) {}
  uint32_t message_;
  uintptr_t wParam_;
  intptr_t lParam_;
};

}  // namespace

namespace {

// The inboxes of the sessions whose manager is a TWAIN 2 one, by the
// application Id the manager gave them: the callback receives the source as
// origin and the application as destination, nothing else. Never destroyed, so
// that a driver's thread calling late finds it intact.
struct CallbackRegistry {
  std::mutex mutex;
  std::map<uint32_t, std::weak_ptr<TwainNotificationInbox>> byApplication;
};

CallbackRegistry& Registry() {
  static auto* registry = new CallbackRegistry;
  return *registry;
}

// The application's callback (DAT_CALLBACK / DAT_CALLBACK2). It may run on any
// thread and inside a call the application made, so it only records.
TW_UINT16 NotificationCallback(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg,
                               TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF /*data*/) {
  try {
    if (origin == nullptr || dest == nullptr || dg != DG_CONTROL || dat != DAT_NULL) {
      return TWRC_FAILURE;
    }
    std::shared_ptr<TwainNotificationInbox> inbox;
    {
      auto& registry = Registry();
      const std::lock_guard lock(registry.mutex);
      const auto it = registry.byApplication.find(dest->Id);
      if (it != registry.byApplication.end()) inbox = it->second.lock();
    }
    if (inbox != nullptr && inbox->Record(origin->Id, msg)) return TWRC_SUCCESS;
  } catch (...) {
    // Out of memory: the notification is lost, the source hears of it.
  }
  return TWRC_FAILURE;
}

}  // namespace

// The hidden window: receives the messages posted to the session's port and
// hands them to the session on the thread that owns it.
class TwainVirtualWindow : public QObject {
 public:
  explicit TwainVirtualWindow(TMarletTwain* session) : session_(session) {
    port_.magic = TwainMessagePort::kMagic;
    port_.version = 1;
    port_.context = this;
    port_.post = &TwainVirtualWindow::Post;
    handle_ = &port_;
  }

  static int Post(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (context == nullptr || QCoreApplication::instance() == nullptr) return 0;
    QCoreApplication::postEvent(static_cast<QObject*>(context),
                                new TwainPortEvent(message, wParam, lParam));
    return 1;
  }

  bool event(QEvent* e) override {
    if (e->type() == WakeEventType()) {
      if (session_ != nullptr) {
        try {
          session_->DrainNotifications();
        } catch (...) {
          // No exception leaves an event handler.
        }
      }
      return true;
    }
    if (e->type() != PortEventType()) return QObject::event(e);
    const auto* pe = static_cast<TwainPortEvent*>(e);
    TwainMessage msg{};
    msg.port = &port_;
    msg.message = pe->message_;
    msg.wParam = pe->wParam_;
    msg.lParam = pe->lParam_;
    if (session_ != nullptr) {
      try {
        session_->RouteMessage(msg);
      } catch (...) {
        // No exception leaves an event handler; the notification is dropped.
      }
    }
    return true;
  }

  TwainMessagePort port_{};
  TwainMessagePort* handle_ = nullptr;  // the "window handle" whose address opens the manager
  TMarletTwain* session_;
  // Sources of a session destroyed while one of them was still on the stack.
  std::vector<std::unique_ptr<TTwainSource>> keep_;
};

// ---------------------------------------------------------------------------
// TTwainIdentity

TTwainIdentity::TTwainIdentity(void* owner) : owner_(owner) {
  std::memset(&Structure, 0, sizeof Structure);
  Structure.Version.Language = TWLG_USERLOCALE;
  Structure.Version.Country = TWCY_USA;
  Structure.Version.MajorNum = 1;
  Structure.Version.MinorNum = 0;
  SetVersionInfo("Application name");
  Structure.ProtocolMajor = 1;
  Structure.ProtocolMinor = 9;
  Structure.SupportedGroups = DF_APP2;
  SetGroups(tgControl | tgImage);
  SetManufacturer("Application manufacturer");
  SetProductFamily("App product family");
  SetProductName("App product name");
}

TTwainLanguage TTwainIdentity::Language() const {
  return static_cast<TTwainLanguage>(static_cast<int16_t>(Structure.Version.Language) + 1);
}

void TTwainIdentity::SetLanguage(TTwainLanguage l) {
  Structure.Version.Language = static_cast<uint16_t>((static_cast<int>(l) & 127) - 1);
}

unsigned TTwainIdentity::Groups() const {
  unsigned g = tgControl;
  if (Structure.SupportedGroups & DG_IMAGE) g |= tgImage;
  if (Structure.SupportedGroups & DG_AUDIO) g |= tgAudio;
  return g;
}

void TTwainIdentity::SetGroups(unsigned groups) {
  uint32_t v = DG_CONTROL;
  if (groups & tgImage) v |= DG_IMAGE;
  if (groups & tgAudio) v |= DG_AUDIO;
  Structure.SupportedGroups = v | (Structure.SupportedGroups & (DF_DSM2 | DF_APP2 | DF_DS2));
}

static char* TextField(TW_IDENTITY& id, int index) {
  switch (index) {
    case 0:
      return id.Version.Info;
    case 1:
      return id.Manufacturer;
    case 2:
      return id.ProductFamily;
    case 3:
      return id.ProductName;
    default:
      return nullptr;
  }
}

std::string TTwainIdentity::Text(int index) const {
  auto& id = const_cast<TW_IDENTITY&>(Structure);
  const char* f = TextField(id, index);
  return f == nullptr ? std::string() : ReadTwainText(f, sizeof(TW_STR32));
}

void TTwainIdentity::SetText(int index, const std::string& utf8) {
  char* f = TextField(Structure, index);
  if (f != nullptr) WriteTwainText(f, sizeof(TW_STR32), utf8);
}

// ---------------------------------------------------------------------------
// TMarletTwain

TMarletTwain::TMarletTwain()
    : info_(std::make_unique<TTwainIdentity>(this)),
      window_(new TwainVirtualWindow(this)),
      inbox_(std::make_shared<TwainNotificationInbox>(window_)),
      alive_(std::make_shared<bool>(true)) {}

TMarletTwain::~TMarletTwain() {
  *alive_ = false;
  // From here on the callback records nothing for this session.
  inbox_->Detach();
  if (activeTransfers_ > 0) {
    // A page handler destroys the session while its source is mid-transfer:
    // end the transfers here, so the sources can be disabled and closed below.
    for (auto& s : deviceList_) {
      if (s->InTransfer()) s->AbortTransfer();
    }
  }
  deferredOps_.clear();
  activeTransfers_ = 0;
  UnloadLibrary();
  for (auto& s : deviceList_) s->Detach();
  if (routingDepth_ > 0 || frameDepth_ > 0) {
    // Still on the stack of one of our sources: the window frees them later.
    window_->session_ = nullptr;
    for (auto& s : deviceList_) window_->keep_.push_back(std::move(s));
    for (auto& s : retired_) window_->keep_.push_back(std::move(s));
    window_->deleteLater();
  } else {
    delete window_;
  }
  window_ = nullptr;
}

TwainMessagePort* TMarletTwain::VirtualWindow() const {
  return window_ ? &window_->port_ : nullptr;
}

std::vector<std::filesystem::path> TMarletTwain::DsmCandidates() const {
  if (!candidates_.empty()) return candidates_;
  std::vector<std::filesystem::path> out;
  if (const char* env = std::getenv("PAGRIN_TWAIN_DSM"); env != nullptr && env[0] == '/') {
    std::error_code ec;
    std::filesystem::path p(env);
    out.push_back(std::filesystem::is_directory(p, ec) ? p / kDsmFileName : p);
  }
  for (auto kind : {TwainFolderKind::kSystem, TwainFolderKind::kProgram}) {
    for (const auto& dir : GetCustomDirectory(kind)) out.emplace_back(dir + kDsmFileName);
  }
  return out;
}

std::filesystem::path TMarletTwain::FindTwainDsm() const {
  for (const auto& c : DsmCandidates()) {
    if (!c.is_absolute()) continue;  // never relative to the working folder
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) return c;
  }
  return {};
}

bool TMarletTwain::LoadLibrary() {
  if (libraryLoaded_) return true;
  const auto path = FindTwainDsm();
  if (path.empty()) return false;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return false;
  auto* entry = reinterpret_cast<DSMENTRYPROC>(dlsym(h, kDsmEntryName));
  if (entry == nullptr) {
    dlclose(h);
    return false;
  }
  module_ = h;
  entry_ = entry;
  loadedPath_ = path;
  libraryLoaded_ = true;
  return true;
}

bool TMarletTwain::UnloadLibrary() {
  if (!libraryLoaded_) return true;
  if (activeTransfers_ > 0) {
    deferredOps_.push_back(DeferredOp::kUnloadLibrary);
    return true;
  }
  SetSourceManagerLoaded(false);
  // The module goes away whatever the manager answered; with it the open manager.
  for (auto& s : deviceList_) s->Detach();
  ForgetManager();
  if (dlclose(module_) != 0) return false;
  module_ = nullptr;
  entry_ = nullptr;
  libraryLoaded_ = false;
  sourceManagerLoaded_ = false;
  ClearDeviceList();
  return true;
}

void TMarletTwain::SetLibraryLoaded(bool v) {
  if (v == libraryLoaded_) return;
  if (v) {
    LoadLibrary();
  } else {
    UnloadLibrary();
  }
}

void TMarletTwain::SetSourceManagerLoaded(bool v) {
  if (v == sourceManagerLoaded_ || !libraryLoaded_) return;
  if (v) {
    LoadSourceManager();
  } else {
    UnloadSourceManager(false);
  }
}

bool TMarletTwain::LoadSourceManager() {
  if (!libraryLoaded_ || entry_ == nullptr) return false;
  if (sourceManagerLoaded_) return true;
  // DF_DSM2 is what this manager says about itself, not what an earlier one said.
  AppIdentity()->SupportedGroups &= ~DF_DSM2;
  const uint16_t rc = CallDsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window_->handle_);
  sourceManagerLoaded_ = rc == TWRC_SUCCESS;
  if (sourceManagerLoaded_) SetUpManager();
  return sourceManagerLoaded_;
}

void TMarletTwain::SetUpManager() {
  twain2_ = (AppIdentity()->SupportedGroups & DF_DSM2) != 0;
  memory_ = TwainMemory();
  if (!twain2_) return;
  TW_ENTRYPOINT entry{};
  entry.Size = sizeof entry;
  if (CallDsm(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry) == TWRC_SUCCESS) {
    memory_ = TwainMemory::FromEntryPoint(entry);
  }
  auto& registry = Registry();
  const std::lock_guard lock(registry.mutex);
  registry.byApplication[AppIdentity()->Id] = inbox_;
}

void TMarletTwain::ForgetManager() {
  if (twain2_) {
    auto& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    const auto it = registry.byApplication.find(AppIdentity()->Id);
    if (it != registry.byApplication.end() && it->second.lock() == inbox_) {
      registry.byApplication.erase(it);
    }
  }
  twain2_ = false;
  memory_ = TwainMemory();
  heldNotifications_.clear();
}

uint16_t TMarletTwain::CallDsm(TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg,
                               void* data) {
  if (entry_ == nullptr) return TWRC_FAILURE;
  const auto alive = alive_;
  ++callDepth_;
  const uint16_t rc = entry_(AppIdentity(), dest, dg, dat, msg, data);
  // A driver that ran our event loop inside the call may have let a handler
  // free the session.
  if (!*alive) return rc;
  if (--callDepth_ == 0 && !heldNotifications_.empty()) {
    // Handed on now that no call to the manager is on the stack.
    auto held = std::move(heldNotifications_);
    heldNotifications_.clear();
    for (const auto& [source, message] : held) inbox_->Record(source, message);
  }
  return rc;
}

bool TMarletTwain::UnloadSourceManager(bool forced) {
  if (!libraryLoaded_ || !sourceManagerLoaded_) return true;
  if (activeTransfers_ > 0) {
    deferredOps_.push_back(forced ? DeferredOp::kUnloadDsmForced : DeferredOp::kUnloadDsm);
    return true;
  }
  ClearDeviceList();
  if (forced) {
    ForgetManager();
    sourceManagerLoaded_ = false;
    return true;
  }
  const uint16_t rc = CallDsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window_->handle_);
  if (rc != TWRC_SUCCESS) return false;
  ForgetManager();
  sourceManagerLoaded_ = false;
  return true;
}

bool TMarletTwain::EnumerateDevices() {
  if (!libraryLoaded_ || !sourceManagerLoaded_) return false;
  ClearDeviceList();
  auto make = [this] {
    auto s = std::make_unique<TTwainSource>(this);
    s->SetTransferMode(transferMode_);
    s->SetIndex(static_cast<int>(deviceList_.size()));
    std::memset(&s->Structure, 0, sizeof s->Structure);
    return s;
  };
  auto next = make();
  uint16_t rc = CallDsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &next->Structure);
  while (rc == TWRC_SUCCESS && deviceList_.size() < kMaxSources) {
    deviceList_.push_back(std::move(next));
    next = make();
    rc = CallDsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &next->Structure);
  }
  next.reset();  // the last record received no identity
  hasEnumerated_ = true;
  return true;
}

int TMarletTwain::SourceCount() {
  if (!libraryLoaded_ || !sourceManagerLoaded_) return 0;
  if (!hasEnumerated_) EnumerateDevices();
  return static_cast<int>(deviceList_.size());
}

TTwainSource* TMarletTwain::GetSource(int index) {
  if (!libraryLoaded_ || !sourceManagerLoaded_) return nullptr;
  const int count = SourceCount();
  if (index == -1 && count > 0) index = GetDefaultSourceIndex();
  if (index < 0 || index >= count) return nullptr;
  return deviceList_[static_cast<std::size_t>(index)].get();
}

int TMarletTwain::SelectSource() {
  if (!libraryLoaded_ || !sourceManagerLoaded_ || selectDialogDisplayed_) return -1;
  selectDialogDisplayed_ = true;
  TW_IDENTITY id{};
  const uint16_t rc = CallDsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id);
  selectDialogDisplayed_ = false;
  if (rc != TWRC_SUCCESS) return -1;
  if (!hasEnumerated_) EnumerateDevices();
  return FindSourceIndex(id);
}

int TMarletTwain::GetDefaultSourceIndex() {
  if (!libraryLoaded_ || !sourceManagerLoaded_) return 0;
  TW_IDENTITY id{};
  const uint16_t rc = CallDsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id);
  if (rc != TWRC_SUCCESS) return 0;
  return FindSourceIndex(id);
}

int TMarletTwain::FindSourceIndex(const TW_IDENTITY& identity) const {
  for (std::size_t i = 0; i < deviceList_.size(); ++i) {
    if (std::memcmp(&deviceList_[i]->Structure, &identity, sizeof identity) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TMarletTwain::ClearDeviceList() {
  if (activeTransfers_ > 0) {
    deferredOps_.push_back(DeferredOp::kClear);
    return;
  }
  auto list = std::move(deviceList_);
  deviceList_.clear();
  hasEnumerated_ = false;
  for (auto& s : list) {
    s->UnloadSource();
    s->Detach();
    if (routingDepth_ > 0 || frameDepth_ > 0) {
      retired_.push_back(std::move(s));
    } else {
      s.reset();
    }
  }
}

void TMarletTwain::RunDeferredTeardown() {
  auto ops = std::move(deferredOps_);
  deferredOps_.clear();
  for (auto op : ops) {
    switch (op) {
      case DeferredOp::kClear:
        ClearDeviceList();
        break;
      case DeferredOp::kUnloadDsm:
        UnloadSourceManager(false);
        break;
      case DeferredOp::kUnloadDsmForced:
        UnloadSourceManager(true);
        break;
      case DeferredOp::kUnloadLibrary:
        UnloadLibrary();
        break;
    }
  }
}

void TMarletTwain::RouteMessage(const TwainMessage& message) {
  if (sourcesLoaded_ <= 0) {
    ++unhandledMessages_;
    return;
  }
  const auto alive = alive_;
  ++routingDepth_;
  bool taken = false;
  for (std::size_t i = 0; i < deviceList_.size(); ++i) {
    TTwainSource* s = deviceList_[i].get();
    // A source with a callback reports through it; posted messages are not its.
    if (s == nullptr || !s->Loaded() || !s->Enabled() || s->CallbackRegistered()) continue;
    taken = s->ProcessMessage(message);
    if (!*alive) return;
    if (taken) break;
  }
  --routingDepth_;
  if (!taken) ++unhandledMessages_;
  if (routingDepth_ == 0 && frameDepth_ == 0) retired_.clear();
}

void TMarletTwain::DrainNotifications() {
  const auto alive = alive_;
  ++routingDepth_;
  while (auto n = inbox_->Take()) {
    const auto [sourceId, message] = *n;
    if (callDepth_ > 0) {
      // The event loop runs inside a call to the manager (a driver's dialog):
      // the source is not ready to be called again until that call returns.
      heldNotifications_.emplace_back(sourceId, message);
      continue;
    }
    TTwainSource* target = nullptr;
    for (const auto& s : deviceList_) {
      if (s->Loaded() && s->Enabled() && s->CallbackRegistered() &&
          s->Structure.Id == sourceId) {
        target = s.get();
      }
    }
    if (target == nullptr) {
      ++unhandledMessages_;
      continue;
    }
    target->HandleNotification(message, true);
    if (!*alive) return;
  }
  --routingDepth_;
  if (routingDepth_ == 0 && frameDepth_ == 0) retired_.clear();
}

bool TMarletTwain::TakeRecordedReady(uint32_t sourceId) {
  bool found = inbox_->TakeReady(sourceId);
  found |= std::erase_if(heldNotifications_, [&](const auto& n) {
             return n.first == sourceId && n.second == MSG_XFERREADY;
           }) > 0;
  return found;
}

// ---------------------------------------------------------------------------
// TTwainSource

TTwainSource::TTwainSource(TMarletTwain* owner) : TTwainIdentity(owner), owner_(owner) {}

TTwainSource::~TTwainSource() {
  UnloadSource();
}

uint16_t TTwainSource::Call(uint32_t dg, uint16_t dat, uint16_t msg, void* data) {
  if (owner_ == nullptr) return TWRC_FAILURE;
  return owner_->CallDsm(&Structure, dg, dat, msg, data);
}

void TTwainSource::SetEnabled(bool v) {
  if (!loaded_ || v == enabled_) return;
  if (v) {
    EnableSource(showUI_, modal_);
  } else {
    DisableSource();
  }
}

void TTwainSource::SetLoaded(bool v) {
  if (v) {
    LoadSource();
  } else {
    UnloadSource();
  }
}

int TTwainSource::PendingXfers() {
  if (!loaded_ || !enabled_) return 32767;
  TW_PENDINGXFERS p{};
  if (Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p) != TWRC_SUCCESS) return 32767;
  return p.Count;
}

bool TTwainSource::LoadSource() {
  if (loaded_) return true;
  if (owner_ == nullptr || !owner_->sourceManagerLoaded_ || owner_->entry_ == nullptr) {
    return false;
  }
  const uint16_t rc = owner_->CallDsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &Structure);
  if (rc != TWRC_SUCCESS) return false;
  ++owner_->sourcesLoaded_;
  loaded_ = true;
  // A TWAIN 2 manager has no window messages: the source reports through the
  // callback, registered before the source is enabled.
  callback_ = owner_->twain2_ && RegisterCallback();
  return true;
}

bool TTwainSource::RegisterCallback() {
  TW_MEMREF proc = nullptr;
  const auto fn = &NotificationCallback;
  static_assert(sizeof proc == sizeof fn);
  std::memcpy(&proc, &fn, sizeof proc);
  // The reference constant names the application; the callback finds its
  // session by the application's identity, which the manager passes.
  TW_CALLBACK2 cb2{};
  cb2.CallBackProc = proc;
  cb2.RefCon = owner_->AppIdentity()->Id;
  cb2.Message = 0;
  if (Call(DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &cb2) == TWRC_SUCCESS) return true;
  TW_CALLBACK cb{};
  cb.CallBackProc = proc;
  cb.RefCon = owner_->AppIdentity()->Id;
  cb.Message = 0;
  return Call(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb) == TWRC_SUCCESS;
}

bool TTwainSource::UnloadSource() {
  if (!loaded_) return true;
  bool ok = false;
  if (owner_ != nullptr && owner_->entry_ != nullptr) {
    DisableSource();
    const uint16_t rc =
        owner_->CallDsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &Structure);
    ok = rc == TWRC_SUCCESS;
    if (ok) --owner_->sourcesLoaded_;
  }
  loaded_ = false;
  enabled_ = false;
  callback_ = false;
  if (!inTransfer_) nativePage_ = Bitmap();
  return ok;
}

bool TTwainSource::EnableSource(bool showUI, bool modal) {
  if (!loaded_ || enabled_) return enabled_;
  // The mechanism the loop will use is agreed before the source may scan.
  const TCapabilityRet mech = ChangeTransferMode(transferMode_);
  if (mech != TCapabilityRet::crSuccess && transferMode_ != TTwainTransferMode::ttmNative) {
    return false;
  }
  TW_USERINTERFACE ui{};
  ui.ShowUI = showUI ? 0xFFFF : 0;
  ui.ModalUI = modal ? 0xFFFF : 0;
  ui.hParent = owner_->VirtualWindow();
  enabled_ = true;
  const uint16_t rc = Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  enabled_ = rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS;
  return enabled_;
}

bool TTwainSource::DisableSource() {
  if (!loaded_ || !enabled_ || owner_ == nullptr) return true;
  // A source that reported a transfer ready through the callback is waiting
  // for it (state 6) and would refuse to be disabled: its transfers are reset.
  auto reset = [this] {
    TW_PENDINGXFERS pending{};
    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
  };
  const bool twain2 = owner_->twain2_;
  if (callback_ && owner_->TakeRecordedReady(Structure.Id)) {
    reset();
  } else if (twain2 && !callback_ && !inTransfer_) {
    // Without a callback the manager parks the source's notifications; the
    // pending count tells whether it reported a transfer ready.
    TW_PENDINGXFERS pending{};
    const uint16_t rc = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending);
    if (rc == TWRC_SUCCESS && pending.Count != 0) reset();
  }
  TW_USERINTERFACE ui{};
  ui.hParent = owner_->VirtualWindow();
  uint16_t rc = Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  if (rc != TWRC_SUCCESS && twain2 && owner_ != nullptr && GetReturnStatus() == TWCC_SEQERROR) {
    // Refused for that reason all the same: a notification on its way (from
    // a driver's thread) when we looked.
    reset();
    rc = Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  }
  if (rc != TWRC_SUCCESS) return false;
  enabled_ = false;
  Raise(owner_->OnSourceDisable, *owner_, index_);
  return true;
}

uint16_t TTwainSource::GetReturnStatus() {
  if (!loaded_) return 0;
  TW_STATUS st{};
  Call(DG_CONTROL, DAT_STATUS, MSG_GET, &st);
  return st.ConditionCode;
}

bool TTwainSource::ProcessMessage(const TwainMessage& message) {
  TW_EVENT ev{};
  ev.pEvent = const_cast<TwainMessage*>(&message);
  ev.TWMessage = MSG_NULL;
  if (Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev) != TWRC_DSEVENT) return false;
  if (ev.TWMessage == MSG_XFERREADY && inTransfer_) queuedMessage_ = message;
  HandleNotification(ev.TWMessage, false);
  return true;
}

void TTwainSource::HandleNotification(uint16_t message, bool viaCallback) {
  switch (message) {
    case MSG_XFERREADY:
      if (inTransfer_) {
        // A loop of this source is already running further up the stack.
        xferReadyQueued_ = true;
        queuedViaCallback_ = viaCallback;
      } else {
        TransferImages();
      }
      break;
    case MSG_CLOSEDSREQ:
      if (owner_ != nullptr) Raise(owner_->OnAcquireCancel, *owner_, index_);
      DisableSource();
      break;
    default:
      // MSG_CLOSEDSOK and MSG_DEVICEEVENT ask for nothing here.
      break;
  }
}

}  // namespace pagrin
