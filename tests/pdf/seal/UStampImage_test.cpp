/*
 * Tests the stamp drawing: the square stamp's sizes per resolution, the pixels of drawn square
 * stamps and round seals, and how the builder normalises type fields, keeps supplied images and
 * refuses bad resolutions or calls made off the GUI thread. It also covers loading the font from
 * its file and recolouring a seal decoded from a PDF. The helpers measure ink. InkIn counts set
 * bits in a box clipped to the bitmap, InkBounds finds the tight box around them, and
 * CharacterCells derives the expected glyph cells from the geometry. Drawing relies on the Qt
 * application that the macro below creates.
 */
#include "UStampImage.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/QtTestSupport.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

// Drawn stamps carry the palette {kWhite, kRed}, so a set bit is red ink and a clear bit is white.
constexpr PaletteEntry kRed{255, 0, 0};

PAGRIN_QT_TEST_APP(QGuiApplication);

using StampTest = ::testing::Test;

struct Box {
  // x1 and y1 are one past the last pixel, so a box's width is x1 - x0.
  int x0, y0, x1, y1;  // half-open
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The loops clamp the box to the bitmap, so boxes hanging over an edge count only the pixels
// inside it.
int InkIn(const Bitmap& bmp, const Box& b) {
  int n = 0;
  for (int y = std::max(b.y0, 0); y < std::min(b.y1, bmp.Height()); ++y)
    for (int x = std::max(b.x0, 0); x < std::min(b.x1, bmp.Width()); ++x) n += bmp.Bit(x, y);
  return n;
}

// Smallest box holding every ink pixel inside `area`; empty box when none.
Box InkBounds(const Bitmap& bmp, const Box& area) {
  // Starts inverted (left at area.x1, right at area.x0), so with no ink x1 <= x0 stays true;
  // callers check ink.x0 < ink.x1 before using it.
  Box r{area.x1, area.y1, area.x0, area.y0};
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x)
      if (bmp.Bit(x, y)) {
        r.x0 = std::min(r.x0, x);
        r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x + 1);
        r.y1 = std::max(r.y1, y + 1);
      }
  return r;
}

// Order is row 1's four header cells, then row 2's four, then the name cells in row 3; each cell
// is two character widths wide and one row high.
std::vector<Box> CharacterCells(const SquareStampGeometry& g, int nameChars) {
  std::vector<Box> cells;
  for (int row = 1; row <= 2; ++row)
    for (int i = 0; i < 4; ++i)
      cells.push_back(
          {g.HeadX(i), g.RowY(row), g.HeadX(i) + 2 * g.headCharWidth, g.RowY(row) + g.rowHeight});
  for (int i = 0; i < nameChars; ++i)
    cells.push_back({g.NameX(i, nameChars), g.RowY(3), g.NameX(i, nameChars) + 2 * g.nameCharWidth,
                     g.RowY(3) + g.rowHeight});
  return cells;
}

void SavePng(const Bitmap& bmp, const std::string& name) {
  QImage image(bmp.Width(), bmp.Height(), QImage::Format_Mono);
  QList<QRgb> colours;
  for (const PaletteEntry& c : bmp.Palette()) colours << qRgb(c.red, c.green, c.blue);
  image.setColorTable(colours);
  // Copies RowBytes per row with the bitmap's palette as the colour table, so each stored bit
  // keeps its palette index in the PNG.
  for (int y = 0; y < bmp.Height(); ++y) std::memcpy(image.scanLine(y), bmp.Row(y), bmp.RowBytes());
  const std::string path = std::string(PAGRIN_TEST_OUTPUT) + "/" + name;
  ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

TEST(StampGeometryTest, NearestRoundsHalvesToEven) {
  // Exact halves go to the even neighbour (42.5 -> 42, 43.5 -> 44, -1.5 -> -2); values just off a
  // half round to the nearer integer.
  const std::vector<std::pair<double, int>> cases = {{42.5, 42},  {43.5, 44}, {35.5, 36},
                                                     {2.5, 2},    {-0.5, 0},  {-1.5, -2},
                                                     {1.4999, 1}, {1.5001, 2}};
  for (const auto& [x, want] : cases) EXPECT_EQ(NearestInt(x), want) << x;
}

TEST(StampGeometryTest, SizesAndPositionsPerResolution) {
  struct Case {
    int res, side, pen, rh, c1, c3;
  };
  // Side is 30 mm at each resolution: 30 / 25.4 * 200 = 236.2 -> 236, * 250 = 295.3 -> 295, * 300
  // = 354.3 -> 354; half is pen / 2, e.g. 7 / 2 = 3.
  for (const Case& c : {Case{200, 236, 7, 65, 23, 14}, Case{250, 295, 8, 82, 30, 19},
                        Case{300, 354, 10, 98, 36, 22}}) {
    const SquareStampGeometry g = SquareStampGeometryFor(c.res);
    EXPECT_EQ(g.side, c.side) << c.res;
    EXPECT_EQ(g.pen, c.pen) << c.res;
    EXPECT_EQ(g.half, c.pen / 2) << c.res;
    EXPECT_EQ(g.rowHeight, c.rh) << c.res;
    EXPECT_EQ(g.headCharWidth, c.c1) << c.res;
    EXPECT_EQ(g.nameCharWidth, c.c3) << c.res;
  }
  const SquareStampGeometry g = SquareStampGeometryFor(200);
  // At 200 dpi header cells start 53 apart from 14, and rows start 72 apart; two name cells sit 83
  // apart, which is 2 * 14 (two name widths) + NameGap 55.
  EXPECT_EQ((std::vector<int>{g.HeadX(0), g.HeadX(1), g.HeadX(2), g.HeadX(3)}),
            (std::vector<int>{14, 67, 120, 173}));
  EXPECT_EQ((std::vector<int>{g.RowY(1), g.RowY(2), g.RowY(3)}), (std::vector<int>{14, 86, 158}));
  EXPECT_EQ(g.NameGap(2), 55);
  EXPECT_EQ(g.NameX(0, 2), 62);
  EXPECT_EQ(g.NameX(1, 2), 145);

  EXPECT_EQ(RoundSealRadiusFor(200), 177);
  EXPECT_EQ(RoundSealRadiusFor(300), 265);  // trunc(531.5) div 2
}

TEST_F(StampTest, SquareStampHasFrameBandAndInkOnlyInCharacterCells) {
  for (const int res : {200, 250, 300}) {
    for (const std::string& name : {std::string("发票"), std::string("装箱清单")}) {
      SCOPED_TRACE("res " + std::to_string(res) + " name " + name);
      const SquareStampGeometry g = SquareStampGeometryFor(res);
      const Bitmap bmp = DrawSquareStamp(res, StrToNative(name), false);
      ASSERT_EQ(bmp.Width(), g.side);
      ASSERT_EQ(bmp.Height(), g.side);
      ASSERT_EQ(bmp.Format(), PixelFormat::pf1bit);
      EXPECT_EQ(bmp.Palette(), (std::vector<PaletteEntry>{kWhite, kRed}));

      const int w = g.side, p = g.pen;
      // Top, bottom, left and right bands, each a pen wide, must be entirely inked.
      const std::vector<Box> bands = {
          {0, 0, w, p}, {0, w - p, w, w}, {0, 0, p, w}, {w - p, 0, w, w}};
      for (const Box& b : bands) EXPECT_EQ(InkIn(bmp, b), (b.x1 - b.x0) * (b.y1 - b.y0));

      // Each of these characters takes three bytes in the UTF-8 literal, so "发票" (6 bytes) gives 2
      // name cells and "装箱清单" gives 4.
      const std::vector<Box> cells = CharacterCells(g, static_cast<int>(name.size()) / 3);
      for (const Box& cell : cells) {
        const int area = (cell.x1 - cell.x0) * (cell.y1 - cell.y0);
        // A cell must be more than a tenth inked, so every character is really drawn.
        EXPECT_GT(InkIn(bmp, cell), area / 10) << cell.x0 << "," << cell.y0;
        // A full-width glyph of width c fills most of its 2c-wide cell.
        const Box ink = InkBounds(bmp, cell);
        EXPECT_GE(ink.x1 - ink.x0, (cell.x1 - cell.x0) * 6 / 10) << cell.x0 << "," << cell.y0;
      }
      // Inside the frame, ink outside every character cell counts as stray, and there must be
      // none.
      int stray = 0;
      for (int y = p; y < w - p; ++y)
        for (int x = p; x < w - p; ++x) {
          if (!bmp.Bit(x, y)) continue;
          if (std::none_of(cells.begin(), cells.end(),
                           [&](const Box& c) { return c.Contains(x, y); }))
            ++stray;
        }
      EXPECT_EQ(stray, 0);
    }
  }
}

TEST_F(StampTest, AbsurdResolutionsFailInsteadOfDrawing) {
  // Zero, negative and huge resolutions are each tried for type 3 (square) and type 0 (round);
  // each must return 0, report "out of range" and leave no image.
  for (const int res : {0, -200, 100000, INT_MAX, INT_MIN}) {
    for (const int type : {3, 0}) {
      StampImageBuilder b;
      b.StampType = type;
      b.SignPageReslution = res;
      EXPECT_EQ(b.PrepareStampImage(), 0) << res << " type " << type;
      EXPECT_NE(b.ErrorMessage.find("out of range"), std::string::npos) << b.ErrorMessage;
      EXPECT_TRUE(b.StampImage.Empty());
    }
  }
}

TEST_F(StampTest, EmptyStampIsBlankButSized) {
  for (const int res : {200, 300}) {
    StampImageBuilder b;
    b.StampType = 3;
    // With the empty flag set, the image still has the full side and red palette but no ink.
    b.StampImageEmpty = true;
    b.SignPageReslution = res;
    b.SigType = StrToNative("发票");
    ASSERT_EQ(b.PrepareStampImage(), 1);
    const int side = SquareStampGeometryFor(res).side;
    ASSERT_EQ(b.StampImage.Width(), side);
    ASSERT_EQ(b.StampImage.Height(), side);
    EXPECT_EQ(b.StampImage.Palette(), (std::vector<PaletteEntry>{kWhite, kRed}));
    EXPECT_EQ(InkIn(b.StampImage, {0, 0, side, side}), 0);
  }
}

TEST_F(StampTest, TypeFieldsAreNormalisedBeforeDrawing) {
  struct Case {
    std::string type, code, name;              // given (UTF-8)
    std::string wantType, wantCode, wantName;  // after preparation
  };
  const std::vector<Case> cases = {
      {"", "", "", "未分类", "00000000", "未分类"},
      {"  ", " ", "合同", "未分类", "00000000", "未分类"},
      {"发票", "12345678", "", "发票", "12345678", "发票"},
      {"发票", " 7 ", "  ", "发票", " 7 ", "发票"},
      {"其他单证", "1", "xx其他yy", "其他单证", "1", "其他"},
      {"合同", "1", " 合同 ", "合同", "1", " 合同 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + "|" + c.code + "|" + c.name);
    StampImageBuilder b;
    b.StampType = 3;
    b.SigType = StrToNative(c.type);
    b.SigTypeCode = StrToNative(c.code);
    b.SigTypeName = StrToNative(c.name);
    ASSERT_EQ(b.PrepareStampImage(), 1) << b.ErrorMessage;
    EXPECT_TRUE(b.StampImagePrepared());
    EXPECT_EQ(NativeToStr(b.SigType), c.wantType);
    EXPECT_EQ(NativeToStr(b.SigTypeCode), c.wantCode);
    EXPECT_EQ(NativeToStr(b.SigTypeName), c.wantName);
    // No resolution is set here, and the image matches a square stamp drawn at 200 dpi with the
    // normalised name.
    EXPECT_TRUE(b.StampImage == DrawSquareStamp(200, StrToNative(c.wantName), false));
  }
}

TEST_F(StampTest, CallerSuppliedImageIsKept) {
  StampImageBuilder b;
  // With source 2 and an image already set, preparing keeps that image as it is, leaves the type
  // fields unnormalised, and DoGetStampImage hands back an equal copy.
  b.StampSource = 2;
  b.StampType = 3;
  b.StampImage = Bitmap(5, 7, PixelFormat::pf24bit);
  const Bitmap before = b.StampImage;
  ASSERT_EQ(b.PrepareStampImage(), 1);
  EXPECT_TRUE(b.StampImagePrepared());
  EXPECT_TRUE(b.StampImage == before);
  EXPECT_EQ(b.SigTypeCode, "");  // no normalisation either
  Bitmap copy;
  ASSERT_TRUE(b.DoGetStampImage(copy));
  EXPECT_TRUE(copy == before);
}

TEST_F(StampTest, OddLengthOwnerLeavesImageUnchanged) {
  StampImageBuilder b;
  b.StampType = 0;
  // One extra byte makes the owner's byte length odd; preparing still reports 1 and the preset 3x3
  // image stays unchanged.
  b.StampOwner = StrToNative("某某公司") + "x";
  b.StampImage = Bitmap(3, 3, PixelFormat::pf8bit);
  const Bitmap before = b.StampImage;
  EXPECT_EQ(b.PrepareStampImage(), 1);
  EXPECT_TRUE(b.StampImagePrepared());
  EXPECT_TRUE(b.StampImage == before);
}

TEST_F(StampTest, RoundSealHasRingStarAndRimText) {
  for (const int kind : {0, 1}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    StampImageBuilder b;
    b.StampType = kind;
    b.StampOwner = StrToNative("某某进出口有限公司");
    b.StampUsage = StrToNative("报关");
    ASSERT_EQ(b.PrepareStampImage(), 1) << b.ErrorMessage;
    const Bitmap& s = b.StampImage;
    // No resolution is set, and the seal comes out with radius 177, so the image is 354 square.
    const int r = 177, pw = 10;
    ASSERT_EQ(s.Width(), 2 * r);
    ASSERT_EQ(s.Height(), 2 * r);
    EXPECT_EQ(s.Palette(), (std::vector<PaletteEntry>{kWhite, kRed}));
    // Ring: ink across the pen at the four compass points, nothing in the corners.
    for (int t = 1; t < pw - 1; ++t) {
      EXPECT_TRUE(s.Bit(r, t));
      EXPECT_TRUE(s.Bit(r, 2 * r - 1 - t));
      EXPECT_TRUE(s.Bit(t, r));
      EXPECT_TRUE(s.Bit(2 * r - 1 - t, r));
    }
    // The 30-pixel corners lie outside the circle and must stay white.
    EXPECT_EQ(InkIn(s, {0, 0, 30, 30}), 0);
    EXPECT_EQ(InkIn(s, {2 * r - 30, 2 * r - 30, 2 * r, 2 * r}), 0);
    // Solid star around its origin, its top point straight up.
    const int e = kind == 0 ? 59 : 50;
    const int oy = kind == 0 ? r : r - e / 2;
    // A 10 x 10 square round the origin must be fully inked (100 pixels).
    EXPECT_EQ(InkIn(s, {r - 5, oy - 5, r + 5, oy + 5}), 100);
    // Three pixels below the top point is ink, while 12 pixels to its left is not, so the point is
    // upright.
    EXPECT_TRUE(s.Bit(r, oy - e + 3));
    EXPECT_FALSE(s.Bit(r - 12, oy - e + 3));
    // Rim text over the top, none at the bottom between the text's two ends
    // for kind 0 (the gap is the 90° below the centre).
    EXPECT_GT(InkIn(s, {r - 20, pw + 2, r + 20, r / 2}), 100);
    if (kind == 0) {
      EXPECT_EQ(InkIn(s, {r - 15, r + 80, r + 15, 2 * r - pw - 2}), 0);
    }
    // Kind 1: usage line below the star and "专用章" near the bottom.
    if (kind == 1) {
      // Usage characters at x -104 and +105 from the centre, bottoms at r div 2
      // (height 55); "专用章" at x -53, 0, +53, bottoms at 150.
      for (const int x : {-104, 105}) {
        // Usage boxes are 34 wide and 55 high with bottoms at r + 88, since 177 div 2 = 88; the
        // middle between the two usage characters must be empty.
        EXPECT_GT(InkIn(s, {r + x - 17, r + 88 - 55, r + x + 17, r + 88}), 100) << x;
      }
      EXPECT_EQ(InkIn(s, {r - 60, r + 88 - 55, r + 60, r + 88}), 0);
      for (const int x : {-53, 0, 53}) {
        EXPECT_GT(InkIn(s, {r + x - 17, r + 150 - 55, r + x + 17, r + 150}), 100) << x;
      }
    }
  }
}

TEST_F(StampTest, SingleOwnerCharacterIsCentredAtTheTop) {
  // A lone owner character must be horizontally centred: twice its ink centre is within 4 of 354,
  // so it is off by at most 2 pixels.
  const auto seal = DrawRoundSeal(StrToNative("印"), "", 0, 177);
  ASSERT_TRUE(seal.has_value());
  const Box ink = InkBounds(*seal, {20, 20, 334, 110});  // inside the ring, above the star
  ASSERT_LT(ink.x0, ink.x1);
  EXPECT_LE(std::abs((ink.x0 + ink.x1) - 2 * 177), 4);
  EXPECT_LE(ink.y0, 30);
}

TEST_F(StampTest, OtherSealKindsAreBlank) {
  // Kind 2 still yields a 354-pixel square image, with no ink.
  const auto seal = DrawRoundSeal(StrToNative("某某公司"), "", 2, 177);
  ASSERT_TRUE(seal.has_value());
  EXPECT_EQ(seal->Width(), 354);
  EXPECT_EQ(InkIn(*seal, {0, 0, 354, 354}), 0);
}

TEST_F(StampTest, DrawingOutsideTheGuiThreadFailsClearly) {
  StampImageBuilder b;
  b.StampType = 3;
  int result = -1;
  // Preparing on another thread must return 0 and name the GUI thread in its error.
  std::thread([&] { result = b.PrepareStampImage(); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_NE(b.ErrorMessage.find("GUI thread"), std::string::npos) << b.ErrorMessage;
  // In the GUI thread the same builder draws again.
  Bitmap copy;
  ASSERT_TRUE(b.DoGetStampImage(copy)) << b.ErrorMessage;
  // Width 236 is the 200-dpi side, the resolution used when none is set.
  EXPECT_EQ(copy.Width(), 236);
}

// With a font configuration that lists no fonts at all, the face is loaded
// from the package's file and the stamp still draws.
TEST(StampFontTest, FaceIsLoadedFromItsFileWhenFontconfigDoesNotListIt) {
  test::TempDir dir;
  // This font configuration lists only a cache directory; the same test binary is rerun through
  // /proc/<pid>/exe with the offscreen Qt platform and a filter that selects exactly two drawing
  // tests, and both must pass.
  test::WriteBytes(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" +
                                           (dir / "cache").string() + "</cachedir></fontconfig>\n");
  const test::CommandResult run =
      test::RunCommand("FONTCONFIG_FILE='" + (dir / "fonts.conf").string() +
                       "' QT_QPA_PLATFORM=offscreen /proc/" + std::to_string(::getpid()) +
                       "/exe --gtest_filter='StampTest.SquareStamp*:StampTest.RoundSeal*' 2>&1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 2 tests"), std::string::npos) << run.output;
}

TEST(StampReadBackTest, DecodedBlackBecomesWhiteAndTheRestRed) {
  // A seal decoded from a PDF: 1 bit, sample 0 black (undrawn), 1 white (drawn).
  Bitmap decoded(3, 1, PixelFormat::pf1bit);
  // Palette index 0 is black and 1 is white; only the set bit (white) turns red, and clear bits
  // turn white.
  decoded.SetPalette({kBlack, kWhite});
  decoded.SetBit(1, 0, true);
  const Bitmap out = RecolourStampImage(decoded);
  ASSERT_EQ(out.Format(), PixelFormat::pf24bit);
  EXPECT_EQ(out.PixelColour(0, 0), kWhite);
  EXPECT_EQ(out.PixelColour(1, 0), kRed);
  EXPECT_EQ(out.PixelColour(2, 0), kWhite);

  // Any colour whose blue is not 0 becomes red; blue 0 becomes white.
  Bitmap rgb(2, 1, PixelFormat::pf24bit);
  // In pf24bit rows the bytes run blue, green, red, so pixel 0 has blue 1 and pixel 1 has blue 0
  // despite green 200 and red 9.
  rgb.Row(0)[0] = 1;                                          // blue 1, green 0, red 0
  rgb.Row(0)[3] = 0, rgb.Row(0)[4] = 200, rgb.Row(0)[5] = 9;  // blue 0
  const Bitmap out2 = RecolourStampImage(rgb);
  EXPECT_EQ(out2.PixelColour(0, 0), kRed);
  EXPECT_EQ(out2.PixelColour(1, 0), kWhite);
}

TEST_F(StampTest, SavesAStampAndASealForViewing) {
  // The images are written under PAGRIN_TEST_OUTPUT; SavePng asserts each save, and only one
  // file's existence is checked here.
  SavePng(DrawSquareStamp(200, StrToNative("发票"), false), "stamp_200dpi.png");
  SavePng(DrawSquareStamp(300, StrToNative("装箱清单"), false), "stamp_300dpi.png");
  SavePng(*DrawRoundSeal(StrToNative("某某进出口有限公司"), StrToNative("报关"), 1, 177),
          "seal_kind1.png");
  SavePng(*DrawRoundSeal(StrToNative("某某进出口有限公司"), "", 0, 177), "seal_kind0.png");
  EXPECT_TRUE(std::filesystem::exists(std::string(PAGRIN_TEST_OUTPUT) + "/seal_kind1.png"));
}

}  // namespace
}  // namespace pagrin
