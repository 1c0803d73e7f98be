// Byte-exact PDF syntax of every object kind, container editing and ownership,
// the signature dictionary's offsets, streams and copying.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <locale>
#include <typeinfo>

#include "MyZLib.h"
#include "pdf/PdfTestSupport.h"

namespace pagrin {
namespace {

using test::As;
using test::Gbk;
using test::Inflated;
using test::Written;

struct WriteCase {
  const char* name;
  std::function<VuZUVObjectPtr()> make;
  std::string expected;
};

// Builds a dictionary with name, number, array-of-reference, reference and null values. Keys are
// written in the order they were added, so the expected string follows the Add calls. The clone
// test reuses this dictionary.
VuZUVObjectPtr PageDict() {
  auto d = std::make_unique<TVuZUVDictionary>();
  d->AddNameItem("Type", "Page");
  d->AddNumberItem("Count", 3);
  auto kids = std::make_unique<TVuZUVArray>();
  kids->AddIndirectItem(4, 0);
  d->AddItem("Kids", std::move(kids));
  d->AddIndirectItem("Parent", 2, 0);
  d->AddItem("Rotate", std::make_unique<TVuZUVNull>());
  return d;
}

// Wraps b in a memory stream local to this function and builds a hex or literal string object from
// it. The object is written after s is gone, so the expected output relies on the constructors
// having read the bytes.
VuZUVObjectPtr Bytes(std::string_view b, bool hex) {
  TMemoryStream s(b);
  if (hex) return std::make_unique<TVuZUVHexStream>(&s);
  return std::make_unique<TVuZUVStreamString>(&s);
}

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

// Each case builds a fresh object through make, so no state carries over between parameter
// instances.
TEST_P(WriteTest, WritesExactBytes) {
  VuZUVObjectPtr obj = GetParam().make();
  EXPECT_EQ(Written(*obj), GetParam().expected);
}

// Across the rows, names escape blanks, '#', delimiters, 0x7F, control bytes and high bytes as
// uppercase #XX. Literal strings escape only the eight special characters and leave other bytes
// raw. Strings holding double-byte GBK characters are written as hex with the prefix
// UnicodeTextPrefix returns. Numbers print without trailing zeros.
const WriteCase kWriteCases[] = {
    {"PageDictionary", PageDict, "<</Type/Page/Count 3/Kids[4 0 R]/Parent 2 0 R/Rotate null>>"},
    {"EmptyArray", [] { return std::make_unique<TVuZUVArray>(); }, "[]"},
    {"EmptyDictionary", [] { return std::make_unique<TVuZUVDictionary>(); }, "<<>>"},
    {"EmptyString", [] { return std::make_unique<TVuZUVString>(""); }, "()"},
    {"NameWithBlank", [] { return std::make_unique<TVuZUVName>("a b"); }, "/a#20b"},
    {"NameWithHashAndSolidus", [] { return std::make_unique<TVuZUVName>("x#y/z"); }, "/x#23y#2Fz"},
    {"NamePlain", [] { return std::make_unique<TVuZUVName>("DeviceRGB09"); }, "/DeviceRGB09"},
    {"NameDelimitersAndHighBytes",
     [] { return std::make_unique<TVuZUVName>(std::string("%()<>[]{}\x7F\x01~!") + Gbk("中")); },
     "/#25#28#29#3C#3E#5B#5D#7B#7D#7F#01~!#D6#D0"},
    {"LiteralEscapes", [] { return std::make_unique<TVuZUVString>("a(b\nc"); }, "(a\\(b\\nc)"},
    {"AllEightEscapes", [] { return std::make_unique<TVuZUVString>("()\\\r\n\t\b\f"); },
     "(\\(\\)\\\\\\r\\n\\t\\b\\f)"},
    {"OtherBytesRaw",
     [] { return std::make_unique<TVuZUVString>(std::string("\x01\x1F\x7F\x80\xFF", 5)); },
     std::string("(\x01\x1F\x7F\x80\xFF)", 7)},
    {"UnicodeString", [] { return std::make_unique<TVuZUVString>(Gbk("中")); },
     "<FEFF001B4742001B4E2D>"},
    {"UnicodeMixed", [] { return std::make_unique<TVuZUVText>(Gbk("A发票")); },
     "<FEFF001B4742001B004153D17968>"},
    {"True", [] { return std::make_unique<TVuZUVBoolean>(true); }, "true"},
    {"False", [] { return std::make_unique<TVuZUVBoolean>(false); }, "false"},
    {"Null", [] { return std::make_unique<TVuZUVNull>(); }, "null"},
    {"Reference", [] { return std::make_unique<TVuZUVIndirectObject>(12, 0); }, "12 0 R"},
    {"Integer", [] { return std::make_unique<TVuZUVNumber>(612); }, "612"},
    {"Negative", [] { return std::make_unique<TVuZUVNumber>(-3); }, "-3"},
    {"Fraction", [] { return std::make_unique<TVuZUVNumber>(841.89); }, "841.89"},
    {"Real", [] { return std::make_unique<TVuZUVReal>(0.5); }, "0.5"},
    {"HexStream", [] { return Bytes(std::string("\x00\xAB\x7f", 3), true); }, "<00AB7F>"},
    {"StreamString", [] { return Bytes("x)y\r", false); }, "(x\\)y\\r)"},
    {"SigContentsVerbatim", [] { return std::make_unique<TVuZUVSigDictContents>("00ab"); },
     "<00ab>"},
    {"NumArray",
     [] {
       // CreateNumArray takes all four entries here. The whole values 0 and 842 print without a
       // decimal point, while 595.5 keeps its fraction.
       const double v[] = {0, 0, 595.5, 842};
       return VuZUVObjectPtr(TVuZUVArray::CreateNumArray(v));
     },
     "[0 0 595.5 842]"},
    {"BlankOnlyBeforeRegularValues",
     [] {
       // This row checks the separator rule: a blank follows the key only before values starting
       // with a regular character (true, 1.5). It never appears before '(', '<', '<<' or '['.
       auto d = std::make_unique<TVuZUVDictionary>();
       d->AddItem("B", std::make_unique<TVuZUVBoolean>(true));
       d->AddItem("R", std::make_unique<TVuZUVReal>(1.5));
       d->AddStringItem("S", "s");
       d->AddItem("H", Bytes("A", true));
       d->AddItem("D", std::make_unique<TVuZUVDictionary>());
       d->AddItem("A", std::make_unique<TVuZUVArray>());
       return VuZUVObjectPtr(std::move(d));
     },
     "<</B true/R 1.5/S(s)/H<41>/D<<>>/A[]>>"},
};

// The name generator turns each row's name into the test suffix, so row names must be unique and
// valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Objects, WriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A comma-decimal locale must not leak into PDF numbers.
class GermanLocale {
 public:
  // setlocale with nullptr only queries, so the current locale name is saved before switching. It
  // is copied into a std::string because the next setlocale call may overwrite the returned
  // buffer. ok_ records whether the comma locale exists on this machine.
  GermanLocale() : old_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  // Restores the saved locale even when an assertion ends the test early.
  ~GermanLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

TEST(PdfNumberTest, WrittenWithPointUnderCommaLocale) {
  GermanLocale de;
  // Without the locale the test would prove nothing, so it fails instead of passing silently.
  ASSERT_TRUE(de.ok()) << "locale de_DE.UTF-8 missing (scripts/deps installs it)";
  TVuZUVNumber half(0.5), two(2.0);
  EXPECT_EQ(Written(half), "0.5");
  EXPECT_EQ(Written(two), "2");
  // Parsing must also read '.' as the decimal point while the comma locale is active.
  EXPECT_DOUBLE_EQ(As<TVuZUVNumber>(test::Parse("-12.75"))->Value(), -12.75);
}

TEST(PdfNumberTest, IntValueIsTheCeiling) {
  // IntValue rounds toward positive infinity: 2.1 gives 3, -2.9 gives -2, and -0.5 gives 0.
  // Int64Value agrees on every case.
  const std::pair<double, int32_t> cases[] = {{2.1, 3}, {-2.9, -2}, {2.3, 3}, {-2.3, -2},
                                              {7, 7},   {0, 0},     {-0.5, 0}};
  for (auto [v, want] : cases) {
    EXPECT_EQ(TVuZUVNumber(v).IntValue(), want) << v;
    EXPECT_EQ(TVuZUVNumber(v).Int64Value(), want) << v;
  }
  // 3e9 is above the int32 maximum of about 2.1e9, so the conversion throws instead of wrapping.
  // CeilInt also refuses NaN.
  EXPECT_THROW(TVuZUVNumber(3e9).IntValue(), EConvertError);
  EXPECT_THROW(CeilInt(std::nan("")), EConvertError);
}

// Counts destructions, to see what the containers free.
struct Tracked : TVuZUVNumber {
  // Each destruction adds one to the shared counter, which must outlive the object. Tests compare
  // the counter with how many values a container freed.
  explicit Tracked(int* counter) : TVuZUVNumber(1), counter_(counter) {}
  ~Tracked() override { ++*counter_; }
  int* counter_;
};

TEST(PdfDictionaryTest, ReAddingAKeyReplacesFreesAndMovesToEnd) {
  int freed = 0;
  TVuZUVDictionary d;
  // The Tracked value is replaced by the number 5 below. freed == 1 shows the old value is
  // deleted, and the output shows A moves after B.
  d.AddItem("A", std::make_unique<Tracked>(&freed));
  d.AddNumberItem("B", 2);
  d.AddNumberItem("A", 5);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(Written(d), "<</B 2/A 5>>");
  ASSERT_EQ(d.ItemCount(), 2);
  EXPECT_EQ(d.GetItems(1).Key(), "A");
}

TEST(PdfDictionaryTest, ReAddingTheSameObjectKeepsIt) {
  int freed = 0;
  TVuZUVDictionary d;
  d.AddItem("A", std::make_unique<Tracked>(&freed));
  d.AddNumberItem("B", 2);
  // The pointer the dictionary already owns under "A" is handed back. It is not freed, yet the key
  // still moves to the end as with any re-add.
  TVuZUVBaseObject* same = d.ValueByName("A");
  d.AddItem("A", VuZUVObjectPtr(same));
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(d.ValueByName("A"), same);
  EXPECT_EQ(Written(d), "<</B 2/A 1>>");
}

// Key lookups are case-sensitive. Typed lookups return nullptr when the stored value has another
// type, accept subclasses, and do not follow references.
TEST(PdfDictionaryTest, LookupsAreExactAndTyped) {
  TVuZUVDictionary d;
  d.AddNameItem("Type", "Sig");
  d.AddItem("Sub", std::make_unique<TVuZUVSigDict>());
  d.AddIndirectItem("Ref", 7, 0);
  EXPECT_EQ(d.ValueByName("type"), nullptr);
  EXPECT_EQ(d.PdfNumberByName("Type"), nullptr);
  ASSERT_NE(d.PdfNameByName("Type"), nullptr);
  EXPECT_NE(d.PdfDictionaryByName("Sub"), nullptr);  // a subclass counts
  EXPECT_EQ(d.PdfDictionaryByName("Ref"), nullptr);  // references are not resolved
  EXPECT_EQ(d.PdfIndirectByName("Ref")->ExtObjID(), 7);
  EXPECT_NE(d.ValueByName("Ref")->ObjectType(), otDirectObject);
  d.RemoveItem("Type");
  // Removing an absent key does nothing, so only "Type" goes, leaving Sub and Ref.
  d.RemoveItem("Missing");
  EXPECT_EQ(d.ItemCount(), 2);
  // GetItems checks its index; 2 is one past the last item.
  EXPECT_THROW(d.GetItems(2), EPdfInvalidValue);
  try {
    // A null value is rejected with this exact message rather than stored.
    d.AddItem("X", nullptr);
    FAIL();
  } catch (const EPdfInvalidValue& e) {
    EXPECT_STREQ(e.what(), "internal error. wrong object.");
  }
}

TEST(PdfDictionaryTest, InternalItemsAreNotWritten) {
  TVuZUVDictionary d;
  VuZUVObjectPtr direct = std::make_unique<TVuZUVNumber>(1);
  // The direct number is moved into the dictionary, leaving the caller's pointer null.
  d.AddInternalItem("Direct", direct);
  EXPECT_EQ(direct, nullptr);  // taken over
  VuZUVObjectPtr ref = std::make_unique<TVuZUVIndirectObject>(9, 0);
  ref->SetObjectNumber(9);
  // The numbered indirect object is not taken. The dictionary stores an otVirtualObject entry
  // carrying its object number 9, while the caller keeps the original.
  d.AddInternalItem("Ref", ref);
  ASSERT_NE(ref, nullptr);  // stays with the caller
  EXPECT_EQ(d.ValueByName("Ref")->ObjectType(), otVirtualObject);
  EXPECT_EQ(d.ValueByName("Ref")->ObjectNumber(), 9);
  d.AddNumberItem("N", 1);
  EXPECT_EQ(Written(d), "<</N 1>>");
  // Clone turns internal items into ordinary ones, so they now appear in the output. The virtual
  // entry writes no bytes, hence "/Ref" directly followed by "/N".
  VuZUVObjectPtr copy = d.Clone();  // internal elements become ordinary ones
  EXPECT_EQ(Written(*copy), "<</Direct 1/Ref/N 1>>");
}

TEST(PdfArrayTest, EditingAndOwnership) {
  int freed = 0;
  TVuZUVArray a;
  auto item = std::make_unique<Tracked>(&freed);
  TVuZUVBaseObject* raw = item.get();
  a.AddItem(std::move(item));
  // A second add of an object the array already holds is ignored rather than stored twice or
  // freed.
  a.AddItem(VuZUVObjectPtr(raw));  // the same object twice: kept once
  EXPECT_EQ(a.ItemCount(), 1);
  a.AddNameItem("FlateDecode");
  a.AddNameItem("DCTDecode");
  // FindName matches exactly, case included, and returns the stored item itself.
  EXPECT_EQ(a.FindName("DCTDecode"), a.GetItems(2));
  EXPECT_EQ(a.FindName("dctdecode"), nullptr);
  EXPECT_TRUE(a.RemoveName("FlateDecode"));
  EXPECT_FALSE(a.RemoveName("FlateDecode"));
  // Only the Tracked number (value 1) and DCTDecode remain. Unlike in dictionaries, a blank
  // separates every element, even before a name.
  EXPECT_EQ(Written(a), "[1 /DCTDecode]");
  EXPECT_THROW(a.GetItems(5), EPdfInvalidValue);
  {
    // Clear returns the owning pointers instead of deleting them. freed stays 0 until items leaves
    // the block, when the Tracked number is destroyed.
    auto items = a.Clear();  // handed to the caller, not freed
    EXPECT_EQ(a.ItemCount(), 0);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(items.size(), 2u);
  }
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(TVuZUVArray().FindName("x"), nullptr);
}

TEST(PdfObjectTest, IndirectFrameOnlyForIndirectObjects) {
  TVuZUVIndirectObject ref(3, 0);
  ref.SetObjectNumber(5);
  TMemoryStream s;
  // WriteValueToStream frames the object with its object number, generation 0 and CRLF line ends,
  // and writes its value, here the reference 3 0 R, inside the frame.
  ref.WriteValueToStream(s);
  EXPECT_EQ(s.ToString(), "5 0 obj\r\n3 0 R\r\nendobj\r\n");
  TVuZUVNumber n(1);
  try {
    // A direct number has no object frame, so the same call throws.
    n.WriteValueToStream(s);
    FAIL();
  } catch (const EPdfInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "internal error wrong object type");
  }
  // A virtual object carries a number but writes no bytes.
  auto v = TVuZUVVirtualObject::CreateVirtual(4);
  EXPECT_EQ(v->ObjectNumber(), 4);
  EXPECT_EQ(Written(*v), "");
  EXPECT_EQ(TVuZUVNull().ObjType(), otNull);
  // By default a base object is unnumbered (-1) with generation 0.
  EXPECT_EQ(TVuZUVBaseObject().ObjectNumber(), -1);
  EXPECT_EQ(TVuZUVBaseObject().GenerationNumber(), 0);
}

TEST(PdfStreamTest, FlateStreamIsCompressedOnWriteWithLengthLast) {
  // The loop runs once with Filter as a name and once as a one-element array; both forms must be
  // compressed.
  for (bool asArray : {false, true}) {
    TVuZUVStream st;
    if (asArray) {
      auto f = std::make_unique<TVuZUVArray>();
      f->AddNameItem("FlateDecode");
      st.Attributes()->AddItem("Filter", std::move(f));
    } else {
      st.Attributes()->AddNameItem("Filter", "FlateDecode");
    }
    // Length is added before Type with a stale value of 1. Writing must recompute it and move it
    // to the last key.
    st.Attributes()->AddNumberItem("Length", 1);
    st.Attributes()->AddNameItem("Type", "EmbeddedFile");
    const std::string data(5000, 'q');
    st.Stream().WriteString(data);
    const std::string out = Written(st);
    // Writing compresses only what goes out; the stream still holds the plain 5000 bytes
    // afterwards.
    EXPECT_EQ(st.Stream().ToString(), data);  // the model keeps the data decoded
    EXPECT_EQ(st.Attributes()->GetItems(st.Attributes()->ItemCount() - 1).Key(), "Length");
    const int32_t len = st.Attributes()->PdfNumberByName("Length")->IntValue();
    const std::string head = "/Length " + std::to_string(len) + ">>stream\r\n";
    const std::size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out.substr(0, 80);
    const std::string body = out.substr(at + head.size());
    // 11 is the size of "\r\nendstream". The check proves exactly len compressed bytes precede it,
    // so Length equals the compressed size.
    ASSERT_EQ(body.size(), static_cast<std::size_t>(len) + 11);
    EXPECT_EQ(body.substr(static_cast<std::size_t>(len)), "\r\nendstream");
    EXPECT_EQ(Inflated(body.substr(0, static_cast<std::size_t>(len))), data);
  }
}

TEST(PdfStreamTest, OtherFiltersAreWrittenByteForByte) {
  TVuZUVStream st;
  auto* a = st.Attributes();
  a->AddNameItem("Type", "XObject");
  a->AddNameItem("Subtype", "Image");
  a->AddNameItem("Filter", "DCTDecode");
  a->AddNumberItem("BitsPerComponent", 8);
  a->AddNameItem("ColorSpace", "DeviceRGB");
  a->AddNumberItem("Height", 300);
  a->AddNumberItem("Width", 200);
  std::string jpeg(777, '\0');
  // Because 7 is odd, i * 7 modulo 256 reaches every byte value within 777 bytes. Any escaping or
  // text handling of the data would therefore change the output.
  for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<char>(i * 7);
  st.Stream().WriteString(jpeg);
  // Under a non-Flate filter the data is written unchanged, and Length becomes its raw size of
  // 777, added as the last key.
  EXPECT_EQ(Written(st),
            "<</Type/XObject/Subtype/Image/Filter/DCTDecode/BitsPerComponent 8/ColorSpace/"
            "DeviceRGB/Height 300/Width 200/Length 777>>stream\r\n" +
                jpeg + "\r\nendstream");
  st.Clear();
  // After Clear the writer still emits an empty Filter array and Length 0 around empty data.
  EXPECT_EQ(Written(st), "<</Filter[]/Length 0>>stream\r\n\r\nendstream");
}

// Writes a signature dictionary after `prefix` bytes and returns the file.
std::string WriteSigDict(TVuZUVSigDict& sig, std::size_t prefix) {
  // The '%' prefix shifts every recorded offset by exactly prefix bytes. The trailing endobj
  // supplies the file bytes after the dictionary.
  TMemoryStream file;
  file.WriteString(std::string(prefix, '%'));
  sig.WriteToStream(file);
  file.WriteString("\r\nendobj\r\n");
  return file.ToString();
}

TEST(PdfSigDictTest, RecordsContentsOffsetsAndLeaves36ByteRange) {
  // Three prefixes show the recorded offsets are absolute file positions, not positions relative
  // to the dictionary.
  for (std::size_t prefix : {0u, 17u, 123456u}) {
    TVuZUVSigDict sig;
    sig.AddNameItem("Type", "Sig");
    sig.AddNameItem("Filter", "Adobe.PPKLite");
    // 264 hex digits plus the '<' and '>' delimiters make the 266 bytes between ByteRange2 and
    // ByteRange3.
    sig.AddItem("Contents", std::make_unique<TVuZUVSigDictContents>(std::string(264, '0')));
    sig.AddItem("ByteRange", std::make_unique<TVuZUVArray>());
    sig.AddStringItem("M", "D:20190321120530+08'00'");
    const std::string file = WriteSigDict(sig, prefix);
    // ByteRange2 is the offset of the '<' of Contents, and ByteRange3 is the offset just past its
    // '>'. ByteRange4Pos marks where the fourth number goes.
    const auto br2 = static_cast<std::size_t>(sig.ByteRange2());
    const auto br3 = static_cast<std::size_t>(sig.ByteRange3());
    const auto br4 = static_cast<std::size_t>(sig.ByteRange4Pos());
    EXPECT_EQ(file[br2], '<');
    EXPECT_EQ(file[br3 - 1], '>');
    EXPECT_EQ(br3 - br2, 266u);
    // 10 is the length of "/ByteRange", so field points at the first byte of the array value.
    const std::size_t field = file.find("/ByteRange") + 10;
    const std::string head = "[0 " + std::to_string(br2) + " " + std::to_string(br3) + " ";
    EXPECT_EQ(file.substr(field, head.size()), head);
    EXPECT_EQ(field + head.size(), br4);
    // The fourth number is left as "XXX]" and blanks pad the field to 36 bytes. The real value can
    // then be written in place without moving later bytes.
    EXPECT_EQ(file.substr(br4, 4), "XXX]");
    EXPECT_EQ(file[field + 36], '/');  // exactly 36 bytes, then the next key
    // Every byte from after "XXX]" up to the next key is a blank; field + 32 - br4 equals field +
    // 36 - br4 - 4.
    EXPECT_EQ(file.substr(br4 + 4, field + 36 - br4 - 4), std::string(field + 32 - br4, ' '));
  }
}

TEST(PdfSigDictTest, ByteRangeBeforeContentsRaises) {
  TVuZUVSigDict sig;
  sig.AddItem("ByteRange", std::make_unique<TVuZUVArray>());
  sig.AddItem("Contents", std::make_unique<TVuZUVSigDictContents>("00"));
  // ByteRange needs the Contents offsets, so writing ByteRange before Contents throws.
  EXPECT_THROW(WriteSigDict(sig, 10), EPdfInvalidOperation);
  // Contents written in an earlier write does not count for the next one.
  TVuZUVSigDict ok;
  ok.AddItem("Contents", std::make_unique<TVuZUVSigDictContents>("00"));
  ok.AddItem("ByteRange", std::make_unique<TVuZUVArray>());
  EXPECT_NO_THROW(WriteSigDict(ok, 0));
  // Re-adding Contents moves it behind ByteRange. The offsets recorded by the earlier write are
  // not reused, so this write throws.
  ok.AddItem("Contents", std::make_unique<TVuZUVSigDictContents>("00"));  // now last
  EXPECT_THROW(WriteSigDict(ok, 0), EPdfInvalidOperation);
}

TEST(PdfSigDictTest, OffsetsOf2GiBAreRefused) {
  TVuZUVSigDict sig;
  sig.AddItem("Contents", std::make_unique<TVuZUVSigDictContents>("00"));
  sig.AddItem("ByteRange", std::make_unique<TVuZUVArray>());
  TMemoryStream file;
  // Position 2^31 (2 GiB) is refused. File size 0 shows the check runs before any output.
  file.SetPosition(int64_t{1} << 31);  // refused before a byte is written
  EXPECT_THROW(sig.WriteToStream(file), EPdfInvalidOperation);
  EXPECT_EQ(file.Size(), 0);
}

// A stream subclass, as the image objects are.
struct ImageLike : TVuZUVStream {};

TEST(PdfCloneTest, CopiesByKindAndKeepsBytes) {
  TVuZUVSigDict sig;
  sig.AddNameItem("Type", "Sig");
  sig.AddNumberItem("V", 2);
  // Clone copies by kind: a signature dictionary comes back as a plain TVuZUVDictionary with the
  // same bytes.
  VuZUVObjectPtr copy = sig.Clone();
  EXPECT_EQ(typeid(*copy), typeid(TVuZUVDictionary));
  EXPECT_EQ(Written(*copy), Written(sig));

  ImageLike img;
  img.Attributes()->AddNameItem("Filter", "DCTDecode");
  img.Stream().WriteString("jpegbytes");
  img.SetStreamDecoded(true);
  img.SetObjectNumber(6);
  // A stream subclass comes back as a plain TVuZUVStream, keeping its object number, bytes and
  // decoded flag.
  VuZUVObjectPtr s = img.Clone();
  EXPECT_EQ(typeid(*s), typeid(TVuZUVStream));
  EXPECT_EQ(s->ObjectNumber(), 6);
  EXPECT_EQ(Written(*s), Written(img));
  EXPECT_TRUE(As<TVuZUVStream>(s)->StreamDecoded());  // the decoded flag travels with the data

  VuZUVObjectPtr page = PageDict();
  VuZUVObjectPtr pageCopy;
  // CloneTo fills the given pointer, and references in the copy remain indirect references.
  page->CloneTo(pageCopy);
  EXPECT_EQ(Written(*pageCopy), Written(*page));
  EXPECT_EQ(As<TVuZUVDictionary>(pageCopy)->ValueByName("Parent")->ObjectType(), otIndirectObject);
  VuZUVObjectPtr contents = TVuZUVSigDictContents("ab").Clone();
  EXPECT_EQ(Written(*contents), "<ab>");
}

TEST(PdfCloneTest, LargeParsedDictionaryCopiesInOrder) {
  // A dictionary from a file can hold any number of keys; copying it must not
  // look up every key among those already copied.
  std::string text = "<<";
  constexpr int kKeys = 50000;
  // All keys are distinct, so both the parsed dictionary and its copy hold all 50000 of them.
  for (int i = 0; i < kKeys; ++i) text += "/K" + std::to_string(i) + " " + std::to_string(i);
  text += ">>";
  VuZUVObjectPtr parsed = test::Parse(text);
  VuZUVObjectPtr copy = parsed->Clone();
  auto* d = As<TVuZUVDictionary>(copy);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->ItemCount(), kKeys);
  // The last key being K49999 shows the copy keeps file order.
  EXPECT_EQ(d->GetItems(kKeys - 1).Key(), "K49999");
  EXPECT_EQ(Written(*copy), Written(*parsed));
}

TEST(PdfHelpersTest, HexEscapesAndText) {
  // StrToHex and StreamToHex give two uppercase hex digits per byte.
  EXPECT_EQ(StrToHex("GB"), "4742");
  EXPECT_EQ(StreamToHex(TMemoryStream(std::string_view("\x0a\xff", 2))), "0AFF");
  EXPECT_EQ(IntToNativeHex(255, 4), "00FF");
  // IntToNativeHex pads to the given width but never truncates: 0x12345 with width 2 keeps all
  // five digits.
  EXPECT_EQ(IntToNativeHex(0x12345, 2), "12345");
  EXPECT_EQ(UnicodeTextPrefix(), "FEFF001B4742001B");
  EXPECT_EQ(TextToUnicodeHex(Gbk("中")), "4E2D");
  EXPECT_TRUE(HasDoubleByteChars(Gbk("a中")));
  // Lone high bytes such as 0x80 followed by 0xFF are not counted as a double-byte character.
  EXPECT_FALSE(HasDoubleByteChars(std::string("abc\x80\xff", 5)));
  std::string esc;
  // EscapeLiteralChar appends the escape and returns true only for characters that need one.
  EXPECT_TRUE(EscapeLiteralChar('\f', esc));
  EXPECT_EQ(esc, "\\f");
  EXPECT_FALSE(EscapeLiteralChar('a', esc));
  // dst starts with other content; the result shows EscapeLiteralStream replaces it rather than
  // appending.
  TMemoryStream src(std::string_view("(x)")), dst(std::string_view("old content"));
  EXPECT_EQ(EscapeLiteralStream(src, dst), 1);
  EXPECT_EQ(dst.ToString(), "\\(x\\)");
}

}  // namespace
}  // namespace pagrin
