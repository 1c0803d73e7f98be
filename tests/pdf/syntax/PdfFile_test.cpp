// Whole files: a small PDF assembled from model objects must satisfy qpdf and
// read back with the values we wrote; a qpdf-written file with a cross-reference
// stream and object streams must decode with our parser and filters.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PdfDate.h"
#include "pdf/PdfTestSupport.h"

namespace pagrin {
namespace {

using test::As;
using test::Gbk;

namespace fs = std::filesystem;

// Status holds the shell's exit code, or -1 when the pipe could not be opened or the process did
// not exit normally, for example after a signal.
struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs the command through the shell with stderr merged into stdout, so a failing assertion prints
// qpdf's own diagnostics next to the status.
CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  const int rc = pclose(pipe);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// Each instance gets a distinct directory named from the process id and a static counter, so
// several TempDirs in one test binary never share files; the directory and everything in it is
// removed when the object is destroyed.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("pdfobj_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Binary mode keeps the CR LF pairs and high bytes exactly as built, which matters because the
// xref table stores byte offsets into this file.
void WriteFile(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// This is the plain text put into the FlateDecode stream; the first test expects qpdf's filtered
// data for object 4 to equal it byte for byte.
const char kContent[] = "0 0 1 rg 10 10 100 100 re f\nBT /F1 12 Tf 72 700 Td (Hi) Tj ET";

// Catalog, page tree, one page with a Flate content stream, and an info
// dictionary with escaped and Unicode strings, framed with a classic xref table.
std::string BuildSmallPdf() {
  TMemoryStream file;
  file.WriteString("%PDF-1.6\r\n%\xE2\xE3\xCF\xD3\r\n");
  std::vector<int64_t> offsets;
  // Object numbers come from call order, starting at 1, so the hard-coded references below (2, 3,
  // 4, 5) hold only while the add calls keep this order. The offset is taken before "N 0 obj" is
  // written, so each xref entry points at the object number.
  const auto add = [&](TVuZUVBaseObject& obj) {
    offsets.push_back(file.Position());
    file.WriteString(std::to_string(offsets.size()) + " 0 obj\r\n");
    obj.WriteToStream(file);
    file.WriteString("\r\nendobj\r\n");
  };
  TVuZUVDictionary catalog;
  catalog.AddNameItem("Type", "Catalog");
  catalog.AddIndirectItem("Pages", 2, 0);
  add(catalog);

  TVuZUVDictionary pages;
  pages.AddNameItem("Type", "Pages");
  auto kids = std::make_unique<TVuZUVArray>();
  kids->AddIndirectItem(3, 0);
  pages.AddItem("Kids", std::move(kids));
  pages.AddNumberItem("Count", 1);
  add(pages);

  TVuZUVDictionary page;
  page.AddNameItem("Type", "Page");
  page.AddIndirectItem("Parent", 2, 0);
  const double box[] = {0, 0, 595.28, 841.89};
  page.AddItem("MediaBox", TVuZUVArray::CreateNumArray(box));
  page.AddItem("Resources", std::make_unique<TVuZUVDictionary>());
  page.AddIndirectItem("Contents", 4, 0);
  add(page);

  TVuZUVStream content;
  content.Attributes()->AddNameItem("Filter", "FlateDecode");
  content.Stream().WriteString(kContent);
  add(content);

  TVuZUVDictionary info;
  info.AddStringItem("Title", Gbk("进口发票 (副本)"));
  info.AddStringItem("Subject", "a(b)\\c\r\n\ttab");
  info.AddStringItem("Producer", "VuZUV SDK 3.0");
  info.AddStringItem("CreationDate", PdfNowDate());
  // A negative fraction, a boolean, a hex string and a name containing a space and '#' are written
  // here; the JSON checks below expect each to come back with the same value.
  info.AddItem("Rotation", std::make_unique<TVuZUVNumber>(-12.5));
  info.AddItem("Flag", std::make_unique<TVuZUVBoolean>(true));
  info.AddItem("Hex", std::make_unique<TVuZUVHexStream>(
                          std::make_unique<TMemoryStream>(std::string_view("\x01\xFF", 2)).get()));
  info.AddNameItem("Odd", "a b#c");
  add(info);

  const int64_t xref = file.Position();
  // The single subsection starts at object 0 and counts one more than the objects written, because
  // entry 0 is the free-list head with generation 65535.
  file.WriteString("xref\r\n0 " + std::to_string(offsets.size() + 1) +
                   "\r\n0000000000 65535 f\r\n");
  for (int64_t off : offsets) {
    char line[32];
    // Every entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space,
    // 'n' and CR LF.
    std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(off));
    file.WriteString(line);
  }
  TVuZUVDictionary trailer;
  // Size is the highest object number plus one, here 5 + 1 = 6.
  trailer.AddNumberItem("Size", static_cast<int32_t>(offsets.size() + 1));
  trailer.AddIndirectItem("Root", 1, 0);
  trailer.AddIndirectItem("Info", 5, 0);
  file.WriteString("trailer\r\n");
  trailer.WriteToStream(file);
  file.WriteString("\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF\r\n");
  return file.ToString();
}

TEST(PdfFileTest, AssembledFilePassesQpdfAndReadsBack) {
  TempDir dir;
  const fs::path pdf = dir / "small.pdf";
  WriteFile(pdf, BuildSmallPdf());

  // The path is wrapped in single quotes for the shell; qpdf exits with 0 only when it found
  // neither errors nor warnings.
  const CommandResult check = RunCommand("qpdf --check '" + pdf.string() + "'");
  ASSERT_EQ(check.status, 0) << check.output;  // 3 would mean warnings
  EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos)
      << check.output;

  // With JSON v2, qpdf prints text strings with a "u:" prefix and binary strings with "b:", which
  // is what the expected fragments below match.
  const CommandResult json = RunCommand("qpdf --json=2 --json-key=qpdf '" + pdf.string() + "'");
  ASSERT_EQ(json.status, 0) << json.output;
  for (const char* want :
       {// qpdf keeps the "GB" language escape as characters: U+001B U+4742 U+001B.
        "\"/Title\": "
        "\"u:\\u001b\xE4\x9D\x82\\u001b\xE8\xBF\x9B\xE5\x8F\xA3\xE5\x8F\x91\xE7\xA5\xA8 "
        "(\xE5\x89\xAF\xE6\x9C\xAC)\"",
        "\"/Subject\": \"u:a(b)\\\\c\\r\\n\\ttab\"", "\"/Producer\": \"u:VuZUV SDK 3.0\"",
        "\"/Rotation\": -12.5", "\"/Flag\": true", "\"/Hex\": \"b:01ff\"", "\"/Odd\": \"/a b#c\"",
        "595.28", "841.89"}) {
    EXPECT_NE(json.output.find(want), std::string::npos) << want << "\n" << json.output;
  }
  // Object 4 is the content stream; the filtered output is the inflated data, which must equal
  // kContent exactly.
  const CommandResult data =
      RunCommand("qpdf --show-object=4 --filtered-stream-data '" + pdf.string() + "'");
  ASSERT_EQ(data.status, 0) << data.output;
  EXPECT_EQ(data.output, kContent);
}

// The number after "startxref" and what it points at.
int64_t StartXref(const std::string& file) {
  // The last "startxref" is used; adding 9 skips the keyword, and stoll skips the line break
  // before the number and stops at the next one.
  const std::size_t at = file.rfind("startxref");
  return std::stoll(file.substr(at + 9));
}

// Parses the indirect object that starts at `offset` ("N G obj ...").
VuZUVObjectPtr ObjectAt(TMemoryStream& file, int64_t offset) {
  // Parsing starts just past the "obj" keyword found at or after the offset, so the parser sees
  // the object body and not the "N G" prefix.
  const auto objKw = file.View().find("obj", static_cast<std::size_t>(offset));
  TVuZUVObjectParser parser;
  parser.LoadFromStreamStatic(file, static_cast<int64_t>(objKw) + 3, 0);
  return std::move(parser.AObject);
}

TEST(PdfFileTest, QpdfObjectStreamsAndXrefStreamDecode) {
  TempDir dir;
  const fs::path in = dir / "in.pdf";
  const fs::path out = dir / "objstm.pdf";
  WriteFile(in, BuildSmallPdf());
  // When asked to generate object streams, qpdf writes the cross-reference as a stream, so this
  // output has no classic xref table.
  const CommandResult gen = RunCommand("qpdf --object-streams=generate --compress-streams=y '" +
                                       in.string() + "' '" + out.string() + "'");
  ASSERT_EQ(gen.status, 0) << gen.output;
  const std::string bytes = ReadFile(out);
  TMemoryStream file(bytes);

  VuZUVObjectPtr xrefObj = ObjectAt(file, StartXref(bytes));
  auto* xref = As<TVuZUVStream>(xrefObj);
  ASSERT_NE(xref, nullptr);
  ASSERT_TRUE(xref->StreamDecoded());
  const TVuZUVDictionary& dict = *xref->Attributes();
  ASSERT_EQ(dict.PdfNameByName("Type")->Value(), "XRef");
  const auto* parms = dict.PdfDictionaryByName("DecodeParms");
  ASSERT_NE(parms, nullptr);
  // qpdf writes its xref stream with predictor 12, so decoding it also exercises the PNG Up
  // predictor after inflating.
  EXPECT_EQ(parms->PdfNumberByName("Predictor")->IntValue(), 12);

  // W gives the byte widths of the three fields of each entry; with W [1 2 1], for example, every
  // entry takes 4 bytes.
  const TVuZUVArray* w = dict.PdfArrayByName("W");
  ASSERT_EQ(w->ItemCount(), 3);
  int widths[3];
  int rowLen = 0;
  for (int i = 0; i < 3; ++i) {
    widths[i] = static_cast<TVuZUVNumber*>(w->GetItems(i))->IntValue();
    rowLen += widths[i];
  }
  const int size = dict.PdfNumberByName("Size")->IntValue();
  const std::string rows = xref->GetString();
  // The row index is used as the object number, which assumes the stream covers objects 0 to
  // Size-1 with no Index array.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(size * rowLen));
  // Reads a field as a big-endian number. With widths {1,2,1}, row 3, column 1 starts at 3*4+1 =
  // 13 and reads bytes 13 and 14. A zero-width type column means type 1.
  const auto field = [&](int row, int col) {
    int64_t v = 0;
    int pos = row * rowLen;
    for (int c = 0; c < col; ++c) pos += widths[c];
    for (int k = 0; k < widths[col]; ++k) v = v << 8 | static_cast<uint8_t>(rows[pos + k]);
    return col == 0 && widths[0] == 0 ? 1 : v;
  };
  int inObjStm = 0;
  int objStmNumber = -1;
  for (int row = 0; row < size; ++row) {
    const int64_t type = field(row, 0);
    ASSERT_LE(type, 2) << row;
    // A type 1 entry's second field is a file offset, which must land exactly on "row 0 obj";
    // generation 0 is assumed.
    if (type == 1) {
      const std::string head = std::to_string(row) + " 0 obj";
      EXPECT_EQ(bytes.compare(static_cast<std::size_t>(field(row, 1)), head.size(), head), 0)
          << row;
    } else if (type == 2) {
      ++inObjStm;
      objStmNumber = static_cast<int>(field(row, 1));
    }
  }
  ASSERT_GE(inObjStm, 3);  // catalog, pages, page, info go into an object stream

  // Decode that object stream and read the catalog from it.
  int64_t objStmOffset = -1;
  for (int row = 0; row < size; ++row) {
    // The object stream itself must appear as a type 1 entry, which gives its offset in the file.
    if (row == objStmNumber && field(row, 0) == 1) objStmOffset = field(row, 1);
  }
  ASSERT_GE(objStmOffset, 0);
  VuZUVObjectPtr stmObj = ObjectAt(file, objStmOffset);
  auto* stm = As<TVuZUVStream>(stmObj);
  ASSERT_NE(stm, nullptr);
  ASSERT_TRUE(stm->StreamDecoded());
  EXPECT_EQ(stm->Attributes()->PdfNameByName("Type")->Value(), "ObjStm");
  // N is the number of objects in the stream; First is where the first object starts in the
  // decoded data. The header before First holds N pairs of object number and offset, each offset
  // relative to First.
  const int n = stm->Attributes()->PdfNumberByName("N")->IntValue();
  const int first = stm->Attributes()->PdfNumberByName("First")->IntValue();
  TMemoryStream body(stm->GetString());
  std::istringstream header(stm->GetString().substr(0, static_cast<std::size_t>(first)));
  bool sawCatalog = false;
  for (int i = 0; i < n; ++i) {
    int num = 0;
    int64_t off = 0;
    header >> num >> off;
    TVuZUVObjectParser parser;
    // The absolute position in the decoded body is First plus the object's relative offset.
    parser.LoadFromStreamStatic(body, first + off, 0);
    ASSERT_NE(parser.AObject, nullptr);
    if (auto* d = As<TVuZUVDictionary>(parser.AObject)) {
      if (const auto* t = d->PdfNameByName("Type"); t != nullptr && t->Value() == "Catalog") {
        sawCatalog = true;
      }
    }
  }
  EXPECT_TRUE(sawCatalog);
}

}  // namespace
}  // namespace pagrin
