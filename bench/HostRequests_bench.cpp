// Host requests with long lists: a list-form scan request of N document types
// (read into records, answered with every record) and a list-form sign request
// of N documents whose names are all checked before anything is signed (the
// last name is refused, so nothing is written). The rows for 10k, 20k, 40k and
// 80k children stand beside each other; the fitted complexity shows how the
// cost grows with the length of the list.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "HostRequests.h"
#include "workbench/WorkbenchSettingsTestSupport.h"

namespace {

using namespace pagrin;

// A session that ends at once, leaving the records as the request made them.
class FinishedSession : public host::IScanWorkbench {
 public:
  bool DoScan(const NativeString&, const NativeString&, const std::filesystem::path&,
              const NativeString&, NativeString& retCode, NativeString&, int) override {
    retCode = "000";
    return true;
  }
};

std::string ScanList(int64_t n) {
  std::string r = "<r><signmode>2</signmode><filename>A</filename><filetypelist>";
  for (int64_t i = 0; i < n; ++i)
    r += "<t filetypecode=\"" + std::to_string(i) + "\" filetype=\"t" + std::to_string(i) + "\"/>";
  return r + "</filetypelist></r>";
}

std::string SignList(int64_t n) {
  std::string r = "<r><filename>A</filename><signedPdfPath>/nonexistent</signedPdfPath><filetypelist>";
  for (int64_t i = 0; i < n; ++i) {
    const std::string name = i + 1 == n ? "../last.pdf" : "d" + std::to_string(i) + ".pdf";
    r += "<t filetypecode=\"" + std::to_string(i) + "\" filetype=\"t\" signedPdfName=\"" + name +
         "\" sign=\"00\"/>";
  }
  return r + "</filetypelist></r>";
}

struct Requests {
  test::FakeSettings settings;
  ScanFileInfoList types;
  workbench::HostSigning signing{settings};
  FinishedSession session;
  host::HostRequests requests{types, signing,
                              [this]() -> host::IScanWorkbench& { return session; }};
};

void BM_ScanListRequest(benchmark::State& state) {
  const std::string request = ScanList(state.range(0));
  Requests r;
  for (auto _ : state) {
    const std::string answer = r.requests.QbDoScan(1, request.c_str());
    if (r.types.Count() != static_cast<std::size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(answer);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanListRequest)
    ->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)
    ->Unit(benchmark::kMillisecond)->Complexity();

void BM_SignListNameCheck(benchmark::State& state) {
  const std::string request = SignList(state.range(0));
  Requests r;
  for (auto _ : state) {
    const std::string answer = r.requests.DoSign(request.c_str());
    if (answer.find("<retcode>802</retcode>") == std::string::npos) std::abort();
    benchmark::DoNotOptimize(answer);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SignListNameCheck)
    ->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)
    ->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
