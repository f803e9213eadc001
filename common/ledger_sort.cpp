#include "common/ledger_sort.h"

#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "common/record_image.h"
#include "common/transactions.h"

namespace talmero {

namespace {

namespace field = transaction_field;

using Record = std::array<std::uint8_t, kTransactionRecordLength>;

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The SortKey of a date of six digits, the yymmdd number read straight from
// them (what SortKey gives for them, and what a 4-byte float holds exactly);
// false for any other date text.
bool DigitKey(std::string_view date, std::uint32_t& key) {
  key = 0;
  for (std::size_t at : {4, 5, 2, 3, 0, 1}) {
    const char ch = date[at];
    if (ch < '0' || ch > '9') return false;
    key = key * 10 + static_cast<std::uint32_t>(ch - '0');
  }
  return true;
}

// The cheque table of chqnos.dta.
struct ChequeTable {
  int count = 0;  // its LastRecord; below 1: no cheques, the file is left as it is
  // Element i: the TransactionNo of entry i, re-addressed as the
  // transactions move; 0 marks an entry to be dropped.
  std::vector<int> table;
  // first_entry[r]: the first entry that points at record r, the one the
  // compaction re-addresses when it reaches r (an element it has changed can
  // never equal a later r, so it is the first of the original values).
  std::vector<int> first_entry;
  bool any() const { return count >= 1; }
};

ChequeTable LoadCheques(const RecordImage& image) {
  ChequeTable cheques;
  cheques.count = LastRecordOf(image.Record<kChequeRecordLength>(1));
  if (!cheques.any()) return cheques;
  cheques.table.assign(At(cheques.count) + 1, 0);
  cheques.first_entry.assign(At(kMaxRecordNumber) + 2, 0);
  for (int i = 2; i <= cheques.count; ++i) {
    const int target = GetInt16(image.Record<kChequeRecordLength>(i), kChequeTransactionNoOffset);
    cheques.table[At(i)] = target;
    if (target >= 2 && target <= kMaxRecordNumber + 1 && cheques.first_entry[At(target)] == 0)
      cheques.first_entry[At(target)] = i;
  }
  return cheques;
}

// The transactions kept by the compaction.
struct Compacted {
  std::vector<std::uint8_t> records;  // records 2 to last, one behind the other
  int last = 1;                       // the new LastRecord
  std::array<std::uint8_t, kPasswordLength> password{};
};

Compacted Compact(std::span<const std::uint8_t> accs, ChequeTable& cheques, const LedgerSortSteps& steps,
                  SortedLedger& out) {
  Compacted kept;
  Record header{};  // what lies past the end of the file reads as zero bytes
  std::copy_n(accs.begin(), std::min<std::size_t>(accs.size(), kTransactionRecordLength), header.begin());
  kept.password = UnpackTransactionHeader(header).Password;
  kept.records.reserve(accs.size());
  const int final_read = std::max(static_cast<int>(accs.size() / kTransactionRecordLength) + 1, 2);
  out.new_record.assign(At(final_read) + 1, 0);
  int r = 2, w = 2;
  for (;; ++r) {
    if (steps.compacting && ProgressShown(r, 2, final_read)) steps.compacting(r, w, final_read);
    Record record{};
    const std::size_t offset = static_cast<std::size_t>(r - 1) * kTransactionRecordLength;
    const std::size_t got = offset < accs.size() ? std::min<std::size_t>(kTransactionRecordLength, accs.size() - offset) : 0;
    std::copy_n(accs.begin() + static_cast<std::ptrdiff_t>(std::min(offset, accs.size())), got, record.begin());
    const int link = GetInt16(record, field::kLink);
    if (link > 0) PutInt16(record, field::kLink, link - (r - w));
    const bool deleted = GetInt64(record, field::kAmount) == 0;
    if (cheques.any()) {
      const int entry = cheques.first_entry[At(r)];
      if (entry != 0) cheques.table[At(entry)] = deleted ? 0 : w;
    }
    if (deleted) {
      ++out.dropped;
    } else {
      for (std::size_t filler : {field::kFiller1, field::kFiller1 + 1, field::kFiller2, field::kFiller2 + 1})
        record[filler] = ' ';
      kept.records.insert(kept.records.end(), record.begin(), record.end());
      out.new_record[At(r)] = w;  // for now the compacted place; the sorted one follows
      ++w;
    }
    if (got < kTransactionRecordLength) break;
  }
  kept.last = w - 1;
  return kept;
}

// Sorts the kept transactions and writes them as the new accs.dta, the
// linked ones paired off; returns the positions (element i: the compacted
// record at sorted place i).
std::vector<int> SortCopy(const Compacted& kept, const LedgerSortSteps& steps, SortedLedger& out) {
  const int last = kept.last;
  auto record_of = [&](int compacted) {
    return std::span<const std::uint8_t>(kept.records).subspan(At(compacted - 2) * kTransactionRecordLength,
                                                               kTransactionRecordLength);
  };
  // The keys of six-digit dates, as whole numbers, for the counting sort;
  // any other date text sorts all by the merges on 4-byte floats.
  std::vector<std::uint32_t> digit_keys(At(last) + 1, 0);
  bool all_digits = true;
  for (int i = 2; i <= last && all_digits; ++i) all_digits = DigitKey(DateOf(record_of(i)), digit_keys[At(i)]);
  std::vector<int> positions(At(last) + 1, 0);
  for (int i = 2; i <= last; ++i) positions[At(i)] = i;
  if (steps.sorting_starts) steps.sorting_starts();
  const int mask = std::max(steps.sorting_every, 1) - 1;
  auto progress = [&steps, last, mask](int element, int pass) {
    // Pass 1 ends at the element before the last one.
    if (steps.sorting && ((element & mask) == 0 || element == 2 || element == (pass == 1 ? last - 1 : last)))
      steps.sorting(element, pass, last);
  };
  if (all_digits) {
    out.passes = SortDigitKeyTable(digit_keys, positions, progress);
  } else {
    std::vector<float> keys(At(last) + 1);
    for (int i = 2; i <= last; ++i) keys[At(i)] = static_cast<float>(SortKey(DateOf(record_of(i))));
    out.passes = SortKeyTable(keys, positions, progress);
  }

  if (steps.writing_starts) steps.writing_starts();
  TransactionHeader header;
  header.LastRecord = last;
  header.Password = kept.password;
  const auto packed = PackTransactionHeader(header);
  std::vector<std::uint8_t>& file = out.transactions;
  file.reserve(At(last) * kTransactionRecordLength);
  file.assign(packed.begin(), packed.end());
  bool pair = false;
  for (int i = 2; i <= last; ++i) {
    if (steps.writing && ProgressShown(i, 2, last)) steps.writing(i, last);
    const std::size_t offset = file.size();
    const auto record = record_of(positions[At(i)]);
    file.insert(file.end(), record.begin(), record.end());
    const std::span<std::uint8_t> placed(file.data() + offset, kTransactionRecordLength);
    if (GetInt16(placed, field::kLink) > 0) {
      // A lone linked record in the very last place would point past the
      // largest record number; it is then written as not linked.
      PutInt16(placed, field::kLink, pair ? i - 1 : (i + 1 <= kMaxRecordNumber ? i + 1 : 0));
      pair = !pair;
    }
  }
  out.lone_link = pair;
  return positions;
}

std::optional<std::vector<std::uint8_t>> ReaddressCheques(std::span<const std::uint8_t> chqnos,
                                                          const ChequeTable& cheques, const std::vector<int>& sorted_place,
                                                          int last, const LedgerSortSteps& steps) {
  if (!cheques.any()) return std::nullopt;
  if (steps.readdressing) steps.readdressing();
  RecordImage image(kChequeRecordLength, std::vector<std::uint8_t>(chqnos.begin(), chqnos.end()));
  int out = 2;
  for (int i = 2; i <= cheques.count; ++i) {
    int element = cheques.table[At(i)];
    if (element >= 2 && element <= last) element = sorted_place[At(element)];
    if (element == 0) continue;
    auto entry = image.Record<kChequeRecordLength>(i);
    PutInt16(entry, kChequeTransactionNoOffset, element);
    image.Write(out++, entry);
  }
  auto header = image.Record<kChequeRecordLength>(1);
  PutInt16(header, 0, out - 1);
  image.Write(1, header);
  if (std::equal(image.bytes().begin(), image.bytes().end(), chqnos.begin(), chqnos.end())) return std::nullopt;
  return std::move(image).Release();
}

}  // namespace

SortedLedger SortLedger(std::span<const std::uint8_t> accs, std::span<const std::uint8_t> chqnos,
                        const LedgerSortSteps& steps) {
  SortedLedger out;
  // No more records than a record number reaches (a precondition; this
  // keeps a longer file from being read past the tables).
  accs = accs.first(std::min<std::size_t>(accs.size(), static_cast<std::size_t>(kMaxRecordNumber) * kTransactionRecordLength));
  ChequeTable cheques = LoadCheques(RecordImage(kChequeRecordLength, std::vector<std::uint8_t>(chqnos.begin(), chqnos.end())));
  const Compacted kept = Compact(accs, cheques, steps, out);
  out.kept = kept.last - 1;
  const std::vector<int> positions = SortCopy(kept, steps, out);
  // The sorted place of each compacted record.
  std::vector<int> sorted_place(At(kept.last) + 1, 0);
  for (int j = 2; j <= kept.last; ++j) sorted_place[At(positions[At(j)])] = j;
  for (int& place : out.new_record)
    if (place != 0) place = sorted_place[At(place)];
  out.cheques = ReaddressCheques(chqnos, cheques, sorted_place, kept.last, steps);
  return out;
}

}  // namespace talmero
