// The simulated manager's sources, its memory functions and the ways a source
// notifies the application (callback, callback thread, posted message).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimDsmInternal.h"

namespace simdsm {

// ---- sources and the manager ---------------------------------------------------

// The manager's state; it lives as long as the library stays loaded.
Sim& S() {
  static Sim sim;
  return sim;
}

void Violation(const std::string& what) {
  ++S().violations;
  S().lastViolation = what;
}

SimPage DefaultPage() {
  SimPage p{};
  p.width = 827;  // A6 at 200 dpi
  p.height = 1165;
  p.kind = SIM_PAGE_BW;
  p.dpi = 200;
  p.result = TWRC_XFERDONE;
  return p;
}

void SetIdentity(Source& s, int index, const char* name) {
  TW_IDENTITY& id = s.identity;
  std::memset(&id, 0, sizeof id);
  id.Id = 0x100 + static_cast<uint32_t>(index);
  id.Version.MajorNum = 2;
  id.Version.MinorNum = 1;
  id.Version.Language = 2;  // English
  id.Version.Country = TWCY_USA;
  std::snprintf(id.Version.Info, sizeof id.Version.Info, "2.1 simulated");
  id.ProtocolMajor = 1;
  id.ProtocolMinor = 9;
  id.SupportedGroups = DG_CONTROL | DG_IMAGE;
  std::snprintf(id.Manufacturer, sizeof id.Manufacturer, "Pagrin Test");
  std::snprintf(id.ProductFamily, sizeof id.ProductFamily, "Virtual");
  std::snprintf(id.ProductName, sizeof id.ProductName, "%s", name);
}

Source NewSource(int index) {
  Source s;
  char name[34];
  if (index == 0) {
    std::snprintf(name, sizeof name, "Virtual Scanner");
  } else {
    std::snprintf(name, sizeof name, "Virtual Scanner %d", index + 1);
  }
  SetIdentity(s, index, name);
  s.pages = {DefaultPage()};
  s.configuredCaps = DefaultCaps(true);
  s.caps = s.configuredCaps;
  return s;
}

Source* FindById(uint32_t id) {
  for (auto& s : S().sources) {
    if (s.identity.Id == id) return &s;
  }
  return nullptr;
}

Source* At(int index) {
  auto& v = S().sources;
  return index >= 0 && static_cast<std::size_t>(index) < v.size()
             ? &v[static_cast<std::size_t>(index)]
             : nullptr;
}

bool PortValid(const TwainMessagePort* p) {
  return p != nullptr && p->magic == TwainMessagePort::kMagic && p->post != nullptr;
}

int Post(Source& s, uint16_t twMsg) {
  TwainMessagePort* port = s.port != nullptr ? s.port : S().port;
  if (!PortValid(port)) return 0;
  s.notifications.push_back(twMsg);
  return port->post(port->context, SIM_NOTIFY_MESSAGE, s.identity.Id, twMsg);
}

// ---- the TWAIN 2 manager's memory and callbacks -----------------------------------

Handles& LiveHandles() {
  static auto* handles = new Handles;
  return *handles;
}

TW_HANDLE MemAllocate(TW_UINT32 size) {
  void* p = std::calloc(1, size == 0 ? 1 : size);
  if (p != nullptr) {
    const std::lock_guard lock(LiveHandles().mutex);
    LiveHandles().live.insert(p);
  }
  return p;
}

void MemFree(TW_HANDLE h) {
  if (h == nullptr) return;
  {
    const std::lock_guard lock(LiveHandles().mutex);
    if (LiveHandles().live.erase(h) == 0) {
      Violation("DSM_MemFree of a block DSM_MemAllocate did not hand out");
      return;
    }
  }
  std::free(h);
}

bool IsLiveHandle(void* h) {
  const std::lock_guard lock(LiveHandles().mutex);
  return LiveHandles().live.count(h) != 0;
}

// Handles are the blocks themselves, as on Linux.
TW_MEMREF MemLock(TW_HANDLE h) {
  return h;
}
void MemUnlock(TW_HANDLE) {}

// Memory for a handle the manager or a source gives the application.
void* ManagerAlloc(std::size_t size) {
  return S().twain2 ? MemAllocate(static_cast<TW_UINT32>(size)) : std::calloc(1, size);
}

// Depth of callbacks running on this thread: a call to a source from inside
// one is a nested call.
thread_local int tlInCallback = 0;
// Depth of DSM_Entry calls on this thread, and the sources they address.
thread_local int tlEntryDepth = 0;
thread_local std::vector<uint32_t> tlSourcesInCall;

void Invoke(TW_MEMREF callback, TW_IDENTITY origin, TW_IDENTITY app, uint16_t msg) {
  DSMENTRYPROC proc;
  std::memcpy(&proc, &callback, sizeof proc);
  ++tlInCallback;
  proc(&origin, &app, DG_CONTROL, DAT_NULL, msg, nullptr);
  --tlInCallback;
}

// Threads that call the application's callback. A thread for a notification
// raised inside a call waits until that call has returned (SIM_CALLBACK_THREAD).
struct CallbackThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> go;
  std::shared_ptr<std::atomic<bool>> done;
};

std::vector<CallbackThread>& CallbackThreads() {
  static auto* threads = new std::vector<CallbackThread>;
  return *threads;
}

// Lets every waiting thread go; joins those that are done, or all.
void ReleaseThreads(bool joinAll) {
  auto& threads = CallbackThreads();
  for (auto& t : threads) t.go->store(true);
  for (auto it = threads.begin(); it != threads.end();) {
    if (joinAll || it->done->load()) {
      it->thread.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
}

void StartCallbackThread(TW_MEMREF callback, const TW_IDENTITY& origin, const TW_IDENTITY& app,
                         uint16_t msg, bool waitForReturn) {
  CallbackThread t;
  t.go = std::make_shared<std::atomic<bool>>(!waitForReturn);
  t.done = std::make_shared<std::atomic<bool>>(false);
  t.thread = std::thread([callback, origin, app, msg, go = t.go, done = t.done] {
    while (!go->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Invoke(callback, origin, app, msg);
    done->store(true);
  });
  if (waitForReturn) {
    CallbackThreads().push_back(std::move(t));
  } else {
    // The notification arrives from elsewhere before the call that caused it returns.
    t.thread.join();
  }
}

// A source tells the application something. A TWAIN 2 manager calls the
// application's callback (or parks the message when there is none); an older
// one posts it to the application's window. A source that reports a transfer
// ready waits for it from then on (state 6).
int Notify(Source& s, uint16_t msg, int how) {
  Sim& sim = S();
  if (!sim.twain2) return Post(s, msg);
  if (msg == MSG_XFERREADY && s.state == State::kSourceEnabled) s.state = State::kTransferReady;
  if (s.callback == nullptr) {
    s.parked = msg;
    ++s.parkedCount;
    return 1;
  }
  ++s.callbacks;
  switch (how) {
    case SIM_CALLBACK_THREAD:
      StartCallbackThread(s.callback, s.identity, sim.app, msg, true);
      break;
    case SIM_CALLBACK_EARLY:
      StartCallbackThread(s.callback, s.identity, sim.app, msg, false);
      break;
    default:
      Invoke(s.callback, s.identity, sim.app, msg);
      break;
  }
  return 1;
}

bool ProtocolAtLeast(const TW_IDENTITY& id, int major, int minor) {
  return id.ProtocolMajor > major || (id.ProtocolMajor == major && id.ProtocolMinor >= minor);
}

}  // namespace simdsm
