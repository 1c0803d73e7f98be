// TIFF files as the virtual scanner's native transfers hand them over: one
// image, strips, little- or big-endian, uncompressed, PackBits, LZW or CCITT
// Group 4 (ITU-T T.6). Written independently of the application's reader, as a
// driver's image library would be.
#pragma once

#include <cstdint>
#include <vector>

namespace simtiff {

enum Compression : uint16_t { kNone = 1, kG4 = 4, kLzw = 5, kPackBits = 32773 };
enum Photometric : uint16_t { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3 };

struct Image {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 1;                 // 1, 2 or 4 (grey), 8 or 24
  uint16_t photometric = kWhiteIsZero;  // bilevel: 1 = black
  std::vector<uint8_t> rows;            // top-down, unpadded, RGB order for 24 bits
  std::vector<uint32_t> palette;        // 0xRRGGBB, 256 entries for kPalette
  int dpi = 0;
};

struct Options {
  uint16_t compression = kNone;
  bool bigEndian = false;
  int rowsPerStrip = 0;  // 0: strips of about 8 KiB
};

std::vector<uint8_t> WriteTiff(const Image& image, const Options& options);

}  // namespace simtiff
