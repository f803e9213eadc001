/*
 * Reads a set of accounts into one ExportData and writes it as CSV or JSON; the ledger format is
 * handed to ExportLedgerJournal instead. Collect does the reading and gives the warnings before
 * the writers put a byte on the output, so a failed read leaves it empty. The writers then only
 * format: each transaction is read again from its raw record and written into an OutBuffer, while
 * the balances are built in a string. The balances point at names inside ExportData, so that
 * object must stay in place while they are in use.
 */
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

// A transaction exported: its record and its date.
struct Exported {
  int record;
  bool dated;       // else the date is exported as it is stored
  IsoDateText iso;  // when it is one
};

// One record of bals.dta. Either account or category is 0, and the CSV row is laid out by which
// one. The name is not owned: it points into the name arrays of the ExportData that holds the
// balance.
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
  // Kept in file order without gaps, because WriteJson finds a balance by its position and not by
  // searching.
  std::vector<Balance> balances;  // the 58 records of bals.dta

  // A number out of range gets slot 0, which Collect leaves empty. A transaction on account 99 is
  // therefore exported with its number and an empty name, and nothing is read past the array.
  const std::string& AccountOf(int a) const {
    return account_names[a >= 1 && a <= kAccounts ? static_cast<std::size_t>(a) : 0];
  }
  const std::string& CategoryOf(int c) const {
    return category_names[c >= 1 && c <= kCategories ? static_cast<std::size_t>(c) : 0];
  }
  // The record must be from 2 to the last one loaded; nothing checks it here. Record 2 is at
  // offset 0, as the header is not kept.
  TransactionView At(int record) const {
    return TransactionView::Of(
        std::span(records.data() + static_cast<std::size_t>(record - 2) * kTransactionRecordLength, kTransactionRecordLength));
  }
};

// Passes a present image silently; for another it writes the reason on warnings and returns false.
bool Readable(const FileImage& image, std::ostream& warnings) {
  if (image.present()) return true;
  warnings << "talmero-data: cannot export: " << image.name
           << (image.state == FileImage::State::kAbsent ? " is not there" : " cannot be read: " + image.reason) << "\n";
  return false;
}

// Expects an empty data, since the lists are appended to. On false nothing has been put into it.
// The names and the reference year come first because the balances point at the names and the
// transaction dates need the year.
bool Collect(FileSystem& files, std::ostream& warnings, ExportData& data) {
  const FileImage accs = ReadImage(files, kTransactionsFile, RecordLimit(kTransactionRecordLength));
  const FileImage bals = ReadImage(files, kBalancesFile, kBalanceRecords * kAmountRecordLength);
  // Stops at the first failure: when accs.dta cannot be used, nothing is said of bals.dta.
  if (!Readable(accs, warnings) || !Readable(bals, warnings)) return false;
  const FileImage heads = ReadImage(files, kHeadingsFile, kHeadings * kHeadingLength);
  const FileImage year = ReadImage(files, kYearFile, 2 * kYearRecordLength);
  // A file that is there but cannot be read is never taken for one that is
  // not there: the export would pass for whole without its names or dates.
  for (const FileImage* image : {&heads, &year})
    if (image->state == FileImage::State::kUnreadable) return Readable(*image, warnings);

  // Places two-digit years in their century. It keeps this fallback when YEAR.dta is absent or
  // yields no start year.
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
    // Must be set before the start date is converted, as the date's own century depends on it.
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
  // The header takes record 1, so an end of 300 gives 299 transactions; the max keeps an end of 0
  // from wrapping round.
  const std::size_t count = static_cast<std::size_t>(std::max(end - 1, 0));
  // Zeroed first, so that a file cut short leaves zero bytes in its last records. With records of
  // 54 bytes, an end of 3 needs 108 bytes; a file of 140 bytes supplies 86 after the header and
  // the last 22 stay 0.
  data.records.assign(count * kTransactionRecordLength, 0);
  // The size test also guards the subtractions below, which are unsigned and would wrap for a file
  // shorter than its header.
  if (!data.records.empty() && accs.bytes.size() > kTransactionRecordLength)
    std::memcpy(data.records.data(), accs.bytes.data() + kTransactionRecordLength,
                std::min(data.records.size(), accs.bytes.size() - kTransactionRecordLength));
  data.transactions.reserve(count);
  const IsoDates dates(reference);
  for (int r = 2; r <= end; ++r) {
    const TransactionView t = data.At(r);
    // Skipping leaves gaps, but the rows keep their record numbers from the file, so that links
    // still name the right row.
    if (t.Amount.units() == 0) continue;
    Exported e{r, false, {}};
    e.dated = dates.Into(t.Date, e.iso);
    if (!e.dated) {
      warnings << "talmero-data: warning: accs.dta record " << r << ": the date \"" << FieldText(t.Date)
               << "\" is no date; it is exported as it stands\n";
    }
    data.transactions.push_back(e);
  }
  const Balances balances = BalancesOf(bals);
  // Records 1 to 14 are start balances, 15 to 44 category totals and 45 to 58 current balances:
  // record 20 is category 6 and record 50 is account 6.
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

// A name as a CSV field and as a JSON string, made once.
struct NameFields {
  std::array<std::string, kAccounts + 1> account;
  std::array<std::string, kCategories + 1> category;
  // Measured on the finished fields, as escaping can make a name longer.
  std::size_t widest = 0;
  template <typename Field>
  NameFields(const ExportData& data, Field&& field) {
    // Starts at 0 so that the empty name is converted too: in JSON it must become a pair of
    // quotes, or an account out of range would leave a key without a value.
    for (int a = 0; a <= kAccounts; ++a) account[static_cast<std::size_t>(a)] = field(data.AccountOf(a));
    for (int c = 0; c <= kCategories; ++c) category[static_cast<std::size_t>(c)] = field(data.CategoryOf(c));
    for (const std::string& name : account) widest = std::max(widest, name.size());
    for (const std::string& name : category) widest = std::max(widest, name.size());
  }
  const std::string& AccountOf(int a) const { return account[a >= 1 && a <= kAccounts ? static_cast<std::size_t>(a) : 0]; }
  const std::string& CategoryOf(int c) const {
    return category[c >= 1 && c <= kCategories ? static_cast<std::size_t>(c) : 0];
  }
  // The bytes a transaction's line takes at most: its numbers, its date
  // and text of up to 3 bytes a byte escaped, two names and the words.
  std::size_t LineBytes() const { return 512 + 2 * widest; }
};

// The date of a transaction: an ISO date, or as it is stored.
template <typename StoredField>
char* PutDate(char* p, const Exported& e, const TransactionView& t, StoredField&& stored) {
  // The stored function is called only for an undated transaction; it does the escaping that an
  // ISO date does not need.
  return e.dated ? PutText(p, std::string_view(e.iso.data(), e.iso.size())) : stored(p, t.Date);
}

// Each transaction's line is written straight from its record into one
// buffer; the few lines of the balances by the string functions.
void WriteCsv(const ExportData& data, std::ostream& stream) {
  OutBuffer buffer(stream);
  const NameFields names(data, [](const std::string& name) { return CsvField(name); });
  const std::size_t line_bytes = names.LineBytes();
  const char* kEnd = "\r\n";
  buffer.Append("kind,record,date,text,amount,account,account_name,category,category_name,link\r\n");
  for (const Exported& e : data.transactions) {
    const TransactionView t = data.At(e.record);
    // The Put calls are given no limit: they write on from p into the space asked for here, and
    // Commit takes the line over at its end. A column added below must be allowed for in
    // LineBytes.
    char* p = PutNumber(PutText(buffer.Room(line_bytes), "transaction,"), e.record);
    *p++ = ',';
    p = PutDate(p, e, t, [](char* at, std::string_view date) { return PutCsvText(at, date); });
    *p++ = ',';
    p = PutCsvText(p, t.Text);
    *p++ = ',';
    p = PutExact(p, t.Amount);
    *p++ = ',';
    p = PutNumber(p, t.Account);
    *p++ = ',';
    p = PutText(p, names.AccountOf(t.Account));
    *p++ = ',';
    p = PutNumber(p, t.Category);
    *p++ = ',';
    p = PutText(p, names.CategoryOf(t.Category));
    *p++ = ',';
    // No link leaves the last field empty; the comma before it is already written.
    if (t.Link != 0) p = PutNumber(p, t.Link);
    p = PutText(p, kEnd);
    buffer.Commit(p);
  }
  std::string out;
  for (const Balance& b : data.balances) {
    // Start and current balances both have an account; the record number tells them apart, as only
    // the first 14 carry the date.
    const bool dated = b.account != 0 && b.record <= kAccounts && data.start_date;
    out += b.kind;
    out += ',';
    AppendNumber(out, b.record);
    out += ',';
    if (dated) out += *data.start_date;
    // The first comma ends the date, the second the empty text.
    out += ",,";
    AppendExact(out, b.amount);
    out += ',';
    if (b.account != 0) {
      AppendNumber(out, b.account);
      out += ',';
      AppendCsvField(out, *b.name);
      // These two end the account name and the empty category; the comma after the branches ends
      // the empty category name, and the link stays empty. Both branches thus reach the ten fields
      // of the heading row.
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
  buffer.Append(out);
}

void WriteJson(const ExportData& data, std::ostream& stream) {
  OutBuffer buffer(stream);
  std::string out;
  out += "{\n  \"year\": ";
  AppendJsonString(out, data.year_label);
  out += ",\n  \"start_date\": ";
  if (data.start_date) AppendJsonString(out, *data.start_date);
  else out += "null";
  out += ",\n  \"accounts\": [";
  for (int a = 1; a <= kAccounts; ++a) {
    // Positions are one less than record numbers: account 1 has its start balance at 0 and its
    // current balance at 44, which are records 1 and 45. Category 1 below is at 14, record 15.
    const Balance& start = data.balances[static_cast<std::size_t>(a - 1)];
    const Balance& current = data.balances[static_cast<std::size_t>(a + 43)];
    // The separator goes before each item but the first, as JSON allows no comma after the last.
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
    // Categories 1 to 6 are income, 7 to 30 expenditure.
    out += c <= 6 ? "\"income\"" : "\"expenditure\"";
    out += ", \"total\": ";
    AppendExact(out, total.amount);
    out += "}";
  }
  out += "\n  ],\n  \"transactions\": [";
  // Must be handed over before the first Room, or the transactions would come ahead of the text
  // gathered so far.
  buffer.Append(out);
  const NameFields names(data, [](const std::string& name) { return JsonString(name); });
  const std::size_t line_bytes = names.LineBytes();
  // Chooses the separator, and after the loop still tells whether a transaction was written at
  // all.
  bool first = true;
  for (const Exported& e : data.transactions) {
    const TransactionView t = data.At(e.record);
    char* p = buffer.Room(line_bytes);
    p = PutText(p, first ? std::string_view("\n    {\"record\": ") : std::string_view(",\n    {\"record\": "));
    p = PutText(PutNumber(p, e.record), ", \"date\": ");
    // The quotes are set here for an ISO date only; PutJsonText brings its own.
    if (e.dated) {
      *p++ = '"';
      p = PutText(p, std::string_view(e.iso.data(), e.iso.size()));
      *p++ = '"';
    } else {
      p = PutJsonText(p, t.Date);
    }
    p = PutJsonText(PutText(p, ", \"text\": "), t.Text);
    p = PutExact(PutText(p, ", \"amount\": "), t.Amount);
    p = PutNumber(PutText(p, ", \"account\": "), t.Account);
    p = PutText(PutText(p, ", \"account_name\": "), names.AccountOf(t.Account));
    p = PutNumber(PutText(p, ", \"category\": "), t.Category);
    p = PutText(p, ", \"category_name\": ");
    // Only 0 counts as no category. A number out of range, such as 31, is written with an empty
    // string as its name.
    p = t.Category == 0 ? PutText(p, "null") : PutText(p, names.CategoryOf(t.Category));
    p = PutText(p, ", \"link\": ");
    p = t.Link == 0 ? PutText(p, "null") : PutNumber(p, t.Link);
    *p++ = '}';
    buffer.Commit(p);
    first = false;
  }
  // Without transactions the list is closed at once as [], on the line where it was opened.
  buffer.Append(first ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace

bool ExportAccounts(FileSystem& files, ExportFormat format, std::ostream& out, std::ostream& warnings,
                    const std::string& commodity) {
  if (format == ExportFormat::kLedger) {
    // The journal is written in many small pieces: gathered first.
    PieceBuffer pieces(out);
    std::ostream buffered(&pieces);
    const bool done = ExportLedgerJournal(files, commodity, buffered, warnings);
    // A std::ostream does not flush when it is destroyed, so the gathered text is handed on here,
    // also after a failure.
    buffered.flush();
    return done;
  }
  ExportData data;
  if (!Collect(files, warnings, data)) return false;
  // The ledger format has returned above, which leaves JSON as the only other choice.
  if (format == ExportFormat::kCsv) WriteCsv(data, out);
  else WriteJson(data, out);
  return true;
}

}  // namespace talmero
