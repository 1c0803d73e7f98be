// JBIG2 generic-region encoder and decoder: the MQ coder against the T.88
// test sequence, the fast encoder against a pixel-by-pixel reference, the
// stream layout, round trips in both forms, jbig2dec as outside decoder, and
// malformed streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Errors.h"
#include "Hex.h"
#include "Jbig2Mq.h"
#include "MyJBIG2.h"
#include "MyJbig2Codec.h"
#include "Bitmap.h"
#include "pdf/Jbig2PageTestSupport.h"

using namespace pagrin;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes from hexadecimal digits laid out with blanks and line breaks.
Bytes Hex(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != '\n') digits += c;
  }
  return HexDecode(digits).value();
}

enum class Fill { kWhite, kBlack, kRandom, kChecker, kSparse, kBlobs };

// A 1-bit bitmap in normal form; garbage bits in the row padding unless clean.
Bitmap MakePage(int w, int h, Fill fill, uint32_t seed = 1) {
  Bitmap bmp(w, h, PixelFormat::pf1bit);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool on = false;
      switch (fill) {
        case Fill::kWhite:
          break;
        case Fill::kBlack:
          on = true;
          break;
        case Fill::kRandom:
          on = (rng() & 1) != 0;
          break;
        case Fill::kChecker:
          on = ((x + y) & 1) != 0;
          break;
        case Fill::kSparse:
          on = rng() % 997 == 0;
          break;
        case Fill::kBlobs:
          // Letter-sized dark blocks on a white page, with ragged edges.
          on = ((x / 9) % 4 != 3) && ((y / 13) % 3 == 1) && (rng() % 23 != 0) && (x % 211 < 150);
          break;
      }
      bmp.SetBit(x, y, on);
    }
  }
  return bmp;
}

Bytes Encode(const Bitmap& bmp) {
  TMyJbig2Enc enc;
  enc.LoadFromBitmap(bmp);
  Bytes out;
  enc.SaveToStream(out, true);
  return out;
}

Bytes Coded(const Bytes& stream) {
  return Bytes(stream.begin() + 67, stream.end());
}

// The generic region coded pixel by pixel: each context built from a 2-D
// pixel lookup exactly as the template-0 table says, pixels outside 0.
Bytes ReferenceCoded(const Bitmap& bmp) {
  const int w = bmp.Width();
  const int h = bmp.Height();
  auto pixel = [&](int x, int y) -> uint32_t {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return bmp.Bit(x, y) ? 1 : 0;
  };
  std::vector<uint8_t> states(65536, 0);
  Bytes out;
  jbig2::MqEncoder mq(out);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t ctx = 0;
      for (int dx = -2; dx <= 2; ++dx) ctx = (ctx << 1) | pixel(x + dx, y - 2);
      for (int dx = -3; dx <= 3; ++dx) ctx = (ctx << 1) | pixel(x + dx, y - 1);
      for (int dx = -4; dx <= -1; ++dx) ctx = (ctx << 1) | pixel(x + dx, y);
      mq.Encode(states[ctx], pixel(x, y));
    }
  }
  mq.Flush();
  return out;
}

Bytes WithFileHeader(const Bytes& embedded) {
  Bytes out = Hex("974A42320D0A1A0A 01 00000001");
  out.insert(out.end(), embedded.begin(), embedded.end());
  return out;
}

Bytes WithByte(Bytes stream, std::size_t at, uint8_t value) {
  stream.at(at) = value;
  return stream;
}

Bitmap Decode(const Bytes& stream, bool* pdfStyle = nullptr) {
  TMyJbig2Dec dec;
  dec.LoadFromStream(stream);
  if (pdfStyle) *pdfStyle = dec.PDFStyle();
  Bitmap out;
  dec.SaveToBitmap(out);
  return out;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "jbig2test.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The T.88 Annex H.2 test sequence: 256 decisions under one context.
const char kH2Data[] = "00020051000000C0 0352872AAAAAAAAA 82C02000FCD79EF6 BF7FED904F46A3BF";
const char kH2Coded[] = "84C73BFCE1A14304 0220000041 0DBB86F4317FFF88 FF37471ADB6ADFFFAC";

}  // namespace

TEST(Jbig2MqCoder, EncodesTheT88TestSequenceByteForByte) {
  const Bytes data = Hex(kH2Data);
  Bytes out;
  jbig2::MqEncoder mq(out);
  uint8_t cx = 0;
  for (uint8_t byte : data) {
    for (int bit = 7; bit >= 0; --bit) mq.Encode(cx, (byte >> bit) & 1u);
  }
  mq.Flush();
  EXPECT_EQ(out, Hex(kH2Coded));
}

TEST(Jbig2MqCoder, DecodesTheT88TestSequence) {
  const Bytes coded = Hex(kH2Coded);
  jbig2::MqDecoder mq(coded);
  uint32_t cx = jbig2::kMqDecoderStart;
  Bytes data;
  for (int i = 0; i < 32; ++i) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) byte = static_cast<uint8_t>((byte << 1) | mq.Decode(cx));
    data.push_back(byte);
  }
  EXPECT_EQ(data, Hex(kH2Data));
}

TEST(Jbig2MqCoder, BatchedZeroRunsEqualSingleDecisions) {
  // Long runs of zeros under one context with single LPS decisions between,
  // as white page areas code; the batched forms must agree with one decision
  // at a time in both directions.
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, bool>> runs;
  for (int i = 0; i < 400; ++i) runs.push_back({rng() % 5000, rng() % 3 == 0});
  Bytes single, batched;
  {
    jbig2::MqEncoder a(single);
    jbig2::MqEncoder b(batched);
    uint8_t ca = 0, cb = 0;
    for (auto [n, one] : runs) {
      for (uint32_t i = 0; i < n; ++i) a.Encode(ca, 0);
      b.EncodeZeros(cb, n);
      if (one) {
        a.Encode(ca, 1);
        b.Encode(cb, 1);
      }
    }
    a.Flush();
    b.Flush();
  }
  ASSERT_EQ(single, batched);
  jbig2::MqDecoder dec(single);
  uint32_t cx = jbig2::kMqDecoderStart;
  for (auto [n, one] : runs) {
    uint32_t got = 0;
    while (got < n) {
      got += dec.DecodeZeroRun(cx, n - got);
      if (got < n) {
        ASSERT_EQ(dec.Decode(cx), 0u);
        ++got;
      }
    }
    if (one) {
      ASSERT_EQ(dec.Decode(cx), 1u);
    }
  }
}

TEST(Jbig2MqCoder, OutputIsBitStuffedAndEndsWithOneMarker) {
  // After 0xFF only bytes up to 0x8F may follow, except the final marker 0xFF 0xAC.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    Bytes out;
    jbig2::MqEncoder mq(out);
    uint8_t cx[4] = {};
    const int n = 1 + static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) mq.Encode(cx[rng() % 4], (rng() % 7) == 0 ? 1 : 0);
    mq.Flush();
    ASSERT_GE(out.size(), 2u);
    ASSERT_EQ(out[out.size() - 2], 0xFF);
    ASSERT_EQ(out.back(), 0xAC);
    for (std::size_t i = 0; i + 2 < out.size(); ++i) {
      if (out[i] == 0xFF) {
        ASSERT_LE(out[i + 1], 0x8F) << "round " << round << " at " << i;
      }
    }
  }
}

TEST(Jbig2Encoder, MatchesThePixelByPixelReference) {
  for (int w : {1, 7, 31, 32, 33, 63, 64, 65, 100}) {
    for (int h : {1, 2, 3, 17}) {
      for (Fill fill : {Fill::kWhite, Fill::kBlack, Fill::kRandom, Fill::kChecker}) {
        const Bitmap bmp = MakePage(w, h, fill, static_cast<uint32_t>(w * 100 + h));
        ASSERT_EQ(Coded(Encode(bmp)), ReferenceCoded(bmp))
            << w << " x " << h << " fill " << static_cast<int>(fill);
      }
    }
  }
  // Larger mostly white pages exercise the whole-word white path and its edges.
  for (Fill fill : {Fill::kSparse, Fill::kBlobs}) {
    for (int w : {97, 640, 1001}) {
      const Bitmap bmp = MakePage(w, 150, fill, static_cast<uint32_t>(w));
      ASSERT_EQ(Coded(Encode(bmp)), ReferenceCoded(bmp)) << w << " fill " << static_cast<int>(fill);
    }
  }
}

TEST(Jbig2Encoder, MatchesTheReferenceOnARenderedTextPage) {
  TempDir dir;
  const Bitmap page = test::RenderTextPage(dir.path(), 150);
  ASSERT_EQ(page.Width(), 1240);
  EXPECT_EQ(Coded(Encode(page)), ReferenceCoded(page));
}

TEST(Jbig2Encoder, WritesTheHeadersByteForByte) {
  Bitmap bmp = MakePage(33, 5, Fill::kRandom);
  bmp.SetPixelsPerMetre(7874, 11811);
  const Bytes stream = Encode(bmp);
  const Bytes coded = Coded(stream);
  ASSERT_GE(coded.size(), 2u);
  const uint32_t len = static_cast<uint32_t>(26 + coded.size());
  Bytes expected =
      Hex("00000000 30 00 01 00000013"
          "00000021 00000005 000000C8 0000012C 01 0000"
          "00000001 26 00 01");
  for (int shift = 24; shift >= 0; shift -= 8)
    expected.push_back(static_cast<uint8_t>(len >> shift));
  const Bytes region = Hex("00000021 00000005 00000000 00000000 00 00 03FFFDFF02FEFEFE");
  expected.insert(expected.end(), region.begin(), region.end());
  ASSERT_EQ(expected.size(), 67u);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 67), expected);
  EXPECT_EQ(stream.size(), 67 + coded.size());
  EXPECT_EQ(coded[coded.size() - 2], 0xFF);
  EXPECT_EQ(coded.back(), 0xAC);
}

TEST(Jbig2Encoder, SmallPagesGiveFixedStreams) {
  // Whole streams pinned: documents are fingerprinted over these bytes. The
  // single black pixel ends with a pending 0xFF, so only one 0xFF precedes 0xAC.
  Bitmap dot(1, 1, PixelFormat::pf1bit);
  dot.SetDpi(200, 200);
  dot.SetBit(0, 0, true);
  EXPECT_EQ(Encode(dot),
            Hex("00000000 30 00 01 00000013 00000001 00000001 000000C8 000000C8 01 0000"
                "00000001 26 00 01 0000001E 00000001 00000001 00000000 00000000 00"
                "00 03FFFDFF02FEFEFE FF7FFFAC"));
  Bitmap rows(40, 3, PixelFormat::pf1bit);
  rows.SetDpi(200, 200);
  for (int x = 0; x < 40; x += 3) rows.SetBit(x, 1, true);
  rows.SetBit(39, 2, true);
  EXPECT_EQ(Coded(Encode(rows)), Hex("9BF17CF0FFAC"));
}

TEST(Jbig2Encoder, ResolutionFromPixelsPerMetre) {
  const struct {
    int ppm;
    uint32_t dpi;
  } cases[] = {{0, 0},       {7874, 200}, {9842, 250},  {9843, 251},
               {11811, 300}, {3937, 100}, {11812, 301}, {23622, 600}};
  for (const auto& c : cases) {
    EXPECT_EQ(Jbig2DpiFromPixelsPerMetre(c.ppm), c.dpi) << c.ppm;
    Bitmap bmp(8, 1, PixelFormat::pf1bit);
    bmp.SetPixelsPerMetre(c.ppm, c.ppm);
    const Bytes s = Encode(bmp);
    const uint32_t xres = (uint32_t{s[19]} << 24) | (s[20] << 16) | (s[21] << 8) | s[22];
    const uint32_t yres = (uint32_t{s[23]} << 24) | (s[24] << 16) | (s[25] << 8) | s[26];
    EXPECT_EQ(xres, c.dpi);
    EXPECT_EQ(yres, c.dpi);
  }
}

TEST(Jbig2Encoder, PaddingBitsAndPolarityDoNotChangeTheBytes) {
  const Bitmap clean = MakePage(45, 20, Fill::kRandom, 3);
  const Bytes expected = Encode(clean);

  Bitmap padded = clean;
  for (int y = 0; y < padded.Height(); ++y) {
    for (std::size_t i = 6; i < padded.Stride(); ++i) padded.Row(y)[i] = 0xFF;
    padded.Row(y)[5] |= 0x07;  // the three bits beyond pixel 44 in byte 5
  }
  EXPECT_EQ(Encode(padded), expected);

  // The same image stored with black at palette index 0.
  Bitmap inverted = clean;
  for (int y = 0; y < inverted.Height(); ++y) {
    for (std::size_t i = 0; i < inverted.Stride(); ++i) {
      inverted.Row(y)[i] = static_cast<uint8_t>(~inverted.Row(y)[i]);
    }
  }
  inverted.SetPalette({kBlack, kWhite});
  EXPECT_EQ(Encode(inverted), expected);

  // A palette whose two entries are both light is a white page, both dark a black page.
  Bitmap allLight = clean;
  allLight.SetPalette({kWhite, PaletteEntry{200, 200, 200}});
  EXPECT_EQ(Encode(allLight), Encode(MakePage(45, 20, Fill::kWhite)));
  Bitmap allDark = clean;
  allDark.SetPalette({kBlack, PaletteEntry{40, 40, 40}});
  EXPECT_EQ(Encode(allDark), Encode(MakePage(45, 20, Fill::kBlack)));
}

TEST(Jbig2Encoder, OneEncoderGivesTheSameBytesAsFreshOnes) {
  const Bitmap a = MakePage(70, 30, Fill::kRandom, 5);
  const Bitmap b = MakePage(33, 12, Fill::kChecker);
  TMyJbig2Enc enc;
  Bytes first, second, again;
  enc.LoadFromBitmap(a);
  enc.SaveToStream(first, true);
  enc.LoadFromBitmap(b);
  enc.SaveToStream(second, false);
  enc.SaveToStream(again, true);  // a second save without a load
  EXPECT_EQ(first, Encode(a));
  EXPECT_EQ(second, Encode(b));
  EXPECT_TRUE(again.empty());
}

TEST(Jbig2Encoder, RejectsBitmapsThatAreNotBilevel) {
  TMyJbig2Enc enc;
  enc.LoadFromBitmap(MakePage(10, 10, Fill::kRandom));
  for (PixelFormat f : {PixelFormat::pf8bit, PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    try {
      enc.LoadFromBitmap(Bitmap(10, 10, f));
      FAIL() << "no exception";
    } catch (const EMyException& e) {
      EXPECT_STREQ(e.what(), "Jbig 2 Only support 1-bit BMP!");
    }
    Bytes out = {1, 2, 3};
    enc.SaveToStream(out, true);
    EXPECT_TRUE(out.empty());
  }
}

TEST(Jbig2Codec, RoundTripsInBothForms) {
  const struct {
    int w, h;
    Fill fill;
  } cases[] = {{1, 1, Fill::kBlack},     {7, 3, Fill::kRandom},    {33, 17, Fill::kChecker},
               {64, 64, Fill::kWhite},   {65, 40, Fill::kBlack},   {100, 77, Fill::kRandom},
               {1001, 90, Fill::kBlobs}, {517, 61, Fill::kSparse}, {0, 0, Fill::kWhite},
               {12, 0, Fill::kWhite},    {0, 5, Fill::kWhite}};
  for (const auto& c : cases) {
    Bitmap bmp = MakePage(c.w, c.h, c.fill, 9);
    bmp.SetPixelsPerMetre(7874, 7874);
    const Bytes embedded = Encode(bmp);
    for (bool header : {false, true}) {
      bool pdfStyle = !header;
      const Bitmap back = Decode(header ? WithFileHeader(embedded) : embedded, &pdfStyle);
      EXPECT_EQ(pdfStyle, !header);
      EXPECT_TRUE(back == bmp) << c.w << " x " << c.h << " header " << header;
      EXPECT_EQ(back.Palette(), BilevelPalette());
    }
  }
}

// The decoder keeps its context states between regions and sets back only
// what a small region changed: every region must still decode as if it were
// the first, whatever was decoded before it, small or large.
TEST(Jbig2Decoder, EachRegionStartsFromFreshContexts) {
  const struct {
    int w, h;
    Fill fill;
  } cases[] = {{100, 90, Fill::kRandom},  {33, 17, Fill::kChecker}, {300, 80, Fill::kRandom},
               {128, 128, Fill::kRandom}, {129, 128, Fill::kBlobs}, {7, 3, Fill::kBlack},
               {64, 200, Fill::kSparse},  {40, 30, Fill::kRandom}};
  std::vector<std::pair<Bitmap, Bytes>> pages;
  uint32_t seed = 40;
  for (const auto& c : cases) {
    Bitmap bmp = MakePage(c.w, c.h, c.fill, seed++);
    pages.emplace_back(bmp, Encode(bmp));
  }
  // Forwards, backwards and each page twice in a row.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < pages.size(); ++i) order.push_back(i);
  for (std::size_t i = pages.size(); i-- > 0;) order.insert(order.end(), {i, i});
  for (std::size_t i : order) {
    EXPECT_TRUE(Bitmap::SamePixels(Decode(pages[i].second), pages[i].first))
        << pages[i].first.Width() << " x " << pages[i].first.Height();
  }
}

// The decoder takes the pixels with ink around one at a time, in stretches
// between loads of the rows above, and the white ones in runs up to the next
// ink above, across the 64-pixel words of a row: every page the encoder codes
// comes back unchanged, at widths around those boundaries and on a rendered
// text page.
TEST(Jbig2Decoder, DecodesEveryPageTheEncoderCodes) {
  for (int w : {1, 57, 58, 59, 63, 64, 65, 116, 127, 128, 129, 200, 1001}) {
    for (Fill fill : {Fill::kRandom, Fill::kChecker, Fill::kBlack, Fill::kSparse, Fill::kBlobs}) {
      const Bitmap bmp = MakePage(w, 40, fill, static_cast<uint32_t>(w));
      EXPECT_TRUE(Bitmap::SamePixels(Decode(Encode(bmp)), bmp))
          << w << " fill " << static_cast<int>(fill);
    }
  }
  TempDir dir;
  const Bitmap page = test::RenderTextPage(dir.path(), 150);
  EXPECT_TRUE(Bitmap::SamePixels(Decode(Encode(page)), page));
}

TEST(Jbig2Codec, BmpFilesRoundTrip) {
  TempDir dir;
  // A page without columns gives a BMP whose rows have no bytes.
  const struct {
    int w, h;
  } sizes[] = {{33, 9}, {0, 3}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    Bitmap bmp = MakePage(s.w, s.h, Fill::kRandom, 4);
    bmp.SetPixelsPerMetre(7874, 11811);
    const Bytes embedded = Encode(bmp);

    TMyJbig2Dec dec;
    dec.LoadFromStream(embedded);
    dec.SaveToBMPFile(dir.path() / "page.bmp");
    TMyJbig2Enc enc;
    enc.LoadFromBMPFile(dir.path() / "page.bmp");
    enc.SaveToFile(dir.path() / "page.jb2");
    const std::string again = test::ReadFileBytes(dir.path() / "page.jb2");
    EXPECT_EQ(Bytes(again.begin(), again.end()), embedded);

    TMyJbig2Dec fromFile;
    fromFile.LoadFromFile(dir.path() / "page.jb2");
    EXPECT_TRUE(fromFile.PDFStyle());
    EXPECT_EQ(fromFile.Width(), s.w);
    EXPECT_EQ(fromFile.Height(), s.h);
    Bitmap saved;
    fromFile.SaveToBitmap(saved);
    EXPECT_TRUE(saved == bmp);
    EXPECT_TRUE(fromFile.PDFStyle());
    EXPECT_EQ(fromFile.Height(), 0);
  }
}

TEST(Jbig2Decoder, WritesABottomUpOneBitBmp) {
  Bitmap bmp = MakePage(33, 3, Fill::kRandom, 8);
  bmp.SetPixelsPerMetre(7874, 7874);
  TMyJbig2Dec dec;
  dec.LoadFromStream(Encode(bmp));
  EXPECT_EQ(dec.Stride(), 5);
  Bytes file;
  dec.SaveToBitmapStream(file);
  ASSERT_EQ(file.size(), 62u + 8 * 3);
  auto le32 = [&](std::size_t at) {
    return uint32_t{file[at]} | (file[at + 1] << 8) | (file[at + 2] << 16) |
           (uint32_t{file[at + 3]} << 24);
  };
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(le32(2), 62u + 24);
  EXPECT_EQ(le32(10), 62u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(le32(18), 33u);
  EXPECT_EQ(le32(22), 3u);
  EXPECT_EQ(file[28], 1);
  EXPECT_EQ(le32(34), 24u);
  EXPECT_EQ(le32(38), 7874u);
  EXPECT_EQ(le32(42), 7874u);
  EXPECT_EQ(le32(46), 2u);
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 62), Hex("FFFFFF00 00000000"));
  for (int i = 0; i < 3; ++i) {
    const int y = 2 - i;  // bottom row first
    const uint8_t* row = file.data() + 62 + 8 * i;
    for (int b = 0; b < 4; ++b) EXPECT_EQ(row[b], bmp.Row(y)[b]);
    EXPECT_EQ(row[4], bmp.Row(y)[4] & 0x80);
    EXPECT_EQ(Bytes(row + 5, row + 8), Bytes(3, 0));
  }
  // One load serves one save.
  Bytes second = {1};
  dec.SaveToBitmapStream(second);
  EXPECT_EQ(second.size(), 62u);
}

TEST(Jbig2Decoder, ReportsUnsupportedStreamsWithTheirMessages) {
  const Bytes good = Encode(MakePage(20, 10, Fill::kRandom));
  const struct {
    const char* what;
    Bytes stream;
    const char* message;
  } cases[] = {
      {"MMR", WithByte(good, 58, 0x01), "It's not support MMR decode!"},
      {"template 1", WithByte(good, 58, 0x02), "It's not support MMR decode!"},
      {"template 3", WithByte(good, 58, 0x06), "It's not support MMR decode!"},
      {"file header flags 4", WithByte(WithFileHeader(good), 8, 0x04),
       "reserved bits(2-7) of file header flags are not zero"},
  };
  for (const auto& c : cases) {
    TMyJbig2Dec dec;
    try {
      dec.LoadFromStream(c.stream);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EMyException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  // TPGDON and other AT bytes are not consulted.
  Bytes tpgdon = good;
  tpgdon[58] = 0x08;
  tpgdon[59] = 0x05;
  EXPECT_TRUE(Decode(tpgdon) == Decode(good));
}

TEST(Jbig2Decoder, RejectsMalformedStreamsCleanly) {
  const Bytes good = Encode(MakePage(40, 30, Fill::kRandom, 2));
  std::vector<Bytes> bad;
  for (std::size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + n);
  const Bytes withHeader = WithFileHeader(good);
  for (std::size_t n = 8; n < 13 + 67; ++n) {
    bad.emplace_back(withHeader.begin(), withHeader.begin() + n);
  }
  auto patched = [&](std::size_t at, const Bytes& bytes) {
    Bytes s = good;
    std::copy(bytes.begin(), bytes.end(), s.begin() + at);
    return s;
  };
  bad.push_back(patched(11, Hex("7FFFFFFF")));           // page width
  bad.push_back(patched(15, Hex("FFFFFFFF")));           // page height (unknown, striped)
  bad.push_back(patched(11, Hex("00010000 00010000")));  // 2^32 pixels
  bad.push_back(patched(37, Hex("FFFFFFFF")));           // region length beyond the data
  bad.push_back(patched(37, Hex("00000019")));           // region length below its header
  bad.push_back(patched(7, Hex("00000014")));            // page information of 20 bytes
  bad.push_back(patched(4, Hex("31")));                  // another segment type first
  bad.push_back(patched(34, Hex("27")));                 // another region type
  bad.push_back(patched(34, Hex("66")));                 // 4-byte page association
  bad.push_back(patched(35, Hex("20")));                 // one referred-to segment
  for (const Bytes& s : bad) {
    TMyJbig2Dec dec;
    EXPECT_THROW(dec.LoadFromStream(s), EMyException) << "length " << s.size();
    Bitmap out;
    dec.SaveToBitmap(out);
    EXPECT_TRUE(out.Empty());
  }
  // Coded data cut short (length field adjusted) decode as far as they go.
  Bytes shortData = good;
  shortData.resize(67 + 5);
  shortData[40] = 26 + 5;
  EXPECT_NO_THROW(Decode(shortData));
}

TEST(Jbig2Decoder, LargestAcceptedPageIsBounded) {
  // A width x height just under the bound decodes (from a nearly empty coded
  // part); one pixel row more is refused before allocating.
  auto page = [](uint32_t w, uint32_t h) {
    Bytes s = Encode(Bitmap(1, 1, PixelFormat::pf1bit));
    for (std::size_t at : {std::size_t{11}, std::size_t{41}}) {
      for (int i = 0; i < 4; ++i) {
        s[at + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
        s[at + 4 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
      }
    }
    return s;
  };
  TMyJbig2Dec dec;
  EXPECT_NO_THROW(dec.LoadFromStream(page(4096, 4096)));
  EXPECT_EQ(dec.Data().size(), 512u * 4096);
  EXPECT_THROW(dec.LoadFromStream(page(1 << 14, (1 << 14) + 1)), EMyException);
  EXPECT_THROW(dec.LoadFromStream(page(Bitmap::kMaxDimension + 1, 1)), EMyException);
}

// jbig2dec, an independent T.88 decoder, must read our streams to our pixels,
// in the embedded form (as a PDF holds it) and with a file header in front.
TEST(Jbig2Codec, JbigDecReadsOurStreamsToOurPixels) {
  TempDir dir;
  const struct {
    int w, h;
    Fill fill;
  } cases[] = {{1, 1, Fill::kBlack},     {13, 7, Fill::kRandom},   {32, 32, Fill::kWhite},
               {45, 20, Fill::kBlack},   {33, 17, Fill::kChecker}, {500, 300, Fill::kBlobs},
               {1001, 61, Fill::kSparse}};
  std::vector<std::pair<std::string, Bitmap>> pages;
  for (const auto& c : cases) {
    pages.emplace_back(std::to_string(c.w) + "x" + std::to_string(c.h),
                       MakePage(c.w, c.h, c.fill, 6));
  }
  pages.emplace_back("text150", test::RenderTextPage(dir.path(), 150));
  for (const auto& [name, bmp] : pages) {
    const Bytes embedded = Encode(bmp);
    const Bytes file = WithFileHeader(embedded);
    const fs::path e = dir.path() / (name + ".emb");
    const fs::path f = dir.path() / (name + ".jb2");
    test::WriteBytes(e, embedded.data(), embedded.size());
    test::WriteBytes(f, file.data(), file.size());
    for (const auto& [args, input] : {std::pair<std::string, fs::path>{"-e", e}, {"", f}}) {
      const fs::path pbm = dir.path() / (name + (args.empty() ? ".file" : ".emb") + ".pbm");
      const int status = test::RunForStatus("jbig2dec -q " + args + " -t pbm -o " +
                                       test::Quote(pbm) + " " + test::Quote(input));
      ASSERT_EQ(status, 0) << "jbig2dec " << args << " " << name;
      const Bitmap decoded = test::ReadPbm(pbm);
      EXPECT_TRUE(Bitmap::SamePixels(decoded, bmp)) << name << " " << args;
    }
  }
}

namespace {

// Sets the process-wide decoder switch for one test and restores it.
class SwitchGuard {
 public:
  explicit SwitchGuard(bool on) : old_(UseFullJBIG2Decoder) { UseFullJBIG2Decoder = on; }
  ~SwitchGuard() { UseFullJBIG2Decoder = old_; }

 private:
  bool old_;
};

// A global symbol dictionary segment whose 3 data bytes do not decode.
Bytes BrokenGlobals() {
  return Hex("00000000 00 00 00 00000003 010203");
}

void ExpectRowsMatch(TQPLJBIG2Decoder& dec, const Bitmap& bmp) {
  ASSERT_EQ(dec.Width(), bmp.Width());
  ASSERT_EQ(dec.Height(), bmp.Height());
  TJBIG2ByteArray row;
  for (int y = 0; y < bmp.Height(); ++y) {
    ASSERT_TRUE(dec.GetScanline(y, row));
    ASSERT_EQ(row.size(), static_cast<std::size_t>(bmp.Width()));
    for (int x = 0; x < bmp.Width(); ++x) ASSERT_EQ(row[x], bmp.Bit(x, y) ? 1 : 0) << x << "," << y;
  }
  for (int outside : {-1, bmp.Height()}) {
    row = {7};
    EXPECT_FALSE(dec.GetScanline(outside, row));
    EXPECT_EQ(row, TJBIG2ByteArray(static_cast<std::size_t>(bmp.Width()), 0));
  }
}

}  // namespace

TEST(Jbig2RenderDecoder, SystemPathGivesOneBytePerPixel) {
  SwitchGuard off(false);
  const Bitmap bmp = MakePage(37, 11, Fill::kRandom, 12);
  const Bytes stream = Encode(bmp);
  TQPLJBIG2Decoder dec;
  ASSERT_TRUE(dec.LoadFromByteArray(stream));
  ExpectRowsMatch(dec, bmp);
  // Global data are ignored on this path.
  TQPLJBIG2Decoder withGlobals;
  ASSERT_TRUE(withGlobals.LoadFromByteArray(stream, BrokenGlobals()));
  ExpectRowsMatch(withGlobals, bmp);

  EXPECT_FALSE(dec.LoadFromByteArray(Bytes{}));
  EXPECT_EQ(dec.Width(), 0);
  EXPECT_FALSE(dec.LoadFromByteArray(Encode(Bitmap(0, 5, PixelFormat::pf1bit))));
  EXPECT_THROW(dec.LoadFromByteArray(Bytes(stream.begin(), stream.begin() + 30)), EMyException);
}

TEST(Jbig2RenderDecoder, SwitchOnForwardsToTheFullDecoder) {
  SwitchGuard on(true);
  const Bitmap bmp = MakePage(70, 23, Fill::kBlobs, 3);
  Bytes stream = Encode(bmp);
  TQPLJBIG2Decoder dec;
  ASSERT_TRUE(dec.LoadFromByteArray(stream));
  ExpectRowsMatch(dec, bmp);

  // An immediate lossless generic region: outside the system decoder's
  // layout, read by the full decoder.
  stream[34] = 0x27;
  {
    SwitchGuard off(false);
    TQPLJBIG2Decoder own;
    EXPECT_THROW(own.LoadFromByteArray(stream), EMyException);
  }
  ASSERT_TRUE(dec.LoadFromByteArray(stream, {}));
  ExpectRowsMatch(dec, bmp);

  // Global data reach the full decoder: a broken symbol dictionary fails the load.
  EXPECT_FALSE(dec.LoadFromByteArray(stream, BrokenGlobals()));
  EXPECT_FALSE(dec.LoadFromByteArray(Bytes{}));
  EXPECT_FALSE(dec.LoadFromByteArray(Bytes{0x00, 0x01, 0x02}));
}

TEST(Jbig2RenderDecoder, FullDecoderRefusesHugePagesWithoutExhaustingMemory) {
  Bytes stream = Encode(Bitmap(1, 1, PixelFormat::pf1bit));
  for (std::size_t at : {std::size_t{11}, std::size_t{15}, std::size_t{41}, std::size_t{45}}) {
    stream[at] = 0x00;
    stream[at + 1] = 0x01;
    stream[at + 2] = 0x86;
    stream[at + 3] = 0xA0;  // 100000
  }
  JBIG2FullDecoder full;
  EXPECT_FALSE(full.LoadFromByteArray(stream));
  EXPECT_FALSE(full.ErrorMessage().empty());
  EXPECT_EQ(full.Width(), 0);
}
