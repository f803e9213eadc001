/*
 * Repairs an accounts directory in up to three steps, reorder, rebuild and recount, running those
 * that CheckAccounts names and printing what each changed. The steps take a FileSystem reference,
 * so the same code works on the real directory or, for a dry run, on an OverlayFileSystem over it.
 * Each step reads the old contents before it writes, because its report compares old with new.
 * RepairCommand holds the directory lock throughout, takes a snapshot before the first real write,
 * checks again before each step and once more at the end, and derives the exit code from that last
 * check.
 */
#include "tools/repair.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "common/amount.h"
#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/command_line.h"
#include "common/commit_record.h"
#include "common/put_in_place.h"
#include "common/ledger_index.h"
#include "common/ledger_sort.h"
#include "common/transactions.h"
#include "platform/error.h"
#include "recount/recount.h"
#include "tools/account_files.h"
#include "tools/check.h"
#include "tools/commands.h"
#include "tools/overlay_files.h"
#include "tools/snapshot_commands.h"
#include "tools/text_out.h"

namespace talmero {

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// A file as it is now; empty when it is not there.
std::vector<std::uint8_t> Contents(FileSystem& files, const std::string& name) {
  constexpr std::uint64_t kLimit = RecordLimit(kTransactionRecordLength) + kTransactionRecordLength;
  FileImage image = ReadImage(files, name, kLimit);
  // Only a missing file counts as empty. One that cannot be read, or is longer than the limit,
  // ends the repair with an error, so that it is not taken for an empty or shorter one.
  if (image.state == FileImage::State::kUnreadable) throw PlatformError("read", name, image.reason);
  if (image.size > kLimit)
    throw PlatformError("read", name, "the file holds more than " + std::to_string(kLimit) + " bytes");
  return std::move(image.bytes);
}

// The index files there now, by name, with their contents.
std::map<std::string, std::vector<std::uint8_t>> IndexFiles(FileSystem& files) {
  // The contents are copies, so they can still be compared after the index files have been
  // removed; the map also puts the names in the report in sorted order.
  std::map<std::string, std::vector<std::uint8_t>> found;
  for (const std::string& name : files.ListFiles("."))
    if (IsIndexFileName(name)) found[name] = Contents(files, name);
  return found;
}

// Counts entries from the header record: the first record is the header itself, so a LastRecord of
// 8 means 7 entries. The header is copied into a zeroed array, so an empty or short file can be
// read too, and the result never goes below 0.
int Entries(const std::vector<std::uint8_t>& index) {
  std::array<std::uint8_t, kIndexRecordLength> header{};
  std::copy_n(index.begin(), std::min<std::size_t>(index.size(), header.size()), header.begin());
  return std::max(LastRecordOf(header) - 1, 0);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// What became of the index files: those removed, those written.
void DescribeIndexes(const std::map<std::string, std::vector<std::uint8_t>>& before,
                     const std::map<std::string, std::vector<std::uint8_t>>& after, Lines& lines) {
  // An index file that is new counts as changed, like one whose bytes differ. With A and B before,
  // and B unchanged and C after, A is reported as removed, two files as written, and one of them,
  // C, as differing.
  std::vector<std::string> removed, changed;
  int entries = 0;
  for (const auto& [name, bytes] : before)
    if (!after.contains(name)) removed.push_back(name);
  for (const auto& [name, bytes] : after) {
    entries += Entries(bytes);
    const auto old = before.find(name);
    if (old == before.end() || old->second != bytes) changed.push_back(name);
  }
  if (!removed.empty()) lines.push_back("index files removed: " + Joined(removed));
  std::string written = "index files written: " + std::to_string(after.size()) + ", with " + std::to_string(entries) +
                        (entries == 1 ? " entry" : " entries");
  if (changed.empty())
    written += "; none differs from what was there";
  else
    written += "; " + std::to_string(changed.size()) + (changed.size() == 1 ? " of them differs" : " of them differ") +
               " from what was there: " + Joined(changed);
  lines.push_back(written);
}

std::string TransactionText(const std::vector<std::uint8_t>& accs, int record) {
  std::array<std::uint8_t, kTransactionRecordLength> bytes{};
  // Record numbers start at 1, so record 3 begins two record lengths into the file. A last record
  // cut short is filled up with zeros, and one past the end is all zeros.
  const std::size_t at = static_cast<std::size_t>(record - 1) * kTransactionRecordLength;
  if (at < accs.size())
    std::copy_n(accs.begin() + static_cast<std::ptrdiff_t>(at), std::min<std::size_t>(kTransactionRecordLength, accs.size() - at),
                bytes.begin());
  const TransactionRecord t = UnpackTransaction(bytes);
  return FieldText(t.Date) + " \"" + FieldText(t.Text) + "\" " + ExactText(t.Amount);
}

// reorder's work: the transactions compacted, sorted and re-paired, the
// cheques re-addressed, the index files made again in the new order.
void Reorder(FileSystem& files, Lines& lines) {
  // All reading and sorting is done before BeginIndexSet below, so a file that cannot be read or
  // sorted stops the repair while the directory is as it was.
  const std::vector<std::uint8_t> accs = Contents(files, kTransactionsFile);
  // The cheques up to LastRecord; what lies behind them is kept as it is.
  RecordImage cheque_image(kChequeRecordLength);
  // Without a cheque file the image stays as constructed, and SortLedger is given its bytes all
  // the same.
  if (files.Exists(kChequesFile)) {
    RecordFile chqnos = files.OpenRecords(kChequesFile, OpenMode::kReadOnly, kChequeRecordLength);
    cheque_image = ReadChequeImage(chqnos);
    chqnos.Close();
  }
  const std::vector<std::uint8_t>& cheques = cheque_image.bytes();
  const auto indexes = IndexFiles(files);
  const SortedLedger sorted = SortLedger(accs, cheques);

  // Rounded up, so that a last record cut short is counted: a file of two and a half records gives
  // 3.
  const int records = static_cast<int>((accs.size() + kTransactionRecordLength - 1) / kTransactionRecordLength);
  struct Run {
    int from, to, count;
  };
  std::vector<Run> moved;
  int removed = 0;
  // Starts at 2 because record 1 is the header. new_record is indexed by the old record number and
  // gives the new one, with 0 for a transaction that is dropped.
  for (int r = 2; r <= records; ++r) {
    const int to = sorted.new_record[static_cast<std::size_t>(r)];
    if (to == 0) {
      lines.push_back("accs.dta record " + std::to_string(r) + " removed (deleted, amount 0): " +
                      TransactionText(accs, r));
      ++removed;
      continue;
    }
    if (to == r) continue;
    // A run grows only while both the old and the new numbers go on by one. Records 5, 6 and 7
    // becoming 3, 4 and 5 make one run from 5 to 3 with count 3, told as "records 5 to 7 become
    // records 3 to 5". A record removed or left in place ends the run, as the next old number no
    // longer follows on.
    if (!moved.empty() && moved.back().from + moved.back().count == r && moved.back().to + moved.back().count == to)
      ++moved.back().count;
    else
      moved.push_back({r, to, 1});
  }
  for (const Run& run : moved)
    lines.push_back(run.count == 1 ? "accs.dta record " + std::to_string(run.from) + " becomes record " +
                                         std::to_string(run.to)
                                   : "accs.dta records " + std::to_string(run.from) + " to " +
                                         std::to_string(run.from + run.count - 1) + " become records " +
                                         std::to_string(run.to) + " to " + std::to_string(run.to + run.count - 1));
  // The whole files are compared, so this line can appear even when no record moved, for instance
  // when only the header differs.
  if (sorted.transactions != accs)
    lines.push_back("accs.dta written again: " + std::to_string(sorted.kept) +
                    (sorted.kept == 1 ? " transaction, " : " transactions, ") + std::to_string(removed) +
                    " removed, in date order with the linked pairs side by side");
  // The cheque file is told of, and written below, only when the sort gives a new image of it;
  // otherwise it stays untouched.
  if (sorted.cheques) {
    const auto count = [](const std::vector<std::uint8_t>& file) {
      std::array<std::uint8_t, kChequeRecordLength> header{};
      std::copy_n(file.begin(), std::min<std::size_t>(file.size(), header.size()), header.begin());
      return std::max(LastRecordOf(header) - 1, 0);
    };
    const auto cheques_text = [](int n) { return std::to_string(n) + (n == 1 ? " outstanding cheque" : " outstanding cheques"); };
    lines.push_back("chqnos.dta written again: " + cheques_text(count(cheques)) + " before, " +
                    std::to_string(count(*sorted.cheques)) + " after, pointing at the new record numbers");
  }

  // As reorder does it: the index files go, the two files go in place as
  // one, the index set is made from the sorted transactions.
  BeginIndexSet(files);
  std::vector<FileInPlace> contents;
  // The cheques point at transactions by record number, so both files go into the one PutInPlace
  // call: new cheques beside old transactions would point at the wrong records. kept_from passes
  // on where the kept tail of the old cheque file begins.
  if (sorted.cheques) contents.push_back({kChequesFile, *sorted.cheques, cheque_image.kept_from()});
  contents.push_back({kTransactionsFile, sorted.transactions});
  PutInPlace(files, contents);
  // The header record is skipped, so the span begins with record 2. This needs sorted.transactions
  // to hold at least that header.
  BuildIndexSet(files, std::span<const std::uint8_t>(sorted.transactions).subspan(kTransactionRecordLength),
                EntryOrder::kAsAppended, {});
  // The index files are read back from the file system, so the report tells what was really
  // written and not what was meant to be.
  DescribeIndexes(indexes, IndexFiles(files), lines);
}

// rebuild's work: the index set made again from records 2 to LastRecord.
void Rebuild(FileSystem& files, Lines& lines) {
  // The old index files must be read before BeginIndexSet, or the report would have nothing to
  // compare with.
  const auto indexes = IndexFiles(files);
  RecordFile accs = files.OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
  // The transactions are in memory and their file is closed before the index files are touched, so
  // a failed read leaves the old index set standing. Unlike Reorder, the build below uses
  // kMovedIntoPlace, so the index files may differ from reorder's for the same transactions.
  const TransactionFile transactions = TransactionFile::Read(accs);
  accs.Close();
  BeginIndexSet(files);
  BuildIndexSet(files, transactions.records, EntryOrder::kMovedIntoPlace, {});
  DescribeIndexes(indexes, IndexFiles(files), lines);
}

// A record the file does not reach reads as a default Amount, so a short or missing file can be
// compared with the new one record by record.
Amount AmountAt(const std::vector<std::uint8_t>& file, int record) {
  const std::size_t at = static_cast<std::size_t>(record - 1) * kAmountRecordLength;
  if (at + 8 > file.size()) return Amount();
  return Amount::FromUnits(GetInt64(file, at));
}

// recount's work: current balances, category totals and monthly totals made
// from the start balances and the transactions.
void Recount(FileSystem& files, Lines& lines) {
  // The records recount writes, as they stand (a longer file is kept
  // behind them, never read).
  const std::vector<std::uint8_t> balances =
      CarriedImage(files, kBalancesFile, kAmountRecordLength, kBalanceRecords).bytes();
  // Asked before PutInPlace below makes the file; afterwards a new file could not be told from an
  // old one.
  const bool had_months = files.Exists(kAnalysisFile);
  const std::vector<std::uint8_t> months =
      CarriedImage(files, kAnalysisFile, kAmountRecordLength, kAnalysisRecords).bytes();
  const FileImage headings = ReadImage(files, kHeadingsFile, RecordLimit(kHeadingLength));
  const RecountedFiles recounted = RecountFiles(files);

  // Adds a line for one record if its amount changed or the old file ended before the end of that
  // record. If the old file held 10 records, record 11 is reported even when its new amount equals
  // the default one, since the file grows by it.
  const auto change = [&](const std::vector<std::uint8_t>& old, const std::vector<std::uint8_t>& now, int record,
                          const std::string& file, const std::string& what) {
    const Amount a = AmountAt(old, record), b = AmountAt(now, record);
    if (a != b || (static_cast<std::size_t>(record) * kAmountRecordLength > old.size()))
      lines.push_back(file + " record " + std::to_string(record) + ", " + what + ": " + ExactText(a) + " -> " +
                      ExactText(b));
  };
  for (int category = 1; category <= kCategories; ++category)
    change(balances, recounted.balances.bytes(), CategoryTotalRecord(category), kBalancesFile,
           "total of category " + std::to_string(category) + " (" + CategoryName(headings, category) + ")");
  for (int account = 1; account <= kAccounts; ++account)
    change(balances, recounted.balances.bytes(), CurrentBalanceRecord(account), kBalancesFile,
           "current balance of account " + std::to_string(account) + " (" + AccountName(headings, account) + ")");
  // Against a missing file the records would each count as changed, 12 months times the number of
  // categories, so one line stands for them all.
  if (!had_months) {
    lines.push_back(std::string(kAnalysisFile) + " made new with the monthly totals of the 30 categories");
  } else {
    for (int month = 1; month <= 12; ++month)
      for (int category = 1; category <= kCategories; ++category)
        change(months, recounted.months.bytes(), AnalysisRecord(month, category), kAnalysisFile,
               std::string(kMonths[month - 1]) + ", category " + std::to_string(category) + " (" +
                   CategoryName(headings, category) + ")");
  }
  // These transactions do not stop the recount; they are only counted, so the user learns that the
  // totals do not include them.
  if (recounted.left_out > 0)
    lines.push_back(std::to_string(recounted.left_out) +
                    " transactions have no place in the tables (an account or category out of range)");

  // Balances and monthly totals come from the same transactions, so they are put in place in one
  // call and not one after the other.
  const FileInPlace contents[] = {recounted.balances.InPlace(kBalancesFile), recounted.months.InPlace(kAnalysisFile)};
  PutInPlace(files, contents);
}

bool Names(const CheckReport& report, Repair repair) {
  return std::any_of(report.failures.begin(), report.failures.end(),
                     [repair](const RuleFailure& failure) { return failure.repair == repair; });
}

// Names each rule once, in the order of the report: failures of rules a, b and a give "a, b". A
// set would sort them instead.
std::string RulesFor(const CheckReport& report, Repair repair) {
  std::vector<std::string> rules;
  for (const RuleFailure& failure : report.failures)
    if (failure.repair == repair && std::find(rules.begin(), rules.end(), failure.rule) == rules.end())
      rules.push_back(failure.rule);
  std::string text;
  for (const std::string& rule : rules) text += (text.empty() ? "" : ", ") + rule;
  return text;
}

}  // namespace

// Returns 0 when the last check passes or help was asked for, 1 when failures remain or an error
// stops the work, and 2 when the arguments, the directory or its lock do not let the work begin or
// the directory holds no accounts.
int RepairCommand(FileSystem& files, const SnapshotOptions& options, const std::vector<std::string>& words,
                  std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec kOptions[] = {{"dry-run", false}};
  const auto parsed = ParseArguments(words, kOptions, err);
  if (!parsed) return 2;
  if (parsed->help) {
    out << HelpText("talmero-data");
    return 0;
  }
  // An empty argument is treated like a missing one, so it does not reach ChangeDirectory as a
  // path.
  if (parsed->operands.empty() || parsed->operands[0].empty())
    return UsageError(err, "repair needs the directory DIR");
  if (parsed->operands.size() > 1)
    return UsageError(err, "repair: unexpected argument " + QuotedArgument(parsed->operands[1]));
  const std::string& directory = parsed->operands[0];
  const bool dry_run = parsed->options.count("dry-run") != 0;

  // A dry run only reads: a shared lock, and an interrupted replacement
  // completed in the view alone.
  std::unique_ptr<DirectoryLock> lock;
  if (dry_run) {
    try {
      files.ChangeDirectory(directory);
      // The list itself is not used. An error thrown here ends the command with 2 before any work,
      // while the same error in the main block below would give 1.
      files.ListFiles(".");
      lock = files.LockDirectory(".", LockKind::kShared);
    } catch (const PlatformError& error) {
      err << "talmero-data: cannot " << Printable(error.what()) << "\n";
      return 2;
    }
    // A null lock is no error of the platform but a sign that another program holds the directory,
    // so it gets its own message.
    if (!lock) {
      err << "talmero-data: the accounts in " << Printable(directory) << " are in use by another program\n";
      return 2;
    }
  } else if (!HoldDirectory(files, directory, err, lock)) {
    return 2;
  }
  // Declared after the lock and so destroyed before it. A real run makes the view too but leaves
  // it unused, as target is then the file system itself.
  OverlayFileSystem view(files);
  FileSystem& target = dry_run ? static_cast<FileSystem&>(view) : files;

  try {
    // Comes before the first check, so that the check and the repairs see the completed set and
    // not one replaced halfway.
    if (dry_run) CompletePendingCommit(view);
    const CheckReport first = CheckAccounts(target);
    if (!first.holds_accounts) {
      err << "talmero-data: " << Printable(directory) << ": " << FormatSummary(first) << "\n";
      return 2;
    }
    if (dry_run) out << "Dry run: nothing is written. What repair would change, rule by rule:\n";
    // Reorder comes first because it renumbers the transactions, and the index set must be built
    // from the numbers they end up with.
    const Repair order[] = {Repair::kReorder, Repair::kRebuild, Repair::kRecount};
    // The files of the repairs check names, kept first; reorder's index
    // entries may still ask for rebuild's order, so the index files are
    // kept with it.
    std::set<Repair> planned;
    // The plan comes from the first check alone and is made for a dry run too, so both kinds of
    // run skip the same repairs. If the check names only reorder, the plan holds reorder and
    // rebuild, and a recount that becomes necessary later is reported but not run.
    for (Repair repair : order)
      if (Names(first, repair)) planned.insert(repair);
    if (planned.count(Repair::kReorder) != 0) planned.insert(Repair::kRebuild);
    if (!planned.empty() && !dry_run) {
      std::vector<SnapshotFile> plan;
      if (planned.count(Repair::kReorder) != 0) plan.insert(plan.end(), {{kTransactionsFile}, {kChequesFile}});
      if (planned.count(Repair::kRebuild) != 0) plan.push_back({kAllIndexFiles});
      if (planned.count(Repair::kRecount) != 0) plan.insert(plan.end(), {{kBalancesFile}, {kAnalysisFile}});
      // Taken before the first repair writes. If it fails with a PlatformError, the command ends
      // with 1 and no repair has run.
      const Snapshot kept = TakeSnapshot(files, options, "repair", plan);
      if (!kept.id.empty()) out << "The files as they were are kept in the snapshot " << kept.id << ".\n";
    }
    bool ran = false;
    for (Repair repair : order) {
      // Each repair on the set as the one before it left it.
      const CheckReport report = CheckAccounts(target);
      // A repair named by the first check may no longer be needed after the one before it, and is
      // then passed over without a line.
      if (!Names(report, repair)) continue;
      if (planned.count(repair) == 0) {
        // Only what the snapshot holds is replaced.
        out << RepairName(repair) << " (" << RulesFor(report, repair)
            << "): not run, as the repairs before it made it necessary; run repair again\n";
        continue;
      }
      ran = true;
      // The lines are gathered and printed only after the repair has returned, so one that throws
      // leaves no report of changes it may not have made.
      Lines lines;
      switch (repair) {
        case Repair::kReorder:
          Reorder(target, lines);
          break;
        case Repair::kRebuild:
          Rebuild(target, lines);
          break;
        case Repair::kRecount:
          Recount(target, lines);
          break;
        // Not reached, as order holds just the three repairs above.
        default:
          break;
      }
      out << RepairName(repair) << " (" << RulesFor(report, repair) << "):\n";
      // Only a recount can come here: reorder and rebuild always add a line about the index files.
      if (lines.empty()) lines.push_back("no file changes");
      for (const std::string& line : lines) out << "  " << line << "\n";
    }
    if (!ran) out << "Nothing for a utility to repair.\n";

    const CheckReport last = CheckAccounts(target);
    out << (dry_run ? "check, as the set would then be:\n" : "check:\n");
    for (const RuleFailure& failure : last.failures) out << "  " << FormatFailure(failure) << "\n";
    out << "  " << FormatSummary(last) << "\n";
    // The result depends on the set as it is now, not on whether a repair ran: a failure that is
    // left, even one no utility can mend, gives 1.
    return last.passed() ? 0 : 1;
  } catch (const PlatformError& error) {
    // Repairs that finished before the error stay done, as nothing is rolled back here; in a real
    // run the snapshot holds the files as they were.
    err << "talmero-data: cannot " << Printable(error.what()) << "\n";
    return 1;
  } catch (const AmountOverflow& error) {
    err << "talmero-data: " << error.what() << "; nothing more was repaired\n";
    return 1;
  }
}

}  // namespace talmero
