// JPEG compression and decompression of bitmaps over libjpeg(-turbo): the
// platform's JPEG graphic as the PDF image objects use it.
//
// Compression always writes a three-component (YCbCr) JFIF file with its APP0
// segment right after the start-of-image marker: 24- and 32-bit bitmaps are
// read as blue, green, red; 1- and 8-bit bitmaps are expanded through their
// palette row by row, so a grey page becomes a colour JFIF as well. Rows are
// read straight from the caller's bitmap; nothing is copied whole.
//
// Decompression gives a 24-bit bitmap (blue, green, red) or, for a
// one-component JPEG, an 8-bit bitmap with the grey ramp palette. CMYK data
// (Adobe inverted or not) is converted to RGB. Pictures larger than
// kMaxPixels are refused before anything is allocated.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "Bitmap.h"

namespace pagrin {

// A JPEG that libjpeg rejected, or a picture that cannot be coded.
class JpegError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JpegOptions {
  int quality = 75;          // 1..100 (values outside are clamped)
  bool progressive = false;  // progressive scans instead of baseline
};

// Size and components of a JPEG as its frame header states them.
struct JpegInfo {
  int width = 0;
  int height = 0;
  int components = 0;
};

class JpegImage {
 public:
  // Largest picture (width x height) the decoder accepts.
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 27;
  // Most memory libjpeg may hold for whole-picture buffers (the coefficients
  // of progressive and multi-scan JPEGs); a picture that needs more fails.
  static constexpr long kMaxWorkMemory = long{256} << 20;

  // Encodes the bitmap; throws JpegError for an empty bitmap or a libjpeg failure.
  static std::vector<uint8_t> Compress(const Bitmap& bitmap, const JpegOptions& options);
  // Decodes a whole JPEG; throws JpegError for data libjpeg cannot read.
  static Bitmap Decompress(std::span<const uint8_t> jpeg);
  // Reads only the headers; throws JpegError as Decompress does.
  static JpegInfo ReadInfo(std::span<const uint8_t> jpeg);
};

}  // namespace pagrin
