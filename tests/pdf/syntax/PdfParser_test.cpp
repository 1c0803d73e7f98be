// Reading PDF objects: kinds, lexer details, containers, streams with their
// line ends and Flate decoding on load, hostile input, and write → parse →
// write round trips.
#include <gtest/gtest.h>

#include <random>

#include "MyZLib.h"
#include "pdf/PdfTestSupport.h"

namespace pagrin {
namespace {

using test::As;
using test::Deflated;
using test::Gbk;
using test::Parse;
using test::Written;

// Returns the bytes of either string kind the parser yields: TVuZUVStreamString for literals,
// TVuZUVHexStream for hex. For anything else it records a failure and returns empty so the test
// can continue.
std::string Bytes(const VuZUVObjectPtr& p) {
  if (auto* s = As<TVuZUVStreamString>(p)) return s->GetString();
  if (auto* h = As<TVuZUVHexStream>(p)) return h->GetString();
  ADD_FAILURE() << "not a string object";
  return {};
}

TEST(PdfParserTest, ReadsTheMixedArray) {
  // One array holds one value of each kind. The reference counts as a single item, giving 8 items.
  VuZUVObjectPtr obj = Parse("[12 0 R /Name (a\\)b) <4142> true null -3.5 [1 2]]");
  auto* arr = As<TVuZUVArray>(obj);
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(arr->ItemCount(), 8);
  auto* ref = dynamic_cast<TVuZUVIndirectObject*>(arr->GetItems(0));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ExtObjID(), 12);
  EXPECT_EQ(ref->Revision(), 0);
  EXPECT_EQ(dynamic_cast<TVuZUVName*>(arr->GetItems(1))->Value(), "Name");
  EXPECT_EQ(dynamic_cast<TVuZUVStreamString*>(arr->GetItems(2))->GetString(), "a)b");
  // The hex digits are decoded to bytes, so <4142> yields "AB".
  EXPECT_EQ(dynamic_cast<TVuZUVHexStream*>(arr->GetItems(3))->GetString(), "AB");
  EXPECT_TRUE(dynamic_cast<TVuZUVBoolean*>(arr->GetItems(4))->Value());
  EXPECT_EQ(arr->GetItems(5)->ObjType(), otNull);
  EXPECT_DOUBLE_EQ(dynamic_cast<TVuZUVNumber*>(arr->GetItems(6))->Value(), -3.5);
  auto* inner = dynamic_cast<TVuZUVArray*>(arr->GetItems(7));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Written(*inner), "[1 2]");
}

struct KindCase {
  const char* text;
  TVuZUVObjectTypes kind;
};

// DetectObjectType only peeks: it reports the kind and leaves the stream where it began. A
// dictionary followed by the stream keyword is a stream, but the same word inside a string is not.
// "12 0 R" is a reference across any whitespace, while "12 0 obj" and "12 0" are plain numbers.
// Blank input, empty input, endobj and a stray ')' are unknown.
TEST(PdfParserTest, DetectsKindsAndKeepsThePosition) {
  const KindCase cases[] = {
      {"<</A 1>>", otDictionary},
      {"<</A 1>>stream\r\nxx\r\nendstream", otStream},
      {"<</S(stream)>>", otDictionary},
      {"<</S(endstream)>>", otDictionary},
      {"<4142>", otHexString},
      {"null", otNull},
      {"12 0 R", otIndirect},
      {"12\r\n0 R", otIndirect},
      {"12  0   R", otIndirect},
      {"12 0 obj", otNumber},
      {"12", otNumber},
      {"12 0", otNumber},
      {"-.5", otNumber},
      {"+3", otNumber},
      {"[1]", otArray},
      {"(x)", otString},
      {"/N", otName},
      {"true", otBoolean},
      {"false", otBoolean},
      {"  \r\n", otUnKnown},
      {"", otUnKnown},
      {"endobj", otUnKnown},
      {")", otUnKnown},
  };
  for (const auto& c : cases) {
    TMemoryStream s(c.text);
    EXPECT_EQ(DetectObjectType(s), c.kind) << c.text;
    EXPECT_EQ(s.Position(), 0) << c.text;
  }
}

TEST(PdfParserTest, ReadsNames) {
  const std::pair<const char*, std::string> cases[] = {
      {"/A#20B", "A B"}, {"/A#2", "A#2"},     {"/A#zz", "A#zz"},
      {"/", ""},         {"/a#2f#2F", "a//"}, {"/Type/Page", "Type"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(As<TVuZUVName>(Parse(text))->Value(), want) << text;
  }
}

TEST(PdfParserTest, ReadsLiteralStrings) {
  const std::pair<const char*, std::string> cases[] = {
      {"(a\\)b)", "a)b"},
      {"(a(b)c)", "a(b)c"},     // balanced parentheses nest
      {"(\\101\\60x)", "A0x"},  // octal escapes of one to three digits
      {"(\\0053)", std::string("\x05"
                               "3",
                               2)},  // at most three digits
      {"(ab\\\ncd)", "abcd"},        // line continuation
      {"(ab\\\r\ncd)", "abcd"},
      {"(a\\qb)", "aqb"},  // an unknown escape is the byte itself
      {"(\\n\\r\\t\\b\\f\\\\)", "\n\r\t\b\f\\"},
      {"(x\r\ny\rz)", "x\ny\nz"},  // a raw line end reads as LF
      {"()", ""},
      {"(abc", "abc"},  // unterminated: what was read
  };
  // Bytes fails the test if the parse did not yield a string object.
  for (const auto& [text, want] : cases) EXPECT_EQ(Bytes(Parse(text)), want) << text;
}

TEST(PdfParserTest, ReadsHexStrings) {
  // Whitespace between digits is ignored, and an odd digit count is padded with 0, so 414 reads as
  // 41 40, giving "A@". Lowercase digits are accepted, and an unterminated string keeps what was
  // read.
  const std::pair<const char*, std::string> cases[] = {
      {"<41 42\n43>", "ABC"}, {"<414>", "A@"}, {"<>", ""}, {"<4a4B>", "JK"}, {"<41", "A"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Bytes(Parse(text)), want) << text;
  // A non-hex digit raises EConvertError instead of being skipped.
  EXPECT_THROW(Parse("<4G>"), EConvertError);
}

TEST(PdfParserTest, ReadsNumbersLocaleFree) {
  const std::pair<const char*, double> cases[] = {
      {"-3.5", -3.5}, {".5", 0.5}, {"4.", 4}, {"+7", 7}, {"1e3", 1000}, {"0", 0}, {"-0.25", -0.25},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_DOUBLE_EQ(As<TVuZUVNumber>(Parse(text))->Value(), want) << text;
  }
  // Malformed forms, infinities, NaN, trailing letters and the overflowing 1e999 all raise.
  for (const char* bad : {"1.2.3", "--5", "-inf", "-nan", "12abc", "1e999"}) {
    EXPECT_THROW(Parse(bad), EConvertError) << bad;
  }
}

TEST(PdfParserTest, ReadsReferencesWithAnyWhiteSpace) {
  // A comment between items is skipped, and blanks, tabs and line ends inside a reference do not
  // matter. The written form normalises to single blanks.
  auto obj = Parse("[12\r\n0 R 3  1\tR %comment\n 4 0 R]");
  auto* arr = As<TVuZUVArray>(obj);
  ASSERT_EQ(arr->ItemCount(), 3);
  EXPECT_EQ(dynamic_cast<TVuZUVIndirectObject*>(arr->GetItems(1))->Revision(), 1);
  EXPECT_EQ(Written(*arr), "[12 0 R 3 1 R 4 0 R]");
  EXPECT_EQ(Written(*Parse("[1 2 3]")), "[1 2 3]");
  // An object number beyond the integer range raises instead of wrapping.
  EXPECT_THROW(Parse("99999999999 0 R"), EConvertError);
}

TEST(PdfParserTest, DictionaryKeepsLastValueOfARepeatedKey) {
  // A repeated key keeps its last value and moves to the end, as with AddItem. Bytes after the
  // closing >> are ignored.
  auto obj = Parse("<</A 1/B 2 /A 3 % comment\n/C<</D[/E]>>>>trailing");
  EXPECT_EQ(Written(*obj), "<</B 2/A 3/C<</D[/E]>>>>");
}

TEST(PdfParserTest, UnknownTokensRaise) {
  // Each input is a stray token, a key without a value, a non-name key, an obj keyword inside an
  // array, a half-closed dictionary, or no object at all. All raise EPdfInvalidValue.
  for (const char* bad : {"[1 foo]", "[1 }]", "[1 )]", "<</A>>", "<<1 2>>", "[1 0 obj]", "<</A 1 >",
                          "foo", "", "   ", "endobj"}) {
    EXPECT_THROW(Parse(bad), EPdfInvalidValue) << bad;
  }
}

TEST(PdfParserTest, DeepNestingRaisesInsteadOfOverflowing) {
  // 100000 levels of brackets or dictionaries exceed the nesting limit and raise instead of
  // exhausting the stack. 400 levels are still accepted and round-trip.
  EXPECT_THROW(Parse(std::string(100000, '[')), EPdfInvalidValue);
  std::string dicts;
  for (int i = 0; i < 100000; ++i) dicts += "<</A";
  EXPECT_THROW(Parse(dicts), EPdfInvalidValue);
  const std::string ok = std::string(400, '[') + std::string(400, ']');
  EXPECT_EQ(Written(*Parse(ok)), ok);
}

TEST(PdfParserTest, LongContainersParseInLinearTime) {
  std::string arr = "[";
  for (int i = 0; i < 100000; ++i) arr += "1 ";
  // The array holds 100000 items. In the dictionary the same 30000 keys are given again, so the
  // count stays 30000 and the re-added K0 sits last.
  EXPECT_EQ(As<TVuZUVArray>(Parse(arr + "]"))->ItemCount(), 100000);
  std::string dict = "<<";
  for (int i = 0; i < 30000; ++i) dict += "/K" + std::to_string(i) + " 1";
  for (int i = 0; i < 30000; ++i) dict += "/K0 2";
  auto d = Parse(dict + ">>");
  EXPECT_EQ(As<TVuZUVDictionary>(d)->ItemCount(), 30000);
  EXPECT_EQ(As<TVuZUVDictionary>(d)->GetItems(29999).Key(), "K0");
}

TEST(PdfParserTest, UnterminatedContainersKeepWhatWasRead) {
  // An unterminated array closes everything read so far, nested levels included. A dictionary
  // drops a trailing key that has no value.
  EXPECT_EQ(Written(*Parse("[1 (a) [2")), "[1 (a) [2]]");
  EXPECT_EQ(Written(*Parse("<</A 1/B")), "<</A 1>>");
}

TEST(PdfParserTest, ParserLeavesPositionAfterTheObject) {
  TMemoryStream s("junk 42 0 R rest");
  TVuZUVObjectParser p;
  // Reading starts at offset 5, skipping "junk ", and leaves the position just after "R" at 11.
  p.LoadFromStreamStatic(s, 5, 0);
  EXPECT_EQ(Written(*p.AObject), "42 0 R");
  EXPECT_EQ(s.Position(), 11);
  EXPECT_THROW(p.LoadFromStream(s), EPdfInvalidValue);  // from the start: "junk" is no object
  // A failed load resets AObject to nullptr.
  EXPECT_EQ(p.AObject, nullptr);
  TMemoryStream n("/Name rest");
  TVuZUVName name;
  name.LoadFromStream(n);
  EXPECT_EQ(name.Value(), "Name");
  // A name read stops before the blank after it, at position 5.
  EXPECT_EQ(n.Position(), 5);
  TMemoryStream out;
  // The parser is reused: a new load replaces AObject, and SaveToStream writes it back.
  p.LoadFromStream(*std::make_unique<TMemoryStream>("(x)"));
  p.SaveToStream(out);
  EXPECT_EQ(out.ToString(), "(x)");
}

TEST(PdfParserTest, LowLevelRoutines) {
  TMemoryStream s("  ]x");
  // IsContainerEnd skips the blanks and consumes ']' when it comes next. Before any other byte it
  // returns false and leaves the position unchanged.
  EXPECT_TRUE(IsContainerEnd(s));
  EXPECT_EQ(s.Position(), 3);
  EXPECT_FALSE(IsContainerEnd(s));
  EXPECT_EQ(s.Position(), 3);
  TMemoryStream t("a stream endstream");
  // FindToken returns the absolute offset of the first match at or after the start offset, or -1.
  // The match inside "endstream" at 12 shows it is a plain substring search.
  EXPECT_EQ(FindToken(t, "stream", 0), 2);
  EXPECT_EQ(FindToken(t, "stream", 3), 12);
  EXPECT_EQ(FindToken(t, "nothing", 0), -1);
  for (auto k : {otDictionary, otArray, otStream, otNumber, otName, otNull, otString, otHexString,
                 otBoolean, otIndirect}) {
    VuZUVObjectPtr o;
    // CreateObjectOfType builds an empty object of the requested kind.
    CreateObjectOfType(k, o);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ObjType(), k);
  }
  VuZUVObjectPtr none = std::make_unique<TVuZUVNull>();
  // For otUnKnown the pointer is reset to null, dropping the object it held.
  CreateObjectOfType(otUnKnown, none);
  EXPECT_EQ(none, nullptr);
  // NUL counts as PDF whitespace; '%' is a delimiter but '#' is not; '.' may start a number.
  EXPECT_TRUE(IsPdfWhiteSpace(0));
  EXPECT_TRUE(IsPdfDelimiter('%'));
  EXPECT_FALSE(IsPdfDelimiter('#'));
  EXPECT_TRUE(IsNumberStart('.'));
}

// --- streams ---------------------------------------------------------------

TEST(PdfStreamReadTest, LineEndsAroundTheDataAreTrimmed) {
  const std::string data = "0123456789";
  for (const char* before : {"\r\n", "\n", "\r"}) {
    for (const char* after : {"\r\n", "\n", "\r"}) {
      // Every pairing of the three line ends before and after the data must yield exactly the ten
      // data bytes. This holds with a direct Length, no Length, and a Length given by reference.
      // Unfiltered data is not marked decoded.
      for (const char* dict : {"<</Length 10>>", "<<>>", "<</Length 7 0 R>>"}) {
        const std::string text = std::string(dict) + "stream" + before + data + after + "endstream";
        auto obj = Parse(text);
        auto* st = As<TVuZUVStream>(obj);
        ASSERT_NE(st, nullptr) << text;
        EXPECT_EQ(st->GetString(), data) << text;
        EXPECT_FALSE(st->StreamDecoded());
      }
    }
  }
  // /Length wins over an "endstream" inside the data.
  auto bin = Parse("<</Length 12>>stream\nab endstream\nendstream");
  EXPECT_EQ(As<TVuZUVStream>(bin)->GetString(), "ab endstream");
  // A Length longer than the remaining data raises EReadError.
  EXPECT_THROW(Parse("<</Length 50>>stream\r\nshort\r\nendstream"), EReadError);
  TMemoryStream raw("\r\nabc\r\n");
  // TrimStreamData removes a leading line end, and with length 0 also a trailing one. A nonzero
  // length keeps that many bytes after the leading line end, as "ab" shows.
  TrimStreamData(raw, 0);
  EXPECT_EQ(raw.ToString(), "abc");
  TMemoryStream raw2("\nabcdef");
  TrimStreamData(raw2, 2);
  EXPECT_EQ(raw2.ToString(), "ab");
}

// Wraps z in the stream keywords with CRLF on both sides; callers choose whether the dictionary
// carries a Length.
std::string FlateObject(std::string_view dict, std::string_view z) {
  return std::string(dict) + "stream\r\n" + std::string(z) + "\r\nendstream";
}

TEST(PdfStreamReadTest, FlateDecodedOnLoadExceptImages) {
  const std::string data = "BT /F1 12 Tf (Hello) Tj ET";
  const std::string z = Deflated(data);
  const std::string len = std::to_string(z.size());
  {
    auto obj = Parse(FlateObject("<</Filter/FlateDecode/Length " + len + ">>", z));
    // A plain Flate stream is decoded during parsing and flagged as decoded.
    EXPECT_TRUE(As<TVuZUVStream>(obj)->StreamDecoded());
    EXPECT_EQ(As<TVuZUVStream>(obj)->GetString(), data);
  }
  {
    auto obj = Parse(
        FlateObject("<</Type/XObject/Subtype/Image/Filter[/FlateDecode]/Length " + len + ">>", z));
    auto* st = As<TVuZUVStream>(obj);
    // An image XObject stays compressed on load until DeflateStream is called; a second call
    // leaves it unchanged.
    EXPECT_FALSE(st->StreamDecoded());
    EXPECT_EQ(st->GetString(), z);
    st->DeflateStream();  // on request
    EXPECT_TRUE(st->StreamDecoded());
    EXPECT_EQ(st->GetString(), data);
    st->DeflateStream();  // already decoded: left alone
    EXPECT_EQ(st->GetString(), data);
  }
  {
    const std::string corrupt = "xx not zlib at all";
    auto obj = Parse(FlateObject("<</Filter/FlateDecode>>", corrupt));
    // Data that zlib rejects is kept as read, with the flag false.
    EXPECT_FALSE(As<TVuZUVStream>(obj)->StreamDecoded());
    EXPECT_EQ(As<TVuZUVStream>(obj)->GetString(), corrupt);
  }
  {
    // Flate data cut short decodes to what it holds; that counts as decoded.
    const std::string longData(20000, 'k');
    const std::string cut = Deflated(longData + "tail").substr(0, 40);
    auto obj = Parse(FlateObject("<</Filter/FlateDecode>>", cut));
    EXPECT_TRUE(As<TVuZUVStream>(obj)->StreamDecoded());
    const std::string got = As<TVuZUVStream>(obj)->GetString();
    EXPECT_GT(got.size(), 0u);
    EXPECT_EQ(got, longData.substr(0, got.size()));
  }
  {
    // Other filters are never decoded on load.
    auto obj = Parse(FlateObject("<</Filter/DCTDecode>>", z));
    EXPECT_FALSE(As<TVuZUVStream>(obj)->StreamDecoded());
    EXPECT_EQ(As<TVuZUVStream>(obj)->GetString(), z);
  }
}

TEST(PdfStreamReadTest, DecodeOnLoadSwitchIsRestoredOnEveryPath) {
  const std::string z = Deflated("abc");
  const std::string text = FlateObject("<</Filter/FlateDecode>>", z);
  // DecodeStreamsOnLoad is a global switch that starts true. DecodeOnLoadScope sets it for its
  // lifetime and restores it on scope exit, including when Parse throws.
  ASSERT_TRUE(DecodeStreamsOnLoad);
  {
    DecodeOnLoadScope off(false);
    auto obj = Parse(text);
    EXPECT_EQ(As<TVuZUVStream>(obj)->GetString(), z);
  }
  EXPECT_TRUE(DecodeStreamsOnLoad);
  try {
    DecodeOnLoadScope off(false);
    Parse("[1 foo]");
  } catch (const EPdfInvalidValue&) {
  }
  EXPECT_TRUE(DecodeStreamsOnLoad);
  // Once the switch is restored, decoding on load happens again.
  EXPECT_EQ(As<TVuZUVStream>(Parse(text))->GetString(), "abc");
}

// --- round trips -----------------------------------------------------------

// Random objects of every kind the writer produces (strings include GBK text,
// names and byte strings every byte value).
class ObjectGenerator {
 public:
  // A fixed seed makes every run produce the same objects, so a reported case number can be
  // reproduced.
  explicit ObjectGenerator(uint32_t seed) : rng_(seed) {}

  VuZUVObjectPtr Any(int depth) {
    // Beyond depth 3 only cases 0 to 8 can be picked, excluding arrays and dictionaries, so
    // nesting always ends.
    switch (Pick(depth > 3 ? 9 : 11)) {
      case 0:
        return std::make_unique<TVuZUVNull>();
      case 1:
        return std::make_unique<TVuZUVBoolean>(Pick(2) == 1);
      case 2:
        return std::make_unique<TVuZUVNumber>(Number());
      case 3:
        return std::make_unique<TVuZUVIndirectObject>(Pick(100000), Pick(3));
      case 4:
        return std::make_unique<TVuZUVName>(RandomBytes(6));
      case 5: {
        TMemoryStream s(RandomBytes(12));
        return std::make_unique<TVuZUVStreamString>(&s);
      }
      case 6: {
        TMemoryStream s(RandomBytes(8));
        return std::make_unique<TVuZUVHexStream>(&s);
      }
      case 7:
        return std::make_unique<TVuZUVString>(Text());
      case 8:
        return std::make_unique<TVuZUVNumber>(Pick(5000) - 2500);
      case 9: {
        auto a = std::make_unique<TVuZUVArray>();
        for (int i = Pick(5); i > 0; --i) a->AddItem(Any(depth + 1));
        return a;
      }
      default:
        return Dict(depth);
    }
  }

  VuZUVObjectPtr Dict(int depth) {
    auto d = std::make_unique<TVuZUVDictionary>();
    // Random 4-byte keys can repeat; AddItem then replaces the earlier value, as the parser does.
    for (int i = Pick(6); i > 0; --i) d->AddItem(RandomBytes(4), Any(depth + 1));
    return d;
  }

  VuZUVObjectPtr Stream() {
    auto st = std::make_unique<TVuZUVStream>();
    VuZUVObjectPtr d = Dict(2);
    st->ReplaceAttributes(
        std::unique_ptr<TVuZUVDictionary>(static_cast<TVuZUVDictionary*>(d.release())));
    st->Attributes()->RemoveItem("Type");
    // Half the streams get Flate, so writing compresses them and parsing decodes them back.
    if (Pick(2) == 0) st->Attributes()->AddNameItem("Filter", "FlateDecode");
    st->Stream().WriteString(RandomBytes(200));
    return st;
  }

 private:
  // Returns a value from 0 to n - 1.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  double Number() {
    // An integer in [-100000, 99999] is divided by a power of ten from 10^0 to 10^5, giving up to
    // five decimals.
    const double whole = Pick(200000) - 100000;
    return whole / std::pow(10.0, Pick(6));
  }
  std::string RandomBytes(int maxLen) {
    // The length runs from 0 to maxLen, and every byte value, NUL included, can occur.
    std::string s(static_cast<std::size_t>(Pick(maxLen + 1)), '\0');
    for (char& c : s) c = static_cast<char>(Pick(256));
    return s;
  }
  std::string Text() {
    // The fragments mix GBK text, characters that need escapes, and raw control line ends.
    static const char* const kParts[] = {"发票", "装箱单", "a(b)", "x\\y", "\r\n\t", "Plain text"};
    std::string s;
    for (int i = Pick(4); i > 0; --i) s += kParts[Pick(6)];
    return Gbk(s);
  }
  std::mt19937 rng_;
};

TEST(PdfRoundTripTest, WriteParseWriteGivesTheSameBytes) {
  ObjectGenerator gen(20240611);
  for (int i = 0; i < 2000; ++i) {
    // Every tenth object is a stream. The second write must match the first byte for byte.
    VuZUVObjectPtr obj = i % 10 == 9 ? gen.Stream() : gen.Any(0);
    const std::string first = Written(*obj);
    VuZUVObjectPtr back = Parse(first);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(Written(*back), first) << "case " << i;
  }
}

// A fault carries the offset where the parser stopped: at or after the bad
// token's start, never past the data.
TEST(PdfParserTest, FaultsCarryTheirOffset) {
  const struct {
    const char* text;
    const char* badToken;
  } cases[] = {{"[1 2 foo]", "foo"},
               {"<</A 1/B <4G>>>", "<4G"},
               {"[1 x9 0 R]", "x9"},
               {"<</Length 50>>stream\nabc\nendstream", "abc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    try {
      Parse(text);
      ADD_FAILURE() << "no exception";
    } catch (const EToolkitError& e) {
      // Parse faults derive from EToolkitError, carry an offset, and carry no object number.
      ASSERT_TRUE(e.Offset().has_value());
      EXPECT_GE(*e.Offset(), static_cast<int64_t>(text.find(c.badToken)));
      EXPECT_LE(*e.Offset(), static_cast<int64_t>(text.size()));
      EXPECT_FALSE(e.ObjectNumber().has_value());
      // Description is what() with the offset appended in parentheses.
      EXPECT_EQ(e.Description(),
                std::string(e.what()) + " (offset " + std::to_string(*e.Offset()) + ")");
    }
  }
}

}  // namespace
}  // namespace pagrin
