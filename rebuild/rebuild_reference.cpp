/*
 * Builds the index set directly on the disk, one entry at a time. For each transaction up to two
 * index files are opened, extended by one entry, put in order and closed. Moving the new entry
 * forward until it meets a date that is not later is enough, because each file starts empty and is
 * in order again after each append.
 */
#include "rebuild/rebuild_reference.h"

#include <array>
#include <string>

#include "common/ledger_index.h"
#include "common/transactions.h"

namespace talmero {

namespace {

// Moves the entry just appended at record e towards the front while its key
// is strictly less than the key of the entry in front of it.
void MoveIntoPlace(RecordFile& index, int e, IndexKind kind) {
  int moves = 0;
  int p = e - 1;
  for (;;) {
    const IndexEntry entry = UnpackIndexEntry(index.Read(e - moves));
    // Record 1 is the header, so an entry that has reached record 2 is already the first.
    if (p == 1) return;
    const IndexEntry front = UnpackIndexEntry(index.Read(p));
    // Equal dates stop the move as well, so they stay in the order of their transactions.
    if (!DateBefore(kind, entry.Date, front.Date)) return;
    index.Write(e - moves, PackIndexEntry(front));
    index.Write(e - moves - 1, PackIndexEntry(entry));
    ++moves;
    --p;
  }
}

void AppendAndMove(FileSystem& files, const std::string& name, IndexKind kind, int r, const std::string& date) {
  RecordFile index = files.OpenRecords(name, OpenMode::kReadWrite, kIndexRecordLength);
  const int e = AppendIndexEntry(index, r, date);
  MoveIntoPlace(index, e, kind);
  index.Close();
}

}  // namespace

int RebuildIndexesOnDisk(FileSystem& files) {
  DeleteIndexFiles(files);
  CreateEmptyIndexFiles(files, IndexKind::kAccount);
  CreateEmptyIndexFiles(files, IndexKind::kCategory);
  RecordFile accs = files.OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
  const int last = LastRecordOf(accs.Read(1));
  int left_out = 0;
  for (int r = 2; r <= last; ++r) {
    const TransactionRecord t = UnpackTransaction(accs.Read(r));
    bool complete = true;
    if (HasAccountIndex(t.Account))
      AppendAndMove(files, AccountIndexOf(t.Account), IndexKind::kAccount, r, t.Date);
    else
      complete = false;
    if (HasCategoryIndex(t.Category))
      AppendAndMove(files, CategoryIndexOf(t.Category), IndexKind::kCategory, r, t.Date);
    else if (t.Category != 0)
      complete = false;
    // Counted once, even when both the account and the category entry are missing.
    if (!complete) ++left_out;
  }
  accs.Close();
  return left_out;
}

}  // namespace talmero
