/*
 * Checks SortLedger on small ledgers built in memory, and the counting sort against the merge
 * sort. The helpers pack transactions and cheque targets into file bytes, SortLedger turns those
 * into new bytes, and the tests unpack the result to compare dates, links, cheque targets and the
 * map from old to new record numbers. The header is record 1, so element i of a list given to a
 * helper becomes record i + 2. The tests share no state; each builds its own input.
 */
#include "common/ledger_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/transactions.h"

namespace talmero {
namespace {

// An amount of 0 cents makes a transaction that the compaction drops, and a link of 0 keeps it out
// of the pairing. The text is the date, padded and cut to exactly 30 characters.
TransactionRecord T(const std::string& date, std::int64_t cents, int link = 0) {
  TransactionRecord t;
  t.Date = date;
  t.Text = (date + std::string(30, ' ')).substr(0, 30);
  t.Amount = Amount::FromCents(cents);
  t.Account = 1;
  t.Link = link;
  return t;
}

// LastRecord counts the header too, so three transactions give 4. The password must not be longer
// than the header's Password array, which is filled by index.
std::vector<std::uint8_t> Accs(const std::vector<TransactionRecord>& transactions, const std::string& password = "PASS") {
  TransactionHeader header;
  header.LastRecord = static_cast<int>(transactions.size()) + 1;
  for (std::size_t i = 0; i < password.size(); ++i) header.Password[i] = static_cast<std::uint8_t>(password[i]);
  const auto packed = PackTransactionHeader(header);
  std::vector<std::uint8_t> bytes(packed.begin(), packed.end());
  for (const TransactionRecord& t : transactions) {
    const auto record = PackTransaction(t);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Targets are record numbers in the old accs.dta. Each entry gets its own letter, starting at 'A',
// so a test can tell which entries survived after their TransactionNo has changed.
std::vector<std::uint8_t> Cheques(const std::vector<int>& targets) {
  const auto header = PackChequeHeader(static_cast<int>(targets.size()) + 1);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    ChequeEntry entry;
    entry.MainFields[0] = static_cast<std::uint8_t>('A' + i);
    entry.TransactionNo = targets[i];
    const auto packed = PackCheque(entry);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  return bytes;
}

// Starts one record length in to skip the header; an incomplete record at the end is ignored.
std::vector<TransactionRecord> Transactions(const std::vector<std::uint8_t>& accs) {
  std::vector<TransactionRecord> out;
  for (std::size_t at = kTransactionRecordLength; at + kTransactionRecordLength <= accs.size(); at += kTransactionRecordLength)
    out.push_back(UnpackTransaction(std::span<const std::uint8_t>(accs).subspan(at, kTransactionRecordLength)));
  return out;
}

// Dropped records, sorted dates, pairs made again in sorted order, cheques
// following their transactions, and where every old record went.
TEST(SortLedger, CompactsSortsPairsAndReaddresses) {
  // Old records: 2 "150390" pair with 3; 3 "150390"; 4 deleted; 5 "010390";
  // 6 "200390" pair with 7 (shifted by the drop); 7 "200390"; 8 deleted.
  const auto accs = Accs({T("150390", -5000, 3), T("150390", 5000, 2), T("010390", 0), T("010390", 700),
                          T("200390", -100, 7), T("200390", 100, 6), T("300390", 0)});
  // Cheques: of old 5, of deleted 4, of old 2.
  const auto sorted = SortLedger(accs, Cheques({5, 4, 2}));
  EXPECT_EQ(sorted.kept, 5);
  EXPECT_EQ(sorted.dropped, 3);  // two zero amounts and the read past the end
  EXPECT_FALSE(sorted.lone_link);
  const std::vector<TransactionRecord> out = Transactions(sorted.transactions);
  ASSERT_EQ(out.size(), 5u);
  const std::vector<std::string> dates = {"010390", "150390", "150390", "200390", "200390"};
  // The unlinked transaction takes record 2, so the pairs fall on records 3 and 4 and on 5 and 6,
  // each half pointing at the other.
  const std::vector<int> links = {0, 4, 3, 6, 5};
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].Date, dates[i]) << i;
    EXPECT_EQ(out[i].Link, links[i]) << i;
  }
  EXPECT_EQ(UnpackTransactionHeader(sorted.transactions).LastRecord, 6);
  EXPECT_EQ(UnpackTransactionHeader(sorted.transactions).Password, UnpackTransactionHeader(accs).Password);
  EXPECT_EQ(std::string(sorted.transactions.begin() + 12, sorted.transactions.begin() + 54), std::string(42, '*'));
  // Old record 5 is compacted to 4 and then sorted to 2; old record 2 keeps its number in the
  // compaction and is sorted to 3. The index runs to 9, the read past the end.
  const std::vector<int> new_record = {0, 0, 3, 4, 0, 2, 5, 6, 0, 0};
  EXPECT_EQ(sorted.new_record, new_record);
  ASSERT_TRUE(sorted.cheques.has_value());
  const std::vector<std::uint8_t>& cheques = *sorted.cheques;
  // Entry 'B' pointed at deleted record 4, so 'C' moves up into its place and LastRecord falls
  // from 4 to 3.
  EXPECT_EQ(GetInt16(cheques, 0), 3);
  EXPECT_EQ(UnpackCheque(std::span(cheques).subspan(10, 10)).TransactionNo, 2);
  EXPECT_EQ(UnpackCheque(std::span(cheques).subspan(10, 10)).MainFields[0], 'A');
  EXPECT_EQ(UnpackCheque(std::span(cheques).subspan(20, 10)).TransactionNo, 3);
  EXPECT_EQ(UnpackCheque(std::span(cheques).subspan(20, 10)).MainFields[0], 'C');
}

// A cheque file that comes out byte for byte the same is reported as nullopt, just like having no
// cheques. In the third case the cheque's transaction moves from record 2 to 3, so a new file is
// due.
TEST(SortLedger, AnOddLinkedOneIsLeftOverAndNothingChangedIsNoNewChequeFile) {
  const struct {
    const char* name;
    std::vector<TransactionRecord> transactions;
    std::vector<int> cheques;  // empty: no chqnos.dta at all
    bool lone_link;
    bool new_cheques;
  } cases[] = {
      {"three linked", {T("010390", 1, 3), T("010390", -1, 2), T("020390", 5, 9)}, {}, true, false},
      {"in order, cheques in place", {T("010390", 1), T("020390", 2)}, {2, 3}, false, false},
      {"a cheque's transaction moves", {T("020390", 1), T("010390", 2)}, {2}, false, true},
      {"header only", {}, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cheques = c.cheques.empty() ? std::vector<std::uint8_t>{} : Cheques(c.cheques);
    const auto sorted = SortLedger(Accs(c.transactions), cheques);
    EXPECT_EQ(sorted.lone_link, c.lone_link);
    EXPECT_EQ(sorted.cheques.has_value(), c.new_cheques);
    // Holds because no case has a zero amount.
    EXPECT_EQ(sorted.kept, static_cast<int>(c.transactions.size()));
  }
}

// The steps come in reorder's order, the counters for the records they show
// (the first, the last, every 64th; the sort's as sorting_every says).
TEST(SortLedger, TheStepsInTheirOrder) {
  const auto accs = Accs({T("020390", 1), T("010390", 0), T("010390", 2)});
  std::string log;
  LedgerSortSteps steps;
  steps.compacting = [&log](int read, int written, int last_read) {
    log += "c" + std::to_string(read) + "/" + std::to_string(written) + "/" + std::to_string(last_read) + " ";
  };
  steps.sorting_starts = [&log] { log += "S "; };
  steps.sorting = [&log](int element, int pass, int last) {
    log += "s" + std::to_string(element) + "/" + std::to_string(pass) + "/" + std::to_string(last) + " ";
  };
  steps.writing_starts = [&log] { log += "W "; };
  steps.writing = [&log](int record, int last) { log += "w" + std::to_string(record) + "/" + std::to_string(last) + " "; };
  steps.readdressing = [&log] { log += "R"; };
  SortLedger(accs, {}, steps);
  // Read 5 is the final one, with 4 the next free record after two kept ones. Pass 1 stops before
  // the last element, so it reports only element 2; the later date in front makes two runs and so
  // a second pass.
  EXPECT_EQ(log, "c2/2/5 c5/4/5 S s2/1/3 s2/2/3 s3/2/3 W w2/3 w3/3 ");
  log.clear();
  SortLedger(accs, Cheques({2}), steps);
  EXPECT_EQ(log.back(), 'R');
}

// The counting sort of six-digit keys against the merges it stands in for:
// the same order, passes and progress calls, on tables of every shape
// (empty, one element, in order, reversed, few runs, many equal keys, random).
TEST(SortDigitKeyTable, GivesWhatTheMergesGive) {
  // The fixed seed gives the same tables on every run.
  std::mt19937 random(61);
  for (int shape = 0; shape < 8; ++shape) {
    SCOPED_TRACE("shape " + std::to_string(shape));
    // n is the number of the last element, and elements start at 2, so 1 is an empty table and 2 a
    // single element.
    const int n = shape == 0 ? 1 : shape == 1 ? 2 : shape == 2 ? 3 : 3000;
    std::vector<std::uint32_t> keys(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 2; i <= n; ++i) {
      std::uint32_t key = static_cast<std::uint32_t>(random() % 1000000);
      if (shape == 3) key = static_cast<std::uint32_t>(i);
      // Falling keys make each of the 2999 elements a run of its own, which takes 13 passes.
      if (shape == 4) key = static_cast<std::uint32_t>(1000000 - i);
      // The keys drop at 700, 1400, 1501, 2100 and 2800, giving six runs and four passes.
      if (shape == 5) key = static_cast<std::uint32_t>(i % 700 + (i > 1500 ? 0 : 500));
      if (shape == 6) key = static_cast<std::uint32_t>(random() % 3) * 495615u;
      keys[static_cast<std::size_t>(i)] = key;
    }
    // These keys stay below 2^24, so a float holds them exactly and both sorts compare equal
    // values.
    std::vector<float> floats(keys.begin(), keys.end());
    std::vector<int> merged(keys.size()), counted(keys.size());
    for (int i = 2; i <= n; ++i) merged[static_cast<std::size_t>(i)] = counted[static_cast<std::size_t>(i)] = i;
    std::vector<std::pair<int, int>> merged_calls, counted_calls;
    const int merged_passes =
        SortKeyTable(floats, merged, [&](int element, int pass) { merged_calls.emplace_back(element, pass); });
    const int counted_passes =
        SortDigitKeyTable(keys, counted, [&](int element, int pass) { counted_calls.emplace_back(element, pass); });
    EXPECT_EQ(counted, merged);
    EXPECT_EQ(counted_passes, merged_passes);
    EXPECT_EQ(counted_calls, merged_calls);
  }
}

}  // namespace
}  // namespace talmero
