// Test and benchmark pages for the JBIG2 codec: a text page rendered by
// Ghostscript from PostScript made here (so no page image is kept in the
// repository), PBM reading and writing, and running outside tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "Bitmap.h"
#include "support/TestSupport.h"

namespace pagrin::test {

// Runs a shell command line built by the test (fixed tool names, paths in the
// test's own temporary folder); returns its exit status.
inline int RunForStatus(const std::string& command) {
  const int status = std::system(command.c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}

inline std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::filesystem::path& file, const void* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Reads a binary PBM (P4, 1 = black) into a 1-bit bitmap in normal form.
inline Bitmap ReadPbm(const std::filesystem::path& file) {
  const std::string s = ReadFileBytes(file);
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < s.size()) {
      if (s[i] == '#') {
        while (i < s.size() && s[i] != '\n') ++i;
      } else if (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t') {
        ++i;
      } else {
        break;
      }
    }
  };
  auto number = [&] {
    skipSpace();
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    return v;
  };
  if (s.size() < 2 || s[0] != 'P' || s[1] != '4') throw std::runtime_error("not a P4 PBM");
  i = 2;
  const int w = number();
  const int h = number();
  ++i;  // the single white-space byte before the raster
  const std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
  if (s.size() < i + rowBytes * static_cast<std::size_t>(h)) {
    throw std::runtime_error("PBM is truncated");
  }
  Bitmap bmp(w, h, PixelFormat::pf1bit);
  for (int y = 0; y < h; ++y) {
    for (std::size_t b = 0; b < rowBytes; ++b) {
      bmp.Row(y)[b] = static_cast<uint8_t>(s[i + static_cast<std::size_t>(y) * rowBytes + b]);
    }
    if (w % 8 != 0) bmp.Row(y)[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
  }
  return bmp;
}

// Writes a 1-bit bitmap in normal form as a binary PBM.
inline void WritePbm(const std::filesystem::path& file, const Bitmap& bmp) {
  std::string s = "P4\n" + std::to_string(bmp.Width()) + " " + std::to_string(bmp.Height()) + "\n";
  const std::size_t rowBytes = bmp.RowBytes();
  for (int y = 0; y < bmp.Height(); ++y) {
    s.append(reinterpret_cast<const char*>(bmp.Row(y)), rowBytes);
  }
  WriteBytes(file, s.data(), s.size());
}

// PostScript for a page of running text: a heading, paragraphs of words from a
// fixed list chosen by a fixed pseudo-random sequence, and a ruled table.
inline std::string TextPagePostScript() {
  static const char* const kWords[] = {
      "customs", "declaration", "attachment",  "invoice",   "packing",   "list",
      "goods",   "value",       "origin",      "weight",    "quantity",  "the",
      "of",      "and",         "to",          "in",        "for",       "with",
      "on",      "by",          "shipment",    "container", "consignee", "port",
      "tariff",  "code",        "certificate", "total",     "amount",    "currency",
      "date",    "number",      "signature",   "page",      "item",      "description"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  std::ostringstream ps;
  ps << "%!PS\n/Times-Bold findfont 18 scalefont setfont 72 790 moveto "
        "(CUSTOMS DECLARATION ATTACHMENT 2026-0042) show\n"
        "/Times-Roman findfont 10.5 scalefont setfont\n";
  double y = 760;
  for (int line = 0; line < 44; ++line) {
    std::string text;
    while (text.size() < 92) {
      if (!text.empty()) text += ' ';
      text += kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))];
      if (next() % 9 == 0) text += ',';
    }
    ps << "72 " << y << " moveto (" << text << ") show\n";
    y -= (line % 13 == 12) ? 22 : 12.5;
  }
  // A ruled table at the foot of the page.
  ps << "0.8 setlinewidth\n";
  for (int r = 0; r <= 6; ++r) ps << "72 " << (60 + 12 * r) << " moveto 523 0 rlineto stroke\n";
  for (int c = 0; c <= 4; ++c) ps << (72 + 112.75 * c) << " 60 moveto 0 72 rlineto stroke\n";
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 4; ++c) {
      ps << (76 + 112.75 * c) << " " << (63 + 12 * r) << " moveto (" << kWords[next() % 36] << " "
         << (next() % 10000) << ") show\n";
    }
  }
  ps << "showpage\n";
  return ps.str();
}

// Renders the text page at `dpi` to an A4-sized bitmap with Ghostscript (the
// page is 8.27 x 11.69 inches: 2480 x 3508 pixels at 300 dpi).
inline Bitmap RenderTextPage(const std::filesystem::path& workDir, int dpi) {
  const std::filesystem::path ps = workDir / "textpage.ps";
  const std::filesystem::path pbm = workDir / "textpage.pbm";
  const std::string text = TextPagePostScript();
  WriteBytes(ps, text.data(), text.size());
  const int w = static_cast<int>(8.2677 * dpi + 0.5);
  const int h = static_cast<int>(11.6929 * dpi + 0.5);
  const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r" +
                          std::to_string(dpi) + " -g" + std::to_string(w) + "x" +
                          std::to_string(h) + " -sOutputFile=" + Quote(pbm) + " " + Quote(ps);
  if (RunForStatus(cmd) != 0) throw std::runtime_error("ghostscript failed: " + cmd);
  Bitmap page = ReadPbm(pbm);
  page.SetDpi(dpi, dpi);
  return page;
}

}  // namespace pagrin::test
