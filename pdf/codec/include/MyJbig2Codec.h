// JBIG2 (ITU-T T.88) generic-region codec for bilevel page images.
//
// TMyJbig2Enc writes the embedded form that a PDF image with the JBIG2Decode
// filter holds: a page-information segment and one immediate generic region
// segment covering the page, template 0 with the nominal AT pixels, MQ
// arithmetic coding, no typical prediction, no file header and no end-of-page
// or end-of-file segment. The layout is byte-exact (documents are fingerprinted
// over these bytes):
//
//   00000000 30 00 01 00000013          segment 0 header: page information, 19 bytes
//   w h xres yres (4 bytes each) 01 0000 page width, height, dpi, flags, striping
//   00000001 26 00 01 <26 + coded>      segment 1 header: immediate generic region
//   w h 0 0 (4 bytes each) 00           region segment information
//   00 03 FF FD FF 02 FE FE FE          generic region flags and AT pixels
//   <coded bytes, ending FF AC>
//
// TMyJbig2Dec reads exactly this layout back, with or without the 13-byte JBIG2
// file header in front. It is not a general JBIG2 decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "Errors.h"
#include "Bitmap.h"

namespace pagrin {

using BArrByte = std::vector<uint8_t>;

// Resolution in dots per inch written into the page information: the nearest
// integer to ppm / 39.37 + 0.5, halves to the even neighbour, in exact integer
// arithmetic (7874 -> 200, 9843 -> 251, 11811 -> 300, 0 -> 0).
uint32_t Jbig2DpiFromPixelsPerMetre(int32_t ppm);
// Pixels per metre of a decoded image: dpi x 39.37, truncated (200 -> 7874).
int32_t Jbig2PixelsPerMetreFromDpi(uint32_t dpi);

class TMyJbig2Enc {
 public:
  TMyJbig2Enc();

  // Encodes a 1-bit bitmap; afterwards the encoder holds the complete stream.
  // Black pixels are coded as JBIG2 black whatever the bitmap's palette says,
  // so both polarities of the same image give the same bytes. Throws
  // EMyException "Jbig 2 Only support 1-bit BMP!" for other formats (the held
  // stream is then empty). Every call starts from a fresh coder state.
  void LoadFromBitmap(const Bitmap& bitmap);
  // Loads a BMP file and encodes it as LoadFromBitmap does. Throws EReadError
  // for a file that is no readable uncompressed BMP.
  void LoadFromBMPFile(const std::filesystem::path& fileName);

  // Replaces the content of aStream with the encoded stream and empties the
  // encoder; a second save without a new load gives an empty stream. The
  // output is always the embedded form: PDFSupport is not consulted.
  void SaveToStream(std::vector<uint8_t>& aStream, bool PDFSupport);
  // Writes the encoded stream to a file (replaced atomically), then empties the encoder.
  void SaveToFile(const std::filesystem::path& fileName);

 private:
  void EncodePage(const Bitmap& bitmap);
  void EncodeGenericRegion(const Bitmap& bitmap, std::vector<uint8_t>& coded);
  void WriteSegmentHeader(uint32_t number, uint8_t segtype, uint32_t len);
  void Put32(uint32_t v);
  void Put8(uint8_t v) { ret.push_back(v); }

  BArrByte ret;
  std::array<uint8_t, 65536> context{};
  uint32_t w = 0;
  uint32_t h = 0;
  uint32_t wpl = 0;
  uint32_t xres = 0;
  uint32_t yres = 0;
};

class TMyJbig2Dec {
 public:
  // Largest page the decoder accepts, in pixels; larger sizes in a stream are
  // rejected before anything is allocated. Each side is also at most
  // Bitmap::kMaxDimension.
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

  TMyJbig2Dec() = default;

  // Decode a whole stream (embedded form or with the JBIG2 file header).
  // Errors raise EMyException; the decoder is then empty.
  void LoadFromStream(std::span<const uint8_t> stream);
  void LoadFromFile(const std::filesystem::path& fileName);

  // The decoded image as a 1-bit bitmap in normal form (palette {white, black},
  // bit 1 = black), with the resolution in pixels per metre. Each save empties
  // the image (PDFStyle stays): one load serves one save.
  void SaveToBitmap(Bitmap& aBMP);
  // The decoded image as a bottom-up 1-bit BMP file image, replacing aStream's content.
  void SaveToBitmapStream(std::vector<uint8_t>& aStream);
  void SaveToBMPFile(const std::filesystem::path& fileName);

  // True when the decoded stream had no JBIG2 file header.
  bool PDFStyle() const { return FPDFStyle; }
  int32_t Width() const { return width; }
  int32_t Height() const { return height; }
  // Decoded rows, top row first, Stride() bytes each, leftmost pixel in bit 7, 1 = black.
  std::span<const uint8_t> Data() const { return data; }
  int32_t Stride() const { return stride; }

 private:
  struct TJbig2DecSegHeader {
    uint32_t num = 0;
    uint8_t flags = 0;
    uint32_t pageAssoc = 0;
    uint32_t dataLength = 0;
    int32_t refToSegCount = 0;
  };

  void Clear();
  void ReleaseImage();
  void Decode();
  void ReadFileHeader();
  void ReadSegmentHeader(uint8_t expectedType);
  void ReadPageInfo();
  void ReadGenericRegion();
  void DecodeTemplate0(std::span<const uint8_t> encdata);
  void WriteBMP(std::vector<uint8_t>& out) const;
  uint8_t Get8();
  uint32_t Get32();
  void Need(std::size_t n) const;

  std::vector<uint8_t> inbuf;
  std::size_t bufRead = 0;
  TJbig2DecSegHeader segheader;
  uint32_t xres = 0;
  uint32_t yres = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t bpl = 0;
  uint8_t genericFlags = 0;
  std::array<int8_t, 8> gbat{};
  BArrByte data;
  bool FPDFStyle = false;
};

}  // namespace pagrin
