// Every file of a set of accounts damaged in turn (absent, empty, cut short,
// grown with garbage, grown past what record numbers reach, overwritten with
// random bytes) and given to every utility on its main path and to show,
// check and export: no crash, no internal error, an error report or a
// message at worst, no file touched that the program has no business with,
// and no transaction or cheque lost where their own files were sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <sstream>

#include "common/transactions.h"
#include "platform/error.h"
#include "tests/reliability/reliability.h"
#include "tools/commands.h"

namespace talmero::reliability {
namespace {

using testing::TestMachine;

enum class Damage { kAbsent, kEmpty, kCut, kGrown, kHuge, kLong, kLongSpoilt, kRandom };
constexpr Damage kDamages[] = {Damage::kAbsent, Damage::kEmpty, Damage::kCut,        Damage::kGrown,
                               Damage::kHuge,   Damage::kLong,  Damage::kLongSpoilt, Damage::kRandom};

const char* NameOf(Damage damage) {
  switch (damage) {
    case Damage::kAbsent: return "absent";
    case Damage::kEmpty: return "empty";
    case Damage::kCut: return "cut short";
    case Damage::kGrown: return "grown with garbage";
    case Damage::kHuge: return "grown past 32767 records";
    case Damage::kLong: return "padded with zero bytes past 32767 records";
    case Damage::kLongSpoilt: return "padded past 32767 records, its first byte changed";
    case Damage::kRandom: return "random bytes";
  }
  return "";
}

void AppendRandom(std::vector<std::uint8_t>& bytes, std::size_t count, std::mt19937& random) {
  // Eight bytes of each number of a 64-bit generator seeded from random: the
  // files run to megabytes.
  std::uint64_t state = random() | (static_cast<std::uint64_t>(random()) << 32) | 1;
  const std::size_t start = bytes.size();
  bytes.resize(start + count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 8 == 0) state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    bytes[start + i] = static_cast<std::uint8_t>(state >> (8 * (i % 8)));
  }
}

// The damaged content; nullopt for an absent file. The same for the same
// file and damage.
std::optional<std::vector<std::uint8_t>> Damaged(const std::vector<std::uint8_t>& original, const std::string& name,
                                                  Damage damage) {
  std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(name) * 7 + static_cast<int>(damage)));
  std::vector<std::uint8_t> bytes;
  switch (damage) {
    case Damage::kAbsent:
      return std::nullopt;
    case Damage::kEmpty:
      break;
    case Damage::kCut:
      // Inside a record wherever the file is long enough for that.
      if (original.empty()) break;
      bytes.assign(original.begin(),
                   original.begin() + static_cast<std::ptrdiff_t>(std::min(original.size() / 2 + 3, original.size() - 1)));
      break;
    case Damage::kGrown:
      bytes = original;
      AppendRandom(bytes, original.size() + 1 + random() % 997, random);
      break;
    case Damage::kHuge:
      // More records than a 16-bit record number reaches in accs.dta, the
      // original content first.
      bytes = original;
      AppendRandom(bytes, 32767u * 54u + 1 + random() % 100, random);
      break;
    case Damage::kLong:
    case Damage::kLongSpoilt:
      // The original content, then zero bytes past what a record number of
      // the longest transaction records reaches: longer than any program
      // reads of any file but accs.dta and assets.dat, read to their end.
      // Spoilt, the first byte differs too, a fault for check to name.
      bytes = original;
      bytes.resize(std::max<std::size_t>(bytes.size(), 32768u * 54u), 0);
      if (damage == Damage::kLongSpoilt) bytes[0] ^= 0x01;
      break;
    case Damage::kRandom:
      AppendRandom(bytes, original.size(), random);
      break;
  }
  return bytes;
}

bool Named(const std::string& name, std::string_view wanted) {
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(wanted[i])))
      return false;
  return true;
}

// Every damaged set of the demo accounts, one at a time: prepares tm and
// calls try_it with the file and the damage.
void ForEachDamagedSet(const std::function<void(TestMachine&, const std::string&, Damage)>& try_it) {
  TestMachine model;
  PrepareDemo(model);
  const Files demo = FilesIn(model.accounts());
  ASSERT_GE(demo.size(), 53u);
  for (const auto& [name, original] : demo) {
    for (Damage damage : kDamages) {
      SCOPED_TRACE(name + " " + NameOf(damage));
      TestMachine tm;
      tm.WriteProgram(tm.root() + "/TALMERO/talmero");
      const auto damaged = Damaged(original, name, damage);
      for (const auto& [other, bytes] : demo)
        if (other != name) tm.WriteFile(other, bytes);
      if (damaged) tm.WriteFile(name, *damaged);
      try_it(tm, name, damage);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

class DamagedFilesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFilesTest, TheMainPathOnEveryDamagedFile) {
  const Utility& utility = UtilityNamed(GetParam());
  int tried = 0, completed = 0, reported = 0, waiting = 0;
  ForEachDamagedSet([&](TestMachine& tm, const std::string& name, Damage) {
    const Files before = FilesIn(tm.accounts());
    const Ledger ledger = LedgerOf(tm.files());
    utility.main_path(tm.keys());
    ++tried;
    int status = -1;
    try {
      status = utility.run(tm.machine());
    } catch (const HarnessError&) {
      // The program stopped at a message and waits for a key the main path
      // does not have.
      ++waiting;
    }
    if (status == 0) {
      ++completed;
      if (!utility.ends_alone) {
        EXPECT_TRUE(tm.process().started_program.has_value());
      }
    } else if (status != -1) {
      ++reported;
      // The error report, or (status 2) a refusal before the work began.
      EXPECT_TRUE(status == 1 || status == 2) << status;
      EXPECT_NE(tm.errors().find(status == 1 ? "the program stopped because of this failure" : ": cannot start: "),
                std::string::npos)
          << tm.errors();
      EXPECT_FALSE(tm.process().started_program.has_value());
    }
    // A failure the program did not foresee is a fault of the program.
    EXPECT_EQ(tm.errors().find("internal error"), std::string::npos) << tm.errors();

    tm.files().ChangeDirectory(tm.accounts());
    EXPECT_TRUE(OnlyAllowedChanges(utility, before, FilesIn(tm.accounts())));
    if (!Named(name, kTransactionsFile) && !Named(name, kChequesFile)) {
      EXPECT_TRUE(SameLedger(LedgerOf(tm.files()), ledger));
    }
  });
  ReportFigure("damaged files " + utility.name,
               std::to_string(tried) + " damaged sets, " + std::to_string(completed) + " completed, " +
                   std::to_string(reported) + " ended with the error report, " + std::to_string(waiting) +
                   " stopped at a message; no crash",
               !HasFailure());
}

INSTANTIATE_TEST_SUITE_P(Utilities, DamagedFilesTest,
                         ::testing::ValuesIn([] {
                           std::vector<std::string> names;
                           for (const Utility& u : Utilities()) names.push_back(u.name);
                           return names;
                         }()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

TEST(DamagedFilesTest, ShowCheckAndExportOnEveryDamagedFile) {
  int tried = 0, check_failed = 0;
  ForEachDamagedSet([&](TestMachine& tm, const std::string& name, Damage damage) {
    const Files before = FilesIn(tm.accounts());
    const std::string dir = tm.accounts();
    ++tried;
    std::ostringstream out, err;
    // The damaged file is shown on its own; an absent one is named as absent.
    EXPECT_EQ(ShowCommand(tm.files(), {dir, name}, out, err), damage == Damage::kAbsent ? 1 : 0) << err.str();
    const int check = CheckCommand(tm.files(), {dir}, out, err);
    EXPECT_TRUE(check == 0 || check == 1) << check << err.str();
    if (check == 1) ++check_failed;
    for (const char* format : {"csv", "json"}) {
      std::ostringstream exported, warnings;
      const int status = ExportCommand(tm.files(), {dir, "--format", format}, exported, warnings);
      EXPECT_TRUE(status == 0 || (status == 1 && !warnings.str().empty() && exported.str().empty()))
          << format << " " << status << warnings.str();
    }
    EXPECT_EQ(FilesIn(tm.accounts()), before) << "show, check and export only read";
  });
  ReportFigure("damaged files show, check, export",
               std::to_string(tried) + " damaged sets, check found " + std::to_string(check_failed) +
                   " of them at fault; no crash",
               !HasFailure());
}

// Whatever check names as the repair of a damaged set works on that set:
// after the utilities it names, each on its main path, every rule holds.
// Sets with a finding no utility repairs (a file to restore from a backup,
// names to enter in the main program) or that amend repairs from what the
// user types are left out, and counted.
TEST(DamagedFilesTest, TheRepairCheckNamesMakesCheckHold) {
  int judged = 0, repaired = 0, by_hand = 0, long_repaired = 0;
  ForEachDamagedSet([&](TestMachine& tm, const std::string&, Damage damage) {
    ++judged;
    const CheckReport report = CheckAccounts(tm.files());
    if (report.passed()) return;
    if (std::any_of(report.failures.begin(), report.failures.end(), [](const RuleFailure& f) {
          return f.repair == Repair::kNone || f.repair == Repair::kAmend;
        })) {
      ++by_hand;
      return;
    }
    std::string repairs;
    EXPECT_TRUE(RepairAndRecheck(tm, report, &repairs)) << repairs << Describe(report);
    ++repaired;
    if (damage == Damage::kLong || damage == Damage::kLongSpoilt || damage == Damage::kHuge) ++long_repaired;
  });
  EXPECT_GT(long_repaired, 0) << "no long file among the sets repaired";
  ReportFigure("damaged files repaired",
               std::to_string(judged) + " damaged sets, " + std::to_string(repaired) +
                   " repaired by the utilities check named (" + std::to_string(long_repaired) +
                   " of them with a long file), " + std::to_string(by_hand) + " left to the user",
               !HasFailure());
}

}  // namespace
}  // namespace talmero::reliability
