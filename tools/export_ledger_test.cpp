/*
 * Checks the ledger export from end to end: a small set of accounts is written into a test
 * machine, exported, and the journal compared with expected text. One test compares the whole
 * journal; the others alter or remove something first, then look for excerpts together with the
 * warnings, the error text or the exit status. Journals written in those other tests also go
 * through the hledger and ledger programs by way of the shell, so both must be installed for the
 * tests to pass.
 */
#include "tools/export_ledger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/bytes.h"
#include "platform/testing/test_machine.h"
#include "tools/commands.h"
#include "testing/sample_set.h"

namespace talmero {
namespace {

using testing::TestMachine;

// Units are ten-thousandths: 15000000 comes out as 1500.00 and -123456 as -12.3456. The date is
// six digits in the order day, month, year. The link is the record number of the other half of a
// transfer, with 0 for none.
TransactionRecord Transaction(const char* date, const char* text, std::int64_t units, int account, int category,
                              int link = 0) {
  TransactionRecord t;
  t.Date = date;
  t.Text = text;
  t.Amount = Amount::FromUnits(units);
  t.Account = account;
  t.Category = category;
  t.Link = link;
  return t;
}

// An asset and a liability account, an income and an expenditure category,
// a code page 437 name, four decimals, a linked pair, an uncategorised entry,
// a deleted one and an outstanding cheque.
SampleSet SmallSet() {
  SampleSet set;
  // Headings 0 to 13 name the accounts and those from 14 on the categories, so heading 14 is
  // category 1 and heading 20 is category 7. The comma and the quotes must reach the journal
  // unchanged.
  set.headings[0] = "Bank, \"joint\"";
  set.headings[7] = "Card \x9C";
  set.headings[14] = "Salary";
  set.headings[20] = "Food & drink";
  // Start balances are given in hundredths, unlike the transactions below: 10000 is £100.00 here
  // but would be £1.00 as units.
  set.start_balances[0] = Amount::FromCents(10000);
  set.start_balances[7] = Amount::FromCents(-5025);
  // The entry at position i becomes record i + 2 of accs.dta, so the links 6 and 5 join the two
  // entries at positions 4 and 3. An amount of zero is what marks an entry as deleted; it still
  // takes up record 7. With the start balances, the bank ends at 100 + 1500 - 12.3456 - 30 + 0.50
  // = 1558.1544 and the card at -50.25 - 45.50 + 30 = -65.75.
  set.transactions = {
      Transaction("150499", "Pay, April", 15000000, 1, 1),
      Transaction("311299", "Party \"2000\"", -455000, 8, 7),
      Transaction("010100", "New year", -123456, 1, 7),
      Transaction("020100", "To card", -300000, 1, 0, 6),
      Transaction("030100", "From bank", 300000, 8, 0, 5),
      Transaction("050100", "Deleted", 0, 1, 7),
      Transaction("290200", "Found", 5000, 1, 0),
  };
  // The cheque points at record 4, "New year", so that is the transaction the journal marks
  // pending.
  set.cheques = {4};
  return set;
}

std::string Journal(TestMachine& tm, std::string* warnings = nullptr, const std::string& commodity = kDefaultCommodity) {
  std::ostringstream out, err;
  // A failed export is recorded but does not stop the test, so the text comparisons that follow
  // fail as well and show what was written.
  EXPECT_TRUE(ExportLedgerJournal(tm.files(), commodity, out, err));
  // A caller that passes no string for the warnings thereby asserts that there are none; a test
  // that expects some must pass one.
  if (warnings) *warnings = err.str();
  else EXPECT_EQ(err.str(), "");
  return out.str();
}

// Writes the set and gives its cheques the numbers 101, 102, ...
void WriteSet(TestMachine& tm, const SampleSet& set) {
  // The set has to be written first, as the numbers are patched into the chqnos.dta this creates.
  WriteSampleSet(tm.files(), set);
  std::vector<std::uint8_t> cheques = tm.ReadFile("chqnos.dta");
  // Counting starts at 1 because the first record's length of bytes is not a cheque: the first
  // cheque lies one record length into the file, which the warnings call record 2. It gets the
  // number 100 + 1 = 101.
  for (std::size_t i = 1; i <= set.cheques.size(); ++i) PutInt16(cheques, i * kChequeRecordLength, 100 + static_cast<int>(i));
  tm.WriteFile("chqnos.dta", cheques);
}

TEST(LedgerExportTest, TheJournalHoldsOpeningBalancesAndEveryTransaction) {
  TestMachine tm;
  WriteSet(tm, SmallSet());
  // The equity posting balances the opening entry: -(100.00 - 50.25) = -49.75. The linked pair
  // appears once, under the date of its first half, with the date and text of the second half in a
  // comment. The closing entry posts zero amounts, so it moves no money and serves only to assert
  // balances; Food & drink must stand at 45.50 + 12.3456 = 57.8456, its category total with the
  // sign turned round.
  EXPECT_EQ(Journal(tm), R"(; TALMERO accounts for the year 1999/00, written by talmero-data export --format ledger.
; The asset and liability accounts end at the current balances of bals.dta; an
; income or expenses account holds its category total with the sign turned round.
; The balances are asserted at the start and after the last transaction.

commodity £

account assets:Bank, "joint"
account assets:account 2
account assets:account 3
account assets:account 4
account assets:account 5
account assets:account 6
account assets:account 7
account liabilities:Card £
account liabilities:account 9
account liabilities:account 10
account liabilities:account 11
account liabilities:account 12
account liabilities:account 13
account liabilities:account 14
account income:Salary
account income:category 2
account income:category 3
account income:category 4
account income:category 5
account income:category 6
account expenses:Food & drink
account expenses:category 8
account expenses:category 9
account expenses:category 10
account expenses:category 11
account expenses:category 12
account expenses:category 13
account expenses:category 14
account expenses:category 15
account expenses:category 16
account expenses:category 17
account expenses:category 18
account expenses:category 19
account expenses:category 20
account expenses:category 21
account expenses:category 22
account expenses:category 23
account expenses:category 24
account expenses:category 25
account expenses:category 26
account expenses:category 27
account expenses:category 28
account expenses:category 29
account expenses:category 30
account equity:opening balances
account equity:unallocated

1999-04-01 Opening balances
    assets:Bank, "joint"  £100.00 = £100.00
    assets:account 2  £0.00 = £0.00
    assets:account 3  £0.00 = £0.00
    assets:account 4  £0.00 = £0.00
    assets:account 5  £0.00 = £0.00
    assets:account 6  £0.00 = £0.00
    assets:account 7  £0.00 = £0.00
    liabilities:Card £  £-50.25 = £-50.25
    liabilities:account 9  £0.00 = £0.00
    liabilities:account 10  £0.00 = £0.00
    liabilities:account 11  £0.00 = £0.00
    liabilities:account 12  £0.00 = £0.00
    liabilities:account 13  £0.00 = £0.00
    liabilities:account 14  £0.00 = £0.00
    equity:opening balances  £-49.75

1999-04-15 Pay, April
    assets:Bank, "joint"  £1500.00
    income:Salary  £-1500.00

1999-12-31 Party "2000"
    liabilities:Card £  £-45.50
    expenses:Food & drink  £45.50

2000-01-01 ! (101) New year
    assets:Bank, "joint"  £-12.3456
    expenses:Food & drink  £12.3456

2000-01-02 To card
    assets:Bank, "joint"  £-30.00
    liabilities:Card £  £30.00  ; [2000-01-03] From bank

2000-02-29 Found
    assets:Bank, "joint"  £0.50
    equity:unallocated  £-0.50

2000-02-29 Current balances
    assets:Bank, "joint"  £0.00 = £1558.1544
    assets:account 2  £0.00 = £0.00
    assets:account 3  £0.00 = £0.00
    assets:account 4  £0.00 = £0.00
    assets:account 5  £0.00 = £0.00
    assets:account 6  £0.00 = £0.00
    assets:account 7  £0.00 = £0.00
    liabilities:Card £  £0.00 = £-65.75
    liabilities:account 9  £0.00 = £0.00
    liabilities:account 10  £0.00 = £0.00
    liabilities:account 11  £0.00 = £0.00
    liabilities:account 12  £0.00 = £0.00
    liabilities:account 13  £0.00 = £0.00
    liabilities:account 14  £0.00 = £0.00
    income:Salary  £0.00 = £-1500.00
    income:category 2  £0.00 = £0.00
    income:category 3  £0.00 = £0.00
    income:category 4  £0.00 = £0.00
    income:category 5  £0.00 = £0.00
    income:category 6  £0.00 = £0.00
    expenses:Food & drink  £0.00 = £57.8456
    expenses:category 8  £0.00 = £0.00
    expenses:category 9  £0.00 = £0.00
    expenses:category 10  £0.00 = £0.00
    expenses:category 11  £0.00 = £0.00
    expenses:category 12  £0.00 = £0.00
    expenses:category 13  £0.00 = £0.00
    expenses:category 14  £0.00 = £0.00
    expenses:category 15  £0.00 = £0.00
    expenses:category 16  £0.00 = £0.00
    expenses:category 17  £0.00 = £0.00
    expenses:category 18  £0.00 = £0.00
    expenses:category 19  £0.00 = £0.00
    expenses:category 20  £0.00 = £0.00
    expenses:category 21  £0.00 = £0.00
    expenses:category 22  £0.00 = £0.00
    expenses:category 23  £0.00 = £0.00
    expenses:category 24  £0.00 = £0.00
    expenses:category 25  £0.00 = £0.00
    expenses:category 26  £0.00 = £0.00
    expenses:category 27  £0.00 = £0.00
    expenses:category 28  £0.00 = £0.00
    expenses:category 29  £0.00 = £0.00
    expenses:category 30  £0.00 = £0.00
)");
}

// Whether both tools read a journal: hledger with its strict checks
// (declared accounts and commodities), its balance assertions and dates in
// order; Ledger pedantic (it checks the assertions as it reads).
void ExpectToolsRead(TestMachine& tm, const std::string& journal, const std::string& name) {
  const std::string path = tm.root() + "/export.journal";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before a tool opens it. Binary mode keeps the line ends as the export wrote them.
  std::ofstream(path, std::ios::binary) << journal;
  // The journal is UTF-8; hledger reads it only in a UTF-8 locale.
  for (const std::string& command : {"LC_ALL=C.UTF-8 hledger -f '" + path + "' check --strict assertions ordereddates",
                                     "LC_ALL=C.UTF-8 ledger -f '" + path + "' --pedantic balance"}) {
    // The report on standard output is dropped and the error text goes to a file under the test
    // root, so a passing run stays quiet. Only the exit status counts: a missing program gives a
    // status other than 0 and fails the test just as a rejected journal does.
    const std::string quiet = command + " >/dev/null 2>" + tm.root() + "/tool.err";
    EXPECT_EQ(std::system(quiet.c_str()), 0) << name << ": " << command << "\n" << journal;
  }
}

// What cannot be written as it stands: a warning naming the record, and a
// journal that both tools still read.
TEST(LedgerExportTest, OddRecordsAreWrittenReadablyWithWarnings) {
  // Each case spoils one thing in a fresh SmallSet. Where a record is still usable its money stays
  // in the journal, on equity:unallocated if need be. The exception is the amount INT64_MIN, whose
  // opposite does not fit in 64 bits: that transaction is left out, and with it the closing
  // assertions, which could no longer hold.
  const struct {
    const char* name;
    std::function<void(SampleSet&)> change;
    // Written without the "talmero-data: warning: " prefix, which the loop below adds to each
    // line. Each line must end in a newline, as the loop finds its end by that. An empty string
    // means that no warning may appear.
    std::string warnings;
    // An entry may span several lines, which must then follow each other in the journal exactly
    // so; this is how a case checks the postings of one transaction or the order of two.
    std::vector<std::string> journal;  // lines the journal holds
  } cases[] = {
      {"a date that is no date", [](SampleSet& s) { s.transactions[0].Date = "3113x0"; },
       "accs.dta record 2: the date \"3113x0\" is no date; it is written on the start date 1999-04-01\n",
       {"1999-04-01 Pay, April  ; stored date 3113x0"}},
      {"a start date that is no date", [](SampleSet& s) { s.start_date = "310499"; },
       "YEAR.dta: the start date \"310499\" is no date; the opening balances are dated 1999-04-15\n",
       {"1999-04-15 Opening balances"}},
      {"a colon in a name", [](SampleSet& s) { s.headings[0] = "Bank:Joint"; },
       "HEADS.dat record 1: the name \"Bank:Joint\" holds a colon; the journal calls it assets:Bank Joint\n",
       {"account assets:Bank Joint", "    assets:Bank Joint  £1500.00"}},
      {"blanks in a row", [](SampleSet& s) { s.headings[14] = "  Pay  and   bonus"; },
       "HEADS.dat record 15: the name \"  Pay  and   bonus\" holds blanks in a row; the journal calls it income:Pay and bonus\n",
       {"    income:Pay and bonus  £-1500.00"}},
      {"an empty name", [](SampleSet& s) { s.headings[20] = std::string(20, '\0'); },
       "HEADS.dat record 21: the name \"\" is empty; the journal calls it expenses:category 7\n",
       {"    expenses:category 7  £45.50"}},
      {"two accounts of one name",
       [](SampleSet& s) {
         // Heading 1 names account 2, which now shares its name with account 1. Both get their
         // number added, not just the second, so neither keeps the bare name.
         s.headings[1] = "Bank, \"joint\"";
         // SmallSet has nothing on account 2, so this entry of 10000 units, £1.00, gives the
         // changed name a posting to be found in.
         s.transactions.push_back(Transaction("010300", "Second bank", 10000, 2, 1));
       },
       "HEADS.dat record 1: the name \"Bank, \"joint\"\" is the name of another account too; the journal calls it "
       "assets:Bank, \"joint\" (1)\n"
       "HEADS.dat record 2: the name \"Bank, \"joint\"\" is the name of another account too; the journal calls it "
       "assets:Bank, \"joint\" (2)\n",
       {"    assets:Bank, \"joint\" (2)  £1.00"}},
      {"a link that points nowhere", [](SampleSet& s) { s.transactions[3].Link = 40; },
       "accs.dta record 5: the link 40 points at no transaction; it is written as a transaction of its own\n"
       "accs.dta record 6: the link 5 points at a record that does not link back; it is written as a transaction of "
       "its own\n",
       {"2000-01-03 From bank\n    liabilities:Card £  £30.00\n    equity:unallocated  £-30.00"}},
      {"a link to a deleted transaction", [](SampleSet& s) { s.transactions[4].Amount = Amount(); },
       "accs.dta record 5: the link 6 points at a deleted transaction; it is written as a transaction of its own\n",
       {"2000-01-02 To card\n    assets:Bank, \"joint\"  £-30.00\n    equity:unallocated  £30.00\n\n2000-02-29"}},
      {"an account and a category out of range",
       [](SampleSet& s) {
         // Record 3 keeps its valid category 7, so only the account side moves to
         // equity:unallocated and the entry still balances, -45.50 against 45.50.
         s.transactions[1].Account = 99;
         // The categories end at 30, which makes 31 the first number out of range.
         s.transactions[0].Category = 31;
       },
       "accs.dta record 2: category 31 is no category; its amount is written on equity:unallocated\n"
       "accs.dta record 3: account 99 is no account; its amount is written on equity:unallocated\n",
       {"    equity:unallocated  £-45.50\n    expenses:Food & drink  £45.50",
        "    assets:Bank, \"joint\"  £1500.00\n    equity:unallocated  £-1500.00"}},
      {"a cheque that points at a deleted transaction", [](SampleSet& s) { s.cheques = {7}; },
       "chqnos.dta record 2: cheque 101 points at record 7 of accs.dta, which is no transaction; it is left out\n",
       {"2000-01-01 New year"}},
      {"amounts too large to turn round", [](SampleSet& s) { s.transactions[0].Amount = Amount::FromUnits(INT64_MIN); },
       "accs.dta record 2: its amounts add up to more than an amount can hold; it is left out\n"
       "the current balances are not asserted, as a transaction is left out\n",
       {"; TALMERO accounts"}},
      {"transactions out of date order, written in date order",
       [](SampleSet& s) { s.transactions[0].Date = "010200"; }, "",
       {"liabilities:Card £  £30.00  ; [2000-01-03] From bank\n\n2000-02-01 Pay, April\n"}},
      {"a transaction dated before the start date", [](SampleSet& s) { s.transactions[0].Date = "150399"; },
       "accs.dta: transactions are dated before the start date 1999-04-01; the opening balances are dated 1999-03-15, "
       "so that they come first\n",
       {"1999-03-15 Opening balances", "equity:opening balances  £-49.75\n\n1999-03-15 Pay, April"}},
      {"texts that start like a status or a code",
       [](SampleSet& s) {
         // Both tools would take a leading "*" for a status mark and a leading "(...)" for a code.
         // The empty code "()" put before the text keeps it whole as the description; the leading
         // blanks are dropped.
         s.transactions[0].Text = "  * starred";
         s.transactions[1].Text = "(joint) party";
       },
       "", {"1999-04-15 () * starred", "1999-12-31 () (joint) party"}},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    // A new machine and a new set for every case keep one change from showing up in the next.
    SampleSet set = SmallSet();
    c.change(set);
    WriteSet(tm, set);
    std::string warnings;
    const std::string journal = Journal(tm, &warnings);
    std::string expected;
    // Cuts the expected text after each newline and puts the prefix before each piece, so two
    // lines in the table become two full warnings. An empty text skips the loop and leaves
    // expected empty.
    for (std::size_t at = 0; at < c.warnings.size();) {
      const std::size_t end = c.warnings.find('\n', at) + 1;
      expected += "talmero-data: warning: " + c.warnings.substr(at, end - at);
      at = end;
    }
    // Compared whole, so an extra warning or a different order fails too, while the journal is
    // searched only for the excerpts of the case.
    EXPECT_EQ(warnings, expected) << c.name;
    for (const std::string& line : c.journal) EXPECT_NE(journal.find(line), std::string::npos) << c.name << ": " << line << "\n" << journal;
    ExpectToolsRead(tm, journal, c.name);
  }
}

// Files that are missing: the names are numbers, nothing is pending, the
// opening balances go on the first date there is; without the transactions
// or the balances there is no journal.
TEST(LedgerExportTest, MissingFilesAreReported) {
  TestMachine tm;
  WriteSet(tm, SmallSet());
  // Removed after the set is written, so the transactions and balances left behind are those of
  // SmallSet.
  for (const char* name : {"HEADS.dat", "chqnos.dta", "YEAR.dta"}) tm.files().Remove(name);
  std::string warnings;
  const std::string journal = Journal(tm, &warnings);
  // With no start date to go by, the opening entry takes the date of the earliest transaction, 15
  // April 1999. The order of the three warnings is part of the check.
  EXPECT_EQ(warnings,
            "talmero-data: warning: chqnos.dta is not there; no transaction is marked pending\n"
            "talmero-data: warning: YEAR.dta is not there; the opening balances are dated 1999-04-15\n"
            "talmero-data: warning: HEADS.dat is not there; every account is called by its number\n");
  for (const char* line : {"1999-04-15 Opening balances\n    assets:account 1  £100.00 = £100.00\n    assets:account 2  £0.00 = £0.00",
                           "    liabilities:account 8  £-50.25 = £-50.25",
                           "2000-01-01 New year\n    assets:account 1  £-12.3456\n    expenses:category 7  £12.3456"})
    EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
  ExpectToolsRead(tm, journal, "missing files");

  for (const char* name : {"bals.dta", "accs.dta"}) {
    // A new machine for each name, so that just one file is missing and the message must name that
    // one.
    TestMachine bare;
    WriteSet(bare, SmallSet());
    bare.files().Remove(name);
    std::ostringstream out, err;
    EXPECT_FALSE(ExportLedgerJournal(bare.files(), kDefaultCommodity, out, err));
    // Nothing may reach the output on failure, not even the heading comment, or a caller could
    // keep a journal that is cut short.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), std::string("talmero-data: cannot export: ") + name + " is not there\n");
  }
}

TEST(LedgerExportTest, TheCommandTakesACommodity) {
  TestMachine tm;
  WriteSet(tm, SmallSet());
  // Letters such as GBP are set off from the amount by a blank, while "£", "€" and "$" stand
  // directly before it. The refused symbols are an empty one, one with a blank, one with a line
  // break that would start a new transaction in the journal, one with a digit, and a first UTF-8
  // byte without its second. A commodity with the csv format is refused as well.
  const struct {
    std::vector<std::string> args;
    int status;
    // Null for a call that must be refused; the loop chooses its checks by this.
    const char* amount;  // in the journal written
  } cases[] = {
      {{"--format", "ledger"}, 0, "£1500.00"},
      {{"--format=ledger", "--commodity", "GBP"}, 0, "GBP 1500.00"},
      {{"--commodity=€", "--format", "ledger"}, 0, "€1500.00"},
      {{"--format", "ledger", "--commodity", "$"}, 0, "$1500.00"},
      {{"--format", "ledger", "--commodity", ""}, 2, nullptr},
      {{"--format", "ledger", "--commodity", "G B"}, 2, nullptr},
      {{"--format", "ledger", "--commodity", "\xC2\xA3\n2000-01-01 x"}, 2, nullptr},
      {{"--format", "ledger", "--commodity", "L2"}, 2, nullptr},
      {{"--format", "ledger", "--commodity", "\xC2"}, 2, nullptr},
      {{"--format", "csv", "--commodity", "GBP"}, 2, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {tm.accounts()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::ostringstream out, err;
    EXPECT_EQ(ExportCommand(tm.files(), args, out, err), c.status) << c.args.back() << err.str();
    if (c.amount) {
      // The newline is part of the search, so the amount must end its line with nothing after it.
      EXPECT_NE(out.str().find("    assets:Bank, \"joint\"  " + std::string(c.amount) + "\n"), std::string::npos) << out.str();
      ExpectToolsRead(tm, out.str(), c.args.back());
    } else {
      // A refused call must leave the output empty, so no journal with a bad symbol gets out.
      EXPECT_EQ(out.str(), "");
    }
  }
}

}  // namespace
}  // namespace talmero
