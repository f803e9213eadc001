#include "tools/export.h"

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
  std::string date;  // ISO, or the stored text when it is no date
  std::string text;
  Amount amount;
  int account;
  std::string account_name;
  int category;
  std::string category_name;
  int link;
};

struct Balance {
  int record;
  const char* kind;
  int account;   // 0 for a category total
  int category;  // 0 for an account balance
  std::string name;
  Amount amount;
};

struct ExportData {
  std::string year_label;
  std::optional<std::string> start_date;
  std::vector<Exported> transactions;
  std::vector<Balance> balances;  // the 58 records of bals.dta
};

bool Readable(const FileImage& image, std::ostream& warnings) {
  if (image.present()) return true;
  warnings << "talmero-data: cannot export: " << image.name
           << (image.state == FileImage::State::kAbsent ? " is not there" : " cannot be read: " + image.reason) << "\n";
  return false;
}

std::optional<ExportData> Collect(FileSystem& files, std::ostream& warnings) {
  const FileImage accs = ReadImage(files, kTransactionsFile, RecordLimit(kTransactionRecordLength));
  const FileImage bals = ReadImage(files, kBalancesFile, kBalanceRecords * kAmountRecordLength);
  if (!Readable(accs, warnings) || !Readable(bals, warnings)) return std::nullopt;
  const FileImage heads = ReadImage(files, kHeadingsFile, kHeadings * kHeadingLength);
  const FileImage year = ReadImage(files, kYearFile, 2 * kYearRecordLength);

  ExportData data;
  int reference = kFallbackReferenceYear;
  if (!heads.present()) warnings << "talmero-data: warning: HEADS.dat is not there; the names are empty\n";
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
  for (int r = 2; r <= end; ++r) {
    const TransactionRecord t = TransactionAt(accs, r);
    if (t.Amount.units() == 0) continue;
    Exported e{r, "", FieldText(t.Text), t.Amount, t.Account, AccountName(heads, t.Account), t.Category,
               CategoryName(heads, t.Category), t.Link};
    if (const auto iso = IsoDate(t.Date, reference)) {
      e.date = *iso;
    } else {
      e.date = FieldText(t.Date);
      warnings << "talmero-data: warning: accs.dta record " << r << ": the date \"" << e.date
               << "\" is no date; it is exported as it stands\n";
    }
    data.transactions.push_back(std::move(e));
  }
  for (int n = 1; n <= kBalanceRecords; ++n) {
    const Amount amount = UnpackAmountRecord(bals.Record<kAmountRecordLength>(n));
    if (n <= kAccounts)
      data.balances.push_back({n, "start balance", n, 0, AccountName(heads, n), amount});
    else if (n <= kAccounts + kCategories)
      data.balances.push_back({n, "category total", 0, n - kAccounts, CategoryName(heads, n - kAccounts), amount});
    else
      data.balances.push_back({n, "current balance", n - 44, 0, AccountName(heads, n - 44), amount});
  }
  if (bals.size < kBalanceRecords * kAmountRecordLength)
    warnings << "talmero-data: warning: bals.dta holds only " << bals.WholeRecords(kAmountRecordLength)
             << " whole records; the balances past its end are exported as 0\n";
  return data;
}

void WriteCsv(const ExportData& data, std::ostream& out) {
  const char* kEnd = "\r\n";
  out << "kind,record,date,text,amount,account,account_name,category,category_name,link" << kEnd;
  for (const Exported& t : data.transactions) {
    out << "transaction," << t.record << ',' << CsvField(t.date) << ',' << CsvField(t.text) << ','
        << ExactText(t.amount) << ',' << t.account << ',' << CsvField(t.account_name) << ',' << t.category << ','
        << CsvField(t.category_name) << ',' << (t.link == 0 ? "" : std::to_string(t.link)) << kEnd;
  }
  for (const Balance& b : data.balances) {
    const bool dated = b.account != 0 && b.record <= kAccounts && data.start_date;
    out << b.kind << ',' << b.record << ',' << (dated ? *data.start_date : "") << ",," << ExactText(b.amount) << ',';
    if (b.account != 0) out << b.account << ',' << CsvField(b.name) << ",,";
    else out << ",," << b.category << ',' << CsvField(b.name);
    out << ',' << kEnd;
  }
}

void WriteJson(const ExportData& data, std::ostream& out) {
  out << "{\n  \"year\": " << JsonString(data.year_label) << ",\n  \"start_date\": "
      << (data.start_date ? JsonString(*data.start_date) : "null") << ",\n  \"accounts\": [";
  for (int a = 1; a <= kAccounts; ++a) {
    const Balance& start = data.balances[static_cast<std::size_t>(a - 1)];
    const Balance& current = data.balances[static_cast<std::size_t>(a + 43)];
    out << (a == 1 ? "\n" : ",\n") << "    {\"account\": " << a << ", \"name\": " << JsonString(start.name)
        << ", \"start_balance\": " << ExactText(start.amount) << ", \"current_balance\": " << ExactText(current.amount)
        << "}";
  }
  out << "\n  ],\n  \"categories\": [";
  for (int c = 1; c <= kCategories; ++c) {
    const Balance& total = data.balances[static_cast<std::size_t>(c + 13)];
    out << (c == 1 ? "\n" : ",\n") << "    {\"category\": " << c << ", \"name\": " << JsonString(total.name)
        << ", \"kind\": " << (c <= 6 ? "\"income\"" : "\"expenditure\"") << ", \"total\": " << ExactText(total.amount)
        << "}";
  }
  out << "\n  ],\n  \"transactions\": [";
  bool first = true;
  for (const Exported& t : data.transactions) {
    out << (first ? "\n" : ",\n") << "    {\"record\": " << t.record << ", \"date\": " << JsonString(t.date)
        << ", \"text\": " << JsonString(t.text) << ", \"amount\": " << ExactText(t.amount) << ", \"account\": " << t.account
        << ", \"account_name\": " << JsonString(t.account_name) << ", \"category\": " << t.category
        << ", \"category_name\": " << (t.category == 0 ? "null" : JsonString(t.category_name))
        << ", \"link\": " << (t.link == 0 ? "null" : std::to_string(t.link)) << "}";
    first = false;
  }
  out << (first ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace

bool ExportAccounts(FileSystem& files, ExportFormat format, std::ostream& out, std::ostream& warnings,
                    const std::string& commodity) {
  if (format == ExportFormat::kLedger) return ExportLedgerJournal(files, commodity, out, warnings);
  const std::optional<ExportData> data = Collect(files, warnings);
  if (!data) return false;
  if (format == ExportFormat::kCsv) WriteCsv(*data, out);
  else WriteJson(*data, out);
  return true;
}

}  // namespace talmero
