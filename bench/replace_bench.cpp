// What keeping a replaced file's identity costs: recount on the largest set
// (32766 transactions), whose work ends in replacing bals.dta, anals.dta and
// YEAR.dta, beside the floor of the same bytes: accs.dta read, and the three
// new files written, synced and renamed with nothing else.
//
// PutInPlace shows what the directory lock and the commit record add to the
// replacement alone; LongTail what copying the bytes behind the records a
// program reads costs beside copying them with bare system calls.
//
//   build/bench/replace_bench
//
// Like the other benchmarks the files live under $TMPDIR (default /tmp).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "common/put_in_place.h"
#include "testing/transaction_samples.h"
#include "common/transactions.h"
#include "platform/testing/test_machine.h"
#include "recount/recount.h"
#include "tools/demo.h"

namespace talmero {
namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Prepare(testing::TestMachine& tm) {
  WriteDemoAccounts(tm.files(), DemoOptions{});
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  tm.WriteFile(kTransactionsFile,
               testing::MakeSample({.transactions = 32766, .order = testing::SampleOrder::kRandom, .seed = 1990})
                   .accs);
}

void Recount(benchmark::State& state) {
  testing::TestMachine tm;
  Prepare(tm);
  for (auto _ : state) {
    tm.keys().Type("2\r");
    const auto start = std::chrono::steady_clock::now();
    if (RunRecount(tm.machine()) != 0) state.SkipWithError(tm.errors().c_str());
    state.SetIterationTime(Seconds(start));
  }
}

// The same bytes in and out with bare system calls.
void IoFloor(benchmark::State& state) {
  testing::TestMachine tm;
  Prepare(tm);
  const char* outputs[] = {"bals.dta", "anals.dta", "YEAR.dta"};
  std::vector<std::vector<std::uint8_t>> bytes;
  for (const char* name : outputs) bytes.push_back(tm.ReadFile(name));
  const std::string accs = tm.Path(kTransactionsFile);
  std::vector<std::uint8_t> buffer(tm.ReadFile(kTransactionsFile).size());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int in = ::open(accs.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(::read(in, buffer.data(), buffer.size()));
    ::close(in);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::string path = tm.Path(outputs[i]);
      const std::string temporary = path + ".new";
      const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      benchmark::DoNotOptimize(::write(out, bytes[i].data(), bytes[i].size()));
      ::fsync(out);
      ::close(out);
      ::rename(temporary.c_str(), path.c_str());
    }
    state.SetIterationTime(Seconds(start));
  }
}

// What the one-program lock and the commit record add to putting recount's
// two files in place: bals.dta and anals.dta replaced one by one through
// synced temporaries (with_lock_and_record:0), and the same under the
// directory's exclusive lock, through the commit record
// (with_lock_and_record:1): one small record more, written, synced and
// removed, and one lock taken and released.
void PutInPlace(benchmark::State& state) {
  testing::TestMachine tm;
  Prepare(tm);
  const std::vector<std::uint8_t> bals = tm.ReadFile(kBalancesFile);
  const std::vector<std::uint8_t> anals = tm.ReadFile(kAnalysisFile);
  const bool journal = state.range(0) != 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const FileInPlace contents[] = {{kBalancesFile, bals}, {kAnalysisFile, anals}};
    if (journal) {
      const auto lock = tm.files().LockDirectory(".", LockKind::kExclusive);
      if (!lock) state.SkipWithError("the directory is locked");
      PutInPlace(tm.files(), contents);
    } else {
      for (const FileInPlace& content : contents) PutInPlace(tm.files(), content);
    }
    state.SetIterationTime(Seconds(start));
  }
}

// A bals.dta of 64 MB (its 58 records, then bytes that no program reads,
// none of them zero): the records put in place with the rest copied from
// the old file in pieces (long_tail:1), beside its floor (long_tail:0): the
// same bytes read and written with bare system calls in pieces of the same
// size, synced and renamed.
void LongTail(benchmark::State& state) {
  testing::TestMachine tm;
  Prepare(tm);
  std::vector<std::uint8_t> bals = tm.ReadFile(kBalancesFile);
  const std::size_t head = bals.size();
  bals.resize(std::size_t{64} << 20);
  for (std::size_t i = head; i < bals.size(); ++i) bals[i] = static_cast<std::uint8_t>(i % 255 + 1);
  tm.WriteFile(kBalancesFile, bals);
  const std::vector<std::uint8_t> records(bals.begin(), bals.begin() + static_cast<std::ptrdiff_t>(head));
  bals = {};
  const bool service = state.range(0) != 0;
  const std::string path = tm.Path(kBalancesFile), temporary = path + ".new";
  std::vector<std::uint8_t> piece(kCopyPiece);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (service) {
      PutInPlace(tm.files(), FileInPlace{kBalancesFile, records, head});
    } else {
      const int in = ::open(path.c_str(), O_RDONLY);
      const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      benchmark::DoNotOptimize(::write(out, records.data(), records.size()));
      for (off_t at = static_cast<off_t>(head);;) {
        const ssize_t got = ::pread(in, piece.data(), piece.size(), at);
        if (got <= 0) break;
        benchmark::DoNotOptimize(::pwrite(out, piece.data(), static_cast<std::size_t>(got), at));
        at += got;
      }
      ::fsync(out);
      ::close(out);
      ::close(in);
      ::rename(temporary.c_str(), path.c_str());
    }
    state.SetIterationTime(Seconds(start));
  }
}

BENCHMARK(Recount)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LongTail)->ArgName("long_tail")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(IoFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PutInPlace)->ArgName("with_lock_and_record")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
