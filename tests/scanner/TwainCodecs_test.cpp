// Protocol records, value codecs and the import of image data, byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "MarletTwainUtils.h"
#include "TwainContainers.h"
#include "TwainImageImport.h"
#include "UnMarletTwain.h"
#include "scanner/PageMemoryTestSupport.h"

namespace pagrin {
namespace {

using namespace twain;
using test::PeakBytesOf;

template <typename T>
T At(const void* base, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}

TEST(TwainIdentity, ApplicationDefaultsSitAtTheirOffsets) {
  TTwainIdentity id;
  const void* r = &id.Structure;
  EXPECT_EQ(At<uint32_t>(r, 0), 0u);       // Id
  EXPECT_EQ(At<uint16_t>(r, 4), 1u);       // MajorNum
  EXPECT_EQ(At<uint16_t>(r, 6), 0u);       // MinorNum
  EXPECT_EQ(At<uint16_t>(r, 8), 0xFFFFu);  // Language TWLG_USERLOCALE
  EXPECT_EQ(At<uint16_t>(r, 10), 1u);      // Country TWCY_USA
  EXPECT_STREQ(static_cast<const char*>(r) + 12, "Application name");
  EXPECT_EQ(At<uint16_t>(r, 46), 1u);  // ProtocolMajor
  EXPECT_EQ(At<uint16_t>(r, 48), 9u);  // ProtocolMinor
  EXPECT_EQ(At<uint32_t>(r, 50), 0x20000003u);  // SupportedGroups: control, image, DF_APP2
  EXPECT_STREQ(static_cast<const char*>(r) + 54, "Application manufacturer");
  EXPECT_STREQ(static_cast<const char*>(r) + 88, "App product family");
  EXPECT_STREQ(static_cast<const char*>(r) + 122, "App product name");
  EXPECT_EQ(id.Language(), TTwainLanguage::tlUserLocale);
  EXPECT_EQ(id.Groups(), unsigned{tgControl | tgImage});
}

TEST(TwainIdentity, FieldsConvertAsTheStandardNumbersThem) {
  TTwainIdentity id;
  id.SetLanguage(TTwainLanguage::tlDanish);
  EXPECT_EQ(At<uint16_t>(&id.Structure, 8), 0);
  id.SetLanguage(TTwainLanguage::tlEnglish);
  EXPECT_EQ(At<uint16_t>(&id.Structure, 8), 2);
  EXPECT_EQ(id.Language(), TTwainLanguage::tlEnglish);
  id.SetGroups(tgAudio);
  const uint32_t groups = id.Structure.SupportedGroups;  // packed field: read by value
  EXPECT_EQ(groups, 0x20000005u);                         // the TWAIN 2 flag stays
  id.Structure.SupportedGroups = 0;
  EXPECT_EQ(id.Groups(), unsigned{tgControl});

  // 40 characters keep their first 33 bytes and a terminating zero.
  const std::string forty(40, 'x');
  id.SetProductName(forty);
  EXPECT_EQ(id.ProductName(), std::string(33, 'x'));
  EXPECT_EQ(id.Structure.ProductName[33], 0);

  // GBK on the wire, never a split double-byte character; UTF-8 text a driver
  // sends is read as it is.
  id.SetManufacturer("扫描仪");
  EXPECT_EQ(std::string(id.Structure.Manufacturer), "\xC9\xA8\xC3\xE8\xD2\xC7");
  EXPECT_EQ(id.Manufacturer(), "扫描仪");
  id.SetProductFamily(std::string(32, 'a') + "扫");
  EXPECT_EQ(std::strlen(id.Structure.ProductFamily), 32u);
  std::strcpy(id.Structure.Version.Info, "\xE6\x89\xAB");  // UTF-8 from a driver
  EXPECT_EQ(id.VersionInfo(), "扫");

  TTwainIdentity copy;
  copy.Assign(id);
  EXPECT_EQ(std::memcmp(&copy.Structure, &id.Structure, sizeof id.Structure), 0);
}

TEST(TwainFix32, ConvertsExactlyWithHalvesToEven) {
  struct Case {
    double value;
    int16_t whole;
    uint16_t frac;
  } cases[] = {
      {200, 200, 0},       {0.5, 0, 32768},        {-0.5, -1, 32768},   {0.5 / 65536, 0, 0},
      {1.5 / 65536, 0, 2}, {-200.25, -201, 49152}, {2.5 / 65536, 0, 2}, {1e9, 32767, 65535},
  };
  for (const auto& c : cases) {
    const TW_FIX32 f = FloatToFix32(c.value);
    EXPECT_EQ(f.Whole, c.whole) << c.value;
    EXPECT_EQ(f.Frac, c.frac) << c.value;
  }
  for (double v : {200.0, 0.5, -0.5, -200.25, 1234.125})
    EXPECT_EQ(Fix32ToFloat(FloatToFix32(v)), v);
}

TEST(TwainItems, SizesAndTexts) {
  EXPECT_EQ(TwainItemSize(TWTY_INT8), 1u);
  EXPECT_EQ(TwainItemSize(TWTY_BOOL), 2u);
  EXPECT_EQ(TwainItemSize(TWTY_FIX32), 4u);
  EXPECT_EQ(TwainItemSize(TWTY_FRAME), 16u);
  EXPECT_EQ(TwainItemSize(TWTY_STR32), 34u);
  EXPECT_EQ(TwainItemSize(TWTY_STR255), 256u);
  EXPECT_EQ(TwainItemSize(TWTY_STR1024), 1026u);
  EXPECT_EQ(TwainItemSize(TWTY_UNI512), 1024u);
  EXPECT_EQ(TwainItemSize(99), 0u);

  struct Case {
    uint16_t type;
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {TWTY_INT8, {0xFB}, "-5"},
      {TWTY_UINT8, {0xC8}, "200"},
      {TWTY_INT16, {0xFE, 0xFF}, "-2"},
      {TWTY_UINT16, {0xFF, 0xFF}, "65535"},
      {TWTY_BOOL, {0x01, 0x00}, "1"},
      {TWTY_BOOL, {0xFF, 0xFF}, "65535"},
      {TWTY_INT32, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {TWTY_UINT32, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {TWTY_FIX32, {0xC8, 0x00, 0x00, 0x00}, "200.0"},
      {TWTY_FIX32, {0x00, 0x00, 0x00, 0x80}, "0.5"},
      {TWTY_FIX32, {0xFF, 0xFF, 0x00, 0x80}, "-0.5"},
      {TWTY_FRAME, std::vector<uint8_t>(16, 1), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TwainItemToStr(c.type, c.bytes.data(), c.bytes.size()), c.text) << c.type;
  }
  char str[34] = "\xD6\xD0\xCE\xC4";  // GBK
  EXPECT_EQ(TwainItemToStr(TWTY_STR32, str, sizeof str), "中文");
  // An item shorter than its type reads as nothing.
  const uint8_t one = 1;
  EXPECT_EQ(TwainItemToStr(TWTY_UINT32, &one, 1), "");
}

// A manager's memory functions whose handles are not the blocks themselves:
// each handle is a slot that holds the block's address, as some platforms'
// managers hand out handles.
struct SlotMemory {
  static inline int allocated = 0, freed = 0, locks = 0, unlocks = 0;
  static TW_HANDLE Alloc(TW_UINT32 size) {
    ++allocated;
    auto* slot = new void*(std::malloc(size));
    std::memset(*slot, 0x5A, size);  // not zero-filled
    return slot;
  }
  static void Free(TW_HANDLE h) {
    ++freed;
    std::free(*static_cast<void**>(h));
    delete static_cast<void**>(h);
  }
  static TW_MEMREF Lock(TW_HANDLE h) {
    ++locks;
    return *static_cast<void**>(h);
  }
  static void Unlock(TW_HANDLE) { ++unlocks; }
};

TEST(TwainContainers, BuiltWithTheStandardLayoutInTheMemoryGiven) {
  // The C heap, and the functions of a manager (DAT_ENTRYPOINT).
  TW_ENTRYPOINT entry{};
  entry.DSM_MemAllocate = &SlotMemory::Alloc;
  entry.DSM_MemFree = &SlotMemory::Free;
  entry.DSM_MemLock = &SlotMemory::Lock;
  entry.DSM_MemUnlock = &SlotMemory::Unlock;
  for (const TwainMemory& memory : {TwainMemory(), TwainMemory::FromEntryPoint(entry)}) {
    SCOPED_TRACE(memory.FromManager());
    auto bytes = [&](TW_HANDLE h, std::size_t n) {
      std::size_t size = 0;
      const uint8_t* p = memory.Lock(h, size);
      std::vector<uint8_t> out(p, p + n);
      memory.Unlock(h);
      return out;
    };
    const uint16_t off = 0;
    TW_HANDLE h = BuildOneValue(TWTY_BOOL, &off, memory);
    EXPECT_EQ(bytes(h, 6), (std::vector<uint8_t>{6, 0, 0, 0, 0, 0}));
    memory.Free(h);
    const TW_FIX32 dpi = FloatToFix32(200);
    h = BuildOneValue(TWTY_FIX32, &dpi, memory);
    EXPECT_EQ(bytes(h, 6), (std::vector<uint8_t>{7, 0, 0xC8, 0, 0, 0}));
    memory.Free(h);

    h = BuildRange(TWTY_FIX32, 1, 2, 3, 4, memory);
    EXPECT_EQ(bytes(h, 22), (std::vector<uint8_t>{7, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3,
                                                  0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
    memory.Free(h);

    const uint16_t units[] = {0, 1, 5};
    h = BuildEnumeration(TWTY_UINT16, 2, {&units[0], &units[1], &units[2]}, memory);
    EXPECT_EQ(bytes(h, 20), (std::vector<uint8_t>{4, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 1, 0, 5, 0}));
    memory.Free(h);

    h = BuildArray(TWTY_UINT16, {&units[1], &units[2]}, memory);
    EXPECT_EQ(bytes(h, 10), (std::vector<uint8_t>{4, 0, 2, 0, 0, 0, 1, 0, 5, 0}));
    memory.Free(h);
  }
  // Every block went back through the manager's functions, every lock was undone.
  EXPECT_EQ(SlotMemory::allocated, 5);
  EXPECT_EQ(SlotMemory::freed, 5);
  EXPECT_EQ(SlotMemory::locks, SlotMemory::unlocks);
}

TEST(TwainContainers, HandlesAreReadWithinTheirBlock) {
  const TwainMemory heap;
  const uint16_t units[] = {0, 1, 5};
  TW_HANDLE h = BuildEnumeration(TWTY_UINT16, 2, {&units[0], &units[1], &units[2]});
  {
    const TwainLockedHandle locked(heap, h);
    ASSERT_GE(locked.Bytes().size(), 20u);
    auto e = ReadContainer(TWON_ENUMERATION, locked.Data(), locked.Bytes().size());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Texts(), (std::vector<std::string>{"0", "1", "5"}));
    EXPECT_EQ(e->currentIndex, 2u);
  }
  heap.Free(h);
  // A handle whose lock gives another address has no size we could trust.
  TW_ENTRYPOINT entry{};
  entry.DSM_MemAllocate = &SlotMemory::Alloc;
  entry.DSM_MemFree = &SlotMemory::Free;
  entry.DSM_MemLock = &SlotMemory::Lock;
  entry.DSM_MemUnlock = &SlotMemory::Unlock;
  const TwainMemory slots = TwainMemory::FromEntryPoint(entry);
  h = BuildOneValue(TWTY_BOOL, &units[1], slots);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(TwainLockedHandle(slots, h).Bytes().empty());
  slots.Free(h);
}

TEST(TwainContainers, ReadingRefusesContainersLargerThanTheirBlock) {
  std::vector<uint8_t> e = {4, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_FALSE(ReadContainer(TWON_ENUMERATION, e.data(), e.size()));
  std::vector<uint8_t> a = {4, 0, 3, 0, 0, 0, 1, 0, 2, 0};  // three items, room for two
  EXPECT_FALSE(ReadContainer(TWON_ARRAY, a.data(), a.size()));
  a[2] = 2;
  EXPECT_TRUE(ReadContainer(TWON_ARRAY, a.data(), a.size()));
  std::vector<uint8_t> one = {0x2A, 0, 1, 0, 0, 0};  // unknown item type
  EXPECT_FALSE(ReadContainer(TWON_ONEVALUE, one.data(), one.size()));
  std::vector<uint8_t> range(21, 0);
  range[0] = 7;
  EXPECT_FALSE(ReadContainer(TWON_RANGE, range.data(), range.size()));
  EXPECT_FALSE(ReadContainer(42, one.data(), one.size()));
}

TEST(TwainUtils, PathPiecesAndPointerList) {
  EXPECT_EQ(LastDelimiterPos("", "/"), 0u);
  EXPECT_EQ(LastDelimiterPos("abc", "/"), 3u);
  EXPECT_EQ(LastDelimiterPos("/usr/lib/x", "/"), 9u);
  EXPECT_EQ(ExtractDirectoryPart("/usr/lib/libtwaindsm.so"), "/usr/lib/");
  std::string s = "/opt";
  IncludeTrailingPathDelimiter(s);
  IncludeTrailingPathDelimiter(s);
  EXPECT_EQ(s, "/opt/");

  TPointerList list;
  int items[300];
  for (int i = 0; i < 300; ++i) {
    list.Add(&items[i]);
    if (i == 10) {
      EXPECT_EQ(list.Capacity(), 20u);
    }
  }
  EXPECT_EQ(list.Count(), 300u);
  EXPECT_EQ(list.GetItem(299), &items[299]);  // no 256-item limit
  EXPECT_EQ(list.GetItem(300), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Capacity(), 10u);
}

// ---- packed DIBs ---------------------------------------------------------------

struct DibFields {
  int32_t width = 3;
  int32_t height = 2;
  uint16_t bits = 8;
  uint32_t clrUsed = 0;
  uint32_t sizeImage = 0;
  int tableEntries = 256;
  int32_t ppm = 7874;
  int dropBytes = 0;
};

// The colour table holds `colours`, then blue i, green 2i, red 255 - i for
// entry i.
std::vector<uint8_t> MakeDib(const DibFields& s, const std::vector<uint8_t>& rowsBottomUp,
                             const std::vector<PaletteEntry>& colours = {}) {
  std::vector<uint8_t> d(40 + s.tableEntries * 4, 0);
  auto put32 = [&](std::size_t o, uint32_t v) { std::memcpy(&d[o], &v, 4); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(s.width));
  put32(8, static_cast<uint32_t>(s.height));
  d[12] = 1;
  d[14] = static_cast<uint8_t>(s.bits);
  put32(20, s.sizeImage);
  put32(24, static_cast<uint32_t>(s.ppm));
  put32(28, static_cast<uint32_t>(s.ppm));
  put32(32, s.clrUsed);
  for (int i = 0; i < s.tableEntries; ++i) {
    d[40 + i * 4] = static_cast<uint8_t>(i);          // blue
    d[40 + i * 4 + 1] = static_cast<uint8_t>(i * 2);  // green
    d[40 + i * 4 + 2] = static_cast<uint8_t>(255 - i);
    if (static_cast<std::size_t>(i) < colours.size()) {
      const PaletteEntry c = colours[static_cast<std::size_t>(i)];
      d[40 + i * 4] = c.blue;
      d[40 + i * 4 + 1] = c.green;
      d[40 + i * 4 + 2] = c.red;
    }
  }
  d.insert(d.end(), rowsBottomUp.begin(), rowsBottomUp.end());
  d.resize(d.size() - static_cast<std::size_t>(s.dropBytes));
  return d;
}

TEST(TwainDibImport, PaletteCountComesFromClrUsedAsAColourCount) {
  // 8-bit, 3 x 2, rows bottom-up, each padded to 4 bytes.
  const std::vector<uint8_t> rows = {4, 5, 6, 0, 1, 2, 3, 0};
  for (uint32_t clrUsed : {0u, 256u, 7u}) {
    DibFields s;
    s.clrUsed = clrUsed;
    s.tableEntries = clrUsed == 0 ? 256 : static_cast<int>(clrUsed);
    Bitmap b;
    const auto r = ImportPackedDib(MakeDib(s, rows), b);
    ASSERT_TRUE(r.ok) << clrUsed << r.error;
    EXPECT_EQ(b.Format(), PixelFormat::pf8bit);
    EXPECT_EQ(b.Row(0)[0], 1);  // the top row is the last one stored
    EXPECT_EQ(b.Row(1)[2], 6);
    EXPECT_EQ(b.Palette()[3], (PaletteEntry{252, 6, 3}));
    EXPECT_EQ(r.dpi, 200);
    EXPECT_EQ(b.XPixelsPerMetre(), 7874);
  }
}

TEST(TwainDibImport, RefusesHeadersThatDoNotFitTheData) {
  const std::vector<uint8_t> rows = {4, 5, 6, 0, 1, 2, 3, 0};
  struct Case {
    const char* name;
    DibFields fields;
    bool ok;
  } cases[] = {
      {"biSizeImage larger than the data", {3, 2, 8, 0, 1u << 30, 256, 7874, 0}, true},
      {"biSizeImage exact", {3, 2, 8, 0, 8, 256, 7874, 0}, true},
      {"last row without its padding", {3, 2, 8, 0, 0, 256, 7874, 1}, true},
      {"pixels truncated", {3, 2, 8, 0, 0, 256, 7874, 2}, false},
      {"table larger than 2^bits", {3, 2, 8, 257, 0, 256, 7874, 0}, false},
      {"16 bits per pixel", {3, 2, 16, 0, 0, 0, 7874, 0}, false},
      {"zero width", {0, 2, 8, 0, 0, 256, 7874, 0}, false},
      {"huge height", {3, 1 << 30, 8, 0, 0, 256, 7874, 0}, false},
      {"huge image within dimension limits", {100000, 100000, 24, 0, 0, 0, 7874, 0}, false},
  };
  for (const auto& c : cases) {
    Bitmap b;
    EXPECT_EQ(ImportPackedDib(MakeDib(c.fields, rows), b).ok, c.ok) << c.name;
  }
  Bitmap b;
  EXPECT_FALSE(ImportPackedDib({}, b).ok);
  std::vector<uint8_t> odd(40, 0);
  odd[0] = 41;
  EXPECT_FALSE(ImportPackedDib(odd, b).ok);
}

TEST(TwainDibImport, BilevelLeavesWithOneAsBlackAndFourBitsBecomeEight) {
  // 1-bit, 10 x 1, palette {black, white}: bit 0 is black.
  DibFields s;
  s.width = 10;
  s.height = 1;
  s.bits = 1;
  s.tableEntries = 2;
  auto dib = MakeDib(s, {0b10110000, 0b01111111, 0, 0});
  dib[40] = dib[41] = dib[42] = 0;    // entry 0 black
  dib[44] = dib[45] = dib[46] = 255;  // entry 1 white
  Bitmap b;
  ASSERT_TRUE(ImportPackedDib(dib, b).ok);
  EXPECT_EQ(b.Palette(), BilevelPalette());
  EXPECT_EQ(b.Row(0)[0], 0b01001111);
  EXPECT_EQ(b.Row(0)[1], 0b10000000);  // padding bits stay clear

  DibFields f;
  f.width = 3;
  f.height = 1;
  f.bits = 4;
  f.tableEntries = 16;
  ASSERT_TRUE(ImportPackedDib(MakeDib(f, {0x1F, 0x20, 0, 0}), b).ok);
  EXPECT_EQ(b.Format(), PixelFormat::pf8bit);
  EXPECT_EQ(b.Row(0)[0], 1);
  EXPECT_EQ(b.Row(0)[1], 15);
  EXPECT_EQ(b.Row(0)[2], 2);
  EXPECT_EQ(b.Palette()[15], (PaletteEntry{240, 30, 15}));
}

TEST(TwainMemoryStrips, RowsContinueAcrossStripsAndHonourBytesPerRow) {
  // 24-bit RGB, 5 x 3: 15 pixel bytes a row, sent unpadded (15) and padded (16).
  for (uint32_t bpr : {15u, 16u, 0u}) {
    const uint32_t rowLen = bpr == 0 ? 16 : bpr;
    std::vector<uint8_t> stream;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        stream.insert(stream.end(), {static_cast<uint8_t>(10 * y + x), 7, 200});
      }
      stream.resize(stream.size() + (rowLen - 15), 0xEE);
    }
    stream.insert(stream.end(), 9, 0x55);  // surplus after the last row
    MemoryImageAssembler a;
    std::string error;
    ASSERT_TRUE(a.Begin(5, 3, 24, true, {}, error));
    int rows = 0;
    for (std::size_t pos = 0; pos < stream.size(); pos += 7) {  // strips end mid-row
      rows += a.AddStrip(stream.data() + pos, std::min<std::size_t>(7, stream.size() - pos), bpr);
    }
    EXPECT_EQ(rows, 3);
    Bitmap b = a.Finish();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(b.PixelColour(x, y), (PaletteEntry{static_cast<uint8_t>(10 * y + x), 7, 200}))
            << bpr << " " << x << "," << y;
      }
    }
  }
}

TEST(TwainMemoryStrips, RefusesSizesItCannotHold) {
  MemoryImageAssembler a;
  std::string error;
  EXPECT_FALSE(a.Begin(0, 10, 8, false, {}, error));
  EXPECT_FALSE(a.Begin(10, -1, 8, false, {}, error));
  EXPECT_FALSE(a.Begin(10, 10, 16, false, {}, error));
  EXPECT_FALSE(a.Begin(100000, 100000, 24, true, {}, error));
  EXPECT_FALSE(a.Begin(1000, 1000, 8, false, {}, error, 1000));
  ASSERT_TRUE(a.Begin(9, 2, 1, false, {kBlack, kWhite}, error));
  const uint8_t data[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF};
  EXPECT_EQ(a.AddStrip(data, sizeof data, 0xFFFFFFFF), 2);
  Bitmap b = a.Finish();
  // Chocolate: 0 was black; now bit 1 is black, the padding bits are clear.
  EXPECT_EQ(b.Row(0)[0], 0xFF);
  EXPECT_EQ(b.Row(0)[1], 0x00);
  EXPECT_EQ(b.Row(1)[0], 0x00);
  EXPECT_EQ(b.Row(1)[1], 0x80);
}

// ---- 4-bit images -------------------------------------------------------------

// The pixel at (x, y) of the 4-bit (or `bits`-bit) test images, and the
// images' palette.
uint8_t Sample(int x, int y, int bits = 4) {
  return static_cast<uint8_t>((x * 3 + y * 5 + x / 7) % (1 << bits));
}

std::vector<PaletteEntry> SixteenColours() {
  std::vector<PaletteEntry> p;
  for (int i = 0; i < 16; ++i) {
    p.push_back({static_cast<uint8_t>(255 - i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(i)});
  }
  return p;
}

// Row y packed 8 / `bits` pixels a byte (the leftmost in the high bits),
// padded with zeros to `length` bytes.
std::vector<uint8_t> PackedRow(int width, int y, std::size_t length, int bits = 4) {
  std::vector<uint8_t> row(length, 0);
  const int perByte = 8 / bits;
  for (int x = 0; x < width; ++x) {
    row[x / perByte] |= static_cast<uint8_t>(Sample(x, y, bits) << (8 - bits * (x % perByte + 1)));
  }
  return row;
}

// Reports the first pixel of an 8-bit bitmap whose byte is not want(x, y).
template <typename Want>
void ExpectBytes(const Bitmap& b, Want want) {
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (b.Row(y)[x] != want(x, y)) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(b.Row(y)[x]) << ", not "
                      << int(want(x, y));
        return;
      }
    }
  }
}

// The palette indexes and colours a 4-bit image must arrive with; rows from
// `rowsDone` on were never delivered and stay at index 0.
void ExpectFourBitImage(const Bitmap& b, int width, int height, int rowsDone = -1) {
  ASSERT_EQ(b.Format(), PixelFormat::pf8bit);
  ASSERT_EQ(b.Width(), width);
  ASSERT_EQ(b.Height(), height);
  std::vector<PaletteEntry> palette = SixteenColours();
  palette.resize(256, kBlack);
  EXPECT_EQ(b.Palette(), palette);
  if (rowsDone < 0) rowsDone = height;
  ExpectBytes(b, [&](int x, int y) { return y < rowsDone ? Sample(x, y) : 0; });
}

TEST(TwainFourBitImport, DibsOfOddWidthsAndBothRowOrdersSpreadToPaletteIndexes) {
  for (const int width : {1, 2, 3, 7, 8, 9, 31, 2001}) {
    for (const bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << width << (topDown ? " top-down" : " bottom-up"));
      const int height = 5;
      const std::size_t stride = (static_cast<std::size_t>(width) * 4 + 31) / 32 * 4;
      std::vector<uint8_t> rows;
      for (int i = 0; i < height; ++i) {
        const auto row = PackedRow(width, topDown ? i : height - 1 - i, stride);
        rows.insert(rows.end(), row.begin(), row.end());
      }
      DibFields f;
      f.width = width;
      f.height = topDown ? -height : height;
      f.bits = 4;
      f.tableEntries = 16;
      Bitmap b(3, 3, PixelFormat::pf24bit);  // a previous page of another kind
      const auto r = ImportPackedDib(MakeDib(f, rows), b);
      ASSERT_TRUE(r.ok) << r.error;
      ExpectFourBitImage(b, width, height);
      // Again into the bitmap just made, as pages of one scan are.
      std::fill(b.Bytes().begin(), b.Bytes().end(), uint8_t{0xEE});
      ASSERT_TRUE(ImportPackedDib(MakeDib(f, rows), b).ok);
      ExpectFourBitImage(b, width, height);
    }
  }
}

TEST(TwainFourBitImport, MemoryStripsEndingInsideRowsSpreadToPaletteIndexes) {
  struct Case {
    int width;
    uint32_t bytesPerRow;  // 0: the padded length
    std::size_t strip;     // bytes of each strip
    int rowsSent;          // rows delivered before the transfer ends
  } cases[] = {
      {1, 0, 3, 4},     {3, 2, 1, 4},    {7, 4, 5, 4},       {7, 9, 4, 4},
      {9, 0, 7, 4},     {2001, 0, 333, 4}, {2001, 1001, 4096, 4},
      {7, 0, 5, 2},     {2001, 0, 333, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " bytesPerRow " << c.bytesPerRow << " strip "
                                    << c.strip << " rows " << c.rowsSent);
    const int height = 4;
    const std::size_t length =
        c.bytesPerRow != 0 ? c.bytesPerRow : (static_cast<std::size_t>(c.width) * 4 + 31) / 32 * 4;
    std::vector<uint8_t> stream;
    for (int y = 0; y < c.rowsSent; ++y) {
      auto row = PackedRow(c.width, y, length);
      std::fill(row.begin() + (c.width + 1) / 2, row.end(), uint8_t{0xEE});  // padding
      stream.insert(stream.end(), row.begin(), row.end());
    }
    if (c.rowsSent < height) stream.push_back(0xAB);  // half a row, then the transfer ends
    MemoryImageAssembler a;
    std::string error;
    ASSERT_TRUE(a.Begin(c.width, height, 4, false, SixteenColours(), error)) << error;
    int rows = 0;
    for (std::size_t pos = 0; pos < stream.size(); pos += c.strip) {
      rows += a.AddStrip(stream.data() + pos, std::min(c.strip, stream.size() - pos), c.bytesPerRow);
      EXPECT_EQ(a.RowsDone(), rows);
    }
    EXPECT_EQ(rows, c.rowsSent);
    const Bitmap b = a.Finish();
    ExpectFourBitImage(b, c.width, height, c.rowsSent);
  }
}

// ---- grey of fewer than 8 bits ---------------------------------------------------

// A grey image of n bits is 2^n evenly spaced greys (its palette
// GreyRampPalette(n)): it arrives as an 8-bit grey page, each sample spread to
// its grey level under the plain grey ramp, so white stays white and the page
// is one the writers and the page analysis take as grey. A palette image of
// as few bits keeps its samples as indexes into its colours.
TEST(TwainGreyImport, MemoryStripsOfTwoAndFourBitsArriveAsGreyLevels) {
  struct Case {
    int bits;
    bool grey;             // false: a palette image of colours
    int width;
    uint32_t bytesPerRow;  // 0: the padded length
    std::size_t strip;     // bytes of each strip
    int rowsSent;          // rows delivered before the transfer ends
  } cases[] = {
      {4, true, 7, 0, 5, 4},   {4, true, 2001, 1001, 333, 4}, {4, true, 9, 0, 7, 2},
      {2, true, 1, 0, 3, 4},   {2, true, 5, 2, 1, 4},         {2, true, 7, 5, 4, 4},
      {2, true, 2003, 0, 333, 4}, {2, true, 9, 0, 4, 1},      {2, false, 7, 5, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits " << (c.grey ? "grey" : "palette")
                                    << ", width " << c.width << " bytesPerRow " << c.bytesPerRow
                                    << " strip " << c.strip << " rows " << c.rowsSent);
    const int height = 4;
    const std::size_t pixelBytes = (static_cast<std::size_t>(c.width) * c.bits + 7) / 8;
    const std::size_t length = c.bytesPerRow != 0
                                   ? c.bytesPerRow
                                   : (static_cast<std::size_t>(c.width) * c.bits + 31) / 32 * 4;
    std::vector<uint8_t> stream;
    for (int y = 0; y < c.rowsSent; ++y) {
      auto row = PackedRow(c.width, y, length, c.bits);
      std::fill(row.begin() + static_cast<std::ptrdiff_t>(pixelBytes), row.end(), uint8_t{0xEE});
      stream.insert(stream.end(), row.begin(), row.end());
    }
    if (c.rowsSent < height) stream.push_back(0xAB);  // half a row, then the transfer ends
    const std::vector<PaletteEntry> palette = c.grey ? GreyRampPalette(c.bits) : SixteenColours();
    MemoryImageAssembler a;
    std::string error;
    ASSERT_TRUE(a.Begin(c.width, height, c.bits, false, palette, error)) << error;
    int rows = 0;
    for (std::size_t pos = 0; pos < stream.size(); pos += c.strip) {
      rows += a.AddStrip(stream.data() + pos, std::min(c.strip, stream.size() - pos), c.bytesPerRow);
    }
    EXPECT_EQ(rows, c.rowsSent);
    const Bitmap b = a.Finish();
    ASSERT_EQ(b.Format(), PixelFormat::pf8bit);
    ASSERT_EQ(b.Width(), c.width);
    if (c.grey) {
      EXPECT_TRUE(b.HasGreyRampPalette());
    } else {
      std::vector<PaletteEntry> padded = palette;
      padded.resize(256, kBlack);
      EXPECT_EQ(b.Palette(), padded);
    }
    const int top = (1 << c.bits) - 1;
    ExpectBytes(b, [&](int x, int y) {
      const int sample = Sample(x, y, c.bits);
      return y >= c.rowsSent ? 0 : c.grey ? sample * 255 / top : sample;
    });
  }
}

// A 4-bit DIB whose colour table holds greys only, in any order, arrives as
// grey levels too; samples beyond a short table are black, as the bitmap's
// palette pads it.
TEST(TwainGreyImport, FourBitDibsWithATableOfGreysArriveAsGreyLevels) {
  std::vector<PaletteEntry> whiteFirst = GreyRampPalette(4);
  std::reverse(whiteFirst.begin(), whiteFirst.end());
  std::vector<PaletteEntry> shortTable = GreyRampPalette(4);
  shortTable.resize(5);
  struct Case {
    const char* name;
    std::vector<PaletteEntry> table;
  } cases[] = {
      {"black first", GreyRampPalette(4)},
      {"white first", whiteFirst},
      {"five entries", shortTable},
  };
  const int width = 13, height = 3;
  const std::size_t stride = (static_cast<std::size_t>(width) * 4 + 31) / 32 * 4;
  std::vector<uint8_t> rows;
  for (int i = 0; i < height; ++i) {
    const auto row = PackedRow(width, height - 1 - i, stride);  // bottom-up
    rows.insert(rows.end(), row.begin(), row.end());
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DibFields f;
    f.width = width;
    f.height = height;
    f.bits = 4;
    f.tableEntries = static_cast<int>(c.table.size());
    f.clrUsed = static_cast<uint32_t>(c.table.size());
    Bitmap b;
    const auto r = ImportPackedDib(MakeDib(f, rows, c.table), b);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(b.Format(), PixelFormat::pf8bit);
    EXPECT_TRUE(b.HasGreyRampPalette());
    ExpectBytes(b, [&](int x, int y) {
      const std::size_t sample = Sample(x, y);
      return sample < c.table.size() ? c.table[sample].red : 0;
    });
  }
}

// An import holds its bitmap and nothing more than a row of the source at
// once, whether rows arrive or not; the cap counts all of that. Taking the
// image out of the assembler costs no further memory.
TEST(TwainFourBitImport, AnImportHoldsNoMoreThanItsCapAtItsPeak) {
  const int width = 4001, height = 600;
  const std::size_t bitmapBytes = Bitmap::StrideFor(width, PixelFormat::pf8bit) * height;
  for (const int bits : {2, 4, 8}) {
    for (const bool rowsArrive : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, rows " << (rowsArrive ? "sent" : "none"));
      const std::size_t srcRow = (static_cast<std::size_t>(width) * bits + 7) / 8;
      const uint64_t cap = bitmapBytes + srcRow;
      MemoryImageAssembler a;
      std::string error;
      EXPECT_FALSE(a.Begin(width, height, bits, false, SixteenColours(), error, cap - 1));
      const std::vector<uint8_t> row(srcRow, 0x5A);
      const std::size_t filling = PeakBytesOf([&] {
        ASSERT_TRUE(a.Begin(width, height, bits, false, SixteenColours(), error, cap)) << error;
        for (int y = 0; rowsArrive && y < height; ++y) a.AddStrip(row.data(), row.size(), static_cast<uint32_t>(srcRow));
      });
      EXPECT_LE(filling, cap);
      ASSERT_EQ(a.Complete(), rowsArrive);
      Bitmap b;
      EXPECT_EQ(PeakBytesOf([&] { b = a.Finish(); }), 0u);
      EXPECT_EQ(b.Width(), width);
      // The last pixel (4000, the first of its byte) of rows of 0x5A bytes.
      const int last = bits == 2 ? 0x01 : bits == 4 ? 0x05 : 0x5A;
      EXPECT_EQ(b.Row(height - 1)[width - 1], rowsArrive ? last : 0);
    }
  }
  // A native transfer's DIB: the bitmap alone (the DIB is the caller's).
  DibFields f;
  f.width = width;
  f.height = height;
  f.bits = 4;
  f.tableEntries = 16;
  const std::size_t dibStride = (static_cast<std::size_t>(width) * 4 + 31) / 32 * 4;
  const auto dib = MakeDib(f, std::vector<uint8_t>(dibStride * height, 0x5A));
  EXPECT_FALSE([&] {
    Bitmap b;
    return ImportPackedDib(dib, b, bitmapBytes - 1).ok;
  }());
  Bitmap b;
  const std::size_t peak = PeakBytesOf([&] { ASSERT_TRUE(ImportPackedDib(dib, b, bitmapBytes).ok); });
  EXPECT_LE(peak, bitmapBytes);
  EXPECT_EQ(b.Row(0)[width - 1], 0x05);
}

}  // namespace
}  // namespace pagrin
