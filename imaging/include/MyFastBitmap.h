// TMyFastBitmap holds one page image (8 or 24 bits per pixel after loading) with a
// table of row addresses, so that pixels are read and written by row and column.
// It carries the image operations (loading with a white frame, grey conversion,
// binarisation, white bands, black ratio, quarter turns, rotation by an angle)
// and the state of the page analysis that works on the loaded image.
//
// Pixels: row 0 is the top row. An 8-bit pixel is one byte, a 24-bit pixel three
// bytes blue, green, red. Black is exactly the byte value 0, white 255.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "My1DBarCode.h"
#include "MyDSCCCommon.h"
#include "MyRunLength.h"
#include "Points.h"
#include "Bitmap.h"

namespace pagrin {

using TBitmap = Bitmap;

enum class TImageColorType { ctBW, ctGray, ctRGB };

// Counts of each 8-bit value. 64-bit counts, so that no page size overflows them.
using TGrayHistog = std::array<int64_t, 256>;

using TLines = std::vector<TMyLine>;

// Analysis objects whose classes live in the analysis units; the fast bitmap
// owns them. The code that creates one supplies its deleter, so this header
// needs only their names.
class TMyCCPool;
class TMyCCRow;
class TMyHorDSCCPool;
class TMyVerDSCCPool;
class HorDSCCStorage;
class VerDSCCStorage;
class PackedRuns;
template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

// Automatic (Otsu) threshold of a histogram: over the levels j with a non-zero
// count, the between-class variance w0 * w1 * (mu0 - mu1)^2 of the split
// {0..j} / {j+1..255}; the lowest level with the largest variance wins, and 0
// when no level gives a positive one (also for an empty histogram).
int OtsuThreshold(const TGrayHistog& histog);

class TMyFastBitmap {
 public:
  TMyFastBitmap();
  ~TMyFastBitmap();
  TMyFastBitmap(const TMyFastBitmap&) = delete;
  TMyFastBitmap& operator=(const TMyFastBitmap&) = delete;

  // Takes a copy of aBMP. 1-bit images are held as grey bytes (black 0, white 255,
  // from the palette's colours) with a grey palette and typed ctBW; 8-bit images are
  // ctGray when their palette has at least 255 entries, else ctBW; 24-bit images are
  // ctRGB. Paints a white frame one pixel wide on all four edges and gives the run
  // pools one row per image row and column. False for other pixel formats: the copy
  // is kept but no image operation touches it. ImageLoadTime is set in both cases.
  bool LoadImage(const TBitmap& aBMP);

  // 24-bit colour to 8-bit grey, g = (39 R + 75 G + 14 B) shr 7, with a grey
  // palette; counts the histogram; type ctGray. False (nothing changed) otherwise.
  bool DoGrayScaleTransform();

  // For 8-bit ctGray images: values above the threshold become 255, the others 0;
  // aThreshold 0 selects the automatic threshold of the histogram. Type ctBW.
  // Does nothing for other images; the palette and histogram stay as they are.
  void DoBinarizationTransform(uint8_t aThreshold);

  // White bands in an 8-bit image (nothing for other formats). Every band is clipped
  // to the image. Rounding is to nearest, halves to the even neighbour.
  // Columns x1 .. x2 of rows y - width .. y + width.
  void DrawHorWhiteLine(int y, int x1, int x2, int width);
  // For each column c = x1 .. x2, rows rnd(k c + b) - width .. rnd(k c + b) + width.
  void DrawHorWhiteLine2(double k, double b, int x1, int x2, int width);
  // Columns x - width .. x + width of rows y1 .. y2.
  void DrawVerWhiteLine(int x, int y1, int y2, int width);
  // For each row r = y1 .. y2, columns rnd(k r + b) - width .. rnd(k r + b) + width.
  void DrawVerWhiteLine2(double k, double b, int y1, int y2, int width);

  // Bytes equal to 0 among the first ImageWidth bytes of each row, divided by
  // ImageWidth x ImageHeight (the share of black pixels of an 8-bit image);
  // 0 for an image without pixels.
  double BlackRatio() const;

  // Quarter turns of an 8- or 24-bit image: DoRotate90 clockwise as displayed
  // (source (x, y) goes to (H - 1 - y, x)), DoRotate270 counter-clockwise ((x, y)
  // goes to (y, W - 1 - x)), both swapping the sides and rebuilding the rows and run
  // pools; DoRotate180 keeps the size and the run pools. Format and type are kept.
  void DoRotate90();
  void DoRotate180();
  void DoRotate270();

  // Rotation by aTheta degrees about CenterPoint, a positive angle turning the
  // content clockwise as displayed; pixels from outside the image become white and
  // target column 0 keeps its values. Nothing happens when the far edge would move
  // by less than 5 pixels (|tan(aTheta) x width| < 5), for angles of 90 degrees or
  // more, and for images that are not 8 or 24 bits per pixel.
  void DoRotate(TPoint CenterPoint, double aTheta);

  const TBitmap& Bitmap() const { return FBitmap; }
  int ImageHeight() const { return FImageHeight; }
  int ImageWidth() const { return FImageWidth; }
  PixelFormat ImagePixelFormat() const { return FImagePixelFormat; }
  TImageColorType ImageColorType() const { return FImageColorType; }
  int RotateTime() const { return FRotateTime; }
  int ImageLoadTime() const { return FImageLoadTime; }
  // The histogram counted by the last load of a grey image or grey conversion.
  const TGrayHistog& GrayHistog() const { return FGrayHistog; }

  TMyHRLPool& HRLPool() { return FHRLPool; }
  TMyVRLPool& VRLPool() { return FVRLPool; }

  // Page analysis of a two-level 8-bit image (black = byte 0); see
  // FastBitmapAnalysis.cpp and FastBitmapBarcode.cpp. Each operation starts
  // from empty run pools and results, so repeated calls give the same answer.
  // Resets the analysis: no region of interest, emptied run pools and component
  // pool, component filter off with minimum size 65536 x 65536 and noise-list
  // limits 0 x 0 (the maximum size stays), no lines, no bar groups, no barcodes.
  void DoInit();
  // Region of interest, inclusive bounds, used by the run scan until DoInit. A
  // bound outside the image is replaced: x1 or y1 by 0, x2 by the last column, y2
  // by the last row. The order is not compared: x1 > x2 gives no columns.
  void SetROI(int x1, int y1, int x2, int y2);
  // The run scan into emptied run pools: horizontal runs per row, vertical runs
  // per column, of the region of interest or the whole image.
  void ScanImage();
  // Closes gaps of at most aGap non-black pixels between neighbouring runs of
  // the run pools (columns, then rows); the connectivity is not touched.
  void DoCombineRL(int aGap);
  // The skew angle of the page in degrees, positive for a page turned clockwise
  // as displayed: detects lines with the skew presets (which stay set) after
  // DoInit, and gives the mean angle of the horizontal lines, else the mean turn
  // of the vertical lines, else 0. Without ifDoLineDetection: 0 and nothing else.
  double GetSkewAngle(bool ifDoLineDetection);
  // Searches one-dimensional barcodes: short vertical lines (the bar presets of
  // the vertical line parameter stay set, and horizontal detection stays off) are
  // grouped, checked for regular spacing and decoded. Result: the number of
  // accepted bar groups, each with one barcode entry (btUnknown when it does not
  // decode).
  int DoDetect1DBarcode();
  // Candidate bar groups of the last search, their bars (counted from 1).
  int GetTempHorBlockCount() const { return static_cast<int>(FBlocks.size()); }
  int GetTempHorBlockLineCount(int BlockID) const;
  const TMyLine& GetTempHorLine(int i, int j) const;
  // Accepted bar groups, bars in ascending order of their middle column.
  int GetBlockCount() const { return static_cast<int>(FFilteredHorBlocks.size()); }
  int GetBlockLineCount(int BlockID) const;
  const TMyLine& GetLine(int i, int j) const;
  // Barcode entry i (from 1); a bad index throws std::out_of_range.
  TMyBarcode1D GetBarcode(int i) const;
  int Barcode1DCount() const { return FBarcode1DCount; }
  int BarcodeDetectionTime() const { return F1DBarcodeDetectionTime; }
  int LineDetectionTime() const { return FLineDetectionTime; }
  // Connected components grouped into horizontal bands (text lines), each sorted
  // left to right; DoCCL2 groups them into columns, each sorted top to bottom.
  // Both label packed runs of their own (of the region of interest or the
  // whole image) and leave the run pools empty.
  void DoCCL();
  void DoCCL2();
  // Components of at most w x h pixels are also copied into NoiseList (DoCCL).
  void SetNoiseFilter(int w, int h);
  // Groups keep only components of at least w x h pixels and, where w2 (h2) > 0,
  // at most w2 wide (h2 high).
  void SetCCFilter(int w, int h, int w2, int h2);
  const TMyCCPool& CCPool() const { return *FCCPool; }
  const TMyCCRow& NoiseList() const { return *FNoiseList; }
  int CCLProcessTime() const { return FCCLProcessTime; }
  // Horizontal and vertical lines; each direction sorted by its b ascending.
  void DoDetectLine();
  // Line LineNo counted from 1; a bad number throws std::out_of_range.
  const TMyLine& GetHorLine(int LineNo) const;
  const TMyLine& GetVerLine(int LineNo) const;
  int HorLineCount() const { return FHorLineCount; }
  int VerLineCount() const { return FVerLineCount; }
  bool DetectHorLine() const { return FDetectHorLine; }
  void SetDetectHorLine(bool v) { FDetectHorLine = v; }
  bool DetectVerLine() const { return FDetectVerLine; }
  void SetDetectVerLine(bool v) { FDetectVerLine = v; }
  TMyLineParameter& HorLineParameter() { return FHorParameter; }
  TMyLineParameter& VerLineParameter() { return FVerParameter; }
  int ProcessTime() const { return FProcessTime; }
  int ScanRLTime() const { return FScanRLTime; }
  int HorScanTime() const { return FHorScanTime; }
  int VRLCheckTime() const { return FVRLCheckTime; }
  int HorBuildTime() const { return FHorBuildTime; }
  int HorLinkTime() const { return FHorLinkTime; }
  int VerScanTime() const { return FVerScanTime; }
  int HRLCheckTime() const { return FHRLCheckTime; }
  int VerBuildTime() const { return FVerBuildTime; }
  int VerLinkTime() const { return FVerLinkTime; }

 private:
  void StartTimer();
  // Whole milliseconds since StartTimer.
  int64_t GetElapsedTime() const;
  // Sizes, row table, histogram (8-bit grey only), white frame and run pools.
  void InitPixelRows();
  // Sizes and row table only.
  void ReadPixelRows();
  void CountHistogram();
  void PaintWhiteFrame();
  void RecreateRunPools();
  static std::vector<PaletteEntry> CreateGrayPalette();
  int GetOtsuThreshold() const;
  // The row table matches a loaded 8- or 24-bit image.
  bool PixelsReady() const;
  bool Grey8Ready() const;
  void WhiteSpan(int y, int x1, int x2);
  void Turn(int clockwiseQuarters);
  // Page analysis (FastBitmapAnalysis.cpp).
  void InitAnalysis();
  // The region the run scans cover: the region of interest or the whole image.
  // False when the image or the run pools are not ready for a scan.
  bool ScanRegion(int& x1, int& y1, int& x2, int& y2) const;
  // Empties the run pools and scans the packed runs of the scan region.
  void ScanPackedRuns();
  // The components of the packed runs, with the noise list when asked for.
  TMyCCRow LabelComponents(bool fillNoiseList);
  // Closes a group of DoCCL / DoCCL2: sorts it and applies the size filter.
  void CloseCCGroup(TMyCCRow& group, bool byX1);
  void GroupComponents(TMyCCRow& all, bool horizontalBands);
  void DetectHorLines();
  void DetectVerLines();
  void SortLines();
  // Barcode search (FastBitmapBarcode.cpp).
  void FindBarcodeBlocks();
  int FilterBarcodeBlocks();
  void DecodeBarcodeBlocks();
  static void SortLinesByMidX(TLines& lines);
  static double GetBlockMeanSlope(const TLines& block);
  void GroupCandidates(const TLines& candidates);

  int64_t FFreq = 0;
  int64_t FBeginTimePoint = 0;
  TMyHRLPool FHRLPool;
  TMyVRLPool FVRLPool;
  int FImageHeight = 0;
  int FImageWidth = 0;
  int FMaxH = -1;
  int FMaxW = -1;
  int FROIx1 = 0;
  int FROIy1 = 0;
  int FROIx2 = 0;
  int FROIy2 = 0;
  bool FROIDefined = false;
  TBitmap FBitmap;
  PixelFormat FImagePixelFormat = PixelFormat::pf24bit;
  TImageColorType FImageColorType = TImageColorType::ctRGB;
  std::vector<uint8_t*> FPixelByteArray;
  TGrayHistog FGrayHistog{};
  int FRotateTime = 0;
  // A load succeeded: the row table describes an 8- or 24-bit image.
  bool FLoaded = false;

  // Page analysis state (components, line detection, skew angle, barcode search):
  // declared with the class, filled by the analysis operations.
  Owned<TMyCCPool> FCCPool{nullptr, nullptr};
  Owned<TMyCCRow> FNoiseList{nullptr, nullptr};
  bool FCCFilterNoise = false;
  int FCCWidthThreshold0 = 0;
  int FCCHeightThreshold0 = 0;
  int FCCWidthThreshold = 65536;
  int FCCHeightThreshold = 65536;
  int FCCWidthThreshold2 = 0;
  int FCCHeightThreshold2 = 0;
  int FCCLProcessTime = 0;
  // The labelling's runs and working buffer, kept from one labelling to the next.
  Owned<PackedRuns> FPackedRuns{nullptr, nullptr};
  std::vector<int32_t> FCCScratch;
  Owned<TMyHorDSCCPool> FHorDSCCPool{nullptr, nullptr};
  Owned<TMyVerDSCCPool> FVerDSCCPool{nullptr, nullptr};
  // The chain pools' memory, kept from one detection to the next.
  Owned<HorDSCCStorage> FHorDSCCStorage{nullptr, nullptr};
  Owned<VerDSCCStorage> FVerDSCCStorage{nullptr, nullptr};
  int FProcessTime = 0;
  int FImageLoadTime = 0;
  int FScanRLTime = 0;
  int FLineDetectionTime = 0;
  int F1DBarcodeDetectionTime = 0;
  int FHorScanTime = 0;
  int FVRLCheckTime = 0;
  int FHorBuildTime = 0;
  int FHorLinkTime = 0;
  int FVerScanTime = 0;
  int FHRLCheckTime = 0;
  int FVerBuildTime = 0;
  int FVerLinkTime = 0;
  int FHorLineCount = 0;
  int FVerLineCount = 0;
  TMyLineParameter FHorParameter;
  TMyLineParameter FVerParameter;
  bool FDetectVerLine = true;
  bool FDetectHorLine = true;
  TLines FHorLines;
  TLines FVerLines;
  std::vector<TLines> FBlocks;
  std::vector<TLines> FFilteredHorBlocks;
  std::vector<TMyBarcode1D> FBarcodeList;
  int FBarcode1DCount = 0;
};

}  // namespace pagrin
