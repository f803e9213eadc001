// talmero-data on a set of the largest size: 32766 transactions (LastRecord
// 32767) in random date order, with the 44 index files and the outstanding
// cheques. Each command is timed beside its I/O floor, measured in the same
// run on the same files: every file of the set read whole, one after the
// other, with no work in between (what cat of the set's files does). The
// output goes to a stream that discards it.
//
//   build/bench/data_tool_bench [--benchmark_filter=Show]
//
// The files live in a temporary directory under $TMPDIR (default /tmp).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/random_order_set.h"
#include "platform/testing/test_machine.h"
#include "tools/check.h"
#include "tools/export.h"
#include "tools/show.h"

namespace talmero {
namespace {

testing::TestMachine& FullSizeSet() {
  static testing::TestMachine* machine = [] {
    auto* tm = new testing::TestMachine();
    WriteSampleSet(tm->files(), bench::RandomOrderSet());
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

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The floor: the directory listed and every file of the set read whole.
void ReadEveryFile(FileSystem& files) {
  for (const std::string& name : files.ListFiles(".")) benchmark::DoNotOptimize(ReadWholeFile(files, name));
}

// Runs work once an iteration, then the floor, and reports both.
template <typename Work>
void BesideFloor(benchmark::State& state, Work&& work) {
  auto& files = FullSizeSet().files();
  double spent = 0, floor = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    work(files);
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    spent += seconds;
    start = Clock::now();
    ReadEveryFile(files);
    floor += Seconds(start);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["io_floor_ms"] = 1000 * floor / n;
  state.counters["ratio"] = floor > 0 ? spent / floor : 0;
}

void Check(benchmark::State& state) {
  BesideFloor(state, [&state](FileSystem& files) {
    const CheckReport report = CheckAccounts(files);
    if (!report.passed()) state.SkipWithError("the generated set does not pass");
    benchmark::DoNotOptimize(report.transactions);
  });
}
BENCHMARK(Check)->UseManualTime()->Unit(benchmark::kMillisecond);

void Show(benchmark::State& state) {
  NullBuffer null;
  std::ostream out(&null);
  BesideFloor(state, [&out](FileSystem& files) { ShowAccounts(files, "", out); });
}
BENCHMARK(Show)->UseManualTime()->Unit(benchmark::kMillisecond);

// 0 CSV, 1 JSON, 2 the ledger journal.
void Export(benchmark::State& state) {
  NullBuffer null;
  std::ostream out(&null);
  std::ostringstream warnings;
  const ExportFormat format[] = {ExportFormat::kCsv, ExportFormat::kJson, ExportFormat::kLedger};
  state.SetLabel(state.range(0) == 0 ? "csv" : state.range(0) == 1 ? "json" : "ledger");
  BesideFloor(state, [&](FileSystem& files) { ExportAccounts(files, format[state.range(0)], out, warnings); });
}
BENCHMARK(Export)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
