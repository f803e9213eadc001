// reorder and rebuild on the largest file, 32766 transactions (records 2 to
// 32767), in random and in date order, on the host file system, each beside
// its I/O floor measured in the same run. The time reported is the work
// behind the introduction, progress drawn into a console whose terminal is
// brought up to date at most 30 times a second, as on the real machine.
//
// Before each run the set is put on the disk as a user's directory is:
// accs.dta (and chqnos.dta), and index files of the length they will have,
// every file synced and the directory too, so that whatever a run deletes or
// writes over costs what it costs on a real disk (deleting files that were
// never synced costs next to nothing). rebuild meets index files whose
// entries are all wrong (each is written again); reorder meets the index
// files of the unsorted set (each changes, since the records move).
//
// io_floor_ms is the least any program can do for the same result on the
// same files, in a directory of its own set up the same way: read the input
// files, and write the output bytes with the same syncs and renames (for
// reorder: the sorted copy and the cheques synced and renamed over the old
// files), the 44 index files written over the ones there, and nothing else;
// over_floor_ms is the work beyond it (sorting, indexing, the commit record,
// the snapshot, progress). ratio is the time over the floor. The programs
// sync the 44 index files once all are written, so that a finished run is on
// the disk: synced_floor_ms is the floor with each of the 44 also synced, the
// floor of that promise, and synced_ratio the time over it (the ratio that
// counts; ratio leaves out what the syncs cost).
//
// The second argument is how many snapshots the set keeps: 0 (none taken,
// the work alone) or 20 (the default: each run keeps the files it changes
// in a snapshot, and the oldest beyond 20 go). With snapshots kept, the set
// holds that many already when the timed runs start (the program is run
// that often first, untimed), as a set does after a few weeks of use: each
// timed run then takes its snapshot and retires the oldest one.
//
//   build/bench/sort_rebuild_bench [--benchmark_filter=Reorder] [--benchmark_repetitions=3]
//
// Each figure is the mean of 15 runs (every run puts the set on the disk
// anew, syncs included, which takes longer than the run itself).
//
// The files live in a temporary directory under $TMPDIR (default /tmp); on a
// memory file system the syncs cost nothing, so point TMPDIR at a disk to
// include them.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>

#include "bench/bench_machine.h"
#include "common/frame.h"
#include "common/ledger_index.h"
#include "common/transactions.h"
#include "platform/testing/test_machine.h"
#include "rebuild/rebuild.h"
#include "reorder/reorder.h"
#include "testing/transaction_samples.h"

namespace talmero {
namespace {

using testing::SampleOrder;
using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

constexpr int kTransactions = 32766;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

testing::SampleFiles Sample(const benchmark::State& state) {
  return testing::MakeSample(
      {.transactions = kTransactions, .order = static_cast<SampleOrder>(state.range(0)), .seed = 1990, .cheques = 200});
}

// The index files of the transactions (records 2 onwards), as rebuild makes them.
Files IndexesOf(const std::vector<TransactionRecord>& transactions) {
  IndexSet set;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const TransactionRecord& t = transactions[i];
    set.Add(static_cast<int>(i) + 2, t.Date, t.Account, t.Category);
  }
  set.SortByDate();
  Files files;
  for (int n = 1; n <= kAccountIndexes; ++n) files[AccountIndexName(n)] = set.FileBytes(IndexKind::kAccount, n);
  for (int n = 1; n <= kCategoryIndexes; ++n) files[CategoryIndexName(n)] = set.FileBytes(IndexKind::kCategory, n);
  return files;
}

// Index files of the same lengths whose every entry is wrong.
Files Stale(const Files& indexes) {
  Files stale;
  for (const auto& [name, bytes] : indexes) stale[name] = std::vector<std::uint8_t>(bytes.size(), 'x');
  return stale;
}

// The files written into the machine's accounts directory, each synced, and
// the directory synced.
void PutOnDisk(testing::TestMachine& tm, const Files& files) {
  for (const auto& [name, bytes] : files) {
    tm.WriteFile(name, bytes);
    const int fd = ::open(tm.Path(name).c_str(), O_RDONLY);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  const int dir = ::open(tm.accounts().c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void Read(FileSystem& files, const std::string& name) {
  auto file = files.Open(name, OpenMode::kReadOnly);
  std::vector<std::uint8_t> bytes(file->Size());
  benchmark::DoNotOptimize(file->ReadAt(0, bytes));
  file->Close();
}

// Written over the file there (or a new one), synced when asked.
void Write(FileSystem& files, const std::string& name, const std::vector<std::uint8_t>& bytes, bool sync) {
  auto file = files.Open(name, OpenMode::kReadWrite);
  file->WriteAt(0, bytes);
  if (sync) file->Sync();
  file->Close();
}

// The index files of a finished run, by name.
Files IndexFiles(testing::TestMachine& tm) {
  Files out;
  for (const std::string& name : tm.files().ListFiles("."))
    if (name.ends_with(".IND")) out[name] = tm.ReadFile(name);
  return out;
}

// Each of the files synced (they were just written): the time it takes.
double SyncTime(FileSystem& files, const Files& names) {
  const auto start = Clock::now();
  for (const auto& entry : names) {
    auto file = files.Open(entry.first, OpenMode::kReadWrite);
    file->Sync();
    file->Close();
  }
  return Milliseconds(start);
}

void Counters(benchmark::State& state, double work, double floor, double synced_floor) {
  const double n = static_cast<double>(state.iterations());
  state.counters["io_floor_ms"] = floor / n;
  state.counters["over_floor_ms"] = (work - floor) / n;
  state.counters["ratio"] = floor > 0 ? work / floor : 0;
  state.counters["synced_floor_ms"] = synced_floor / n;
  state.counters["synced_ratio"] = synced_floor > 0 ? work / synced_floor : 0;
  state.SetLabel(std::string(state.range(0) == static_cast<int>(SampleOrder::kRandom) ? "random" : "sorted") +
                 (state.range(1) == 0 ? ", no snapshot" : ", snapshots kept"));
}

// The lock on the accounts directory, which the program takes at its start
// and holds through the work, as it does.
void HoldAccountsLock(Context& context) {
  context.AccountsLock = context.files.LockDirectory(".", LockKind::kExclusive);
  if (!context.AccountsLock) throw std::runtime_error("the accounts directory is locked");
}

// The program run on the set put on the disk anew, once for each snapshot
// the set keeps: afterwards it holds as many as it keeps.
template <typename Run>
void FillSnapshots(bench::BenchMachine& bench, const Files& before, int kept, Run run) {
  for (int i = 0; i < kept; ++i) {
    PutOnDisk(bench.tm, before);
    Context context(bench.machine);
    HoldAccountsLock(context);
    run(context);
  }
}

void Reorder(benchmark::State& state) {
  const testing::SampleFiles sample = Sample(state);
  Files before = IndexesOf(sample.transactions);
  before["accs.dta"] = sample.accs;
  before["chqnos.dta"] = sample.chqnos;
  bench::BenchMachine bench;
  bench.tm.settings().snapshots = static_cast<int>(state.range(1));
  FillSnapshots(bench, before, bench.tm.settings().snapshots, [](Context& context) { SortTransactions(context); });
  testing::TestMachine floor_machine;  // the floor's own directory, so that it leaves the work's files alone
  double work = 0, floor = 0, synced_floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PutOnDisk(bench.tm, before);
    Context context(bench.machine);
    HoldAccountsLock(context);
    state.ResumeTiming();
    const auto start = Clock::now();
    SortTransactions(context);
    const double ms = Milliseconds(start);
    state.SetIterationTime(ms / 1000);
    work += ms;

    state.PauseTiming();
    const auto new_accs = bench.tm.ReadFile("accs.dta"), new_cheques = bench.tm.ReadFile("chqnos.dta");
    const Files indexes = IndexFiles(bench.tm);
    PutOnDisk(floor_machine, before);
    FileSystem& files = floor_machine.files();
    const auto floor_start = Clock::now();
    Read(files, "accs.dta");
    Read(files, "chqnos.dta");
    Write(files, "chqnos2.dta", new_cheques, true);
    Write(files, "accs2.dta", new_accs, true);
    files.Rename("chqnos2.dta", "chqnos.dta");
    files.Rename("accs2.dta", "accs.dta");
    for (const auto& [name, bytes] : indexes) Write(files, name, bytes, false);
    const double ms_floor = Milliseconds(floor_start);
    floor += ms_floor;
    synced_floor += ms_floor + SyncTime(files, indexes);
    state.ResumeTiming();
  }
  Counters(state, work, floor, synced_floor);
}

void Rebuild(benchmark::State& state) {
  const testing::SampleFiles sample = Sample(state);
  Files before = Stale(IndexesOf(sample.transactions));
  before["accs.dta"] = sample.accs;
  bench::BenchMachine bench;
  bench.tm.settings().snapshots = static_cast<int>(state.range(1));
  const auto run = [&bench](Context& context) {
    RecordFile accs = bench.tm.files().OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
    RebuildIndexes(context, accs);
    accs.Close();
  };
  FillSnapshots(bench, before, bench.tm.settings().snapshots, run);
  testing::TestMachine floor_machine;
  double work = 0, floor = 0, synced_floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PutOnDisk(bench.tm, before);
    Context context(bench.machine);
    HoldAccountsLock(context);
    state.ResumeTiming();
    const auto start = Clock::now();
    run(context);
    const double ms = Milliseconds(start);
    state.SetIterationTime(ms / 1000);
    work += ms;

    state.PauseTiming();
    const Files indexes = IndexFiles(bench.tm);
    PutOnDisk(floor_machine, before);
    FileSystem& files = floor_machine.files();
    const auto floor_start = Clock::now();
    Read(files, "accs.dta");
    for (const auto& [name, bytes] : indexes) Write(files, name, bytes, false);
    const double ms_floor = Milliseconds(floor_start);
    floor += ms_floor;
    synced_floor += ms_floor + SyncTime(files, indexes);
    state.ResumeTiming();
  }
  Counters(state, work, floor, synced_floor);
}

void Orders(benchmark::internal::Benchmark* b) {
  b->ArgNames({"order", "snapshots"})
      ->Args({static_cast<int>(SampleOrder::kRandom), 0})
      ->Args({static_cast<int>(SampleOrder::kSorted), 0})
      ->Args({static_cast<int>(SampleOrder::kRandom), 20})
      ->Args({static_cast<int>(SampleOrder::kSorted), 20})
      ->Iterations(15)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(Reorder)->Apply(Orders);
BENCHMARK(Rebuild)->Apply(Orders);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
