#include "reorder/reorder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/commit_record.h"
#include "common/ledger_index.h"
#include "common/record_image.h"
#include "common/screen_kit.h"
#include "common/transactions.h"
#include "platform/error.h"

namespace talmero {

namespace {

constexpr char kSortedCopyFile[] = "accs2.dta";
constexpr char kNewChequesFile[] = "chqnos2.dta";
constexpr int kYellow = 14;
constexpr int kWhite = 15;

using Record = std::array<std::uint8_t, kTransactionRecordLength>;

// Writes the parts of a line from row, col in turn, each in its own
// foreground on NormalBack.
void Line(Context& c, int row, int col, std::initializer_list<std::pair<int, std::string_view>> parts) {
  c.screen.Locate(row, col);
  for (const auto& [fore, text] : parts) {
    c.screen.SetColour(fore, c.Settings.NormalBack);
    c.screen.Print(text);
  }
}

void BlankRow10(Context& c) { WriteAt(c, 10, 15, std::string(50, ' '), c.Settings.NormalFore, c.Settings.NormalBack); }

void ShowIntroduction(Context& c) {
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  DrawBox(c, 2, 2, 76, 24, s.NormalFore, s.NormalBack);
  WriteAt(c, 4, 31, " TRANSACTION SORT ", s.TitleFore, s.TitleBack);
  c.screen.ShowCursor();
  const char* const lines[] = {"This program sorts your data into date order",
                               "and then re-constructs all indexes. ",
                               "It also checks for logically deleted records",
                               "and removes them from the file.",
                               "The sort requires free disc space of",
                               "approximately the size of the main file ie.",
                               "ACCS.DTA.",
                               "Before use it is advisable to make a",
                               "BACKUP copy of your data in case a",
                               "power failure or other problem occurs during",
                               "the process. 250 previously unsorted records",
                               "may take about 20 minutes to sort and re-create",
                               "indexes, depending on the speed of your processor."};
  int row = 6;
  for (const char* line : lines) {
    WriteAt(c, row, row == 12 ? 32 : 18, line, c.HighlightFore, s.NormalBack);
    ++row;
  }
  WriteAt(c, 20, 23, " Enter 'Y' to continue with sort    ", s.MessageFore, s.MessageBack);
  WriteAt(c, 21, 23, " Press any other key to discontinue ", s.MessageFore, s.MessageBack);
}

void ShowClosingWindow(Context& c) {
  DrawBox(c, 8, 29, 20, 14, c.Settings.MessageFore, c.Settings.MessageBack);
  WriteAt(c, 11, 33, " Please Wait ", c.Settings.MessageFore, c.Settings.MessageBack);
}

void Reorder(Context& c) {
  StartUp(c, FunctionKeys::kAbandon);
  const SettingsRecord& s = c.Settings;
  ShowIntroduction(c);
  if (!AskYesNo(c)) {
    ShowClosingWindow(c);
    ReturnToMain(c);
  }
  WriteAt(c, 20, 23, std::string(36, ' '), s.NormalFore, s.NormalBack);
  WriteAt(c, 21, 23, std::string(36, ' '), s.NormalFore, s.NormalBack);
  DrawBox(c, 7, 10, 60, 13, s.NormalFore, s.NormalBack);
  const SortOutcome outcome = SortTransactions(c);
  Chirp(c);
  // The whole row inside the window is blanked first, so that no digit of a
  // five-digit counter stays visible beside the message.
  WriteAt(c, 10, 11, std::string(60, ' '), s.NormalFore, s.NormalBack);
  Line(c, 10, 12, {{kYellow, " Sort Completed - Press any key to return to Main Menu "}});
  if (outcome.left_out > 0) {
    const std::string note = LeftOutNote(outcome.left_out);
    WriteAt(c, 12, 11 + (60 - static_cast<int>(note.size())) / 2, note, c.HighlightFore, s.NormalBack);
  }
  WaitForKey(c);
  ShowClosingWindow(c);
  ReturnToMain(c);
}

}  // namespace

void ShowCompacting(Context& c, int read, int written) {
  const std::string r = RightAligned(read - 1, 4), w = RightAligned(written - 1, 4);
  Line(c, 10, 15, {{c.HighlightFore, " Compacting - "}, {kWhite, r}, {kYellow, " records considered "}, {kWhite, w},
                   {kYellow, " saved "}});
}

void ShowSorting(Context& c, int element, int pass) {
  const std::string i = RightAligned(element, 4), p = RightAligned(pass, 4);
  Line(c, 10, 25, {{kYellow, "Sorting record "}, {kWhite, i}, {kYellow, " - Pass "}, {kWhite, p}});
}

void ShowWriting(Context& c, int record) {
  const std::string i = RightAligned(record, 4);
  Line(c, 10, 21, {{kYellow, "Writing record "}, {kWhite, i}});
}

void ShowIndexing(Context& c, int record, int last) {
  const std::string r = " " + std::to_string(record) + " ", n = RightAligned(last, 4);
  Line(c, 10, 14, {{kYellow, " Creating Index Entries for Record No. "}, {kWhite, r}, {kYellow, " of "}, {kWhite, n}});
}

void ReorderProgress::Blank() {
  if (c_ != nullptr) BlankRow10(*c_);
}

void ReorderProgress::Readdressing() {
  if (c_ == nullptr) return;
  BlankRow10(*c_);
  Line(*c_, 10, 21, {{kYellow, "Re-addressing Outstanding Cheques File"}});
}

void ReorderProgress::Compacting(int read, int written) {
  Show(Kind::kCompacting, RightAligned(read - 1, 4), RightAligned(written - 1, 4), 29, 20, [&] { ShowCompacting(*c_, read, written); });
}

void ReorderProgress::Sorting(int element, int pass) {
  Show(Kind::kSorting, RightAligned(element, 4), RightAligned(pass, 4), 40, 8, [&] { ShowSorting(*c_, element, pass); });
}

void ReorderProgress::Writing(int record) {
  Show(Kind::kWriting, RightAligned(record, 4), "", 36, 0, [&] { ShowWriting(*c_, record); });
}

void ReorderProgress::Indexing(int record, int last) {
  Show(Kind::kIndexing, " " + std::to_string(record) + " ", RightAligned(last, 4), 53, 4,
       [&] { ShowIndexing(*c_, record, last); });
}

template <typename Draw>
void ReorderProgress::Show(Kind kind, std::string first, std::string second, int at, int gap, Draw draw) {
  if (c_ == nullptr) return;
  if (kind != kind_ || first.size() != first_.size() || second.size() != second_.size()) {
    draw();
  } else {
    c_->screen.SetColour(kWhite, c_->Settings.NormalBack);
    if (first != first_) c_->screen.PrintAt(10, at, first);
    if (second != second_) c_->screen.PrintAt(10, at + static_cast<int>(first.size()) + gap, second);
  }
  kind_ = kind;
  first_ = std::move(first);
  second_ = std::move(second);
}

int SortKeyTable(std::vector<float>& keys, std::vector<int>& positions,
                 const std::function<void(int element, int pass)>& progress) {
  const int last = static_cast<int>(keys.size()) - 1;
  auto at = [](int i) { return static_cast<std::size_t>(i); };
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
  while (starts.size() > 2) {
    ++pass;
    std::vector<int> merged_starts;
    int out = 2;
    const std::size_t runs = starts.size() - 1;
    for (std::size_t run = 0; run < runs; run += 2) {
      const int begin = starts[run], middle = starts[run + 1];
      const int end = run + 2 <= runs ? starts[run + 2] : middle;
      merged_starts.push_back(begin);
      int left = begin, right = middle;
      while (left < middle || right < end) {
        progress(out, pass);
        // The left run's key goes first unless the right one is strictly
        // smaller: equal keys keep their order.
        const bool take_left = right >= end || (left < middle && !(keys[at(right)] < keys[at(left)]));
        const int from = take_left ? left++ : right++;
        merged_keys[at(out)] = keys[at(from)];
        merged_positions[at(out)] = positions[at(from)];
        ++out;
      }
    }
    merged_starts.push_back(last + 1);
    keys.swap(merged_keys);
    positions.swap(merged_positions);
    starts.swap(merged_starts);
  }
  return pass;
}

namespace {

namespace field = transaction_field;

// The cheque table of chqnos.dta.
struct ChequeTable {
  std::vector<std::uint8_t> old_bytes;  // the file as read
  int count = 0;                        // its LastRecord; below 1: no cheques, the file is left as it is
  // Element i: the TransactionNo of entry i, re-addressed as the
  // transactions move; 0 marks an entry to be dropped.
  std::vector<int> table;
  // first_entry[r]: the first entry that points at record r, the one the
  // compaction re-addresses when it reaches r (an element it has changed can
  // never equal a later r, so it is the first of the original values).
  std::vector<int> first_entry;
  bool any() const { return count >= 1; }
};

// The transactions kept by the compaction.
struct Compacted {
  std::vector<std::uint8_t> records;  // records 2 to last, one behind the other
  int last = 1;                       // the new LastRecord
  std::array<std::uint8_t, kPasswordLength> password{};
  std::vector<int> old_record;  // element w (2 to last): the record number it had in the old file
};

// The transactions in date order, as the new accs.dta.
struct SortedCopy {
  std::vector<std::uint8_t> file;  // header and records
  std::vector<int> positions;      // element i: the compacted record number at sorted position i
  int passes = 0;
};

// Contract: a whole file of records, opened for reading and writing (an
// absent file is created empty); a file longer than record numbers reach is
// refused before anything is read into memory.
RecordImage ReadRecordFile(FileSystem& files, const char* name, int record_length) {
  RecordFile file = files.OpenRecords(name, OpenMode::kReadWrite, record_length);
  RecordImage image = RecordImage::ReadAll(file, "sort");
  file.Close();
  return image;
}

// Contract: the cheque table of chqnos.dta as read.
ChequeTable LoadCheques(RecordImage file) {
  ChequeTable cheques;
  cheques.old_bytes = std::move(file).Release();
  const RecordImage image(kChequeRecordLength, cheques.old_bytes);
  cheques.count = LastRecordOf(image.Record<kChequeRecordLength>(1));
  if (!cheques.any()) return cheques;
  cheques.table.assign(static_cast<std::size_t>(cheques.count) + 1, 0);
  cheques.first_entry.assign(static_cast<std::size_t>(kMaxRecordNumber) + 2, 0);
  for (int i = 2; i <= cheques.count; ++i) {
    const int target = GetInt16(image.Record<kChequeRecordLength>(i), kChequeTransactionNoOffset);
    cheques.table[static_cast<std::size_t>(i)] = target;
    if (target >= 2 && cheques.first_entry[static_cast<std::size_t>(target)] == 0)
      cheques.first_entry[static_cast<std::size_t>(target)] = i;
  }
  return cheques;
}

// Contract: records 2, 3, ... of accs until a read reaches the end of the
// file (the read past the end gives an all-zero record, dropped with the
// others of amount zero); the dropped ones counted in dropped, links moved
// back by the records dropped in front, the cheque table pointed at the new
// record numbers (0 for a dropped transaction).
Compacted Compact(const std::vector<std::uint8_t>& accs, ChequeTable& cheques, ReorderProgress& progress, int& dropped) {
  Compacted out;
  Record header{};  // what lies past the end of the file reads as zero bytes
  std::copy_n(accs.begin(), std::min<std::size_t>(accs.size(), kTransactionRecordLength), header.begin());
  out.password = UnpackTransactionHeader(header).Password;
  out.records.reserve(accs.size());
  out.old_record.assign(2, 0);
  const int final_read = std::max(static_cast<int>(accs.size() / kTransactionRecordLength) + 1, 2);
  int r = 2, w = 2;
  for (;; ++r) {
    if (CounterDrawn(r, 2, final_read)) progress.Compacting(r, w);
    Record record{};
    const std::size_t offset = static_cast<std::size_t>(r - 1) * kTransactionRecordLength;
    const std::size_t got = offset < accs.size() ? std::min<std::size_t>(kTransactionRecordLength, accs.size() - offset) : 0;
    std::copy_n(accs.begin() + static_cast<std::ptrdiff_t>(std::min(offset, accs.size())), got, record.begin());
    const int link = GetInt16(record, field::kLink);
    if (link > 0) PutInt16(record, field::kLink, link - (r - w));
    const bool deleted = GetInt64(record, field::kAmount) == 0;
    if (cheques.any()) {
      const int entry = cheques.first_entry[static_cast<std::size_t>(r)];
      if (entry != 0) cheques.table[static_cast<std::size_t>(entry)] = deleted ? 0 : w;
    }
    if (deleted) {
      ++dropped;
    } else {
      for (std::size_t filler : {field::kFiller1, field::kFiller1 + 1, field::kFiller2, field::kFiller2 + 1})
        record[filler] = ' ';
      out.records.insert(out.records.end(), record.begin(), record.end());
      out.old_record.push_back(r);
      ++w;
    }
    if (got < kTransactionRecordLength) break;
  }
  out.last = w - 1;
  return out;
}

// Contract: the kept transactions in ascending date order (equal dates in
// their order), as the new accs.dta: the linked ones, in sorted order, paired
// off two by two (the first of each two points to the record behind it, the
// second to the one in front); a header with the new LastRecord and the
// password.
SortedCopy SortCopy(const Compacted& kept, ReorderProgress& progress) {
  const int last = kept.last;
  auto at = [](int i) { return static_cast<std::size_t>(i); };
  auto record_of = [&](int compacted) {
    return std::span<const std::uint8_t>(kept.records).subspan(at(compacted - 2) * kTransactionRecordLength,
                                                               kTransactionRecordLength);
  };
  SortedCopy copy;
  std::vector<float> keys(at(last) + 1);
  copy.positions.assign(at(last) + 1, 0);
  for (int i = 2; i <= last; ++i) {
    keys[at(i)] = static_cast<float>(SortKey(DateOf(record_of(i))));
    copy.positions[at(i)] = i;
  }
  progress.Blank();
  copy.passes = SortKeyTable(keys, copy.positions, [&progress, last](int element, int pass) {
    if (CounterDrawn(element, 2, pass == 1 ? last - 1 : last)) progress.Sorting(element, pass);
  });

  progress.Blank();
  TransactionHeader header;
  header.LastRecord = last;
  header.Password = kept.password;
  const auto packed = PackTransactionHeader(header);
  copy.file.reserve(at(last) * kTransactionRecordLength);
  copy.file.assign(packed.begin(), packed.end());
  bool pair = false;
  for (int i = 2; i <= last; ++i) {
    if (CounterDrawn(i, 2, last)) progress.Writing(i);
    const std::size_t offset = copy.file.size();
    const auto record = record_of(copy.positions[at(i)]);
    copy.file.insert(copy.file.end(), record.begin(), record.end());
    const std::span<std::uint8_t> placed(copy.file.data() + offset, kTransactionRecordLength);
    if (GetInt16(placed, field::kLink) > 0) {
      // A lone linked record in the very last place would point past the
      // largest record number; it is then written as not linked.
      PutInt16(placed, field::kLink, pair ? i - 1 : (i + 1 <= kMaxRecordNumber ? i + 1 : 0));
      pair = !pair;
    }
  }
  return copy;
}

// Contract: chqnos.dta re-addressed to the sorted record numbers and
// compacted (only LastRecord of its header changes); nothing when there are
// no cheques or nothing changes.
std::optional<std::vector<std::uint8_t>> ReaddressCheques(ReorderProgress& progress, const ChequeTable& cheques,
                                                          const SortedCopy& copy, int last) {
  if (!cheques.any()) return std::nullopt;
  progress.Readdressing();
  std::vector<int> sorted_place(static_cast<std::size_t>(last) + 1, 0);
  for (int j = 2; j <= last; ++j) sorted_place[static_cast<std::size_t>(copy.positions[static_cast<std::size_t>(j)])] = j;
  RecordImage image(kChequeRecordLength, cheques.old_bytes);
  int out = 2;
  for (int i = 2; i <= cheques.count; ++i) {
    int element = cheques.table[static_cast<std::size_t>(i)];
    if (element >= 2 && element <= last) element = sorted_place[static_cast<std::size_t>(element)];
    if (element == 0) continue;
    auto entry = image.Record<kChequeRecordLength>(i);
    PutInt16(entry, kChequeTransactionNoOffset, element);
    image.Write(out++, entry);
  }
  auto header = image.Record<kChequeRecordLength>(1);
  PutInt16(header, 0, out - 1);
  image.Write(1, header);
  if (image.bytes() == cheques.old_bytes) return std::nullopt;
  return image.bytes();
}

// Contract: the new accs.dta (and chqnos.dta, when given) put in place of
// the old as one, by way of the temporaries accs2.dta and chqnos2.dta and a
// commit record: a failure or a kill leaves both old or both new.
void CommitSortedFiles(FileSystem& files, const std::vector<std::uint8_t>& accs,
                       const std::optional<std::vector<std::uint8_t>>& cheques) {
  std::vector<CommitFile> contents;
  if (cheques) contents.push_back({kChequesFile, kNewChequesFile, *cheques});
  contents.push_back({kTransactionsFile, kSortedCopyFile, accs});
  CommitFiles(files, contents);
}

// Contract: the index set re-created from the sorted transactions (the old
// files are gone already), one entry per transaction, appended in the new
// record order; returns the transactions left out.
int CreateIndexes(Context& c, std::span<const std::uint8_t> records, int last, ReorderProgress& progress) {
  IndexSetSteps steps;
  steps.empty_files = [&c](IndexKind kind) {
    if (kind == IndexKind::kAccount) {
      BlankRow10(c);
      Line(c, 10, 18, {{kYellow, "Creating Asset and Liability Index Files"}});
    } else {
      Line(c, 10, 17, {{kYellow, " Creating Income and Expenditure Index Files "}});
    }
  };
  steps.entries = [&c] { BlankRow10(c); };
  steps.entry = [&progress, last](int record) {
    if (CounterDrawn(record, 2, last)) progress.Indexing(record, last);
  };
  return BuildIndexSet(c.files, records, EntryOrder::kAsAppended, steps).left_out;
}

}  // namespace

SortOutcome SortTransactions(Context& c) {
  const SettingsRecord& s = c.Settings;
  SortOutcome outcome;
  ReorderProgress progress(c);

  // accs.dta and chqnos.dta are read whole before anything changes, so that
  // a file longer than record numbers reach is refused with nothing touched.
  const std::vector<std::uint8_t> accs =
      ReadRecordFile(c.files, kTransactionsFile, kTransactionRecordLength).Release();
  RecordImage cheque_file = ReadRecordFile(c.files, kChequesFile, kChequeRecordLength);
  c.screen.HideCursor();
  WriteAt(c, 10, 29, " Deleting Index Files ", c.HighlightFore, s.NormalBack);
  KeepSnapshot(c, {{kTransactionsFile}, {kChequesFile}, {kAllIndexFiles}});
  DeleteIndexFiles(c.files);
  c.screen.Clear();

  DrawBox(c, 7, 10, 60, 13, s.NormalFore, s.NormalBack);
  SortedFiles sorted = SortFiles(accs, std::move(cheque_file).Release(), progress);
  CommitSortedFiles(c.files, sorted.accs, sorted.cheques);
  const int last = static_cast<int>(sorted.accs.size() / kTransactionRecordLength);
  sorted.outcome.left_out =
      CreateIndexes(c, std::span<const std::uint8_t>(sorted.accs).subspan(kTransactionRecordLength), last, progress);
  return sorted.outcome;
}

SortedFiles SortFiles(const std::vector<std::uint8_t>& accs, std::vector<std::uint8_t> cheque_file,
                      ReorderProgress& progress) {
  SortedFiles sorted;
  ChequeTable cheques = LoadCheques(RecordImage(kChequeRecordLength, std::move(cheque_file)));
  const Compacted kept = Compact(accs, cheques, progress, sorted.outcome.dropped);
  sorted.outcome.kept = kept.last - 1;
  SortedCopy copy = SortCopy(kept, progress);
  sorted.outcome.passes = copy.passes;
  sorted.cheques = ReaddressCheques(progress, cheques, copy, kept.last);
  const int final_read = std::max(static_cast<int>(accs.size() / kTransactionRecordLength) + 1, 2);
  sorted.new_record.assign(static_cast<std::size_t>(final_read) + 1, 0);
  for (int i = 2; i <= kept.last; ++i)
    sorted.new_record[static_cast<std::size_t>(kept.old_record[static_cast<std::size_t>(copy.positions[static_cast<std::size_t>(i)])])] = i;
  sorted.accs = std::move(copy.file);
  return sorted;
}

int RunReorder(Machine& machine) { return RunProgram(machine, "reorder", Reorder); }

}  // namespace talmero
