/*
 * Makes repeatable sets of accounts and writes them out as data files. GeneratedSet fills a
 * SampleSet from a seeded generator; WriteSampleSet turns a SampleSet, generated or filled in by
 * hand, into an AccountSet to be written. Links and cheques hold record numbers, which are the
 * index in the transactions plus 2.
 */
#include "testing/sample_set.h"

#include <algorithm>

#include "common/account_set.h"
#include "common/settings.h"
#include "testing/settings_file.h"

namespace talmero {

namespace {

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
  AccountSet accounts;
  const std::vector<std::uint8_t> settings = testing::SettingsFile();
  // The count comes from the destination, so SettingsFile must give at least that many bytes.
  std::copy_n(settings.begin(), accounts.settings.size(), accounts.settings.begin());
  accounts.year = YearFile{set.year_label, set.start_date};
  accounts.headings.names = set.headings;
  accounts.start_balances = set.start_balances;
  accounts.header.Password.fill(' ');
  accounts.transactions = set.transactions;
  for (int transaction : set.cheques) {
    ChequeEntry entry;
    entry.TransactionNo = transaction;
    accounts.cheques.push_back(entry);
  }
  WriteAccountSet(files, accounts, Durability::kUnsynced);
}

SampleSet GeneratedSet(int count, std::uint32_t seed) {
  SampleSet set;
  for (int n = 1; n <= kHeadings; ++n)
    set.headings[static_cast<std::size_t>(n - 1)] = (n <= kAccounts ? "Account " + std::to_string(n)
                                                                     : "Category " + std::to_string(n - kAccounts));
  for (int a = 1; a <= kAccounts; ++a) set.start_balances[static_cast<std::size_t>(a - 1)] = Amount::FromCents(a <= 7 ? 100000 * a : -50000 * a);
  // The last index, 32765, is then record 32767, the most a signed 16-bit number holds.
  count = std::clamp(count, 0, 32766);
  std::uint32_t state = seed;
  auto next = [&state](int below) {
    // Every draw moves the one shared state on, so adding or reordering a call changes the rest of
    // the set for a given seed.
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
    // Day 0 is 1 April 1999 and day 30 is 1 May; day 364, the highest, is 31 March 2000, as
    // February keeps 28 days.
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
    // A pair takes two places, so none starts on the last one. At i = 9 the halves are records 11
    // and 12, each linked to the other.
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
    // Categories 1 to 6 give positive amounts; the rest, 0 included, give negative ones.
    t.Amount = next(50) == 0 ? Amount() : Amount::FromCents((t.Category >= 1 && t.Category <= 6 ? 1 : -1) * (100 + next(200000)));
    set.transactions.push_back(t);
    // The draw comes before the sign test, so it is used up whatever the amount.
    if (next(40) == 0 && t.Amount.units() < 0) set.cheques.push_back(i + 2);
  }
  return set;
}

}  // namespace talmero
