// Throughput of the PDF object parser, the writer and the Flate/predictor
// decoder on large generated input. Bytes per second are reported as MB/s.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "MyZLib.h"
#include "VuZUVParser.h"

namespace pagrin {
namespace {

// An object stream body as a PDF writer would produce it: N objects of mixed
// kinds (page dictionaries, arrays of numbers, strings, names, references).
struct ObjectStream {
  // The objects back to back, each ended by a newline.
  std::string body;
  // Byte offset in body where each object starts, one per object in order, so a parser can be
  // pointed at any one of them.
  std::vector<std::size_t> offsets;
};

// The four kinds cycle by i % 4, so 20000 objects give 5000 of each; the fixed seed makes the body
// identical on every run.
ObjectStream MakeObjectStream(int count) {
  std::mt19937 rng(42);
  ObjectStream out;
  for (int i = 0; i < count; ++i) {
    out.offsets.push_back(out.body.size());
    switch (i % 4) {
      case 0:
        out.body +=
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Resources<</XObject<</Im" +
            std::to_string(i) + " " + std::to_string(i + 10) +
            " 0 R>>/ProcSet[/PDF/ImageB]>>/Contents " + std::to_string(i + 11) + " 0 R/Rotate 0>>";
        break;
      case 1:
        out.body += "[";
        // rng() % 100000 / 100.0 lies in 0..999.99, and std::to_string prints it with six decimals
        // (123.45 becomes "123.450000").
        for (int k = 0; k < 40; ++k) out.body += std::to_string(rng() % 100000 / 100.0) + " ";
        out.body += "]";
        break;
      case 2:
        // Escaped parentheses, a hex string and a name with a #20 escape, so the parser meets each
        // of these lexical cases.
        out.body += "<</Title(Invoice \\(copy\\) number " + std::to_string(i) +
                    ")/Author<FEFF001B4742001B53D17968>/Keywords(ABCDEF0123456789)/N/A#20B>>";
        break;
      default:
        out.body += "<</Annots[" + std::to_string(i) + " 0 R " + std::to_string(i + 1) +
                    " 0 R]/Kids[1 0 R 2 0 R 3 0 R 4 0 R]/Count 4>>";
        break;
    }
    out.body += "\n";
  }
  return out;
}

void BM_ParseObjectStream(benchmark::State& state) {
  const ObjectStream os = MakeObjectStream(static_cast<int>(state.range(0)));
  TMemoryStream body(os.body);
  TVuZUVObjectParser parser;
  for (auto _ : state) {
    for (std::size_t off : os.offsets) {
      // Every object is parsed in turn from the one shared body stream, starting at its recorded
      // offset.
      parser.LoadFromStreamStatic(body, static_cast<int64_t>(off), 0);
      benchmark::DoNotOptimize(parser.AObject.get());
    }
  }
  // Each iteration parses all objects, so it is credited with the whole body's size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(os.body.size()));
}
BENCHMARK(BM_ParseObjectStream)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ParseOneLargeArray(benchmark::State& state) {
  const ObjectStream os = MakeObjectStream(static_cast<int>(state.range(0)));
  // The brackets turn the body into one array holding every object, so a single LoadFromStream
  // builds them all.
  TMemoryStream text("[" + os.body + "]");
  TVuZUVObjectParser parser;
  for (auto _ : state) {
    parser.LoadFromStream(text);
    benchmark::DoNotOptimize(parser.AObject.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.Size());
}
BENCHMARK(BM_ParseOneLargeArray)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_WriteObjects(benchmark::State& state) {
  const ObjectStream os = MakeObjectStream(static_cast<int>(state.range(0)));
  TMemoryStream text("[" + os.body + "]");
  TVuZUVObjectParser parser;
  // Parsed once outside the timing, so only WriteToStream is measured.
  parser.LoadFromStream(text);
  int64_t bytes = 0;
  for (auto _ : state) {
    // A new stream each iteration makes out.Size() one write's bytes; bytes sums them over all
    // iterations.
    TMemoryStream out;
    parser.AObject->WriteToStream(out);
    bytes += out.Size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteObjects)->Arg(20000)->Unit(benchmark::kMillisecond);

// A cross-reference stream of 200000 rows with /Predictor 12, as readers of
// large files decode it.
void BM_InflateAndUnpredict(benchmark::State& state) {
  std::string rows;
  uint32_t prev = 0;
  for (uint32_t i = 0; i < 200000; ++i) {
    // Row i holds type 1, a 3-byte offset 15 + 57·i and generation 0; for i = 1 the offset 72 is
    // the bytes 0, 0, 72.
    const uint32_t offset = 15 + i * 57;
    const uint8_t cur[5] = {1, static_cast<uint8_t>(offset >> 16),
                            static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), 0};
    const uint8_t before[5] = {1, static_cast<uint8_t>(prev >> 16), static_cast<uint8_t>(prev >> 8),
                               static_cast<uint8_t>(prev), 0};
    // Filter byte 2 (PNG Up) stores each byte as its difference from the row above; row 0 is taken
    // against zeros.
    rows += '\x02';
    // The uint8_t difference wraps modulo 256, which Up decoding undoes by adding back.
    for (int k = 0; k < 5; ++k) rows += static_cast<char>(cur[k] - (i == 0 ? 0 : before[k]));
    prev = offset;
  }
  TMemoryStream raw(rows), z;
  ZCompressStream(raw, z, kZLevelMax);
  // Predictor 12 with Columns 5 matches the 5 data bytes after each row's filter byte.
  TVuZUVDictionary attrs;
  auto parms = std::make_unique<TVuZUVDictionary>();
  parms->AddNumberItem("Predictor", 12);
  parms->AddNumberItem("Columns", 5);
  attrs.AddItem("DecodeParms", std::move(parms));
  for (auto _ : state) {
    // Built from the compressed bytes each iteration, so every iteration decodes the same input.
    TMemoryStream data(z.View());
    DecodeFlate(data, attrs);
    benchmark::DoNotOptimize(data.Memory());
  }
  // Counted in decoded bytes: 200000 rows of 6 bytes, 1,200,000 per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_InflateAndUnpredict)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pagrin
