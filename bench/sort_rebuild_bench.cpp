// reorder and rebuild on the largest file, 32766 transactions (records 2 to
// 32767), in random and in date order, on the host file system, each beside
// its I/O floor measured in the same run. The time reported is the work
// behind the introduction, progress drawn into a console whose terminal is
// brought up to date at most 30 times a second, as on the real machine.
// io_floor_ms is the least any program can do for the same result: read the
// same input files and write the same output bytes with the same syncs and
// renames (for reorder: the sorted copy and the cheques synced and renamed
// over the old files, then the 44 index files), and nothing else;
// over_floor_ms is the work beyond it (sorting, indexing, the commit record,
// progress).
//
//   build/bench/sort_rebuild_bench [--benchmark_filter=Reorder]
//
// The files live in a temporary directory under $TMPDIR (default /tmp); on a
// memory file system the syncs cost nothing, so point TMPDIR at a disk to
// include them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include "common/frame.h"
#include "testing/transaction_samples.h"
#include "common/transactions.h"
#include "bench/bench_machine.h"
#include "platform/testing/test_machine.h"
#include "rebuild/rebuild.h"
#include "reorder/reorder.h"

namespace talmero {
namespace {

using testing::SampleOrder;
using Clock = std::chrono::steady_clock;

constexpr int kTransactions = 32766;

struct Bench : bench::BenchMachine {
  Context context{machine};
};

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

testing::SampleFiles Sample(const benchmark::State& state) {
  return testing::MakeSample(
      {.transactions = kTransactions, .order = static_cast<SampleOrder>(state.range(0)), .seed = 1990, .cheques = 200});
}

void Read(FileSystem& files, const std::string& name) {
  auto file = files.Open(name, OpenMode::kReadOnly);
  std::vector<std::uint8_t> bytes(file->Size());
  benchmark::DoNotOptimize(file->ReadAt(0, bytes));
  file->Close();
}

void Write(FileSystem& files, const std::string& name, const std::vector<std::uint8_t>& bytes, bool sync) {
  auto file = files.Open(name, OpenMode::kCreate);
  file->WriteAt(0, bytes);
  if (sync) file->Sync();
  file->Close();
}

// The index files of a finished run, by name.
std::map<std::string, std::vector<std::uint8_t>> IndexFiles(testing::TestMachine& tm) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const std::string& name : tm.files().ListFiles("."))
    if (name.ends_with(".IND")) out[name] = tm.ReadFile(name);
  return out;
}

void Reorder(benchmark::State& state) {
  const testing::SampleFiles sample = Sample(state);
  Bench bench;
  testing::TestMachine floor_machine;  // the floor's own directory, so that it leaves the work's files alone
  auto reset = [&](testing::TestMachine& tm) {
    tm.WriteFile("accs.dta", sample.accs);
    tm.WriteFile("chqnos.dta", sample.chqnos);
  };
  double work = 0, floor = 0;
  for (auto _ : state) {
    reset(bench.tm);
    const auto start = Clock::now();
    SortTransactions(bench.context);
    const double ms = Milliseconds(start);
    state.SetIterationTime(ms / 1000);
    work += ms;

    state.PauseTiming();
    const auto new_accs = bench.tm.ReadFile("accs.dta"), new_cheques = bench.tm.ReadFile("chqnos.dta");
    const auto indexes = IndexFiles(bench.tm);
    reset(floor_machine);
    FileSystem& files = floor_machine.files();
    const auto floor_start = Clock::now();
    Read(files, "accs.dta");
    Read(files, "chqnos.dta");
    Write(files, "chqnos2.dta", new_cheques, true);
    Write(files, "accs2.dta", new_accs, true);
    files.Rename("chqnos2.dta", "chqnos.dta");
    files.Rename("accs2.dta", "accs.dta");
    for (const auto& [name, bytes] : indexes) Write(files, name, bytes, false);
    floor += Milliseconds(floor_start);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["io_floor_ms"] = floor / n;
  state.counters["over_floor_ms"] = (work - floor) / n;
  state.SetLabel(state.range(0) == static_cast<int>(SampleOrder::kRandom) ? "random" : "sorted");
}

void Rebuild(benchmark::State& state) {
  const testing::SampleFiles sample = Sample(state);
  Bench bench;
  bench.tm.WriteFile("accs.dta", sample.accs);
  testing::TestMachine floor_machine;
  floor_machine.WriteFile("accs.dta", sample.accs);
  double work = 0, floor = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    RecordFile accs = bench.tm.files().OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
    RebuildIndexes(bench.context, accs);
    accs.Close();
    const double ms = Milliseconds(start);
    state.SetIterationTime(ms / 1000);
    work += ms;

    state.PauseTiming();
    const auto indexes = IndexFiles(bench.tm);
    FileSystem& files = floor_machine.files();
    for (const auto& entry : indexes) floor_machine.WriteFile(entry.first, std::vector<std::uint8_t>{});
    const auto floor_start = Clock::now();
    Read(files, "accs.dta");
    for (const auto& [name, bytes] : indexes) Write(files, name, bytes, false);
    floor += Milliseconds(floor_start);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["io_floor_ms"] = floor / n;
  state.counters["over_floor_ms"] = (work - floor) / n;
  state.SetLabel(state.range(0) == static_cast<int>(SampleOrder::kRandom) ? "random" : "sorted");
}

void Orders(benchmark::internal::Benchmark* b) {
  b->ArgNames({"order"})
      ->Arg(static_cast<int>(SampleOrder::kRandom))
      ->Arg(static_cast<int>(SampleOrder::kSorted))
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(Reorder)->Apply(Orders);
BENCHMARK(Rebuild)->Apply(Orders);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
