// recount and check on a set of the largest size: 32766 transactions
// (LastRecord 32767) in random date order, with the 44 index files and the
// outstanding cheques. Each is
// timed beside its I/O floor, measured in the same run on the same files:
// the bytes it reads read, the bytes it writes written, with the syncs its
// promises need (for recount: RecountFloor below), with no work in between.
// recount's counter "ratio" is its time over that floor's.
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // The machine with the host's files as the program has them, without the
  // test machine's fault-injecting layer between (which takes every call
  // apart into the calls it can fail).
  Machine host{console,
               tm.machine().keyboard,
               tm.machine().mouse,
               tm.machine().speaker,
               tm.files().inner(),
               tm.machine().process,
               tm.machine().display,
               tm.machine().errors,
               tm.machine().settings,
               tm.machine().clock};
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// recount's floor, with bare system calls on the same directory: the files
// it reads (config.dat, bals.dta, accs.dta, anals.dta) read whole, and the
// files it writes written with the syncs that what it promises needs, no
// more:
//   the snapshot, complete on the disk before anything is replaced: a
//   folder with a hard link of each file about to be replaced and a
//   manifest (the manifest synced, then the folder, then the snapshots
//   folder that holds it), the oldest folder beyond the 20 kept removed;
//   both files replaced as one: each new content in a synced temporary, a
//   synced commit record, the directory synced, both renames, the directory
//   synced once for both, the record removed.
// The bare floor leaves out the snapshot and the record: the two files
// through synced temporaries, renamed, the directory synced once.
class RecountFloor {
 public:
  explicit RecountFloor(const std::string& directory) : directory_(directory) {
    ::mkdir(Path("floor-snapshots").c_str(), 0755);
  }

  void Run(bool snapshot_and_record) {
    for (const char* name : {kSettingsFile, kTransactionsFile}) benchmark::DoNotOptimize(Read(name));
    const std::vector<std::uint8_t> bals = Read(kBalancesFile);
    const std::vector<std::uint8_t> anals = Read(kAnalysisFile);
    if (snapshot_and_record) {
      const std::string folder = "floor-snapshots/" + std::to_string(++serial_);
      ::mkdir(Path(folder).c_str(), 0755);
      for (const char* name : {kBalancesFile, kAnalysisFile})
        ::link(Path(name).c_str(), Path(folder + "/" + name).c_str());
      Write(folder + "/talmero.snapshot", Manifest());
      SyncDirectory(folder);
      SyncDirectory("floor-snapshots");
      if (serial_ > 20) {
        const std::string oldest = "floor-snapshots/" + std::to_string(serial_ - 20);
        for (const char* name : {kBalancesFile, kAnalysisFile, "talmero.snapshot"})
          ::unlink(Path(oldest + "/" + name).c_str());
        ::rmdir(Path(oldest).c_str());
      }
    }
    Write("bals.dta.new", bals);
    Write("anals.dta.new", anals);
    if (snapshot_and_record) {
      Write("talmero.commit", Manifest());
      SyncDirectory(".");
    }
    ::rename(Path("bals.dta.new").c_str(), Path(kBalancesFile).c_str());
    ::rename(Path("anals.dta.new").c_str(), Path(kAnalysisFile).c_str());
    SyncDirectory(".");
    if (snapshot_and_record) ::unlink(Path("talmero.commit").c_str());
  }

 private:
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  static std::vector<std::uint8_t> Manifest() { return std::vector<std::uint8_t>(140, 'x'); }
  std::vector<std::uint8_t> Read(const std::string& name) const {
    const int fd = ::open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    benchmark::DoNotOptimize(::pread(fd, bytes.data(), bytes.size(), 0));
    ::close(fd);
    return bytes;
  }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::pwrite(fd, bytes.data(), bytes.size(), 0));
    ::fsync(fd);
    ::close(fd);
  }
  void SyncDirectory(const std::string& name) const {
    const int fd = ::open(Path(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
  }
  std::string directory_;
  int serial_ = 0;
};

// What check reads: the directory list and every data file of the set.
void CheckFloor(FileSystem& files) {
  const std::vector<std::string> listed = files.ListFiles(".");
  for (const std::string& name : listed) benchmark::DoNotOptimize(ReadWholeFile(files, name));
}

void Recount(benchmark::State& state) {
  Bench bench;
  RecountFloor recount_floor(bench.tm.accounts());
  double work = 0, floor = 0, bare_floor = 0;
  for (auto _ : state) {
    bench.tm.keys().Type("2\r");
    auto start = Clock::now();
    const int status = RunRecount(bench.host);
    const double seconds = Seconds(start);
    if (status != 0) state.SkipWithError(bench.tm.errors().c_str());
    state.SetIterationTime(seconds);
    work += seconds;
    start = Clock::now();
    recount_floor.Run(true);
    floor += Seconds(start);
    start = Clock::now();
    recount_floor.Run(false);
    bare_floor += Seconds(start);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["io_floor_ms"] = 1000 * floor / n;
  state.counters["ratio"] = floor > 0 ? work / floor : 0;
  state.counters["bare_floor_ms"] = 1000 * bare_floor / n;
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
