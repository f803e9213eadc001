#include "tools/export.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/settings.h"
#include "tools/account_files.h"
#include "tools/dates.h"
#include "tools/text_out.h"

namespace talmero {

namespace {

struct Exported {
  int record;
  std::string_view stored_date;  // when it is no date; the record's bytes
  IsoDateText iso;               // when it is one
  bool dated;
  std::string_view text;         // code page 437, as stored
  TransactionView t;
};

struct Balance {
  int record;
  const char* kind;
  int account;   // 0 for a category total
  int category;  // 0 for an account balance
  const std::string* name;
  Amount amount;
};

struct ExportData {
  std::string year_label;
  std::optional<std::string> start_date;
  std::vector<std::uint8_t> records;  // records 2 to the end of accs.dta, zero bytes for what it lacks
  std::array<std::string, kAccounts + 1> account_names;      // UTF-8, "" for none
  std::array<std::string, kCategories + 1> category_names;
  std::vector<Exported> transactions;
  std::vector<Balance> balances;  // the 58 records of bals.dta

  const std::string& AccountOf(int a) const {
    return account_names[a >= 1 && a <= kAccounts ? static_cast<std::size_t>(a) : 0];
  }
  const std::string& CategoryOf(int c) const {
    return category_names[c >= 1 && c <= kCategories ? static_cast<std::size_t>(c) : 0];
  }
};

bool Readable(const FileImage& image, std::ostream& warnings) {
  if (image.present()) return true;
  warnings << "talmero-data: cannot export: " << image.name
           << (image.state == FileImage::State::kAbsent ? " is not there" : " cannot be read: " + image.reason) << "\n";
  return false;
}

bool Collect(FileSystem& files, std::ostream& warnings, ExportData& data) {
  const FileImage accs = ReadImage(files, kTransactionsFile, RecordLimit(kTransactionRecordLength));
  const FileImage bals = ReadImage(files, kBalancesFile, kBalanceRecords * kAmountRecordLength);
  if (!Readable(accs, warnings) || !Readable(bals, warnings)) return false;
  const FileImage heads = ReadImage(files, kHeadingsFile, kHeadings * kHeadingLength);
  const FileImage year = ReadImage(files, kYearFile, 2 * kYearRecordLength);
  // A file that is there but cannot be read is never taken for one that is
  // not there: the export would pass for whole without its names or dates.
  for (const FileImage* image : {&heads, &year})
    if (image->state == FileImage::State::kUnreadable) return Readable(*image, warnings);

  int reference = kFallbackReferenceYear;
  if (!heads.present()) warnings << "talmero-data: warning: HEADS.dat is not there; the names are empty\n";
  const HeadingsFile names = HeadingsOf(heads);
  for (int a = 1; a <= kAccounts; ++a) data.account_names[static_cast<std::size_t>(a)] = AccountName(names, a);
  for (int c = 1; c <= kCategories; ++c) data.category_names[static_cast<std::size_t>(c)] = CategoryName(names, c);
  if (year.present()) {
    const YearFile stored = YearOf(year);
    data.year_label = FieldText(stored.YearLabel);
    const std::string start = stored.StartDate.substr(0, 6);
    const auto start_year = StartYear(stored.YearLabel, start);
    if (start_year) reference = *start_year;
    data.start_date = IsoDate(start, reference);
  }
  if (!data.start_date)
    warnings << "talmero-data: warning: YEAR.dta gives no start date; two-digit years are read as 1980 to 2079\n";

  const TransactionHeader header = HeaderOf(accs);
  const int end = TransactionsEnd(accs);
  if (header.LastRecord > end)
    warnings << "talmero-data: warning: accs.dta ends after record " << end << " but its LastRecord is "
             << header.LastRecord << "; the transactions there are exported\n";
  const std::size_t count = static_cast<std::size_t>(std::max(end - 1, 0));
  data.records.assign(count * kTransactionRecordLength, 0);
  if (!data.records.empty() && accs.bytes.size() > kTransactionRecordLength)
    std::memcpy(data.records.data(), accs.bytes.data() + kTransactionRecordLength,
                std::min(data.records.size(), accs.bytes.size() - kTransactionRecordLength));
  data.transactions.reserve(count);
  for (int r = 2; r <= end; ++r) {
    const auto* record = data.records.data() + static_cast<std::size_t>(r - 2) * kTransactionRecordLength;
    const TransactionView t = TransactionView::Of(std::span(record, kTransactionRecordLength));
    if (t.Amount.units() == 0) continue;
    Exported e{r, {}, {}, false, t.Text, t};
    e.dated = IsoDateInto(t.Date, reference, e.iso);
    if (!e.dated) {
      e.stored_date = t.Date;
      warnings << "talmero-data: warning: accs.dta record " << r << ": the date \"" << FieldText(t.Date)
               << "\" is no date; it is exported as it stands\n";
    }
    data.transactions.push_back(e);
  }
  const Balances balances = BalancesOf(bals);
  for (int n = 1; n <= kBalanceRecords; ++n) {
    const Amount amount = balances.Record(n);
    if (n <= kAccounts)
      data.balances.push_back({n, "start balance", n, 0, &data.AccountOf(n), amount});
    else if (n <= kAccounts + kCategories)
      data.balances.push_back({n, "category total", 0, n - kAccounts, &data.CategoryOf(n - kAccounts), amount});
    else
      data.balances.push_back({n, "current balance", n - 44, 0, &data.AccountOf(n - 44), amount});
  }
  if (bals.size < kBalanceRecords * kAmountRecordLength)
    warnings << "talmero-data: warning: bals.dta holds only " << bals.WholeRecords(kAmountRecordLength)
             << " whole records; the balances past its end are exported as 0\n";
  return true;
}

// Text gathered in one buffer and written to the stream in large pieces.
class Buffered {
 public:
  explicit Buffered(std::ostream& out) : out_(out) { text_.reserve(kPiece + 4096); }
  ~Buffered() { Flush(); }
  std::string& text() { return text_; }
  void Spill() {
    if (text_.size() >= kPiece) Flush();
  }
  void Flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{256} << 10;
  std::ostream& out_;
  std::string text_;
};

// A code page 437 field as UTF-8 without its padding, then as a CSV field
// or a JSON string.
void AppendCsvText(std::string& out, std::string_view cp437, std::string& scratch) {
  scratch.clear();
  AppendFieldText(scratch, cp437);
  AppendCsvField(out, scratch);
}
void AppendJsonText(std::string& out, std::string_view cp437, std::string& scratch) {
  scratch.clear();
  AppendFieldText(scratch, cp437);
  AppendJsonString(out, scratch);
}
void AppendDate(std::string& out, const Exported& t) {
  if (t.dated) out.append(t.iso.data(), t.iso.size());
  else AppendFieldText(out, t.stored_date);
}

void WriteCsv(const ExportData& data, std::ostream& stream) {
  Buffered buffered(stream);
  std::string& out = buffered.text();
  std::string scratch;
  const char* kEnd = "\r\n";
  out += "kind,record,date,text,amount,account,account_name,category,category_name,link";
  out += kEnd;
  for (const Exported& e : data.transactions) {
    out += "transaction,";
    AppendNumber(out, e.record);
    out += ',';
    scratch.clear();
    AppendDate(scratch, e);
    AppendCsvField(out, scratch);
    out += ',';
    AppendCsvText(out, e.text, scratch);
    out += ',';
    AppendExact(out, e.t.Amount);
    out += ',';
    AppendNumber(out, e.t.Account);
    out += ',';
    AppendCsvField(out, data.AccountOf(e.t.Account));
    out += ',';
    AppendNumber(out, e.t.Category);
    out += ',';
    AppendCsvField(out, data.CategoryOf(e.t.Category));
    out += ',';
    if (e.t.Link != 0) AppendNumber(out, e.t.Link);
    out += kEnd;
    buffered.Spill();
  }
  for (const Balance& b : data.balances) {
    const bool dated = b.account != 0 && b.record <= kAccounts && data.start_date;
    out += b.kind;
    out += ',';
    AppendNumber(out, b.record);
    out += ',';
    if (dated) out += *data.start_date;
    out += ",,";
    AppendExact(out, b.amount);
    out += ',';
    if (b.account != 0) {
      AppendNumber(out, b.account);
      out += ',';
      AppendCsvField(out, *b.name);
      out += ",,";
    } else {
      out += ",,";
      AppendNumber(out, b.category);
      out += ',';
      AppendCsvField(out, *b.name);
    }
    out += ',';
    out += kEnd;
  }
}

void WriteJson(const ExportData& data, std::ostream& stream) {
  Buffered buffered(stream);
  std::string& out = buffered.text();
  std::string scratch;
  out += "{\n  \"year\": ";
  AppendJsonString(out, data.year_label);
  out += ",\n  \"start_date\": ";
  if (data.start_date) AppendJsonString(out, *data.start_date);
  else out += "null";
  out += ",\n  \"accounts\": [";
  for (int a = 1; a <= kAccounts; ++a) {
    const Balance& start = data.balances[static_cast<std::size_t>(a - 1)];
    const Balance& current = data.balances[static_cast<std::size_t>(a + 43)];
    out += a == 1 ? "\n" : ",\n";
    out += "    {\"account\": ";
    AppendNumber(out, a);
    out += ", \"name\": ";
    AppendJsonString(out, *start.name);
    out += ", \"start_balance\": ";
    AppendExact(out, start.amount);
    out += ", \"current_balance\": ";
    AppendExact(out, current.amount);
    out += "}";
  }
  out += "\n  ],\n  \"categories\": [";
  for (int c = 1; c <= kCategories; ++c) {
    const Balance& total = data.balances[static_cast<std::size_t>(c + 13)];
    out += c == 1 ? "\n" : ",\n";
    out += "    {\"category\": ";
    AppendNumber(out, c);
    out += ", \"name\": ";
    AppendJsonString(out, *total.name);
    out += ", \"kind\": ";
    out += c <= 6 ? "\"income\"" : "\"expenditure\"";
    out += ", \"total\": ";
    AppendExact(out, total.amount);
    out += "}";
  }
  out += "\n  ],\n  \"transactions\": [";
  bool first = true;
  for (const Exported& e : data.transactions) {
    out += first ? "\n" : ",\n";
    out += "    {\"record\": ";
    AppendNumber(out, e.record);
    out += ", \"date\": ";
    scratch.clear();
    AppendDate(scratch, e);
    AppendJsonString(out, scratch);
    out += ", \"text\": ";
    AppendJsonText(out, e.text, scratch);
    out += ", \"amount\": ";
    AppendExact(out, e.t.Amount);
    out += ", \"account\": ";
    AppendNumber(out, e.t.Account);
    out += ", \"account_name\": ";
    AppendJsonString(out, data.AccountOf(e.t.Account));
    out += ", \"category\": ";
    AppendNumber(out, e.t.Category);
    out += ", \"category_name\": ";
    if (e.t.Category == 0) out += "null";
    else AppendJsonString(out, data.CategoryOf(e.t.Category));
    out += ", \"link\": ";
    if (e.t.Link == 0) out += "null";
    else AppendNumber(out, e.t.Link);
    out += "}";
    first = false;
    buffered.Spill();
  }
  out += first ? "]\n}\n" : "\n  ]\n}\n";
}

}  // namespace

bool ExportAccounts(FileSystem& files, ExportFormat format, std::ostream& out, std::ostream& warnings,
                    const std::string& commodity) {
  if (format == ExportFormat::kLedger) {
    // The journal is written in many small pieces: gathered first.
    PieceBuffer pieces(out);
    std::ostream buffered(&pieces);
    const bool done = ExportLedgerJournal(files, commodity, buffered, warnings);
    buffered.flush();
    return done;
  }
  ExportData data;
  if (!Collect(files, warnings, data)) return false;
  if (format == ExportFormat::kCsv) WriteCsv(data, out);
  else WriteJson(data, out);
  return true;
}

}  // namespace talmero
