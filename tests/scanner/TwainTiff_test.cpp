// TIFF native transfers: files made by libtiff's own tools (ppm2tiff, raw2tiff,
// tiffcp, tiffset, tiffmedian, pal2rgb) in every compression, depth and byte
// order we take, checked with tiffinfo and compared pixel for pixel (also with
// libtiff's own reading, tiff2rgba).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "TwainImageImport.h"
#include "TwainTiffCodecs.h"
#include "scanner/PageMemoryTestSupport.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

using test::RunCommand;
using test::TempDir;

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::filesystem::path& p, const std::string& header,
               const std::vector<uint8_t>& body) {
  std::ofstream out(p, std::ios::binary);
  out << header;
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

// Runs a tool and fails the test when it is missing or fails.
void Tool(const std::string& command) {
  const auto r = RunCommand(command + " 2>&1");
  ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
}

std::string TiffInfo(const std::filesystem::path& p) {
  const auto r = RunCommand("tiffinfo '" + p.string() + "' 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

// A pseudo-random byte stream (the same on every run), so LZW tables fill up
// and get cleared.
struct Noise {
  uint32_t state;
  uint8_t Next() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  }
};

// Test images: their pixels and the netpbm file that carries them to ppm2tiff.
struct Source {
  int width, height;
  PixelFormat format;
  std::function<bool(int, int)> ink;          // bilevel: black pixel
  std::function<uint8_t(int, int)> grey;      // 8-bit
  std::function<PaletteEntry(int, int)> rgb;  // 24-bit

  Bitmap Expected() const {
    Bitmap b(width, height, format);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (format == PixelFormat::pf1bit) {
          b.SetBit(x, y, ink(x, y));
        } else if (format == PixelFormat::pf8bit) {
          b.Row(y)[x] = grey(x, y);
        } else {
          const PaletteEntry c = rgb(x, y);
          b.Row(y)[3 * x] = c.blue;
          b.Row(y)[3 * x + 1] = c.green;
          b.Row(y)[3 * x + 2] = c.red;
        }
      }
    }
    return b;
  }

  // PBM (1 = black), PGM or PPM.
  void WriteNetpbm(const std::filesystem::path& p) const {
    std::vector<uint8_t> body;
    std::string magic = "P6";
    if (format == PixelFormat::pf1bit) {
      magic = "P4";
      const int rowBytes = (width + 7) / 8;
      body.assign(static_cast<std::size_t>(rowBytes * height), 0);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          if (ink(x, y)) body[static_cast<std::size_t>(y * rowBytes + x / 8)] |= 0x80 >> (x & 7);
        }
      }
    } else {
      if (format == PixelFormat::pf8bit) magic = "P5";
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          if (format == PixelFormat::pf8bit) {
            body.push_back(grey(x, y));
          } else {
            const PaletteEntry c = rgb(x, y);
            body.insert(body.end(), {c.red, c.green, c.blue});
          }
        }
      }
    }
    const std::string max = format == PixelFormat::pf1bit ? "" : "255\n";
    WriteFile(p, magic + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + max,
              body);
  }
};

// Text-like lines, solid bars, a black first column and single-pixel dots: runs
// of every length class up to the width.
Source Bilevel(int width, int height) {
  return {width,
          height,
          PixelFormat::pf1bit,
          [](int x, int y) {
            if (x == 0) return true;
            if (y % 17 == 5) return x % 3 != 0;
            if (y % 23 == 9) return true;
            return (y % 11) < 7 && ((x * 7 + y * 13) % 19) < 5 && (x / 37) % 4 != 3;
          },
          nullptr,
          nullptr};
}

Source Grey(int width, int height, uint32_t seed) {
  auto noise = std::make_shared<std::vector<uint8_t>>();
  Noise n{seed};
  for (int i = 0; i < width * height; ++i) noise->push_back(n.Next());
  return {width,
          height,
          PixelFormat::pf8bit,
          nullptr,
          [noise, width](int x, int y) {
            // A smooth ramp in the upper half, noise below.
            return y % 2 == 0 ? static_cast<uint8_t>(x * 3 + y) : (*noise)[y * width + x];
          },
          nullptr};
}

Source Colour(int width, int height, uint32_t seed) {
  auto noise = std::make_shared<std::vector<uint8_t>>();
  Noise n{seed};
  for (int i = 0; i < 3 * width * height; ++i) noise->push_back(n.Next());
  return {width, height, PixelFormat::pf24bit, nullptr, nullptr, [noise, width](int x, int y) {
            if (y < 4) return PaletteEntry{static_cast<uint8_t>(x), 0, 255};
            const std::size_t i = 3 * static_cast<std::size_t>(y * width + x);
            return PaletteEntry{(*noise)[i], (*noise)[i + 1], (*noise)[i + 2]};
          }};
}

Bitmap Inverted(Bitmap b) {
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (b.Format() == PixelFormat::pf1bit) {
        b.SetBit(x, y, !b.Bit(x, y));
      } else {
        b.Row(y)[x] = static_cast<uint8_t>(255 - b.Row(y)[x]);
      }
    }
  }
  return b;
}

// Grey of 2 or 4 bits a sample as TIFF holds it: the leftmost pixel in the
// high bits of a byte, each row padded to whole bytes. No netpbm file carries
// such samples to libtiff's tools, so they go in as raw bytes.
struct FewBitGrey {
  int width, height, bits;
  bool whiteIsZero = false;

  int Top() const { return (1 << bits) - 1; }
  std::size_t RowBytes() const { return (static_cast<std::size_t>(width) * bits + 7) / 8; }
  // Every value of the depth in turn on even rows, scattered values on odd ones.
  int Sample(int x, int y) const {
    if (y % 2 == 0) return (x + y / 2) & Top();
    return static_cast<int>((static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u) >> 13) &
           Top();
  }
  // The packed rows, with the padding bits at the end of each row set: a
  // reader that takes them for pixels shows it.
  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> rows(RowBytes() * static_cast<std::size_t>(height), 0);
    const int perByte = 8 / bits;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = rows.data() + RowBytes() * static_cast<std::size_t>(y);
      for (int x = 0; x < width; ++x) {
        row[x / perByte] |= static_cast<uint8_t>(Sample(x, y) << (8 - bits * (x % perByte + 1)));
      }
      if (const int used = width * bits % 8) row[RowBytes() - 1] |= 0xFF >> used;
    }
    return rows;
  }
  // The 8-bit grey page: sample v is grey v * 255 / (2^n - 1), or the
  // opposite for WhiteIsZero.
  Bitmap Expected() const {
    Bitmap b(width, height, PixelFormat::pf8bit);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int v = whiteIsZero ? Top() - Sample(x, y) : Sample(x, y);
        b.Row(y)[x] = static_cast<uint8_t>(v * 255 / Top());
      }
    }
    return b;
  }
};

class TiffImport : public ::testing::Test {
 protected:
  // Makes base.tif (uncompressed, 300 dpi) from the source, then `name`.tif
  // with tiffcp's `options`, and checks with tiffinfo that the file has what
  // the case is about.
  std::filesystem::path Make(const Source& src, const std::string& name, const std::string& options,
                             const std::vector<std::string>& infoHas) {
    const auto pnm = dir / (name + ".pnm");
    const auto base = dir / (name + "-base.tif");
    src.WriteNetpbm(pnm);
    Tool("ppm2tiff -c none -R 300 '" + pnm.string() + "' '" + base.string() + "'");
    return Copy(base, name, options, infoHas);
  }

  // The same for grey of 2 or 4 bits: raw2tiff writes the packed rows as an
  // 8-bit image one row of bytes wide, which tiffset relabels to the real
  // width and depth and gives 300 dpi.
  std::filesystem::path Make(const FewBitGrey& src, const std::string& name,
                             const std::string& options, const std::vector<std::string>& infoHas) {
    const auto raw = dir / (name + ".raw");
    const auto base = dir / (name + "-base.tif");
    WriteFile(raw, "", src.Packed());
    Tool("raw2tiff -d byte -c none -w " + std::to_string(src.RowBytes()) + " -l " +
         std::to_string(src.height) + " -p " + (src.whiteIsZero ? "miniswhite " : "minisblack ") +
         test::Quote(raw) + " " + test::Quote(base));
    for (const auto& [tag, value] :
         {std::pair{256, src.width}, {258, src.bits}, {282, 300}, {296, 2}}) {
      Tool("tiffset -s " + std::to_string(tag) + " " + std::to_string(value) + " " +
           test::Quote(base));
    }
    return Copy(base, name, options, infoHas);
  }

  // `name`.tif: tiffcp's copy of `base` with `options`, which tiffinfo shows
  // to have what the case is about.
  std::filesystem::path Copy(const std::filesystem::path& base, const std::string& name,
                             const std::string& options, const std::vector<std::string>& infoHas) {
    const auto file = dir / (name + ".tif");
    Tool("tiffcp " + options + " '" + base.string() + "' '" + file.string() + "'");
    // tiffinfo does not name the byte order; the file's first bytes do.
    const std::string info = TiffInfo(file) + (ReadFile(file).at(0) == 'M' ? "Big-endian" : "");
    for (const auto& want : infoHas) {
      EXPECT_NE(info.find(want), std::string::npos) << name << ": " << want << "\n" << info;
    }
    return file;
  }

  void ExpectImport(const std::filesystem::path& file, const Bitmap& want, int dpi = 300) {
    const auto bytes = ReadFile(file);
    ASSERT_TRUE(IsTiff(bytes)) << file;
    Bitmap got;
    const auto r = ImportNativeImage(bytes, got);
    ASSERT_TRUE(r.ok) << file << ": " << r.error;
    EXPECT_TRUE(Bitmap::SamePixels(got, want)) << file;
    EXPECT_EQ(r.dpi, dpi) << file;
    EXPECT_EQ(got.XPixelsPerMetre(), Bitmap::DpiToPixelsPerMetre(dpi)) << file;
  }

  TempDir dir;
};

// Every row: the file's pixels as the source has them, as libtiff's own
// reading of the file (tiff2rgba) has them, and written anew, padding and
// all, into a page of the same size that held other pixels. Grey of 2 and 4
// bits becomes the greys of its levels on an 8-bit grey page (as such pages
// arrive by memory transfer or DIB), also at widths whose rows end inside a
// byte.
TEST_F(TiffImport, EveryCompressionDepthAndByteOrderMatchesTheSourcePixels) {
  const Source bw = Bilevel(203, 61);
  const Source grey = Grey(97, 53, 7);
  const Source rgb = Colour(61, 37, 11);
  const FewBitGrey four{37, 23, 4}, two{41, 19, 2}, twoNarrow{3, 5, 2};
  FewBitGrey fourWhite = four, twoWhite = two;
  fourWhite.whiteIsZero = twoWhite.whiteIsZero = true;
  struct Case {
    const char* name;
    std::variant<const Source*, const FewBitGrey*> src;
    std::string options;
    std::vector<std::string> info;
  } cases[] = {
      {"bw-none", &bw, "-c none", {"Compression Scheme: None", "min-is-white"}},
      {"bw-packbits", &bw, "-c packbits", {"PackBits"}},
      {"bw-lzw", &bw, "-c lzw", {"LZW"}},
      {"bw-g4", &bw, "-c g4", {"CCITT Group 4", "Bits/Sample: 1"}},
      {"bw-g4-strips", &bw, "-c g4 -r 9", {"CCITT Group 4", "Rows/Strip: 9"}},
      {"bw-g4-lsb", &bw, "-c g4 -f lsb2msb", {"CCITT Group 4", "FillOrder: lsb-to-msb"}},
      {"bw-g4-big", &bw, "-c g4 -B", {"CCITT Group 4", "Big-endian"}},
      {"bw-none-big", &bw, "-c none -B -r 5", {"Big-endian", "Rows/Strip: 5"}},
      {"grey-none", &grey, "-c none", {"Bits/Sample: 8", "min-is-black"}},
      {"grey-packbits", &grey, "-c packbits -r 5", {"PackBits", "Rows/Strip: 5"}},
      {"grey-lzw", &grey, "-c lzw", {"LZW"}},
      {"grey-lzw-predictor", &grey, "-c lzw:2", {"LZW", "Predictor: horizontal differencing"}},
      {"grey-lzw-big", &grey, "-c lzw:2 -B", {"LZW", "Big-endian"}},
      {"grey4-none", &four, "-c none -f msb2lsb", {"Bits/Sample: 4", "min-is-black", "None"}},
      {"grey4-lzw-strips", &four, "-c lzw -r 5", {"LZW", "Rows/Strip: 5"}},
      {"grey4-packbits-big", &four, "-c packbits -B -f msb2lsb", {"PackBits", "Big-endian"}},
      {"grey4-lsb", &four, "-c none -f lsb2msb", {"FillOrder: lsb-to-msb"}},
      {"grey4-miniswhite", &fourWhite, "-c lzw", {"Bits/Sample: 4", "min-is-white"}},
      {"grey2-none", &two, "-c none -f msb2lsb", {"Bits/Sample: 2", "min-is-black", "None"}},
      {"grey2-lzw-strips", &two, "-c lzw -r 3", {"LZW", "Rows/Strip: 3"}},
      {"grey2-packbits-big-strips", &two, "-c packbits -B -r 7", {"PackBits", "Big-endian"}},
      {"grey2-miniswhite", &twoWhite, "-c none -f msb2lsb", {"Bits/Sample: 2", "min-is-white"}},
      {"grey2-narrow", &twoNarrow, "-c none -f msb2lsb", {"Image Width: 3"}},
      {"rgb-none", &rgb, "-c none", {"RGB color", "Samples/Pixel: 3"}},
      {"rgb-packbits", &rgb, "-c packbits", {"PackBits"}},
      {"rgb-lzw", &rgb, "-c lzw -r 3", {"LZW", "Rows/Strip: 3"}},
      {"rgb-lzw-predictor", &rgb, "-c lzw:2", {"Predictor: horizontal differencing"}},
      {"rgb-lzw-big", &rgb, "-c lzw -B", {"LZW", "Big-endian"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path file;
    Bitmap want;
    std::visit(
        [&](const auto* src) {
          file = Make(*src, c.name, c.options, c.info);
          want = src->Expected();
        },
        c.src);
    ExpectImport(file, want);
    const auto bytes = ReadFile(file);
    Bitmap got;
    ASSERT_TRUE(ImportTiff(bytes, got).ok);
    const auto reference = dir / (std::string(c.name) + "-rgb.tif");
    Tool("tiff2rgba -c none -n " + test::Quote(file) + " " + test::Quote(reference));
    Bitmap libtiffs;
    ASSERT_TRUE(ImportTiff(ReadFile(reference), libtiffs).ok);
    EXPECT_TRUE(Bitmap::SamePixels(got.ConvertedTo(PixelFormat::pf24bit), libtiffs));
    Bitmap reused(want.Width(), want.Height(), want.Format());
    std::fill(reused.Bytes().begin(), reused.Bytes().end(), uint8_t{0xA5});
    ASSERT_TRUE(ImportTiff(bytes, reused).ok);
    EXPECT_TRUE(Bitmap::SamePixels(reused, got));
    int dirtyPadding = 0;
    for (int y = 0; y < reused.Height(); ++y) {
      for (std::size_t i = reused.RowBytes(); i < reused.Stride(); ++i) {
        dirtyPadding += reused.Row(y)[i] != 0;
      }
    }
    EXPECT_EQ(dirtyPadding, 0);
  }
}

TEST_F(TiffImport, RunsOfEveryCodeLength) {
  // Row pairs with a black run, then a white run, of 64k + (37k mod 64) pixels
  // for k = 0..41: every make-up code of both colours and up to past 2560.
  // Then rows of short runs whose changes are unrelated to the row above, so
  // that a coder has to send them as run lengths: the terminating codes.
  const int width = 6000, longRows = 2 * 42, shortRows = 40;
  auto runLength = [](int k) { return 64 * k + (37 * k) % 64; };
  auto shortRun = [](int y, int i) { return (y * 29 + i * 13) % 64; };
  std::vector<std::vector<bool>> shortInk(shortRows, std::vector<bool>(width, false));
  for (int y = 0; y < shortRows; ++y) {
    bool black = y % 2 == 1;
    for (int x = 0, i = 0; x < width; ++i) {
      const int run = std::max(1, shortRun(y, i));
      for (int k = 0; k < run && x < width; ++k, ++x) shortInk[y][x] = black;
      black = !black;
    }
  }
  Source src{width,
             longRows + shortRows,
             PixelFormat::pf1bit,
             [&](int x, int y) {
               if (y >= longRows) return bool(shortInk[y - longRows][x]);
               const int run = runLength(y / 2);
               return y % 2 == 0 ? x < run : (x == 0 || x > run);
             },
             nullptr,
             nullptr};
  for (const std::string compression : {"g4", "lzw", "packbits"}) {
    SCOPED_TRACE(compression);
    ExpectImport(Make(src, "runs-" + compression, "-c " + compression, {}), src.Expected());
  }
}

TEST_F(TiffImport, SlantedPatternPagesInG4MatchTheSourcePixels) {
  // Bands of a slanted pattern of short runs, as the simulated scanner draws
  // its bilevel pages: each row's runs shift against the row above, so the
  // coder mixes vertical modes of every offset with horizontal pairs of short
  // runs. Widths on and off a 64-pixel word, lines ending black.
  for (const int width : {1203, 1024, 2480}) {
    SCOPED_TRACE(width);
    const Source src{width,
                     90,
                     PixelFormat::pf1bit,
                     [width](int x, int y) {
                       if (x == width - 1 && y % 3 == 0) return true;
                       const bool band = (y % 20) < 13;
                       return band && ((x * 7 + y * 13) % 17) < 6 && (x / 40) % 5 != 4;
                     },
                     nullptr,
                     nullptr};
    const std::string name = "slanted-" + std::to_string(width);
    ExpectImport(Make(src, name, "-c g4", {"CCITT Group 4"}), src.Expected());
  }
}

TEST_F(TiffImport, PhotometricAndPaletteAreHonoured) {
  const Source bw = Bilevel(45, 20);
  const Source grey = Grey(31, 9, 3);
  // Relabelled as BlackIsZero: the same bits now mean the opposite colours.
  auto base = Make(bw, "bw-minisblack", "-c none", {});
  Tool("tiffset -s 262 1 '" + base.string() + "'");
  ExpectImport(base, Inverted(bw.Expected()));
  const auto g4 = dir / "bw-minisblack-g4.tif";
  Tool("tiffcp -c g4 '" + base.string() + "' '" + g4.string() + "'");
  EXPECT_NE(TiffInfo(g4).find("min-is-black"), std::string::npos);
  ExpectImport(g4, Inverted(bw.Expected()));

  // Grey written as WhiteIsZero by raw2tiff.
  const auto raw = dir / "grey.raw";
  std::vector<uint8_t> bytes;
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x) bytes.push_back(grey.grey(x, y));
  WriteFile(raw, "", bytes);
  const auto white = dir / "grey-miniswhite.tif";
  Tool("raw2tiff -w 31 -l 9 -p miniswhite -c lzw '" + raw.string() + "' '" + white.string() + "'");
  Tool("tiffset -s 282 300 '" + white.string() + "'");
  Tool("tiffset -s 296 2 '" + white.string() + "'");
  EXPECT_NE(TiffInfo(white).find("min-is-white"), std::string::npos);
  ExpectImport(white, Inverted(grey.Expected()));

  // Palette images from tiffmedian, checked against pal2rgb's expansion of
  // the same file.
  const Source rgb = Colour(40, 30, 5);
  const auto full = Make(rgb, "rgb", "-c none", {});
  for (const std::string compression : {"none", "lzw", "packbits"}) {
    SCOPED_TRACE(compression);
    const auto pal = dir / ("pal-" + compression + ".tif");
    const auto expanded = dir / ("pal-" + compression + "-rgb.tif");
    Tool("tiffmedian -c " + compression + " '" + full.string() + "' '" + pal.string() + "'");
    EXPECT_NE(TiffInfo(pal).find("palette color"), std::string::npos);
    Tool("pal2rgb -c none '" + pal.string() + "' '" + expanded.string() + "'");
    Bitmap fromPalette, reference;
    ASSERT_TRUE(ImportTiff(ReadFile(pal), fromPalette).ok);
    ASSERT_TRUE(ImportTiff(ReadFile(expanded), reference).ok);
    ASSERT_EQ(fromPalette.Format(), PixelFormat::pf8bit);
    EXPECT_TRUE(Bitmap::SamePixels(fromPalette.ConvertedTo(PixelFormat::pf24bit), reference));
  }
}

TEST_F(TiffImport, ResolutionInCentimetres) {
  const Source grey = Grey(8, 2, 1);
  const auto file = Make(grey, "cm", "-c none", {});
  Tool("tiffset -s 296 3 '" + file.string() + "'");
  Tool("tiffset -s 282 78.74 '" + file.string() + "'");
  Bitmap b;
  const auto r = ImportTiff(ReadFile(file), b);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.dpi, 200);
  EXPECT_EQ(b.XPixelsPerMetre(), 7874);
}

TEST_F(TiffImport, RefusesWhatItCannotReadWithoutTouchingOutsideTheFile) {
  const Source rgb = Colour(33, 20, 9);
  const Source bw = Bilevel(64, 40);
  struct Case {
    const char* name;
    const Source* src;
    std::string options;
  } unsupported[] = {
      {"tiled", &rgb, "-c none -t -w 16 -l 16"},
      {"planar", &rgb, "-c none -p separate"},
      {"deflate", &rgb, "-c zip"},
  };
  for (const auto& c : unsupported) {
    Bitmap b;
    EXPECT_FALSE(ImportTiff(ReadFile(Make(*c.src, c.name, c.options, {})), b).ok) << c.name;
  }
  // Every truncation of compressed files fails cleanly (the sanitizers watch
  // the reads).
  for (const std::string compression : {"g4", "lzw", "packbits"}) {
    const auto bytes = ReadFile(Make(bw, "cut-" + compression, "-c " + compression, {}));
    Bitmap whole;
    ASSERT_TRUE(ImportTiff(bytes, whole).ok) << compression;
    for (std::size_t keep = 0; keep < bytes.size(); keep += 7) {
      Bitmap b;
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
      const auto r = ImportTiff(cut, b);
      if (r.ok) {
        EXPECT_TRUE(Bitmap::SamePixels(b, whole)) << compression << " " << keep;
      }
    }
  }
  auto bytes = ReadFile(Make(bw, "claims", "-c none", {}));
  Bitmap b;
  EXPECT_TRUE(ImportTiff(bytes, b, 8 * 40).ok);
  EXPECT_FALSE(ImportTiff(bytes, b, 8 * 40 - 1).ok);  // over the caller's limit
  EXPECT_FALSE(IsTiff(std::vector<uint8_t>{'I', 'I', 43, 0, 8, 0, 0, 0}));  // BigTIFF
}

// A little-endian TIFF with one directory of one-value entries after the
// header, and `pixels` after the directory (StripOffsets = kPixels points there).
std::vector<uint8_t> MiniTiff(std::vector<std::pair<uint16_t, uint32_t>> entries,
                              const std::vector<uint8_t>& pixels, uint16_t claimedEntries = 0) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) t.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(claimedEntries != 0 ? claimedEntries : static_cast<uint32_t>(entries.size()), 2);
  const uint32_t pixelOffset = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  for (auto [tag, value] : entries) {
    put(tag, 2);
    put(4, 2);  // LONG
    put(1, 4);
    put(value == 0xFFFFFFFF ? pixelOffset : value, 4);
  }
  put(0, 4);
  t.insert(t.end(), pixels.begin(), pixels.end());
  return t;
}

TEST(TiffDirectory, OffsetsAndCountsAreCheckedAgainstTheFile) {
  constexpr uint32_t kPixels = 0xFFFFFFFF;
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};  // 3 x 2 grey
  // The entries of that image, some replaced or added, and one left out.
  auto grey = [&](std::vector<std::pair<uint16_t, uint32_t>> extra, uint16_t without = 0) {
    std::vector<std::pair<uint16_t, uint32_t>> e = {{256, 3}, {257, 2},       {258, 8}, {259, 1},
                                                    {262, 1}, {273, kPixels}, {279, 6}};
    std::erase_if(e, [&](const auto& x) { return x.first == without; });
    for (auto x : extra) {
      bool replaced = false;
      for (auto& y : e) {
        if (y.first == x.first) {
          y.second = x.second;
          replaced = true;
        }
      }
      if (!replaced) e.push_back(x);
    }
    return e;
  };
  Bitmap b;
  const auto good = ImportTiff(MiniTiff(grey({}), pixels), b);
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_EQ(b.Row(1)[2], 6);
  EXPECT_EQ(good.dpi, 0);  // no resolution given
  // Without byte counts a strip may use the rest of the file, and rows per
  // strip of 0 count as the whole image.
  const auto open = ImportTiff(MiniTiff(grey({{278, 0}}, 279), pixels), b);
  EXPECT_TRUE(open.ok) << open.error;
  // The same bytes as 4-bit samples, 3 x 2 with a padding half in each row:
  // the import holds the 8-bit page (4-byte rows) and one packed row.
  const auto four = MiniTiff(grey({{258, 4}, {279, 4}}), {0x1F, 0x2F, 0xE3, 0x4F});
  const auto fourBits = ImportTiff(four, b, 2 * 4 + 2);
  ASSERT_TRUE(fourBits.ok) << fourBits.error;
  EXPECT_EQ(std::vector<uint8_t>(b.Row(1), b.Row(1) + 3), (std::vector<uint8_t>{238, 51, 68}));
  EXPECT_FALSE(ImportTiff(four, b, 2 * 4 + 1).ok);  // over the caller's limit
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint32_t>> entries;
    std::vector<uint8_t> pixels;
    uint16_t claimedEntries;
  } cases[] = {
      {"strip past the end", grey({{273, 4000}}), pixels, 0},
      {"strip cut short", grey({}), {1, 2, 3, 4, 5}, 0},
      {"directory larger than the file", grey({}), pixels, 60000},
      {"directory past the end", {}, pixels, 0},
      {"width beyond the limit", grey({{256, (1u << 17) + 1}}), pixels, 0},
      {"zero height", grey({{257, 0}}), pixels, 0},
      {"no strip offsets", grey({}, 273), pixels, 0},
      {"two strips, one offset", grey({{278, 1}}), pixels, 0},
      {"16-bit samples", grey({{258, 16}}), pixels, 0},
      {"3-bit samples", grey({{258, 3}}), pixels, 0},
      {"4-bit colour samples", grey({{258, 4}, {262, 2}, {277, 3}}), pixels, 0},
      {"CCITT data of 4 bits", grey({{258, 4}, {259, 4}}), pixels, 0},
      {"predictor on 2-bit samples", grey({{258, 2}, {317, 2}}), pixels, 0},
      {"four billion samples per pixel", grey({{277, 0xFFFFFFF0}}), pixels, 0},
      {"palette without a colour map", grey({{262, 3}}), pixels, 0},
      {"CCITT data of 8 bits", grey({{259, 4}}), pixels, 0},
      {"predictor on bilevel", grey({{258, 1}, {317, 2}}), pixels, 0},
  };
  for (const auto& c : cases) {
    auto file = MiniTiff(c.entries, c.pixels, c.claimedEntries);
    if (std::string(c.name) == "directory past the end") file[4] = 0xF0;
    EXPECT_FALSE(ImportTiff(file, b).ok) << c.name;
  }
}

// Grey of 2 and 4 bits becomes 8-bit strip by strip in the page bitmap: the
// import holds that bitmap and one packed row, never the packed page (the
// file is the caller's).
TEST(TiffDirectory, GreyOfFewerBitsHoldsTheBitmapAndOnePackedRowAtItsPeak) {
  const int width = 4001, height = 600;
  const std::size_t bitmapBytes = Bitmap::StrideFor(width, PixelFormat::pf8bit) * height;
  for (const int bits : {2, 4}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
    const std::vector<uint8_t> pixels(rowBytes * height, 0x5A);
    const auto file = MiniTiff({{256, width},
                                {257, height},
                                {258, static_cast<uint32_t>(bits)},
                                {259, 1},
                                {262, 1},
                                {273, 0xFFFFFFFF},
                                {279, static_cast<uint32_t>(pixels.size())}},
                               pixels);
    const uint64_t cap = bitmapBytes + rowBytes;
    Bitmap b;
    EXPECT_FALSE(ImportTiff(file, b, cap - 1).ok);
    const std::size_t peak = test::PeakBytesOf([&] { ASSERT_TRUE(ImportTiff(file, b, cap).ok); });
    EXPECT_LE(peak, cap);
    ASSERT_EQ(b.Height(), height);
    // The last pixel (4000, the first of its byte) of rows of 0x5A bytes: 01
    // of 2 bits or 0101 of 4, a third of the way from black to white.
    EXPECT_EQ(b.Row(height - 1)[width - 1], 85);
  }
}

TEST(TiffCodecs, StopAtTheOutputSizeAndAtBrokenData) {
  // PackBits: a literal run, a repeat, the no-op code, a repeat cut by the
  // output's end.
  const std::vector<uint8_t> packed = {2, 'a', 'b', 'c', 0xFE, 'x', 0x80, 0xF9, 'y'};
  std::vector<uint8_t> out(9);
  EXPECT_EQ(DecodePackBits(packed, out), 9u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcxxxyyy");
  out.assign(100, 0);
  EXPECT_EQ(DecodePackBits(packed, out), 14u);

  // LZW: a table code before any string, and a code past the table.
  const std::vector<uint8_t> early = {0x80, 0x40, 0x80};  // codes 256 (clear), 258
  EXPECT_EQ(DecodeTiffLzw(early, out), 0u);
  // G4: an all-zero stream is an end-of-block mark at once.
  const std::vector<uint8_t> zeros(16, 0);
  std::vector<uint8_t> rows(8 * 4);
  EXPECT_EQ(DecodeCcittG4(zeros, 30, 8, rows, 4), 0);
  // Eight all-white rows of 30 pixels: one vertical-0 code each (bit 1).
  const std::vector<uint8_t> white = {0xFF};
  EXPECT_EQ(DecodeCcittG4(white, 30, 8, rows, 4), 8);
  EXPECT_EQ(rows, std::vector<uint8_t>(32, 0));
  // ... but not into fewer bytes than the rows need.
  EXPECT_EQ(DecodeCcittG4(white, 30, 8, std::span(rows).first(20), 4), 5);
}

}  // namespace
}  // namespace pagrin
