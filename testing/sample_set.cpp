#include "testing/sample_set.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/ledger.h"
#include "common/ledger_index.h"
#include "common/settings.h"
#include "testing/settings_file.h"

namespace talmero {

namespace {

void WriteNewFile(FileSystem& files, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  auto file = files.Open(name, OpenMode::kCreate);
  file->WriteAt(0, bytes);
  file->Close();
}

template <std::size_t N>
void Append(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, N>& record) {
  out.insert(out.end(), record.begin(), record.end());
}

std::string Date(int day, int month, int year) {
  std::string text;
  for (int part : {day, month, year % 100}) {
    text += static_cast<char>('0' + part / 10);
    text += static_cast<char>('0' + part % 10);
  }
  return text;
}

}  // namespace

void WriteSampleSet(FileSystem& files, const SampleSet& set) {
  WriteNewFile(files, kSettingsFile, testing::SettingsFile());
  {
    std::vector<std::uint8_t> year(2 * kYearRecordLength);
    PutText(year, 0, kYearRecordLength, set.year_label);
    PutText(year, kYearRecordLength, kYearRecordLength, set.start_date);
    WriteNewFile(files, kYearFile, year);
  }
  {
    std::vector<std::uint8_t> heads(static_cast<std::size_t>(kHeadings) * kHeadingLength);
    for (std::size_t i = 0; i < set.headings.size(); ++i) PutText(heads, i * kHeadingLength, kHeadingLength, set.headings[i]);
    WriteNewFile(files, kHeadingsFile, heads);
  }

  // The sums as recount makes them.
  LedgerSums sums(set.start_balances);
  sums.AddAll(set.transactions);
  const Balances balances = sums.BalancesTable();
  const MonthlyAnalysis analysis = sums.MonthsTable();
  {
    std::vector<std::uint8_t> bals, anals;
    for (int n = 1; n <= kBalanceRecords; ++n) Append(bals, PackAmountRecord(balances.Record(n)));
    for (int m = 1; m <= 12; ++m)
      for (int c = 1; c <= kCategories; ++c) Append(anals, PackAmountRecord(analysis.At(m, c)));
    WriteNewFile(files, kBalancesFile, bals);
    WriteNewFile(files, kAnalysisFile, anals);
  }
  {
    TransactionHeader header;
    header.LastRecord = static_cast<int>(set.transactions.size()) + 1;
    header.Password.fill(' ');
    std::vector<std::uint8_t> accs;
    Append(accs, PackTransactionHeader(header));
    for (const TransactionRecord& t : set.transactions) Append(accs, PackTransaction(t));
    WriteNewFile(files, kTransactionsFile, accs);
  }
  {
    std::vector<std::uint8_t> chqnos(kChequeRecordLength, '*');
    PutInt16(chqnos, 0, static_cast<int>(set.cheques.size()) + 1);
    chqnos[2] = chqnos[3] = ' ';
    for (int transaction : set.cheques) {
      ChequeEntry entry;
      entry.TransactionNo = transaction;
      Append(chqnos, PackCheque(entry));
    }
    WriteNewFile(files, kChequesFile, chqnos);
  }
  // Index files, as rebuild makes them from the transactions.
  IndexSet indexes;
  for (std::size_t i = 0; i < set.transactions.size(); ++i) {
    const TransactionRecord& t = set.transactions[i];
    indexes.Add(static_cast<int>(i) + 2, t.Date, t.Account, t.Category);
  }
  indexes.SortByDate();
  for (int a = 1; a <= kAccounts; ++a) WriteNewFile(files, AccountIndexName(a), indexes.FileBytes(IndexKind::kAccount, a));
  for (int c = 1; c <= kCategories; ++c) WriteNewFile(files, CategoryIndexName(c), indexes.FileBytes(IndexKind::kCategory, c));
}

SampleSet GeneratedSet(int count, std::uint32_t seed) {
  SampleSet set;
  for (int n = 1; n <= kHeadings; ++n)
    set.headings[static_cast<std::size_t>(n - 1)] = (n <= kAccounts ? "Account " + std::to_string(n)
                                                                     : "Category " + std::to_string(n - kAccounts));
  for (int a = 1; a <= kAccounts; ++a) set.start_balances[static_cast<std::size_t>(a - 1)] = Amount::FromCents(a <= 7 ? 100000 * a : -50000 * a);
  count = std::clamp(count, 0, 32766);
  std::uint32_t state = seed;
  auto next = [&state](int below) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>(((state >> 8) & 0xFFFFFF) % static_cast<std::uint32_t>(below));
  };
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  while (static_cast<int>(set.transactions.size()) < count) {
    const int i = static_cast<int>(set.transactions.size());
    // Mostly in date order through the year; one in eight entered late.
    int day_of_year = static_cast<int>(static_cast<long long>(i) * 365 / std::max(count, 1));
    if (next(8) == 0) day_of_year = std::max(0, day_of_year - next(60));
    int month = 4, year = 1999;
    while (day_of_year >= kDays[month - 1]) {
      day_of_year -= kDays[month - 1];
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
    const std::string date = Date(day_of_year + 1, month, year);
    TransactionRecord t;
    t.Date = date;
    t.Text = "Entry " + std::to_string(i + 2);
    if (i % 10 == 9 && i + 1 < count) {
      // A transfer: a linked pair on two accounts, in no category.
      const Amount amount = Amount::FromCents(1000 + next(100000));
      TransactionRecord a = t, b = t;
      a.Amount = -amount;
      a.Account = 1 + next(7);
      b.Amount = amount;
      b.Account = 8 + next(7);
      a.Link = i + 3;
      b.Link = i + 2;
      set.transactions.push_back(a);
      set.transactions.push_back(b);
      continue;
    }
    t.Account = 1 + next(kAccounts);
    t.Category = next(kCategories + 1);
    t.Amount = next(50) == 0 ? Amount() : Amount::FromCents((t.Category >= 1 && t.Category <= 6 ? 1 : -1) * (100 + next(200000)));
    set.transactions.push_back(t);
    if (next(40) == 0 && t.Amount.units() < 0) set.cheques.push_back(i + 2);
  }
  return set;
}

}  // namespace talmero
