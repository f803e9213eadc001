/*
 * Runs the show function and the show command on account files written to a test machine, and
 * compares the text and the result with what is expected. A test writes a sample or demo set, may
 * then change, cut or remove files, and asks for the output. Damaged files go through the check as
 * well, since neither it nor show may throw on them. Exact comparisons leave out the first line of
 * the output, because it names the directory.
 */
#include "tools/show.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/bytes.h"
#include "common/transactions.h"
#include "platform/testing/test_machine.h"
#include "tools/check.h"
#include "tools/commands.h"
#include "tools/demo.h"
#include "testing/sample_set.h"

namespace talmero {
namespace {

using testing::TestMachine;

// An empty only asks for the whole set. The result is tested with EXPECT so that a mismatch is
// recorded and the text still comes back; ASSERT does not compile in a function that returns a
// value.
std::string Show(TestMachine& tm, const std::string& only, ShowResult expected = ShowResult::kShown) {
  std::ostringstream out;
  EXPECT_EQ(ShowAccounts(tm.files(), only, out), expected) << only;
  return out.str();
}

// The body of the output (without the line naming the directory).
std::string Body(const std::string& shown) { return shown.substr(shown.find('\n') + 1); }

// Record 1 is the header, so the four transactions added here become records 2 to 5. The last two
// name each other by that number: "To savings" is record 4 and links to 5, "From bank" is record 5
// and links to 4.
TEST(ShowTest, TransactionsWithTheirFieldsDecoded) {
  TestMachine tm;
  SampleSet set;
  set.headings[0] = "Caf\x82 account";  // code page 437: e acute
  // Heading 0 is printed beside account 1 and heading 14 beside category 1, so these two cover
  // both lookups.
  set.headings[14] = "Salary";
  auto add = [&set](const char* date, const char* text, std::int64_t cents, int account, int category, int link) {
    TransactionRecord t;
    t.Date = date;
    t.Text = text;
    t.Amount = Amount::FromCents(cents);
    t.Account = account;
    t.Category = category;
    t.Link = link;
    set.transactions.push_back(t);
  };
  add("311299", "Pay \x9C", 150000, 1, 1, 0);
  add("010100", "Deleted", 0, 1, 0, 0);
  add("020100", "To savings", -2550, 1, 0, 5);
  add("020100", "From bank", 2550, 2, 0, 4);
  WriteSampleSet(tm.files(), set);
  // Password "demo" raised by 5, and a stale record behind LastRecord 4.
  auto accs = tm.ReadFile(kTransactionsFile);
  PutText(accs, 4, 8, "ijrt");
  // The file keeps its 270 bytes (5 times 54) while only records 2 to 4 count, which moves record
  // 5 into the second table.
  PutInt16(accs, 0, 4);
  tm.WriteFile(kTransactionsFile, accs);

  EXPECT_EQ(Body(Show(tm, "ACCS.DTA")),
            "\n== ACCS.DTA: 270 bytes, 5 records of 54 bytes ==\n"
            "  LastRecord 4 (3 transactions); Password set (not shown)\n"
            "  record  Date      ISO date    Text           Amount  Account          Category   Link\n"
            "       2  \"311299\"  1999-12-31  \"Pay \xC2\xA3\"       1500.00   1 Caf\xC3\xA9 account   1 Salary\n"
            "       3  \"010100\"  2000-01-01  \"Deleted\"        0.00   1 Caf\xC3\xA9 account   -               deleted\n"
            "       4  \"020100\"  2000-01-02  \"To savings\"   -25.50   1 Caf\xC3\xA9 account   -            5\n"
            "\n"
            "  records behind LastRecord (no transactions):\n"
            "  record  Date      ISO date    Text         Amount  Account  Category  Link\n"
            "       5  \"020100\"  2000-01-02  \"From bank\"   25.50   2        -           4\n");
}

TEST(ShowTest, EveryFileOfTheDemoSetIsShown) {
  TestMachine tm;
  WriteDemoAccounts(tm.files(), DemoOptions{});
  const std::string shown = Show(tm, "");
  for (const std::string& name : ShownFileNames()) {
    if (name == "accs2.dta") continue;  // only there after an interrupted sort
    EXPECT_NE(shown.find("\n== " + name + ": "), std::string::npos) << name;
  }
  // The demo set is undamaged, so a note about any of its files would be a false report.
  EXPECT_EQ(shown.find("note:"), std::string::npos);
  EXPECT_EQ(shown.find("ijrt"), std::string::npos);  // the password stays hidden
  EXPECT_NE(shown.find("\n   1 Current Account                        1250.43                          4690.25\n"),
            std::string::npos);
  EXPECT_NE(shown.find("  12 assets (the file length divided by 86, rounded)\n"), std::string::npos);
}

// Every file of the set cut short at several lengths, grown past what a
// record number reaches, or filled with noise: show and check report it and
// go on.
TEST(ShowTest, DamagedFilesAreShownAsFarAsTheyGo) {
  // Each name goes with the length of its records in bytes, from which the expected record number
  // is worked out below.
  const std::pair<const char*, std::size_t> files[] = {
      {"config.dat", 627}, {"YEAR.dta", 9}, {"HEADS.dat", 20}, {"bals.dta", 10}, {"anals.dta", 10},
      {"accs.dta", 54},    {"chqnos.dta", 10}, {"bank1.IND", 10}, {"categs.dat", 20}, {"assets.dat", 86}};
  for (const auto& [name, length] : files) {
    TestMachine tm;
    WriteDemoAccounts(tm.files(), DemoOptions{});
    const std::vector<std::uint8_t> whole = tm.ReadFile(name);
    // For the 18 bytes of YEAR.dta these lengths are 0, 1, 12 and 17. At 12 bytes, one record of 9
    // is whole and 3 bytes are left over, so the note must name record 12 / 9 + 1 = 2.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, whole.size() / 2 + 3, whole.size() - 1}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(size));
      tm.WriteFile(name, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
      const std::string shown = Show(tm, name);
      // A cut that falls between two records, as length 0 does, leaves no partial record to look
      // for.
      if (size % length != 0) {
        EXPECT_NE(shown.find("note: the file ends inside record " + std::to_string(size / length + 1)), std::string::npos)
            << shown;
      }
      EXPECT_NO_THROW(Show(tm, ""));
      EXPECT_NO_THROW(CheckAccounts(tm.files()));
    }
  }
  TestMachine tm;
  WriteDemoAccounts(tm.files(), DemoOptions{});
  // The fixed start value gives the same noise on every run, so a failure can be repeated. The
  // high byte of the state is used because the low bits of such a generator repeat after a few
  // steps.
  std::uint32_t state = 12345;
  auto noise = [&state](std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    return bytes;
  };
  tm.WriteFile("accs.dta", noise(54 * 33000));
  tm.WriteFile("bank1.IND", noise(10 * 40000));
  tm.WriteFile("chqnos.dta", noise(999));
  tm.WriteFile("bals.dta", noise(7000));
  tm.WriteFile("assets.dat", noise(86 * 40000));
  const std::string shown = Show(tm, "");
  EXPECT_NE(shown.find("== accs.dta: 1782000 bytes, 33000 records of 54 bytes ==\n"
                       "  note: only the first 32767 records are shown; no record number reaches further\n"),
            std::string::npos);
  EXPECT_NE(shown.find("== bals.dta: 7000 bytes, 700 records of 10 bytes ==\n"
                       "  note: the file is longer than its 58 records; records 59 to 700 are not used\n"),
            std::string::npos);
  const CheckReport report = CheckAccounts(tm.files());
  // ASSERT ends the test here if the list is empty, before its first element is read.
  ASSERT_FALSE(report.Of(rule::kLastRecord).empty());
  EXPECT_EQ(report.Of(rule::kLastRecord)[0]->what, "holds 33000 records, more than a record number reaches (32767)");
}

TEST(ShowTest, OneFileByNameAndTheCommand) {
  TestMachine tm;
  WriteDemoAccounts(tm.files(), DemoOptions{});
  EXPECT_EQ(Body(Show(tm, "YEAR.dta")),
            "\n== YEAR.dta: 18 bytes, 2 records of 9 bytes ==\n"
            "  record  field      value      meaning\n"
            "  1       YearLabel  \"1990/91\"  the directory holds accounts\n"
            "  2       StartDate  \"010490\"   1990-04-01\n");
  tm.files().Remove("anals.dta");
  EXPECT_EQ(Body(Show(tm, "anals.dta", ShowResult::kNotThere)), "\n== anals.dta: not there ==\n");
  Show(tm, "notes.txt", ShowResult::kUnknownName);
  // A missing file gives kNotThere only when it is asked for by name; showing the whole set still
  // counts as shown.
  EXPECT_NE(Show(tm, "").find("\n== anals.dta: not there ==\n"), std::string::npos);

  std::ostringstream out, err;
  EXPECT_EQ(ShowCommand(tm.files(), {tm.accounts(), "typ7.ind"}, out, err), 0);
  EXPECT_NE(out.str().find("== typ7.ind: "), std::string::npos);
  // The exit status tells a known file that is missing (1) from a name, directory or argument list
  // the command cannot use (2).
  EXPECT_EQ(ShowCommand(tm.files(), {tm.accounts(), "anals.dta"}, out, err), 1);
  EXPECT_EQ(ShowCommand(tm.files(), {tm.accounts(), "notes.txt"}, out, err), 2);
  EXPECT_EQ(ShowCommand(tm.files(), {tm.root() + "/NOWHERE"}, out, err), 2);
  EXPECT_EQ(ShowCommand(tm.files(), {}, out, err), 2);
}

}  // namespace
}  // namespace talmero
