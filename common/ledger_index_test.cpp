#include "common/ledger_index.h"

#include <gtest/gtest.h>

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

TEST(BuildIndexSet, LeftOutNote) {
  EXPECT_EQ(LeftOutNote(0), "");
  EXPECT_EQ(LeftOutNote(1), "1 transaction left out of the indexes");
  EXPECT_EQ(LeftOutNote(32766), "32766 transactions left out of the indexes");
}

}  // namespace
}  // namespace talmero
