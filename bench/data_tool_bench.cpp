// talmero-data on a set of the largest size: 32766 transactions (LastRecord
// 32767), 44 index files, cheques.
#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>

#include "platform/testing/test_machine.h"
#include "tools/check.h"
#include "tools/export.h"
#include "testing/sample_set.h"
#include "tools/show.h"

namespace talmero {
namespace {

testing::TestMachine& FullSizeSet() {
  static testing::TestMachine* machine = [] {
    auto* tm = new testing::TestMachine();
    WriteSampleSet(tm->files(), GeneratedSet(32766, 7));
    return tm;
  }();
  return *machine;
}

// Discards what is written to it.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_CheckFullSizeSet(benchmark::State& state) {
  auto& tm = FullSizeSet();
  for (auto _ : state) {
    const CheckReport report = CheckAccounts(tm.files());
    if (!report.passed()) state.SkipWithError("the generated set does not pass");
    benchmark::DoNotOptimize(report.transactions);
  }
}
BENCHMARK(BM_CheckFullSizeSet)->Unit(benchmark::kMillisecond);

void BM_ExportFullSizeSet(benchmark::State& state) {
  auto& tm = FullSizeSet();
  NullBuffer null;
  std::ostream out(&null);
  std::ostringstream warnings;
  const auto format = state.range(0) == 0 ? ExportFormat::kCsv : ExportFormat::kJson;
  for (auto _ : state) ExportAccounts(tm.files(), format, out, warnings);
}
BENCHMARK(BM_ExportFullSizeSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ShowFullSizeSet(benchmark::State& state) {
  auto& tm = FullSizeSet();
  NullBuffer null;
  std::ostream out(&null);
  for (auto _ : state) ShowAccounts(tm.files(), "", out);
}
BENCHMARK(BM_ShowFullSizeSet)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
