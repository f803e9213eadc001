/*
 * Checks the date functions and the CSV and JSON exports. The date tests run without files and
 * compare the functions with CheckDate, with each other and with worked years. The export tests
 * write a sample set into a test machine and compare the output of ExportAccounts, or the status
 * of ExportCommand, with what is expected. The later ones first damage the set, remove files or
 * leave a commit record behind, and so fix which troubles give a warning, which stop the export
 * and what status the command returns.
 */
#include "tools/export.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sstream>

#include "common/commit_record.h"
#include "common/date_check.h"
#include "platform/testing/test_machine.h"
#include "tools/commands.h"
#include "tools/dates.h"
#include "testing/sample_set.h"

namespace talmero {
namespace {

using testing::TestMachine;

TEST(DatesTest, SixDigitDatesAreValidAsCheckDateSaysAndIsoDatesAgree) {
  // The ranges run past the valid days and months on both sides, so 00 and 32 to 39 as days and 00
  // and 13 to 15 as months are tried with each of the hundred years: 40 * 16 * 100 = 64000 texts.
  for (int day = 0; day <= 39; ++day)
    for (int month = 0; month <= 15; ++month)
      for (int year = 0; year <= 99; year += 1) {
        // Six digits and the closing null; the loops stay below 100, so each %02d gives exactly
        // two characters.
        char text[7];
        std::snprintf(text, sizeof text, "%02d%02d%02d", day, month, year);
        // An assertion that ends the test at the first mismatch; otherwise one mistake could print
        // thousands of failures.
        ASSERT_EQ(IsValidDate(text), CheckDate(text)) << text;
        IsoDateText iso;
        const auto expected = IsoDate(text, 1990);
        // The two forms must agree on whether the text is a date at all, and below on the text
        // they give for it. The buffer is compared only for valid dates, as its content means
        // nothing otherwise.
        ASSERT_EQ(IsoDateInto(text, 1990, iso), expected.has_value()) << text;
        if (expected) {
          ASSERT_EQ(std::string(iso.data(), iso.size()), *expected);
        }
      }
  // The loops above make nothing but six digits, so a blank among the digits and a text that is
  // too short are tried here.
  EXPECT_FALSE(IsValidDate("0101 9"));
  EXPECT_FALSE(IsValidDate("01019"));
}

TEST(DatesTest, TwoDigitYearsGoToTheCenturyNearestTheStart) {
  // Two digits, the reference year and the full year expected. With 1999, 48 gives 2048, 49 years
  // off, as 1948 is 51 off. For 49 both 1949 and 2049 are 50 years off, and the earlier one wins;
  // 55 with 2005 is the same tie and gives 1955.
  const std::tuple<int, int, int> nearest[] = {
      {99, 1999, 1999}, {0, 1999, 2000}, {48, 1999, 2048}, {49, 1999, 1949}, {50, 1999, 1950},
      {90, 2005, 1990}, {54, 2005, 2054}, {55, 2005, 1955}, {0, 2000, 2000}, {99, 2000, 1999}};
  for (const auto& [two, reference, full] : nearest) EXPECT_EQ(NearestYear(two, reference), full) << two << " " << reference;

  // The start year: StartDate's two digits, in the century of a four-digit
  // year label, otherwise 1980 to 2079.
  EXPECT_EQ(StartYear("1990/91", "010490"), 1990);
  EXPECT_EQ(StartYear("1999/00", "010499"), 1999);
  EXPECT_EQ(StartYear("2000/01", "010400"), 2000);
  // The four-digit label decides the century: the same start date gives 1979 here but 2079 below,
  // where the label is empty.
  EXPECT_EQ(StartYear("1979/80", "010479"), 1979);
  // A label of two digits tells nothing about the century, so the window from 1980 to 2079
  // applies.
  EXPECT_EQ(StartYear("90/91", "010490"), 1990);
  // The two ends of that window: 79 is its last year and 80 its first.
  EXPECT_EQ(StartYear("", "010479"), 2079);
  EXPECT_EQ(StartYear("", "010480"), 1980);
  // The month is spoilt, yet a year still comes out; blanks with no label, as in the next check,
  // give none.
  EXPECT_EQ(StartYear("1990/91", "31x490"), 1990);
  EXPECT_EQ(StartYear("", "      "), std::nullopt);

  EXPECT_EQ(IsoDate("311299", 1999), "1999-12-31");
  EXPECT_EQ(IsoDate("010100", 1999), "2000-01-01");
  // Valid because 00 goes to 2000 here, which is a leap year as it divides by 400. Two lines down
  // the same digits fail, as 1900 is nearer to 1949 than 2000 is.
  EXPECT_EQ(IsoDate("290200", 1999), "2000-02-29");
  EXPECT_EQ(IsoDate("290201", 2000), std::nullopt);  // 2001 is no leap year
  EXPECT_EQ(IsoDate("290200", 1949), std::nullopt);  // 1900 is none either
  // In turn a day of 32, a month of 13, a day of 0, a blank among the digits, five characters,
  // none at all, and seven.
  for (const char* bad : {"320190", "001390", "010090", "3101 0", "01019", "", "0101900"})
    EXPECT_EQ(IsoDate(bad, 1990), std::nullopt) << bad;
}

// Names with commas and quotes, a code page 437 character, negative amounts,
// years either side of 00, a linked pair, a deleted transaction.
SampleSet SmallSet() {
  SampleSet set;
  // Headings 0 to 13 belong to the accounts and 14 to 43 to the categories, so heading 20 is
  // category 7. The comma and the quotes call for quoting in CSV and the quotes for escapes in
  // JSON.
  set.headings[0] = "Bank, \"joint\"";
  set.headings[7] = "Card \x9C";
  set.headings[14] = "Salary";
  set.headings[20] = "Food, drink";
  // Start balances are in hundredths, the amounts below in ten-thousandths, so 10000 is 100.00
  // here and -10000 is -1.00 for "Leap day".
  set.start_balances[0] = Amount::FromCents(10000);
  set.start_balances[7] = Amount::FromCents(-5025);
  // Takes the set by reference, so each call appends to the set that is returned. The first call
  // makes record 2, the next record 3 and so on, and the links count in these numbers.
  auto add = [&set](const char* date, const char* text, std::int64_t units, int account, int category, int link) {
    TransactionRecord t;
    t.Date = date;
    t.Text = text;
    t.Amount = Amount::FromUnits(units);
    t.Account = account;
    t.Category = category;
    t.Link = link;
    set.transactions.push_back(t);
  };
  add("150499", "Pay, April", 15000000, 1, 1, 0);
  add("311299", "Party \"2000\"", -455000, 8, 7, 0);
  add("010100", "New year", -123456, 1, 7, 0);
  // Records 5 and 6 point at each other. Their category is 0, so the transfer changes two balances
  // but no category total.
  add("020100", "To card", -300000, 1, 0, 6);
  add("020100", "From bank", 300000, 8, 0, 5);
  // The zero amount makes this a deleted transaction. It is not exported but keeps its place as
  // record 7, so "Leap day" after it is record 8.
  add("050100", "Deleted", 0, 1, 7, 0);
  add("290200", "Leap day", -10000, 1, 7, 0);
  return set;
}

std::string Export(TestMachine& tm, ExportFormat format, std::string* warnings = nullptr) {
  std::ostringstream out, err;
  // Both formats go through this one helper; a failed export is recorded and the text comparison
  // after it still runs.
  EXPECT_TRUE(ExportAccounts(tm.files(), format, out, err));
  // Leaving out the warnings argument means that the test expects none.
  if (warnings) *warnings = err.str();
  else EXPECT_EQ(err.str(), "");
  return out.str();
}

// The expected CSV is written with bare line feeds, as the source holds it, while the export ends
// its lines with a carriage return and a line feed. The text passed in must not hold carriage
// returns already, or they would be doubled.
std::string WithCrLf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(ExportTest, CsvHoldsTheTransactionsAndTheBalances) {
  TestMachine tm;
  WriteSampleSet(tm.files(), SmallSet());
  // Fields are quoted only where they hold a comma or a quote, and quotes are doubled. The record
  // column of the balance rows runs on through the three groups: 1 to 14 for the start balances,
  // 15 to 44 for the categories and 45 to 58 for the current balances. Totals keep the sign of the
  // data, so Food, drink is -45.50 - 12.3456 - 1.00 = -58.8456, and the bank ends at 100 + 1500 -
  // 12.3456 - 30 - 1 = 1556.6544.
  EXPECT_EQ(Export(tm, ExportFormat::kCsv), WithCrLf(R"(kind,record,date,text,amount,account,account_name,category,category_name,link
transaction,2,1999-04-15,"Pay, April",1500.00,1,"Bank, ""joint""",1,Salary,
transaction,3,1999-12-31,"Party ""2000""",-45.50,8,Card £,7,"Food, drink",
transaction,4,2000-01-01,New year,-12.3456,1,"Bank, ""joint""",7,"Food, drink",
transaction,5,2000-01-02,To card,-30.00,1,"Bank, ""joint""",0,,6
transaction,6,2000-01-02,From bank,30.00,8,Card £,0,,5
transaction,8,2000-02-29,Leap day,-1.00,1,"Bank, ""joint""",7,"Food, drink",
start balance,1,1999-04-01,,100.00,1,"Bank, ""joint""",,,
start balance,2,1999-04-01,,0.00,2,,,,
start balance,3,1999-04-01,,0.00,3,,,,
start balance,4,1999-04-01,,0.00,4,,,,
start balance,5,1999-04-01,,0.00,5,,,,
start balance,6,1999-04-01,,0.00,6,,,,
start balance,7,1999-04-01,,0.00,7,,,,
start balance,8,1999-04-01,,-50.25,8,Card £,,,
start balance,9,1999-04-01,,0.00,9,,,,
start balance,10,1999-04-01,,0.00,10,,,,
start balance,11,1999-04-01,,0.00,11,,,,
start balance,12,1999-04-01,,0.00,12,,,,
start balance,13,1999-04-01,,0.00,13,,,,
start balance,14,1999-04-01,,0.00,14,,,,
category total,15,,,1500.00,,,1,Salary,
category total,16,,,0.00,,,2,,
category total,17,,,0.00,,,3,,
category total,18,,,0.00,,,4,,
category total,19,,,0.00,,,5,,
category total,20,,,0.00,,,6,,
category total,21,,,-58.8456,,,7,"Food, drink",
category total,22,,,0.00,,,8,,
category total,23,,,0.00,,,9,,
category total,24,,,0.00,,,10,,
category total,25,,,0.00,,,11,,
category total,26,,,0.00,,,12,,
category total,27,,,0.00,,,13,,
category total,28,,,0.00,,,14,,
category total,29,,,0.00,,,15,,
category total,30,,,0.00,,,16,,
category total,31,,,0.00,,,17,,
category total,32,,,0.00,,,18,,
category total,33,,,0.00,,,19,,
category total,34,,,0.00,,,20,,
category total,35,,,0.00,,,21,,
category total,36,,,0.00,,,22,,
category total,37,,,0.00,,,23,,
category total,38,,,0.00,,,24,,
category total,39,,,0.00,,,25,,
category total,40,,,0.00,,,26,,
category total,41,,,0.00,,,27,,
category total,42,,,0.00,,,28,,
category total,43,,,0.00,,,29,,
category total,44,,,0.00,,,30,,
current balance,45,,,1556.6544,1,"Bank, ""joint""",,,
current balance,46,,,0.00,2,,,,
current balance,47,,,0.00,3,,,,
current balance,48,,,0.00,4,,,,
current balance,49,,,0.00,5,,,,
current balance,50,,,0.00,6,,,,
current balance,51,,,0.00,7,,,,
current balance,52,,,-65.75,8,Card £,,,
current balance,53,,,0.00,9,,,,
current balance,54,,,0.00,10,,,,
current balance,55,,,0.00,11,,,,
current balance,56,,,0.00,12,,,,
current balance,57,,,0.00,13,,,,
current balance,58,,,0.00,14,,,,
)"));
}

TEST(ExportTest, JsonHoldsTheSameAsValidJson) {
  TestMachine tm;
  WriteSampleSet(tm.files(), SmallSet());
  // Amounts are plain numbers with at least two decimals and lines end in a bare line feed. An
  // empty name and a missing one differ: an account without a name has "", while category 0 of a
  // transfer has null, as has the link of a transaction that stands alone.
  EXPECT_EQ(Export(tm, ExportFormat::kJson), R"({
  "year": "1999/00",
  "start_date": "1999-04-01",
  "accounts": [
    {"account": 1, "name": "Bank, \"joint\"", "start_balance": 100.00, "current_balance": 1556.6544},
    {"account": 2, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 3, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 4, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 5, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 6, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 7, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 8, "name": "Card £", "start_balance": -50.25, "current_balance": -65.75},
    {"account": 9, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 10, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 11, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 12, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 13, "name": "", "start_balance": 0.00, "current_balance": 0.00},
    {"account": 14, "name": "", "start_balance": 0.00, "current_balance": 0.00}
  ],
  "categories": [
    {"category": 1, "name": "Salary", "kind": "income", "total": 1500.00},
    {"category": 2, "name": "", "kind": "income", "total": 0.00},
    {"category": 3, "name": "", "kind": "income", "total": 0.00},
    {"category": 4, "name": "", "kind": "income", "total": 0.00},
    {"category": 5, "name": "", "kind": "income", "total": 0.00},
    {"category": 6, "name": "", "kind": "income", "total": 0.00},
    {"category": 7, "name": "Food, drink", "kind": "expenditure", "total": -58.8456},
    {"category": 8, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 9, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 10, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 11, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 12, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 13, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 14, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 15, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 16, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 17, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 18, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 19, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 20, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 21, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 22, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 23, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 24, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 25, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 26, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 27, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 28, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 29, "name": "", "kind": "expenditure", "total": 0.00},
    {"category": 30, "name": "", "kind": "expenditure", "total": 0.00}
  ],
  "transactions": [
    {"record": 2, "date": "1999-04-15", "text": "Pay, April", "amount": 1500.00, "account": 1, "account_name": "Bank, \"joint\"", "category": 1, "category_name": "Salary", "link": null},
    {"record": 3, "date": "1999-12-31", "text": "Party \"2000\"", "amount": -45.50, "account": 8, "account_name": "Card £", "category": 7, "category_name": "Food, drink", "link": null},
    {"record": 4, "date": "2000-01-01", "text": "New year", "amount": -12.3456, "account": 1, "account_name": "Bank, \"joint\"", "category": 7, "category_name": "Food, drink", "link": null},
    {"record": 5, "date": "2000-01-02", "text": "To card", "amount": -30.00, "account": 1, "account_name": "Bank, \"joint\"", "category": 0, "category_name": null, "link": 6},
    {"record": 6, "date": "2000-01-02", "text": "From bank", "amount": 30.00, "account": 8, "account_name": "Card £", "category": 0, "category_name": null, "link": 5},
    {"record": 8, "date": "2000-02-29", "text": "Leap day", "amount": -1.00, "account": 1, "account_name": "Bank, \"joint\"", "category": 7, "category_name": "Food, drink", "link": null}
  ]
}
)");
}

TEST(ExportTest, DamagedDataIsExportedAsFarAsItGoesWithWarnings) {
  TestMachine tm;
  SampleSet set = SmallSet();
  // Written to the file as it is; the export must pass such a date through unchanged and warn,
  // where the ledger export would move it to the start date.
  set.transactions[0].Date = "3113x0";
  // No such account exists. The number is kept and the name left empty, and none of the warnings
  // expected below mentions it.
  set.transactions[1].Account = 99;
  WriteSampleSet(tm.files(), set);
  // LastRecord says two more records than the file holds.
  auto accs = tm.ReadFile("accs.dta");
  // The first byte holds the low end of LastRecord, so adding 2 turns 8 into 10 without a carry.
  // The file itself does not grow, so records 9 and 10 are not there.
  accs[0] = static_cast<std::uint8_t>(accs[0] + 2);
  tm.WriteFile("accs.dta", accs);
  tm.files().Remove("HEADS.dat");
  std::string warnings;
  // None of the three faults stops the export; Export itself checks that it returns true.
  const std::string json = Export(tm, ExportFormat::kJson, &warnings);
  EXPECT_NE(json.find(R"({"record": 2, "date": "3113x0", "text": "Pay, April", "amount": 1500.00, "account": 1, "account_name": "", )"),
            std::string::npos) << json;
  EXPECT_NE(json.find(R"("account": 99, "account_name": "", )"), std::string::npos) << json;
  EXPECT_EQ(warnings,
            "talmero-data: warning: HEADS.dat is not there; the names are empty\n"
            "talmero-data: warning: accs.dta ends after record 8 but its LastRecord is 10; the transactions there are exported\n"
            "talmero-data: warning: accs.dta record 2: the date \"3113x0\" is no date; it is exported as it stands\n");

  // HEADS.dat is still missing from the same machine, yet the error must be the one line about
  // bals.dta: without the balances the export gives up before it warns of anything else.
  tm.files().Remove("bals.dta");
  std::ostringstream out, err;
  EXPECT_FALSE(ExportAccounts(tm.files(), ExportFormat::kCsv, out, err));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "talmero-data: cannot export: bals.dta is not there\n");
}

TEST(ExportTest, TheCommandTakesDirectoryAndFormat) {
  TestMachine tm;
  WriteSampleSet(tm.files(), SmallSet());
  std::ostringstream out, err;
  EXPECT_EQ(ExportCommand(tm.files(), {tm.accounts(), "--format", "json"}, out, err), 0);
  // The first 21 characters are the opening brace, the line break and the year entry, which is
  // enough to tell JSON from CSV.
  EXPECT_EQ(out.str().substr(0, 21), "{\n  \"year\": \"1999/00\"");
  // In turn no format, an unknown format, no directory and one argument too many. The streams are
  // shared with the call above, as only the status is checked here.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {tm.accounts()}, {tm.accounts(), "--format", "xml"}, {"--format", "csv"}, {tm.accounts(), "x", "--format", "csv"}})
    EXPECT_EQ(ExportCommand(tm.files(), bad, out, err), 2);
  // A directory that does not exist counts as a wrong call and gives 2, while a set that is there
  // but lacks accs.dta gives 1 below.
  EXPECT_EQ(ExportCommand(tm.files(), {tm.root() + "/NOWHERE", "--format=csv"}, out, err), 2);
  tm.files().Remove("accs.dta");
  EXPECT_EQ(ExportCommand(tm.files(), {tm.accounts(), "--format=csv"}, out, err), 1);
}

// A save left half done: the export reads the files as the record will
// leave them (the new YEAR.dta from its temporary), as check does; a record
// that does not hold leaves the old files; one no utility may act on is
// refused with status 2, naming it, and nothing is touched.
TEST(ExportTest, APendingCommitRecordIsJudgedAsItWillLeaveTheFiles) {
  // Sixteen lower-case hex digits with leading zeros, filled from the right with four bits at a
  // time: 26 gives fourteen zeros and then "1a".
  auto hex = [](std::uint64_t value) {
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
    return text;
  };
  const struct {
    const char* name;
    bool whole;       // the record holds (else cut short)
    bool foreign;     // it names a file of the set as a temporary
    // The exit status of the command. A record cut short still gives 0, as the old files can be
    // read.
    int status;
    const char* year;  // the year label exported
  } cases[] = {
      {"a record that holds", true, false, 0, "2001/02"},
      {"a record cut short", false, false, 0, "1999/00"},
      {"a record no utility may act on", true, true, 2, nullptr},
  };
  for (const auto& c : cases) {
    // Adds the name of the case to any failure inside the loop, since the checks are shared by the
    // three.
    SCOPED_TRACE(c.name);
    TestMachine tm;
    WriteSampleSet(tm.files(), SmallSet());
    std::string year = tm.ReadText("YEAR.dta");
    // The label is the first seven characters of the file and the new one is as long, so the rest
    // keeps its place.
    year.replace(0, 7, "2001/02");
    // YEAR.dta keeps 1999/00, so the year in the output shows which of the two files was read.
    tm.WriteFile("YEAR.dta.new", year);
    // Naming bals.dta as the temporary makes the record claim a live file of the set, which is the
    // ground for refusing it.
    const std::string temporary = c.foreign ? "bals.dta" : "YEAR.dta.new";
    // One heading line, then a line with the temporary, the file it replaces, and the size and
    // checksum of the new content. These come from the new year text, so in the first case they
    // match YEAR.dta.new.
    std::string record = "talmero commit record 1\n" + temporary + " YEAR.dta " + std::to_string(year.size()) + " " +
                         hex(ContentChecksum(testing::Bytes(year))) + "\n";
    // Without this closing line the record counts as cut short and the old files hold.
    if (c.whole) record += "end 1\n";
    tm.WriteFile(kCommitRecordFile, record);
    std::ostringstream out, err;
    EXPECT_EQ(ExportCommand(tm.files(), {tm.accounts(), "--format", "json"}, out, err), c.status) << err.str();
    if (c.year != nullptr) {
      EXPECT_EQ(out.str().substr(0, 21), std::string("{\n  \"year\": \"") + c.year + "\"");
    } else {
      // A refusal must come before any output is written, and the message must name the record
      // file.
      EXPECT_EQ(out.str(), "");
      EXPECT_NE(err.str().find("cannot export: talmero.commit is no commit record that a utility may act on"),
                std::string::npos)
          << err.str();
    }
    // Compared after refused and successful exports alike: even a record that holds is not carried
    // out, so it and the temporary must be unchanged.
    EXPECT_EQ(tm.ReadText(kCommitRecordFile), record);  // export only reads
    EXPECT_EQ(tm.ReadText("YEAR.dta.new"), year);
  }
}

}  // namespace
}  // namespace talmero
