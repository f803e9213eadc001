#include "talmero/talmero.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "common/bytes.h"
#include "common/settings.h"
#include "platform/testing/test_machine.h"
#include "testing/sample_set.h"
#include "testing/settings_file.h"

namespace talmero {
namespace {

using testing::TestMachine;

void Prepare(TestMachine& tm) {
  tm.WriteFile(kSettingsFile, testing::SettingsFile({15, 1}));
  for (const LauncherItem& item : LauncherItems())
    if (!item.program.empty()) tm.WriteProgram(tm.root() + "/TALMERO/" + item.program);
}

TEST(TalmeroTest, StartsTheChosenUtilityInTheAccountsDirectory) {
  const struct {
    const char* name;
    std::function<void(testing::ScriptedKeys&)> keys;
    std::string program;
  } cases[] = {
      {"its number and RETURN", [](auto& k) { k.Type("5\r"); }, "reorder"},
      {"a click on item 2", [](auto& k) { k.Click(10, 30); }, "amend"},
      {"a click on item 1 with the bar on item 4", [](auto& k) { k.Type("4").Click(9, 20); }, "yearstart"},
      {"a click beside the items, then one on item 7",
       [](auto& k) { k.Type("4").Click(9, 70).Click(16, 30).Click(15, 61); }, "plotter"},
      {"arrows and RETURN", [](auto& k) { k.Extended(scan::kDown).Extended(scan::kDown).Extended(scan::kUp).Type("\r"); },
       "amend"},
      {"RETURN on the first item", [](auto& k) { k.Type("\r"); }, "yearstart"},
      {"End then up", [](auto& k) { k.Extended(scan::kEnd).Extended(scan::kUp).Type("\r"); }, "plotter"},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    Prepare(tm);
    c.keys(tm.keys());
    EXPECT_EQ(RunTalmero(tm.machine()), 0) << c.name << tm.errors();
    EXPECT_EQ(tm.process().started_program, tm.root() + "/TALMERO/" + c.program) << c.name;
    EXPECT_EQ(tm.process().started_in, tm.accounts()) << c.name;
  }
}

TEST(TalmeroTest, SaysWhatItIsAndEndsOnTheEndItem) {
  const std::function<void(testing::ScriptedKeys&)> ways_out[] = {
      [](auto& k) { k.Type("8\r"); },
      [](auto& k) { k.Extended(scan::kF1); },
      [](auto& k) { k.Type("!"); },
      [](auto& k) { k.MouseButtons(2); },
  };
  for (const auto& way_out : ways_out) {
    TestMachine tm;
    Prepare(tm);
    ScreenImage menu;
    way_out(tm.keys().Capture(&menu));
    EXPECT_EQ(RunTalmero(tm.machine()), 0);
    EXPECT_EQ(tm.process().exit_status, 0);
    EXPECT_FALSE(tm.process().started_program.has_value());
    std::string screen;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) screen += static_cast<char>(menu.at(r, c).ch);
    EXPECT_NE(screen.find("A launcher for the maintenance utilities"), std::string::npos);
    EXPECT_NE(screen.find("transactions are not entered here"), std::string::npos);
    // The bar on the first item line (45 columns from column 17), black on
    // grey for the white-on-blue settings.
    EXPECT_EQ(menu.at(9, 17), (Cell{' ', 0, 7}));
    EXPECT_EQ(menu.at(9, 61), (Cell{'1', 0, 7}));
    EXPECT_EQ(menu.at(9, 62), (Cell{' ', 15, 1}));
    EXPECT_EQ(menu.at(10, 61), (Cell{'2', 15, 1}));
    EXPECT_FALSE(menu.cursor.visible);
  }
}

TEST(TalmeroTest, AMissingUtilityIsReported) {
  TestMachine tm;
  Prepare(tm);
  tm.keys().Type("4\r");
  std::remove((tm.root() + "/TALMERO/rebuild").c_str());
  EXPECT_EQ(RunTalmero(tm.machine()), 1);
  EXPECT_NE(tm.errors().find("C:\\TALMERO\\rebuild"), std::string::npos) << tm.errors();
}

// A set without anals.dta (as a carry forward leaves it) gets the monthly
// totals of its transactions before the menu starts anything: the bytes a
// consistent set has, whatever is then chosen. A directory without accounts
// gets no file, and an anals.dta that is there stays as it is.
TEST(TalmeroTest, ASetWithoutMonthlyTotalsGetsThem) {
  const struct {
    const char* name;
    SampleSet set;
    bool has_accounts;
    bool remove_analysis;
  } cases[] = {
      {"transactions of a year", GeneratedSet(300, 11), true, true},
      {"a new year, no transactions", SampleSet{}, true, true},
      {"anals.dta there", GeneratedSet(40, 3), true, false},
      {"no accounts", SampleSet{}, false, true},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    Prepare(tm);
    WriteSampleSet(tm.files(), c.set);
    const std::vector<std::uint8_t> consistent = tm.ReadFile("anals.dta");
    if (c.remove_analysis) tm.files().Remove("anals.dta");
    if (c.has_accounts) {
      ASSERT_EQ(::chmod(tm.Path(kTransactionsFile).c_str(), 0600), 0);
    }
    if (!c.remove_analysis) tm.WriteFile("anals.dta", std::string("kept as it is"));
    if (!c.has_accounts) tm.files().Remove(kYearFile);
    tm.keys().Type("7\r");
    EXPECT_EQ(RunTalmero(tm.machine()), 0) << c.name << tm.errors();
    EXPECT_EQ(tm.process().started_program, tm.root() + "/TALMERO/plotter") << c.name;
    if (!c.has_accounts) {
      EXPECT_FALSE(std::filesystem::exists(tm.Path("anals.dta"))) << c.name;
    } else if (!c.remove_analysis) {
      EXPECT_EQ(tm.ReadFile("anals.dta"), std::vector<std::uint8_t>({'k', 'e', 'p', 't', ' ', 'a', 's', ' ', 'i', 't', ' ', 'i', 's'})) << c.name;
    } else {
      ASSERT_EQ(consistent.size(), 3600u) << c.name;
      EXPECT_EQ(tm.ReadFile("anals.dta"), consistent) << c.name;
      // Made as the set's files are: a private accs.dta, a private anals.dta.
      struct stat st {};
      ASSERT_EQ(::stat(tm.Path("anals.dta").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
      EXPECT_FALSE(std::filesystem::exists(tm.Path("anals.dta.new"))) << c.name;
    }
  }
}

// When anals.dta cannot be made, the menu still comes, says so, and starts
// what is chosen.
TEST(TalmeroTest, MonthlyTotalsThatCannotBeMadeLeaveTheMenuWithANote) {
  TestMachine tm;
  Prepare(tm);
  WriteSampleSet(tm.files(), GeneratedSet(50, 5));
  tm.files().Remove("anals.dta");
  tm.files().FailNth(testing::Fault::kWrite, 1);
  ScreenImage menu;
  tm.keys().Capture(&menu).Type("2\r");
  EXPECT_EQ(RunTalmero(tm.machine()), 0) << tm.errors();
  EXPECT_EQ(tm.process().started_program, tm.root() + "/TALMERO/amend");
  EXPECT_FALSE(std::filesystem::exists(tm.Path("anals.dta")));
  EXPECT_EQ(testing::TextOf(menu, 20, 15, 47), "The charts need anals.dta, which cannot be made");
}

}  // namespace
}  // namespace talmero
