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
    if (!item.program.empty()) tm.WriteProgram(tm.programs() + "/" + item.program);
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

// Before its menu, talmero checks what it needs: accounts in the directory,
// a program directory that resolves (and is not the set itself), and every
// utility in the package's program directory where no one else can have
// replaced it. Each refusal starts with the program's name, names the host
// path tried and what maps it, ends with status 2 and writes nothing.
TEST(TalmeroTest, WhatCannotStartIsSaidBeforeTheMenu) {
  const struct {
    const char* name;
    std::function<void(TestMachine&)> arrange;
    std::vector<std::string> said;  // in the message; ROOT stands for the drive root
  } cases[] = {
      {"no accounts", [](TestMachine& tm) { std::remove(tm.Path(kSettingsFile).c_str()); },
       {"talmero: ROOT/ACCOUNTS is not an accounts directory.", "talmero-data demo DIR"}},
      {"a DOS program directory that is not there",
       [](TestMachine& tm) { std::filesystem::remove_all(tm.root() + "/TALMERO"); },
       {"talmero: cannot start: the program directory \"C:\\TALMERO\\\" (ProgramDir in config.dat) resolves to "
        "ROOT/TALMERO, which is not a directory.",
        "below the drive root ROOT, which TALMERO_DRIVE_ROOT names: set TALMERO_DRIVE_ROOT"}},
      {"a host program directory that is not there",
       [](TestMachine& tm) { tm.WriteFile(kSettingsFile, testing::SettingsFile({15, 1}, "/no/such/place/")); },
       {"talmero: cannot start: the program directory \"/no/such/place/\" (ProgramDir in config.dat) resolves to "
        "/no/such/place, which is not a directory."}},
      {"the accounts directory itself",
       [](TestMachine& tm) { tm.WriteFile(kSettingsFile, testing::SettingsFile({15, 1}, ".\\")); },
       {"talmero: cannot start: the program directory \".\\\" (ProgramDir in config.dat) resolves to ROOT/ACCOUNTS, "
        "in the accounts directory ROOT/ACCOUNTS itself",
        "A path without a drive resolves from the accounts directory ROOT/ACCOUNTS."}},
      {"a directory of the set",
       [](TestMachine& tm) {
         tm.MakeDirectory("SUB");
         tm.WriteFile(kSettingsFile, testing::SettingsFile({15, 1}, "C:\\ACCOUNTS\\SUB\\"));
       },
       {"resolves to ROOT/ACCOUNTS/SUB, in the accounts directory ROOT/ACCOUNTS itself"}},
      {"a missing utility", [](TestMachine& tm) { std::remove((tm.programs() + "/rebuild").c_str()); },
       {"talmero: cannot start: the program \"ROOT/usr/libexec/talmero/rebuild\": No such file or directory.",
        "The programs of the suite are in the package's program directory ROOT/usr/libexec/talmero"}},
      {"a utility others may change",
       [](TestMachine& tm) { ::chmod((tm.programs() + "/plotter").c_str(), 0777); },
       {"talmero: cannot start: the program \"ROOT/usr/libexec/talmero/plotter\": others than its owner and root can "
        "change it (mode 0777); only a program that no one else can replace is started."}},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    tm.settings().package_dir = tm.root() + "/usr/libexec/talmero";
    Prepare(tm);
    tm.MakeDirectory("../TALMERO");
    c.arrange(tm);
    std::vector<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(tm.accounts())) before.push_back(entry.path());
    EXPECT_EQ(RunTalmero(tm.machine()), 2) << c.name << tm.errors();
    EXPECT_FALSE(tm.process().started_program.has_value()) << c.name;
    std::string errors = tm.errors();
    for (std::size_t at; (at = errors.find(tm.root())) != std::string::npos;) errors.replace(at, tm.root().size(), "ROOT");
    EXPECT_EQ(errors.rfind("talmero: ", 0), 0u) << c.name;
    for (const std::string& said : c.said) EXPECT_NE(errors.find(said), std::string::npos) << c.name << ":\n" << errors;
    std::vector<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(tm.accounts())) after.push_back(entry.path());
    EXPECT_EQ(after, before) << c.name;
  }
}

// The utilities come from the package's program directory, never from the
// directory that ProgramDir names, which only says where the sets are: a
// talmero or utility put there by someone else is not started.
TEST(TalmeroTest, UtilitiesComeFromThePackageNotFromTheProgramDirectory) {
  for (const char* program_dir : {"C:\\TALMERO\\", ""}) {
    TestMachine tm;
    tm.settings().package_dir = tm.root() + "/usr/libexec/talmero";
    Prepare(tm);
    tm.WriteFile(kSettingsFile, testing::SettingsFile({15, 1}, program_dir));
    tm.WriteProgram(tm.root() + "/TALMERO/recount");
    tm.keys().Type("3\r");
    EXPECT_EQ(RunTalmero(tm.machine()), 0) << program_dir << tm.errors();
    EXPECT_EQ(tm.process().started_program, tm.root() + "/usr/libexec/talmero/recount") << program_dir;
  }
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
