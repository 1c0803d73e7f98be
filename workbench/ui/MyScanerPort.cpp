/*
 * Adapts a TMyScaner to the workbench's scanner interface. Scanning, setup, initialisation, error
 * text and the current name are passed straight on to the wrapped scanner. The constructor routes
 * the scanner's acquire event to a single handler that can be replaced. Transferring asks the
 * TWAIN layer whether a source is busy.
 */
#include "MyScanerPort.h"

#include <utility>

namespace pagrin {

TMyScanerPort::TMyScanerPort(TMyScaner& scaner) : scaner_(scaner) {
  // The lambda captures this, so scaner_ must not fire OnAcquire after the port is gone. With no
  // handler set, each acquired image is left in the transfer's bitmap, and cancel stays as the
  // scanner passed it.
  scaner_.OnAcquire = [this](TMarletTwain&, int index, Bitmap& image, bool& cancel, int dpi) {
    if (!handler_) return;
    // The transfer discards its bitmap after the event: the page takes it over.
    const SharedBitmap page = ShareBitmap(std::move(image));
    handler_(index, page, cancel, dpi);
  };
}

bool TMyScanerPort::DoScan() { return scaner_.DoScan(); }

bool TMyScanerPort::DoScanVx(bool showSetup) { return scaner_.DoScanVx(showSetup); }

bool TMyScanerPort::DoScanConfig() { return scaner_.DoScanConfig(); }

bool TMyScanerPort::Init() { return scaner_.Init(); }

std::string TMyScanerPort::ErrorMessage() { return scaner_.ScannerErrorMessage(); }

NativeString TMyScanerPort::CurrentName() { return StrToNative(scaner_.CurrentScanerName()); }

bool TMyScanerPort::Transferring() {
  TMarletTwain& twain = scaner_.TwainMain();
  // Until the source manager is loaded and the sources are enumerated, there is no source to ask,
  // so the answer is no transfer.
  if (!twain.SourceManagerLoaded() || !twain.HasEnumerated()) return false;
  for (int i = 0; i < twain.SourceCount(); ++i) {
    const TTwainSource* source = twain.GetSource(i);
    if (source != nullptr && (source->Enabled() || source->InTransfer())) return true;
  }
  return false;
}

void TMyScanerPort::SetOnAcquire(workbench::AcquireHandler handler) {
  handler_ = std::move(handler);
}

}  // namespace pagrin
