/*
 * Builds reproducible transaction and cheque files from one seeded generator, and compares whole
 * directories byte by byte. MakeSample first makes entries, then orders them, then gives out
 * record numbers and links, then applies damage, and last draws the cheques and encodes both
 * files. The draws share one random sequence, so adding, removing or moving one changes what
 * follows for the same seed.
 */
#include "testing/transaction_samples.h"

#include <algorithm>
#include <random>

#include "common/bytes.h"

namespace talmero::testing {

namespace {

// Holds for 0 to 99 only: 7 gives "07".
std::string TwoDigits(int n) { return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

// Distinct ddmmyy dates from 1998 to 2001, so that the two-digit years pass 99/00.
std::vector<std::string> DatePool(std::mt19937& random, int count) {
  // Repeated dates are dropped and the draws stop at four times count, so the pool may come out
  // smaller than asked. With count at least 1 it is never empty, as the first draw is always new.
  std::vector<std::string> pool;
  std::uniform_int_distribution<int> day(1, 28), month(1, 12), year(0, 3);
  for (int i = 0; i < count * 4 && static_cast<int>(pool.size()) < count; ++i) {
    // Days stop at 28 to suit every month; year 3 gives (98 + 3) % 100 = 1, written "01".
    const std::string date = TwoDigits(day(random)) + TwoDigits(month(random)) + TwoDigits((98 + year(random)) % 100);
    if (std::find(pool.begin(), pool.end(), date) == pool.end()) pool.push_back(date);
  }
  return pool;
}

// The unit that sorting and shuffling move, which keeps the halves of a pair next to each other.
struct Entry {
  std::vector<TransactionRecord> records;  // one, or the two halves of a linked pair
};

}  // namespace

std::vector<std::uint8_t> TransactionFileBytes(const TransactionHeader& header,
                                               const std::vector<TransactionRecord>& records) {
  return TransactionFile::Bytes(header, records);
}

Directory Snapshot(FileSystem& files) {
  Directory snapshot;
  for (const std::string& name : files.ListFiles(".")) snapshot[name] = ReadWholeFile(files, name);
  return snapshot;
}

::testing::AssertionResult SameFiles(const Directory& actual, const Directory& expected) {
  // Differences are collected over all files, so one failure names them all.
  std::string differences;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      differences += " missing " + name + ";";
      continue;
    }
    if (found->second == bytes) continue;
    // If one file is the start of the other, this stops at the shorter length: 10 bytes against 12
    // reports byte 10.
    std::size_t at = 0;
    while (at < bytes.size() && at < found->second.size() && bytes[at] == found->second[at]) ++at;
    differences += " " + name + " differs at byte " + std::to_string(at) + " (length " +
                   std::to_string(found->second.size()) + ", expected " + std::to_string(bytes.size()) + ");";
  }
  for (const auto& [name, bytes] : actual)
    if (!expected.contains(name)) differences += " unexpected " + name + ";";
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "files differ:" << differences;
}

SampleFiles MakeSample(const SampleOptions& options) {
  std::mt19937 random(options.seed);
  auto percent = [&random](int p) { return static_cast<int>(random() % 100) < p; };
  // Gives 0 to n - 1; n must be above zero.
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> dates = DatePool(random, std::max(options.dates, 1));
  // Record 1 is the header, which leaves one number fewer for transactions.
  const int wanted = std::clamp(options.transactions, 0, kMaxRecordNumber - 1);

  std::vector<Entry> entries;
  int count = 0;
  while (count < wanted) {
    const std::string& date = dates[static_cast<std::size_t>(below(static_cast<int>(dates.size())))];
    TransactionRecord t;
    t.Date = date;
    // Numbered in order of creation, so after ordering the number in the text need not match the
    // record.
    std::string text = "Entry " + std::to_string(count + 2) + " \x9C";
    t.Text = text + std::string(30 - text.size(), ' ');
    // Setting the lowest bit makes the amount odd, so 0 becomes 1 and zero amounts come only from
    // zero_amount_percent.
    t.Amount = Amount::FromCents(percent(options.zero_amount_percent) ? 0 : (below(100000) - 50000) | 1);
    t.Account = 1 + below(14);
    // A pair is made only while two places remain, so the total is exactly wanted.
    if (count + 2 <= wanted && percent(options.linked_percent)) {
      TransactionRecord other = t;
      t.Category = 0;
      other.Category = 0;
      // Never the same account: from 14, the offsets 0 to 12 give 1 to 13.
      other.Account = 1 + (t.Account + below(13)) % 14;
      other.Amount = -t.Amount;
      entries.push_back({{t, other}});
      count += 2;
    } else {
      t.Category = percent(15) ? 0 : 1 + below(30);
      entries.push_back({{t}});
      count += 1;
    }
  }

  auto before = [](const Entry& a, const Entry& b) {
    return SortKey(a.records.front().Date) < SortKey(b.records.front().Date);
  };
  switch (options.order) {
    case SampleOrder::kSorted:
      std::stable_sort(entries.begin(), entries.end(), before);
      break;
    case SampleOrder::kReversed:
      std::stable_sort(entries.begin(), entries.end(), before);
      // Entries of equal date are reversed too, but the halves inside a pair keep their order.
      std::reverse(entries.begin(), entries.end());
      break;
    case SampleOrder::kRandom:
      std::shuffle(entries.begin(), entries.end(), random);
      break;
  }

  SampleFiles sample;
  for (Entry& entry : entries) {
    // Links are record numbers, so they wait until the order is final. A pair placed first gets
    // records 2 and 3, linked as 3 and 2.
    const int first = static_cast<int>(sample.transactions.size()) + 2;
    if (entry.records.size() == 2) {
      entry.records[0].Link = first + 1;
      entry.records[1].Link = first;
    }
    for (TransactionRecord& t : entry.records) sample.transactions.push_back(t);
  }
  const int last = static_cast<int>(sample.transactions.size()) + 1;

  // Each kind of damage is drawn separately, so one record can have several.
  if (options.damaged) {
    static const int kBadAccounts[] = {0, 15, -3, 200, 32767};
    static const int kBadCategories[] = {31, -1, 99, -32768};
    static const char* const kBadDates[] = {"  0190", "AB1299", "3112 9", "1.0399", "-10199", "0101+0", "99"};
    for (std::size_t i = 0; i < sample.transactions.size(); ++i) {
      TransactionRecord& t = sample.transactions[i];
      const int record = static_cast<int>(i) + 2;
      if (percent(4)) t.Account = kBadAccounts[below(5)];
      if (percent(4)) t.Category = kBadCategories[below(4)];
      if (percent(4)) {
        t.Date = kBadDates[below(7)];
        // Pads the short "99" to the six characters of a date.
        t.Date.resize(6, ' ');
      }
      if (percent(1)) t.Date = std::string(6, '\0');
      // Unlinked records only: a far number, the record itself, the header or one past the end.
      if (t.Link == 0 && percent(3)) t.Link = std::vector<int>{30000, record, 1, last + 1}[static_cast<std::size_t>(below(4))];
      if (t.Link > 0 && percent(5)) t.Amount = Amount();  // one half deleted: the other is left alone
    }
  }

  // Outstanding cheques: payments, now and then damaged.
  std::vector<ChequeEntry> cheques;
  // Without transactions there is nothing to draw from, and below(0) would divide by zero.
  for (int c = 0; c < options.cheques && !sample.transactions.empty(); ++c) {
    ChequeEntry entry;
    for (auto& b : entry.MainFields) b = static_cast<std::uint8_t>(random());
    entry.TransactionNo = 2 + below(static_cast<int>(sample.transactions.size()));
    if (options.damaged && percent(20)) {
      // The last choice repeats the previous cheque's transaction, or takes record 2 for the first
      // cheque.
      const int choices[] = {0, 1, -5, 30000, last + 1, cheques.empty() ? 2 : cheques.back().TransactionNo};
      entry.TransactionNo = choices[below(6)];
    }
    cheques.push_back(entry);
  }

  TransactionHeader header;
  header.LastRecord = last;
  header.Password = {'i', 'j', 't', 'y', ' ', ' ', ' ', ' '};
  sample.accs = TransactionFileBytes(header, sample.transactions);
  sample.chqnos = ChequeFile::Bytes(cheques);
  return sample;
}

}  // namespace talmero::testing
