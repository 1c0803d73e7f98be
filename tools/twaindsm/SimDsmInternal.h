// What the units of the simulated source manager share: the manager's and the
// sources' state, and the helpers one unit uses from another. Inside the
// library only; the control interface is SimTwain.h.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SimTwain.h"
#include "TwainProtocol.h"

using namespace pagrin::twain;

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

SIM_EXPORT TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, TW_MEMREF data);

namespace simdsm {

enum class CapKind { kOne, kEnum, kRange };

struct Cap {
  uint16_t itemType = TWTY_UINT16;
  CapKind kind = CapKind::kOne;
  std::vector<uint32_t> list;  // enumeration items (raw)
  uint32_t min = 0, max = 0, step = 0;
  uint32_t current = 0, def = 0;
  std::string text;  // string items
  uint16_t getCon = 0;
  uint16_t rejectCC = 0;
};

// The TWAIN states by their numbers, which the call log and the control
// interface report: the manager's (2, 3) and a source's (3 to 7).
enum class State : int32_t {
  kDsmLoaded = 2,      // the manager is loaded, not open
  kDsmOpen = 3,        // the manager is open
  kSourceClosed = 3,   // a source that is not open is in the manager's state
  kSourceOpen = 4,     // capabilities may be negotiated
  kSourceEnabled = 5,  // the source's interface is up; no page is ready yet
  kTransferReady = 6,  // MSG_XFERREADY was delivered: a page may be transferred
  kTransferring = 7,   // a transfer is under way, until MSG_ENDXFER
};

inline int32_t StateNumber(State state) {
  return static_cast<int32_t>(state);
}

inline std::string StateText(State state) {
  return std::to_string(StateNumber(state));
}

struct Source {
  TW_IDENTITY identity{};
  State state = State::kSourceClosed;
  uint16_t cc = 0;
  std::vector<SimPage> pages;
  uint32_t nativeFlags = 0;
  uint32_t memMin = 4096, memMax = 1u << 20, memPreferred = 65536;
  uint32_t stripBytes = 0;
  bool padRows = true;
  uint32_t surplus = 0;
  int enableMode = SIM_ENABLE_AUTO;
  std::map<uint16_t, uint16_t> containerOverride;
  std::map<uint16_t, uint16_t> rejections;
  std::map<uint16_t, Cap> caps;
  std::map<uint16_t, Cap> configuredCaps;  // what OPENDS starts from
  std::deque<uint16_t> notifications;
  TwainMessagePort* port = nullptr;
  std::size_t page = 0;      // page being or next to be transferred
  bool pageDone = false;     // the current page's data were all sent
  int64_t nativeDoneNs = 0;  // steady clock when the last native transfer returned
  uint64_t memSent = 0;      // bytes of the current memory transfer sent
  std::string fileName;
  uint16_t fileFormat = TWFF_BMP;
  // TWAIN 2 notifications.
  TW_MEMREF callback = nullptr;  // the application's callback once registered
  int callbackThread = SIM_CALLBACK_INLINE;
  uint16_t parked = 0;  // a notification waiting for MSG_PROCESSEVENT
  int parkedCount = 0;
  int callbacks = 0;
  // Native transfers.
  int nativeFormat = SIM_NATIVE_DEFAULT;
  uint16_t tiffCompression = 0;
  bool tiffBigEndian = false;
  int tiffRowsPerStrip = 0;
};

struct Fault {
  uint32_t dg;
  uint16_t dat, msg;
  int nth;
  uint16_t rc, cc;
  int seen = 0;
};

struct LogRecord {
  SimLogEntry entry{};
  std::vector<uint8_t> raw;
};

struct Sim {
  State appState = State::kDsmLoaded;
  uint32_t appId = 0;
  uint32_t nextAppId = 1;
  uint16_t dsmCC = 0;
  TwainMessagePort* port = nullptr;
  std::vector<Source> sources;
  int defaultSource = 0;
  int userSelect = 0;
  int cursor = -1;
  std::vector<Fault> faults;
  std::vector<LogRecord> log;
  int violations = 0;
  std::string lastViolation;
  int mode = SIM_MANAGER_TWAIN2;  // what the next MSG_OPENDSM sets up
  bool twain2 = false;            // the open manager behaves as a TWAIN 2 one
  TW_IDENTITY app{};              // the application as it opened the manager
  void (*enableHook)(void*) = nullptr;
  void* enableHookContext = nullptr;
};

// Blocks handed out by DSM_MemAllocate and not yet given back.
struct Handles {
  std::mutex mutex;
  std::set<void*> live;
};

// Depth of callbacks running on this thread: a call to a source from inside
// one is a nested call.
extern thread_local int tlInCallback;
// Depth of DSM_Entry calls on this thread, and the sources they address.
extern thread_local int tlEntryDepth;
extern thread_local std::vector<uint32_t> tlSourcesInCall;

// Capabilities (SimCapabilities.cpp).
uint32_t Fix(double v);
Cap Range(double min, double max, double step, double def);
std::map<uint16_t, Cap> DefaultCaps(bool feederLoaded);
uint16_t CapabilityOp(Source& s, uint16_t msg, TW_CAPABILITY* cap, uint16_t& cc);
// The capability's current value; a closed source's is the one it opens with.
uint32_t CapValue(Source& s, uint16_t cap);

// Sources, the manager's memory and notifications (SimSources.cpp).
Sim& S();
void Violation(const std::string& what);
void SetIdentity(Source& s, int index, const char* name);
Source NewSource(int index);
Source* FindById(uint32_t id);
Source* At(int index);
bool PortValid(const TwainMessagePort* p);
Handles& LiveHandles();
TW_HANDLE MemAllocate(TW_UINT32 size);
void MemFree(TW_HANDLE h);
bool IsLiveHandle(void* h);
TW_MEMREF MemLock(TW_HANDLE h);
void MemUnlock(TW_HANDLE);
void* ManagerAlloc(std::size_t size);
void ReleaseThreads(bool joinAll);
int Notify(Source& s, uint16_t msg, int how = SIM_CALLBACK_INLINE);
bool ProtocolAtLeast(const TW_IDENTITY& id, int major, int minor);

// Pages (SimPages.cpp).
uint32_t PaletteRgb(int i);
int PageIndex(const SimPage&, int x, int y);
uint32_t PageRgb(const SimPage& p, int x, int y);
int PageBits(const SimPage& p);
// Bits per pixel of the page where a transfer follows ICAP_BITDEPTH: a grey
// page comes at the source's ICAP_BITDEPTH when that is 2 or 4, every other
// page at its own depth.
int DepthBits(Source& s, const SimPage& p);
// Bits per pixel of the page in the source's transfer (ICAP_XFERMECH): memory
// transfers and native TIFF files follow ICAP_BITDEPTH (DepthBits); native
// DIBs and BMP files hand the page over at its own depth.
int TransferBits(Source& s, const SimPage& p);
bool NativeIsTiff(const Source& s);
uint16_t PagePixelType(const SimPage& p);
std::size_t Padded(int width, int bits);
const std::vector<uint8_t>& MakeDib(const SimPage& p, uint32_t flags);
const std::vector<uint8_t>& NativeImage(Source& s, const SimPage& p);
const std::vector<uint8_t>& MemoryRows(const SimPage& p, bool vanilla, int bits);

}  // namespace simdsm
