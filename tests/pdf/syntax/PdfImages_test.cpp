// PDF image objects: the dictionaries and data each filter writes for each
// pixel format, decoding back into bitmaps, the seal's masked image, the JPEG
// wrapper, and outside tools (djpeg, jbig2dec, qpdf, pdfimages, pdftoppm) on
// the data and on a small PDF built from the objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Errors.h"
#include "MyJbig2Codec.h"
#include "MyZLib.h"
#include "VuZUVParser.h"
#include "VuZUVTypes.h"
#include "Bitmap.h"
#include "JpegImage.h"
#include "pdf/Jbig2PageTestSupport.h"
#include "pdf/PdfTestSupport.h"

// jpeglib.h needs FILE and size_t declared first (cstdio above).
#include <jpeglib.h>

using namespace pagrin;
using namespace std::string_literals;
using pagrin::test::Parse;
using pagrin::test::Written;
namespace fs = std::filesystem;
namespace tp = pagrin::test;

namespace {

using PF = pagrin::PixelFormat;

// Owns a fresh directory under the system temp path for the life of one test; the outside tools
// write their input and output files here, and the destructor removes the whole tree.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must sit in a writable buffer
    // such as the string's own data.
    std::string tmpl = (fs::temp_directory_path() / "pdfimages.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload of remove_all reports failure through ec instead of throwing, so a
    // failed cleanup cannot throw out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Joins a file name onto the directory, giving paths like dir / "img.jpg" for the shell commands
  // built in the tests.
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A 1-bit picture in normal form (bit 1 = black): a frame, a diagonal and a
// few blocks, so that rows and columns differ.
Bitmap BilevelPicture(int w, int h) {
  Bitmap b(w, h, PF::pf1bit);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Ink is the one-pixel frame, the main diagonal, and in the left half only, a checker of
      // 5-by-3 cells where (x / 5 + y / 3) % 4 == 0. No row or column is a copy of another, so
      // swapped axes or mirrored rows would show.
      const bool ink = x == 0 || y == 0 || x == w - 1 || y == h - 1 || x == y ||
                       ((x / 5 + y / 3) % 4 == 0 && x < w / 2);
      b.SetBit(x, y, ink);
    }
  }
  // 200 dpi is what the JBIG2 round trip reads back as 7874 pixels per metre (200 / 0.0254,
  // rounded).
  b.SetDpi(200, 200);
  return b;
}

// The same picture with the other polarity: palette {black, white}, bit 0 = black.
Bitmap InvertedPolarity(const Bitmap& normal) {
  // Every byte is inverted, padding bits included, and palette index 0 becomes black. Each pixel
  // keeps its colour, but the bit for ink is now 0.
  Bitmap b = normal;
  for (int y = 0; y < b.Height(); ++y) {
    for (std::size_t i = 0; i < b.RowBytes(); ++i) b.Row(y)[i] = static_cast<uint8_t>(~b.Row(y)[i]);
  }
  b.SetPalette({kBlack, kWhite});
  return b;
}

// Smooth colours (JPEG-friendly), blue, green, red bytes.
Bitmap ColourPicture(int w, int h) {
  Bitmap b(w, h, PF::pf24bit);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.Row(y) + 3 * x;
      // The rows hold blue, green, red bytes. Blue rises with y and red with x, and green stays
      // flat, so a swap of red and blue would show in any comparison.
      p[0] = static_cast<uint8_t>(40 + 150 * y / h);  // blue
      p[1] = static_cast<uint8_t>(90);                // green
      p[2] = static_cast<uint8_t>(20 + 200 * x / w);  // red
    }
  }
  return b;
}

Bitmap GreyPicture(int w, int h) {
  Bitmap b(w, h, PF::pf8bit);  // grey ramp palette
  for (int y = 0; y < h; ++y) {
    // Each value is (7x + 3y) mod 256, so neighbouring pixels differ by small steps across the
    // grey ramp palette.
    for (int x = 0; x < w; ++x) b.Row(y)[x] = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
  }
  return b;
}

// An 8-bit bitmap with a colour palette.
Bitmap PalettePicture(int w, int h) {
  Bitmap b(w, h, PF::pf8bit);
  std::vector<PaletteEntry> pal(256);
  for (int i = 0; i < 256; ++i) {
    // Entry i is (i, 255 - i, i / 2), so every index has its own colour and a palette lookup
    // mistake changes the pixel.
    pal[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  }
  b.SetPalette(pal);
  for (int y = 0; y < h; ++y) {
    // The index x * 11 + y wraps modulo 256 through the cast, so wide pictures reuse palette
    // entries.
    for (int x = 0; x < w; ++x) b.Row(y)[x] = static_cast<uint8_t>(x * 11 + y);
  }
  return b;
}

std::string Inflated(const TMemoryStream& data) {
  // Returns the stream's bytes as they stand without decoding them. The tests call it on streams
  // filled by LoadFromBitmap, whose bytes are compared as raw samples.
  return data.ToString();
}

std::string SizeKeys(int w, int h) {
  // Gives the /Height and /Width keys in the order the writer emits them, for building expected
  // dictionary text.
  return "/Height " + std::to_string(h) + "/Width " + std::to_string(w);
}

// --- dictionaries and data per filter and format ---------------------------------------

TEST(SuperImage, NewImageIsAnEmptyXObject) {
  TVuZUVSuperImage img;
  // A new image has only /Type and /Subtype, no filter and no pixel format, and quality 65 as its
  // starting value.
  EXPECT_EQ(Written(*img.Attributes()), "<</Type/XObject/Subtype/Image>>");
  EXPECT_EQ(img.FilterType(), ftUnSupport);
  EXPECT_EQ(img.JPEGQuality(), 65);
  EXPECT_FALSE(img.JBIG2PDFStyle());
  EXPECT_EQ(img.PixelFormatBits(), 0);
}

TEST(SuperImage, DictionaryPerFilterAndFormat) {
  const int w = 37, h = 23;
  const Bitmap bilevel = BilevelPicture(w, h);
  const Bitmap grey = GreyPicture(w, h);
  const Bitmap palette = PalettePicture(w, h);
  const Bitmap colour = ColourPicture(w, h);
  // The 32-bit source is the 24-bit colour picture with a fourth byte per pixel. Its recorded bits
  // stay 0 in the cases below, even under FlateDecode.
  const Bitmap colour32 = colour.ConvertedTo(PF::pf32bit);
  struct Case {
    const char* name;
    const Bitmap* bmp;
    TVuZUVFilterTypes filter;
    std::string dict;  // without /Length
    int bits;          // recorded bits per pixel
  };
  const std::string size = SizeKeys(w, h);
  const std::string plain = "<</Type/XObject/Subtype/Image";
  // Each case pairs a filter with a pixel format. The dictionary holds /Filter, /BitsPerComponent,
  // /ColorSpace and the size only when the filter can encode that format. Grey under DCT is still
  // declared DeviceRGB, matching the three-component JFIF checked in the DCT test.
  const Case cases[] = {
      {"jbig2 1-bit", &bilevel, ftJBIG2Decode,
       plain + "/Filter/JBIG2Decode/BitsPerComponent 1/ColorSpace/DeviceGray" + size, 1},
      {"dct 24-bit", &colour, ftDCTDecode,
       plain + "/Filter/DCTDecode/BitsPerComponent 8/ColorSpace/DeviceRGB" + size, 24},
      {"dct 8-bit", &grey, ftDCTDecode,
       plain + "/Filter/DCTDecode/BitsPerComponent 8/ColorSpace/DeviceRGB" + size, 8},
      {"flate 1-bit", &bilevel, ftFlateDecode,
       plain + "/Filter/FlateDecode/BitsPerComponent 1/ColorSpace/DeviceGray" + size, 1},
      {"flate grey", &grey, ftFlateDecode,
       plain + "/Filter/FlateDecode/BitsPerComponent 8/ColorSpace/DeviceGray" + size, 8},
      {"flate palette", &palette, ftFlateDecode,
       plain + "/Filter/FlateDecode/BitsPerComponent 8/ColorSpace/DeviceRGB" + size, 8},
      {"flate 24-bit", &colour, ftFlateDecode,
       plain + "/Filter/FlateDecode/BitsPerComponent 8/ColorSpace/DeviceRGB" + size, 24},
      {"flate 32-bit", &colour32, ftFlateDecode,
       plain + "/Filter/FlateDecode/BitsPerComponent 8/ColorSpace/DeviceRGB" + size, 0},
      // A filter that does not fit the bitmap encodes nothing.
      {"dct 1-bit", &bilevel, ftDCTDecode, plain, 1},
      {"dct 32-bit", &colour32, ftDCTDecode, plain, 0},
      {"jbig2 8-bit", &grey, ftJBIG2Decode, plain, 8},
      {"jpx 24-bit", &colour, ftJPXDecode, plain, 24},
      {"unsupported", &colour, ftUnSupport, plain, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVuZUVSuperImage img;
    // The quality argument 50 is recorded even for filters that ignore it, which the JPEGQuality
    // check below relies on.
    img.LoadFromBitmap(*c.bmp, c.filter, 50);
    EXPECT_EQ(img.FilterType(), c.filter);
    EXPECT_EQ(img.PixelFormatBits(), c.bits);
    EXPECT_EQ(img.JPEGQuality(), 50);
    // A case counts as encoded exactly when its expected dictionary has more than the plain /Type
    // and /Subtype, and only then may the stream hold bytes.
    const bool encoded = c.dict != plain;
    EXPECT_EQ(img.Stream().Size() > 0, encoded);
    // What the PDF writer produces: /Length is the stored (compressed) size.
    TMemoryStream out;
    img.WriteToStream(out);
    const std::string text = out.ToString();
    const std::size_t streamAt = text.find(">>stream\r\n");
    ASSERT_NE(streamAt, std::string::npos);
    // The stored data lies between ">>stream\r\n" (10 characters) and "\r\nendstream" (11). For
    // example, a 1000-character text with streamAt at 120 gives 1000 - 120 - 10 - 11 = 859 data
    // bytes, which /Length must state.
    const std::size_t dataLen = text.size() - streamAt - 10 - 11;  // "\r\nendstream"
    // streamAt + 2 keeps the closing ">>" of the dictionary, so the comparison covers the whole
    // dictionary, with /Length last.
    EXPECT_EQ(text.substr(0, streamAt + 2), c.dict + "/Length " + std::to_string(dataLen) + ">>");
    EXPECT_EQ(text.substr(text.size() - 11), "\r\nendstream");
  }
}

TEST(SuperImage, JbigDataIsTheEncoderOutputForBothPolarities) {
  const Bitmap normal = BilevelPicture(61, 40);
  TMyJbig2Enc enc;
  enc.LoadFromBitmap(normal);
  std::vector<uint8_t> expected;
  // The JBIG2 encoder run directly gives the reference bytes that the image's stream must equal.
  enc.SaveToStream(expected, true);

  TVuZUVSuperImage a, b;
  a.LoadFromBitmap(normal, ftJBIG2Decode, 50);
  b.LoadFromBitmap(InvertedPolarity(normal), ftJBIG2Decode, 50);
  EXPECT_EQ(std::vector<uint8_t>(a.Stream().Bytes().begin(), a.Stream().Bytes().end()), expected);
  // Polarity is normalised before encoding, so the inverted source must write byte-for-byte the
  // same object.
  EXPECT_EQ(Written(a), Written(b));

  // Both read back to the picture in normal form.
  for (TVuZUVSuperImage* img : {&a, &b}) {
    Bitmap back;
    img->GetBitmap(back);
    EXPECT_TRUE(Bitmap::SamePixels(back, normal));
    // 200 dpi written by BilevelPicture comes back as 7874 pixels per metre, so the resolution
    // survives the JBIG2 data.
    EXPECT_EQ(back.XPixelsPerMetre(), 7874);
  }
}

TEST(SuperImage, FlateRoundTripsEveryFormat) {
  const int w = 29, h = 17;
  const Bitmap normal = BilevelPicture(w, h);
  const Bitmap grey = GreyPicture(w, h);
  const Bitmap palette = PalettePicture(w, h);
  const Bitmap colour = ColourPicture(w, h);
  struct Case {
    const char* name;
    Bitmap source;
    Bitmap expected;
  };
  // Formats that PDF cannot hold as stored come back converted. The palette picture returns as
  // 24-bit because its dictionary is DeviceRGB. The 32-bit picture returns as its 24-bit source,
  // and the other polarity returns in normal form.
  const Case cases[] = {
      {"1-bit normal", normal, normal},
      {"1-bit other polarity", InvertedPolarity(normal), normal},
      {"8-bit grey", grey, grey},
      {"8-bit palette", palette, palette.ConvertedTo(PF::pf24bit)},
      {"24-bit", colour, colour},
      {"32-bit", colour.ConvertedTo(PF::pf32bit), colour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVuZUVSuperImage img;
    img.LoadFromBitmap(c.source, ftFlateDecode, 65);
    // Through PDF text: the object is written (compressed) and parsed back; an
    // image XObject stays encoded on load and is inflated by GetBitmap.
    VuZUVObjectPtr parsed = Parse(Written(img));
    auto* stream = dynamic_cast<TVuZUVStream*>(parsed.get());
    ASSERT_NE(stream, nullptr);
    TVuZUVSuperImage back;
    // LoadFromParentObject takes the parsed stream's attributes and still-encoded data; GetBitmap
    // does the decoding later.
    back.LoadFromParentObject(*stream);
    Bitmap decoded;
    back.GetBitmap(decoded);
    EXPECT_TRUE(Bitmap::SamePixels(decoded, c.expected));
  }
}

TEST(SuperImage, FlateDataIsValidPdfSampleOrder) {
  // 24-bit: red, green, blue per pixel; 1-bit: 0 = black under /DeviceGray.
  Bitmap colour(2, 1, PF::pf24bit);
  // The bitmap stores blue, green, red, so pixel 0 is B=1 G=2 R=3 and must leave as 3, 2, 1 in
  // PDF's red, green, blue order.
  const uint8_t bgr[] = {1, 2, 3, 4, 5, 6};
  std::copy(std::begin(bgr), std::end(bgr), colour.Row(0));
  TVuZUVSuperImage rgb;
  rgb.LoadFromBitmap(colour, ftFlateDecode, 65);
  EXPECT_EQ(Inflated(rgb.Stream()), std::string("\x03\x02\x01\x06\x05\x04", 6));

  Bitmap bilevel(10, 2, PF::pf1bit);  // normal form
  bilevel.SetBit(0, 0, true);
  bilevel.SetBit(9, 1, true);
  TVuZUVSuperImage grey;
  grey.LoadFromBitmap(bilevel, ftFlateDecode, 65);
  // Under DeviceGray, 0 is black, so ink bits are written as 0. Row 0 has ink at x=0: bits 0111
  // 1111 then 11 and six zero padding bits, giving 7F C0. Row 1 has ink at x=9: FF, then bits 10
  // and padding, giving 80.
  EXPECT_EQ(Inflated(grey.Stream()), std::string("\x7F\xC0\xFF\x80", 4));
}

TEST(SuperImage, OlderFilesWithTwentyFourBitsPerComponentStillRead) {
  // Earlier writers stored 24-bit rows as blue, green, red with
  // /BitsPerComponent 24; such rows read back as they were stored.
  const Bitmap colour = ColourPicture(7, 5);
  std::string rows;
  // Each row takes 7 pixels × 3 bytes = 21 bytes in the bitmap's blue, green, red order, with no
  // reordering, as the older writers stored it.
  for (int y = 0; y < 5; ++y) rows.append(reinterpret_cast<const char*>(colour.Row(y)), 21);
  TMemoryStream raw(rows), packed;
  // The rows are compressed here, outside the image class, so the test shows that only the
  // dictionary and data decide how they read back.
  CompressPdfStream(raw, packed, 9);
  const std::string text =
      "<</Type/XObject/Subtype/Image/Filter/FlateDecode/BitsPerComponent 24"
      "/ColorSpace/DeviceRGB/Height 5/Width 7/Length " +
      std::to_string(packed.Size()) + ">>stream\r\n" + packed.ToString() + "\r\nendstream";
  VuZUVObjectPtr parsed = Parse(text);
  TVuZUVSuperImage img;
  img.LoadFromParentObject(*dynamic_cast<TVuZUVStream*>(parsed.get()));
  Bitmap back;
  img.GetBitmap(back);
  EXPECT_TRUE(Bitmap::SamePixels(back, colour));
}

TEST(SuperImage, ParentDataIsInflatedOnce) {
  TVuZUVSuperImage source;
  source.LoadFromBitmap(GreyPicture(20, 10), ftFlateDecode, 65);
  VuZUVObjectPtr parsed = Parse(Written(source));
  auto* stream = dynamic_cast<TVuZUVStream*>(parsed.get());
  ASSERT_NE(stream, nullptr);
  // The parser leaves image streams encoded, so the first GetBitmap below is what inflates them.
  ASSERT_FALSE(stream->StreamDecoded());  // images stay encoded on load

  TVuZUVSuperImage img;
  img.LoadFromParentObject(*stream);
  // Until data is decoded, the filter type is not taken from the parent. The first GetBitmap sets
  // it to FlateDecode while inflating.
  EXPECT_EQ(img.FilterType(), ftUnSupport);
  EXPECT_FALSE(img.StreamDecoded());
  Bitmap first, second;
  img.GetBitmap(first);
  EXPECT_TRUE(img.StreamDecoded());
  EXPECT_EQ(img.FilterType(), ftFlateDecode);
  // After inflation the stream holds the raw samples: 20 × 10 grey pixels at one byte each make
  // 200 bytes.
  EXPECT_EQ(img.Stream().Size(), 200);
  img.GetBitmap(second);
  EXPECT_TRUE(Bitmap::SamePixels(first, second));

  // A parent that was already decoded is not inflated again.
  TVuZUVSuperImage fromDecoded;
  // Loading from an already decoded image carries its decoded state along, so GetBitmap must read
  // the bytes as samples, not inflate them a second time.
  fromDecoded.LoadFromParentObject(img);
  EXPECT_TRUE(fromDecoded.StreamDecoded());
  Bitmap third;
  fromDecoded.GetBitmap(third);
  EXPECT_TRUE(Bitmap::SamePixels(first, third));
}

TEST(SuperImage, DecodingByFilterKind) {
  TVuZUVSuperImage dct;
  const Bitmap colour = ColourPicture(40, 24);
  dct.LoadFromBitmap(colour, ftDCTDecode, 90);

  struct Case {
    const char* name;
    std::string filter;  // value of /Filter, or empty for none
    std::string data;
    int width, height;
    PF format;
  };
  // /Filter may be an array. CCITT, JPX and a JBIG2 stream this code cannot lay out each still
  // give a blank 1-bit bitmap of the declared size. The DCT case decodes to 24-bit even though the
  // dictionary says /BitsPerComponent 1.
  const Case cases[] = {
      {"dct in an array", "[/DCTDecode]", dct.Stream().ToString(), 40, 24, PF::pf24bit},
      {"ccitt fax", "/CCITTFaxDecode", "abc", 33, 12, PF::pf1bit},
      {"jpx", "/JPXDecode", "abc", 9, 8, PF::pf1bit},
      {"jbig2 with a foreign layout", "/JBIG2Decode", std::string(40, '\x01'), 21, 5, PF::pf1bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "<</Type/XObject/Subtype/Image/Filter" + c.filter +
                             "/BitsPerComponent 1/Width " + std::to_string(c.width) + "/Height " +
                             std::to_string(c.height) + "/Length " + std::to_string(c.data.size()) +
                             ">>stream\r\n" + c.data + "\r\nendstream";
    VuZUVObjectPtr parsed = Parse(text);
    TVuZUVSuperImage img;
    img.LoadFromParentObject(*dynamic_cast<TVuZUVStream*>(parsed.get()));
    Bitmap out;
    img.GetBitmap(out);
    EXPECT_EQ(out.Width(), c.width);
    EXPECT_EQ(out.Height(), c.height);
    EXPECT_EQ(out.Format(), c.format);
    if (c.format == PF::pf1bit) {
      // A blank bitmap of the same size is the reference, so any stray pixel written by the failed
      // decode shows here.
      EXPECT_TRUE(Bitmap::SamePixels(out, Bitmap(c.width, c.height, PF::pf1bit)));
    }
  }

  // No /Filter: the bitmap is left as it was.
  TVuZUVSuperImage none;
  // An image with no attributes at all must leave the caller's bitmap as it was, 3 × 3 here.
  Bitmap untouched(3, 3, PF::pf24bit);
  none.GetBitmap(untouched);
  EXPECT_EQ(untouched.Width(), 3);
}

TEST(SuperImage, BadSizesFailCleanly) {
  // Each dictionary lacks a usable size. The value is missing, zero, negative, not an integer, an
  // indirect reference, or so large the decode would go past the size limit. Each must raise
  // EPdfInvalidValue, not crash or allocate.
  const char* const cases[] = {
      "<</Filter/FlateDecode/BitsPerComponent 8/Height 10>>",               // no /Width
      "<</Filter/FlateDecode/BitsPerComponent 8/Width 0/Height 10>>",       // zero
      "<</Filter/CCITTFaxDecode/Width 100000/Height 100000>>",              // too large
      "<</Filter/FlateDecode/BitsPerComponent 8/Width 10 0 R/Height 10>>",  // not direct
      "<</Filter/JBIG2Decode/Width -5/Height 10>>",
      "<</Filter/CCITTFaxDecode/Width 1e30/Height 10>>",
      "<</Filter/FlateDecode/BitsPerComponent 24/Width 100000/Height 1000>>",  // over the cap
  };
  for (const char* dict : cases) {
    SCOPED_TRACE(dict);
    VuZUVObjectPtr parsed = Parse(std::string(dict) + "stream\r\nxyz\r\nendstream");
    TVuZUVSuperImage img;
    img.LoadFromParentObject(*dynamic_cast<TVuZUVStream*>(parsed.get()));
    Bitmap out;
    EXPECT_THROW(img.GetBitmap(out), EPdfInvalidValue);
  }
  // Garbage in a DCT image is a clean error, and so is a JPEG whose frame
  // header claims a picture beyond the cap (60000 x 60000 here).
  std::vector<uint8_t> huge = JpegImage::Compress(ColourPicture(8, 8), {50, false});
  // The search finds the baseline frame marker FF C0. Per the JPEG layout, bytes i+5..i+6 are the
  // height and i+7..i+8 the width, both set to EA 60 (60000).
  for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xEA;
      huge[i + 6] = huge[i + 8] = 0x60;
      break;
    }
  }
  // The first data is a start-of-image marker followed by junk. The second is a well-formed JPEG
  // whose frame header claims 60000 × 60000. Both must fail cleanly through the DCT path.
  for (const std::string& data : {"\xFF\xD8garbage"s, std::string(huge.begin(), huge.end())}) {
    VuZUVObjectPtr parsed =
        Parse("<</Filter/DCTDecode/Width 4/Height 4>>stream\r\n" + data + "\r\nendstream");
    TVuZUVSuperImage img;
    img.LoadFromParentObject(*dynamic_cast<TVuZUVStream*>(parsed.get()));
    Bitmap out;
    EXPECT_THROW(img.GetBitmap(out), EPdfInvalidValue);
  }
}

TEST(SuperImage, ShortFlateDataFillsOnlyTheRowsItHas) {
  // Data that cannot be inflated is read as it stands; rows past its end stay empty.
  const std::string data = "\x01\x02\x03\x04\x05\x06\x07";
  VuZUVObjectPtr parsed = Parse(
      "<</Filter/FlateDecode/BitsPerComponent 8/ColorSpace/DeviceGray/Width 3/Height "
      "4>>stream\r\n" +
      data + "\r\nendstream");
  TVuZUVSuperImage img;
  img.LoadFromParentObject(*dynamic_cast<TVuZUVStream*>(parsed.get()));
  Bitmap out;
  img.GetBitmap(out);
  ASSERT_EQ(out.Format(), PF::pf8bit);
  EXPECT_FALSE(img.StreamDecoded());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Row(0)), 3), "\x01\x02\x03");
  // Row 2 gets the seventh byte and two zeros, and row 3 is all zero. The short data fills
  // complete rows in order and nothing else.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Row(2)), 3), std::string("\x07\0\0", 3));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Row(3)), 3), std::string(3, '\0'));
}

// --- DCT layout and JPEG ---------------------------------------------------------------

double Psnr(const Bitmap& a, const Bitmap& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      const PaletteEntry p = a.PixelColour(x, y), q = b.PixelColour(x, y);
      // The sum covers the squared differences over red, green and blue, each compared through
      // PixelColour, so bitmaps of different formats can be compared.
      for (auto [u, v] : {std::pair{p.red, q.red}, {p.green, q.green}, {p.blue, q.blue}}) {
        sum += (u - v) * (u - v);
      }
    }
  }
  const double mse = sum / (3.0 * a.Width() * a.Height());
  // Identical pictures would divide by zero, so they return 99, above any threshold a test uses.
  // Otherwise this is 10·log10(255² / MSE); for example, an MSE of 65 gives about 30 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A binary PPM (P6) as a 24-bit bitmap.
Bitmap ReadPpm(const fs::path& file) {
  std::istringstream in(tp::ReadFileBytes(file));
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Exactly one whitespace byte separates maxval from the pixel data, and it must be consumed so
  // that the first pixel starts at the right byte.
  in.get();
  if (magic != "P6" || maxval != 255) throw std::runtime_error("not a P6 PPM");
  Bitmap b(w, h, PF::pf24bit);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      char rgb[3];
      in.read(rgb, 3);
      uint8_t* p = b.Row(y) + 3 * x;
      // PPM stores red, green, blue, and the bitmap holds blue, green, red, so the bytes are
      // swapped on the way in.
      p[0] = static_cast<uint8_t>(rgb[2]);
      p[1] = static_cast<uint8_t>(rgb[1]);
      p[2] = static_cast<uint8_t>(rgb[0]);
    }
  }
  // A short file sets the stream's fail state in read, so truncation is caught once after all
  // rows, not per pixel.
  if (!in) throw std::runtime_error("PPM is truncated");
  return b;
}

TEST(SuperImage, DctDataRepeatsTheJfifHeaderAndDecodesWithDjpeg) {
  TempDir dir;
  const Bitmap colour = ColourPicture(64, 48);
  const Bitmap grey = GreyPicture(64, 48);
  for (const Bitmap* bmp : {&colour, &grey}) {
    SCOPED_TRACE(bmp->BitsPerPixel());
    TVuZUVSuperImage img;
    img.LoadFromBitmap(*bmp, ftDCTDecode, 50);
    const std::string data = img.Stream().ToString();
    // JpegImage::Compress with the same quality and non-progressive output is the reference. The
    // image's DCT data must be this JPEG with its header segment repeated.
    const std::vector<uint8_t> saved = JpegImage::Compress(*bmp, {50, false});
    ASSERT_GE(data.size(), 38u);
    // The data starts with the start-of-image marker and an APP0 segment of length 16. That
    // segment, with its two marker bytes, is the 18 bytes that appear twice.
    EXPECT_EQ(data.substr(0, 6), "\xFF\xD8\xFF\xE0\x00\x10"s);
    EXPECT_EQ(data.substr(2, 18), data.substr(20, 18));
    EXPECT_EQ(data.size(), saved.size() + 18);
    // From offset 20 the data equals the reference minus its 2-byte start marker. Layout: start
    // marker, an APP0 copy, then the whole reference header and scan, hence the size of saved +
    // 18.
    EXPECT_EQ(data.substr(20), std::string(saved.begin() + 2, saved.end()));
    // /Length must match the stored data, which is longer than the plain JPEG by 18 bytes.
    EXPECT_EQ(Written(*img.Attributes()).find("/Length " + std::to_string(data.size()) + ">>") !=
                  std::string::npos,
              true);

    // A colour JFIF (three components) that djpeg reads to the picture.
    EXPECT_EQ(JpegImage::ReadInfo(saved).components, 3);
    tp::WriteBytes(dir / "img.jpg", data.data(), data.size());
    // djpeg must accept the repeated header. Its PPM output is the independent reference for the
    // decoded picture.
    ASSERT_EQ(tp::RunForStatus("djpeg -pnm -outfile " + tp::Quote(dir / "img.ppm") + " " +
                      tp::Quote(dir / "img.jpg")),
              0);
    const Bitmap viaDjpeg = ReadPpm(dir / "img.ppm");
    ASSERT_EQ(viaDjpeg.Width(), 64);
    ASSERT_EQ(viaDjpeg.Height(), 48);
    // 30 dB is the floor for quality 50 on these smooth pictures. The grey source is converted to
    // 24-bit, since djpeg returns colour.
    EXPECT_GT(Psnr(viaDjpeg, bmp->ConvertedTo(PF::pf24bit)), 30.0);

    // Our own decoder gives the same picture.
    Bitmap back;
    img.GetBitmap(back);
    ASSERT_EQ(back.Format(), PF::pf24bit);
    // Decoding must match djpeg pixel for pixel, not merely within the PSNR floor.
    EXPECT_TRUE(Bitmap::SamePixels(back, viaDjpeg));
  }
}

TEST(JpegImage, GreyJpegDecodesToEightBitAndBadDataFails) {
  TempDir dir;
  // cjpeg makes a one-component JPEG from a PGM.
  std::string pgm = "P5\n8 4\n255\n";
  // A PGM header plus 32 samples 0, 8, ..., 248 in an 8 × 4 grid; the last pixel at row 3, column
  // 7 is 31 × 8 = 248.
  for (int i = 0; i < 32; ++i) pgm += static_cast<char>(i * 8);
  tp::WriteBytes(dir / "g.pgm", pgm.data(), pgm.size());
  ASSERT_EQ(tp::RunForStatus("cjpeg -quality 100 -grayscale -outfile " + tp::Quote(dir / "g.jpg") +
                             " " + tp::Quote(dir / "g.pgm")),
            0);
  const std::string jpg = tp::ReadFileBytes(dir / "g.jpg");
  const Bitmap g =
      JpegImage::Decompress({reinterpret_cast<const uint8_t*>(jpg.data()), jpg.size()});
  EXPECT_EQ(g.Format(), PF::pf8bit);
  // A one-component JPEG comes back as 8-bit with a grey ramp palette, not expanded to colour.
  EXPECT_TRUE(g.HasGreyRampPalette());
  // Quality 100 still loses a little, so the last sample may differ from 248 by up to 2.
  EXPECT_NEAR(g.Row(3)[7], 248, 2);

  // Empty input, a bare start marker, a header cut at 20 bytes and plain text must each throw
  // JpegError. Compressing an empty bitmap must too.
  for (std::string bad :
       {std::string(), std::string("\xFF\xD8"), jpg.substr(0, 20), std::string(100, 'x')}) {
    EXPECT_THROW(JpegImage::Decompress({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}),
                 JpegError);
  }
  EXPECT_THROW(JpegImage::Compress(Bitmap(), {}), JpegError);
}

// A CMYK JPEG as print programs write it: Adobe marker, inverted values.
std::vector<uint8_t> AdobeCmykJpeg(int w, int h, const uint8_t cmykInk[4]) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The standard libjpeg error manager is used; libjpeg errors in this helper are not caught.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer and sets out and size at finish. The buffer is
  // released with free after copying.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // In_color_space is set before jpeg_set_defaults, which picks the CMYK JPEG colour space from
  // it. For CMYK, libjpeg writes an Adobe marker.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<std::size_t>(w) * 4);
  for (int x = 0; x < w; ++x) {
    // Adobe-style CMYK stores 255 minus each ink amount, so full ink is 0. The same row is written
    // for every scanline, giving a uniform picture.
    for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(255 - cmykInk[i]);
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> result(out, out + size);
  std::free(out);
  return result;
}

TEST(JpegImage, LargeOutputIsCompleteAndDecodes) {
  // Noise at full quality: far more coded bytes than one output buffer holds.
  Bitmap noise(300, 200, PF::pf24bit);
  std::mt19937 rng(7);
  for (int y = 0; y < noise.Height(); ++y) {
    // Random bytes compress badly: 300 × 200 × 3 = 180000 samples at quality 100 must code to over
    // 100000 bytes, more than one output buffer holds.
    for (int i = 0; i < 3 * noise.Width(); ++i) noise.Row(y)[i] = static_cast<uint8_t>(rng());
  }
  const std::vector<uint8_t> jpg = JpegImage::Compress(noise, {100, false});
  ASSERT_GT(jpg.size(), 100000u);
  // The last two bytes are the FF D9 end marker, which shows the final buffer was flushed.
  EXPECT_EQ(jpg[jpg.size() - 2], 0xFF);  // ends with the end-of-image marker
  EXPECT_EQ(jpg.back(), 0xD9);
  const Bitmap back = JpegImage::Decompress(jpg);
  EXPECT_EQ(back.Width(), 300);
  EXPECT_EQ(back.Height(), 200);
}

TEST(JpegImage, ProgressiveFrameNeedingHugeBuffersFailsWithoutAllocatingThem) {
  // A few hundred bytes of progressive JPEG whose frame header claims
  // 10000 x 10000 pixels: its coefficients alone would need 300 MB.
  std::vector<uint8_t> jpg = JpegImage::Compress(ColourPicture(16, 16), {50, true});
  bool patched = false;
  // FF C2 is the progressive frame header. Width and height are set to 27 10 (10000), so the
  // claimed size can be refused before the coefficient buffers are requested.
  for (std::size_t i = 0; i + 8 < jpg.size() && !patched; ++i) {
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC2) {
      jpg[i + 5] = jpg[i + 7] = 0x27;
      jpg[i + 6] = jpg[i + 8] = 0x10;
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  EXPECT_THROW(JpegImage::Decompress(jpg), JpegError);
  // The same picture at its real size still decodes.
  EXPECT_EQ(JpegImage::Decompress(JpegImage::Compress(ColourPicture(16, 16), {50, true})).Width(),
            16);
}

TEST(JpegImage, AdobeCmykDecodesToRgb) {
  // Ink C=0 M=255 Y=255 K=0 is red. After the inversion in AdobeCmykJpeg, decoding must undo it
  // and give near-pure red.
  const uint8_t red[4] = {0, 255, 255, 0};
  const Bitmap b = JpegImage::Decompress(AdobeCmykJpeg(16, 8, red));
  ASSERT_EQ(b.Format(), PF::pf24bit);
  const PaletteEntry c = b.PixelColour(5, 5);
  EXPECT_GE(c.red, 250);
  EXPECT_LE(c.green, 5);
  EXPECT_LE(c.blue, 5);
}

TEST(JpegImage, WrapperKeepsTheJpegAndWritesTheAttributesAsTheyStand) {
  const std::vector<uint8_t> saved = JpegImage::Compress(ColourPicture(16, 8), {80, false});
  TVuZUVJpegImage img;
  img.LoadFromJPEGStream(saved);
  const std::string data = img.Stream().ToString();
  // The wrapper stores the JPEG with the same doubled 18-byte header segment as the DCT image
  // path.
  EXPECT_EQ(data.size(), saved.size() + 18);
  EXPECT_EQ(data.substr(2, 18), data.substr(20, 18));
  // The dictionary order starts with /Filter. The attributes are written in the order the wrapper
  // sets them, not sorted.
  const std::string dict =
      "<</Filter/DCTDecode/Type/XObject/Subtype/Image/BitsPerComponent 8"
      "/ColorSpace/DeviceRGB/Height 8/Width 16/Length " +
      std::to_string(data.size()) + ">>";
  EXPECT_EQ(Written(img), dict + "stream\r\n" + data + "\r\nendstream");

  TVuZUVJpegImage bad;
  const uint8_t junk[] = {1, 2, 3};
  // Bytes that are not a JPEG raise EPdfInvalidValue, while a file that cannot be opened raises
  // EReadError.
  EXPECT_THROW(bad.LoadFromJPEGStream(junk), EPdfInvalidValue);
  EXPECT_THROW(bad.LoadFromFile("/nonexistent/x.jpg"), EReadError);
}

// --- masked image (the seal) -------------------------------------------------------------

// A seal as the stamp drawer makes it: palette {white, red}, bit 1 = red.
Bitmap Seal(int w, int h) {
  Bitmap b(w, h, PF::pf1bit);
  // Palette index 0 is white and index 1 is red, and the left half of each row (x < w / 2) is set
  // to index 1.
  b.SetPalette({kWhite, PaletteEntry{255, 0, 0}});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w / 2; ++x) b.SetBit(x, y, true);
  }
  return b;
}

struct NumberedSeal {
  TVuZUVMaskedImage seal;
  explicit NumberedSeal(uint8_t alpha) {
    // Fixed object numbers 21, 22 and 23 for the mask, colour space and palette make the written
    // references predictable. The page object built later uses 20 for the image itself.
    seal.PDFSMask()->SetObjectNumber(21);
    seal.PDFColorSpace()->SetObjectNumber(22);
    seal.PDFPalette()->SetObjectNumber(23);
    seal.SetAlpha(alpha);
  }
};

TEST(MaskedImage, OneBitSealObjects) {
  NumberedSeal s(128);
  const Bitmap seal = Seal(20, 3);
  s.seal.LoadFromBitmap(seal);
  EXPECT_EQ(s.seal.PixelFormatBits(), 1);
  // An indexed colour space over DeviceRGB with 256 entries, whose table is the palette object 23.
  EXPECT_EQ(Written(*s.seal.PDFColorSpace()), "[/Indexed /DeviceRGB 255 23 0 R]");
  EXPECT_EQ(Written(*s.seal.PDFImage()->Attributes()),
            "<</Filter/FlateDecode/ColorSpace 22 0 R/Type/XObject/Subtype/Image"
            "/BitsPerComponent 1/Height 3/Width 20/SMask 21 0 R>>");
  EXPECT_EQ(Written(*s.seal.PDFPalette()->Attributes()), "<</Filter/FlateDecode>>");
  // The palette table is 256 entries × 3 bytes = 768 bytes. White at entry 0 and red at entry 1
  // give FF FF FF FF 00 00, and the rest are zero.
  EXPECT_EQ(s.seal.PDFPalette()->Stream().ToString(), "\xFF\xFF\xFF\xFF"s + std::string(764, '\0'));
  // Rows of ceiling(20 / 8) = 3 bytes, bit 1 = red.
  EXPECT_EQ(s.seal.PDFImage()->Stream().ToString(), std::string("\xFF\xC0\x00", 3) +
                                                        std::string("\xFF\xC0\x00", 3) +
                                                        std::string("\xFF\xC0\x00", 3));
  // Alpha 128: one byte per pixel, 0 on white, 128 on the seal's ink.
  EXPECT_EQ(Written(*s.seal.PDFSMask()->Attributes()),
            "<</Filter/FlateDecode/Type/XObject/Subtype/Image/BitsPerComponent 8"
            "/ColorSpace/DeviceGray/Height 3/Width 20>>");
  const std::string mask = s.seal.PDFSMask()->Stream().ToString();
  ASSERT_EQ(mask.size(), 60u);
  // The mask has one byte per pixel, 20 × 3 = 60 bytes. Each of the first 10 pixels of a row has
  // 0x80 (alpha 128), and each of the other 10 has 0.
  EXPECT_EQ(std::set<char>(mask.begin(), mask.end()), (std::set<char>{'\0', '\x80'}));
  EXPECT_EQ(mask.substr(0, 20), std::string(10, '\x80') + std::string(10, '\0'));

  // Another palette order gives the same image data (ink found by colour).
  NumberedSeal t(128);
  Bitmap flipped = InvertedPolarity(seal);
  flipped.SetPalette({PaletteEntry{255, 0, 0}, kWhite});
  t.seal.LoadFromBitmap(flipped);
  // The flipped bitmap has inverted bits and palette {red, white}, so every pixel shows the same
  // colour. Ink is found by colour, so the stored bits match.
  EXPECT_EQ(t.seal.PDFImage()->Stream().ToString(), s.seal.PDFImage()->Stream().ToString());
}

TEST(MaskedImage, AlphaRules) {
  {
    NumberedSeal s(50);
    s.seal.LoadFromBitmap(Seal(16, 2));
    // An alpha of 50 is stored as 96, and the mask uses that stored value on ink pixels.
    EXPECT_EQ(s.seal.Alpha(), 96);
    const std::string mask = s.seal.PDFSMask()->Stream().ToString();
    EXPECT_EQ(std::set<char>(mask.begin(), mask.end()), (std::set<char>{'\0', '\x60'}));
  }
  {
    NumberedSeal s(255);
    s.seal.LoadFromBitmap(Seal(16, 2));
    EXPECT_NE(Written(*s.seal.PDFSMask()->Attributes()).find("/BitsPerComponent 1/"),
              std::string::npos);
    // At full opacity the mask is 1-bit and its data equals the image's own bits, ink bit 1
    // marking opaque.
    EXPECT_EQ(s.seal.PDFSMask()->Stream().ToString(), s.seal.PDFImage()->Stream().ToString());
  }
  {
    // A colour seal: a progressive JPEG at quality 80 and, even at full
    // opacity, an 8-bit mask (JPEG bytes are no mask).
    NumberedSeal s(255);
    s.seal.SetTransparentColor(0x00FFFFFF);
    // Converting the seal to 24-bit takes the colour path: DCT image data, and a separate 8-bit
    // mask even at alpha 255.
    Bitmap colour = Seal(16, 8).ConvertedTo(PF::pf24bit);
    s.seal.LoadFromBitmap(colour);
    EXPECT_EQ(s.seal.PixelFormatBits(), 24);
    EXPECT_EQ(Written(*s.seal.PDFImage()->Attributes()),
              "<</Filter/DCTDecode/ColorSpace/DeviceRGB/Type/XObject/Subtype/Image"
              "/BitsPerComponent 8/Height 8/Width 16/SMask 21 0 R>>");
    const std::string jpeg = s.seal.PDFImage()->Stream().ToString();
    EXPECT_EQ(jpeg.substr(0, 4), "\xFF\xD8\xFF\xE0"s);
    // FF C2 in the data marks a progressive frame.
    EXPECT_NE(jpeg.find("\xFF\xC2"), std::string::npos);  // progressive frame
    EXPECT_NE(Written(*s.seal.PDFSMask()->Attributes()).find("/BitsPerComponent 8/"),
              std::string::npos);
    const std::string mask = s.seal.PDFSMask()->Stream().ToString();
    // 16 × 8 = 128 mask bytes. Row 0 has 8 ink pixels at 0xFF then 8 transparent white pixels at
    // 0. The rest of the mask is not checked byte by byte here.
    EXPECT_EQ(mask, std::string(8, '\xFF') + std::string(8, '\0') + mask.substr(16));
    EXPECT_EQ(mask.size(), 128u);
  }
}

// The 8-bit mask is 0 exactly where a pixel has the transparent colour, in
// every pixel format, for rows that end inside a byte and pixels of other colours.
TEST(MaskedImage, SoftMaskFollowsEachPixelsColourInEveryFormat) {
  Bitmap seal = Seal(13, 5);
  // Only the 1-bit case gets these changes: (12,4) becomes ink in the last, partly used byte of a
  // 13-pixel row, and (0,1) becomes white inside the ink half.
  seal.SetBit(12, 4, true);
  seal.SetBit(0, 1, false);
  Bitmap grey = Seal(13, 5).ConvertedTo(PF::pf8bit);
  Bitmap colour = Seal(13, 5).ConvertedTo(PF::pf24bit);
  // Offset 3 × 11 is the blue byte of pixel (11,2), so that pixel becomes red 255, green 255, blue
  // 254. It is off the transparent colour and must get a mask value.
  colour.Row(2)[3 * 11] = 0xFE;  // almost white: not transparent
  const struct {
    const char* what;
    Bitmap bmp;
  } cases[] = {
      {"1 bit", seal},
      {"8 bits", grey},
      {"24 bits", colour},
      {"32 bits", colour.ConvertedTo(PF::pf32bit)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NumberedSeal s(128);
    s.seal.SetTransparentColor(0x00FFFFFF);
    s.seal.LoadFromBitmap(c.bmp);
    std::string expected;
    for (int y = 0; y < c.bmp.Height(); ++y) {
      for (int x = 0; x < c.bmp.Width(); ++x) {
        // The expected mask comes from each bitmap's own colours, so a pixel gets 0 only when it
        // is exactly white.
        expected += c.bmp.PixelColour(x, y) == kWhite ? '\0' : '\x80';
      }
    }
    EXPECT_EQ(s.seal.PDFSMask()->Stream().ToString(), expected);
  }
}

// --- a small PDF through outside tools -----------------------------------------------

// Assembles a PDF from numbered object texts (object 1 the catalog).
std::string AssemblePdf(const std::map<int, std::string>& objects) {
  std::string pdf = "%PDF-1.6\r%\xE2\xE3\xCF\xD3\r\n";
  std::map<int, std::size_t> offsets;
  // The map iterates in object-number order, and each object's byte offset is recorded before its
  // text is appended, for the cross-reference table.
  for (const auto& [n, text] : objects) {
    offsets[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\r\n" + text + "\r\nendobj\r\n";
  }
  // /Size is one more than the highest object number. Numbers between used ones, such as 17 to 19,
  // get free entries.
  const int size = objects.rbegin()->first + 1;
  const std::size_t xref = pdf.size();
  pdf += "xref\r\n0 " + std::to_string(size) + "\r\n0000000000 65535 f\r\n";
  for (int n = 1; n < size; ++n) {
    char line[21];
    if (offsets.count(n) != 0) {
      // Each cross-reference entry must be exactly 20 bytes: a 10-digit offset, space, generation,
      // space, type and CR LF. The 21-byte buffer leaves room for snprintf's terminator.
      std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[n]);
    } else {
      std::snprintf(line, sizeof line, "0000000000 65535 f\r\n");
    }
    pdf += line;
  }
  pdf += "trailer\r\n<</Size " + std::to_string(size) + "/Root 1 0 R>>\r\nstartxref\r\n" +
         std::to_string(xref) + "\r\n%%EOF\r\n";
  return pdf;
}

std::string Deflated(const std::string& text) {
  TVuZUVStream s;
  // /Filter is set on the attributes and the content text is assigned to the stream, so the
  // written object carries the content under FlateDecode.
  s.Attributes()->AddNameItem("Filter", "FlateDecode");
  s.Stream().Assign(text);
  return Written(s);
}

std::string PageObject(int contents, const std::string& resources, int w, int h) {
  // The MediaBox matches the image's pixel size, so at 72 dpi one image pixel lands on one device
  // pixel.
  return "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(contents) + " 0 R/MediaBox[0 0 " +
         std::to_string(w) + " " + std::to_string(h) + "]/Resources<</XObject<<" + resources +
         ">>>>>>";
}

std::string Capture(const std::string& command, const fs::path& out) {
  // Stdout and stderr both go to the file. A failing command returns a marker string that shows up
  // in the failure messages of the checks below.
  if (tp::RunForStatus(command + " > " + tp::Quote(out) + " 2>&1") != 0)
    return "FAILED: " + command;
  return tp::ReadFileBytes(out);
}

TEST(ImagePdf, OutsideToolsAcceptAndRenderTheImages) {
  TempDir dir;
  const Bitmap bilevel = BilevelPicture(80, 40);
  TVuZUVSuperImage jbig, jpeg, flateRgb, flateBits;
  jbig.LoadFromBitmap(bilevel, ftJBIG2Decode, 50);
  jpeg.LoadFromBitmap(ColourPicture(64, 48), ftDCTDecode, 50);
  // Quadrants red, green, blue, white: a channel swap would show.
  Bitmap quads(40, 40, PF::pf24bit);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const PaletteEntry c = y < 20 ? (x < 20 ? PaletteEntry{255, 0, 0} : PaletteEntry{0, 255, 0})
                                    : (x < 20 ? PaletteEntry{0, 0, 255} : kWhite);
      uint8_t* p = quads.Row(y) + 3 * x;
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
    }
  }
  flateRgb.LoadFromBitmap(quads, ftFlateDecode, 65);
  // Left half ink, other polarity: must render black on the left.
  Bitmap half(40, 40, PF::pf1bit);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 20; ++x) half.SetBit(x, y, true);
  }
  // The left half is ink but stored with bit 0 = black, so the rendering checks that polarity is
  // normalised on write.
  flateBits.LoadFromBitmap(InvertedPolarity(half), ftFlateDecode, 65);

  NumberedSeal s(128);
  s.seal.LoadFromBitmap(Seal(40, 40));

  std::map<int, std::string> o;
  o[1] = "<</Type/Catalog/Pages 2 0 R>>";
  // Five pages: objects 3, 6, 9 and 12 come from the loop below, and page 15 carries the seal.
  o[2] = "<</Type/Pages/Kids[3 0 R 6 0 R 9 0 R 12 0 R 15 0 R]/Count 5>>";
  const std::pair<TVuZUVSuperImage*, std::pair<int, int>> pages[] = {
      {&jbig, {80, 40}}, {&jpeg, {64, 48}}, {&flateRgb, {40, 40}}, {&flateBits, {40, 40}}};
  int n = 3;
  // For each image, object n is the page, n + 1 its content and n + 2 the image, so n steps by 3
  // from 3 to 12.
  for (const auto& [img, size] : pages) {
    const auto [w, h] = size;
    o[n] = PageObject(n + 1, "/Im1 " + std::to_string(n + 2) + " 0 R", w, h);
    o[n + 1] =
        Deflated("q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im1 Do Q");
    o[n + 2] = Written(*img);
    n += 3;
  }
  // Page 5: white above, mid-grey below, the seal over both.
  o[15] = PageObject(16, "/Im1 20 0 R", 40, 40);
  // PDF's y axis runs upward, so the grey rectangle 0 0 40 20 covers the bottom half, which is
  // rows 20 to 39 of the rendered picture.
  o[16] = Deflated("0.5 g 0 0 40 20 re f q 40 0 0 40 0 0 cm /Im1 Do Q");
  // The seal's objects take numbers 20 to 23, matching the references NumberedSeal fixed, so the
  // image finds its mask, colour space and palette.
  o[20] = Written(*s.seal.PDFImage());
  o[21] = Written(*s.seal.PDFSMask());
  o[22] = Written(*s.seal.PDFColorSpace());
  o[23] = Written(*s.seal.PDFPalette());
  const std::string pdf = AssemblePdf(o);
  const fs::path file = dir / "images.pdf";
  tp::WriteBytes(file, pdf.data(), pdf.size());

  const std::string check = Capture("qpdf --check " + tp::Quote(file), dir / "check.txt");
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;

  // pdfimages: page, type, width, height, colour, components, bpc, encoding.
  const std::string list = Capture("pdfimages -list " + tp::Quote(file), dir / "list.txt");
  std::istringstream lines(list);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string page, num, type, w, h, color, comp, bpc, enc;
    if (!(f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc)) continue;
    // The header line starts with "page" and the rule beneath it with dashes, so both are skipped;
    // only image rows remain.
    if (page == "page" || page[0] == '-') continue;
    rows.push_back(page + " " + type + " " + w + "x" + h + " " + color + " " + comp + " " + bpc +
                   " " + enc);
  }
  // The rows record, per page, what the dictionaries declare: JBIG2 and JPEG encodings, Flate RGB
  // and 1-bit gray, the indexed seal and its 8-bit soft mask.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1 image 80x40 gray 1 1 jbig2",
                      "2 image 64x48 rgb 3 8 jpeg",
                      "3 image 40x40 rgb 3 8 image",
                      "4 image 40x40 gray 1 1 image",
                      "5 image 40x40 index 1 1 image",
                      "5 smask 40x40 gray 1 8 image",
                  }))
      << list;

  // The JBIG2 stream as jbig2dec reads it in its embedded form.
  const std::string jb2 = jbig.Stream().ToString();
  tp::WriteBytes(dir / "page.jb2", jb2.data(), jb2.size());
  // jbig2dec reads the stream in its embedded form (-e) and must give the original picture in
  // normal form.
  ASSERT_EQ(tp::RunForStatus("jbig2dec -q -e -t pbm -o " + tp::Quote(dir / "page.pbm") + " " +
                    tp::Quote(dir / "page.jb2")),
            0);
  EXPECT_TRUE(Bitmap::SamePixels(tp::ReadPbm(dir / "page.pbm"), bilevel));

  // Rendered at 72 dpi, one image pixel per device pixel.
  ASSERT_EQ(tp::RunForStatus("pdftoppm -r 72 -aa no -aaVector no " + tp::Quote(file) + " " +
                             tp::Quote(dir / "r")),
            0);
  // Each call rereads the page's PPM, and pdftoppm names the pages r-1 to r-5.
  auto at = [&](int page, int x, int y) {
    return ReadPpm(dir / ("r-" + std::to_string(page) + ".ppm")).PixelColour(x, y);
  };
  EXPECT_EQ(at(3, 10, 10), (PaletteEntry{255, 0, 0}));
  EXPECT_EQ(at(3, 30, 10), (PaletteEntry{0, 255, 0}));
  EXPECT_EQ(at(3, 10, 30), (PaletteEntry{0, 0, 255}));
  EXPECT_EQ(at(3, 30, 30), kWhite);
  // On page 4, x=10 is in the ink half and must render black, and x=30 must stay white.
  EXPECT_EQ(at(4, 10, 20), kBlack);
  EXPECT_EQ(at(4, 30, 20), kWhite);
  // The seal: red ink at half opacity over white, nothing over the background.
  auto near = [](PaletteEntry c, int r, int g, int b) {
    // A tolerance of 3 per channel allows for rounding in the renderer's blending.
    return std::abs(c.red - r) <= 3 && std::abs(c.green - g) <= 3 && std::abs(c.blue - b) <= 3;
  };
  const PaletteEntry ink = at(5, 10, 10), clear = at(5, 30, 10), grey = at(5, 30, 30);
  // Red ink at alpha 128 over white gives red 255 and green and blue about 255 × (1 − 128/255) ≈
  // 127.
  EXPECT_TRUE(near(ink, 255, 128, 128))
      << int(ink.red) << "," << int(ink.green) << "," << int(ink.blue);
  // (30,10) is white seal paper in the top half, where the mask is 0, so the white page shows
  // through. (30,30) is in the grey bottom half, which stays 0.5 grey.
  EXPECT_EQ(clear, kWhite);
  EXPECT_TRUE(near(grey, 128, 128, 128)) << int(grey.red);
}

}  // namespace
