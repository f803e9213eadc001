#include "tools/show.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <type_traits>

#include "common/bytes.h"
#include "common/settings.h"
#include "platform/printable.h"
#include "tools/account_files.h"
#include "tools/dates.h"
#include "tools/text_out.h"

namespace talmero {

namespace {

using Align = TextTable::Align;

constexpr char kSortedCopyFile[] = "accs2.dta";
constexpr std::array<const char*, 12> kMonthShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Whether two file names are the same but for the case of their ASCII
// letters (the names it is asked about are all ASCII), without a lowered
// copy of either.
bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string Quoted(std::string_view cp437) { return "\"" + FieldText(cp437) + "\""; }

std::string Number(std::int64_t n) { return std::to_string(n); }

// The text shown, gathered in one buffer and written in large pieces.
class Out {
 public:
  explicit Out(std::ostream& stream) : stream_(stream), buffer_(stream) {}
  Out& operator<<(std::string_view text) {
    buffer_.Append(text);
    return *this;
  }
  Out& operator<<(const char* text) { return *this << std::string_view(text); }
  Out& operator<<(const std::string& text) { return *this << std::string_view(text); }
  Out& operator<<(char c) {
    buffer_.Append(c);
    return *this;
  }
  template <typename Integer>
    requires std::is_integral_v<Integer>
  Out& operator<<(Integer n) {
    buffer_.Commit(PutNumber(buffer_.Room(24), static_cast<std::int64_t>(n)));
    return *this;
  }
  // The buffer that the tables of many rows are written into.
  OutBuffer& buffer() { return buffer_; }
  // A table, written straight to the stream in large pieces.
  void Table(const TextTable& table) {
    buffer_.Flush();
    table.Write(stream_);
  }

 private:
  std::ostream& stream_;
  OutBuffer buffer_;
};

std::string Money(double value) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << value;
  return text.str();
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// What the program needs of the other files to show one: names, the century
// of dates, the transactions that cheques point at.
struct ShowContext {
  FileSystem& files;
  FileImage heads;
  int reference_year = kFallbackReferenceYear;
  std::optional<FileImage> accs;
  std::optional<FileImage> year{};

  const FileImage& Transactions() {
    if (!accs) accs = ReadImage(files, kTransactionsFile, RecordLimit(kTransactionRecordLength));
    return *accs;
  }
  // The number, right-aligned in two places, and the name.
  static std::string Numbered(int n, const std::string& name) {
    std::string text = std::to_string(n);
    if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
    return text + (name.empty() ? "" : " " + name);
  }
  // The labels of the accounts and categories, made once.
  std::array<std::string, kAccounts + 1> account_labels;
  std::array<std::string, kCategories + 1> category_labels;
  void NameAll() {
    const HeadingsFile names = HeadingsOf(heads);
    for (int a = 1; a <= kAccounts; ++a) account_labels[static_cast<std::size_t>(a)] = Numbered(a, AccountName(names, a));
    category_labels[0] = " -";
    for (int c = 1; c <= kCategories; ++c)
      category_labels[static_cast<std::size_t>(c)] = Numbered(c, CategoryName(names, c));
    MeasureLabels();
  }
  std::string Account(int a) const {
    return a >= 1 && a <= kAccounts ? account_labels[static_cast<std::size_t>(a)] : Numbered(a, "");
  }
  std::string Category(int c) const {
    return c >= 0 && c <= kCategories ? category_labels[static_cast<std::size_t>(c)] : Numbered(c, "");
  }
  // The columns a label takes, and the label written at p (room for 3
  // bytes a column).
  std::size_t AccountWidth(int a) const {
    return a >= 1 && a <= kAccounts ? account_widths[static_cast<std::size_t>(a)] : NumberedWidth(a);
  }
  std::size_t CategoryWidth(int c) const {
    return c >= 0 && c <= kCategories ? category_widths[static_cast<std::size_t>(c)] : NumberedWidth(c);
  }
  char* PutAccount(char* p, int a) const {
    return a >= 1 && a <= kAccounts ? PutText(p, account_labels[static_cast<std::size_t>(a)]) : PutNumbered(p, a);
  }
  char* PutCategory(char* p, int c) const {
    return c >= 0 && c <= kCategories ? PutText(p, category_labels[static_cast<std::size_t>(c)]) : PutNumbered(p, c);
  }
  std::array<std::size_t, kAccounts + 1> account_widths{};
  std::array<std::size_t, kCategories + 1> category_widths{};
  // The labels of ASCII only (a byte a column), blanks after them up to 32
  // bytes, for the lines written at fixed places.
  using Padded = std::array<char, 32>;
  std::array<Padded, kAccounts + 1> account_padded{};
  std::array<Padded, kCategories + 1> category_padded{};
  std::array<bool, kAccounts + 1> account_plain{};
  std::array<bool, kCategories + 1> category_plain{};
  static bool Pad(const std::string& label, std::size_t width, Padded& padded) {
    padded.fill(' ');
    if (label.size() != width || label.size() > padded.size()) return false;
    std::memcpy(padded.data(), label.data(), label.size());
    return true;
  }
  void MeasureLabels() {
    for (std::size_t a = 0; a < account_labels.size(); ++a) {
      account_widths[a] = DisplayWidth(account_labels[a]);
      account_plain[a] = a >= 1 && Pad(account_labels[a], account_widths[a], account_padded[a]);
    }
    for (std::size_t c = 0; c < category_labels.size(); ++c) {
      category_widths[c] = DisplayWidth(category_labels[c]);
      category_plain[c] = Pad(category_labels[c], category_widths[c], category_padded[c]);
    }
  }
  bool PlainAccount(int a) const { return a >= 1 && a <= kAccounts && account_plain[static_cast<std::size_t>(a)]; }
  bool PlainCategory(int c) const { return c >= 0 && c <= kCategories && category_plain[static_cast<std::size_t>(c)]; }
  // Of a plain label: its 32 bytes.
  const char* PaddedAccount(int a) const { return account_padded[static_cast<std::size_t>(a)].data(); }
  const char* PaddedCategory(int c) const { return category_padded[static_cast<std::size_t>(c)].data(); }
  // Numbered(n, "") without a string.
  static std::size_t NumberedWidth(int n) { return std::max<std::size_t>(NumberWidth(n), 2); }
  static char* PutNumbered(char* p, int n) {
    if (NumberWidth(n) < 2) *p++ = ' ';
    return PutNumber(p, n);
  }
  std::string Iso(std::string_view date) const {
    const auto iso = IsoDate(date, reference_year);
    return iso ? *iso : "not a date";
  }
};

// The heading line of a file and the notes on its length.
// An index file of only a header's count and filler (4 bytes) is how an
// empty index is made: no note for it.
void Heading(Out& out, const FileImage& image, int record_length, int records_in_use,
             std::uint64_t normal_short_size = 0) {
  out << "\n== " << Printable(image.name) << ": ";
  if (image.state == FileImage::State::kAbsent) {
    out << "not there ==\n";
    return;
  }
  if (image.state == FileImage::State::kUnreadable) {
    out << "cannot be read: " << image.reason << " ==\n";
    return;
  }
  const std::int64_t records = image.Records(record_length);
  out << image.size << " bytes, " << records << (records == 1 ? " record" : " records") << " of " << record_length
      << " bytes ==\n";
  if (image.size % static_cast<std::uint64_t>(record_length) != 0 && image.size != normal_short_size)
    out << "  note: the file ends inside record " << records << " (" << image.size % static_cast<std::uint64_t>(record_length)
        << " of its " << record_length << " bytes); the rest of it reads as zero bytes\n";
  if (records_in_use > 0 && records < records_in_use)
    out << "  note: records " << records + 1 << " to " << records_in_use << " are not there and read as zero bytes\n";
  if (records_in_use > 0 && records > records_in_use)
    out << "  note: the file is longer than its " << records_in_use << " records; records " << records_in_use + 1
        << " to " << records << " are not used\n";
  if (image.bytes.size() < image.size)
    out << "  note: only the first " << image.bytes.size() / static_cast<std::uint64_t>(record_length)
        << " records are shown; no record number reaches further\n";
}

void ShowSettings(Out& out, const FileImage& image) {
  Heading(out, image, kSettingsRecordLength, 1);
  if (!image.present()) return;
  const auto bytes = image.Record<kSettingsRecordLength>(1);
  const SettingsRecord s = SettingsRecord::Decode(bytes);
  TextTable table({{"field"}, {"value"}});
  const std::pair<const char*, int> colours[] = {
      {"NormalFore", s.NormalFore},   {"NormalBack", s.NormalBack},   {"TitleFore", s.TitleFore},
      {"TitleBack", s.TitleBack},     {"MessageFore", s.MessageFore}, {"MessageBack", s.MessageBack},
      {"ValueFore", s.ValueFore},     {"ValueBack", s.ValueBack},     {"Value2Fore", s.Value2Fore},
      {"Value2Back", s.Value2Back}};
  for (const auto& [name, value] : colours) table.AddRow({name, Number(value)});
  table.AddRow({"HighlightFore", Number(HighlightFore(s)) + " (derived from NormalFore)"});
  table.AddRow({"ProgramDir", Quoted(s.ProgramDir)});
  table.AddRow({"PrinterFlag", Quoted(GetText(bytes, kPrinterFlagOffset, 1))});
  for (std::size_t i = 0; i < kPrinterCodeOffsets.size(); ++i)
    table.AddRow({"PrinterCodes " + Number(static_cast<std::int64_t>(i) + 1),
                  Quoted(GetText(bytes, static_cast<std::size_t>(kPrinterCodeOffsets[i]), kPrinterCodeWidth))});
  out.Table(table);
}

void ShowYear(Out& out, const FileImage& image, const ShowContext& context) {
  Heading(out, image, kYearRecordLength, 2);
  if (!image.present()) return;
  const YearFile year = YearOf(image);
  const std::string& label = year.YearLabel;
  const std::string& date = year.StartDate;
  TextTable table({{"record"}, {"field"}, {"value"}, {"meaning"}});
  table.AddRow({"1", "YearLabel", Quoted(label), HoldsAccounts(label) ? "the directory holds accounts" : "no accounts"});
  table.AddRow({"2", "StartDate", Quoted(date), context.Iso(date.substr(0, 6))});
  out.Table(table);
}

void ShowHeadings(Out& out, const FileImage& image) {
  Heading(out, image, kHeadingLength, kHeadings);
  if (!image.present()) return;
  if (GetInt16(image.Record<kHeadingLength>(1), 0) == 0)
    out << "  note: record 1 starts with two zero bytes: the programs find no headings\n";
  const HeadingsFile headings = HeadingsOf(image);
  TextTable table({{"record", Align::kRight}, {"names"}, {"name"}});
  for (int n = 1; n <= kHeadings; ++n) {
    std::string of = n <= 7 ? "asset account " + Number(n)
                     : n <= 14 ? "liability account " + Number(n)
                     : n <= 20 ? "income category " + Number(n - 14)
                               : "expenditure category " + Number(n - 14);
    table.AddRow({Number(n), of, FieldText(headings.names[static_cast<std::size_t>(n - 1)])});
  }
  out.Table(table);
}

void ShowBalances(Out& out, const FileImage& image, const ShowContext& context) {
  Heading(out, image, kAmountRecordLength, kBalanceRecords);
  if (!image.present()) return;
  const Balances balances = BalancesOf(image);
  auto amount = [&balances](int record) { return ExactText(balances.Record(record)); };
  TextTable accounts({{"account"}, {"start balance (records 1-14)", Align::kDecimal},
                      {"current balance (records 45-58)", Align::kDecimal}});
  for (int a = 1; a <= kAccounts; ++a)
    accounts.AddRow({context.Account(a), amount(StartBalanceRecord(a)), amount(CurrentBalanceRecord(a))});
  out.Table(accounts);
  out << "\n";
  TextTable categories({{"category"}, {"kind"}, {"year total (records 15-44)", Align::kDecimal}});
  for (int c = 1; c <= kCategories; ++c)
    categories.AddRow({context.Category(c), c <= 6 ? "income" : "expenditure", amount(CategoryTotalRecord(c))});
  out.Table(categories);
}

void ShowAnalysis(Out& out, const FileImage& image, const ShowContext& context) {
  Heading(out, image, kAmountRecordLength, kAnalysisRecords);
  if (!image.present()) return;
  std::vector<TextTable::Column> columns = {{"category"}};
  for (const char* month : kMonthShort) columns.push_back({month, Align::kDecimal});
  columns.push_back({"year", Align::kDecimal});
  TextTable table(columns);
  const MonthlyAnalysis analysis = AnalysisOf(image);
  for (int c = 1; c <= kCategories; ++c) {
    std::vector<std::string> row = {context.Category(c)};
    std::optional<Amount> year = Amount();
    for (int m = 1; m <= 12; ++m) {
      const Amount a = analysis.At(m, c);
      row.push_back(ExactText(a));
      if (year) year = Amount::Add(*year, a);
    }
    row.push_back(year ? ExactText(*year) : "too large");
    table.AddRow(row);
  }
  out << "  record of category c in month m: 30 x (m - 1) + c\n";
  out.Table(table);
}

// A text field in double quotes, as Quoted, and the columns it takes.
[[gnu::always_inline]] inline char* PutQuoted(char* p, std::string_view cp437) {
  *p++ = '"';
  p = PutFieldText(p, cp437);
  *p++ = '"';
  return p;
}
[[gnu::always_inline]] inline std::size_t QuotedWidth(std::string_view cp437) { return FieldLength(cp437) + 2; }

// Record n of a file as read: in place where the file holds it whole, else
// copied into copy with zero bytes for what it lacks.
template <std::size_t Length>
const std::uint8_t* RecordAt(const FileImage& image, std::int64_t n, std::array<std::uint8_t, Length>& copy) {
  const std::uint64_t at = static_cast<std::uint64_t>(n - 1) * Length;
  if (n >= 1 && at + Length <= image.bytes.size()) return image.bytes.data() + at;
  copy = image.Record<Length>(n);
  return copy.data();
}

// The table of records first to last of accs.dta (nothing when there are
// none): every cell measured in one pass over the records, then each row
// written straight into the output in a second.
void TransactionRows(Out& out, const FileImage& image, int first, int last, const ShowContext& context) {
  if (first > last) return;
  enum : std::size_t { kRecord, kDate, kIso, kText, kAmount, kAccount, kCategory, kLink, kDeleted };
  ColumnLayout layout({{"record", Align::kRight}, {"Date"}, {"ISO date"}, {"Text"}, {"Amount", Align::kDecimal},
                       {"Account"}, {"Category"}, {"Link", Align::kRight}, {""}});
  std::array<std::uint8_t, kTransactionRecordLength> copy;
  const IsoDates dates(context.reference_year);
  auto view = [&](int r) { return TransactionView::Of(std::span(RecordAt(image, r, copy), kTransactionRecordLength)); };
  layout.Measure(kRecord, NumberWidth(last));
  layout.Measure(kIso, 10);  // an ISO date and "not a date" alike
  // The lengths of each record's date and text, found while measuring and
  // kept for writing (at most 6 and 30).
  struct Lengths {
    std::uint8_t date, text;
  };
  const auto lengths = std::make_unique_for_overwrite<Lengths[]>(static_cast<std::size_t>(last - first + 1));
  // The columns of the amounts before their points are those of the
  // largest and of the most negative (they grow with the magnitude); the
  // decimals shown are three where any one has a third, four where any one
  // has a fourth.
  std::int64_t most_positive = -1, most_negative = 0;
  bool third_place = false, fourth_place = false;
  for (int r = first; r <= last; ++r) {
    const TransactionView t = view(r);
    const std::size_t date_length = FieldLength(t.Date), text_length = FieldLength(t.Text);
    lengths[static_cast<std::size_t>(r - first)] = {static_cast<std::uint8_t>(date_length), static_cast<std::uint8_t>(text_length)};
    layout.Measure(kDate, date_length + 2);
    layout.Measure(kText, text_length + 2);
    const std::int64_t units = t.Amount.units();
    if (units < 0) most_negative = std::min(most_negative, units);
    else most_positive = std::max(most_positive, units);
    third_place |= units % 100 != 0;
    fourth_place |= units % 10 != 0;
    layout.Measure(kAccount, context.AccountWidth(t.Account));
    layout.Measure(kCategory, context.CategoryWidth(t.Category));
    if (t.Link != 0) layout.Measure(kLink, NumberWidth(t.Link));
    if (t.Amount.units() == 0) layout.Measure(kDeleted, 7);
  }
  const std::size_t places = fourth_place ? 4 : third_place ? 3 : 2;
  if (most_positive >= 0) layout.MeasureDecimal(kAmount, {ExactWidthOf(Amount::FromUnits(most_positive)).before, places});
  if (most_negative < 0) layout.MeasureDecimal(kAmount, {ExactWidthOf(Amount::FromUnits(most_negative)).before, places});
  constexpr std::string_view kIndent = "  ";
  const std::size_t line_bytes = layout.Fix(kIndent.size());
  OutBuffer& buffer = out.buffer();
  layout.WriteHeading(buffer, kIndent);
  // Where each cell starts on a line whose cells before it are all ASCII
  // (a byte a column), as most are: each cell is written at its place, and
  // blanks only where no cell's words reach.
  const std::size_t record_end = kIndent.size() + layout.Width(kRecord);  // at least 8: "record" is 6 wide
  const std::size_t date_at = record_end + 2;
  const std::size_t iso_at = date_at + layout.Width(kDate) + 2;
  const std::size_t text_at = iso_at + layout.Width(kIso) + 2;
  const std::size_t point_at = text_at + layout.Width(kText) + 2 + layout.PointAt(kAmount);
  const std::size_t account_at = text_at + layout.Width(kText) + 2 + layout.Width(kAmount) + 2;
  const std::size_t category_at = account_at + layout.Width(kAccount) + 2;
  // The blanks of such a line that no cell covers: before the record
  // number's eight columns; after the text's 32 bytes up to the decimal
  // point; after the account's 32 bytes up to the category.
  const std::size_t text_covers = text_at + 1 + 32;
  const std::size_t amount_blanks = point_at > text_covers ? point_at - text_covers : 0;
  const std::size_t account_covers = account_at + 32;
  const std::size_t account_blanks = category_at > account_covers ? category_at - account_covers : 0;
  RightAlignedCounter number(static_cast<std::uint32_t>(first));
  for (int r = first; r <= last; ++r, number.Next()) {
    // The records a few lines ahead fetched into the cache meanwhile.
    const std::size_t ahead = static_cast<std::size_t>(r + 6 - 1) * kTransactionRecordLength;
    if (ahead < image.bytes.size()) __builtin_prefetch(image.bytes.data() + ahead);
    const std::uint8_t* record = RecordAt(image, r, copy);
    const TransactionView t = TransactionView::Of(std::span(record, kTransactionRecordLength));
    char* line = buffer.Room(line_bytes);
    const Lengths kept = lengths[static_cast<std::size_t>(r - first)];
    const std::size_t date_length = kept.date, text_length = kept.text;
    // The date and the text padded with blanks, as whole words: whether
    // they are plain ASCII is seen on those words, and the text's are
    // written as they are (a line that is not plain is written afresh).
    const std::uint64_t date_word = BlankPaddedWord(record + transaction_field::kDate, date_length, 0);
    std::uint64_t text_words[4];
    for (std::size_t i = 0; i < 4; ++i) {
      text_words[i] = BlankPaddedWord(record + transaction_field::kText, text_length, 8 * i);
      std::memcpy(line + text_at + 1 + 8 * i, &text_words[i], 8);
    }
    const bool plain_texts = text_out_detail::PlainWord<>(date_word) & text_out_detail::PlainWord<>(text_words[0]) &
                             text_out_detail::PlainWord<>(text_words[1]) & text_out_detail::PlainWord<>(text_words[2]) &
                             text_out_detail::PlainWord<>(text_words[3]);
    if (plain_texts && context.PlainAccount(t.Account) && context.PlainCategory(t.Category)) {
      // Left to right, each cell over the blanks written before it; where
      // a cell is written in whole words, what lies past its end is blanks.
      // The ISO date is 10 bytes, its column as wide.
      PutBlanks(line, record_end - 8);
      number.PutBefore(line + record_end);
      PutBlanks(line + record_end, iso_at - record_end);
      line[date_at] = '"';
      PutText(line + date_at + 1, t.Date.substr(0, date_length));
      line[date_at + 1 + date_length] = '"';
      if (!dates.Put(t.Date, line + iso_at)) PutText(line + iso_at, "not a date");
      PutBlanks(line + iso_at + 10, text_at - iso_at - 10);
      line[text_at] = '"';
      line[text_at + 1 + text_length] = '"';
      PutBlanks(line + text_covers, amount_blanks);
      PutBlanks(PutExact(line + point_at - ExactWholeWidth(t.Amount), t.Amount), 16);
      std::memcpy(line + account_at, context.PaddedAccount(t.Account), 32);
      PutBlanks(line + account_covers, account_blanks);
      std::memcpy(line + category_at, context.PaddedCategory(t.Category), 32);
      char* p = line + category_at + context.CategoryWidth(t.Category);
      const bool deleted = t.Amount.units() == 0;
      if (t.Link != 0 || deleted) {
        p = PutBlanks(layout.Pad(p, kCategory, context.CategoryWidth(t.Category)), 2);
        if (t.Link != 0) p = PutNumber(layout.Pad(p, kLink, NumberWidth(t.Link)), t.Link);
        else p = layout.Pad(p, kLink, 0);
        if (deleted) p = PutText(PutBlanks(p, 2), "deleted");
      }
      *p++ = '\n';
      buffer.Commit(p);
      continue;
    }
    char* p = PutText(line, kIndent);
    p = PutNumber(layout.Pad(p, kRecord, NumberWidth(r)), r);
    p = layout.Pad(PutQuoted(PutBlanks(p, 2), t.Date), kDate, QuotedWidth(t.Date));
    p = PutBlanks(p, 2);
    IsoDateText iso;
    p = dates.Into(t.Date, iso) ? PutText(p, std::string_view(iso.data(), iso.size()))
                                                         : PutText(p, "not a date");
    p = layout.Pad(p, kIso, 10);
    p = layout.Pad(PutQuoted(PutBlanks(p, 2), t.Text), kText, QuotedWidth(t.Text));
    const ExactWidth amount = ExactWidthOf(t.Amount);
    p = layout.PadAfterDecimal(PutExact(layout.PadBeforeDecimal(PutBlanks(p, 2), kAmount, amount), t.Amount), kAmount,
                               amount);
    p = layout.Pad(context.PutAccount(PutBlanks(p, 2), t.Account), kAccount, context.AccountWidth(t.Account));
    // No label ends in a blank: the line ends with the last cell that
    // holds something, without trailing blanks to take off again.
    p = context.PutCategory(PutBlanks(p, 2), t.Category);
    const bool deleted = t.Amount.units() == 0;
    if (t.Link != 0 || deleted) {
      p = PutBlanks(layout.Pad(p, kCategory, context.CategoryWidth(t.Category)), 2);
      if (t.Link != 0) p = PutNumber(layout.Pad(p, kLink, NumberWidth(t.Link)), t.Link);
      else p = layout.Pad(p, kLink, 0);  // right-aligned: its blanks come before it
      if (deleted) p = PutText(PutBlanks(p, 2), "deleted");
    }
    *p++ = '\n';
    buffer.Commit(p);
  }
}

void ShowTransactions(Out& out, const FileImage& image, ShowContext& context) {
  Heading(out, image, kTransactionRecordLength, 0);
  if (!image.present() || image.size == 0) return;
  const TransactionHeader header = HeaderOf(image);
  const std::int64_t records = std::min<std::int64_t>(image.Records(kTransactionRecordLength), kMaxRecordNumber);
  const bool blank = std::all_of(header.Password.begin(), header.Password.end(), [](std::uint8_t b) { return b == ' ' || b == 0; });
  out << "  LastRecord " << header.LastRecord << " (" << std::max(header.LastRecord - 1, 0)
      << " transactions); Password " << (blank ? "not set" : "set (not shown)") << "\n";
  const int end = TransactionsEnd(image);
  if (header.LastRecord > records)
    out << "  note: LastRecord lies beyond the file: records " << records + 1 << " to " << header.LastRecord
        << " are not there\n";
  TransactionRows(out, image, 2, end, context);
  if (header.LastRecord >= 1 && records > header.LastRecord) {
    out << "\n  records behind LastRecord (no transactions):\n";
    TransactionRows(out, image, std::max(header.LastRecord, 1) + 1, static_cast<int>(records), context);
  }
}

void ShowCheques(Out& out, const FileImage& image, ShowContext& context) {
  Heading(out, image, kChequeRecordLength, 0);
  if (!image.present() || image.size == 0) return;
  const int last = GetInt16(image.Record<kChequeRecordLength>(1), 0);
  const std::int64_t records = std::min<std::int64_t>(image.Records(kChequeRecordLength), kMaxRecordNumber);
  out << "  LastRecord " << last << " (" << std::max(last - 1, 0) << " outstanding cheques)\n";
  if (last > records) out << "  note: LastRecord lies beyond the file: records " << records + 1 << " to " << last << " are not there\n";
  const FileImage& accs = context.Transactions();
  const int end_of_transactions = accs.present() ? TransactionsEnd(accs) : 1;
  if (accs.state == FileImage::State::kUnreadable)
    out << "  note: accs.dta cannot be read (" << Printable(accs.reason) << "): the transactions are not shown\n";
  TextTable table({{"record", Align::kRight}, {"first field", Align::kRight}, {"second field"},
                   {"TransactionNo", Align::kRight}, {"transaction"}});
  const int end = static_cast<int>(std::min<std::int64_t>(last, records));
  for (int i = 2; i <= end; ++i) {
    const auto bytes = image.Record<kChequeRecordLength>(i);
    const ChequeEntry entry = UnpackCheque(bytes);
    std::string transaction = "no transaction";
    if (entry.TransactionNo >= 2 && entry.TransactionNo <= end_of_transactions) {
      const TransactionRecord t = TransactionAt(accs, entry.TransactionNo);
      transaction = Quoted(t.Date) + " " + Quoted(t.Text) + " " + ExactText(t.Amount);
    }
    table.AddRow({Number(i), Number(GetInt16(bytes, 0)), Hex(std::span(entry.MainFields).subspan(2)),
                  Number(entry.TransactionNo), transaction});
  }
  if (!table.empty()) out.Table(table);
}

void ShowIndex(Out& out, const FileImage& image) {
  Heading(out, image, kIndexRecordLength, 0, 4);
  if (!image.present() || image.size == 0) return;
  const auto header = image.Record<kIndexRecordLength>(1);
  const int last = GetInt16(header, 0);
  const std::int64_t records = std::min<std::int64_t>(image.Records(kIndexRecordLength), kMaxRecordNumber);
  out << "  LastRecord " << last << " (" << std::max(last - 1, 0) << " entries)";
  if (image.size > 4) out << "; header bytes 5-10 " << Quoted(GetText(header, 4, 6));
  out << "\n";
  if (last > records) out << "  note: LastRecord lies beyond the file: records " << records + 1 << " to " << last << " are not there\n";
  const int end = static_cast<int>(std::min<std::int64_t>(last, records));
  if (end < 2) return;
  // No entry need be measured: the widest record number (five digits) and
  // TransactionNo (six, "-32768") are narrower than their headings, and
  // the dates, in the last column, are never padded. They are given room
  // for the widest.
  enum : std::size_t { kRecord, kTransaction, kDate };
  ColumnLayout layout({{"record", Align::kRight}, {"TransactionNo", Align::kRight}, {"Date"}});
  std::array<std::uint8_t, kIndexRecordLength> copy;
  auto date = [](const std::uint8_t* record) {
    return std::string_view(reinterpret_cast<const char*>(record) + 4, kDateLength);
  };
  layout.Measure(kRecord, NumberWidth(end));
  layout.Measure(kTransaction, NumberWidth(INT16_MIN));
  layout.Measure(kDate, kDateLength + 2);
  constexpr std::string_view kIndent = "  ";
  const std::size_t line_bytes = layout.Fix(kIndent.size());
  OutBuffer& buffer = out.buffer();
  layout.WriteHeading(buffer, kIndent);
  const std::size_t record_end = kIndent.size() + layout.Width(kRecord);  // at least 8: "record" is 6 wide
  const std::size_t transaction_end = record_end + 2 + layout.Width(kTransaction);
  const std::size_t date_at = transaction_end + 2;
  RightAlignedCounter number(2);
  for (int e = 2; e <= end; ++e, number.Next()) {
    const std::uint8_t* record = RecordAt(image, e, copy);
    const int transaction = GetInt16(std::span(record, kIndexRecordLength), 0);
    // Both numbers are right-aligned: each written where it ends, on the
    // blanks of the line, neither waiting for the other. Both columns are
    // wider than eight: a number there is written as a word of its digits
    // and the blanks before them.
    char* line = buffer.Room(line_bytes);
    char* p = PutBlanks(line, date_at);
    number.PutBefore(line + record_end);
    if (transaction >= 0) PutRightAligned(line + transaction_end, static_cast<std::uint32_t>(transaction));
    else PutNumberBefore(line + transaction_end, transaction);
    const std::string_view stored = date(record);
    // All six characters there (the last neither a blank nor a zero byte,
    // which is no plain byte) and plain.
    if (stored[kDateLength - 1] != ' ' && text_out_detail::Plain<>(stored)) {
      // The six characters in their quotes, as one word.
      char quoted[8] = {'"', stored[0], stored[1], stored[2], stored[3], stored[4], stored[5], '"'};
      p = PutText(p, std::string_view(quoted, 8));
    } else {
      p = PutQuoted(p, stored);
    }
    *p++ = '\n';  // a quote ends it: no trailing blanks
    buffer.Commit(p);
  }
}

void ShowAssetCategories(Out& out, const FileImage& image) {
  Heading(out, image, kAssetCategoryRecordLength, kAssetCategories);
  if (!image.present()) return;
  TextTable table({{"record", Align::kRight}, {"AssetCategoryName"}, {"AssetCategoryCode"}});
  const AssetCategoriesFile file = AssetCategoriesOf(image);
  for (int n = 1; n <= kAssetCategories; ++n) {
    const AssetCategoryRecord& record = file.categories[static_cast<std::size_t>(n - 1)];
    table.AddRow({Number(n), record.InUse() ? Quoted(record.AssetCategoryName) : "(not in use)",
                  Quoted(std::string(1, static_cast<char>(record.AssetCategoryCode)))});
  }
  out.Table(table);
}

void ShowAssets(Out& out, const FileImage& image, const FileImage& categories) {
  Heading(out, image, kAssetRecordLength, 0);
  if (!image.present()) return;
  const std::int64_t count = std::min<std::int64_t>(AssetCount(image.size), kMaxRecordNumber);
  out << "  " << AssetCount(image.size) << " assets (the file length divided by 86, rounded)\n";
  if (categories.state == FileImage::State::kUnreadable)
    out << "  note: categs.dat cannot be read (" << Printable(categories.reason) << "): the category names are not shown\n";
  TextTable table({{"record", Align::kRight}, {"AssetCategoryNo"}, {"CostPrice", Align::kDecimal},
                   {"ReplacementCost", Align::kDecimal}, {"TodayValue", Align::kDecimal}});
  const AssetCategoriesFile names = AssetCategoriesOf(categories);
  for (std::int64_t n = 1; n <= count; ++n) {
    const AssetRecord asset = UnpackAssetRecord(image.Record<kAssetRecordLength>(n));
    std::string category = Number(asset.AssetCategoryNo);
    if (asset.AssetCategoryNo >= 1 && asset.AssetCategoryNo <= kAssetCategories && categories.present()) {
      const AssetCategoryRecord& c = names.categories[static_cast<std::size_t>(asset.AssetCategoryNo - 1)];
      if (c.InUse()) category += " " + FieldText(c.AssetCategoryName);
    }
    table.AddRow({Number(n), category, Money(asset.CostPrice), Money(asset.ReplacementCost), Money(asset.TodayValue)});
  }
  if (!table.empty()) out.Table(table);
}

enum class Layout { kSettings, kYear, kHeadings, kBalances, kAnalysis, kTransactions, kCheques, kIndex, kCategories, kAssets };

struct Known {
  const char* name;
  Layout layout;
};
constexpr Known kKnown[] = {
    {kSettingsFile, Layout::kSettings},        {kYearFile, Layout::kYear},         {kHeadingsFile, Layout::kHeadings},
    {kBalancesFile, Layout::kBalances},        {kAnalysisFile, Layout::kAnalysis}, {kTransactionsFile, Layout::kTransactions},
    {kChequesFile, Layout::kCheques},          {kSortedCopyFile, Layout::kTransactions},
    {kAssetCategoriesFile, Layout::kCategories}, {kAssetsFile, Layout::kAssets}};

std::uint64_t LimitOf(Layout layout) {
  switch (layout) {
    case Layout::kSettings: return kSettingsRecordLength;
    case Layout::kYear: return 2 * kYearRecordLength;
    case Layout::kHeadings: return kHeadings * kHeadingLength;
    case Layout::kBalances: return kBalanceRecords * kAmountRecordLength;
    case Layout::kAnalysis: return kAnalysisRecords * kAmountRecordLength;
    case Layout::kTransactions: return RecordLimit(kTransactionRecordLength);
    case Layout::kCheques: return RecordLimit(kChequeRecordLength);
    case Layout::kIndex: return RecordLimit(kIndexRecordLength);
    case Layout::kCategories: return kAssetCategories * kAssetCategoryRecordLength;
    case Layout::kAssets: return RecordLimit(kAssetRecordLength);
  }
  return 0;
}

void ShowFile(Out& out, const std::string& name, Layout layout, ShowContext& context) {
  // The files read for the others' sake are not read again.
  FileImage read;
  const FileImage* shown = &read;
  if (name == kHeadingsFile) shown = &context.heads;
  else if (name == kYearFile && context.year) shown = &*context.year;
  else if (name == kTransactionsFile) shown = &context.Transactions();
  else read = ReadImage(context.files, name, LimitOf(layout));
  const FileImage& image = *shown;
  switch (layout) {
    case Layout::kSettings: ShowSettings(out, image); break;
    case Layout::kYear: ShowYear(out, image, context); break;
    case Layout::kHeadings: ShowHeadings(out, image); break;
    case Layout::kBalances: ShowBalances(out, image, context); break;
    case Layout::kAnalysis: ShowAnalysis(out, image, context); break;
    case Layout::kTransactions: ShowTransactions(out, image, context); break;
    case Layout::kCheques: ShowCheques(out, image, context); break;
    case Layout::kIndex: ShowIndex(out, image); break;
    case Layout::kCategories: ShowAssetCategories(out, image); break;
    case Layout::kAssets:
      ShowAssets(out, image, ReadImage(context.files, kAssetCategoriesFile, LimitOf(Layout::kCategories)));
      break;
  }
}

}  // namespace

std::vector<std::string> ShownFileNames() {
  std::vector<std::string> names;
  for (const Known& known : kKnown) {
    if (known.layout == Layout::kCategories)
      for (const std::string& index : IndexFileNames()) names.push_back(index);
    names.push_back(known.name);
  }
  return names;
}

ShowResult ShowAccounts(FileSystem& files, const std::string& only, std::ostream& stream) {
  Out out(stream);
  ShowContext context{files, ReadImage(files, kHeadingsFile, LimitOf(Layout::kHeadings)), kFallbackReferenceYear, {}, {}, {}, {}};
  context.NameAll();
  context.year = ReadImage(files, kYearFile, LimitOf(Layout::kYear));
  const FileImage& year = *context.year;
  if (year.present()) {
    const YearFile stored = YearOf(year);
    const auto start = StartYear(stored.YearLabel, stored.StartDate.substr(0, 6));
    if (start) context.reference_year = *start;
  }
  out << "Accounts in " << Printable(files.CurrentDirectory()) << "\n";
  // A file read for the others' sake that is there but cannot be read is
  // said at once, not taken for one that is not there.
  for (const FileImage* image : {static_cast<const FileImage*>(&context.heads), &year})
    if (image->state == FileImage::State::kUnreadable)
      out << "(" << image->name << " cannot be read: " << Printable(image->reason)
          << (image == &year ? "; two-digit years are read as 1980 to 2079)\n" : "; the names are left empty)\n");
  if (!only.empty()) {
    std::optional<Layout> layout;
    for (const Known& known : kKnown)
      if (SameName(known.name, only)) layout = known.layout;
    if (!layout && IsIndexFileName(only)) layout = Layout::kIndex;
    if (!layout) return ShowResult::kUnknownName;
    const FileImage probe = ReadImage(files, only, 0);
    if (probe.state == FileImage::State::kAbsent) {
      out << "\n== " << Printable(only) << ": not there ==\n";
      return ShowResult::kNotThere;
    }
    ShowFile(out, only, *layout, context);
    return probe.present() ? ShowResult::kShown : ShowResult::kNotThere;
  }
  const std::vector<std::string> listed = files.ListFiles(".");
  for (const Known& known : kKnown) {
    if (known.layout == Layout::kCategories) {
      // The 44 index files, then any other .ind file there is.
      const std::vector<std::string> indexes = IndexFileNames();
      for (const std::string& index : indexes) ShowFile(out, index, Layout::kIndex, context);
      for (const std::string& name : listed) {
        if (!IsIndexFileName(name)) continue;
        if (std::none_of(indexes.begin(), indexes.end(), [&](const std::string& n) { return SameName(n, name); }))
          ShowFile(out, name, Layout::kIndex, context);
      }
    }
    if (known.layout == Layout::kTransactions && std::string_view(known.name) == kSortedCopyFile &&
        !files.Exists(kSortedCopyFile))
      continue;  // the sorted copy of reorder is there only after an interrupted run
    ShowFile(out, known.name, known.layout, context);
  }
  return ShowResult::kShown;
}

}  // namespace talmero
