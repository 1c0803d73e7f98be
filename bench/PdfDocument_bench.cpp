// Writing image PDFs and reading large PDFs.
//
// Write: 50 bilevel A4 pages at 300 dpi and 10 colour A4 pages, three documents
// each; figures are pages per second, the bytes beyond the image streams, and
// the share of the writing time spent inside the JBIG2/JPEG encoders during the
// same runs (target: above 95 %).
// Read: a 1000-page file made by qpdf from our own output, plain and with
// object streams: open + page count + every MediaBox, next to the time pdfinfo
// takes for the same file (measured in the same run).
// Page content: the image-size interpreter over a 4 MB content stream of text,
// paths, marked content and image placements.
// Objects: every object's text (GetObjectAsString) of a generated file with
// 10,000 objects in about 2.4 MB, plain and with object streams; reading all of
// them must grow with the file, not with its square.
// Refusal: a file without usable cross-reference data costs in proportion to
// its size.
// Crafted tails: thousands of "startxref" lines naming offsets in front of a
// large object, and a thousand cross-reference sections sharing one end after
// strings that never close, load in the time a clean file of the same size
// takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VuZUV.h"
#include "AtomicFile.h"
#include "Bitmap.h"
#include "BenchPages.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::ColourPage;
using bench::TextPage;

void RunWrite(benchmark::State& state, const std::vector<Bitmap>& pages, int dpi,
              TVuZUVFilterTypes filter) {
  std::chrono::duration<double> total{0};
  std::chrono::duration<double> encoding{0};
  int64_t documentBytes = 0;
  for (auto _ : state) {
    const auto encodedBefore = TVuZUVSuperImage::EncoderTime();
    const auto t0 = Clock::now();
    TVuZUVDocument doc;
    doc.Clear();
    doc.SetExtraInfo("<Extra/>");
    for (const Bitmap& p : pages) doc.AddPageImage(p, dpi);
    doc.GenerateImagePDF(0);
    total += Clock::now() - t0;
    encoding += TVuZUVSuperImage::EncoderTime() - encodedBefore;
    documentBytes = doc.RawStream().Size();
  }
  // The image streams alone, encoded once more outside the timing.
  int64_t imageBytes = 0;
  for (const Bitmap& p : pages) {
    TVuZUVSuperImage image;
    image.LoadFromBitmap(p, filter, 50);
    imageBytes += image.Stream().Size();
  }
  state.counters["pages_per_s"] = benchmark::Counter(
      static_cast<double>(pages.size()) * static_cast<double>(state.iterations()) / total.count());
  state.counters["bytes_beyond_images"] = static_cast<double>(documentBytes - imageBytes);
  state.counters["encoder_share_pct"] = 100.0 * encoding.count() / total.count();
}

void BM_WriteBilevelA4x50(benchmark::State& state) {
  std::vector<Bitmap> pages;
  for (int i = 0; i < 50; ++i) pages.push_back(TextPage(2480, 3508, i));
  RunWrite(state, pages, 300, ftJBIG2Decode);
}
BENCHMARK(BM_WriteBilevelA4x50)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteColourA4x10(benchmark::State& state) {
  std::vector<Bitmap> pages;
  for (int i = 0; i < 10; ++i) pages.push_back(ColourPage(2480, 3508));
  RunWrite(state, pages, 300, ftDCTDecode);
}
BENCHMARK(BM_WriteColourA4x10)->Unit(benchmark::kMillisecond)->Iterations(3);

// The 1000-page files, made once: 10 of our pages, then qpdf copies them 100 times.
const fs::path& ReadFixture(bool objectStreams) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "pagrin-bench-read";
    fs::create_directories(d);
    const Bitmap small = TextPage(400, 560, 1);
    TVuZUVDocument doc;
    doc.Clear();
    for (int i = 0; i < 10; ++i) doc.AddPageImage(small, 200);
    doc.GenerateImagePDF(0);
    doc.SaveToFile(d / "ten.pdf");
    std::string cmd = "qpdf --empty --pages";
    for (int i = 0; i < 100; ++i) cmd += " " + (d / "ten.pdf").string();
    cmd += " -- " + (d / "plain.pdf").string();
    if (std::system(cmd.c_str()) != 0) std::abort();
    cmd = "qpdf --object-streams=generate " + (d / "plain.pdf").string() + " " +
          (d / "objstm.pdf").string();
    if (std::system(cmd.c_str()) != 0) std::abort();
    return d;
  }();
  static const fs::path plain = dir / "plain.pdf", objstm = dir / "objstm.pdf";
  return objectStreams ? objstm : plain;
}

void BM_Read1000Pages(benchmark::State& state) {
  const fs::path& file = ReadFixture(state.range(0) != 0);
  const std::string bytes = ReadWholeFile(file);
  int64_t boxes = 0;
  for (auto _ : state) {
    TVuZUVDocument doc;
    TMemoryStream src(bytes);
    if (!doc.LoadFromStream(src)) state.SkipWithError("load failed");
    for (int p = 1; p <= doc.PageCount(); ++p) boxes += doc.getPageMediaBox(p).Right;
  }
  benchmark::DoNotOptimize(boxes);
  const auto t0 = Clock::now();
  const std::string cmd = "pdfinfo -f 1 -l 1000 " + file.string() + " > /dev/null";
  if (std::system(cmd.c_str()) != 0) state.SkipWithError("pdfinfo failed");
  state.counters["pdfinfo_ms"] =
      std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
BENCHMARK(BM_Read1000Pages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PageContent(benchmark::State& state) {
  std::string content;
  for (int i = 0; content.size() < 4'000'000; ++i) {
    const std::string n = std::to_string(i);
    content += "q 595.32 0 0 841.92 0 0 cm /Im" + std::to_string(i % 7) + " Do Q\n";
    content += "BT /F1 9.5 Tf 1 0 0 1 72.5 " + std::to_string(700 - i % 600) +
               ".25 Tm [(Invoice \\(copy\\)) -250 (no. " + n + ")] TJ <48656C6C6F> Tj ET\n";
    content += "/P <</MCID " + n + ">> BDC 0.5 w 10 10 m 100.5 100 l S EMC\n";
  }
  TVuZUVPage page;
  for (auto _ : state) {
    page.DoParsePageContent(content, true);
    benchmark::DoNotOptimize(page.DrawedXObjects().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_PageContent)->Unit(benchmark::kMillisecond);

// A file written by hand: objects numbered from 1 in the order added, closed
// with a cross-reference table whose trailer names object 1 as the catalog.
class HandWrittenPdf {
 public:
  void Add(const std::string& body) {
    offsets_.push_back(static_cast<int64_t>(out_.size()));
    out_ += std::to_string(offsets_.size()) + " 0 obj\n" + body + "\nendobj\n";
  }
  void Raw(const std::string& bytes) { out_ += bytes; }
  std::string Finish() const {
    std::string out = out_;
    const int64_t xref = static_cast<int64_t>(out.size());
    out += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f\r\n";
    for (const int64_t at : offsets_) {
      const std::string digits = std::to_string(at);
      out += std::string(10 - digits.size(), '0') + digits + " 00000 n\r\n";
    }
    out += "trailer\n<</Size " + std::to_string(offsets_.size() + 1) +
           "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

 private:
  std::string out_ = "%PDF-1.4\n";
  std::vector<int64_t> offsets_;
};

// A one-page file of `count` objects, nearly all small dictionaries of about
// 240 bytes that the catalog lists (so that a rewrite keeps them), written by
// hand with a cross-reference table.
std::string ManyObjectsFile(int count) {
  HandWrittenPdf pdf;
  pdf.Add("<</Type/Catalog/Pages 2 0 R/Items 4 0 R>>");
  pdf.Add("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>");
  pdf.Add("<</Type/Page/Parent 2 0 R>>");
  std::string items = "[";
  for (int n = 5; n <= count; ++n) items += std::to_string(n) + " 0 R ";
  pdf.Add(items + "]");
  const std::string filler(180, 'x');
  for (int n = 5; n <= count; ++n) {
    pdf.Add("<</Type/Item/N " + std::to_string(n) + "/Text(" + filler + ")>>");
  }
  return pdf.Finish();
}

const std::string& ManyObjectsFixture(bool objectStreams) {
  static const std::string plain = ManyObjectsFile(10009);
  static const std::string packed = [] {
    const fs::path d = fs::temp_directory_path() / "pagrin-bench-objects";
    fs::create_directories(d);
    WriteFileAtomic(d / "plain.pdf", plain);
    const std::string cmd = "qpdf --object-streams=generate " + (d / "plain.pdf").string() + " " +
                            (d / "objstm.pdf").string();
    if (std::system(cmd.c_str()) != 0) std::abort();
    return ReadWholeFile(d / "objstm.pdf");
  }();
  return objectStreams ? packed : plain;
}

void BM_ReadEveryObject(benchmark::State& state) {
  const std::string& bytes = ManyObjectsFixture(state.range(0) != 0);
  TVuZUVDocument doc;
  TMemoryStream src(bytes);
  if (!doc.LoadFromStream(src)) state.SkipWithError("load failed");
  int64_t objects = 0, textBytes = 0;
  for (auto _ : state) {
    for (int32_t id = 1; id <= doc.LastID(); ++id) {
      textBytes += static_cast<int64_t>(doc.GetObjectAsString(id).size());
      ++objects;
    }
  }
  benchmark::DoNotOptimize(textBytes);
  state.counters["objects"] = static_cast<double>(doc.LastID());
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["objects_per_s"] =
      benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEveryObject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A file without usable cross-reference data of 1, 4 and 16 MB, made of
// "startxref" entries whose offsets lead nowhere: refusing it searches the
// whole file once, so the time per MB stays the same as the file grows.
void BM_RefuseFileWithoutXref(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  std::string bytes = "%PDF-1.4\n";
  while (bytes.size() < size) bytes += "startxref\n9\n%%EOF\n startxref 99999999 %%EOF\n";
  TMemoryStream src(bytes);
  for (auto _ : state) {
    TVuZUVDocument doc;
    if (doc.LoadFromStream(src)) state.SkipWithError("the file loads");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RefuseFileWithoutXref)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// A one-page file whose object 4 holds a dictionary of `padding` bytes, with
// `blanks` spaces before that object, closed with a cross-reference table.
std::string PaddedObjectFile(std::size_t padding, std::size_t blanks) {
  HandWrittenPdf pdf;
  pdf.Add("<</Type/Catalog/Pages 2 0 R>>");
  pdf.Add("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>");
  pdf.Add("<</Type/Page/Parent 2 0 R>>");
  pdf.Raw(std::string(blanks, ' '));
  pdf.Add("<</Pad(" + std::string(padding, 'a') + ")>>");
  return pdf.Finish();
}

// PaddedObjectFile(padding, 0) followed by `sections` - 1 more
// cross-reference tables chained by /Prev, each listing object 4 again, with
// no end between them: every section ends at the file's one last "%%EOF",
// before whose "startxref" stand `parens` "(" that never close.
std::string ManySectionsFile(std::size_t padding, int sections, std::size_t parens) {
  std::string file = PaddedObjectFile(padding, 0);
  const std::size_t end = file.rfind("startxref");
  std::string prev = file.substr(end + 10, file.find('\n', end + 10) - (end + 10));
  file.resize(end);
  const std::string objAt = std::to_string(file.find("4 0 obj"));
  for (int i = 1; i < sections; ++i) {
    const std::string xrefAt = std::to_string(file.size());
    file += "xref\n4 1\n" + std::string(10 - objAt.size(), '0') + objAt +
            " 00000 n\r\ntrailer\n<</Size 5/Root 1 0 R/Prev " + prev + ">>\n";
    prev = xrefAt;
  }
  return file + std::string(parens, '(') + "\nstartxref\n" + prev + "\n%%EOF\n";
}

// A file whose object holds a 60 KB dictionary, crafted with `count` pieces
// of one kind: 0, "startxref" lines after the end, each naming another offset
// in the blanks in front of that object; 1, "(" that never close before the
// file's own "startxref"; 2, stray "startxref(" lines there; 3, lines after
// the end that start like object heads and run into strings; 4, "(" that
// never close before the one end of 1,000 cross-reference sections.
std::string CraftedFile(int kind, std::size_t count) {
  if (kind == 4) return ManySectionsFile(60000, 1000, count);
  std::string file = PaddedObjectFile(60000, kind == 0 ? count : 0);
  const std::size_t firstBlank = file.find("endobj\n", file.find("3 0 obj")) + 7;
  const std::size_t end = file.rfind("startxref");
  std::string before, after;
  for (std::size_t i = 0; i < count; ++i) {
    switch (kind) {
      case 0:
        after += "startxref\n" + std::to_string(firstBlank + i) + "\n%%EOF\n";
        break;
      case 1:
        before += "(";
        break;
      case 2:
        before += "startxref(\n";
        break;
      default:
        after += "1 1 (\n";
        break;
    }
  }
  return file.substr(0, end) + before + "\n" + file.substr(end) + after;
}

// A crafted file (the first argument is its kind, the second the count of
// pieces) beside a clean file of the same size (the same file, its dictionary
// grown by the pieces' length; for the 1,000 sections, a file of two).
// Both loads are timed in the same run: crafted_over_clean stays near 1 when
// loading costs in proportion to the file, whatever its tail holds.
void BM_LoadCraftedTail(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string crafted = CraftedFile(kind, static_cast<std::size_t>(state.range(1)));
  const int cleanSections = kind == 4 ? 2 : 1;
  const std::size_t cleanSize = ManySectionsFile(60000, cleanSections, 0).size();
  const std::string clean = ManySectionsFile(60000 + crafted.size() - cleanSize, cleanSections, 0);
  std::chrono::duration<double> craftedTime{0}, cleanTime{0};
  for (auto _ : state) {
    for (const bool isCrafted : {true, false}) {
      TMemoryStream src(isCrafted ? crafted : clean);
      const auto t0 = Clock::now();
      TVuZUVDocument doc;
      if (!doc.LoadFromStream(src) || doc.PageCount() != 1) state.SkipWithError("load failed");
      (isCrafted ? craftedTime : cleanTime) += Clock::now() - t0;
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["file_KB"] = static_cast<double>(crafted.size()) / 1e3;
  state.counters["clean_file_KB"] = static_cast<double>(clean.size()) / 1e3;
  state.counters["crafted_ms"] = 1e3 * craftedTime.count() / n;
  state.counters["clean_ms"] = 1e3 * cleanTime.count() / n;
  state.counters["crafted_over_clean"] = craftedTime.count() / cleanTime.count();
}
BENCHMARK(BM_LoadCraftedTail)
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 10000, 100000}})
    ->ArgsProduct({{4}, {1000, 10000, 100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pagrin

BENCHMARK_MAIN();
