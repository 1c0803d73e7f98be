// A simulated TWAIN source manager with virtual scanners. It answers the
// triplets an application sends through DSM_Entry with a strict state machine
// per application and per source: a triplet sent in the wrong state fails with
// TWCC_SEQERROR and counts as a protocol violation. Pages are computed, so
// tests can compare what arrives pixel by pixel.
//
// By default it behaves as the TWAIN 2 manager on Linux does: sources notify
// through the application's callback (synchronously, on the thread the source
// runs on, possibly inside MSG_ENABLEDS), handles are allocated with the
// manager's own memory functions, native transfers are TIFF files. The older
// behaviour, notifications posted to the application's window, stays
// selectable.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "SimTiff.h"
#include "TwainProtocol.h"
#include "SimTwain.h"


using namespace pagrin::twain;

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

SIM_EXPORT TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, TW_MEMREF data);

namespace {

// ---- capabilities ------------------------------------------------------------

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

uint32_t Fix(double v) {
  const auto n = static_cast<int32_t>(std::lround(v * 65536.0));
  const auto u = static_cast<uint32_t>(n);
  // TW_FIX32 in memory: Whole (low address) then Frac.
  return (u >> 16) | ((u & 0xFFFF) << 16);
}

double Num(uint16_t type, uint32_t raw) {
  switch (type) {
    case TWTY_INT8:
      return static_cast<int8_t>(raw);
    case TWTY_INT16:
      return static_cast<int16_t>(raw);
    case TWTY_INT32:
      return static_cast<int32_t>(raw);
    case TWTY_FIX32:
      return static_cast<int16_t>(raw & 0xFFFF) + ((raw >> 16) & 0xFFFF) / 65536.0;
    case TWTY_UINT8:
      return raw & 0xFF;
    case TWTY_UINT16:
    case TWTY_BOOL:
      return raw & 0xFFFF;
    default:
      return raw;
  }
}

// The 8-bit string items, kept as text; every other item is kept as a raw
// 32-bit value (the simulated capabilities have no wider ones).
bool IsString(uint16_t t) {
  return (t >= TWTY_STR32 && t <= TWTY_STR255) || t == TWTY_STR1024;
}

Cap One(uint16_t type, uint32_t v) {
  Cap c;
  c.itemType = type;
  c.current = c.def = v;
  return c;
}

Cap Enum(uint16_t type, std::vector<uint32_t> list, std::size_t current) {
  Cap c;
  c.itemType = type;
  c.kind = CapKind::kEnum;
  c.list = std::move(list);
  c.current = c.def = c.list[current];
  return c;
}

Cap Range(double min, double max, double step, double def) {
  Cap c;
  c.itemType = TWTY_FIX32;
  c.kind = CapKind::kRange;
  c.min = Fix(min);
  c.max = Fix(max);
  c.step = Fix(step);
  c.current = c.def = Fix(def);
  return c;
}

std::map<uint16_t, Cap> DefaultCaps(bool feederLoaded) {
  std::map<uint16_t, Cap> m;
  m[ICAP_XFERMECH] = Enum(TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, 0);
  m[CAP_XFERCOUNT] = One(TWTY_INT16, 0xFFFF);
  m[ICAP_PIXELTYPE] = Enum(TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB, TWPT_PALETTE}, 0);
  m[ICAP_UNITS] = Enum(TWTY_UINT16, {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}, 0);
  m[ICAP_PIXELFLAVOR] = Enum(TWTY_UINT16, {TWPF_CHOCOLATE, TWPF_VANILLA}, 0);
  m[ICAP_BITDEPTH] = Enum(TWTY_UINT16, {1, 8, 24}, 0);
  std::vector<uint32_t> dpis;
  for (double d : {100.0, 150.0, 200.0, 250.0, 300.0, 600.0}) dpis.push_back(Fix(d));
  m[ICAP_XRESOLUTION] = Enum(TWTY_FIX32, dpis, 2);
  m[ICAP_YRESOLUTION] = Enum(TWTY_FIX32, dpis, 2);
  m[ICAP_BRIGHTNESS] = Range(-1000, 1000, 1, 0);
  m[ICAP_CONTRAST] = Range(-1000, 1000, 1, 0);
  m[ICAP_THRESHOLD] = Range(0, 255, 1, 128);
  std::vector<uint32_t> rot;
  for (double d : {0.0, 90.0, 180.0, 270.0}) rot.push_back(Fix(d));
  m[ICAP_ROTATION] = Enum(TWTY_FIX32, rot, 0);
  m[ICAP_BITDEPTHREDUCTION] = Enum(TWTY_UINT16, {TWBR_THRESHOLD, 1}, 0);
  m[CAP_DUPLEXENABLED] = One(TWTY_BOOL, 0);
  m[ICAP_AUTOMATICDESKEW] = One(TWTY_BOOL, 0);
  m[0x9211] = One(TWTY_BOOL, 0);
  Cap serial = One(TWTY_STR32, 0);
  serial.text = "SIM-000123";
  m[0x9214] = serial;
  m[CAP_UICONTROLLABLE] = One(TWTY_BOOL, 0xFFFF);
  m[CAP_FEEDERLOADED] = One(TWTY_BOOL, feederLoaded ? 1 : 0);
  m[CAP_FEEDERENABLED] = One(TWTY_BOOL, 1);
  m[CAP_AUTOFEED] = One(TWTY_BOOL, 1);
  m[CAP_INDICATORS] = One(TWTY_BOOL, 1);
  m[ICAP_PHYSICALWIDTH] = One(TWTY_FIX32, Fix(8.5));
  m[ICAP_PHYSICALHEIGHT] = One(TWTY_FIX32, Fix(14));
  return m;
}

// ---- sources and the manager ---------------------------------------------------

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

int32_t StateNumber(State state) {
  return static_cast<int32_t>(state);
}

std::string StateText(State state) {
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

// Blocks handed out by DSM_MemAllocate and not yet given back.
struct Handles {
  std::mutex mutex;
  std::set<void*> live;
};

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
int Notify(Source& s, uint16_t msg, int how = SIM_CALLBACK_INLINE) {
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

// ---- pages ------------------------------------------------------------------------

uint32_t PaletteRgb(int i) {
  const auto v = static_cast<uint32_t>(i & 255);
  return (v << 16) | ((255 - v) << 8) | ((v * 7) & 255);
}

int PageIndex(const SimPage&, int x, int y) {
  return (x + 3 * y) % 256;
}

uint32_t PageRgb(const SimPage& p, int x, int y) {
  switch (p.kind) {
    case SIM_PAGE_BW: {
      // Lines of "words": ink where a slanted pattern meets the text band.
      const bool band = (y % 20) < 13;
      const bool ink = band && ((x * 7 + y * 13) % 17) < 6 && (x / 40) % 5 != 4;
      return ink ? 0x000000 : 0xFFFFFF;
    }
    case SIM_PAGE_GREY: {
      const auto v = static_cast<uint32_t>((x + 2 * y) & 255);
      return (v << 16) | (v << 8) | v;
    }
    case SIM_PAGE_RGB: {
      if (y < 2) return 0xFFFFFF;
      const int third = p.width / 3;
      if (x < third) return 0xFF0000;
      if (x < 2 * third) return 0x00FF00;
      return 0x0000FF;
    }
    default:
      return PaletteRgb(PageIndex(p, x, y));
  }
}

int PageBits(const SimPage& p) {
  switch (p.kind) {
    case SIM_PAGE_BW:
      return 1;
    case SIM_PAGE_RGB:
      return 24;
    default:
      return 8;
  }
}

uint16_t PagePixelType(const SimPage& p) {
  switch (p.kind) {
    case SIM_PAGE_BW:
      return TWPT_BW;
    case SIM_PAGE_GREY:
      return TWPT_GRAY;
    case SIM_PAGE_RGB:
      return TWPT_RGB;
    default:
      return TWPT_PALETTE;
  }
}

// One row of pixel data. `blackIsOne` chooses the bilevel polarity; `bgr` the
// byte order of colour pixels.
void PageRow(const SimPage& p, int y, bool blackIsOne, bool bgr, uint8_t* out) {
  const int bits = PageBits(p);
  std::memset(out, 0, static_cast<std::size_t>((p.width * bits + 7) / 8));
  for (int x = 0; x < p.width; ++x) {
    const uint32_t c = PageRgb(p, x, y);
    if (bits == 1) {
      const bool black = c == 0;
      if (black == blackIsOne) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (bits == 24) {
      const uint8_t r = c >> 16, g = (c >> 8) & 255, b = c & 255;
      out[x * 3 + 0] = bgr ? b : r;
      out[x * 3 + 1] = g;
      out[x * 3 + 2] = bgr ? r : b;
    } else if (p.kind == SIM_PAGE_GREY) {
      out[x] = static_cast<uint8_t>(c & 255);
    } else {
      out[x] = static_cast<uint8_t>(PageIndex(p, x, y));
    }
  }
}

std::size_t Padded(int width, int bits) {
  return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

// A packed DIB of the page (header, colour table, rows).
std::vector<uint8_t> BuildDib(const SimPage& p, uint32_t flags);

// Pages are computed once and kept, so repeated scans of a large page measure
// the application rather than the page generator.
struct PageKey {
  int32_t width, height, kind, dpi;
  uint32_t variant;
  bool operator<(const PageKey& o) const {
    return std::tie(width, height, kind, dpi, variant) <
           std::tie(o.width, o.height, o.kind, o.dpi, o.variant);
  }
};

const std::vector<uint8_t>& MakeDib(const SimPage& p, uint32_t flags) {
  static std::map<PageKey, std::vector<uint8_t>> cache;
  const PageKey key{p.width, p.height, p.kind, p.dpi, flags};
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= 2) cache.clear();
    it = cache.emplace(key, BuildDib(p, flags)).first;
  }
  return it->second;
}

// The page as a TIFF file: bilevel with 1 = black (WhiteIsZero), grey with
// 0 = black, colour in R G B order, palette pages with their colour map.
std::vector<uint8_t> BuildTiff(const SimPage& p, const simtiff::Options& options) {
  simtiff::Image im;
  im.width = p.width;
  im.height = p.height;
  im.bitsPerPixel = PageBits(p);
  im.dpi = p.dpi;
  switch (p.kind) {
    case SIM_PAGE_BW:
      im.photometric = simtiff::kWhiteIsZero;
      break;
    case SIM_PAGE_GREY:
      im.photometric = simtiff::kBlackIsZero;
      break;
    case SIM_PAGE_RGB:
      im.photometric = simtiff::kRgb;
      break;
    default:
      im.photometric = simtiff::kPalette;
      for (int i = 0; i < 256; ++i) im.palette.push_back(PaletteRgb(i));
      break;
  }
  const std::size_t rowBytes = static_cast<std::size_t>((p.width * im.bitsPerPixel + 7) / 8);
  im.rows.resize(rowBytes * static_cast<std::size_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    PageRow(p, y, true, false, im.rows.data() + static_cast<std::size_t>(y) * rowBytes);
  }
  return simtiff::WriteTiff(im, options);
}

simtiff::Options TiffOptions(const Source& s, const SimPage& p) {
  simtiff::Options o;
  o.compression = s.tiffCompression;
  if (o.compression == 0) {
    // As common image libraries save scans: Group 4 for bilevel, else LZW.
    o.compression = p.kind == SIM_PAGE_BW ? simtiff::kG4 : simtiff::kLzw;
  }
  o.bigEndian = s.tiffBigEndian;
  o.rowsPerStrip = s.tiffRowsPerStrip;
  return o;
}

const std::vector<uint8_t>& MakeTiff(const SimPage& p, const simtiff::Options& o) {
  using Key = std::tuple<int32_t, int32_t, int32_t, int32_t, uint16_t, bool, int>;
  static std::map<Key, std::vector<uint8_t>> cache;
  const Key key{p.width, p.height, p.kind, p.dpi, o.compression, o.bigEndian, o.rowsPerStrip};
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= 2) cache.clear();
    it = cache.emplace(key, BuildTiff(p, o)).first;
  }
  return it->second;
}

bool NativeIsTiff(const Source& s) {
  return s.nativeFormat == SIM_NATIVE_TIFF ||
         (s.nativeFormat == SIM_NATIVE_DEFAULT && S().twain2);
}

// What a native transfer of the page hands over.
const std::vector<uint8_t>& NativeImage(const Source& s, const SimPage& p) {
  return NativeIsTiff(s) ? MakeTiff(p, TiffOptions(s, p)) : MakeDib(p, s.nativeFlags);
}

// The page's rows in a memory transfer's order (top-down, unpadded, R G B).
const std::vector<uint8_t>& MemoryRows(const SimPage& p, bool vanilla) {
  static std::map<PageKey, std::vector<uint8_t>> cache;
  const PageKey key{p.width, p.height, p.kind, 0, vanilla ? 1u : 0u};
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= 2) cache.clear();
    const std::size_t rowBytes = static_cast<std::size_t>((p.width * PageBits(p) + 7) / 8);
    std::vector<uint8_t> rows(rowBytes * static_cast<std::size_t>(p.height) + 1);
    for (int y = 0; y < p.height; ++y) {
      // Chocolate: 0 is black, so a set bit is white; vanilla the other way.
      PageRow(p, y, vanilla, false, rows.data() + static_cast<std::size_t>(y) * rowBytes);
    }
    it = cache.emplace(key, std::move(rows)).first;
  }
  return it->second;
}

std::vector<uint8_t> BuildDib(const SimPage& p, uint32_t flags) {
  const int bits = PageBits(p);
  std::vector<uint32_t> table;  // 0x00RRGGBB
  if (bits == 1) {
    table = (flags & SIM_DIB_WHITE_ZERO) ? std::vector<uint32_t>{0xFFFFFF, 0}
                                         : std::vector<uint32_t>{0, 0xFFFFFF};
  } else if (p.kind == SIM_PAGE_GREY) {
    for (uint32_t i = 0; i < 256; ++i) table.push_back(i << 16 | i << 8 | i);
  } else if (p.kind == SIM_PAGE_PALETTE) {
    for (int i = 0; i < 256; ++i) table.push_back(PaletteRgb(i));
  }
  const std::size_t stride = Padded(p.width, bits);
  const std::size_t pixels = stride * static_cast<std::size_t>(p.height);
  std::vector<uint8_t> dib(40 + table.size() * 4 + pixels, 0);
  auto put32 = [&](std::size_t off, uint32_t v) { std::memcpy(dib.data() + off, &v, 4); };
  auto put16 = [&](std::size_t off, uint16_t v) { std::memcpy(dib.data() + off, &v, 2); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(p.width));
  put32(8, static_cast<uint32_t>((flags & SIM_DIB_TOPDOWN) ? -p.height : p.height));
  put16(12, 1);
  put16(14, static_cast<uint16_t>(bits));
  put32(16, 0);
  uint32_t sizeImage = static_cast<uint32_t>(pixels);
  if (flags & SIM_DIB_SIZEIMAGE_ZERO) sizeImage = 0;
  if (flags & SIM_DIB_SIZEIMAGE_LARGE) sizeImage = static_cast<uint32_t>(pixels * 4 + 4096);
  put32(20, sizeImage);
  const auto ppm = static_cast<uint32_t>(std::lround(p.dpi / 0.0254));
  put32(24, ppm);
  put32(28, ppm);
  put32(32, (flags & SIM_DIB_CLRUSED_ZERO) ? 0 : static_cast<uint32_t>(table.size()));
  put32(36, 0);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const uint32_t c = table[i];
    dib[40 + i * 4 + 0] = c & 255;
    dib[40 + i * 4 + 1] = (c >> 8) & 255;
    dib[40 + i * 4 + 2] = (c >> 16) & 255;
  }
  // With {black, white} a set bit is white; with {white, black} a set bit is black.
  const bool blackIsOne = (flags & SIM_DIB_WHITE_ZERO) != 0;
  uint8_t* rows = dib.data() + 40 + table.size() * 4;
  for (int y = 0; y < p.height; ++y) {
    const int stored = (flags & SIM_DIB_TOPDOWN) ? y : p.height - 1 - y;
    PageRow(p, y, blackIsOne, true, rows + static_cast<std::size_t>(stored) * stride);
  }
  return dib;
}

// ---- the call log ------------------------------------------------------------------

State StateOf(const Source* s) {
  return s != nullptr ? s->state : S().appState;
}

void Log(const TW_IDENTITY* origin, Source* src, uint32_t dg, uint16_t dat, uint16_t msg,
         uint16_t rc, uint16_t cc, State before, const TW_CAPABILITY* cap,
         std::vector<uint8_t> raw) {
  LogRecord r;
  r.entry.origin = origin != nullptr ? origin->Id : 0;
  r.entry.dest = src != nullptr ? src->identity.Id : 0;
  r.entry.dg = dg;
  r.entry.dat = dat;
  r.entry.msg = msg;
  r.entry.rc = rc;
  r.entry.cc = cc;
  r.entry.stateBefore = StateNumber(before);
  r.entry.stateAfter = StateNumber(StateOf(src));
  if (cap != nullptr) {
    r.entry.cap = cap->Cap;
    r.entry.conType = msg == MSG_SET ? cap->ConType : 0;
  }
  r.raw = std::move(raw);
  S().log.push_back(std::move(r));
}

// Bytes of a container the application built, bounded by its allocation.
std::vector<uint8_t> ContainerBytes(const TW_CAPABILITY& c) {
  if (c.hContainer == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(c.hContainer);
  const std::size_t avail = malloc_usable_size(c.hContainer);
  if (avail < 2) return {};
  uint16_t type;
  std::memcpy(&type, p, 2);
  const std::size_t item = TwainItemSize(type);
  std::size_t n = 0;
  uint32_t count = 0;
  switch (c.ConType) {
    case TWON_ONEVALUE:
      n = 2 + std::max<std::size_t>(item, 4);  // the whole TW_ONEVALUE
      break;
    case TWON_RANGE:
      n = 22;
      break;
    case TWON_ENUMERATION:
      if (avail >= 6) std::memcpy(&count, p + 2, 4);
      n = 14 + static_cast<std::size_t>(count) * item;
      break;
    case TWON_ARRAY:
      if (avail >= 6) std::memcpy(&count, p + 2, 4);
      n = 6 + static_cast<std::size_t>(count) * item;
      break;
    default:
      break;
  }
  if (n > avail) n = avail;
  return std::vector<uint8_t>(p, p + n);
}

// ---- capability operations ---------------------------------------------------------------

void WriteItem(uint8_t* at, const Cap& c, uint32_t raw) {
  if (IsString(c.itemType)) {
    std::strncpy(reinterpret_cast<char*>(at), c.text.c_str(), TwainItemSize(c.itemType) - 1);
  } else {
    std::memcpy(at, &raw, std::min(TwainItemSize(c.itemType), sizeof raw));
  }
}

TW_HANDLE BuildContainer(const Cap& c, uint16_t con) {
  const std::size_t item = TwainItemSize(c.itemType);
  std::vector<uint32_t> list = c.list;
  if (list.empty()) list = {c.current};
  auto indexOf = [&](uint32_t v) {
    auto it = std::find(list.begin(), list.end(), v);
    return static_cast<uint32_t>(it == list.end() ? 0 : it - list.begin());
  };
  uint8_t* p = nullptr;
  switch (con) {
    case TWON_ONEVALUE:
      p = static_cast<uint8_t*>(ManagerAlloc(2 + std::max<std::size_t>(item, 4)));
      std::memcpy(p, &c.itemType, 2);
      WriteItem(p + 2, c, c.current);
      break;
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const std::size_t header = con == TWON_ENUMERATION ? 14 : 6;
      p = static_cast<uint8_t*>(ManagerAlloc(header + list.size() * item + 2));
      std::memcpy(p, &c.itemType, 2);
      const auto n = static_cast<uint32_t>(list.size());
      std::memcpy(p + 2, &n, 4);
      if (con == TWON_ENUMERATION) {
        const uint32_t cur = indexOf(c.current), def = indexOf(c.def);
        std::memcpy(p + 6, &cur, 4);
        std::memcpy(p + 10, &def, 4);
      }
      for (std::size_t i = 0; i < list.size(); ++i) WriteItem(p + header + i * item, c, list[i]);
      break;
    }
    case TWON_RANGE: {
      p = static_cast<uint8_t*>(ManagerAlloc(sizeof(TW_RANGE)));
      auto* r = reinterpret_cast<TW_RANGE*>(p);
      r->ItemType = c.itemType;
      if (c.kind == CapKind::kRange) {
        r->MinValue = c.min;
        r->MaxValue = c.max;
        r->StepSize = c.step;
      } else {
        r->MinValue = *std::min_element(list.begin(), list.end());
        r->MaxValue = *std::max_element(list.begin(), list.end());
        r->StepSize = 1;
      }
      r->DefaultValue = c.def;
      r->CurrentValue = c.current;
      break;
    }
    default:
      break;
  }
  return p;
}

uint16_t NaturalContainer(const Cap& c) {
  switch (c.kind) {
    case CapKind::kEnum:
      return TWON_ENUMERATION;
    case CapKind::kRange:
      return TWON_RANGE;
    default:
      return TWON_ONEVALUE;
  }
}

bool ValueAllowed(const Cap& c, uint32_t raw) {
  if (c.kind == CapKind::kEnum) {
    return std::find(c.list.begin(), c.list.end(), raw) != c.list.end();
  }
  if (c.kind == CapKind::kRange) {
    const double v = Num(c.itemType, raw);
    return v >= Num(c.itemType, c.min) && v <= Num(c.itemType, c.max);
  }
  return true;
}

uint16_t SetCap(Source& s, TW_CAPABILITY& cap, uint16_t& cc) {
  auto it = s.caps.find(cap.Cap);
  if (it == s.caps.end()) {
    cc = TWCC_CAPUNSUPPORTED;
    return TWRC_FAILURE;
  }
  if (auto rej = s.rejections.find(cap.Cap); rej != s.rejections.end()) {
    cc = rej->second;
    return TWRC_FAILURE;
  }
  Cap& c = it->second;
  if (cap.hContainer == nullptr) {
    Violation("MSG_SET without a container");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  if (S().twain2 && (S().app.SupportedGroups & DF_APP2) && !IsLiveHandle(cap.hContainer)) {
    Violation("MSG_SET with a container not allocated with DSM_MemAllocate");
  }
  const auto* p = static_cast<const uint8_t*>(cap.hContainer);
  const std::size_t avail = malloc_usable_size(cap.hContainer);
  uint16_t type;
  std::memcpy(&type, p, 2);
  // Sources read a 16-bit integer item whichever of the two 16-bit types it
  // says it is (CAP_XFERCOUNT is often set as TWTY_UINT16).
  const bool sixteen = (type == TWTY_INT16 || type == TWTY_UINT16) &&
                       (c.itemType == TWTY_INT16 || c.itemType == TWTY_UINT16);
  if (type != c.itemType && !sixteen) {
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  const std::size_t item = TwainItemSize(type);
  auto load = [&](std::size_t off) {
    uint32_t v = 0;
    if (!IsString(type) && off + item <= avail) std::memcpy(&v, p + off, std::min(item, sizeof v));
    return v;
  };
  switch (cap.ConType) {
    case TWON_ONEVALUE: {
      if (avail < 2 + item) break;
      if (IsString(type)) {
        c.text.assign(reinterpret_cast<const char*>(p + 2),
                      strnlen(reinterpret_cast<const char*>(p + 2), item));
        return TWRC_SUCCESS;
      }
      const uint32_t v = load(2);
      if (!ValueAllowed(c, v)) {
        cc = TWCC_BADVALUE;
        return TWRC_FAILURE;
      }
      c.current = v;
      return TWRC_SUCCESS;
    }
    case TWON_RANGE: {
      if (avail < sizeof(TW_RANGE) || item > 4) break;
      const uint32_t cur = load(18);
      if (c.kind == CapKind::kRange) {
        c.min = load(2);
        c.max = load(6);
        c.step = load(10);
      }
      c.current = cur;
      return TWRC_SUCCESS;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const std::size_t header = cap.ConType == TWON_ENUMERATION ? 14 : 6;
      if (avail < header) break;
      uint32_t n;
      std::memcpy(&n, p + 2, 4);
      if (item == 0 || n == 0 || n > (avail - header) / item || IsString(type)) break;
      std::vector<uint32_t> items;
      for (uint32_t i = 0; i < n; ++i) items.push_back(load(header + i * item));
      uint32_t cur = 0;
      if (cap.ConType == TWON_ENUMERATION) std::memcpy(&cur, p + 6, 4);
      if (cur >= n) break;
      c.list = items;
      c.kind = CapKind::kEnum;
      c.current = items[cur];
      return TWRC_SUCCESS;
    }
    default:
      break;
  }
  cc = TWCC_BADVALUE;
  return TWRC_FAILURE;
}

uint16_t CapabilityOp(Source& s, uint16_t msg, TW_CAPABILITY* cap, uint16_t& cc) {
  if (cap == nullptr) {
    Violation("DAT_CAPABILITY without data");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  const bool query = msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT;
  if (query ? (s.state < State::kSourceOpen) : (s.state != State::kSourceOpen)) {
    Violation("capability " + std::to_string(msg) + " in state " + StateText(s.state));
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  if (msg == MSG_SET) return SetCap(s, *cap, cc);
  auto it = s.caps.find(cap->Cap);
  if (it == s.caps.end() || (!query && msg != MSG_RESET)) {
    cc = it == s.caps.end() ? TWCC_CAPUNSUPPORTED : TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
  }
  Cap& c = it->second;
  if (msg == MSG_RESET) c.current = c.def;
  uint16_t con = NaturalContainer(c);
  if (msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT) con = TWON_ONEVALUE;
  const bool overridden = s.containerOverride.count(cap->Cap) != 0;
  if (auto o = s.containerOverride.find(cap->Cap); o != s.containerOverride.end()) con = o->second;
  if (msg == MSG_GET && !overridden && S().twain2 && (S().app.SupportedGroups & DF_APP2) &&
      c.itemType == TWTY_BOOL && c.kind == CapKind::kOne) {
    // TWAIN 2 sources answer a Boolean with the enumeration of both values.
    Cap e = c;
    e.kind = CapKind::kEnum;
    e.list = {0, 1};
    e.current = c.current != 0 ? 1 : 0;
    e.def = c.def != 0 ? 1 : 0;
    cap->hContainer = BuildContainer(e, TWON_ENUMERATION);
    cap->ConType = TWON_ENUMERATION;
    return TWRC_SUCCESS;
  }

  if (msg == MSG_GETDEFAULT) {
    Cap d = c;
    d.current = d.def;
    cap->hContainer = BuildContainer(d, con);
  } else {
    cap->hContainer = BuildContainer(c, con);
  }
  cap->ConType = con;
  return TWRC_SUCCESS;
}

uint32_t CapValue(Source& s, uint16_t cap) {
  auto it = s.caps.find(cap);
  return it == s.caps.end() ? 0 : it->second.current;
}

// ---- transfers --------------------------------------------------------------------------------

const SimPage* CurrentPage(Source& s) {
  return s.page < s.pages.size() ? &s.pages[s.page] : nullptr;
}

int Remaining(const Source& s) {
  return static_cast<int>(s.pages.size() - std::min(s.page, s.pages.size()));
}

bool NeedMech(Source& s, uint16_t mech, const char* what, uint16_t& cc) {
  // A memory transfer takes several calls: those after the first come in state 7.
  if (s.state != State::kTransferReady &&
      !(s.state == State::kTransferring && mech == TWSX_MEMORY)) {
    Violation(std::string(what) + " in state " + StateText(s.state));
    cc = TWCC_SEQERROR;
    return false;
  }
  if (CapValue(s, ICAP_XFERMECH) != mech) {
    Violation(std::string(what) + " without that ICAP_XFERMECH");
    cc = TWCC_SEQERROR;
    return false;
  }
  return true;
}

// The page's result for its first transfer call; true when it transfers data.
uint16_t StartPage(Source& s, uint16_t& cc) {
  const SimPage* p = CurrentPage(s);
  if (p == nullptr) {
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  s.memSent = 0;
  if (p->result == TWRC_CANCEL) {
    s.state = State::kTransferring;
    return TWRC_CANCEL;
  }
  if (p->result == TWRC_FAILURE) {
    cc = p->cc;
    return TWRC_FAILURE;
  }
  return TWRC_SUCCESS;
}

uint16_t NativeXfer(Source& s, void* data, uint16_t& cc) {
  if (!NeedMech(s, TWSX_NATIVE, "DAT_IMAGENATIVEXFER", cc)) return TWRC_FAILURE;
  if (data == nullptr) {
    Violation("DAT_IMAGENATIVEXFER without a handle variable");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  const uint16_t start = StartPage(s, cc);
  if (start != TWRC_SUCCESS) return start;
  const auto& image = NativeImage(s, *CurrentPage(s));
  void* h = ManagerAlloc(image.size());
  std::memcpy(h, image.data(), image.size());
  *static_cast<TW_HANDLE*>(data) = h;
  s.state = State::kTransferring;
  s.pageDone = true;
  s.nativeDoneNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  return TWRC_XFERDONE;
}

uint16_t MemoryXfer(Source& s, TW_IMAGEMEMXFER* mx, uint16_t& cc) {
  if (!NeedMech(s, TWSX_MEMORY, "DAT_IMAGEMEMXFER", cc)) return TWRC_FAILURE;
  if (s.state == State::kTransferring && s.pageDone) {
    Violation("DAT_IMAGEMEMXFER after the image was complete");
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  if (mx == nullptr || mx->Memory.TheMem == nullptr ||
      (mx->Memory.Flags & (TWMF_APPOWNS | TWMF_POINTER)) != (TWMF_APPOWNS | TWMF_POINTER)) {
    Violation("DAT_IMAGEMEMXFER without an application buffer");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  if (mx->Memory.Length < s.memMin || mx->Memory.Length > s.memMax) {
    Violation("DAT_IMAGEMEMXFER buffer outside MinBufSize..MaxBufSize");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  if (s.state == State::kTransferReady) {
    const uint16_t start = StartPage(s, cc);
    if (start != TWRC_SUCCESS) return start;
  }
  const SimPage& p = *CurrentPage(s);
  const int bits = PageBits(p);
  const std::size_t rowBytes = static_cast<std::size_t>((p.width * bits + 7) / 8);
  const std::size_t bpr = s.padRows ? Padded(p.width, bits) : rowBytes;
  const uint64_t total = static_cast<uint64_t>(bpr) * static_cast<uint64_t>(p.height) + s.surplus;
  uint64_t chunk;
  if (s.stripBytes != 0) {
    chunk = std::min<uint64_t>(s.stripBytes, mx->Memory.Length);
  } else {
    chunk = mx->Memory.Length >= bpr ? (mx->Memory.Length / bpr) * bpr : mx->Memory.Length;
  }
  chunk = std::min<uint64_t>(chunk, total - s.memSent);
  const bool vanilla = CapValue(s, ICAP_PIXELFLAVOR) == TWPF_VANILLA;
  const std::vector<uint8_t>& rows = MemoryRows(p, vanilla);
  auto* out = static_cast<uint8_t*>(mx->Memory.TheMem);
  for (uint64_t i = 0; i < chunk;) {
    const uint64_t pos = s.memSent + i;
    const uint64_t y = pos / bpr;
    const uint64_t inRow = pos % bpr;
    const uint64_t n = std::min<uint64_t>(chunk - i, bpr - inRow);
    if (y < static_cast<uint64_t>(p.height)) {
      // Pixel bytes from the page, padding bytes zero.
      const uint64_t pixel = inRow < rowBytes ? std::min<uint64_t>(n, rowBytes - inRow) : 0;
      std::memcpy(out + i, rows.data() + y * rowBytes + inRow, pixel);
      std::memset(out + i + pixel, 0, n - pixel);
    } else {
      std::memset(out + i, 0xA5, n);  // surplus
    }
    i += n;
  }
  mx->Compression = 0;
  mx->BytesPerRow = static_cast<uint32_t>(bpr);
  mx->Columns = static_cast<uint32_t>(p.width);
  mx->Rows = static_cast<uint32_t>(chunk / bpr);
  mx->XOffset = 0;
  mx->YOffset = static_cast<uint32_t>(s.memSent / bpr);
  mx->BytesWritten = static_cast<uint32_t>(chunk);
  s.memSent += chunk;
  s.state = State::kTransferring;
  if (s.memSent >= total) {
    s.pageDone = true;
    return TWRC_XFERDONE;
  }
  return TWRC_SUCCESS;
}

uint16_t FileXfer(Source& s, uint16_t& cc) {
  if (!NeedMech(s, TWSX_FILE, "DAT_IMAGEFILEXFER", cc)) return TWRC_FAILURE;
  if (s.fileName.empty() || s.fileFormat != TWFF_BMP) {
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  const uint16_t start = StartPage(s, cc);
  if (start != TWRC_SUCCESS) return start;
  const auto& dib = MakeDib(*CurrentPage(s), s.nativeFlags);
  uint32_t table = 0;
  std::memcpy(&table, dib.data() + 32, 4);
  const uint32_t bits = dib[14];
  if (table == 0 && bits <= 8) table = 1u << bits;
  const uint32_t offset = 14 + 40 + table * 4;
  const uint32_t fileSize = static_cast<uint32_t>(14 + dib.size());
  uint8_t header[14] = {'B', 'M'};
  std::memcpy(header + 2, &fileSize, 4);
  std::memcpy(header + 10, &offset, 4);
  FILE* f = std::fopen(s.fileName.c_str(), "wb");
  if (f == nullptr) {
    cc = TWCC_FILEWRITEERROR;
    return TWRC_FAILURE;
  }
  const bool ok = std::fwrite(header, 1, 14, f) == 14 &&
                  std::fwrite(dib.data(), 1, dib.size(), f) == dib.size();
  if (std::fclose(f) != 0 || !ok) {
    cc = TWCC_FILEWRITEERROR;
    return TWRC_FAILURE;
  }
  s.state = State::kTransferring;
  s.pageDone = true;
  return TWRC_XFERDONE;
}

// ---- triplet dispatch -----------------------------------------------------------------------

uint16_t BadProtocol(uint16_t& cc) {
  cc = TWCC_BADPROTOCOL;
  return TWRC_FAILURE;
}

bool Need(Source& s, State lo, State hi, const char* what, uint16_t& cc) {
  if (s.state >= lo && s.state <= hi) return true;
  Violation(std::string(what) + " in state " + StateText(s.state));
  cc = TWCC_SEQERROR;
  return false;
}

// DAT_STATUS: the condition code of the source's last failure, then cleared.
uint16_t SourceStatus(Source& s, TW_STATUS* st) {
  st->ConditionCode = s.cc;
  st->Data = 0;
  s.cc = 0;
  return TWRC_SUCCESS;
}

// MSG_ENABLEDS: the source shows its interface and, unless told to wait,
// notifies MSG_XFERREADY (MSG_CLOSEDSREQ with an empty feeder) before the call
// returns, as a source without its own interface does.
uint16_t EnableSource(Source& s, TW_USERINTERFACE* ui, uint16_t& cc) {
  if (!Need(s, State::kSourceOpen, State::kSourceOpen, "MSG_ENABLEDS", cc)) return TWRC_FAILURE;
  auto* port = static_cast<TwainMessagePort*>(ui->hParent);
  // A TWAIN 2 manager has no use for a parent and ignores it.
  if (!PortValid(port) && !S().twain2) {
    Violation("MSG_ENABLEDS without a message port");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  s.port = PortValid(port) ? port : nullptr;
  s.state = State::kSourceEnabled;
  s.page = 0;
  s.pageDone = false;
  s.notifications.clear();
  s.parked = 0;
  if (s.enableMode != SIM_ENABLE_WAIT) {
    Notify(s, s.pages.empty() ? MSG_CLOSEDSREQ : MSG_XFERREADY, s.callbackThread);
  }
  if (S().enableHook != nullptr) S().enableHook(S().enableHookContext);
  return s.enableMode == SIM_ENABLE_CHECKSTATUS ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
}

uint16_t DisableSource(Source& s, uint16_t& cc) {
  if (!Need(s, State::kSourceEnabled, State::kSourceEnabled, "MSG_DISABLEDS", cc)) {
    return TWRC_FAILURE;
  }
  s.state = State::kSourceOpen;
  s.notifications.clear();
  s.parked = 0;
  return TWRC_SUCCESS;
}

uint16_t UserInterfaceOp(Source& s, uint16_t msg, TW_USERINTERFACE* ui, uint16_t& cc) {
  if (msg == MSG_ENABLEDS) return EnableSource(s, ui, cc);
  if (msg == MSG_DISABLEDS) return DisableSource(s, cc);
  return BadProtocol(cc);
}

// MSG_PROCESSEVENT: hands over the notification the source posted, in order;
// MSG_XFERREADY makes a page ready. A TWAIN 2 manager has no window messages:
// the event poll hands over a notification parked for want of a callback.
uint16_t ProcessEvent(Source& s, uint16_t msg, TW_EVENT* ev, uint16_t& cc) {
  if (msg != MSG_PROCESSEVENT) return BadProtocol(cc);
  if (!Need(s, State::kSourceEnabled, State::kTransferring, "MSG_PROCESSEVENT", cc)) {
    return TWRC_FAILURE;
  }
  const auto* m = static_cast<const TwainMessage*>(ev->pEvent);
  ev->TWMessage = MSG_NULL;
  if (S().twain2) {
    if (s.parked == 0) return TWRC_NOTDSEVENT;
    ev->TWMessage = s.parked;
    s.parked = 0;
    return TWRC_DSEVENT;
  }
  if (m == nullptr || m->message != SIM_NOTIFY_MESSAGE || m->wParam != s.identity.Id ||
      s.notifications.empty() || s.notifications.front() != m->lParam) {
    return TWRC_NOTDSEVENT;
  }
  const uint16_t n = s.notifications.front();
  s.notifications.pop_front();
  ev->TWMessage = n;
  if (n == MSG_XFERREADY && s.state == State::kSourceEnabled) s.state = State::kTransferReady;
  return TWRC_DSEVENT;
}

// DAT_PENDINGXFERS: MSG_GET counts the pages left, MSG_ENDXFER ends the
// current page's transfer, MSG_RESET drops the pages left.
uint16_t PendingTransfersOp(Source& s, uint16_t msg, TW_PENDINGXFERS* px, uint16_t& cc) {
  if (msg == MSG_GET) {
    if (!Need(s, State::kSourceOpen, State::kTransferring, "DAT_PENDINGXFERS MSG_GET", cc)) {
      return TWRC_FAILURE;
    }
    px->Count = static_cast<uint16_t>(s.state >= State::kTransferReady ? Remaining(s) : 0);
    return TWRC_SUCCESS;
  }
  if (msg == MSG_ENDXFER) {
    if (!Need(s, State::kTransferReady, State::kTransferring, "MSG_ENDXFER", cc)) {
      return TWRC_FAILURE;
    }
    ++s.page;
    s.pageDone = false;
    s.memSent = 0;
    px->Count = static_cast<uint16_t>(Remaining(s));
    s.state = px->Count > 0 ? State::kTransferReady : State::kSourceEnabled;
    return TWRC_SUCCESS;
  }
  if (msg == MSG_RESET) {
    if (!Need(s, State::kTransferReady, State::kTransferReady, "MSG_RESET", cc)) {
      return TWRC_FAILURE;
    }
    s.page = s.pages.size();
    px->Count = 0;
    s.state = State::kSourceEnabled;
    return TWRC_SUCCESS;
  }
  return BadProtocol(cc);
}

uint16_t SetupMemoryOp(Source& s, uint16_t msg, TW_SETUPMEMXFER* sm, uint16_t& cc) {
  if (msg != MSG_GET) return BadProtocol(cc);
  if (!Need(s, State::kSourceOpen, State::kTransferReady, "DAT_SETUPMEMXFER", cc)) {
    return TWRC_FAILURE;
  }
  sm->MinBufSize = s.memMin;
  sm->MaxBufSize = s.memMax;
  sm->Preferred = s.memPreferred;
  return TWRC_SUCCESS;
}

uint16_t SetupFileOp(Source& s, uint16_t msg, TW_SETUPFILEXFER* sf, uint16_t& cc) {
  if (!Need(s, State::kSourceOpen, State::kTransferReady, "DAT_SETUPFILEXFER", cc)) {
    return TWRC_FAILURE;
  }
  if (msg == MSG_GET) {
    std::memset(sf->FileName, 0, sizeof sf->FileName);
    std::strncpy(sf->FileName, s.fileName.c_str(), sizeof sf->FileName - 1);
    sf->Format = s.fileFormat;
    sf->VRefNum = 0;
    return TWRC_SUCCESS;
  }
  if (msg == MSG_SET) {
    s.fileName.assign(sf->FileName, strnlen(sf->FileName, sizeof sf->FileName));
    s.fileFormat = sf->Format;
    return TWRC_SUCCESS;
  }
  return BadProtocol(cc);
}

// DAT_CALLBACK / DAT_CALLBACK2 MSG_REGISTER_CALLBACK: the application's
// callback, while the source is open and not enabled. Older managers do not
// know the triplet.
uint16_t RegisterCallback(Source& s, uint16_t dat, uint16_t msg, void* data, uint16_t& cc) {
  if (msg != MSG_REGISTER_CALLBACK || !S().twain2) return BadProtocol(cc);
  if (!Need(s, State::kSourceOpen, State::kSourceOpen, "MSG_REGISTER_CALLBACK", cc)) {
    return TWRC_FAILURE;
  }
  const TW_MEMREF proc = dat == DAT_CALLBACK ? static_cast<TW_CALLBACK*>(data)->CallBackProc
                                             : static_cast<TW_CALLBACK2*>(data)->CallBackProc;
  if (proc == nullptr) {
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  s.callback = proc;
  return TWRC_SUCCESS;
}

uint16_t ControlOp(Source& s, uint16_t dat, uint16_t msg, void* data, uint16_t& cc) {
  switch (dat) {
    case DAT_CALLBACK:
    case DAT_CALLBACK2:
      return RegisterCallback(s, dat, msg, data, cc);
    case DAT_STATUS:
      return SourceStatus(s, static_cast<TW_STATUS*>(data));
    case DAT_USERINTERFACE:
      return UserInterfaceOp(s, msg, static_cast<TW_USERINTERFACE*>(data), cc);
    case DAT_EVENT:
      return ProcessEvent(s, msg, static_cast<TW_EVENT*>(data), cc);
    case DAT_PENDINGXFERS:
      return PendingTransfersOp(s, msg, static_cast<TW_PENDINGXFERS*>(data), cc);
    case DAT_SETUPMEMXFER:
      return SetupMemoryOp(s, msg, static_cast<TW_SETUPMEMXFER*>(data), cc);
    case DAT_SETUPFILEXFER:
      return SetupFileOp(s, msg, static_cast<TW_SETUPFILEXFER*>(data), cc);
    default:
      return BadProtocol(cc);
  }
}

// DAT_IMAGEINFO: size, resolution and pixel layout of the ready page.
uint16_t ImageInfoOp(Source& s, uint16_t msg, TW_IMAGEINFO* ii, uint16_t& cc) {
  if (msg != MSG_GET) return BadProtocol(cc);
  if (!Need(s, State::kTransferReady, State::kTransferring, "DAT_IMAGEINFO", cc)) {
    return TWRC_FAILURE;
  }
  const SimPage* p = CurrentPage(s);
  if (p == nullptr) {
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  std::memset(ii, 0, sizeof *ii);
  ii->XResolution.Whole = static_cast<int16_t>(p->dpi);
  ii->YResolution.Whole = static_cast<int16_t>(p->dpi);
  ii->ImageWidth = p->width;
  ii->ImageLength = p->height;
  const int bits = PageBits(*p);
  ii->SamplesPerPixel = static_cast<int16_t>(bits == 24 ? 3 : 1);
  for (int i = 0; i < ii->SamplesPerPixel; ++i)
    ii->BitsPerSample[i] = static_cast<int16_t>(bits == 24 ? 8 : bits);
  ii->BitsPerPixel = static_cast<int16_t>(bits);
  ii->PixelType = static_cast<int16_t>(PagePixelType(*p));
  return TWRC_SUCCESS;
}

uint16_t Palette8Op(Source& s, uint16_t msg, TW_PALETTE8* pal, uint16_t& cc) {
  if (msg != MSG_GET) return BadProtocol(cc);
  if (!Need(s, State::kSourceOpen, State::kTransferring, "DAT_PALETTE8", cc)) return TWRC_FAILURE;
  pal->NumColors = 256;
  pal->PaletteType = TWPT_RGB;
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = PaletteRgb(i);
    pal->Colors[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(c >> 16),
                      static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  }
  return TWRC_SUCCESS;
}

// DAT_IMAGELAYOUT MSG_SET: accepted (in state 4) and ignored; pages keep their size.
uint16_t ImageLayoutOp(Source& s, uint16_t msg, uint16_t& cc) {
  if (msg != MSG_SET) return BadProtocol(cc);
  if (!Need(s, State::kSourceOpen, State::kSourceOpen, "DAT_IMAGELAYOUT MSG_SET", cc)) {
    return TWRC_FAILURE;
  }
  return TWRC_SUCCESS;
}

uint16_t ImageOp(Source& s, uint16_t dat, uint16_t msg, void* data, uint16_t& cc) {
  switch (dat) {
    case DAT_IMAGEINFO:
      return ImageInfoOp(s, msg, static_cast<TW_IMAGEINFO*>(data), cc);
    case DAT_PALETTE8:
      return Palette8Op(s, msg, static_cast<TW_PALETTE8*>(data), cc);
    case DAT_IMAGELAYOUT:
      return ImageLayoutOp(s, msg, cc);
    case DAT_IMAGENATIVEXFER:
      return msg == MSG_GET ? NativeXfer(s, data, cc) : BadProtocol(cc);
    case DAT_IMAGEMEMXFER:
      return msg == MSG_GET ? MemoryXfer(s, static_cast<TW_IMAGEMEMXFER*>(data), cc)
                            : BadProtocol(cc);
    case DAT_IMAGEFILEXFER:
      return msg == MSG_GET ? FileXfer(s, cc) : BadProtocol(cc);
    default:
      return BadProtocol(cc);
  }
}

// A triplet addressed to an open source.
uint16_t SourceOp(Source& s, uint32_t dg, uint16_t dat, uint16_t msg, void* data, uint16_t& cc) {
  if (dg == DG_CONTROL && dat == DAT_CAPABILITY) {
    return CapabilityOp(s, msg, static_cast<TW_CAPABILITY*>(data), cc);
  }
  if (data == nullptr && !(dg == DG_IMAGE && dat == DAT_IMAGEFILEXFER)) {
    Violation("triplet without data");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  if (dg == DG_CONTROL) return ControlOp(s, dat, msg, data, cc);
  if (dg == DG_IMAGE) return ImageOp(s, dat, msg, data, cc);
  return BadProtocol(cc);
}

bool AnySourceOpen() {
  for (const auto& s : S().sources) {
    if (s.state >= State::kSourceOpen) return true;
  }
  return false;
}

// MSG_OPENDSM: the data is the address of a variable holding the application's
// port; a TWAIN 2 manager has no use for it and accepts none. An application
// that follows the TWAIN 2 rules (DF_APP2) hears that the manager does (DF_DSM2).
uint16_t OpenManager(TW_IDENTITY* origin, void* data, uint16_t& cc) {
  Sim& sim = S();
  const bool twain2 = sim.mode == SIM_MANAGER_TWAIN2;
  auto* var = static_cast<TwainMessagePort**>(data);
  TwainMessagePort* port = var != nullptr && PortValid(*var) ? *var : nullptr;
  if (port == nullptr && !twain2) {
    Violation("MSG_OPENDSM without a message port");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  // Already open: the application unloaded the manager without closing it,
  // and the library stayed loaded only because a test holds it. Accept the new
  // session unless a source is still open.
  if (sim.appState == State::kDsmOpen && AnySourceOpen()) {
    Violation("MSG_OPENDSM while a source is open");
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  sim.port = port;
  sim.appId = sim.nextAppId++;
  origin->Id = sim.appId;
  sim.twain2 = twain2;
  if (twain2 && (origin->SupportedGroups & DF_APP2)) origin->SupportedGroups |= DF_DSM2;
  sim.app = *origin;
  sim.appState = State::kDsmOpen;
  sim.cursor = -1;
  return TWRC_SUCCESS;
}

uint16_t CloseManager(void* data, uint16_t& cc) {
  Sim& sim = S();
  if (sim.appState != State::kDsmOpen) {
    Violation("MSG_CLOSEDSM while the manager is closed");
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  if (AnySourceOpen()) {
    Violation("MSG_CLOSEDSM while a source is open");
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  auto* var = static_cast<TwainMessagePort**>(data);
  if (!sim.twain2 && (var == nullptr || *var != sim.port)) {
    Violation("MSG_CLOSEDSM with another window than MSG_OPENDSM");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  sim.appState = State::kDsmLoaded;
  sim.port = nullptr;
  return TWRC_SUCCESS;
}

// MSG_GETFIRST / MSG_GETNEXT: the installed sources one by one.
uint16_t NextSourceIdentity(uint16_t msg, TW_IDENTITY* id) {
  Sim& sim = S();
  if (msg == MSG_GETFIRST) sim.cursor = 0;
  if (sim.cursor < 0 || static_cast<std::size_t>(sim.cursor) >= sim.sources.size()) {
    sim.cursor = -1;
    return TWRC_ENDOFLIST;
  }
  *id = sim.sources[static_cast<std::size_t>(sim.cursor++)].identity;
  return TWRC_SUCCESS;
}

uint16_t DefaultSourceIdentity(TW_IDENTITY* id, uint16_t& cc) {
  Sim& sim = S();
  if (sim.defaultSource == -2) {
    Source stranger;
    SetIdentity(stranger, 99, "Not Installed");
    *id = stranger.identity;
    return TWRC_SUCCESS;
  }
  if (At(sim.defaultSource) == nullptr) {
    cc = TWCC_NODS;
    return TWRC_FAILURE;
  }
  *id = At(sim.defaultSource)->identity;
  return TWRC_SUCCESS;
}

uint16_t UserSelectSource(TW_IDENTITY* id) {
  Source* s = At(S().userSelect);
  if (s == nullptr) return TWRC_CANCEL;
  *id = s->identity;
  return TWRC_SUCCESS;
}

// MSG_OPENDS: the source named by Id, else by product name, starts from its
// configured capabilities.
uint16_t OpenSource(TW_IDENTITY* id, uint16_t& cc) {
  Source* s = id->Id != 0 ? FindById(id->Id) : nullptr;
  if (s == nullptr) {
    for (auto& c : S().sources) {
      if (strncmp(c.identity.ProductName, id->ProductName, sizeof id->ProductName) == 0) s = &c;
    }
  }
  if (s == nullptr) {
    cc = TWCC_NODS;
    return TWRC_FAILURE;
  }
  if (s->state != State::kSourceClosed) {
    Violation("MSG_OPENDS of an open source");
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  *id = s->identity;
  s->caps = s->configuredCaps;
  s->caps[CAP_FEEDERLOADED].current = s->pages.empty() ? 0 : 1;
  s->state = State::kSourceOpen;
  s->cc = 0;
  s->fileName.clear();
  return TWRC_SUCCESS;
}

uint16_t CloseSource(const TW_IDENTITY* id, uint16_t& cc) {
  Source* s = FindById(id->Id);
  if (s == nullptr) {
    cc = TWCC_NODS;
    return TWRC_FAILURE;
  }
  if (s->state != State::kSourceOpen) {
    Violation("MSG_CLOSEDS in state " + StateText(s->state));
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  s->state = State::kSourceClosed;
  s->notifications.clear();
  s->port = nullptr;
  s->callback = nullptr;
  s->parked = 0;
  return TWRC_SUCCESS;
}

uint16_t IdentityOp(uint16_t msg, TW_IDENTITY* id, uint16_t& cc) {
  switch (msg) {
    case MSG_GETFIRST:
    case MSG_GETNEXT:
      return NextSourceIdentity(msg, id);
    case MSG_GETDEFAULT:
      return DefaultSourceIdentity(id, cc);
    case MSG_USERSELECT:
      return UserSelectSource(id);
    case MSG_OPENDS:
      return OpenSource(id, cc);
    case MSG_CLOSEDS:
      return CloseSource(id, cc);
    default:
      return BadProtocol(cc);
  }
}

// DAT_ENTRYPOINT MSG_GET: DSM_Entry and the memory functions, for applications
// that declared DF_APP2 only.
uint16_t EntryPoint(TW_ENTRYPOINT* entry, uint16_t& cc) {
  if (!(S().app.SupportedGroups & DF_APP2)) return BadProtocol(cc);
  if (entry == nullptr || entry->Size < sizeof(TW_ENTRYPOINT)) {
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  entry->DSM_Entry = &DSM_Entry;
  entry->DSM_MemAllocate = &MemAllocate;
  entry->DSM_MemFree = &MemFree;
  entry->DSM_MemLock = &MemLock;
  entry->DSM_MemUnlock = &MemUnlock;
  return TWRC_SUCCESS;
}

// A triplet addressed to the manager itself.
uint16_t ManagerOp(TW_IDENTITY* origin, uint16_t dat, uint16_t msg, void* data, uint16_t& cc) {
  Sim& sim = S();
  if (dat == DAT_PARENT && msg == MSG_OPENDSM) return OpenManager(origin, data, cc);
  if (dat == DAT_PARENT && msg == MSG_CLOSEDSM) return CloseManager(data, cc);
  if (sim.appState != State::kDsmOpen) {
    Violation("manager triplet while the manager is closed");
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  if (dat == DAT_STATUS && msg == MSG_GET && data != nullptr) {
    auto* st = static_cast<TW_STATUS*>(data);
    st->ConditionCode = sim.dsmCC;
    st->Data = 0;
    sim.dsmCC = 0;
    return TWRC_SUCCESS;
  }
  if (dat == DAT_ENTRYPOINT && msg == MSG_GET && sim.twain2) {
    return EntryPoint(static_cast<TW_ENTRYPOINT*>(data), cc);
  }
  if (dat != DAT_IDENTITY || data == nullptr) return BadProtocol(cc);
  return IdentityOp(msg, static_cast<TW_IDENTITY*>(data), cc);
}

TW_UINT16 Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                TW_UINT16 msg, TW_MEMREF data) {
  Sim& sim = S();
  Source* src = dest != nullptr ? FindById(dest->Id) : nullptr;
  const State before = StateOf(src);
  const TW_CAPABILITY* cap =
      (dg == DG_CONTROL && dat == DAT_CAPABILITY) ? static_cast<TW_CAPABILITY*>(data) : nullptr;
  std::vector<uint8_t> raw;
  if (cap != nullptr && msg == MSG_SET) raw = ContainerBytes(*cap);
  uint16_t cc = TWCC_SUCCESS;
  uint16_t rc;
  auto finish = [&](uint16_t code) {
    if (code == TWRC_FAILURE) {
      if (src != nullptr) {
        src->cc = cc;
      } else {
        sim.dsmCC = cc;
      }
    }
    Log(origin, src, dg, dat, msg, code, cc, before, cap, std::move(raw));
    return code;
  };
  if (origin == nullptr) {
    Violation("DSM_Entry without an origin");
    cc = TWCC_BADPROTOCOL;
    return finish(TWRC_FAILURE);
  }
  // From protocol 2.2 on the manager refuses calls to a source from inside the
  // application's callback.
  if (tlInCallback > 0 && dest != nullptr && sim.twain2 && ProtocolAtLeast(sim.app, 2, 2)) {
    Violation("a call to a source from inside the callback");
    cc = TWCC_SEQERROR;
    return finish(TWRC_FAILURE);
  }
  for (auto& f : sim.faults) {
    if (f.dg == dg && f.dat == dat && (f.msg == 0xFFFF || f.msg == msg)) {
      ++f.seen;
      if (f.nth == 0 || f.seen == f.nth) {
        cc = f.cc;
        return finish(f.rc);
      }
    }
  }
  const bool open = dg == DG_CONTROL && dat == DAT_PARENT && msg == MSG_OPENDSM;
  if (!open && sim.appState == State::kDsmOpen && origin->Id != sim.appId) {
    Violation("DSM_Entry from an unknown application identity");
    cc = TWCC_BADPROTOCOL;
    return finish(TWRC_FAILURE);
  }
  if (dest == nullptr) {
    rc = ManagerOp(origin, dat, msg, data, cc);
  } else if (src == nullptr || src->state < State::kSourceOpen) {
    Violation("triplet to a source that is not open");
    cc = TWCC_BADDEST;
    rc = TWRC_FAILURE;
  } else if (tlInCallback == 0 && std::count(tlSourcesInCall.begin(), tlSourcesInCall.end(),
                                              src->identity.Id) != 0) {
    // A source is not entered again while a call to it runs (say, while its
    // dialog runs the application's event loop inside MSG_ENABLEDS).
    Violation("a call to a source while another call to it runs");
    cc = TWCC_SEQERROR;
    rc = TWRC_FAILURE;
  } else {
    tlSourcesInCall.push_back(src->identity.Id);
    rc = SourceOp(*src, dg, dat, msg, data, cc);
    tlSourcesInCall.pop_back();
  }
  return finish(rc);
}

}  // namespace

SIM_EXPORT TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, TW_MEMREF data) {
  ++tlEntryDepth;
  const TW_UINT16 rc = Entry(origin, dest, dg, dat, msg, data);
  // Callbacks of notifications raised inside the call may go now.
  if (--tlEntryDepth == 0) ReleaseThreads(false);
  return rc;
}

// ---- control interface --------------------------------------------------------------------------

SIM_EXPORT void simtw_reset(void) {
  ReleaseThreads(true);
  {
    // Blocks the application never gave back stay its own (LeakSanitizer sees them).
    const std::lock_guard lock(LiveHandles().mutex);
    LiveHandles().live.clear();
  }
  Sim& sim = S();
  sim = Sim();
  sim.sources.push_back(NewSource(0));
  // A demo run or a host-side driver names its sources without linking the
  // control interface: "Founder GI3000;Founder D3570C".
  if (const char* names = std::getenv("PAGRIN_SIM_SOURCES"); names != nullptr && *names != 0) {
    std::vector<std::string> list;
    std::string text(names);
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find(';', start);
      list.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    sim.sources.clear();
    for (std::size_t i = 0; i < list.size() && i < 64; ++i) {
      sim.sources.push_back(NewSource(static_cast<int>(i)));
      SetIdentity(sim.sources.back(), static_cast<int>(i), list[i].c_str());
    }
  }
}

SIM_EXPORT void simtw_set_manager_mode(int mode) {
  S().mode = mode == SIM_MANAGER_POSTING ? SIM_MANAGER_POSTING : SIM_MANAGER_TWAIN2;
}

SIM_EXPORT void simtw_set_callback_thread(int source, int mode) {
  if (Source* s = At(source)) s->callbackThread = mode;
}

SIM_EXPORT void simtw_set_enable_hook(void (*hook)(void* context), void* context) {
  S().enableHook = hook;
  S().enableHookContext = context;
}

SIM_EXPORT void simtw_set_native_format(int source, int format, uint16_t tiffCompression,
                                        int bigEndian, int rowsPerStrip) {
  if (Source* s = At(source)) {
    s->nativeFormat = format;
    s->tiffCompression = tiffCompression;
    s->tiffBigEndian = bigEndian != 0;
    s->tiffRowsPerStrip = rowsPerStrip;
  }
}

SIM_EXPORT int simtw_write_native(int source, const SimPage* page, const char* path) {
  Source* s = At(source);
  if (s == nullptr || page == nullptr || path == nullptr) return 0;
  const auto& image = NativeImage(*s, *page);
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 0;
  const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  return std::fclose(f) == 0 && ok ? 1 : 0;
}

SIM_EXPORT int simtw_live_handles(void) {
  const std::lock_guard lock(LiveHandles().mutex);
  return static_cast<int>(LiveHandles().live.size());
}

SIM_EXPORT int64_t simtw_native_done_ns(int source) {
  Source* s = At(source);
  return s == nullptr ? 0 : s->nativeDoneNs;
}

SIM_EXPORT int simtw_callbacks(int source) {
  Source* s = At(source);
  return s == nullptr ? 0 : s->callbacks;
}

SIM_EXPORT int simtw_parked(int source) {
  Source* s = At(source);
  return s == nullptr ? 0 : s->parkedCount;
}

SIM_EXPORT void simtw_set_source_count(int count) {
  Sim& sim = S();
  sim.sources.clear();
  for (int i = 0; i < count; ++i) sim.sources.push_back(NewSource(i));
}

SIM_EXPORT void simtw_set_sources(const char* const* productNames, int count) {
  simtw_set_source_count(count);
  for (int i = 0; i < count; ++i) simtw_set_source_name(i, productNames[i]);
}

SIM_EXPORT void simtw_set_source_name(int source, const char* productName) {
  if (Source* s = At(source)) {
    std::memset(s->identity.ProductName, 0, sizeof s->identity.ProductName);
    std::strncpy(s->identity.ProductName, productName, sizeof s->identity.ProductName - 1);
  }
}

SIM_EXPORT void simtw_set_default_source(int index) {
  S().defaultSource = index;
}
SIM_EXPORT void simtw_set_user_select(int index) {
  S().userSelect = index;
}

SIM_EXPORT void simtw_set_pages(int source, const SimPage* pages, int count) {
  if (Source* s = At(source)) {
    s->pages.assign(pages, pages + std::max(count, 0));
    for (auto& p : s->pages) {
      if (p.result == 0) p.result = TWRC_XFERDONE;
    }
  }
}

SIM_EXPORT void simtw_set_native_variant(int source, uint32_t flags) {
  if (Source* s = At(source)) s->nativeFlags = flags;
}

SIM_EXPORT void simtw_set_memory(int source, uint32_t minSize, uint32_t maxSize, uint32_t preferred,
                                 uint32_t stripBytes, int padRows, uint32_t surplus) {
  if (Source* s = At(source)) {
    s->memMin = minSize;
    s->memMax = maxSize;
    s->memPreferred = preferred;
    s->stripBytes = stripBytes;
    s->padRows = padRows != 0;
    s->surplus = surplus;
  }
}

SIM_EXPORT void simtw_set_enable_mode(int source, int mode) {
  if (Source* s = At(source)) s->enableMode = mode;
}

SIM_EXPORT void simtw_set_cap_container(int source, uint16_t cap, uint16_t conType) {
  if (Source* s = At(source)) {
    if (conType == 0) {
      s->containerOverride.erase(cap);
    } else {
      s->containerOverride[cap] = conType;
    }
  }
}

SIM_EXPORT void simtw_reject_cap(int source, uint16_t cap, uint16_t cc) {
  if (Source* s = At(source)) {
    if (cc == 0) {
      s->rejections.erase(cap);
    } else {
      s->rejections[cap] = cc;
    }
  }
}

SIM_EXPORT void simtw_set_cap_range(int source, uint16_t cap, double min, double max, double step,
                                    double def, double current) {
  if (Source* s = At(source)) {
    Cap c = Range(min, max, step, def);
    c.current = Fix(current);
    s->configuredCaps[cap] = c;
    if (s->state >= State::kSourceOpen) s->caps[cap] = c;
  }
}

SIM_EXPORT void simtw_set_cap_current(int source, uint16_t cap, uint32_t raw) {
  if (Source* s = At(source)) {
    s->configuredCaps[cap].current = raw;
    if (s->state >= State::kSourceOpen) s->caps[cap].current = raw;
  }
}

SIM_EXPORT int simtw_get_cap_current(int source, uint16_t cap, uint32_t* raw) {
  Source* s = At(source);
  if (s == nullptr) return 0;
  auto it = s->caps.find(cap);
  if (it == s->caps.end()) return 0;
  *raw = it->second.current;
  return 1;
}

SIM_EXPORT void simtw_fail(uint32_t dg, uint16_t dat, uint16_t msg, int nth, uint16_t rc,
                           uint16_t cc) {
  S().faults.push_back(Fault{dg, dat, msg, nth, rc, cc});
}

SIM_EXPORT int simtw_ui_scan(int source) {
  Source* s = At(source);
  if (s == nullptr || s->state < State::kSourceEnabled) return 0;
  return Notify(*s, s->pages.empty() ? MSG_CLOSEDSREQ : MSG_XFERREADY);
}

SIM_EXPORT int simtw_ui_close(int source) {
  Source* s = At(source);
  if (s == nullptr || s->state < State::kSourceEnabled) return 0;
  return Notify(*s, MSG_CLOSEDSREQ);
}

SIM_EXPORT int simtw_post_raw(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  TwainMessagePort* port = S().port;
  if (!PortValid(port)) return 0;
  return port->post(port->context, message, wParam, lParam);
}

SIM_EXPORT int simtw_violations(void) {
  return S().violations;
}
SIM_EXPORT const char* simtw_last_violation(void) {
  return S().lastViolation.c_str();
}
SIM_EXPORT int simtw_log_count(void) {
  return static_cast<int>(S().log.size());
}

SIM_EXPORT int simtw_log_get(int index, SimLogEntry* entry) {
  auto& log = S().log;
  if (index < 0 || static_cast<std::size_t>(index) >= log.size() || entry == nullptr) return 0;
  auto& r = log[static_cast<std::size_t>(index)];
  *entry = r.entry;
  entry->raw = r.raw.empty() ? nullptr : r.raw.data();
  entry->rawLength = static_cast<uint32_t>(r.raw.size());
  return 1;
}

SIM_EXPORT void simtw_log_clear(void) {
  S().log.clear();
}
SIM_EXPORT int simtw_app_state(void) {
  return StateNumber(S().appState);
}

SIM_EXPORT int simtw_source_state(int source) {
  Source* s = At(source);
  return s == nullptr ? 0 : StateNumber(s->state);
}

SIM_EXPORT uint32_t simtw_source_id(int source) {
  Source* s = At(source);
  return s == nullptr ? 0 : s->identity.Id;
}

SIM_EXPORT uint32_t simtw_page_rgb(const SimPage* page, int x, int y) {
  return page == nullptr ? 0 : PageRgb(*page, x, y);
}

SIM_EXPORT uint32_t simtw_palette_rgb(int index) {
  return PaletteRgb(index);
}

SIM_EXPORT int simtw_page_index(const SimPage* page, int x, int y) {
  return page == nullptr ? 0 : PageIndex(*page, x, y);
}

// A freshly loaded manager starts from the defaults.
__attribute__((constructor)) static void SimInit() {
  simtw_reset();
}

// Callback threads end before the library goes.
__attribute__((destructor)) static void SimDone() {
  ReleaseThreads(true);
}
