// The consistency check of a set of accounts: every rule that ties its data
// files together, and for each rule that fails, where, what is wrong and
// which utility repairs it. A library function, so that tests and the
// command both call it on any FileSystem.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace talmero {

// The rules, by the names the report gives them.
namespace rule {
inline constexpr char kDataFiles[] = "data-files";          // the files are there, readable and whole
inline constexpr char kYear[] = "year-file";                 // a year label and a valid start date
inline constexpr char kLastRecord[] = "last-record";        // LastRecord of accs.dta within the file
inline constexpr char kTransactionFields[] = "transaction-fields";  // account, category and date in range
inline constexpr char kCalendarDates[] = "calendar-dates";  // every date a day of the calendar (no 31 February)
inline constexpr char kCurrentBalances[] = "current-balances";      // bals.dta 45-58
inline constexpr char kCategoryTotals[] = "category-totals";        // bals.dta 15-44
inline constexpr char kMonthlyTotals[] = "monthly-totals";          // anals.dta
inline constexpr char kIndexFiles[] = "index-files";        // exactly the 44 index files
inline constexpr char kIndexEntries[] = "index-entries";    // one entry per transaction, in the right files
inline constexpr char kIndexOrder[] = "index-order";        // entries in date order
inline constexpr char kLinks[] = "links";                   // linked pairs adjacent and mutual
inline constexpr char kLinkAmounts[] = "link-amounts";      // the two amounts of a linked pair cancel
inline constexpr char kCheques[] = "cheques";               // cheques point at transactions
}  // namespace rule

// The advice: what is worth a look but no fault (the exit status stays 0).
namespace advice {
inline constexpr char kYearDates[] = "year-dates";      // transactions dated outside the accounting year
inline constexpr char kSameNames[] = "same-names";      // two accounts, or two categories, of one name
inline constexpr char kNoCategory[] = "no-category";    // transactions without a category (transfers apart)
inline constexpr char kDuplicates[] = "duplicates";     // transactions of the same date, amount and text
}  // namespace advice

// What puts a failed rule right.
enum class Repair {
  kRecount,  // re-creates current balances, category totals and monthly totals
  kRebuild,  // re-creates the 44 index files
  kReorder,  // sorts, drops deleted transactions, re-pairs links, re-addresses cheques, re-creates the indexes
  kAmend,    // corrects the year label and the start date
  kNone,     // no utility: the remedy says what to do
};
std::string_view RepairName(Repair repair);

// A rule of the check: its name, the utility that puts it right (kNone when
// none does: each failure then says what to do; a failure may also name
// another one) and what it asks of the set.
struct CheckRule {
  std::string_view name;
  Repair repair = Repair::kNone;
  std::string_view asks;
};
// The rules, in the order of the report.
std::span<const CheckRule> CheckRules();
// The advice, in the order of the report (repair always kNone).
std::span<const CheckRule> CheckAdvice();

// One rule that fails, with the first place where it does and the number of
// places where it fails the same way.
struct RuleFailure {
  std::string rule;
  Repair repair = Repair::kNone;
  std::string remedy;  // for Repair::kNone: what the user has to do
  std::string file;    // the file where it fails first
  int record = 0;      // the record there; 0 for the file as a whole
  std::string what;    // what is wrong there
  int places = 1;
};

struct CheckReport {
  // False when the directory holds none of YEAR.dta, HEADS.dat, bals.dta and
  // accs.dta: it is no set of accounts, and nothing else was checked.
  bool holds_accounts = true;
  int rules = 0;         // rules checked
  int transactions = 0;  // records 2 to LastRecord that are in the file
  int cheques = 0;
  int index_files = 0;   // of the 44, how many are there
  int out_of_order = 0;  // transactions dated before the one in front (reorder sorts them; not a fault)
  int deleted = 0;       // transactions with amount 0 (reorder removes them; not a fault)
  std::vector<RuleFailure> failures;  // in the order of the rules
  // Notes that are no failure, in the order of the advice: rule is the
  // advice's name, remedy what to make of it (repair is kNone).
  std::vector<RuleFailure> advice;

  bool passed() const { return holds_accounts && failures.empty(); }
  // The failures of one rule (several when parts of it have different repairs).
  std::vector<const RuleFailure*> Of(std::string_view rule) const;
  int FailedRules() const;
};

// Checks the set of accounts in the current directory of files. Only reads;
// damaged, truncated and oversized files are findings, never errors. Throws
// PlatformError only when the directory cannot be listed.
CheckReport CheckAccounts(FileSystem& files);

// The utilities that put the failures of a report right, in the order they
// are to be run: each only after those that rewrite what its result is made
// from, and none that an earlier one makes needless (reorder re-creates the
// index files, so rebuild is not named beside it).
std::vector<Repair> RepairSteps(const CheckReport& report);

// One line of the report for a failure, one for a note of advice, and the
// closing summary line.
std::string FormatFailure(const RuleFailure& failure);
std::string FormatAdvice(const RuleFailure& note);
std::string FormatSummary(const CheckReport& report);

// The whole report as one JSON object: "passed"; "rules", every rule in
// order with what it asks, its repair, its "result" ("holds" or "fails") and
// its "failures" (file, record or null, what is wrong, how many "more"
// places, the repair or null, and the "remedy" when no utility repairs it);
// "summary", the counts, the repairs in order and the summary line as
// "text". File names are shown as text (Printable).
std::string FormatJson(const CheckReport& report);

}  // namespace talmero
