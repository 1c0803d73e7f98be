// Small helpers for the imaging tests: random images, netpbm files and running
// the netpbm tools as independent references.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Bitmap.h"
#include "support/TestSupport.h"

namespace pagrin::test {

inline Bitmap RandomBitmap(int w, int h, PixelFormat f, uint32_t seed) {
  Bitmap b(w, h, f);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Row(y);
    for (std::size_t i = 0; i < b.RowBytes(); ++i) row[i] = static_cast<uint8_t>(rng());
    if (f == PixelFormat::pf1bit && w % 8 != 0) {
      row[b.RowBytes() - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    }
  }
  return b;
}

// Writes an 8-bit image's bytes as PGM, or a 24-bit image as PPM (red, green, blue).
inline void WritePnm(const Bitmap& b, const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  const bool colour = b.Format() == PixelFormat::pf24bit;
  out << (colour ? "P6\n" : "P5\n") << b.Width() << " " << b.Height() << "\n255\n";
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Row(y);
    for (int x = 0; x < b.Width(); ++x) {
      if (colour) {
        const char rgb[3] = {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]),
                             static_cast<char>(row[3 * x])};
        out.write(rgb, 3);
      } else {
        out.put(static_cast<char>(row[x]));
      }
    }
  }
}

// Reads a binary PGM (as 8-bit) or PPM (as 24-bit) with maxval 255.
inline Bitmap ReadPnm(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  if ((magic != "P5" && magic != "P6") || maxval != 255 || !in) {
    throw std::runtime_error("unexpected netpbm output in " + file.string());
  }
  const bool colour = magic == "P6";
  Bitmap b(w, h, colour ? PixelFormat::pf24bit : PixelFormat::pf8bit);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Row(y);
    for (int x = 0; x < w; ++x) {
      if (colour) {
        char rgb[3];
        in.read(rgb, 3);
        row[3 * x] = static_cast<uint8_t>(rgb[2]);
        row[3 * x + 1] = static_cast<uint8_t>(rgb[1]);
        row[3 * x + 2] = static_cast<uint8_t>(rgb[0]);
      } else {
        row[x] = static_cast<uint8_t>(in.get());
      }
    }
  }
  if (!in) throw std::runtime_error("short netpbm file " + file.string());
  return b;
}

// Runs a shell command; throws when it fails (a missing tool fails the test).
inline void Run(const std::string& command) {
  const int rc = std::system(command.c_str());
  if (rc != 0) throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + command);
}

}  // namespace pagrin::test
