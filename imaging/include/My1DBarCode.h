// The one-dimensional barcode reader: Interleaved 2 of 5, Code 39 and Code 128
// read from the measured widths of the bars and spaces along one scan line.
#pragma once

#include <span>
#include <string>
#include <vector>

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

// One element of a bar list. Lists alternate bar, space, bar, ... starting with a
// bar; widths are taken by position (even positions bars, odd positions spaces).
struct TMyBar {
  bool Black = false;
  int width = 0;  // width class (1 = narrowest); written only into the decoder's copy
  double RealWidth = 0.0;  // measured width in pixels
};

class TMyBarcode1DDecoder {
 public:
  TMyBarcode1DDecoder();

  // Decodes Bars into aBarCode and returns a copy of what it leaves there. The
  // corner points are the caller's and stay as they are. A list that reads as
  // none of the three symbologies leaves aBarCode unknown: type btUnknown, name
  // "未知", list order, empty content. Bars is not modified.
  TMyBarcode1D DoParse(std::span<const TMyBar> Bars, TMyBarcode1D& aBarCode);

 private:
  enum class ReadOutcome { rdNone, rdDecoded, rdFailed };

  // Recognises and decodes the list with its current width classes into FBarcode.
  ReadOutcome ReadClasses(const std::vector<TMyBar>& bars, int blackClasses, int whiteClasses);
  void ResetReading();
  bool MatchITF(const std::string& s);
  bool MatchCode39(const std::vector<TMyBar>& bars, const std::string& s);
  bool MatchCode128(const std::string& s, long long classSum);
  bool DecodeITF();
  bool DecodeCode39();
  bool DecodeCode128();

  std::vector<unsigned> FBlackLevels;  // bar classes of a Code 39 candidate, in reading order
  std::vector<unsigned> FWhiteLevels;  // space classes, likewise
  TMyBarcode1D FBarcode;
  std::string FNormalizeString;  // class string in reading order (ITF, Code 128)
};

}  // namespace pagrin
