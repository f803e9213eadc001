#include "common/ledger_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::TestMachine;

std::vector<std::uint8_t> Records(const std::vector<TransactionRecord>& transactions) {
  std::vector<std::uint8_t> bytes;
  for (const TransactionRecord& t : transactions) {
    const auto packed = PackTransaction(t);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  return bytes;
}

TransactionRecord T(const std::string& date, int account, int category) {
  TransactionRecord t;
  t.Date = date;
  t.Amount = Amount::FromCents(100);
  t.Account = account;
  t.Category = category;
  return t;
}

// Records 2 to 6: two out of date order, one without a category, one whose
// account has no index file. The steps come in their order, each entry once.
TEST(BuildIndexSet, StepsEntriesAndTheTwoOrders) {
  const auto records = Records({T("150390", 2, 7), T("010390", 2, 7), T("150390", 2, 0), T("020390", 15, 7),
                                T("010390", 3, 31)});
  const struct {
    EntryOrder order;
    std::string bank2, typ7;
  } cases[] = {
      {EntryOrder::kAsAppended, std::string("\x04\x00  150390\x02\x00  150390\x03\x00  010390\x04\x00  150390", 40),
       std::string("\x04\x00  020390\x02\x00  150390\x03\x00  010390\x05\x00  020390", 40)},
      {EntryOrder::kMovedIntoPlace, std::string("\x04\x00  150390\x03\x00  010390\x02\x00  150390\x04\x00  150390", 40),
       std::string("\x04\x00  020390\x03\x00  010390\x05\x00  020390\x02\x00  150390", 40)},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    tm.WriteFile("bank2.IND", "stale entries the empty set replaces");
    std::string seen;
    IndexSetSteps steps;
    steps.empty_files = [&](IndexKind kind) { seen += kind == IndexKind::kAccount ? "A" : "C"; };
    steps.entries = [&] { seen += "E"; };
    steps.entry = [&](int r) { seen += std::to_string(r); };
    const IndexSetOutcome outcome = BuildIndexSet(tm.files(), records, c.order, steps);
    EXPECT_EQ(seen, "ACE23456");
    EXPECT_EQ(outcome.records, 5);
    EXPECT_EQ(outcome.left_out, 2);
    EXPECT_EQ(tm.ReadFile("bank2.IND"), Bytes(c.bank2));
    EXPECT_EQ(tm.ReadFile("Typ7.IND"), Bytes(c.typ7));
    EXPECT_EQ(tm.ReadFile("bank3.IND"), Bytes(std::string("\x02\x00  010390\x06\x00  010390", 20)));
    EXPECT_EQ(tm.ReadFile("bank1.IND"), Bytes(std::string("\x01\x00  ", 4)));
  }
}

// The date order of every file against the literal rule: each new entry
// moved into place behind every entry of the same or an earlier date. Lists
// of six-digit dates and lists with other texts (blanks, signs, points,
// letters, which only compare by the general rule) in one set, large enough
// for every digit of the keys to matter, with many equal dates.
TEST(IndexSet, DateOrderEqualsMovingEachEntryIntoPlace) {
  std::mt19937 random(24);
  const std::vector<std::string> odd = {" 5 190", "-10190", "1.0190", "0101 0", "ab0190", "01019\xff", "      ",
                                        "+10190", "0101-9", "990101"};
  for (int round = 0; round < 4; ++round) {
    IndexSet set;
    std::vector<std::vector<std::pair<int, std::string>>> added(kAccountIndexes + kCategoryIndexes + 1);
    const int n = round == 0 ? 200 : 6000;
    const int dates = round == 1 ? 3 : round == 2 ? 50 : 2000;
    for (int r = 2; r < n + 2; ++r) {
      const int account = 1 + static_cast<int>(random() % kAccountIndexes);
      const int category = static_cast<int>(random() % (kCategoryIndexes + 1));
      std::string date;
      // Accounts 1 to 3 and categories 1 to 5 carry odd texts now and then.
      if ((account <= 3 || (category >= 1 && category <= 5)) && random() % 10 == 0) {
        date = odd[random() % odd.size()];
      } else {
        const int d = static_cast<int>(random() % static_cast<unsigned>(dates));
        char text[8];
        std::snprintf(text, sizeof text, "%02d%02d%02d", 1 + d % 28, 1 + d / 28 % 12, (90 + d / 336) % 100);
        date = text;
      }
      ASSERT_TRUE(set.Add(r, date, account, category));
      added[static_cast<std::size_t>(account)].emplace_back(r, date);
      if (category != 0) added[static_cast<std::size_t>(kAccountIndexes + category)].emplace_back(r, date);
    }
    set.SortByDate();
    for (int list = 1; list <= kAccountIndexes + kCategoryIndexes; ++list) {
      const IndexKind kind = list <= kAccountIndexes ? IndexKind::kAccount : IndexKind::kCategory;
      const int number = kind == IndexKind::kAccount ? list : list - kAccountIndexes;
      std::vector<std::pair<int, std::string>> placed;
      for (const auto& entry : added[static_cast<std::size_t>(list)]) {
        auto at = placed.end();
        while (at != placed.begin() && DateBefore(kind, entry.second, std::prev(at)->second)) --at;
        placed.insert(at, entry);
      }
      std::string expected;
      if (placed.empty()) {
        expected = std::string("\x01\x00  ", 4);
      } else {
        const int last = static_cast<int>(placed.size()) + 1;
        expected = std::string{static_cast<char>(last & 0xff), static_cast<char>(last >> 8)} + "  " +
                   added[static_cast<std::size_t>(list)].back().second;
        for (const auto& [r, date] : placed)
          expected += std::string{static_cast<char>(r & 0xff), static_cast<char>(r >> 8)} + "  " + date;
      }
      ASSERT_EQ(set.FileBytes(kind, number), Bytes(expected)) << "round " << round << " list " << list;
    }
  }
}

TEST(BuildIndexSet, LeftOutNote) {
  EXPECT_EQ(LeftOutNote(0), "");
  EXPECT_EQ(LeftOutNote(1), "1 transaction left out of the indexes");
  EXPECT_EQ(LeftOutNote(32766), "32766 transactions left out of the indexes");
}

}  // namespace
}  // namespace talmero
