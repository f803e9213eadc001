// recount and check on a set of the largest size: 32766 transactions
// (LastRecord 32767) in random date order, with the 44 index files and the
// outstanding cheques. Each is
// timed beside its I/O floor, measured in the same run on the same files:
// the bytes it reads read, the bytes it writes written, by the same file
// operations (for recount: both sums files replaced through synced temporary
// files), with no work in between.
//
//   build/bench/ledger_bench [--benchmark_filter=Recount]
//
// recount runs whole behind its menu (item 2): the progress windows are
// drawn into a console whose terminal is brought up to date as on the real
// machine, and it ends by handing back to the main program (recorded by the
// test machine). The files live in a temporary directory under $TMPDIR
// (default /tmp); on a memory file system the syncs cost nothing, so point
// TMPDIR at a disk to include them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "common/put_in_place.h"
#include "common/settings.h"
#include "common/transactions.h"
#include "bench/bench_machine.h"
#include "bench/random_order_set.h"
#include "platform/testing/test_machine.h"
#include "recount/recount.h"
#include "testing/sample_set.h"
#include "tools/check.h"

namespace talmero {
namespace {

struct Bench : bench::BenchMachine {
  Bench() {
    WriteSampleSet(tm.files(), bench::RandomOrderSet());
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  }
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// What recount reads (config.dat, bals.dta, accs.dta, YEAR.dta, anals.dta)
// and writes (bals.dta and anals.dta, replaced).
void RecountFloor(FileSystem& files) {
  for (const char* name : {kSettingsFile, kYearFile, kTransactionsFile}) benchmark::DoNotOptimize(ReadWholeFile(files, name));
  const std::vector<std::uint8_t> bals = ReadWholeFile(files, kBalancesFile);
  const std::vector<std::uint8_t> anals = ReadWholeFile(files, kAnalysisFile);
  for (const FileInPlace& content : {FileInPlace{kBalancesFile, bals}, FileInPlace{kAnalysisFile, anals}})
    PutInPlace(files, content);
}

// What check reads: the directory list and every data file of the set.
void CheckFloor(FileSystem& files) {
  const std::vector<std::string> listed = files.ListFiles(".");
  for (const std::string& name : listed) benchmark::DoNotOptimize(ReadWholeFile(files, name));
}

void Recount(benchmark::State& state) {
  Bench bench;
  double work = 0, floor = 0;
  for (auto _ : state) {
    bench.tm.keys().Type("2\r");
    auto start = Clock::now();
    const int status = RunRecount(bench.machine);
    const double seconds = Seconds(start);
    if (status != 0) state.SkipWithError(bench.tm.errors().c_str());
    state.SetIterationTime(seconds);
    work += seconds;
    start = Clock::now();
    RecountFloor(bench.tm.files());
    floor += Seconds(start);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["io_floor_ms"] = 1000 * floor / n;
  state.counters["above_floor_ms"] = 1000 * (work - floor) / n;
}
BENCHMARK(Recount)->UseManualTime()->Unit(benchmark::kMillisecond);

void Check(benchmark::State& state) {
  Bench bench;
  if (!CheckAccounts(bench.tm.files()).passed()) state.SkipWithError("the generated set does not pass");
  double work = 0, floor = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const CheckReport report = CheckAccounts(bench.tm.files());
    const double seconds = Seconds(start);
    benchmark::DoNotOptimize(report.transactions);
    state.SetIterationTime(seconds);
    work += seconds;
    start = Clock::now();
    CheckFloor(bench.tm.files());
    floor += Seconds(start);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["io_floor_ms"] = 1000 * floor / n;
  state.counters["above_floor_ms"] = 1000 * (work - floor) / n;
}
BENCHMARK(Check)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
