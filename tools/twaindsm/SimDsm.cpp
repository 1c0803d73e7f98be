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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SimDsmInternal.h"

namespace simdsm {

// ---- the call log ------------------------------------------------------------------

State StateOf(const Source* s) {
  // A null source means a triplet sent to the manager, so the application's state is used instead.
  return s != nullptr ? s->state : S().appState;
}

void Log(const TW_IDENTITY* origin, Source* src, uint32_t dg, uint16_t dat, uint16_t msg,
         uint16_t rc, uint16_t cc, State before, const TW_CAPABILITY* cap,
         std::vector<uint8_t> raw) {
  // Entry records one entry for every DSM_Entry call, failures and injected faults included.
  // stateAfter is read after the call has run, so the entry shows the transition.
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
    // The container type and raw bytes are captured only for MSG_SET, where the application
    // supplies the container.
    r.entry.conType = msg == MSG_SET ? cap->ConType : 0;
  }
  r.raw = std::move(raw);
  S().log.push_back(std::move(r));
}

// Bytes of a container the application built, bounded by its allocation.
std::vector<uint8_t> ContainerBytes(const TW_CAPABILITY& c) {
  if (c.hContainer == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(c.hContainer);
  // The length follows from ConType and the item type, and is then capped at the block's usable
  // size so a short block is never read past its end.
  const std::size_t avail = malloc_usable_size(c.hContainer);
  // Fewer than two bytes cannot even hold the item type.
  if (avail < 2) return {};
  uint16_t type;
  std::memcpy(&type, p, 2);
  const std::size_t item = TwainItemSize(type);
  std::size_t n = 0;
  uint32_t count = 0;
  switch (c.ConType) {
    case TWON_ONEVALUE:
      // The item field of TW_ONEVALUE takes at least four bytes. A 2-byte item gives 2 + 4 = 6
      // bytes.
      n = 2 + std::max<std::size_t>(item, 4);  // the whole TW_ONEVALUE
      break;
    case TWON_RANGE:
      // The item type takes 2 bytes, followed by five 4-byte fields: 2 + 5 × 4 = 22.
      n = 22;
      break;
    case TWON_ENUMERATION:
      if (avail >= 6) std::memcpy(&count, p + 2, 4);
      // The header is the type, NumItems, CurrentIndex and DefaultIndex, 14 bytes in all. Three
      // 2-byte items give 14 + 3 × 2 = 20 bytes.
      n = 14 + static_cast<std::size_t>(count) * item;
      break;
    case TWON_ARRAY:
      if (avail >= 6) std::memcpy(&count, p + 2, 4);
      // The header is the type and NumItems, 6 bytes in all, followed by the items.
      n = 6 + static_cast<std::size_t>(count) * item;
      break;
    default:
      // An unknown container type captures nothing.
      break;
  }
  if (n > avail) n = avail;
  return std::vector<uint8_t>(p, p + n);
}

// ---- transfers --------------------------------------------------------------------------------

const SimPage* CurrentPage(Source& s) {
  // After the last page, or after MSG_RESET, page equals the size and there is no current page.
  return s.page < s.pages.size() ? &s.pages[s.page] : nullptr;
}

int Remaining(const Source& s) {
  // The min keeps the unsigned subtraction from wrapping if page ever passes the size. With 3
  // pages and page 1, two remain.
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
  // The mechanism is checked against the capability's current value, which the application sets
  // with MSG_SET.
  if (CapValue(s, ICAP_XFERMECH) != mech) {
    Violation(std::string(what) + " without that ICAP_XFERMECH");
    cc = TWCC_SEQERROR;
    return false;
  }
  return true;
}

// The page's result for its first transfer call; true when it transfers data.
uint16_t StartPage(Source& s, uint16_t& cc) {
  // Reached only on the first transfer call of a page. memSent restarts at 0. A cancel moves to
  // state 7 so that MSG_ENDXFER can follow. A failing page stays in state 6 and reports its own
  // condition code.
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
  // The image is copied into a block from the manager's allocator, and that block is the handle
  // the application receives.
  const auto& image = NativeImage(s, *CurrentPage(s));
  void* h = ManagerAlloc(image.size());
  std::memcpy(h, image.data(), image.size());
  *static_cast<TW_HANDLE*>(data) = h;
  s.state = State::kTransferring;
  s.pageDone = true;
  // This is a monotonic timestamp in nanoseconds, read by simtw_native_done_ns.
  s.nativeDoneNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  return TWRC_XFERDONE;
}

uint16_t MemoryXfer(Source& s, TW_IMAGEMEMXFER* mx, uint16_t& cc) {
  if (!NeedMech(s, TWSX_MEMORY, "DAT_IMAGEMEMXFER", cc)) return TWRC_FAILURE;
  // Once the last chunk has gone out, further calls are refused until MSG_ENDXFER clears pageDone.
  if (s.state == State::kTransferring && s.pageDone) {
    Violation("DAT_IMAGEMEMXFER after the image was complete");
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  if (mx == nullptr || mx->Memory.TheMem == nullptr ||
      (mx->Memory.Flags & (TWMF_APPOWNS | TWMF_POINTER)) != (TWMF_APPOWNS | TWMF_POINTER)) {
    // The buffer must carry both TWMF_APPOWNS and TWMF_POINTER.
    Violation("DAT_IMAGEMEMXFER without an application buffer");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  if (mx->Memory.Length < s.memMin || mx->Memory.Length > s.memMax) {
    Violation("DAT_IMAGEMEMXFER buffer outside MinBufSize..MaxBufSize");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  // Later calls for the same page skip StartPage and continue from memSent.
  if (s.state == State::kTransferReady) {
    const uint16_t start = StartPage(s, cc);
    if (start != TWRC_SUCCESS) return start;
  }
  const SimPage& p = *CurrentPage(s);
  const int bits = DepthBits(s, p);
  // rowBytes is the packed row. A width of 10 at 1 bit gives (10 + 7) / 8 = 2 bytes. bpr is the
  // row size the application sees, padded when padRows is set.
  const std::size_t rowBytes = static_cast<std::size_t>((p.width * bits + 7) / 8);
  const std::size_t bpr = s.padRows ? Padded(p.width, bits) : rowBytes;
  const uint64_t total = static_cast<uint64_t>(bpr) * static_cast<uint64_t>(p.height) + s.surplus;
  uint64_t chunk;
  // With stripBytes set, each chunk is the smaller of the strip size and the buffer. Otherwise the
  // chunk is as many whole rows as fit: with bpr 300 and a 1000-byte buffer it is 900. A buffer
  // smaller than one row is used in full. Either way the chunk is cut to the bytes that remain.
  if (s.stripBytes != 0) {
    chunk = std::min<uint64_t>(s.stripBytes, mx->Memory.Length);
  } else {
    chunk = mx->Memory.Length >= bpr ? (mx->Memory.Length / bpr) * bpr : mx->Memory.Length;
  }
  chunk = std::min<uint64_t>(chunk, total - s.memSent);
  const bool vanilla = CapValue(s, ICAP_PIXELFLAVOR) == TWPF_VANILLA;
  const std::vector<uint8_t>& rows = MemoryRows(p, vanilla, bits);
  auto* out = static_cast<uint8_t*>(mx->Memory.TheMem);
  // Each step covers one row, or the rest of it. With bpr 300 and memSent 450, pos 450 lies in row
  // 1 at offset 150, so at most 150 bytes are written before the next row.
  for (uint64_t i = 0; i < chunk;) {
    const uint64_t pos = s.memSent + i;
    const uint64_t y = pos / bpr;
    const uint64_t inRow = pos % bpr;
    const uint64_t n = std::min<uint64_t>(chunk - i, bpr - inRow);
    if (y < static_cast<uint64_t>(p.height)) {
      // Pixel bytes from the page, padding bytes zero.
      const uint64_t pixel = inRow < rowBytes ? std::min<uint64_t>(n, rowBytes - inRow) : 0;
      // pixel counts the page bytes in this piece; it is 0 when the piece lies wholly in row
      // padding.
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
  // Rows counts only whole rows in the chunk, and YOffset counts the rows already sent, so strips
  // that split a row report its rows by truncation.
  mx->Rows = static_cast<uint32_t>(chunk / bpr);
  mx->XOffset = 0;
  mx->YOffset = static_cast<uint32_t>(s.memSent / bpr);
  mx->BytesWritten = static_cast<uint32_t>(chunk);
  s.memSent += chunk;
  s.state = State::kTransferring;
  // The page ends with the chunk that reaches total, surplus bytes included.
  if (s.memSent >= total) {
    s.pageDone = true;
    return TWRC_XFERDONE;
  }
  return TWRC_SUCCESS;
}

uint16_t FileXfer(Source& s, uint16_t& cc) {
  if (!NeedMech(s, TWSX_FILE, "DAT_IMAGEFILEXFER", cc)) return TWRC_FAILURE;
  // Only BMP is supported, and the name must come from DAT_SETUPFILEXFER MSG_SET. Both checks
  // happen before StartPage, so the page is not touched when they fail.
  if (s.fileName.empty() || s.fileFormat != TWFF_BMP) {
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  const uint16_t start = StartPage(s, cc);
  if (start != TWRC_SUCCESS) return start;
  const auto& dib = MakeDib(*CurrentPage(s), s.nativeFlags);
  uint32_t table = 0;
  // The DIB is read as starting with a 40-byte BITMAPINFOHEADER: biClrUsed is at offset 32 and the
  // low byte of biBitCount is at 14.
  std::memcpy(&table, dib.data() + 32, 4);
  const uint32_t bits = dib[14];
  // A zero biClrUsed at 8 bits or fewer means a full table. At 8 bits the pixels start at 14 + 40
  // + 256 × 4 = 1078.
  if (table == 0 && bits <= 8) table = 1u << bits;
  const uint32_t offset = 14 + 40 + table * 4;
  const uint32_t fileSize = static_cast<uint32_t>(14 + dib.size());
  // This is the 14-byte BITMAPFILEHEADER: 'BM', the file size at offset 2, zero reserved words and
  // the pixel offset at 10.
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
  // On a failed write or close the state stays 6. Whatever was written stays in the file.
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
  // The range is inclusive and relies on the order of the State values.
  if (s.state >= lo && s.state <= hi) return true;
  Violation(std::string(what) + " in state " + StateText(s.state));
  cc = TWCC_SEQERROR;
  return false;
}

// DAT_STATUS: the condition code of the source's last failure, then cleared.
uint16_t SourceStatus(Source& s, TW_STATUS* st) {
  // Entry stores cc only on failure, so this successful call does not overwrite the code it
  // reports. Reading it clears it, so a second read gives 0.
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
  // hParent is taken to be a TwainMessagePort pointer. In TWAIN 2 mode an invalid one is accepted
  // and the source keeps no port.
  auto* port = static_cast<TwainMessagePort*>(ui->hParent);
  // A TWAIN 2 manager has no use for a parent and ignores it.
  if (!PortValid(port) && !S().twain2) {
    Violation("MSG_ENABLEDS without a message port");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  s.port = PortValid(port) ? port : nullptr;
  s.state = State::kSourceEnabled;
  // Every enable starts again from the first page, even for pages sent in an earlier session.
  s.page = 0;
  s.pageDone = false;
  s.notifications.clear();
  s.parked = 0;
  if (s.enableMode != SIM_ENABLE_WAIT) {
    Notify(s, s.pages.empty() ? MSG_CLOSEDSREQ : MSG_XFERREADY, s.callbackThread);
  }
  // The hook runs after the first notification has been raised, and before the return value is
  // chosen.
  if (S().enableHook != nullptr) S().enableHook(S().enableHookContext);
  return s.enableMode == SIM_ENABLE_CHECKSTATUS ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
}

uint16_t DisableSource(Source& s, uint16_t& cc) {
  if (!Need(s, State::kSourceEnabled, State::kSourceEnabled, "MSG_DISABLEDS", cc)) {
    return TWRC_FAILURE;
  }
  s.state = State::kSourceOpen;
  // Queued and parked notifications are dropped so that none arrives after a later enable.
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
  // pEvent is taken to point at a TwainMessage. The TWAIN 2 path below never reads it.
  const auto* m = static_cast<const TwainMessage*>(ev->pEvent);
  ev->TWMessage = MSG_NULL;
  if (S().twain2) {
    // A parked notification is handed over only once, and then cleared.
    if (s.parked == 0) return TWRC_NOTDSEVENT;
    ev->TWMessage = s.parked;
    s.parked = 0;
    return TWRC_DSEVENT;
  }
  if (m == nullptr || m->message != SIM_NOTIFY_MESSAGE || m->wParam != s.identity.Id ||
      s.notifications.empty() || s.notifications.front() != m->lParam) {
    // Only the simulator's message for this source, carrying the notification at the head of the
    // queue, counts. Anything else is the application's own event, and notifications are handed
    // over strictly in order.
    return TWRC_NOTDSEVENT;
  }
  const uint16_t n = s.notifications.front();
  s.notifications.pop_front();
  ev->TWMessage = n;
  // Only the first MSG_XFERREADY advances state 5 to 6. A repeat while in state 6 or 7 leaves the
  // state as it is.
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
    // In states 4 and 5 no page is ready, so the count is 0.
    px->Count = static_cast<uint16_t>(s.state >= State::kTransferReady ? Remaining(s) : 0);
    return TWRC_SUCCESS;
  }
  if (msg == MSG_ENDXFER) {
    if (!Need(s, State::kTransferReady, State::kTransferring, "MSG_ENDXFER", cc)) {
      return TWRC_FAILURE;
    }
    // The page counts as consumed even if it was never transferred in state 6. With 3 pages at
    // page 0, the count becomes 2 and the state 6; at the last page it becomes 0 and 5.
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
    // Moving page to the end makes Remaining 0 and CurrentPage null.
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
  // These are the values simtw_set_memory configured. MemoryXfer enforces the same minimum and
  // maximum.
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
    // At most size minus one bytes are copied into the zeroed field, so the name is always
    // terminated.
    std::strncpy(sf->FileName, s.fileName.c_str(), sizeof sf->FileName - 1);
    sf->Format = s.fileFormat;
    sf->VRefNum = 0;
    return TWRC_SUCCESS;
  }
  if (msg == MSG_SET) {
    // strnlen stops at the field's size, so a name without a terminator is still read within
    // bounds. MSG_OPENDS clears the name each session.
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
  // Posting mode answers with TWCC_BADPROTOCOL, not TWCC_SEQERROR, and registration is allowed
  // only in state 4.
  if (msg != MSG_REGISTER_CALLBACK || !S().twain2) return BadProtocol(cc);
  if (!Need(s, State::kSourceOpen, State::kSourceOpen, "MSG_REGISTER_CALLBACK", cc)) {
    return TWRC_FAILURE;
  }
  // Both structures are read through their CallBackProc. The callback is stored per source, and
  // MSG_CLOSEDS drops it.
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
  // Only the whole part of the resolution is set; memset leaves Frac at 0.
  ii->XResolution.Whole = static_cast<int16_t>(p->dpi);
  ii->YResolution.Whole = static_cast<int16_t>(p->dpi);
  ii->ImageWidth = p->width;
  ii->ImageLength = p->height;
  const int bits = TransferBits(s, *p);
  // 24 bits become three samples of 8 bits each. Any other depth is a single sample of that depth:
  // 8 bits gives one 8-bit sample.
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
  // There are always 256 entries. Each Index is its position, and the three channels are the bytes
  // at bits 16, 8 and 0 of PaletteRgb's value.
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
      // Every transfer mechanism answers only MSG_GET.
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
    // Capabilities are dispatched before the null-data check, so CapabilityOp receives the pointer
    // as it was given.
    return CapabilityOp(s, msg, static_cast<TW_CAPABILITY*>(data), cc);
  }
  // DAT_IMAGEFILEXFER carries no data, so it is the only triplet allowed a null pointer.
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
    // Any source in state 4 or later counts as open.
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
  // data is the address of a variable holding the port. A port that is not valid is treated as no
  // port.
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
  // Every open hands out a new Id, so Entry refuses origins left from an earlier session.
  sim.appId = sim.nextAppId++;
  origin->Id = sim.appId;
  sim.twain2 = twain2;
  // DF_DSM2 is set only in TWAIN 2 mode, and only for an application that declared DF_APP2.
  if (twain2 && (origin->SupportedGroups & DF_APP2)) origin->SupportedGroups |= DF_DSM2;
  sim.app = *origin;
  sim.appState = State::kDsmOpen;
  // The cursor resets, so MSG_GETNEXT before MSG_GETFIRST ends the list at once.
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
  // Posting mode requires the same port as MSG_OPENDSM. TWAIN 2 mode does not read data here.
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
  // MSG_GETFIRST restarts the walk. With two sources, FIRST gives 0, NEXT gives 1, and a further
  // NEXT gives TWRC_ENDOFLIST. The cursor then stays at -1 until the next MSG_GETFIRST.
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
  // An Id of 0 falls back to the product name. The loop keeps the last match, so with duplicate
  // names the later source opens.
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
  // Capabilities restart from the configured set, so values set with MSG_SET in an earlier session
  // do not carry over.
  s->caps = s->configuredCaps;
  s->caps[CAP_FEEDERLOADED].current = s->pages.empty() ? 0 : 1;
  s->state = State::kSourceOpen;
  // The status code and file name left from an earlier session are cleared.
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
  // Only state 4 may close, so an enabled source must be disabled first.
  if (s->state != State::kSourceOpen) {
    Violation("MSG_CLOSEDS in state " + StateText(s->state));
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  s->state = State::kSourceClosed;
  s->notifications.clear();
  s->port = nullptr;
  // The callback must be registered again after each open.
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
  // DF_APP2 is read from the identity copied at MSG_OPENDSM.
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
  // Opening and closing do their own state checks, so they come before the check below.
  if (dat == DAT_PARENT && msg == MSG_OPENDSM) return OpenManager(origin, data, cc);
  if (dat == DAT_PARENT && msg == MSG_CLOSEDSM) return CloseManager(data, cc);
  if (sim.appState != State::kDsmOpen) {
    Violation("manager triplet while the manager is closed");
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  // A DAT_STATUS with null data falls through to BadProtocol.
  if (dat == DAT_STATUS && msg == MSG_GET && data != nullptr) {
    auto* st = static_cast<TW_STATUS*>(data);
    st->ConditionCode = sim.dsmCC;
    st->Data = 0;
    sim.dsmCC = 0;
    return TWRC_SUCCESS;
  }
  // In posting mode DAT_ENTRYPOINT is unknown and ends in BadProtocol.
  if (dat == DAT_ENTRYPOINT && msg == MSG_GET && sim.twain2) {
    return EntryPoint(static_cast<TW_ENTRYPOINT*>(data), cc);
  }
  if (dat != DAT_IDENTITY || data == nullptr) return BadProtocol(cc);
  return IdentityOp(msg, static_cast<TW_IDENTITY*>(data), cc);
}

TW_UINT16 Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                TW_UINT16 msg, TW_MEMREF data) {
  Sim& sim = S();
  // The destination is resolved first, so the before-state and the log refer to the source.
  Source* src = dest != nullptr ? FindById(dest->Id) : nullptr;
  const State before = StateOf(src);
  const TW_CAPABILITY* cap =
      (dg == DG_CONTROL && dat == DAT_CAPABILITY) ? static_cast<TW_CAPABILITY*>(data) : nullptr;
  std::vector<uint8_t> raw;
  // The container is captured before dispatch, so the log shows what the application sent even
  // when the call fails.
  if (cap != nullptr && msg == MSG_SET) raw = ContainerBytes(*cap);
  uint16_t cc = TWCC_SUCCESS;
  uint16_t rc;
  // Each path ends here, so every call is logged exactly once. A failure stores its cc in the
  // source, or in the manager when there is no source, for a later DAT_STATUS.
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
  // Faults fire before the identity check and before dispatch. seen counts every matching call,
  // including the ones a fault lets pass. The first fault that fires decides the result.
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
  // While the manager is open, every call except MSG_OPENDSM must come from the Id handed out by
  // the latest open.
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
    // The source's Id is pushed only for the duration of the call, so a nested call to it on this
    // thread is caught above. Inside the application's callback that check is skipped.
    tlSourcesInCall.push_back(src->identity.Id);
    rc = SourceOp(*src, dg, dat, msg, data, cc);
    tlSourcesInCall.pop_back();
  }
  return finish(rc);
}

}  // namespace simdsm

using namespace simdsm;

SIM_EXPORT TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, TW_MEMREF data) {
  // The depth counts nested DSM_Entry calls on this thread, and only the outermost one releases
  // threads.
  ++tlEntryDepth;
  const TW_UINT16 rc = Entry(origin, dest, dg, dat, msg, data);
  // Callbacks of notifications raised inside the call may go now.
  if (--tlEntryDepth == 0) ReleaseThreads(false);
  return rc;
}
