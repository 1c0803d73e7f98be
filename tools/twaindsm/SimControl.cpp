// The control interface (simtw_*) through which tests set up and inspect the
// simulated manager.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "SimDsmInternal.h"

using namespace simdsm;

// ---- control interface --------------------------------------------------------------------------

SIM_EXPORT void simtw_reset(void) {
  // Callback threads are ended first, as the destructor does, so none of them is still running
  // while the state below is replaced.
  ReleaseThreads(true);
  {
    // Blocks the application never gave back stay its own (LeakSanitizer sees them).
    const std::lock_guard lock(LiveHandles().mutex);
    // From here on simtw_live_handles counts only handles that are allocated after this reset.
    LiveHandles().live.clear();
  }
  Sim& sim = S();
  // Everything goes back to its defaults in one step: mode, faults, log, violation count, manager
  // state and the sources.
  sim = Sim();
  // The default setup is a single source built with index 0. The environment variable below can
  // replace it.
  sim.sources.push_back(NewSource(0));
  // A demo run or a host-side driver names its sources without linking the
  // control interface: "Founder GI3000;Founder D3570C".
  if (const char* names = std::getenv("PAGRIN_SIM_SOURCES"); names != nullptr && *names != 0) {
    std::vector<std::string> list;
    std::string text(names);
    // Each ';' ends one name, and text without any ';' gives a single name. For "A;B", end is 1,
    // which gives "A"; then start is 2 and end is npos, which gives "B". Empty pieces such as the
    // middle one in "a;;b" are kept as names.
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find(';', start);
      list.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    sim.sources.clear();
    // At most 64 names become sources, and any further names are ignored. Index i is passed to
    // both NewSource and SetIdentity.
    for (std::size_t i = 0; i < list.size() && i < 64; ++i) {
      sim.sources.push_back(NewSource(static_cast<int>(i)));
      SetIdentity(sim.sources.back(), static_cast<int>(i), list[i].c_str());
    }
  }
}

SIM_EXPORT void simtw_set_manager_mode(int mode) {
  // Any value other than SIM_MANAGER_POSTING selects TWAIN 2. OpenManager copies the mode into
  // twain2, so a change takes effect at the next MSG_OPENDSM.
  S().mode = mode == SIM_MANAGER_POSTING ? SIM_MANAGER_POSTING : SIM_MANAGER_TWAIN2;
}

SIM_EXPORT void simtw_set_callback_thread(int source, int mode) {
  // When At yields no source for the index, this and the other per-source setters do nothing.
  if (Source* s = At(source)) s->callbackThread = mode;
}

// EnableSource runs the hook near the end of each MSG_ENABLEDS, after the source's first
// notification has been raised.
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

// Writes the same bytes that NativeXfer copies into a handle. The result is 1 only when opening,
// writing and closing all succeed.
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
  // Read under the same mutex that guards the set of live handles.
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

// Replaces every source with a fresh one, so pages, capabilities and names are lost. A count of
// zero or less leaves no sources.
SIM_EXPORT void simtw_set_source_count(int count) {
  Sim& sim = S();
  sim.sources.clear();
  for (int i = 0; i < count; ++i) sim.sources.push_back(NewSource(i));
}

SIM_EXPORT void simtw_set_sources(const char* const* productNames, int count) {
  // productNames must hold count entries. Each one becomes the ProductName of the source at the
  // same index.
  simtw_set_source_count(count);
  for (int i = 0; i < count; ++i) simtw_set_source_name(i, productNames[i]);
}

SIM_EXPORT void simtw_set_source_name(int source, const char* productName) {
  if (Source* s = At(source)) {
    // The field is zeroed first and at most size minus one bytes are copied, so the name stays
    // terminated even when a longer name is cut short.
    std::memset(s->identity.ProductName, 0, sizeof s->identity.ProductName);
    std::strncpy(s->identity.ProductName, productName, sizeof s->identity.ProductName - 1);
  }
}

SIM_EXPORT void simtw_set_default_source(int index) {
  // The value -2 makes MSG_GETDEFAULT return an identity of a source that is not installed. An
  // index without a source makes it fail with TWCC_NODS.
  S().defaultSource = index;
}
SIM_EXPORT void simtw_set_user_select(int index) {
  // An index without a source makes MSG_USERSELECT answer TWRC_CANCEL.
  S().userSelect = index;
}

SIM_EXPORT void simtw_set_pages(int source, const SimPage* pages, int count) {
  if (Source* s = At(source)) {
    // pages must point at count entries, and a negative count leaves the list empty.
    s->pages.assign(pages, pages + std::max(count, 0));
    for (auto& p : s->pages) {
      // A result of 0 means a normal page. StartPage checks only for TWRC_CANCEL and TWRC_FAILURE,
      // so such a page transfers and ends with TWRC_XFERDONE.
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
    // MemoryXfer rejects buffers outside memMin..memMax. A nonzero stripBytes caps each chunk.
    // padRows widens rows through Padded. surplus adds that many bytes, filled with 0xA5, after
    // the last row.
    s->memMin = minSize;
    s->memMax = maxSize;
    s->memPreferred = preferred;
    s->stripBytes = stripBytes;
    s->padRows = padRows != 0;
    s->surplus = surplus;
  }
}

SIM_EXPORT void simtw_set_enable_mode(int source, int mode) {
  // SIM_ENABLE_WAIT stops EnableSource from notifying, and SIM_ENABLE_CHECKSTATUS makes it return
  // TWRC_CHECKSTATUS.
  if (Source* s = At(source)) s->enableMode = mode;
}

SIM_EXPORT void simtw_set_cap_container(int source, uint16_t cap, uint16_t conType) {
  if (Source* s = At(source)) {
    // A conType of 0 removes the override for cap; any other value replaces the stored one.
    if (conType == 0) {
      s->containerOverride.erase(cap);
    } else {
      s->containerOverride[cap] = conType;
    }
  }
}

SIM_EXPORT void simtw_reject_cap(int source, uint16_t cap, uint16_t cc) {
  if (Source* s = At(source)) {
    // A cc of 0 removes the rejection for cap; any other value replaces the stored one.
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
    // configuredCaps seeds caps at each MSG_OPENDS. While the source is open, the live copy is
    // also updated, so the change shows without reopening.
    s->configuredCaps[cap] = c;
    if (s->state >= State::kSourceOpen) s->caps[cap] = c;
  }
}

SIM_EXPORT void simtw_set_cap_current(int source, uint16_t cap, uint32_t raw) {
  if (Source* s = At(source)) {
    // operator[] creates an entry when cap was never configured. The raw value is stored exactly
    // as given.
    s->configuredCaps[cap].current = raw;
    if (s->state >= State::kSourceOpen) s->caps[cap].current = raw;
  }
}

SIM_EXPORT int simtw_get_cap_current(int source, uint16_t cap, uint32_t* raw) {
  Source* s = At(source);
  if (s == nullptr) return 0;
  // Reads the live set copied at MSG_OPENDS, not the configured one. raw is left untouched
  // whenever 0 is returned.
  auto it = s->caps.find(cap);
  if (it == s->caps.end()) return 0;
  *raw = it->second.current;
  return 1;
}

SIM_EXPORT void simtw_fail(uint32_t dg, uint16_t dat, uint16_t msg, int nth, uint16_t rc,
                           uint16_t cc) {
  // Entry checks faults before any dispatch. msg 0xFFFF matches every message. nth 0 fires on
  // every match; otherwise only the nth match fires. With nth 2 the first call passes, the second
  // fails and the third passes.
  S().faults.push_back(Fault{dg, dat, msg, nth, rc, cc});
}

SIM_EXPORT int simtw_ui_scan(int source) {
  Source* s = At(source);
  // Acts as the user starting a scan in the source's dialog, so it needs state 5 or later. An
  // empty page list yields MSG_CLOSEDSREQ instead.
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
  // Posts straight to the port given at MSG_OPENDSM; the result is 0 when that port is not valid.
  if (!PortValid(port)) return 0;
  return port->post(port->context, message, wParam, lParam);
}

SIM_EXPORT int simtw_violations(void) {
  return S().violations;
}
SIM_EXPORT const char* simtw_last_violation(void) {
  // The pointer is valid only until lastViolation changes or the simulator is reset.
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
  // raw points into the log's own bytes. It is valid until simtw_log_clear or simtw_reset, and it
  // is null when nothing was captured.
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
  // Runs when the library is loaded, before any test can call in.
  simtw_reset();
}

// Callback threads end before the library goes.
__attribute__((destructor)) static void SimDone() {
  ReleaseThreads(true);
}
