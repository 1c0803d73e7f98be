// zlib helpers, predictors, filter kinds, Unicode text, page-content
// numbers and matrices.
#include <gtest/gtest.h>

#include <random>

#include "MyZLib.h"
#include "pdf/PdfTestSupport.h"

namespace pagrin {
namespace {

using test::Deflated;
using test::Gbk;
using test::Parse;
using Vec = std::vector<uint8_t>;

// The 100000 bytes drawn from four letters are compressible, and each level, including no
// compression, must round-trip exactly.
TEST(ZLibTest, CompressAndDecompressAtEveryLevel) {
  std::mt19937 rng(7);
  std::string data(100000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(rng() % 4 + 'a');
  for (int level : {kZLevelNone, kZLevelFastest, kZLevelDefault, kZLevelMax}) {
    TMemoryStream z(Deflated(data, level)), out;
    ZDecompressStream(z, out);
    EXPECT_EQ(out.ToString(), data) << level;
    EXPECT_EQ(static_cast<uint8_t>(z.View()[0]), 0x78);  // zlib header, window 32 KiB
  }
}

// Compression reads from the input's current position, so "skip" is left out, and writes at the
// output's position, so "HDR" is kept; substr(3) then removes that header before decompressing.
TEST(ZLibTest, CompressesFromThePositionAndAppendsAtDestPosition) {
  TMemoryStream in("skipDATA"), out("HDR");
  in.SetPosition(4);
  out.SetPosition(3);
  ZCompressStream(in, out, kZLevelMax);
  TMemoryStream z(out.View().substr(3)), back;
  ZDecompressStream(z, back);
  EXPECT_EQ(back.ToString(), "DATA");
}

// The stream writer's compression remembers recent inputs: a repeated input
// gives the very bytes a fresh compression gives, read from its position and
// appended at the destination's; inputs of the same size that differ, or the
// same input at another level, are compressed anew.
TEST(ZLibTest, PdfStreamCompressionOfRepeatedInputsIsTheFreshOne) {
  std::mt19937 rng(11);
  std::string a(40000, '\0');
  for (char& c : a) c = static_cast<char>(rng() % 3 + 'x');
  std::string b = a;
  // b has the same length as a but differs in one byte, so any reuse of an earlier result must
  // compare contents, not only sizes.
  b[20000] = 'q';
  auto fresh = [](const std::string& data, int level) {
    TMemoryStream in(data), out;
    ZCompressStream(in, out, level);
    return out.ToString();
  };
  auto viaWriter = [](const std::string& data, int level) {
    // The leading "head" and "prefix" put both positions away from zero, to check that only the
    // remaining input is read and that the result is appended after the prefix.
    TMemoryStream in("head" + data), out("prefix");
    in.SetPosition(4);
    out.SetPosition(out.Size());
    CompressPdfStream(in, out, level);
    EXPECT_EQ(in.Position(), in.Size());
    return out.ToString();
  };
  // Three rounds make the second and third runs repeat inputs already seen, which is where
  // remembered results would be used.
  for (int round = 0; round < 3; ++round) {
    for (const std::string* data : {&a, &b}) {
      for (int level : {kZLevelFastest, kZLevelMax}) {
        EXPECT_EQ(viaWriter(*data, level), "prefix" + fresh(*data, level))
            << "round " << round << " level " << level;
      }
    }
  }
}

TEST(ZLibTest, TruncatedDataGivesWhatWasDecoded) {
  const std::string data(50000, 'x');
  // Level none stores the data in uncompressed blocks, so half the compressed data still holds
  // most of the first 50000 x's and can be decoded up to the cut.
  std::string z = Deflated(data + std::string(50000, 'y'), kZLevelNone);
  z.resize(z.size() / 2);
  TMemoryStream in(z), out;
  EXPECT_NO_THROW(ZDecompressStream(in, out));
  EXPECT_GT(out.Size(), 40000);
  EXPECT_EQ(out.View().substr(0, 40000), data.substr(0, 40000));
}

TEST(ZLibTest, CorruptDataRaisesAfterKeepingThePartDecoded) {
  std::string z = Deflated(std::string(20000, 'x'), kZLevelNone);
  z[z.size() / 2] ^= 0x55;  // break a stored block's length check or the checksum
  // The last byte belongs to the trailing Adler-32 checksum, so even if the first flip leaves the
  // blocks readable, the checksum check fails.
  z.back() ^= 0x01;
  TMemoryStream in(z), out;
  EXPECT_THROW(ZDecompressStream(in, out), EZlibError);
  TMemoryStream junk("definitely not zlib"), out2;
  EXPECT_THROW(ZDecompressStream(junk, out2), EZlibError);
}

TEST(ZLibTest, OutputLimitStopsBombs) {
  // One MiB of zeros deflates to a few kilobytes; the 100000-byte limit must raise an error before
  // the output grows past it.
  const std::string z = Deflated(std::string(1 << 20, '\0'));
  TMemoryStream in(z), out;
  EXPECT_THROW(ZDecompressStream(in, out, 100000), EZlibError);
  EXPECT_LE(out.Size(), 100000);
}

TEST(ZLibTest, BytesAfterTheStreamAreIgnored) {
  // PDF stream bodies are often followed by a line break and "endstream"; decoding stops at the
  // end of the deflate data and ignores those bytes.
  TMemoryStream in(Deflated("hello") + "\r\nendstream"), out;
  ZDecompressStream(in, out);
  EXPECT_EQ(out.ToString(), "hello");
}

// The name becomes the suffix of the test name through the generator in INSTANTIATE_TEST_SUITE_P.
struct PredictorCase {
  const char* name;
  TFlateParms parms;
  Vec in;
  Vec out;
};

// Argument order is predictor, colors, bits per component, columns, matching the DecodeParms keys.
TFlateParms Parms(int predictor, int colors, int bpc, int columns) {
  TFlateParms p;
  p.Predictor = predictor;
  p.Colors = colors;
  p.BitsPerComponent = bpc;
  p.Columns = columns;
  return p;
}

class PredictorTest : public ::testing::TestWithParam<PredictorCase> {};

TEST_P(PredictorTest, DecodesToKnownRows) {
  TMemoryStream data(GetParam().in);
  // ApplyPredictor rewrites the stream in place, replacing the encoded rows with the decoded
  // bytes.
  ApplyPredictor(data, GetParam().parms);
  EXPECT_EQ(Vec(data.Bytes().begin(), data.Bytes().end()), GetParam().out);
}

// Worked traces. PngAllFilters has 4-byte rows (tag plus 3 columns): None gives 10,20,30; Sub
// 1,2,3 gives 1,3,6; Up adds the row above, giving 2,4,7; Average gives 5+(0+2)/2 = 6, then
// 5+(6+4)/2 = 10, then 13. PngWrapsModulo256 gives 100+200 = 300, which wraps to 44. Tiff4Bit
// keeps a running sum of the nibbles 1,1,1,1, giving 1,2,3,4, that is 0x12 0x34.
const PredictorCase kPredictorCases[] = {
    {"PngAllFilters",
     Parms(15, 1, 8, 3),
     {0, 10, 20, 30, 1, 1, 2, 3, 2, 1, 1, 1, 3, 5, 5, 5, 4, 1, 1, 1},
     {10, 20, 30, 1, 3, 6, 2, 4, 7, 6, 10, 13, 7, 11, 14}},
    {"PngUpOnFirstRowIsNoOp", Parms(12, 1, 8, 3), {2, 9, 8, 7}, {9, 8, 7}},
    {"PngAverageOnFirstRowAddsHalfLeft", Parms(13, 1, 8, 3), {3, 4, 4, 4}, {4, 6, 7}},
    {"PngPaethOnFirstRowPicksLeft", Parms(14, 1, 8, 3), {4, 5, 1, 1}, {5, 6, 7}},
    {"PngUnknownFilterByteLeavesRow", Parms(10, 1, 8, 2), {9, 1, 2}, {1, 2}},
    {"PngWrapsModulo256", Parms(11, 1, 8, 2), {1, 200, 100}, {200, 44}},
    {"PngSubUsesBytesPerPixel", Parms(11, 3, 8, 2), {1, 1, 2, 3, 1, 1, 1}, {1, 2, 3, 2, 3, 4}},
    {"Predictor12Columns5",
     Parms(12, 1, 8, 5),
     {2, 1, 2, 3, 4, 5, 2, 1, 1, 1, 1, 1, 2},
     {1, 2, 3, 4, 5, 2, 3, 4, 5, 6}},
    {"Tiff1BitRunningXor", Parms(2, 1, 1, 8), {0xA0, 0xFF}, {0xC0, 0xAA}},
    {"Tiff8BitThreeColours",
     Parms(2, 3, 8, 3),
     {10, 20, 30, 1, 2, 3, 1, 1, 1},
     {10, 20, 30, 11, 22, 33, 12, 23, 34}},
    {"Tiff4Bit", Parms(2, 1, 4, 4), {0x11, 0x11}, {0x12, 0x34}},
    {"Tiff2BitTwoColours", Parms(2, 2, 2, 2), {0x55}, {0x5A}},
    // Three 1-bit components: each runs over every third bit of the row.
    {"Tiff1BitThreeColours", Parms(2, 3, 1, 3), {0xFF, 0x80}, {0xE3, 0x80}},
    // Twelve components (more than the nine some readers support), two rows.
    {"Tiff1BitTwelveColours",
     Parms(2, 12, 1, 2),
     {0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF},
     {0xFF, 0xF0, 0x00, 0x0F, 0xFF, 0x00}},
    {"Tiff16Bit", Parms(2, 1, 16, 2), {0x01, 0x00, 0x00, 0xFF}, {0x01, 0x00, 0x01, 0xFF}},
    {"Predictor5OnlyCutsRows", Parms(5, 1, 8, 3), {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6}},
    {"Predictor1LeavesData", Parms(1, 1, 8, 3), {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"HugeColumnsGiveNoRow", Parms(12, 1, 8, 2147483647), {0, 1, 2}, {}},
    {"HugeColorsGiveNoRow", Parms(2, 2000000000, 16, 2000000000), {0, 1, 2}, {}},
};

// The generator takes each case's name as the test name, so a failure reports which case broke.
INSTANTIATE_TEST_SUITE_P(Rows, PredictorTest, ::testing::ValuesIn(kPredictorCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PredictorTest, NonsenseParametersRaise) {
  // Zero colors, 3 bits per component, zero columns and negative colors are each rejected with
  // EPdfInvalidValue and are not treated as an empty result.
  for (const TFlateParms& p :
       {Parms(12, 0, 8, 1), Parms(12, 1, 3, 1), Parms(12, 1, 8, 0), Parms(2, -1, 8, 1)}) {
    TMemoryStream data(std::string("\x00\x01", 2));
    EXPECT_THROW(ApplyPredictor(data, p), EPdfInvalidValue);
  }
}

TEST(FlateDecodeTest, StreamWithPredictorFromDecodeParms) {
  // With predictor 12 and 5 columns each row is 6 bytes: Up on the first row gives 1..5, and the
  // second row adds 1 to each, giving 2..6.
  const std::string rows("\x02\x01\x02\x03\x04\x05\x02\x01\x01\x01\x01\x01", 12);
  const std::string z = Deflated(rows);
  const std::string text = "<</Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 5>>/Length " +
                           std::to_string(z.size()) + ">>stream\r\n" + z + "\r\nendstream";
  auto obj = Parse(text);
  auto* st = test::As<TVuZUVStream>(obj);
  ASSERT_TRUE(st->StreamDecoded());
  EXPECT_EQ(st->GetString(), std::string("\x01\x02\x03\x04\x05\x02\x03\x04\x05\x06", 10));
  // Bad predictor parameters keep the encoded data, not a half-decoded one.
  auto bad = Parse("<</Filter/FlateDecode/DecodeParms<</Predictor 12/Colors 0>>>>stream\r\n" + z +
                   "\r\nendstream");
  EXPECT_FALSE(test::As<TVuZUVStream>(bad)->StreamDecoded());
  EXPECT_EQ(test::As<TVuZUVStream>(bad)->GetString(), z);
  // A stream inflated elsewhere is not inflated again.
  TMemoryStream s(z);
  // InflatePdfStream replaces the stream's contents with the inflated data; on input that is not
  // zlib it raises and leaves the contents untouched.
  InflatePdfStream(s);
  EXPECT_EQ(s.ToString(), rows);
  TMemoryStream notZ("plain");
  EXPECT_THROW(InflatePdfStream(notZ), EZlibError);
  EXPECT_EQ(notZ.ToString(), "plain");
}

TEST(FilterTypeTest, LaterMatchesWin) {
  // DCTDecode wins whether it comes before or after FlateDecode, while between CCITTFaxDecode and
  // JPXDecode the later one is reported; LZW, an indirect reference and a missing Filter all give
  // ftUnSupport.
  const std::pair<const char*, TVuZUVFilterTypes> cases[] = {
      {"<</Filter/FlateDecode>>", ftFlateDecode},
      {"<</Filter[/FlateDecode/DCTDecode]>>", ftDCTDecode},
      {"<</Filter[/DCTDecode/FlateDecode]>>", ftDCTDecode},
      {"<</Filter/JBIG2Decode>>", ftJBIG2Decode},
      {"<</Filter/CCITTFaxDecode>>", ftCCITTFaxDecode},
      {"<</Filter[/CCITTFaxDecode/JPXDecode]>>", ftJPXDecode},
      {"<</Filter/LZWDecode>>", ftUnSupport},
      {"<</Filter 5 0 R>>", ftUnSupport},
      {"<<>>", ftUnSupport},
  };
  for (const auto& [text, want] : cases) {
    auto d = Parse(text);
    EXPECT_EQ(GetFilterType(*test::As<TVuZUVDictionary>(d)), want) << text;
  }
}

TEST(UnicodeTextTest, DecodesWithAndWithoutLanguageEscape) {
  // The text is converted to GBK. A range between two U+001B markers is dropped, data without FE
  // FF is still read as UTF-16BE, reading stops at U+0000, and a character GBK lacks becomes '?'.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\xFE\xFF\x00\x1B\x47\x42\x00\x1B\x4E\x2D", 10), Gbk("中")},
      {std::string("\xFE\xFF\x00\x41\x4E\x2D\x00\x42", 8), Gbk("A中B")},  // no escape: all kept
      {std::string("\xFE\xFF\x00\x1B\x7A\x68\x43\x4E\x00\x1B\x00\x41", 12), "A"},
      {std::string("\x00\x41\x00\x42\x00", 5), "AB"},  // no mark: UTF-16BE from the start
      {std::string("\xFE\xFF\x00\x41\x00\x00\x00\x42", 8), "A"},  // cut at U+0000
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "?"},          // outside GBK
  };
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(UnicodeStreamToText(TMemoryStream(bytes)), want) << StrToHex(bytes);
  }
  // What this system writes reads back.
  TMemoryStream written;
  // Non-ASCII text is written as a hex string, so parsing it gives a TVuZUVHexStream whose bytes
  // must decode back to the same GBK text.
  TVuZUVString(Gbk("报关单")).WriteToStream(written);
  auto hex = Parse(written.View());
  EXPECT_EQ(UnicodeStreamToText(test::As<TVuZUVHexStream>(hex)->Value()), Gbk("报关单"));
}

TEST(DecimalTextTest, PageContentNumbers) {
  // Malformed text such as "1-2", "1.2.3", letters or an empty string gives 0 instead of an error.
  // Surrounding spaces are accepted, and digits past the ninth decimal place are dropped.
  const std::pair<const char*, double> cases[] = {
      {"12.250", 12.25},
      {"-.5", -0.5},
      {"1-2", 0},
      {".5", 0.5},
      {"3.", 3},
      {"  42 ", 42},
      {"-0.5", -0.5},
      {"1.2.3", 0},
      {"abc", 0},
      {"", 0},
      {"0.1234567891", 0.123456789},
  };
  for (const auto& [text, want] : cases) EXPECT_DOUBLE_EQ(ParseDecimalText(text), want) << text;
  // IsNumericText only checks the characters used: an empty string and "--1" pass, while a
  // trailing '-' or an exponent fails.
  EXPECT_TRUE(IsNumericText(""));
  EXPECT_TRUE(IsNumericText("--1"));
  EXPECT_FALSE(IsNumericText("1-"));
  EXPECT_FALSE(IsNumericText("1e5"));
}

TEST(XFormTest, MultiplyWithAliasingAndTransform) {
  // The product applies the first matrix, then the second. For a = [2 0 0 3 10 20] and b = [0 1 -1
  // 0 5 7], eDx = 10*0 + 20*(-1) + 5 = -15 and eDy = 10*1 + 20*0 + 7 = 17.
  TMyPDFXForm a = MakeXForm(2, 0, 0, 3, 10, 20);
  const TMyPDFXForm b = MakeXForm(0, 1, -1, 0, 5, 7);  // quarter turn, then shift
  TMyPDFXForm expected;
  MultiplyXForm(expected, a, b);
  // The destination is also the first factor, so MultiplyXForm must read all of a before writing
  // any part of it.
  MultiplyXForm(a, a, b);  // dest is a
  EXPECT_DOUBLE_EQ(a.eM11, expected.eM11);
  EXPECT_DOUBLE_EQ(a.eDy, expected.eDy);
  EXPECT_DOUBLE_EQ(a.eM11, 0);
  EXPECT_DOUBLE_EQ(a.eM12, 2);
  EXPECT_DOUBLE_EQ(a.eM21, -3);
  EXPECT_DOUBLE_EQ(a.eM22, 0);
  EXPECT_DOUBLE_EQ(a.eDx, -15);
  EXPECT_DOUBLE_EQ(a.eDy, 17);
  PdfPoint q;
  // The point (1,1) maps to x = 1*0 + 1*(-3) - 15 = -18 and y = 1*2 + 1*0 + 17 = 19.
  TransformPoint(a, PdfPoint{1, 1}, q);
  EXPECT_DOUBLE_EQ(q.x, -18);
  EXPECT_DOUBLE_EQ(q.y, 19);
  TMyPDFXForm c = b;
  // Here the destination is the second factor. A shift by (1,1) followed by b gives eDx = 1*0 +
  // 1*(-1) + 5 = 4 and eDy = 1*1 + 1*0 + 7 = 8.
  MultiplyXForm(c, MakeXForm(1, 0, 0, 1, 1, 1), c);  // dest is b
  EXPECT_DOUBLE_EQ(c.eDx, 4);
  EXPECT_DOUBLE_EQ(c.eDy, 8);
}

TEST(NativeHelpersTest, CopyAndInt64) {
  // NativeCopy counts its start index from 1, so (2,3) gives "bcd". A count running past the end
  // is cut short, while a start past the end or a negative count gives "".
  EXPECT_EQ(NativeCopy("abcdef", 2, 3), "bcd");
  EXPECT_EQ(NativeCopy("abcdef", 0, 2), "ab");
  EXPECT_EQ(NativeCopy("abc", 3, 10), "c");
  EXPECT_EQ(NativeCopy("abc", 4, 1), "");
  EXPECT_EQ(NativeCopy("abc", 1, -1), "");
  // The full int64 range parses; one past the maximum, trailing junk or an empty string returns
  // the default. A leading '$' reads hexadecimal and a '+' sign is accepted.
  EXPECT_EQ(NativeStrToInt64Def("-9223372036854775808", 1), INT64_MIN);
  EXPECT_EQ(NativeStrToInt64Def("9223372036854775807", 1), INT64_MAX);
  EXPECT_EQ(NativeStrToInt64Def("9223372036854775808", 1), 1);
  EXPECT_EQ(NativeStrToInt64Def("$FF", 1), 255);
  EXPECT_EQ(NativeStrToInt64Def("+12", 1), 12);
  EXPECT_EQ(NativeStrToInt64Def("12x", 7), 7);
  EXPECT_EQ(NativeStrToInt64Def("", 7), 7);
}

}  // namespace
}  // namespace pagrin
