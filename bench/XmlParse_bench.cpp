// Reading XML texts made to be slow: deep nesting, one element with many
// attributes (also with long names that differ only at their end, the worst
// case for comparing them), many elements with more attributes than are
// compared pairwise, long runs of comments and references, and elements laid
// out on lines of their own, the white space between them dropped and the
// white space beside their comments kept. Each shape is
// read at 25k, 50k, 100k and 200k units; the fitted complexity shows how the
// cost grows with the length of the text. A well-formed text is read, and the
// same text with a fault at its very end is refused after being read through.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "UMyXML.h"

namespace {

using namespace pagrin;

std::string Nested(int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += "<e>";
  for (int64_t i = 0; i < n; ++i) text += "</e>";
  return text;
}

std::string ManyAttributes(int64_t n) {
  std::string text = "<r";
  for (int64_t i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"v\"";
  return text + "/>";
}

std::string LongSharedNames(int64_t n) {
  const std::string prefix(64, 'n');
  std::string text = "<r";
  for (int64_t i = 0; i < n / 16; ++i) text += " " + prefix + std::to_string(i) + "='v'";
  return text + "/>";
}

std::string ManyElementsWithAttributes(int64_t n) {
  std::string text = "<r>";
  for (int64_t i = 0; i < n / 8; ++i) {
    text += "<t";
    for (int a = 0; a < 9; ++a) text += " a" + std::to_string(a) + "=\"&lt;&#x41;\"";
    text += "/>";
  }
  return text + "</r>";
}

std::string CommentsAndReferences(int64_t n) {
  std::string text = "<r>";
  for (int64_t i = 0; i < n / 4; ++i) text += "<!-- - -->a&amp;b&#65;]]<![CDATA[]]]]>";
  return text + "</r>";
}

std::string LaidOutElements(int64_t n) {
  std::string text = "<r>";
  for (int64_t i = 0; i < n / 4; ++i) text += "\n  <t> <!--c--> </t>";
  return text + "\n</r>";
}

void Read(benchmark::State& state, const std::function<std::string(int64_t)>& make,
          bool faultAtTheEnd) {
  std::string text = make(state.range(0));
  if (faultAtTheEnd) text += "<";
  for (auto _ : state) {
    TMyXML xml;
    bool read = true;
    try {
      xml.LoadFromUtf8(text);
    } catch (const std::exception&) {
      read = false;
    }
    if (read == faultAtTheEnd) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}

#define PAGRIN_XML_BENCH(name, make)                                                         \
  void BM_##name(benchmark::State& state) { Read(state, make, false); }                     \
  BENCHMARK(BM_##name)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Complexity();              \
  void BM_##name##Refused(benchmark::State& state) { Read(state, make, true); }              \
  BENCHMARK(BM_##name##Refused)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Complexity();

PAGRIN_XML_BENCH(DeepNesting, Nested)
PAGRIN_XML_BENCH(ManyAttributes, ManyAttributes)
PAGRIN_XML_BENCH(LongSharedNames, LongSharedNames)
PAGRIN_XML_BENCH(ManyElementsWithAttributes, ManyElementsWithAttributes)
PAGRIN_XML_BENCH(CommentsAndReferences, CommentsAndReferences)
PAGRIN_XML_BENCH(LaidOutElements, LaidOutElements)

}  // namespace

BENCHMARK_MAIN();
