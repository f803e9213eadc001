// The ledger's rule for sorting the transactions, as reorder applies it: the
// logically deleted transactions (amount 0) dropped, the others put into date
// order, the linked ones paired off again two by two, the outstanding cheques
// re-addressed to the new record numbers. One pure function from the bytes of
// accs.dta and chqnos.dta to the bytes of the new files: reorder writes what it
// gives, check asks it whether reorder would pair the links as they belong,
// and a repair that shows what it would change reads the record moves from it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace talmero {

// The steps of a long piece of work that a progress counter shows: the
// first, the last and every 64th. The progress steps of the ledger's work
// are called for these only.
constexpr bool ProgressShown(int n, int first, int last) { return n == first || n == last || n % 64 == 0; }

// What a program shows while the transactions are sorted. Each is called,
// when set, for every step; the caller decides how often to draw.
struct LedgerSortSteps {
  // Record read of the compaction is handled, written being the record it
  // goes to when kept; last_read is the number of the final read (the one
  // that reaches the end of the file). For the reads ProgressShown names.
  std::function<void(int read, int written, int last_read)> compacting;
  std::function<void()> sorting_starts;  // before the first sort pass
  // Element is handled in a pass; last is the last element of the table.
  // Called for the first and the last element of each pass and for every
  // element whose number is a multiple of sorting_every (a power of two;
  // 1: every element).
  std::function<void(int element, int pass, int last)> sorting;
  int sorting_every = 1;
  std::function<void()> writing_starts;  // before the first record of the sorted copy
  std::function<void(int record, int last)> writing;  // for the records ProgressShown names
  std::function<void()> readdressing;  // before the cheques are re-addressed (only when there are any)
};

struct SortedLedger {
  // The new accs.dta: the header (LastRecord, the old password, 42
  // asterisks) and the kept transactions in date order.
  std::vector<std::uint8_t> transactions;
  // The new chqnos.dta: the entries of dropped transactions removed, the
  // others pointing at the new record numbers, only LastRecord of the header
  // changed; nullopt when there are no cheques or the file stays as it is.
  std::optional<std::vector<std::uint8_t>> cheques;
  int kept = 0;     // transactions in the new accs.dta (its LastRecord - 1)
  int dropped = 0;  // records read and dropped (zero amounts, the empty read at the end included)
  int passes = 0;   // passes of the sort (SortKeyTable)
  // new_record[r]: the record of the new accs.dta that holds record r of the
  // old one; 0 for a dropped record. Indexes 0 to the final read.
  std::vector<int> new_record;
  // A linked transaction was left over when the linked ones were paired
  // off: an odd number of them (written pointing behind it, or, in the
  // largest record number, as not linked).
  bool lone_link = false;
};

// The sort, step by step as reorder makes it:
// - compaction: records 2, 3, ... of accs until a read reaches the end of the
//   file (the header's LastRecord is not consulted; the read past the end is
//   an all-zero record, dropped with the other zero amounts); a Link greater
//   than 0 is lowered by the records dropped in front of it; the filler of a
//   kept record is written as blanks; the first cheque entry that points at a
//   record follows it (0 when it is dropped);
// - the kept transactions in ascending SortKey of their dates, held as 4-byte
//   floats, equal keys keeping their order (SortKeyTable);
// - in sorted order, the transactions whose Link is greater than 0 paired off
//   two by two: the first of each two gets Link = its record + 1, the second
//   its record - 1;
// - each cheque entry re-addressed to the sorted place of its transaction;
//   entries marked 0 dropped, the others moved up, LastRecord counting them.
// A cheques file whose LastRecord is below 1 has no cheques. accs and chqnos
// must hold no more records than record numbers reach (32767); reorder
// refuses a longer file before it calls this.
SortedLedger SortLedger(std::span<const std::uint8_t> accs, std::span<const std::uint8_t> chqnos,
                        const LedgerSortSteps& steps = {});

// Sorts elements 2 to n of keys, the positions moving with them, into
// ascending order, equal keys keeping their order. Pass 1 is a forward pass
// that finds the ascending runs; on keys already in order it is the only one.
// Each further pass merges neighbouring runs two by two. progress(i, pass)
// is called as element i is handled in a pass (inlined: any callable).
// Returns the number of passes.
template <typename Progress>
int SortKeyTable(std::vector<float>& keys, std::vector<int>& positions, Progress&& progress) {
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  const int last = static_cast<int>(keys.size()) - 1;
  // Pass 1: where each ascending run starts (a key strictly below the one in
  // front of it starts a new run); the end of the table closes the list.
  std::vector<int> starts;
  if (last >= 2) starts.push_back(2);
  for (int i = 2; i <= last - 1; ++i) {
    progress(i, 1);
    if (keys[at(i + 1)] < keys[at(i)]) starts.push_back(i + 1);
  }
  starts.push_back(last + 1);
  int pass = 1;
  std::vector<float> merged_keys(keys.size());
  std::vector<int> merged_positions(positions.size());
  std::vector<int> merged_starts;
  while (starts.size() > 2) {
    ++pass;
    merged_starts.clear();
    int out = 2;
    const std::size_t runs = starts.size() - 1;
    for (std::size_t run = 0; run < runs; run += 2) {
      const int begin = starts[run], middle = starts[run + 1];
      const int end = run + 2 <= runs ? starts[run + 2] : middle;
      merged_starts.push_back(begin);
      int left = begin, right = middle;
      // While both runs have keys: the left run's key goes first unless the
      // right one is strictly smaller, so equal keys keep their order.
      while (left < middle && right < end) {
        progress(out, pass);
        const bool take_left = !(keys[at(right)] < keys[at(left)]);
        const int from = take_left ? left++ : right++;
        merged_keys[at(out)] = keys[at(from)];
        merged_positions[at(out)] = positions[at(from)];
        ++out;
      }
      // Then the rest of whichever run is left.
      for (; left < middle; ++left, ++out) {
        progress(out, pass);
        merged_keys[at(out)] = keys[at(left)];
        merged_positions[at(out)] = positions[at(left)];
      }
      for (; right < end; ++right, ++out) {
        progress(out, pass);
        merged_keys[at(out)] = keys[at(right)];
        merged_positions[at(out)] = positions[at(right)];
      }
    }
    merged_starts.push_back(last + 1);
    keys.swap(merged_keys);
    positions.swap(merged_positions);
    starts.swap(merged_starts);
  }
  return pass;
}

// The same as SortKeyTable for keys below 2^20 (every six-digit SortKey):
// the same order, the same number of passes and the same progress calls, in
// the same order, by a stable counting sort in two passes of ten bits
// instead of the merges. Pass 1 finds the ascending runs as SortKeyTable's
// does; each further pass is the one in which SortKeyTable would merge the
// runs two by two, and reports its elements in turn.
template <typename Progress>
int SortDigitKeyTable(const std::vector<std::uint32_t>& keys, std::vector<int>& positions, Progress&& progress) {
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  const int last = static_cast<int>(keys.size()) - 1;
  std::size_t runs = last >= 2 ? 1 : 0;
  for (int i = 2; i <= last - 1; ++i) {
    progress(i, 1);
    if (keys[at(i + 1)] < keys[at(i)]) ++runs;
  }
  int passes = 1;
  for (std::size_t left = runs; left > 1; left = (left + 1) / 2) ++passes;
  if (passes == 1) return 1;
  // Elements 2 to last, by key, equal keys in their order.
  constexpr std::uint32_t kBits = 10, kBuckets = 1u << kBits;
  std::vector<int> order(at(last) - 1), moved(order.size());
  for (int i = 2; i <= last; ++i) order[at(i - 2)] = i;
  for (std::uint32_t shift : {0u, kBits}) {
    std::array<std::uint32_t, kBuckets + 1> start{};
    for (const int i : order) ++start[((keys[at(i)] >> shift) & (kBuckets - 1)) + 1];
    for (std::uint32_t b = 1; b <= kBuckets; ++b) start[b] += start[b - 1];
    for (const int i : order) moved[start[(keys[at(i)] >> shift) & (kBuckets - 1)]++] = i;
    order.swap(moved);
  }
  std::vector<int> sorted(positions.size(), 0);
  for (int out = 2; out <= last; ++out) sorted[at(out)] = positions[at(order[at(out - 2)])];
  positions.swap(sorted);
  for (int pass = 2; pass <= passes; ++pass)
    for (int out = 2; out <= last; ++out) progress(out, pass);
  return passes;
}

}  // namespace talmero
