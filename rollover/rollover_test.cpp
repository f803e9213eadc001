#include "rollover/rollover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/settings.h"
#include "common/transactions.h"
#include "platform/error.h"
#include "platform/testing/screen_dump.h"
#include "platform/testing/test_machine.h"
#include "testing/settings_file.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::Fault;
using testing::SoundEvent;
using testing::TestMachine;

constexpr int kNormalFore = 15, kNormalBack = 1, kTitleFore = 14, kTitleBack = 4, kMessageFore = 0,
              kMessageBack = 7;
constexpr char kPassword[] = "ab1";

const std::vector<SoundEvent> kChirp = {{false, 512, 1}, {false, 330, 1}, {false, 440, 1}};
const SoundEvent kBeep = {true, 0, 0};

using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;

std::vector<std::uint8_t> Settings() {
  return testing::SettingsFile({kNormalFore, kNormalBack, kTitleFore, kTitleBack, kMessageFore, kMessageBack,
                               0, 3, 15, 5});
}

template <std::size_t N>
void Append(std::vector<std::uint8_t>& to, const std::array<std::uint8_t, N>& record) {
  to.insert(to.end(), record.begin(), record.end());
}

std::vector<std::uint8_t> Header(const std::string& password, int offset, int last_record) {
  TransactionHeader header;
  header.LastRecord = last_record;
  header.Password.fill(' ');
  for (std::size_t i = 0; i < password.size(); ++i)
    header.Password[i] = static_cast<std::uint8_t>(password[i] + offset);
  std::vector<std::uint8_t> bytes;
  Append(bytes, PackTransactionHeader(header));
  return bytes;
}

// A set of accounts for 1990/91 with transactions, cheques, index entries,
// a password, the main program's own files and a subdirectory. A lean set has
// only the index files that the transactions need.
void WriteAccounts(TestMachine& tm, bool lean = false) {
  tm.WriteFile("config.dat", Settings());
  tm.WriteFile("YEAR.dta", "1990/91  010490   ");
  std::string heads;
  for (int n = 1; n <= kHeadings; ++n) heads += "Heading " + std::to_string(n) + std::string(n < 10 ? 11 : 10, ' ');
  tm.WriteFile("HEADS.dat", heads);

  std::vector<std::uint8_t> bals;
  for (int n = 1; n <= kBalanceRecords; ++n)
    Append(bals, PackAmountRecord(Amount::FromUnits((n % 2 ? 1 : -1) * (1000000LL * n + 1234))));
  tm.WriteFile("bals.dta", bals);
  std::vector<std::uint8_t> anals;
  for (int n = 1; n <= kAnalysisRecords; ++n) Append(anals, PackAmountRecord(Amount::FromUnits(n * 100)));
  tm.WriteFile("anals.dta", anals);

  std::vector<std::uint8_t> accs = Header(kPassword, kDefaultScrambleOffset, 4);
  const TransactionRecord records[] = {
      {"050490", "Salary April", Amount::FromCents(150000), 1, 1, 0},
      {"060490", "Transfer to deposit", Amount::FromCents(-20000), 1, 0, 4},
      {"060490", "Transfer from current", Amount::FromCents(20000), 2, 0, 3},
  };
  for (const auto& t : records) Append(accs, PackTransaction(t));
  tm.WriteFile("accs.dta", accs);

  std::vector<std::uint8_t> cheques(kChequeRecordLength, '*');
  PutInt16(cheques, 0, 3);
  cheques[2] = cheques[3] = ' ';
  for (int t : {2, 3}) Append(cheques, PackCheque(ChequeEntry{{1, 2, 3, 4, 5, 6}, t}));
  tm.WriteFile("chqnos.dta", cheques);

  for (int n = 1; n <= kHeadings; ++n) {
    std::string name = n <= kAccounts ? AccountIndexName(n) : CategoryIndexName(n - kAccounts);
    if (n == 2) name = "BANK2.IND";  // the pattern takes every case
    if (lean && n > 2 && n != kAccounts + 1) continue;
    std::vector<std::uint8_t> index;
    Append(index, PackIndexEntry(IndexEntry{2, "060490"}));
    Append(index, PackIndexEntry(IndexEntry{2, "050490"}));
    tm.WriteFile(name, index);
  }
  tm.WriteFile("categs.dat", std::vector<std::uint8_t>{'F', 0, 0xFF, '\r', '\n', 0x1A});
  tm.WriteFile("assets.dat", std::string(100, 'a'));
  tm.WriteFile("notes.txt", "kept as it is\r\n");
  tm.MakeDirectory("OLD");
  tm.WriteFile("OLD/inner.dta", "not part of the set");
}

class RolloverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
    WriteAccounts(tm);
    old_ = Files(tm.accounts());
  }
  int Run() { return RunRollover(tm.machine()); }

  // Every regular file of a host directory, read through the file system.
  Snapshot Files(const std::string& directory) {
    Snapshot snapshot;
    for (const std::string& name : tm.files().ListFiles(directory))
      snapshot[name] = ReadWholeFile(tm.files(), directory + "/" + name);
    return snapshot;
  }
  std::string Program() const { return tm.root() + "/TALMERO"; }
  std::string Screen(int row, int col, int count) { return tm.console().TextAt(row, col, count); }
  void ExpectOldUnchanged() {
    EXPECT_EQ(Files(tm.accounts()), old_);
    EXPECT_EQ(tm.ReadText("OLD/inner.dta"), "not part of the set");
  }

  TestMachine tm;
  Snapshot old_;
};

struct Text {
  int row, col;
  std::string text;
  int fore, back;
};

void ExpectTexts(const ScreenImage& image, const std::vector<Text>& texts, const char* screen) {
  for (const Text& t : texts) {
    std::string shown;
    const int end = t.col + static_cast<int>(t.text.size());
    for (int c = t.col; c < end; ++c) shown += static_cast<char>(image.at(t.row, c).ch);
    EXPECT_EQ(shown, t.text) << screen << " at " << t.row << "," << t.col;
    for (int c = t.col; c < t.col + static_cast<int>(t.text.size()); ++c) {
      EXPECT_EQ(image.at(t.row, c).fore, t.fore) << screen << " " << t.text << " col " << c;
      EXPECT_EQ(image.at(t.row, c).back, t.back) << screen << " " << t.text << " col " << c;
    }
  }
}

std::string Slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  return std::string(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

TEST_F(RolloverTest, CarriesTheSetForwardIntoANewDirectory) {
  ScreenImage intro, password, typed, name, year, batch;
  tm.keys()
      .Capture(&intro).Type("Y")
      .Capture(&password).Type(kPassword).Capture(&typed).Type("\r")
      .Capture(&name).Type("NEW91\r")
      .Capture(&year).Type("1991/92\r010491\r")
      .Capture(&batch).Type("NEWYEAR\r");
  ASSERT_EQ(Run(), 0) << tm.errors();

  // The screens.
  testing::ExpectScreen(intro, "tests/screens/rollover-introduction.dump");
  testing::ExpectScreen(password, "tests/screens/rollover-password.dump");
  ExpectTexts(typed, {{11, 36, "   ", kNormalBack, kNormalBack}, {11, 39, "     ", kNormalFore, kNormalBack}},
              "typed password");
  EXPECT_EQ(typed.cursor.col, 39);
  for (const ScreenImage* image : {&password, &typed})
    for (const Cell& cell : image->cells)
      EXPECT_EQ(std::string(kPassword).find(static_cast<char>(cell.ch)), std::string::npos);

  testing::ExpectScreen(name, "tests/screens/rollover-directory-name.dump");
  testing::ExpectScreen(year, "tests/screens/rollover-year.dump");
  testing::ExpectScreen(batch, "tests/screens/rollover-batch-file-name.dump");
  testing::ExpectScreen(tm.console(), "tests/screens/rollover-carried-forward.dump");  // the closing window
  EXPECT_TRUE(tm.speaker().events.empty());

  // The main program in the new directory.
  const std::string fresh = Program() + "/NEW91";
  ASSERT_TRUE(tm.process().started_program.has_value());
  EXPECT_EQ(*tm.process().started_program, Program() + "/talmero");
  EXPECT_EQ(*tm.process().started_in, fresh);

  // The new set: copies, except for what starts empty.
  Snapshot made = Files(fresh);
  Snapshot expected = old_;
  for (const char* gone : {"anals.dta", "accs.dta", "chqnos.dta", "BANK2.IND"}) expected.erase(gone);
  for (int n = 1; n <= kAccounts; ++n) expected.erase(AccountIndexName(n));
  for (int n = 1; n <= kCategories; ++n) expected.erase(CategoryIndexName(n));
  for (const auto& [file, bytes] : expected) {
    if (file == "bals.dta" || file == "YEAR.dta") continue;
    EXPECT_EQ(made[file], bytes) << file;
  }
  std::vector<std::string> names;
  for (const auto& [file, bytes] : expected) names.push_back(file);
  names.push_back("ACCS.dta");
  names.push_back("CHQNOS.dta");
  for (int n = 1; n <= kAccounts; ++n) names.push_back(AccountIndexName(n));
  for (int n = 1; n <= kCategories; ++n) names.push_back(CategoryIndexName(n));
  std::sort(names.begin(), names.end());
  std::vector<std::string> made_names;
  for (const auto& [file, bytes] : made) made_names.push_back(file);
  EXPECT_EQ(made_names, names);
  EXPECT_FALSE(tm.files().IsDirectory(fresh + "/OLD"));

  // Start balances are the old current balances, totals 0, current balances
  // as they were.
  const auto& old_bals = old_["bals.dta"];
  const auto& bals = made["bals.dta"];
  ASSERT_EQ(bals.size(), old_bals.size());
  for (int n = 1; n <= kAccounts; ++n)
    EXPECT_EQ(Slice(bals, (n - 1) * 10, 10), Slice(old_bals, (n + 43) * 10, 10)) << "start balance " << n;
  for (int n = 15; n <= 44; ++n)
    EXPECT_EQ(Slice(bals, (n - 1) * 10, 10), std::string(8, '\0') + "  ") << "total record " << n;
  for (int n = 45; n <= 58; ++n) EXPECT_EQ(Slice(bals, (n - 1) * 10, 10), Slice(old_bals, (n - 1) * 10, 10));

  const auto& accs = made["ACCS.dta"];
  ASSERT_EQ(accs.size(), 54u);
  EXPECT_EQ(Slice(accs, 0, 4), std::string("\x01\x00  ", 4));
  EXPECT_EQ(Slice(accs, 4, 8), Slice(old_["accs.dta"], 4, 8));
  EXPECT_EQ(Slice(accs, 12, 42), std::string(42, '*'));
  EXPECT_EQ(made["CHQNOS.dta"], Bytes(std::string("\x01\x00  ******", 10)));
  for (int n = 1; n <= kHeadings; ++n) {
    const std::string file = n <= kAccounts ? AccountIndexName(n) : CategoryIndexName(n - kAccounts);
    EXPECT_EQ(made[file], Bytes(std::string("\x01\x00        ", 10))) << file;
  }
  EXPECT_EQ(made["YEAR.dta"], Bytes("1991/92  010491   "));

  EXPECT_EQ(Files(tm.root()),
            (Snapshot{{"NEWYEAR.bat", Bytes("echo off\r\ncd C:\\TALMERO\\NEW91\r\ntalmero\r\ncd\\\r\n")}}));
  ExpectOldUnchanged();
}

TEST_F(RolloverTest, NoAtTheIntroductionStartsTheMainProgramInTheOldDirectory) {
  tm.keys().Type("n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(*tm.process().started_in, tm.accounts());
  EXPECT_EQ(Screen(11, 34, 11), "Please Wait");
  EXPECT_EQ(Screen(7, 5, 10), "This progr");  // the window stands over the introduction
  EXPECT_EQ(Files(Program()).size(), 1u);
  ExpectOldUnchanged();
}

TEST_F(RolloverTest, ThreeWrongPasswordsEndWithoutTheMainProgram) {
  ScreenImage wrong, cleared;
  tm.keys().Type("Yab\r").Capture(&wrong).Type(" ").Capture(&cleared).Type("AB1\r zz\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(tm.process().started_program.has_value());
  ExpectTexts(wrong,
              {{24, 17, " Wrong Password - Press any key and try again ", kMessageFore, kMessageBack},
               {11, 36, std::string(8, ' '), kNormalBack, kNormalBack}},
              "wrong password");
  ExpectTexts(cleared, {{24, 17, std::string(60, ' '), kMessageFore, 0}}, "message cleared");
  EXPECT_EQ(cleared.cursor.row, 11);
  EXPECT_EQ(cleared.cursor.col, 36);
  std::vector<SoundEvent> chirps;
  for (int i = 0; i < 3; ++i) chirps.insert(chirps.end(), kChirp.begin(), kChirp.end());
  EXPECT_EQ(tm.speaker().events, chirps);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Screen(row, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Files(Program()).size(), 1u);
  EXPECT_TRUE(Files(tm.root()).empty());
  EXPECT_EQ(tm.errors(), "");
  ExpectOldUnchanged();
}

TEST_F(RolloverTest, TwoWrongPasswordsThenTheRightOneGoOn) {
  tm.keys().Type("Yx\r \r ").Type(kPassword).Type("\rNEW91\r1991/92\r010491\rNEWYEAR\r");
  EXPECT_EQ(Run(), 0) << tm.errors();
  EXPECT_EQ(*tm.process().started_in, Program() + "/NEW91");
  EXPECT_EQ(tm.speaker().events.size(), 6u);
  // Nothing of the password is in the report stream either.
  EXPECT_EQ(tm.errors(), "");
}

// Where the old set has no stored password to compare with, RETURN on the
// empty field passes, and the new header holds a blank password.
TEST_F(RolloverTest, WithoutAStoredPasswordAnEmptyOnePasses) {
  const struct {
    const char* name;
    std::optional<std::vector<std::uint8_t>> accs;  // nullopt: no accs.dta
    int offset;
    std::string typed;
    std::string new_password;  // bytes 4 to 11 of the new header
  } cases[] = {
      {"no accs.dta", std::nullopt, 5, "", "        "},
      {"an empty accs.dta", std::vector<std::uint8_t>{}, 5, "", "        "},
      {"a header cut short", Bytes(std::string("\x01\x00  ", 4)), 5, "", "        "},
      {"a blank password", Header("", 5, 1), 5, "", "        "},
      {"another scramble offset", Header("Zz9z", 3, 1), 3, "Zz9z", "]}<}    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine fresh;
    fresh.WriteProgram(fresh.root() + "/TALMERO/talmero");
    WriteAccounts(fresh);
    fresh.files().Remove("accs.dta");
    if (c.accs) fresh.WriteFile("accs.dta", *c.accs);
    fresh.settings().scramble_offset = c.offset;
    fresh.keys().Type("Y").Type(c.typed).Type("\rNEW\r91\r010491\rB\r");
    EXPECT_EQ(RunRollover(fresh.machine()), 0) << fresh.errors();
    EXPECT_EQ(fresh.FileExists("accs.dta"), c.accs.has_value());
    const auto header = ReadWholeFile(fresh.files(), fresh.root() + "/TALMERO/NEW/ACCS.dta");
    ASSERT_EQ(header.size(), 54u);
    EXPECT_EQ(Slice(header, 4, 8), c.new_password);
    EXPECT_TRUE(fresh.process().started_program.has_value());
  }
}

TEST_F(RolloverTest, WithoutDataItAbandonsAfterTwoNotices) {
  tm.WriteFile("YEAR.dta", "0000     010490   ");
  old_ = Files(tm.accounts());
  ScreenImage first, second;
  tm.keys().Type("Y").Type(kPassword).Type("\r").Capture(&first).Type(" ").Capture(&second).Type(" ");
  EXPECT_EQ(Run(), 0);
  ExpectTexts(first,
              {{10, 32, "NO DATA FILES", kMessageFore, kMessageBack},
               {11, 32, "Press any key", kNormalFore, kNormalBack},
               {8, 28, "\xD5", kNormalFore, kNormalBack}},
              "first notice");
  ExpectTexts(second,
              {{10, 20, " NO DATA FILES Carry Forward Abandoned ", kNormalFore, kNormalBack},
               {12, 28, "      Press any Key      ", kNormalFore, kNormalBack},
               {7, 25, "\xD5", kNormalFore, kNormalBack},
               {1, 1, " ", kNormalFore, 0}},
              "second notice");
  EXPECT_FALSE(second.cursor.visible);
  EXPECT_EQ(tm.speaker().events, kChirp);
  EXPECT_FALSE(tm.process().started_program.has_value());
  EXPECT_EQ(Files(Program()).size(), 1u);
  ExpectOldUnchanged();
}

TEST_F(RolloverTest, AnAbsentYearFileEndsWithTheReportBeforeAnythingIsWritten) {
  tm.files().Remove("YEAR.dta");
  old_ = Files(tm.accounts());
  tm.keys().Type("Y").Type(kPassword).Type("\r");
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(tm.errors().find("\"YEAR.dta\""), std::string::npos) << tm.errors();
  EXPECT_FALSE(tm.process().started_program.has_value());
  EXPECT_EQ(Files(Program()).size(), 1u);
  ExpectOldUnchanged();
}

TEST_F(RolloverTest, AnExistingDirectoryIsReportedAndTheNameAskedAgain) {
  tm.files().MakeDirectory(Program() + "/NEW91");
  tm.files().MakeDirectory(Program() + "/new92");
  ScreenImage exists;
  tm.keys().Type("Y").Type(kPassword).Type("\r\rNEW91\r").Capture(&exists).Type(" NEW92\r NEW93\r");
  tm.keys().Type("91\r010491\rB\r");
  EXPECT_EQ(Run(), 0) << tm.errors();
  ExpectTexts(exists,
              {{16, 26, "Directory already exists", kNormalFore, kNormalBack},
               {17, 26, "Please Enter another Name", kNormalFore, kNormalBack},
               {18, 26, "Press any key to continue", kNormalFore, kNormalBack}},
              "directory exists");
  EXPECT_FALSE(exists.cursor.visible);
  // An empty name chirps; each existing name chirps.
  EXPECT_EQ(tm.speaker().events.size(), 9u);
  EXPECT_EQ(*tm.process().started_in, Program() + "/NEW93");
  EXPECT_TRUE(Files(Program() + "/NEW91").empty());
  EXPECT_TRUE(Files(Program() + "/new92").empty());
  ExpectOldUnchanged();
}

// Names are data: a name that would put the directory anywhere but in the
// program directory, or redirect the batch file's cd line, is refused.
TEST_F(RolloverTest, NamesThatLeaveTheProgramDirectoryAreRefused) {
  const char* refused[] = {"\\X", "\\", "C:X", "C:", "A\\B", "X>Y", "<Y"};
  for (const char* typed : refused) {
    SCOPED_TRACE(typed);
    TestMachine fresh;
    fresh.WriteProgram(fresh.root() + "/TALMERO/talmero");
    WriteAccounts(fresh);
    ScreenImage refusal;
    fresh.keys().Type("Y").Type(kPassword).Type("\r").Type(typed).Type("\r").Capture(&refusal);
    fresh.keys().Type(" OK1\r91\r010491\rB\r");
    EXPECT_EQ(RunRollover(fresh.machine()), 0) << fresh.errors();
    ExpectTexts(refusal,
                {{16, 26, "Name not allowed", kNormalFore, kNormalBack},
                 {17, 26, "Please Enter another Name", kNormalFore, kNormalBack}},
                typed);
    EXPECT_EQ(*fresh.process().started_in, fresh.root() + "/TALMERO/OK1");
    for (const char* stray : {"/X", "/TALMERO/A", "/TALMERO/X>Y", "/TALMERO/<Y"})
      EXPECT_FALSE(fresh.files().IsDirectory(fresh.root() + stray)) << stray;
  }
}

TEST_F(RolloverTest, SymbolsAreNames) {
  tm.keys().Type("Y").Type(kPassword).Type("\rAB:C@[\r91\r010491\rB\r");
  EXPECT_EQ(Run(), 0) << tm.errors();
  const std::string made = Program() + "/AB:C@[";
  EXPECT_EQ(*tm.process().started_in, made);
  EXPECT_EQ(ReadWholeFile(tm.files(), tm.root() + "/B.bat"),
            Bytes("echo off\r\ncd C:\\TALMERO\\AB:C@[\r\ntalmero\r\ncd\\\r\n"));
}

// F1 (which Escape delivers too) or a typed "~" at any question gives the
// carry forward up: what the run made is removed, the old set and whatever
// was there before stay, and the main program starts in the old directory.
TEST(RolloverAbandonTest, F1AtEveryQuestionAbandonsAndRemovesWhatTheRunMade) {
  using Keys = std::function<void(testing::ScriptedKeys&)>;
  const auto to_name = [](testing::ScriptedKeys& k) { k.Type("Y").Type(kPassword).Type("\r"); };
  const auto to_year = [to_name](testing::ScriptedKeys& k) { to_name(k); k.Type("NEW91\r"); };
  const auto to_date = [to_year](testing::ScriptedKeys& k) { to_year(k); k.Type("1991/92\r"); };
  const auto to_batch = [to_date](testing::ScriptedKeys& k) { to_date(k); k.Type("010491\r"); };
  const struct {
    const char* name;
    Keys keys;  // up to the question, which the abandon key then answers
  } cases[] = {
      {"the password", [](auto& k) { k.Type("Y"); }},
      {"the password after a wrong one", [](auto& k) { k.Type("Yab\r "); }},
      {"the directory name", to_name},
      {"the directory name after an existing one", [to_name](auto& k) { to_name(k); k.Type("OLD91\r "); }},
      {"the directory name after a refused one", [to_name](auto& k) { to_name(k); k.Type("A\\B\r "); }},
      {"the year label", to_year},
      {"the start date", to_date},
      {"the start date after an invalid one", [to_date](auto& k) { to_date(k); k.Type("310491\r "); }},
      {"the batch file name", to_batch},
      {"the batch file name after an existing one", [to_batch](auto& k) { to_batch(k); k.Type("KEEP\r "); }},
  };
  for (const auto& c : cases) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (typed ? ", a typed ~" : ", F1"));
      TestMachine tm;
      tm.WriteProgram(tm.root() + "/TALMERO/talmero");
      WriteAccounts(tm);
      tm.MakeDirectory("../TALMERO/OLD91");
      tm.WriteFile("../TALMERO/OLD91/x.dta", "someone else's");
      tm.WriteFile("../KEEP.bat", "not ours");
      Snapshot old;
      for (const std::string& name : tm.files().ListFiles(tm.accounts()))
        old[name] = ReadWholeFile(tm.files(), tm.accounts() + "/" + name);
      ScreenImage asked;
      c.keys(tm.keys());
      tm.keys().Capture(&asked);
      if (typed)
        tm.keys().Type("~");
      else
        tm.keys().Extended(scan::kF1);
      EXPECT_EQ(RunRollover(tm.machine()), 0) << tm.errors();
      EXPECT_TRUE(asked.cursor.visible);  // a question was waiting for its answer
      EXPECT_TRUE(tm.keys().empty());
      ASSERT_TRUE(tm.process().started_program.has_value());
      EXPECT_EQ(*tm.process().started_program, tm.root() + "/TALMERO/talmero");
      EXPECT_EQ(*tm.process().started_in, tm.accounts());
      EXPECT_EQ(tm.console().TextAt(11, 34, 11), "Please Wait");
      EXPECT_EQ(tm.errors(), "");
      // Nothing of the run is left; what was there stays.
      EXPECT_FALSE(tm.files().IsDirectory(tm.root() + "/TALMERO/NEW91"));
      EXPECT_FALSE(tm.files().IsDirectory(tm.root() + "/TALMERO/~"));
      EXPECT_EQ(tm.files().ListFiles(tm.root() + "/TALMERO"), std::vector<std::string>{"talmero"});
      EXPECT_EQ(tm.ReadText("../TALMERO/OLD91/x.dta"), "someone else's");
      EXPECT_EQ(tm.files().ListFiles(tm.root()), std::vector<std::string>{"KEEP.bat"});
      EXPECT_EQ(tm.ReadText("../KEEP.bat"), "not ours");
      Snapshot now;
      for (const std::string& name : tm.files().ListFiles(tm.accounts()))
        now[name] = ReadWholeFile(tm.files(), tm.accounts() + "/" + name);
      EXPECT_EQ(now, old);
    }
  }
}

TEST_F(RolloverTest, AnInvalidStartDateIsAskedAgain) {
  ScreenImage invalid, again;
  tm.keys().Type("Y").Type(kPassword).Type("\rNEW91\r1991/92\r310491\r").Capture(&invalid);
  tm.keys().Type(" ").Capture(&again).Type("0104\rB\r");
  EXPECT_EQ(Run(), 0) << tm.errors();
  ExpectTexts(invalid,
              {{25, 20, " Invalid Date - Press any key to re-enter ", kMessageFore, kMessageBack},
               {12, 68, "310491", kNormalFore, kNormalBack},
               {10, 68, "1991/92", kNormalFore, kNormalBack}},
              "invalid date");
  ExpectTexts(again, {{25, 20, std::string(42, ' '), 0, 0}, {12, 68, std::string(6, ' '), kNormalFore, kNormalBack}},
              "date again");
  EXPECT_EQ(again.cursor.row, 12);
  EXPECT_EQ(again.cursor.col, 68);
  EXPECT_EQ(tm.speaker().events, std::vector<SoundEvent>{kBeep});
  // Fewer than six digits pass when the check passes, and are kept as typed.
  EXPECT_EQ(ReadWholeFile(tm.files(), Program() + "/NEW91/YEAR.dta"), Bytes("1991/92  0104     "));
}

TEST_F(RolloverTest, AnExistingBatchFileIsKeptUnlessItIsEmpty) {
  tm.files().ChangeDirectory(tm.root());
  WriteTextLines(tm.files(), "KEEP.bat", {"echo mine"});
  WriteTextLines(tm.files(), "empty.BAT", {});
  tm.files().MakeDirectory("DIR.bat");
  tm.files().ChangeDirectory(tm.accounts());
  ScreenImage exists, refused;
  tm.keys().Type("Y").Type(kPassword).Type("\rNEW91\r91\r010491\r\rKEEP\r").Capture(&exists);
  tm.keys().Type(" DIR\r xx\\yy\r").Capture(&refused).Type(" EMPTY\r");
  EXPECT_EQ(Run(), 0) << tm.errors();
  ExpectTexts(exists,
              {{16, 26, "Batch file already exists", kNormalFore, kNormalBack},
               {17, 26, "Please Enter another Name", kNormalFore, kNormalBack},
               {18, 26, "Press any key to continue", kNormalFore, kNormalBack}},
              "batch exists");
  ExpectTexts(refused, {{16, 26, "Name not allowed", kNormalFore, kNormalBack}}, "batch name refused");
  EXPECT_EQ(Files(tm.root()),
            (Snapshot{{"KEEP.bat", Bytes("echo mine\r\n")},
                      {"empty.BAT", Bytes("echo off\r\ncd C:\\TALMERO\\NEW91\r\ntalmero\r\ncd\\\r\n")}}));
  EXPECT_FALSE(tm.files().IsDirectory(tm.root() + "/xx"));
  EXPECT_EQ(*tm.process().started_in, Program() + "/NEW91");
}

// A batch name that is a symbolic link is refused as an existing batch file
// is, wherever the link points: nothing is written through it.
TEST_F(RolloverTest, ABatchNameThatIsALinkIsRefused) {
  tm.WriteFile("../victim.txt", "mine");
  ASSERT_EQ(::symlink("victim.txt", (tm.root() + "/LINK.bat").c_str()), 0);
  ASSERT_EQ(::symlink("made.txt", (tm.root() + "/DANGLE.bat").c_str()), 0);
  ScreenImage link, dangling;
  tm.keys().Type("Y").Type(kPassword).Type("\rNEW91\r91\r010491\r\rLINK\r").Capture(&link);
  tm.keys().Type(" DANGLE\r").Capture(&dangling).Type(" NEWYEAR\r");
  EXPECT_EQ(Run(), 0) << tm.errors();
  for (const ScreenImage* image : {&link, &dangling})
    ExpectTexts(*image, {{16, 26, "Batch file already exists", kNormalFore, kNormalBack}}, "batch link");
  EXPECT_EQ(tm.ReadText("../victim.txt"), "mine");
  EXPECT_FALSE(tm.FileExists("../made.txt"));
  EXPECT_TRUE(tm.files().Exists(tm.root() + "/NEWYEAR.bat"));
}

// A private set stays private: the new directory and every file in it are
// no more open than the old ones; the batch file is made as any new file of
// the user.
TEST_F(RolloverTest, TheNewSetIsNoMoreOpenThanTheOldOne) {
  ASSERT_EQ(::chmod(tm.accounts().c_str(), 0700), 0);
  for (const std::string& name : tm.files().ListFiles(tm.accounts()))
    ASSERT_EQ(::chmod(tm.Path(name).c_str(), 0600), 0);
  ASSERT_EQ(::chmod(tm.Path("notes.txt").c_str(), 0640), 0);
  tm.keys().Type("Y").Type(kPassword).Type("\rNEW91\r91\r010491\r\rNEWYEAR\r");
  EXPECT_EQ(Run(), 0) << tm.errors();
  const auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(Program() + "/NEW91"), 0700u);
  const auto made = tm.files().ListFiles(Program() + "/NEW91");
  EXPECT_GE(made.size(), 50u);
  for (const std::string& name : made)
    EXPECT_EQ(mode(Program() + "/NEW91/" + name), name == "notes.txt" ? 0640u : 0600u) << name;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode(tm.root() + "/NEWYEAR.bat"), 0666u & ~mask);
}

// Files kept behind links in a private (700) directory, themselves 644, are
// carried into the new set no more open than they were: nobody but the
// owner could reach them, so nobody else reads the copies. A link into an
// open directory keeps its file's bits.
TEST_F(RolloverTest, FilesReachedThroughLinksStayAsPrivateAsTheyWere) {
  const struct {
    const char* name;
    unsigned directory;  // the mode of the directory the links lead into
    unsigned expected;   // the copies' mode
  } cases[] = {
      {"a directory only its owner may enter", 0700, 0600},
      {"a directory its group may enter", 0750, 0640},
      {"an open directory", 0755, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine fresh;
    fresh.WriteProgram(fresh.root() + "/TALMERO/talmero");
    WriteAccounts(fresh);
    const std::string store = fresh.root() + "/store";
    ASSERT_EQ(::mkdir(store.c_str(), 0700), 0);
    for (const char* name : {"bals.dta", "YEAR.dta", "notes.txt"}) {
      ASSERT_EQ(::rename(fresh.Path(name).c_str(), (store + "/" + name).c_str()), 0);
      ASSERT_EQ(::chmod((store + "/" + name).c_str(), 0644), 0);
      ASSERT_EQ(::symlink((store + "/" + name).c_str(), fresh.Path(name).c_str()), 0);
    }
    ASSERT_EQ(::chmod(store.c_str(), c.directory), 0);
    ASSERT_EQ(::chmod(fresh.accounts().c_str(), 0755), 0);
    fresh.keys().Type("Y").Type(kPassword).Type("\rNEW91\r91\r010491\r\rNEWYEAR\r");
    EXPECT_EQ(RunRollover(fresh.machine()), 0) << fresh.errors();
    for (const char* name : {"bals.dta", "YEAR.dta", "notes.txt"}) {
      struct stat st {};
      const std::string copy = fresh.root() + "/TALMERO/NEW91/" + name;
      ASSERT_EQ(::lstat(copy.c_str(), &st), 0) << copy;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(st.st_mode & 07777, c.expected) << name;
    }
    struct stat st {};
    ASSERT_EQ(::stat((store + "/bals.dta").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // the old files are only read
  }
}

// An empty file that another user put at the batch file's name (in a shared
// root) is not taken over with its owner and its mode 666: it is refused as
// an existing batch file is, and stays as it was. The user's own empty file
// is used, as before.
TEST_F(RolloverTest, AnEmptyBatchFileOfAnotherUserIsNotTakenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant a file of another user";
  const std::string planted = tm.root() + "/PLANTED.bat";
  { std::ofstream touch(planted); }
  ASSERT_EQ(::chown(planted.c_str(), 12345, 12345), 0);
  ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
  ScreenImage refused;
  tm.keys().Type("Y").Type(kPassword).Type("\rNEW91\r91\r010491\r\rPLANTED\r").Capture(&refused);
  tm.keys().Type(" NEWYEAR\r");
  EXPECT_EQ(Run(), 0) << tm.errors();
  ExpectTexts(refused, {{16, 26, "Batch file already exists", kNormalFore, kNormalBack}}, "planted batch file");
  struct stat st {};
  ASSERT_EQ(::stat(planted.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  ASSERT_EQ(::stat((tm.root() + "/NEWYEAR.bat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

// ProgramDir may be a DOS path in any case or a host path; the new directory
// is made where it resolves and the batch file's cd line names it as stored.
// Without a program directory nothing is made, least of all in the old one.
// The new year goes below the directory that ProgramDir names (where the
// sets are), or beside the current set when it names none; a ProgramDir that
// does not resolve, or names the set itself, stops the program before its
// first question, with nothing made.
TEST_F(RolloverTest, TheNewDirectoryIsMadeWhereTheProgramDirectoryResolves) {
  const struct {
    const char* name;
    std::string program_dir;  // "" for blank; "ROOT" stands for the drive root's host path
    std::string made_in;      // ROOT/...; "" when refused
    std::string cd_line;      // of the batch file, or what the refusal says
  } cases[] = {
      {"a DOS path in lower case", "c:\\talmero\\", "ROOT/TALMERO/NEW91", "cd c:\\talmero\\NEW91"},
      {"a host path", "ROOT/TALMERO/", "ROOT/TALMERO/NEW91", "cd ROOT/TALMERO/NEW91"},
      {"blank: beside the current set", "", "ROOT/NEW91", "cd \\NEW91"},
      {"a DOS path that is not there", "C:\\ELSEWHERE\\", "",
       "resolves to ROOT/ELSEWHERE, which is not a directory"},
      {"the accounts directory", ".\\", "", "in the accounts directory ROOT/ACCOUNTS itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine fresh;
    fresh.WriteProgram(fresh.root() + "/TALMERO/talmero");
    WriteAccounts(fresh);
    auto rooted = [&](std::string text) {
      for (std::size_t at; (at = text.find("ROOT")) != std::string::npos;) text.replace(at, 4, fresh.root());
      return text;
    };
    const std::string program_dir = rooted(c.program_dir);
    if (program_dir.size() > kProgramDirWidth) continue;  // a temporary directory too deep for the field
    auto settings = Settings();
    PutText(settings, kProgramDirOffset, kProgramDirWidth, program_dir);
    fresh.WriteFile("config.dat", settings);
    fresh.keys().Type("Y").Type(kPassword).Type("\rNEW91\r91\r010491\rB\r");
    const std::size_t keys = fresh.keys().remaining();
    const int status = RunRollover(fresh.machine());
    if (c.made_in.empty()) {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(fresh.errors().rfind("rollover: cannot start: the program directory", 0), 0u) << fresh.errors();
      EXPECT_NE(fresh.errors().find(rooted(c.cd_line)), std::string::npos) << fresh.errors();
      EXPECT_EQ(fresh.keys().remaining(), keys);  // not one question asked
      EXPECT_FALSE(fresh.process().started_program.has_value());
      EXPECT_EQ(fresh.files().ListFiles(fresh.root()), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(status, 0) << fresh.errors();
    EXPECT_EQ(*fresh.process().started_in, rooted(c.made_in));
    EXPECT_EQ(ReadWholeFile(fresh.files(), fresh.root() + "/B.bat"),
              Bytes("echo off\r\n" + rooted(c.cd_line) + "\r\ntalmero\r\ncd\\\r\n"));
  }
}

// Every write and delete of the carry forward fails in turn: the program ends
// with the error line naming the failure, without the main program, and the
// old directory is as it was.
TEST(RolloverFaultTest, AFailureAnywhereLeavesTheOldDirectoryAndSaysWhatFailed) {
  for (Fault kind : {Fault::kWrite, Fault::kRemove, Fault::kRename}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + "/" + std::to_string(nth));
      TestMachine tm;
      tm.WriteProgram(tm.root() + "/TALMERO/talmero");
      WriteAccounts(tm, true);
      Snapshot old;
      for (const std::string& file : tm.files().ListFiles(tm.accounts()))
        old[file] = ReadWholeFile(tm.files(), tm.accounts() + "/" + file);
      tm.keys().Type("Y").Type(kPassword).Type("\rNEW91\r1991/92\r010491\rNEWYEAR\r");
      tm.files().FailNth(kind, nth);
      const int status = RunRollover(tm.machine());
      if (!tm.files().fault_fired()) {
        EXPECT_EQ(status, 0) << tm.errors();
        // The walk went through the copies (13 files), the 44 records of
        // bals.dta and the 46 new files; the four deletes of the carry step;
        // nothing is renamed.
        if (kind == Fault::kWrite) {
          EXPECT_GT(nth - 1, 13 + 44 + 46);
        }
        if (kind == Fault::kRemove) {
          EXPECT_EQ(nth - 1, 4);
        }
        break;
      }
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(tm.process().started_program.has_value());
      Snapshot after;
      for (const std::string& file : tm.files().ListFiles(tm.accounts()))
        after[file] = ReadWholeFile(tm.files(), tm.accounts() + "/" + file);
      EXPECT_EQ(after, old);

      // The report names the file; so does the error line on the screen.
      const std::string report = tm.errors();
      const std::size_t open = report.find('"');
      ASSERT_NE(open, std::string::npos) << report;
      std::string file = report.substr(open + 1, report.find('"', open + 1) - open - 1);
      file = file.substr(file.find_last_of("/\\") + 1);
      std::string lines;
      for (int row = 16; row <= 25; ++row) {
        lines += TrimRight(tm.console().TextAt(row, 26, 45)) + " ";
        // Wrapped inside the window: nothing of them right of its border.
        for (int col = 71; col <= 80; ++col)
          EXPECT_FALSE(std::isalnum(tm.console().CharAt(row, col))) << row << "," << col << "\n" << tm.console().Dump();
      }
      EXPECT_EQ(lines.rfind("Error at ", 0), 0u) << lines;
      EXPECT_NE(lines.find("\"" + file + "\": injected failure"), std::string::npos) << lines << report;
      EXPECT_NE(lines.find("The old accounts are unchanged."), std::string::npos) << lines;
    }
  }
}

}  // namespace
}  // namespace talmero
