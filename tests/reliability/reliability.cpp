/*
 * Supplies what reliability tests of the account utilities share: a table that pairs each utility
 * with its entry point, the keys for a typical run and the files it may change, and helpers that
 * prepare accounts and judge the result. A test prepares a TestMachine with the demo accounts,
 * fresh, copied or with stale indexes, and runs a utility from the table. It can then compare raw
 * files through FilesIn and OnlyAllowedChanges, or meaning through LedgerOf and SameLedger.
 * RepairAndRecheck goes from a failed check to the utilities its failures name, runs them and
 * checks again. The demo files and the snapshot model are built once per process and copied from
 * then on.
 */
#include "tests/reliability/reliability.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "amend/amend.h"
#include "common/transactions.h"
#include "platform/error.h"
#include "plotter/plotter.h"
#include "rebuild/rebuild.h"
#include "recount/recount.h"
#include "reorder/reorder.h"
#include "rollover/rollover.h"
#include "tools/account_files.h"
#include "tools/demo.h"
#include "yearstart/yearstart.h"

namespace talmero::reliability {

namespace {

// Goes through unsigned char because tolower is undefined for the negative values a plain char can
// hold.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The files of a set of accounts a utility may write, by lower-case name;
// index files by their extension.
std::function<bool(std::string_view)> Writes(std::vector<std::string> names, bool index_files = false) {
  // The predicate owns its list, so it can outlive the call. Just the name asked about is lowered,
  // which is why the list itself must be in lower case: "YEAR.DTA" matches "year.dta", but an
  // entry "YEAR.DTA" would match nothing.
  return [names = std::move(names), index_files](std::string_view name) {
    const std::string lower = Lower(name);
    if (index_files && EndsWith(lower, ".ind")) return true;
    return std::find(names.begin(), names.end(), lower) != names.end();
  };
}

// Two digits for each byte, high half first: 0x3f gives "3f". The fixed width keeps different byte
// strings from giving the same text.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Identifies a transaction by its contents and leaves out its record number, so the key stays the
// same when a record moves to another place in the file.
std::string Key(const TransactionRecord& t) {
  return t.Date + "|" + t.Text + "|" + std::to_string(t.Amount.units()) + "|" + std::to_string(t.Account) + "|" +
         std::to_string(t.Category);
}

}  // namespace

// Built on first use and kept until the program ends, so references to its entries may be held.
// The key scripts must follow the prompts of each utility exactly; a changed prompt needs a
// changed script here.
const std::vector<Utility>& Utilities() {
  static const std::vector<Utility> kUtilities = {
      {"yearstart", RunYearstart, [](testing::ScriptedKeys& k) { k.Type("010590\ry"); }, Writes({"year.dta"})},
      {"amend", RunAmend,
       [](testing::ScriptedKeys& k) {
         // Year and date kept, account 1 kept, account 2 becomes 4000, the rest kept, saved.
         k.Type("\r\r\r4000\r");
         // Twelve returns, one for each account from 3 to 14.
         for (int a = 3; a <= 14; ++a) k.Type("\r");
         k.Type("y");
       },
       Writes({"bals.dta", "bals.dta.new", "year.dta"})},
      // Item 2: every sum recalculated from the transactions.
      {"recount", RunRecount, [](testing::ScriptedKeys& k) { k.Type("2\r"); },
       Writes({"bals.dta", "bals.dta.new", "anals.dta", "anals.dta.new", "year.dta"})},
      {"rebuild", RunRebuild, [](testing::ScriptedKeys& k) { k.Type("y "); }, Writes({}, true)},
      {"reorder", RunReorder, [](testing::ScriptedKeys& k) { k.Type("Y "); },
       Writes({"accs.dta", "chqnos.dta", "accs2.dta", "chqnos2.dta", "talmero.commit"}, true)},
      // The old accounts are only read; everything goes into the new directory.
      {"rollover", RunRollover,
       [](testing::ScriptedKeys& k) { k.Type("Ydemo\rNEW91\r1991/92\r010491\rNEWYEAR\r"); }, Writes({}), true, true},
      // A vertical bar chart, dismissed; back to the menu and to the accounts menu.
      {"plotter", RunPlotter, [](testing::ScriptedKeys& k) { k.Type("1\r3\r ~6\r"); }, Writes({}), false, true},
  };
  return kUtilities;
}

// Returns a reference into the static table. An unknown name throws instead of returning a null
// that callers would have to test.
const Utility& UtilityNamed(std::string_view name) {
  for (const Utility& u : Utilities())
    if (u.name == name) return u;
  throw HarnessError("no utility " + std::string(name));
}

std::vector<std::string> WritingUtilityNames() {
  std::vector<std::string> names;
  for (const Utility& u : Utilities())
    if (u.writes) names.push_back(u.name);
  return names;
}

void PrepareDemo(testing::TestMachine& tm) {
  WriteDemoAccounts(tm.files(), DemoOptions{});
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
}

// Alters the contents of the index files and leaves their names and lengths as they were. The loop
// runs over a copy of the directory in memory, so files can be removed and rewritten on the way.
void MakeIndexFilesStale(testing::TestMachine& tm) {
  for (const auto& [name, bytes] : FilesIn(tm.accounts())) {
    if (name.size() < 4 || !std::equal(name.end() - 4, name.end(), ".IND", [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == b;
        }))
      continue;
    std::vector<std::uint8_t> stale = bytes;
    // The first four bytes stay as they are; in each later byte one bit is flipped, so 0x41
    // becomes 0x61. Flipping twice restores the byte, so a second call without a rebuild between
    // would undo the first.
    for (std::size_t i = 4; i < stale.size(); ++i) stale[i] ^= 0x20;
    // Removing the name first makes the write create a new file. Writing in place would also
    // change the bytes seen through any other hard link to the same file.
    std::filesystem::remove(tm.Path(name));
    tm.WriteFile(name, stale);
  }
}

namespace {

// Copies the directory from into to (made), folders and all, a file with
// several names there given the same names here (one file, linked).
void CopyWithLinks(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::map<std::pair<dev_t, ino_t>, std::filesystem::path>& copied) {
  // The map is passed down through the recursion, so two names of one file are recognised even
  // when they lie in different folders.
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    const std::filesystem::path target = to / entry.path().filename();
    // A symbolic link to a directory is not followed; it falls through to the lstat test below and
    // is skipped there.
    if (entry.is_directory() && !entry.is_symlink()) {
      CopyWithLinks(entry.path(), target, copied);
      continue;
    }
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // An inode number is unique only within its device, so both are needed to tell that two names
    // are the same file.
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    // The first name met was copied; later ones are linked to that copy, not to the source, so the
    // two trees share no file.
    if (const auto first = copied.find(key); first != copied.end()) {
      std::filesystem::create_hard_link(first->second, target);
      continue;
    }
    std::filesystem::copy_file(entry.path(), target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::status(entry.path()).permissions());
    copied[key] = target;
  }
}

}  // namespace

void PrepareRetiringSnapshots(testing::TestMachine& tm) {
  // Made once, by the runs themselves, and copied into each machine.
  static const std::unique_ptr<testing::TestMachine> model = [] {
    // Two rebuilds run with the snapshot setting at 2, each on index files made stale just before.
    // If one fails, the exception leaves the static unset and the next call tries again.
    auto made = std::make_unique<testing::TestMachine>();
    PrepareDemo(*made);
    made->settings().snapshots = 2;
    for (int run = 0; run < 2; ++run) {
      MakeIndexFilesStale(*made);
      made->keys().Type("y ");
      if (UtilityNamed("rebuild").run(made->machine()) != 0)
        throw std::runtime_error("rebuild failed: " + made->errors());
    }
    // Leaves the indexes stale once more, so a rebuild run on the copy has work to do.
    MakeIndexFilesStale(*made);
    return made;
  }();
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  // Starts empty for each machine: the paths in it belong to one target, and links must stay
  // within that target.
  std::map<std::pair<dev_t, ino_t>, std::filesystem::path> copied;
  CopyWithLinks(model->accounts(), tm.accounts(), copied);
  tm.settings().snapshots = 2;
  // The next snapshot comes after those copied.
  tm.clock().now = model->clock().now;
}

// The machine that made the files is gone once the lambda returns; what is kept is their bytes, by
// name.
const Files& DemoFiles() {
  static const Files demo = [] {
    testing::TestMachine model;
    PrepareDemo(model);
    return FilesIn(model.accounts());
  }();
  return demo;
}

// Gives the same accounts as PrepareDemo, but from the bytes held in memory, without generating
// them again.
void PrepareCopy(testing::TestMachine& tm) {
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  for (const auto& [name, bytes] : DemoFiles()) tm.WriteFile(name, bytes);
}

// Reduces the accounts to two multisets of text that do not depend on record numbers. Each cheque
// entry is tied to the contents of its transaction, so ledgers taken before and after a
// renumbering compare equal if every link was carried over.
Ledger LedgerOf(FileSystem& files) {
  Ledger ledger;
  const FileImage accs = ReadImage(files, kTransactionsFile, RecordLimit(kTransactionRecordLength));
  // An absent file gives 1, which leaves the loop from record 2 with nothing to do.
  const int end = accs.present() ? TransactionsEnd(accs) : 1;
  // Indexed by record number: an end of 5 needs the six slots 0 to 5. A slot left empty means that
  // no counted transaction is there.
  std::vector<std::string> keys(static_cast<std::size_t>(std::max(end, 1)) + 1);
  for (int r = 2; r <= end; ++r) {
    const TransactionRecord t = TransactionAt(accs, r);
    // A record with a zero amount is not counted, and its empty key makes the cheque loop drop
    // entries that point to it.
    if (t.Amount.units() == 0) continue;
    keys[static_cast<std::size_t>(r)] = Key(t);
    ledger.transactions.insert(keys[static_cast<std::size_t>(r)]);
  }
  const FileImage chqnos = ReadImage(files, kChequesFile, RecordLimit(kChequeRecordLength));
  if (!chqnos.present()) return ledger;
  // Takes the smaller of the count in record 1 and the whole records present: a count of 40 in a
  // file of 30 records reads up to 30.
  const int count = static_cast<int>(std::min<std::int64_t>(LastRecordOf(chqnos.Record<kChequeRecordLength>(1)),
                                                            chqnos.WholeRecords(kChequeRecordLength)));
  for (int i = 2; i <= count; ++i) {
    const ChequeEntry entry = UnpackCheque(chqnos.Record<kChequeRecordLength>(i));
    // Must come before the lookup, since a number above end would index past the keys.
    if (entry.TransactionNo < 2 || entry.TransactionNo > end) continue;
    const std::string& target = keys[static_cast<std::size_t>(entry.TransactionNo)];
    if (target.empty()) continue;
    ledger.cheques.insert(Hex(entry.MainFields) + " -> " + target);
  }
  return ledger;
}

::testing::AssertionResult SameLedger(const Ledger& actual, const Ledger& expected) {
  std::string differences;
  auto compare = [&](const char* what, const std::multiset<std::string>& a, const std::multiset<std::string>& e) {
    std::vector<std::string> missing, added;
    // Both multisets are sorted, as set_difference requires, and copies count: a transaction
    // expected twice but found once is reported as one lost.
    std::set_difference(e.begin(), e.end(), a.begin(), a.end(), std::back_inserter(missing));
    std::set_difference(a.begin(), a.end(), e.begin(), e.end(), std::back_inserter(added));
    if (!missing.empty())
      differences += " " + std::to_string(missing.size()) + " " + what + " lost (first: " + missing.front() + ");";
    if (!added.empty())
      differences += " " + std::to_string(added.size()) + " " + what + " added (first: " + added.front() + ");";
  };
  compare("transactions", actual.transactions, expected.transactions);
  compare("cheques", actual.cheques, expected.cheques);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the ledger differs:" << differences;
}

// Reads the regular files directly in the directory; subdirectories are not entered, so whatever
// lies in them is not compared.
Files FilesIn(const std::string& host_directory) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(host_directory)) {
    if (!entry.is_regular_file()) continue;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entry.file_size()));
    std::ifstream in(entry.path(), std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps what was really read. A file that cannot be opened appears with no bytes.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    files[entry.path().filename().string()] = std::move(bytes);
  }
  return files;
}

::testing::AssertionResult OnlyAllowedChanges(const Utility& utility, const Files& before, const Files& after) {
  std::string changed;
  for (const auto& [name, bytes] : before) {
    // A file the utility may change is passed over entirely, so its deletion is accepted too.
    if (utility.may_change(name)) continue;
    const auto found = after.find(name);
    if (found == after.end())
      changed += " " + name + " deleted;";
    else if (found->second != bytes)
      changed += " " + name + " changed;";
  }
  // A file opened for reading and writing is created empty when it is
  // absent: no data changes with that.
  for (const auto& [name, bytes] : after)
    if (!before.contains(name) && !bytes.empty() && !utility.may_change(name)) changed += " " + name + " created;";
  if (changed.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << utility.name << " touched files it has no business with:" << changed;
}

::testing::AssertionResult RepairsOf(const CheckReport& report, std::vector<Repair>& repairs) {
  // Turns the failures into a list of distinct repairs in a fixed order, whatever order the
  // failures came in. A failure without a repair ends the search with the list empty.
  repairs.clear();
  // Indexed by the numeric value of Repair, so a new enumerator needs a larger array and a place
  // in the list below.
  bool uses[5] = {};
  for (const RuleFailure& failure : report.failures) {
    if (failure.repair == Repair::kNone)
      return ::testing::AssertionFailure() << "no utility repairs this: " << FormatFailure(failure);
    uses[static_cast<int>(failure.repair)] = true;
  }
  // A reorder stands in for a rebuild: failures asking for rebuild, reorder and recount give
  // reorder, then recount.
  if (uses[static_cast<int>(Repair::kReorder)]) uses[static_cast<int>(Repair::kRebuild)] = false;
  for (Repair repair : {Repair::kAmend, Repair::kReorder, Repair::kRebuild, Repair::kRecount})
    if (uses[static_cast<int>(repair)]) repairs.push_back(repair);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RepairAndRecheck(testing::TestMachine& tm, const CheckReport& report,
                                            std::string* repairs_run) {
  std::vector<Repair> repairs;
  if (auto named = RepairsOf(report, repairs); !named) return named;
  for (Repair repair : repairs) {
    const std::string name(RepairName(repair));
    // Added before the run, so the text also names a repair that then fails.
    if (repairs_run != nullptr) *repairs_run += (repairs_run->empty() ? "" : ", ") + name;
    // Amend comes first in the list, so this returns before any other repair has touched the
    // accounts.
    if (repair == Repair::kAmend)
      return ::testing::AssertionFailure() << "amend repairs by what the user types: " << Describe(report);
    const Utility& utility = UtilityNamed(name);
    tm.files().FailNth(testing::Fault::kWrite, 0);
    tm.files().ChangeDirectory(tm.accounts());
    // Cleared before each run, because success is judged below by a program having been started;
    // one left from the previous repair would pass for this one. Unread keys are drained next for
    // the same reason, as they would be taken ahead of the script.
    tm.process().started_program.reset();
    while (!tm.keys().empty()) tm.keys().Next(false);
    utility.main_path(tm.keys());
    const int status = utility.run(tm.machine());
    if (status != 0 || !tm.process().started_program)
      return ::testing::AssertionFailure() << name << " did not complete the repair (status " << status
                                           << "): " << tm.errors();
  }
  tm.files().ChangeDirectory(tm.accounts());
  const CheckReport after = CheckAccounts(tm.files());
  if (!after.passed())
    return ::testing::AssertionFailure() << "after the repairs the check still fails:" << Describe(after);
  return ::testing::AssertionSuccess();
}

// Each line starts with its own line break, so the text can follow directly after a message.
// Without failures it is the summary alone.
std::string Describe(const CheckReport& report) {
  std::string out;
  for (const RuleFailure& failure : report.failures) out += "\n  " + FormatFailure(failure);
  return out + "\n  " + FormatSummary(report);
}

void ReportFigure(const std::string& what, const std::string& figure, bool passed) {
  // One file for each figure, named after what it counts, so that tests
  // running at once never write the same file.
  std::string name;
  // Characters are replaced one for one: "Runs: 3" becomes "runs--3". Texts that differ only in
  // case or punctuation therefore share a file.
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
  const std::filesystem::path directory = TALMERO_FIGURES_DIR;
  const std::filesystem::path path = directory / (name + ".txt");
  std::error_code ignored;
  // Done before the result is looked at, so a failed run does not leave the figure of an earlier
  // one behind.
  std::filesystem::remove(path, ignored);
  if (!passed) return;
  std::cout << "[reliability] " << what << ": " << figure << "\n";
  std::filesystem::create_directories(directory);
  std::ofstream file(path, std::ios::binary);
  file << what << "\n" << figure << "\n";
  // Closing flushes the buffer, so a write error that shows only then is still caught by the test
  // that follows.
  file.close();
  EXPECT_TRUE(file.good()) << "cannot keep the figure in " << path;
}

}  // namespace talmero::reliability
