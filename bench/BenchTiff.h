// TIFF files in memory through libtiff, for the benchmarks that set our
// codecs beside libtiff's: a file as drivers and image libraries write scans,
// and libtiff decoding one strip by strip.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Bitmap.h"

namespace pagrin::bench {

// A TIFF file in memory, read and written through libtiff's client procedures.
struct MemoryTiff {
  std::vector<uint8_t> bytes;
  toff_t at = 0;

  static tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    const auto left = static_cast<tmsize_t>(m->bytes.size() - std::min<toff_t>(m->at, m->bytes.size()));
    n = std::min(n, left);
    std::memcpy(buf, m->bytes.data() + m->at, static_cast<std::size_t>(n));
    m->at += static_cast<toff_t>(n);
    return n;
  }
  static tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    const std::size_t end = static_cast<std::size_t>(m->at) + static_cast<std::size_t>(n);
    if (end > m->bytes.size()) m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->at, buf, static_cast<std::size_t>(n));
    m->at = end;
    return n;
  }
  static toff_t Seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->bytes.size() + off;
    return m->at;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return static_cast<MemoryTiff*>(h)->bytes.size(); }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  TIFF* Open(const char* mode) {
    at = 0;
    return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
  }
};

// The page as a TIFF file the way drivers and image libraries write scans:
// bilevel as G4 (1 = black) in one strip, colour as LZW in strips of about
// 8 KiB, optionally with horizontal prediction.
inline std::vector<uint8_t> TiffOf(const Bitmap& page, uint16_t compression, bool predictor) {
  MemoryTiff m;
  TIFF* t = m.Open("w");
  if (t == nullptr) throw std::runtime_error("libtiff cannot write");
  const bool bilevel = page.Format() == PixelFormat::pf1bit;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.Width()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.Height()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
               bilevel ? static_cast<uint32_t>(page.Height()) : TIFFDefaultStripSize(t, 0));
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row(page.RowBytes());
  for (int y = 0; y < page.Height(); ++y) {
    std::memcpy(row.data(), page.Row(y), row.size());
    if (!bilevel) {
      for (std::size_t i = 0; i + 2 < row.size(); i += 3) std::swap(row[i], row[i + 2]);
    }
    if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
      throw std::runtime_error("libtiff cannot write a row");
    }
  }
  TIFFClose(t);
  return std::move(m.bytes);
}

// libtiff decodes the whole file, strip by strip, into `out`; false when it
// cannot read it.
inline bool LibtiffDecode(MemoryTiff& m, std::vector<uint8_t>& out) {
  TIFF* t = m.Open("r");
  if (t == nullptr) return false;
  const tmsize_t strip = TIFFStripSize(t);
  const uint32_t strips = TIFFNumberOfStrips(t);
  out.resize(static_cast<std::size_t>(strip) * strips);
  bool ok = true;
  for (uint32_t s = 0; s < strips; ++s) {
    ok = ok && TIFFReadEncodedStrip(t, s, out.data() + static_cast<std::size_t>(strip) * s, strip) >= 0;
  }
  TIFFClose(t);
  return ok;
}

}  // namespace pagrin::bench
