// The image transfers of a TWAIN source: the loop over a batch's pages and
// the native, memory and file transfers of one page.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "MarletTwainUtils.h"
#include "Rounding.h"
#include "TwainImageImport.h"
#include "TwainSessionInternal.h"
#include "UnMarletTwain.h"

namespace pagrin {

using namespace twain;

namespace {

// Strips in a row that bring no new image row before a memory transfer is given up.
constexpr int kMaxIdleStrips = 10000;
// Upper bound of the transfer buffer we allocate for a source.
constexpr uint32_t kMaxBufferSize = 64u << 20;
constexpr uint32_t kDefaultBufferSize = 64u << 10;

TTwainFormat FormatFrom(uint16_t v) {
  return v <= 9 ? static_cast<TTwainFormat>(v) : TTwainFormat::tfUnknown;
}

// What the samples of a grey image of `bits` bits stand for: 2^bits evenly
// spaced greys, 0 black and all bits set white. Empty beyond 8 bits, where
// the import takes no palette or refuses the depth.
std::vector<PaletteEntry> GreysOfDepth(int bits) {
  return bits >= 1 && bits <= 8 ? GreyRampPalette(bits) : std::vector<PaletteEntry>{};
}

}  // namespace

// ---- transfers -------------------------------------------------------------

void TTwainSource::TransferImages() {
  TMarletTwain* session = owner_;
  if (session == nullptr) return;
  const auto alive = session->alive_;
  inTransfer_ = true;
  ++session->activeTransfers_;
  ++session->frameDepth_;
  bool cancel = false;
  TW_PENDINGXFERS pending{};
  for (;;) {
    bool reported = false;
    uint16_t rc = TWRC_FAILURE;
    bool failedHere = false;
    try {
      switch (transferMode_) {
        case TTwainTransferMode::ttmFile:
          rc = TransferFile(cancel);
          break;
        case TTwainTransferMode::ttmNative:
          rc = TransferNative(cancel);
          break;
        case TTwainTransferMode::ttmMemory:
          rc = TransferMemory(cancel);
          break;
      }
    } catch (...) {
      // Out of memory: the image is lost, the batch still ends with the
      // protocol's steps.
      failedHere = true;
    }
    if (!*alive || owner_ == nullptr) break;
    if (failedHere) {
      Raise(session->OnAcquireError, *session, index_, static_cast<int>(TWRC_FAILURE),
            static_cast<int>(TWCC_LOWMEMORY));
      if (!*alive || owner_ == nullptr) break;
      rc = kReportedFailure;
    }
    if (rc == kReportedFailure) {
      reported = true;
      rc = TWRC_FAILURE;
    }
    const bool cancelled = rc == TWRC_CANCEL;
    if (cancelled) {
      Raise(session->OnAcquireCancel, *session, index_);
    } else if (rc != TWRC_XFERDONE && !reported) {
      const uint16_t cc = GetReturnStatus();
      Raise(session->OnAcquireError, *session, index_, static_cast<int>(rc), static_cast<int>(cc));
    }
    if (!*alive || owner_ == nullptr) break;
    // Every transfer, also a cancelled one, ends with MSG_ENDXFER.
    pending = TW_PENDINGXFERS{};
    const uint16_t end = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (end != TWRC_SUCCESS || pending.Count == 0) break;
    const bool stop = cancelled || !session->deferredOps_.empty();
    if (cancel || stop) {
      pending = TW_PENDINGXFERS{};
      const uint16_t reset = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
      if (reset == TWRC_SUCCESS || stop) break;
    }
  }
  if (!*alive) return;
  // The loop is over: a teardown from the disable event has nothing to end.
  inTransfer_ = false;
  // A ready notification recorded while the loop ran, and not taken yet, does
  // not mean the source waits for a transfer now: it is handled like one that
  // came in during the loop.
  if (callback_ && owner_ != nullptr && session->TakeRecordedReady(Structure.Id)) {
    xferReadyQueued_ = true;
    queuedViaCallback_ = true;
  }
  DisableSource();
  // The disable event's handler may have freed the session.
  if (!*alive) return;
  if (owner_ != nullptr && xferReadyQueued_) {
    // A second ready notification that came while the loop ran is delivered
    // again now, after the loop, instead of starting a nested loop.
    xferReadyQueued_ = false;
    if (queuedViaCallback_) {
      session->inbox_->Record(Structure.Id, MSG_XFERREADY);
    } else if (auto* port = session->VirtualWindow(); port != nullptr) {
      port->post(port->context, queuedMessage_.message, queuedMessage_.wParam,
                 queuedMessage_.lParam);
    }
  }
  if (--session->activeTransfers_ == 0 && !session->deferredOps_.empty()) {
    session->RunDeferredTeardown();
  }
  const bool over = pending.Count == 0 && owner_ != nullptr;
  if (over) Raise(session->OnAcquireOver, *session);
  // Raising OnAcquireOver was the last use of this source: its handler may have
  // freed the session (then `alive` says so) or asked for the sources to go.
  if (*alive) --session->frameDepth_;
}

void TTwainSource::AbortTransfer() {
  TW_PENDINGXFERS pending{};
  if (Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) == TWRC_SUCCESS &&
      pending.Count != 0) {
    pending = TW_PENDINGXFERS{};
    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
  }
}

uint16_t TTwainSource::TransferNative(bool& cancel) {
  TMarletTwain* session = owner_;
  const TwainMemory& memory = session->memory_;
  TW_HANDLE h = nullptr;
  const uint16_t rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
  if (rc != TWRC_XFERDONE) {
    memory.Free(h);
    return rc;
  }
  // The page goes into the bitmap of the previous one when its handler left
  // it there: no fresh page-sized memory while the source's copy is held.
  Bitmap& image = nativePage_;
  ImageImportResult r;
  if (h != nullptr) {
    // Freed also when the import runs out of memory.
    const std::unique_ptr<void, std::function<void(void*)>> owned(
        h, [&memory](void* p) { memory.Free(p); });
    const TwainLockedHandle locked(memory, h);
    r = ImportNativeImage(locked.Bytes(), image);
  }
  if (!r.ok) {
    Raise(session->OnAcquireError, *session, index_, static_cast<int>(TWRC_FAILURE),
          static_cast<int>(TWCC_BADVALUE));
    return kReportedFailure;
  }
  lastDpi_ = r.dpi;
  Raise(session->OnTwainAcquire, *session, index_, image, cancel);
  return rc;
}

uint16_t TTwainSource::TransferMemory(bool& cancel) {
  TMarletTwain* session = owner_;
  TW_IMAGEINFO info{};
  uint16_t rc = Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
  if (rc != TWRC_SUCCESS) return rc;
  const double xdpi = Fix32ToFloat(info.XResolution);
  const double ydpi = Fix32ToFloat(info.YResolution);
  lastDpi_ = RoundHalfEven<int>(xdpi).value();  // a FIX32 value always fits

  // Resolution in pixels per metre from the current unit (inches when unknown).
  int xppm = 0, yppm = 0;
  TTwainUnit unit = TTwainUnit::tuInches;
  std::vector<TTwainUnit> units;
  if (GetICapUnits(unit, units, TRetrieveCap::rcGet) != TCapabilityRet::crSuccess) {
    unit = TTwainUnit::tuInches;
  }
  auto clampPpm = [](double v) { return (v > 0 && v < 1e9) ? static_cast<int>(std::trunc(v)) : 0; };
  if (unit == TTwainUnit::tuInches) {
    xppm = clampPpm(xdpi / 2.54 * 100);
    yppm = clampPpm(ydpi / 2.54 * 100);
  } else if (unit == TTwainUnit::tuCentimeters) {
    xppm = clampPpm(xdpi * 100);
    yppm = clampPpm(ydpi * 100);
  }

  std::vector<PaletteEntry> palette;
  switch (info.PixelType) {
    case TWPT_BW: {
      TTwainPixelFlavor flavor = TTwainPixelFlavor::tpfChocolate;
      std::vector<TTwainPixelFlavor> all;
      if (GetIPixelFlavor(flavor, all, TRetrieveCap::rcGet) != TCapabilityRet::crSuccess) {
        flavor = TTwainPixelFlavor::tpfChocolate;
      }
      palette = flavor == TTwainPixelFlavor::tpfVanilla ? std::vector{kWhite, kBlack}
                                                        : std::vector{kBlack, kWhite};
      break;
    }
    case TWPT_GRAY:
      // Fewer than 8 bits become grey levels of the 8-bit page as they arrive.
      palette = GreysOfDepth(info.BitsPerPixel);
      break;
    case TWPT_RGB:
      break;
    default: {
      TW_PALETTE8 pal{};
      if (Call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &pal) == TWRC_SUCCESS) {
        const int n = std::min<int>(pal.NumColors, 256);
        for (int i = 0; i < n; ++i) {
          palette.push_back(
              {pal.Colors[i].Channel1, pal.Colors[i].Channel2, pal.Colors[i].Channel3});
        }
      } else {
        palette = GreysOfDepth(info.BitsPerPixel);
      }
      break;
    }
  }

  MemoryImageAssembler assembler;
  std::string error;
  if (!assembler.Begin(info.ImageWidth, info.ImageLength, info.BitsPerPixel,
                       info.PixelType == TWPT_RGB, std::move(palette), error)) {
    Raise(session->OnAcquireError, *session, index_, static_cast<int>(TWRC_FAILURE),
          static_cast<int>(TWCC_BADVALUE));
    return kReportedFailure;
  }
  assembler.SetPixelsPerMetre(xppm, yppm);

  TW_SETUPMEMXFER setup{};
  rc = Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
  if (rc != TWRC_SUCCESS) return rc;
  uint32_t size = setup.Preferred;
  if (size == 0 || size == TWON_DONTCARE32 || size > kMaxBufferSize) size = kDefaultBufferSize;
  if (setup.MinBufSize != 0 && setup.MinBufSize <= kMaxBufferSize && size < setup.MinBufSize) {
    size = setup.MinBufSize;
  }
  if (setup.MaxBufSize != 0 && setup.MaxBufSize != TWON_DONTCARE32 && size > setup.MaxBufSize &&
      setup.MaxBufSize >= setup.MinBufSize) {
    size = setup.MaxBufSize;
  }
  std::vector<uint8_t> buffer(size);
  TW_IMAGEMEMXFER mx;
  std::memset(&mx, 0xFF, sizeof mx);
  mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
  mx.Memory.Length = size;
  mx.Memory.TheMem = buffer.data();
  const int total = info.ImageLength - 1;
  int idle = 0;
  do {
    mx.BytesWritten = 0;
    rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
    const std::size_t n = std::min<std::size_t>(mx.BytesWritten, size);
    const int before = assembler.RowsDone();
    const int rows = assembler.AddStrip(buffer.data(), n, mx.BytesPerRow);
    for (int r = 1; r <= rows && owner_ != nullptr; ++r) {
      Raise(session->OnAcquireProgress, *this, index_, assembler.Current(), before + r, total);
    }
    if (owner_ == nullptr) return TWRC_FAILURE;  // the session went away in the handler
    idle = rows > 0 ? 0 : idle + 1;
    if (rc == TWRC_SUCCESS && idle > kMaxIdleStrips) {
      Raise(session->OnAcquireError, *session, index_, static_cast<int>(TWRC_FAILURE),
            static_cast<int>(TWCC_BADVALUE));
      return kReportedFailure;
    }
  } while (rc == TWRC_SUCCESS);
  if (rc != TWRC_XFERDONE) return rc;
  Bitmap image = assembler.Finish();
  Raise(session->OnTwainAcquire, *session, index_, image, cancel);
  return rc;
}

uint16_t TTwainSource::TransferFile(bool& cancel) {
  TMarletTwain* session = owner_;
  Raise(session->OnSourceSetupFileXfer, *session, index_);
  if (owner_ == nullptr) return TWRC_FAILURE;
  TW_SETUPFILEXFER setup{};
  Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup);
  const uint16_t rc = Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
  if (rc != TWRC_XFERDONE) return rc;
  const std::string name = ReadTwainText(setup.FileName, sizeof setup.FileName);
  Raise(session->OnSourceFileTransfer, *this, index_, name, FormatFrom(setup.Format), cancel);
  return rc;
}

}  // namespace pagrin
