// The work of rebuild and reorder on files of 1000 to 32766 transactions
// (the most a file holds: records 2 to 32767) in date order, in random order
// and reversed. The time reported is the work behind the introduction, with
// the progress texts drawn into a console whose terminal is brought up to
// date at most 30 times a second, as on the real machine; writing the input
// files is not timed. For the sizes where the original's algorithm finishes
// in reasonable time it runs once in the same process on the same files:
// literal_s is its time, literal_ratio how many times longer it took, and the
// run stops with an error should its files differ from the program's.
//
//   build/bench/transactions_bench [--benchmark_filter=Reorder/32766]
//
// The files live in a temporary directory under $TMPDIR (default /tmp); on a
// memory file system the syncs cost nothing, so point TMPDIR at a disk to
// include them.

#include <benchmark/benchmark.h>

#include <chrono>

#include "common/frame.h"
#include "testing/transaction_samples.h"
#include "common/transactions.h"
#include "bench/bench_machine.h"
#include "platform/testing/test_machine.h"
#include "rebuild/rebuild.h"
#include "rebuild/rebuild_reference.h"
#include "reorder/reorder.h"
#include "reorder/reorder_reference.h"

namespace talmero {
namespace {

using testing::SampleOrder;

// The largest inputs for which the reference algorithms run: the rebuild's
// insertion on the disk grows with the square of the entries of a file.
constexpr int kRebuildReferenceLimit = 4000;
constexpr int kReorderReferenceLimit = 32766;

struct Bench : bench::BenchMachine {
  Context context{machine};
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

testing::SampleFiles Sample(const benchmark::State& state) {
  return testing::MakeSample({.transactions = static_cast<int>(state.range(0)),
                              .order = static_cast<SampleOrder>(state.range(1)),
                              .seed = 1990,
                              .cheques = 200});
}

const char* OrderName(std::int64_t order) {
  switch (static_cast<SampleOrder>(order)) {
    case SampleOrder::kSorted:
      return "sorted";
    case SampleOrder::kReversed:
      return "reversed";
    case SampleOrder::kRandom:
      break;
  }
  return "random";
}

void Rebuild(benchmark::State& state) {
  const testing::SampleFiles sample = Sample(state);
  Bench bench;
  bench.tm.WriteFile("accs.dta", sample.accs);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RecordFile accs = bench.tm.files().OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
    RebuildIndexes(bench.context, accs);
    accs.Close();
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.SetLabel(OrderName(state.range(1)));
  if (state.range(0) > kRebuildReferenceLimit) return;
  testing::TestMachine reference;
  reference.WriteFile("accs.dta", sample.accs);
  const auto start = std::chrono::steady_clock::now();
  RebuildIndexesOnDisk(reference.files());
  const double literal = Seconds(start);
  if (!testing::SameFiles(testing::Snapshot(bench.tm.files()), testing::Snapshot(reference.files())))
    state.SkipWithError("the index files differ from the reference algorithm's");
  state.counters["literal_s"] = literal;
  state.counters["literal_ratio"] = literal / (total / static_cast<double>(state.iterations()));
}

void Reorder(benchmark::State& state) {
  const testing::SampleFiles sample = Sample(state);
  Bench bench;
  double total = 0;
  for (auto _ : state) {
    bench.tm.WriteFile("accs.dta", sample.accs);
    bench.tm.WriteFile("chqnos.dta", sample.chqnos);
    const auto start = std::chrono::steady_clock::now();
    SortTransactions(bench.context);
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.SetLabel(OrderName(state.range(1)));
  if (state.range(0) > kReorderReferenceLimit) return;
  testing::TestMachine reference;
  reference.WriteFile("accs.dta", sample.accs);
  reference.WriteFile("chqnos.dta", sample.chqnos);
  const auto start = std::chrono::steady_clock::now();
  const ReferenceSortOutcome outcome = ReorderOnDisk(reference.files());
  const double literal = Seconds(start);
  if (!testing::SameFiles(testing::Snapshot(bench.tm.files()), testing::Snapshot(reference.files())))
    state.SkipWithError("the files differ from the reference algorithm's");
  state.counters["literal_s"] = literal;
  state.counters["literal_ratio"] = literal / (total / static_cast<double>(state.iterations()));
  state.counters["cocktail_passes"] = outcome.passes;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"transactions", "order"})
      ->ArgsProduct({{1000, 4000, 16000, 32766},
                     {static_cast<int>(SampleOrder::kSorted), static_cast<int>(SampleOrder::kRandom),
                      static_cast<int>(SampleOrder::kReversed)}})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(Rebuild)->Apply(Sizes);
BENCHMARK(Reorder)->Apply(Sizes);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
