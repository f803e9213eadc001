// What the reliability tests share: every utility with the keys of its main
// path and the files it may change, the ledger of a set of accounts (the
// transactions and outstanding cheques a user would miss if they went), and
// the repair a consistency report asks for, run in process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/testing/test_machine.h"
#include "tools/check.h"

namespace talmero::reliability {

struct Utility {
  std::string name;
  std::function<int(Machine&)> run;
  // The keys from the start to the hand-back to the main program, on the
  // demo accounts.
  std::function<void(testing::ScriptedKeys&)> main_path;
  // Whether a file of the accounts directory (by its name in any case) may
  // be changed, created or deleted by a run.
  std::function<bool(std::string_view)> may_change;
  bool writes = true;
  // Whether it may end without starting the main program (rollover on
  // accounts without data or a password not given; plotter's own end item).
  bool ends_alone = false;
};

// Every utility; the ones that write to the accounts first.
const std::vector<Utility>& Utilities();
const Utility& UtilityNamed(std::string_view name);
std::vector<std::string> WritingUtilityNames();

// A test machine holding the demo accounts (password "demo") in its accounts
// directory, and the main program where their config.dat names it.
void PrepareDemo(testing::TestMachine& tm);

// The transactions (without the deleted ones, whose amount is 0) and the
// outstanding cheques of the set in the current directory of files, each
// cheque with the transaction it points at. Record numbers, links and filler
// bytes are left out: the utilities may move, re-pair and re-address them.
struct Ledger {
  std::multiset<std::string> transactions;
  std::multiset<std::string> cheques;  // cheques that point at no kept transaction are left out
  bool operator==(const Ledger&) const = default;
};
Ledger LedgerOf(FileSystem& files);
// Success when nothing of expected is missing from actual and nothing was
// added; otherwise the first entries that differ.
::testing::AssertionResult SameLedger(const Ledger& actual, const Ledger& expected);

// Every index file of the set in the accounts directory made new (a file of
// its own, never written through a name a snapshot shares) with bytes that
// no longer fit the transactions, at the same length: as a set is before
// rebuild puts it right. An index file that holds only its header stays.
void MakeIndexFilesStale(testing::TestMachine& tm);
// The demo accounts keeping two snapshots, both there already (two runs of
// rebuild on stale index files) and each holding index files of one name,
// and the index files stale again: the next run retires the older snapshot,
// whose index files it can take over.
void PrepareRetiringSnapshots(testing::TestMachine& tm);

// Every file of a host directory with its bytes.
using Files = std::map<std::string, std::vector<std::uint8_t>>;
Files FilesIn(const std::string& host_directory);
// The files of the demo accounts of PrepareDemo, made once.
const Files& DemoFiles();
// A test machine as PrepareDemo leaves it, by a copy of DemoFiles (faster
// where a test prepares many machines).
void PrepareCopy(testing::TestMachine& tm);
// Success when every file that the utility may not change is as it was.
::testing::AssertionResult OnlyAllowedChanges(const Utility& utility, const Files& before, const Files& after);

// The repairs a report names, in the order of its summary (reorder makes
// rebuild unnecessary). Fails when a failure has no repair.
::testing::AssertionResult RepairsOf(const CheckReport& report, std::vector<Repair>& repairs);
// Runs each repair in process on tm's accounts directory, in order, each to
// its hand-back to the main program; then checks again. Success when every
// repair completed and every rule holds afterwards.
::testing::AssertionResult RepairAndRecheck(testing::TestMachine& tm, const CheckReport& report,
                                            std::string* repairs_run = nullptr);

// The failures of a report, one line each.
std::string Describe(const CheckReport& report);

// A figure of the run, such as how many faults were injected and how each
// run ended. A test that passed prints it ("[reliability] what: figure") and
// keeps it in the build's figures directory, from which
// scripts/update-reliability writes the figures of docs/reliability.md and
// the test docs.reliability_figures compares them with the page. A test that
// failed keeps none, so that no page shows a figure of a failed run.
void ReportFigure(const std::string& what, const std::string& figure, bool passed);

}  // namespace talmero::reliability
