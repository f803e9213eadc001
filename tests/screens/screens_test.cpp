// Every screen of every program, compared whole with its dump in this
// folder: each tour starts a program on a set of accounts, plays the keys
// and compares the screen each time the program waits for the next key.
// The screens that a program's own tests compare (yearstart's dialogue,
// rebuild's introduction, rollover's main path, plotter's menus) are left
// to them.
// scripts/update-screens makes the dumps again when a screen changes on
// purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "amend/amend.h"
#include "platform/error.h"
#include "platform/keyboard.h"
#include "platform/posix_files.h"
#include "platform/testing/screen_dump.h"
#include "platform/testing/test_machine.h"
#include "plotter/plotter.h"
#include "rebuild/rebuild.h"
#include "recount/recount.h"
#include "reorder/reorder.h"
#include "rollover/rollover.h"
#include "talmero/talmero.h"
#include "testing/sample_set.h"
#include "testing/settings_file.h"
#include "tools/demo.h"
#include "yearstart/yearstart.h"

namespace talmero {
namespace {

using testing::TestMachine;

// A screen to compare: the keys typed first, then the screen as the program
// waits for the key after them.
struct Shot {
  std::string name;  // tests/screens/<name>.dump
  std::string keys;
};

struct Tour {
  std::string name;
  std::function<int(Machine&)> run;
  std::function<void(TestMachine&)> accounts;
  std::vector<Shot> shots;
  std::string closing;     // the keys that end the run after the last shot
  std::string last_shot;   // the screen the run ends on, when it is one to compare
  // What another program holds while this one runs (its lock), when anything.
  std::function<std::shared_ptr<void>(TestMachine&)> held = nullptr;
};

// The demo accounts, the programs in the package's program directory.
void Demo(TestMachine& tm) {
  WriteDemoAccounts(tm.files(), DemoOptions{});
  tm.WriteSuitePrograms();
}

// The demo accounts beside another set, DEMO, in the program directory.
void RolloverDemo(TestMachine& tm) {
  Demo(tm);
  std::filesystem::create_directories(tm.root() + "/TALMERO/DEMO");
}

// The demo accounts with an empty headings file.
void NoHeadings(TestMachine& tm) {
  Demo(tm);
  tm.WriteFile("HEADS.dat", "");
}

// The demo accounts with a year file that names no year.
void EmptyYear(TestMachine& tm) {
  Demo(tm);
  tm.WriteFile("YEAR.dta", std::string(18, ' '));
}

// The demo accounts on a display without graphics modes.
void NoGraphics(TestMachine& tm) {
  Demo(tm);
  tm.display().SetModes({});
}

// A generated set in which two transactions name no account (15 and 0).
void NoAccountForTwo(TestMachine& tm) {
  SampleSet set = GeneratedSet(40, 7);
  set.transactions[3].Account = 15;
  set.transactions[9].Account = 0;
  WriteSampleSet(tm.files(), set);
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
}

// Another program's exclusive lock on the accounts directory.
std::shared_ptr<void> AnotherWriter(TestMachine& tm) {
  struct Writer {
    PosixFileSystem files;
    std::unique_ptr<DirectoryLock> lock;
  };
  auto writer = std::make_shared<Writer>(Writer{PosixFileSystem(tm.accounts(), tm.root()), nullptr});
  writer->lock = writer->files.LockDirectory(".", LockKind::kExclusive);
  if (!writer->lock) throw HarnessError("cannot lock the accounts directory");
  return writer;
}

// Only config.dat: a directory of accounts without its data files.
void SettingsOnly(TestMachine& tm) {
  tm.WriteFile("config.dat", testing::SettingsFile());
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
}

// Keys as typed, with <Name> for the keys that are not characters.
void Play(testing::ScriptedKeys& keys, const std::string& text) {
  static const struct {
    const char* name;
    int scan;  // extended key; 0 for an ordinary code
    int code;
  } kNamed[] = {{"Enter", 0, code::kReturn},   {"Esc", 0, code::kEscape},     {"BS", 0, code::kBackspace},
                {"Up", scan::kUp, 0},         {"Down", scan::kDown, 0},       {"Left", scan::kLeft, 0},
                {"Right", scan::kRight, 0},   {"Home", scan::kHome, 0},       {"End", scan::kEnd, 0},
                {"PgUp", scan::kPgUp, 0},     {"PgDn", scan::kPgDn, 0},       {"F1", scan::kF1, 0},
                {"F2", scan::kF2, 0}};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t close = text[i] == '<' ? text.find('>', i) : std::string::npos;
    bool named = false;
    if (close != std::string::npos)
      for (const auto& k : kNamed)
        if (text.compare(i + 1, close - i - 1, k.name) == 0) {
          if (k.scan != 0)
            keys.Extended(k.scan);
          else
            keys.Press(KeyPress::Char(static_cast<std::uint8_t>(k.code)));
          i = close;
          named = true;
          break;
        }
    if (!named) keys.Type(std::string(1, text[i]));
  }
}

// The tour's name in a failure report.
void PrintTo(const Tour& tour, std::ostream* out) { *out << tour.name; }

std::string DumpPath(const std::string& name) { return "tests/screens/" + name + ".dump"; }

class ScreensTest : public ::testing::TestWithParam<Tour> {};

TEST_P(ScreensTest, EveryScreenAsItsDump) {
  const Tour& tour = GetParam();
  TestMachine tm;
  tour.accounts(tm);
  const std::shared_ptr<void> held = tour.held ? tour.held(tm) : nullptr;
  std::vector<ScreenImage> images(tour.shots.size());
  for (std::size_t i = 0; i < tour.shots.size(); ++i) {
    Play(tm.keys(), tour.shots[i].keys);
    tm.keys().Capture(&images[i]);
  }
  Play(tm.keys(), tour.closing);
  tour.run(tm.machine());
  EXPECT_TRUE(tm.keys().empty()) << tm.errors() << tm.console().Dump();
  for (std::size_t i = 0; i < tour.shots.size(); ++i) {
    SCOPED_TRACE(tour.shots[i].name);
    testing::ExpectScreen(images[i], DumpPath(tour.shots[i].name));
  }
  if (!tour.last_shot.empty()) testing::ExpectScreen(tm.console(), DumpPath(tour.last_shot));
}

const std::vector<Tour>& Tours() {
  static const std::vector<Tour> tours = {
      {"talmero", RunTalmero, Demo, {{"talmero-menu", ""}, {"talmero-menu-bar-on-4", "<Down><Down><Down>"}}, "8<Enter>", ""},
      {"yearstart_without_year_file", RunYearstart, SettingsOnly, {{"yearstart-no-data-files", ""}}, "x", ""},
      {"amend", RunAmend, Demo,
       {{"amend-screen", ""},
        {"amend-account", "<Enter><Enter><Enter>"},
        {"amend-net", "4000<Enter>"},
        {"amend-confirm", "<Enter><Enter><Enter><Enter><Enter><Enter><Enter><Enter><Enter><Enter><Enter><Enter>"}},
       "y", "amend-please-wait"},
      {"amend_refusals", RunAmend, Demo,
       {{"amend-invalid-date", "<Enter><BS><BS><BS><BS><BS><BS>310490<Enter>"},
        {"amend-invalid-amount", " <BS><BS><BS><BS><BS><BS>010490<Enter>12345678<Enter>"}},
       " <F1>", ""},
      {"amend_without_headings", RunAmend, NoHeadings, {{"amend-no-headings", ""}}, " ", ""},
      {"recount", RunRecount, Demo, {{"recount-menu", ""}, {"recount-menu-bar-on-2", "<Down>"}}, "<Enter>",
       "recount-monthly-balances"},
      {"recount_leaving", RunRecount, Demo, {}, "3<Enter>", "recount-leaving"},
      {"recount_start_balances", RunRecount, Demo, {{"recount-start-balances", "1<Enter>"}}, "<F1>", ""},
      {"rebuild", RunRebuild, Demo, {{"rebuild-completed", "Y"}}, " ", "rebuild-please-wait"},
      {"rebuild_leaving_two_out", RunRebuild, NoAccountForTwo, {{"rebuild-completed-two-left-out", "Y"}}, " ", ""},
      {"reorder", RunReorder, Demo, {{"reorder-introduction", ""}, {"reorder-completed", "y"}}, " ",
       "reorder-please-wait"},
      {"reorder_refused", RunReorder, Demo, {}, "n", "reorder-leaving"},
      {"reorder_leaving_two_out", RunReorder, NoAccountForTwo, {{"reorder-completed-two-left-out", "y"}}, " ", ""},
      {"rollover", RunRollover, RolloverDemo,
       {{"rollover-wrong-password", "ydemx<Enter>"},
        {"rollover-directory-exists", " demo<Enter>demo<Enter>"},
        {"rollover-invalid-date", " NEW91<Enter>1991/92<Enter>310491<Enter>"}},
       " 010491<Enter>NEWYEAR<Enter>", ""},
      {"rollover_of_an_empty_year", RunRollover, EmptyYear,
       {{"rollover-no-data-files", "ydemo<Enter>"}, {"rollover-abandoned", " "}}, " ", ""},
      {"plotter", RunPlotter, Demo,
       {{"plotter-category-chooser", "5<Enter>3<Enter>"}}, "~6<Enter>", ""},
      {"recount_beside_another_writer", RunRecount, Demo, {{"accounts-in-use", ""}}, " ", "", AnotherWriter},
      {"plotter_without_graphics", RunPlotter, NoGraphics, {}, "1<Enter>1<Enter>", "plotter-graphics-display-necessary"},
  };
  return tours;
}

INSTANTIATE_TEST_SUITE_P(Programs, ScreensTest, ::testing::ValuesIn(Tours()),
                         [](const ::testing::TestParamInfo<Tour>& tour) { return tour.param.name; });

}  // namespace
}  // namespace talmero
