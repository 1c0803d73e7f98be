/*
 * Adapts a TMyScaner to the workbench's scanner port: DoScan, DoScanVx, DoScanConfig, Init,
 * ErrorMessage and CurrentName forward to the wrapped scanner. The constructor connects the
 * scanner's acquire event to a handler set later through SetOnAcquire. Each acquired image reaches
 * that handler as a shared page.
 */
#include "ScannerPort.h"

#include <utility>

namespace pagrin {

ScannerPort::ScannerPort(TMyScaner& scaner) : scaner_(scaner) {
  // This is captured by the lambda, so the port has to outlive any firing of scaner_.OnAcquire.
  // While no handler is set, acquired images are skipped and cancel is untouched.
  scaner_.OnAcquire = [this](TMarletTwain&, int index, Bitmap& image, bool& cancel, int dpi) {
    if (!handler_) return;
    // The transfer discards its bitmap after the event: the page takes it over.
    const SharedBitmap page = ShareBitmap(std::move(image));
    handler_(index, page, cancel, dpi);
  };
}

bool ScannerPort::DoScan() { return scaner_.DoScan(); }

bool ScannerPort::DoScanVx(bool showSetup) { return scaner_.DoScanVx(showSetup); }

bool ScannerPort::DoScanConfig() { return scaner_.DoScanConfig(); }

bool ScannerPort::Init() { return scaner_.Init(); }

std::string ScannerPort::ErrorMessage() { return scaner_.ScannerErrorMessage(); }

NativeString ScannerPort::CurrentName() { return StrToNative(scaner_.CurrentScanerName()); }

bool ScannerPort::Transferring() {
  TMarletTwain& twain = scaner_.TwainMain();
  if (!twain.SourceManagerLoaded() || !twain.HasEnumerated()) return false;
  // One source that is enabled or mid-transfer is enough to report true.
  for (int i = 0; i < twain.SourceCount(); ++i) {
    const TTwainSource* source = twain.GetSource(i);
    if (source != nullptr && (source->Enabled() || source->InTransfer())) return true;
  }
  return false;
}

void ScannerPort::SetOnAcquire(workbench::AcquireHandler handler) {
  handler_ = std::move(handler);
}

}  // namespace pagrin
