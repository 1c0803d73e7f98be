// The result record of the one-dimensional barcode reader.
#pragma once

#include <string>

#include "Points.h"

namespace pagrin {

enum class TBarcodeType {
  btUnknown,
  btCode39,
  btEAN128,
  btCode128,
  btCode128A,
  btCode128B,
  btCode128C,
  btCodeITL25,
  btCode2of5,
  btEAN13,
  btEAN8,
  btUPCA,
  btUPCE,
  btCODABAR,
};

struct TMyBarcode1D {
  // Corner points of the barcode on the page.
  TPoint p1;
  TPoint p2;
  TPoint p3;
  TPoint p4;
  bool BarcodeDicrection = false;  // true: read in list order, false: in reverse
  TBarcodeType BarcodeType = TBarcodeType::btUnknown;
  std::string BarcodeTypeString;  // UTF-8
  std::string BarcodeContent;
};

}  // namespace pagrin
