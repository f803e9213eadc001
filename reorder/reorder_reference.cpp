/*
 * Sorts accs.dta by date directly on the files, record by record, holding only cheque numbers,
 * keys and positions in memory. Compaction first closes the gaps left by zero-amount records and
 * renumbers links and the cheque table to match. The sort then moves only keys and positions, and
 * the position table drives both the sorted copy and the cheque re-addressing. The index set is
 * deleted at the start and rebuilt last, from the new record numbers.
 */
#include "reorder/reorder_reference.h"

#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/ledger_index.h"
#include "common/transactions.h"

namespace talmero {

namespace {

constexpr char kSortedCopy[] = "accs2.dta";

}  // namespace

ReferenceSortOutcome ReorderOnDisk(FileSystem& files) {
  ReferenceSortOutcome outcome;
  DeleteIndexFiles(files);

  // The cheque table: element i is the TransactionNo of entry i.
  RecordFile cheques = files.OpenRecords(kChequesFile, OpenMode::kReadWrite, kChequeRecordLength);
  const int count = LastRecordOf(cheques.Read(1));
  const bool have_cheques = count >= 1;
  std::vector<int> table(have_cheques ? static_cast<std::size_t>(count) + 1 : 0);
  for (int i = 2; i <= count; ++i) table[static_cast<std::size_t>(i)] = UnpackCheque(cheques.Read(i)).TransactionNo;

  // Compaction in place, reading until a read reaches the end of the file.
  RecordFile accs = files.OpenRecords(kTransactionsFile, OpenMode::kReadWrite, kTransactionRecordLength);
  TransactionHeader header = UnpackTransactionHeader(accs.Read(1));
  int r = 2, w = 2;
  for (;;) {
    // The zero fill makes a read past the end look like a zero-amount record, which is dropped; a
    // part record is still handled before the loop ends.
    std::vector<std::uint8_t> bytes(kTransactionRecordLength, 0);
    const std::size_t got = accs.file().ReadAt(static_cast<std::uint64_t>(r - 1) * kTransactionRecordLength, bytes);
    TransactionRecord t = UnpackTransaction(bytes);
    // Links shift by the records dropped so far: at r = 5 and w = 4, a link to 6 becomes 5.
    if (t.Link > 0) t.Link -= r - w;
    if (have_cheques) {
      for (int i = 2; i <= count; ++i) {
        if (table[static_cast<std::size_t>(i)] != r) continue;
        // Zero marks the cheque for removal. A changed element cannot match again, as w never
        // exceeds r and r only grows.
        table[static_cast<std::size_t>(i)] = t.Amount.units() == 0 ? 0 : w;
        break;
      }
    }
    if (t.Amount.units() != 0) {
      accs.Write(w, PackTransaction(t));
      ++w;
    }
    ++r;
    if (got < bytes.size()) break;
  }
  const int last = w - 1;
  header.LastRecord = last;
  accs.Write(1, PackTransactionHeader(header));
  accs.Close();

  // The key and position tables, and the cocktail sort.
  accs = files.OpenRecords(kTransactionsFile, OpenMode::kReadWrite, kTransactionRecordLength);
  std::vector<float> key(static_cast<std::size_t>(last) + 1);
  std::vector<int> position(static_cast<std::size_t>(last) + 1);
  for (int i = 2; i <= last; ++i) {
    key[static_cast<std::size_t>(i)] = static_cast<float>(SortKey(UnpackTransaction(accs.Read(i)).Date));
    position[static_cast<std::size_t>(i)] = i;
  }
  auto exchange = [&](int a, int b) {
    std::swap(key[static_cast<std::size_t>(a)], key[static_cast<std::size_t>(b)]);
    std::swap(position[static_cast<std::size_t>(a)], position[static_cast<std::size_t>(b)]);
  };
  auto k = [&](int i) { return key[static_cast<std::size_t>(i)]; };
  bool swapped = true;
  int lo = 2, hi = last;
  for (;;) {
    if (!swapped) break;
    swapped = false;
    ++outcome.passes;
    // The strict comparison of neighbours keeps equal keys in file order. Keys 3, 1, 2 become 1,
    // 2, 3 in this pass; the backward pass then swaps nothing, ending the sort after two passes.
    for (int i = lo; i <= hi - 1; ++i)
      if (k(i + 1) < k(i)) {
        exchange(i, i + 1);
        swapped = true;
      }
    --hi;
    if (!swapped) break;
    swapped = false;
    ++outcome.passes;
    for (int i = hi; i >= lo + 1; --i)
      if (k(i) < k(i - 1)) {
        exchange(i, i - 1);
        swapped = true;
      }
    ++lo;
  }

  // The sorted copy, the linked transactions paired off two by two.
  RecordFile copy = files.OpenRecords(kSortedCopy, OpenMode::kCreate, kTransactionRecordLength);
  bool pair = false;
  for (int i = 2; i <= last; ++i) {
    TransactionRecord t = UnpackTransaction(accs.Read(position[static_cast<std::size_t>(i)]));
    // The old value only tells that a record is linked; partners must be neighbours here, so
    // linked records 7 and 8 get links 8 and 7.
    if (t.Link > 0 && pair) {
      t.Link = i - 1;
      pair = false;
    } else if (t.Link > 0) {
      t.Link = i + 1 <= kMaxRecordNumber ? i + 1 : 0;
      pair = true;
    }
    copy.Write(i, PackTransaction(t));
  }
  copy.Write(1, PackTransactionHeader(header));
  copy.Close();

  // The cheques re-addressed and compacted in place.
  if (have_cheques) {
    for (int i = 2; i <= count; ++i) {
      int& element = table[static_cast<std::size_t>(i)];
      for (int j = 2; j <= last; ++j)
        if (position[static_cast<std::size_t>(j)] == element) {
          // The search must stop here, as element now holds a new number that a later position
          // could match: with position[3] = 5 and position[6] = 3, 5 must become 3, not 6.
          element = j;
          break;
        }
    }
    int out = 2;
    for (int i = 2; i <= count; ++i) {
      if (table[static_cast<std::size_t>(i)] == 0) continue;
      std::vector<std::uint8_t> entry = cheques.Read(i);
      PutInt16(entry, 6, table[static_cast<std::size_t>(i)]);
      // out never passes i, so no entry is overwritten before it is read.
      cheques.Write(out++, entry);
    }
    std::vector<std::uint8_t> head = cheques.Read(1);
    PutInt16(head, 0, out - 1);
    cheques.Write(1, head);
  }
  cheques.Close();
  accs.Close();
  files.Remove(kTransactionsFile);
  files.Rename(kSortedCopy, kTransactionsFile);

  // The index set, by appends in record order.
  CreateEmptyIndexFiles(files, IndexKind::kAccount);
  CreateEmptyIndexFiles(files, IndexKind::kCategory);
  accs = files.OpenRecords(kTransactionsFile, OpenMode::kReadWrite, kTransactionRecordLength);
  for (int i = 2; i <= last; ++i) {
    const TransactionRecord t = UnpackTransaction(accs.Read(i));
    bool complete = true;
    if (HasAccountIndex(t.Account))
      AppendIndexEntry(files, AccountIndexOf(t.Account), i, t.Date);
    else
      complete = false;
    // Category 0 needs no entry, and a record lacking both indexes counts once.
    if (HasCategoryIndex(t.Category))
      AppendIndexEntry(files, CategoryIndexOf(t.Category), i, t.Date);
    else if (t.Category != 0)
      complete = false;
    if (!complete) ++outcome.left_out;
  }
  accs.Close();
  return outcome;
}

}  // namespace talmero
