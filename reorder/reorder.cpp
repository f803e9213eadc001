#include "reorder/reorder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/screen_kit.h"
#include "common/transactions.h"
#include "platform/error.h"

namespace talmero {

namespace {

constexpr char kSortedCopyFile[] = "accs2.dta";
constexpr char kNewChequesFile[] = "chqnos2.dta";
constexpr int kYellow = 14;
constexpr int kWhite = 15;
// Records of the sorted copy gathered for one write.
constexpr int kRecordsPerWrite = 1024;

using Record = std::array<std::uint8_t, kTransactionRecordLength>;

// value right-aligned in width positions (wider when it needs more).
std::string Field(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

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

// Writes bytes as a new file that is to replace the file replacing (with its
// permission bits, owner and group), on the disk when this returns.
void WriteSynced(FileSystem& files, const std::string& name, const std::string& replacing,
                 const std::vector<std::uint8_t>& bytes) {
  auto file = files.CreateTemporary(name, replacing);
  file->WriteAt(0, bytes);
  file->Sync();
  file->Close();
}

// Refused before anything is allocated when longer than record numbers reach.
std::vector<std::uint8_t> ReadAll(FileSystem& files, const std::string& name, int record_length) {
  RecordFile file(files.Open(name, OpenMode::kReadWrite), record_length);  // an absent file is created empty
  std::vector<std::uint8_t> bytes = ReadAllRecords(file, "sort");
  file.Close();
  return bytes;
}

// The bytes of a file of 10-byte records, changed as record writes change a
// file: a write past the end extends it, any gap zero-filled; a read past the
// end gives zero bytes.
class RecordImage {
 public:
  using Entry = std::array<std::uint8_t, kChequeRecordLength>;
  explicit RecordImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Entry Read(int record) const {
    Entry out{};
    const std::size_t at = Offset(record);
    for (std::size_t i = 0; i < out.size() && at + i < bytes_.size(); ++i) out[i] = bytes_[at + i];
    return out;
  }
  void Write(int record, const Entry& data) {
    const std::size_t at = Offset(record);
    if (bytes_.size() < at + data.size()) bytes_.resize(at + data.size(), 0);
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  static std::size_t Offset(int record) { return static_cast<std::size_t>(record - 1) * kChequeRecordLength; }
  std::vector<std::uint8_t> bytes_;
};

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
    const std::string note = std::to_string(outcome.left_out) +
                             (outcome.left_out == 1 ? " transaction" : " transactions") + " left out of the indexes";
    WriteAt(c, 12, 11 + (60 - static_cast<int>(note.size())) / 2, note, c.HighlightFore, s.NormalBack);
  }
  WaitForKey(c);
  ShowClosingWindow(c);
  ReturnToMain(c);
}

}  // namespace

void ShowCompacting(Context& c, int read, int written) {
  const std::string r = Field(read - 1, 4), w = Field(written - 1, 4);
  Line(c, 10, 15, {{c.HighlightFore, " Compacting - "}, {kWhite, r}, {kYellow, " records considered "}, {kWhite, w},
                   {kYellow, " saved "}});
}

void ShowSorting(Context& c, int element, int pass) {
  const std::string i = Field(element, 4), p = Field(pass, 4);
  Line(c, 10, 25, {{kYellow, "Sorting record "}, {kWhite, i}, {kYellow, " - Pass "}, {kWhite, p}});
}

void ShowWriting(Context& c, int record) {
  const std::string i = Field(record, 4);
  Line(c, 10, 21, {{kYellow, "Writing record "}, {kWhite, i}});
}

void ShowIndexing(Context& c, int record, int last) {
  const std::string r = " " + std::to_string(record) + " ", n = Field(last, 4);
  Line(c, 10, 14, {{kYellow, " Creating Index Entries for Record No. "}, {kWhite, r}, {kYellow, " of "}, {kWhite, n}});
}

void ReorderProgress::Compacting(int read, int written) {
  Show(Kind::kCompacting, Field(read - 1, 4), Field(written - 1, 4), 29, 20, [&] { ShowCompacting(c_, read, written); });
}

void ReorderProgress::Sorting(int element, int pass) {
  Show(Kind::kSorting, Field(element, 4), Field(pass, 4), 40, 8, [&] { ShowSorting(c_, element, pass); });
}

void ReorderProgress::Writing(int record) {
  Show(Kind::kWriting, Field(record, 4), "", 36, 0, [&] { ShowWriting(c_, record); });
}

void ReorderProgress::Indexing(int record, int last) {
  Show(Kind::kIndexing, " " + std::to_string(record) + " ", Field(last, 4), 53, 4,
       [&] { ShowIndexing(c_, record, last); });
}

template <typename Draw>
void ReorderProgress::Show(Kind kind, std::string first, std::string second, int at, int gap, Draw draw) {
  if (kind != kind_ || first.size() != first_.size() || second.size() != second_.size()) {
    draw();
  } else {
    c_.screen.SetColour(kWhite, c_.Settings.NormalBack);
    if (first != first_) c_.screen.PrintAt(10, at, first);
    if (second != second_) c_.screen.PrintAt(10, at + static_cast<int>(first.size()) + gap, second);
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

SortOutcome SortTransactions(Context& c) {
  const SettingsRecord& s = c.Settings;
  FileSystem& files = c.files;
  SortOutcome outcome;
  ReorderProgress progress(c);

  // accs.dta is read whole before anything changes, so that a file longer
  // than record numbers reach is refused with nothing touched. (Opened for
  // reading and writing: an absent file is created empty.)
  const std::vector<std::uint8_t> accs = ReadAll(files, kTransactionsFile, kTransactionRecordLength);
  if (accs.size() > static_cast<std::size_t>(kMaxRecordNumber) * kTransactionRecordLength)
    throw PlatformError("sort", kTransactionsFile,
                        "the file holds more than " + std::to_string(kMaxRecordNumber) + " records");

  c.screen.HideCursor();
  WriteAt(c, 10, 29, " Deleting Index Files ", c.HighlightFore, s.NormalBack);
  DeleteIndexFiles(files);
  c.screen.Clear();

  // The cheque table: element i is the TransactionNo of entry i; 0 marks an
  // entry to be dropped. A count below 1 means no cheques (the file is left
  // as it is).
  const std::vector<std::uint8_t> old_cheques = ReadAll(files, kChequesFile, kChequeRecordLength);
  const RecordImage cheque_file(old_cheques);
  const int count = LastRecordOf(cheque_file.Read(1));
  const bool have_cheques = count >= 1;
  std::vector<int> table(have_cheques ? static_cast<std::size_t>(count) + 1 : 0);
  // first_entry[r]: the first entry that points at record r, the one the
  // compaction re-addresses when it reaches r (an element it has changed can
  // never equal a later r, so it is the first of the original values).
  std::vector<int> first_entry(have_cheques ? static_cast<std::size_t>(kMaxRecordNumber) + 2 : 0, 0);
  for (int i = 2; i <= count; ++i) {
    const int target = GetInt16(cheque_file.Read(i), 6);
    table[static_cast<std::size_t>(i)] = target;
    if (target >= 2 && first_entry[static_cast<std::size_t>(target)] == 0) first_entry[static_cast<std::size_t>(target)] = i;
  }
  DrawBox(c, 7, 10, 60, 13, s.NormalFore, s.NormalBack);

  // Compaction: records 2, 3, ... until a read reaches the end of the file
  // (the read past the end gives an all-zero record, dropped with the
  // others of amount zero). Links move back by the records dropped so far.
  std::array<std::uint8_t, kPasswordLength> password{};
  for (std::size_t i = 0; i < kPasswordLength && 4 + i < accs.size(); ++i) password[i] = accs[4 + i];
  std::vector<Record> kept;
  kept.reserve(accs.size() / kTransactionRecordLength);
  int r = 2, w = 2;
  for (;;) {
    progress.Compacting(r, w);
    Record record{};
    const std::size_t offset = static_cast<std::size_t>(r - 1) * kTransactionRecordLength;
    const std::size_t got = offset < accs.size() ? std::min<std::size_t>(kTransactionRecordLength, accs.size() - offset) : 0;
    std::copy_n(accs.begin() + static_cast<std::ptrdiff_t>(std::min(offset, accs.size())), got, record.begin());
    const int link = GetInt16(record, 50);
    if (link > 0) PutInt16(record, 50, link - (r - w));
    const bool deleted = GetInt64(record, 36) == 0;
    if (have_cheques && first_entry[static_cast<std::size_t>(r)] != 0)
      table[static_cast<std::size_t>(first_entry[static_cast<std::size_t>(r)])] = deleted ? 0 : w;
    if (deleted) {
      ++outcome.dropped;
    } else {
      record[44] = record[45] = record[52] = record[53] = ' ';
      kept.push_back(record);
      ++w;
    }
    ++r;
    if (got < kTransactionRecordLength) break;
  }
  const int last = w - 1;
  outcome.kept = last - 1;

  // Sorting the key table.
  std::vector<float> keys(static_cast<std::size_t>(last) + 1);
  std::vector<int> positions(static_cast<std::size_t>(last) + 1);
  for (int i = 2; i <= last; ++i) {
    const Record& record = kept[static_cast<std::size_t>(i - 2)];
    keys[static_cast<std::size_t>(i)] =
        static_cast<float>(SortKey(std::string_view(reinterpret_cast<const char*>(record.data()), kDateLength)));
    positions[static_cast<std::size_t>(i)] = i;
  }
  BlankRow10(c);
  outcome.passes = SortKeyTable(keys, positions, [&progress](int element, int pass) { progress.Sorting(element, pass); });
  auto sorted = [&](int i) -> const Record& {
    return kept[static_cast<std::size_t>(positions[static_cast<std::size_t>(i)] - 2)];
  };

  // The sorted copy, written to a new file and synced. The linked
  // transactions, in sorted order, are paired off two by two: the first of
  // each two points to the record behind it, the second to the one in front.
  BlankRow10(c);
  {
    auto copy = files.CreateTemporary(kSortedCopyFile, kTransactionsFile);
    std::vector<std::uint8_t> chunk;
    chunk.reserve(static_cast<std::size_t>(kRecordsPerWrite) * kTransactionRecordLength);
    std::uint64_t chunk_at = kTransactionRecordLength;
    bool pair = false;
    for (int i = 2; i <= last; ++i) {
      progress.Writing(i);
      Record record = sorted(i);
      if (GetInt16(record, 50) > 0) {
        // A lone linked record in the very last place would point past the
        // largest record number; it is then written as not linked.
        const int link = pair ? i - 1 : (i + 1 <= kMaxRecordNumber ? i + 1 : 0);
        PutInt16(record, 50, link);
        pair = !pair;
      }
      chunk.insert(chunk.end(), record.begin(), record.end());
      if (chunk.size() == static_cast<std::size_t>(kRecordsPerWrite) * kTransactionRecordLength || i == last) {
        copy->WriteAt(chunk_at, chunk);
        chunk_at += chunk.size();
        chunk.clear();
      }
    }
    TransactionHeader header;
    header.LastRecord = last;
    header.Password = password;
    copy->WriteAt(0, PackTransactionHeader(header));
    copy->Sync();
    copy->Close();
  }

  // The cheques re-addressed to the sorted record numbers and compacted, as a
  // new file beside the old one.
  bool replace_cheques = false;
  if (have_cheques) {
    BlankRow10(c);
    Line(c, 10, 21, {{kYellow, "Re-addressing Outstanding Cheques File"}});
    std::vector<int> sorted_place(static_cast<std::size_t>(last) + 1, 0);
    for (int j = 2; j <= last; ++j) sorted_place[static_cast<std::size_t>(positions[static_cast<std::size_t>(j)])] = j;
    RecordImage image = cheque_file;
    int out = 2;
    for (int i = 2; i <= count; ++i) {
      int element = table[static_cast<std::size_t>(i)];
      if (element >= 2 && element <= last) element = sorted_place[static_cast<std::size_t>(element)];
      if (element == 0) continue;
      auto entry = image.Read(i);
      PutInt16(entry, 6, element);
      image.Write(out++, entry);
    }
    auto header = image.Read(1);  // only LastRecord changes
    PutInt16(header, 0, out - 1);
    image.Write(1, header);
    replace_cheques = image.bytes() != old_cheques;
    if (replace_cheques) WriteSynced(files, kNewChequesFile, kChequesFile, image.bytes());
  }

  // Both new files are complete and on the disk: each replaces its original.
  // Should the second rename fail, the old cheques are put back, so that the
  // two files still agree.
  if (replace_cheques) files.Rename(kNewChequesFile, kChequesFile);
  try {
    files.Rename(kSortedCopyFile, kTransactionsFile);
  } catch (const PlatformError& failure) {
    if (!replace_cheques) throw;
    try {
      WriteSynced(files, kNewChequesFile, kChequesFile, old_cheques);
      files.Rename(kNewChequesFile, kChequesFile);
    } catch (const PlatformError& second) {
      throw PlatformError(failure.operation(), failure.file(),
                          failure.reason() + "; chqnos.dta was already re-addressed and could not be put back (" +
                              second.what() + ")");
    }
    throw;
  }

  // The index set, one entry per transaction in the new record order.
  BlankRow10(c);
  Line(c, 10, 18, {{kYellow, "Creating Asset and Liability Index Files"}});
  CreateEmptyIndexFiles(files, IndexKind::kAccount);
  Line(c, 10, 17, {{kYellow, " Creating Income and Expenditure Index Files "}});
  CreateEmptyIndexFiles(files, IndexKind::kCategory);
  BlankRow10(c);
  IndexSet set;
  for (int i = 2; i <= last; ++i) {
    progress.Indexing(i, last);
    const Record& record = sorted(i);
    if (!set.Add(i, std::string_view(reinterpret_cast<const char*>(record.data()), kDateLength), GetInt16(record, 46),
                 GetInt16(record, 48)))
      ++outcome.left_out;
  }
  set.WriteFiles(files);
  return outcome;
}

int RunReorder(Machine& machine) { return RunProgram(machine, "reorder", Reorder); }

}  // namespace talmero
