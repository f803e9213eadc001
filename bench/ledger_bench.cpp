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
#include "platform/testing/test_machine.h"
#include "recount/recount.h"
#include "testing/sample_set.h"
#include "tools/check.h"

namespace talmero {
namespace {

// The generated year with its entries (a transaction, or a linked pair as
// one) in random order, links and cheques following their transactions.
SampleSet RandomOrderSet() {
  SampleSet set = GeneratedSet(32766, 1990);
  std::vector<std::vector<TransactionRecord>> entries;
  std::vector<int> first_record;  // of each entry, before the shuffle
  for (std::size_t i = 0; i < set.transactions.size(); ++i) {
    const TransactionRecord& t = set.transactions[i];
    const int record = static_cast<int>(i) + 2;
    if (t.Link == record - 1) {
      entries.back().push_back(t);
      continue;
    }
    entries.push_back({t});
    first_record.push_back(record);
  }
  std::vector<std::size_t> order(entries.size());
  for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
  std::shuffle(order.begin(), order.end(), std::mt19937(1990));
  std::vector<int> moved_to(set.transactions.size() + 2, 0);  // old record -> new record
  std::vector<TransactionRecord> shuffled;
  for (const std::size_t e : order) {
    const int record = static_cast<int>(shuffled.size()) + 2;
    for (std::size_t k = 0; k < entries[e].size(); ++k) {
      TransactionRecord t = entries[e][k];
      if (t.Link != 0) t.Link = k == 0 ? record + 1 : record;
      moved_to[static_cast<std::size_t>(first_record[e]) + k] = record + static_cast<int>(k);
      shuffled.push_back(t);
    }
  }
  set.transactions = std::move(shuffled);
  for (int& cheque : set.cheques) cheque = moved_to[static_cast<std::size_t>(cheque)];
  return set;
}

struct Bench : bench::BenchMachine {
  Bench() {
    WriteSampleSet(tm.files(), RandomOrderSet());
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
