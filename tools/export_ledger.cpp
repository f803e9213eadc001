#include "tools/export_ledger.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/ledger.h"
#include "platform/printable.h"
#include "common/settings.h"
#include "tools/account_files.h"
#include "tools/check.h"
#include "tools/dates.h"
#include "tools/text_out.h"

namespace talmero {

namespace {

constexpr char kWarning[] = "talmero-data: warning: ";

// Journal accounts: 1 to 44 are the headings (accounts 1 to 14, then
// categories 1 to 30 as 15 to 44, as in HEADS.dat); then the two of equity.
constexpr int kOpeningKey = kHeadings + 1;
constexpr int kUnallocatedKey = kHeadings + 2;
constexpr int kJournalAccounts = kUnallocatedKey;

// The date opening balances get when the start date is no date and no
// transaction has one either.
constexpr char kLastResortDate[] = "1980-01-01";

std::string Prefix(int key) {
  if (key <= 7) return "assets:";
  if (key <= kAccounts) return "liabilities:";
  if (key <= kAccounts + 6) return "income:";
  return "expenses:";
}

std::string NumberName(int key) {
  return key <= kAccounts ? "account " + std::to_string(key) : "category " + std::to_string(key - kAccounts);
}

// A heading as the last part of an account name: words one blank apart. A
// colon would start a sub-account and two blanks end the name, so a colon
// counts as a blank, and so does the no-break space (code 255).
struct TidiedName {
  std::string name;
  bool colon = false;
  bool blanks_in_a_row = false;
};

TidiedName Tidied(const std::string& utf8) {
  TidiedName tidied;
  int run = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 1;
    bool blank = utf8[i] == ' ';
    if (utf8[i] == ':') blank = tidied.colon = true;
    if (utf8.compare(i, 2, "\xC2\xA0") == 0) blank = true, length = 2;
    if (blank) {
      ++run;
    } else {
      if (!tidied.name.empty() && run > 0) tidied.name += ' ';
      if (!tidied.name.empty() && run > 1) tidied.blanks_in_a_row = true;
      run = 0;
      tidied.name.append(utf8, i, length);
    }
    i += length;
  }
  return tidied;
}

// A text of the data files as plain text of the journal. Inside a
// description or a comment, both tools read ";" as the start of a comment,
// ":" as a tag ("date:" moves a posting), "[" and "]" as a date and, in
// hledger, "|" as the end of the payee; each is written as its full-width
// form (U+FF1B, U+FF1A, U+FF3B, U+FF3D, U+FF5C), which reads the same and is
// no syntax. The texts hold no line ends (code page 437 shows its control
// codes as symbols), so none can start a line or a directive.
std::string JournalText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case ';': out += "\xEF\xBC\x9B"; break;
      case ':': out += "\xEF\xBC\x9A"; break;
      case '[': out += "\xEF\xBC\xBB"; break;
      case ']': out += "\xEF\xBC\xBD"; break;
      case '|': out += "\xEF\xBD\x9C"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<Amount> Negated(Amount amount) { return Amount::Subtract(Amount(), amount); }

struct Posting {
  int key;
  Amount amount;
  std::string comment;
  std::optional<Amount> assertion;  // the balance of the account after it ("= amount")
};

// One journal transaction: one record of accs.dta, or both halves of a
// linked pair.
struct Entry {
  // Its one or two records, held in place.
  struct Records {
    std::array<int, 2> record{};
    std::size_t count = 0;
    std::size_t size() const { return count; }
    int operator[](std::size_t i) const { return record[i]; }
    void push_back(int r) { record[count++] = r; }
  } records;
  std::string date;  // ISO; empty when the first record's date is no date
  std::string stored_date;
  std::string description;
  std::vector<int> cheques;  // numbers of the outstanding cheques on it
  std::vector<Posting> postings;
};

class JournalWriter {
 public:
  explicit JournalWriter(std::ostream& warnings) : warnings_(warnings) {}
  // It reads the transactions in place in the file's bytes it holds.
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  bool Read(FileSystem& files) {
    accs_ = ReadImage(files, kTransactionsFile, RecordLimit(kTransactionRecordLength));
    bals_ = ReadImage(files, kBalancesFile, kBalanceRecords * kAmountRecordLength);
    for (const FileImage* image : {&accs_, &bals_}) {
      if (image->present()) continue;
      warnings_ << "talmero-data: cannot export: " << image->name
                << (image->state == FileImage::State::kAbsent ? " is not there" : " cannot be read: " + image->reason)
                << "\n";
      return false;
    }
    heads_ = ReadImage(files, kHeadingsFile, kHeadings * kHeadingLength);
    year_ = ReadImage(files, kYearFile, 2 * kYearRecordLength);
    cheques_ = ReadImage(files, kChequesFile, RecordLimit(kChequeRecordLength));
    balances_ = BalancesOf(bals_);
    names_of_ = HeadingsOf(heads_);
    return true;
  }

  // Everything the journal says of this year, from the files read.
  void Prepare(const std::string& commodity) {
    commodity_ = commodity;
    // A commodity of letters ("GBP") is set apart from the number, as both
    // tools write it; a sign ("£", "$") stands against it.
    spaced_ = std::all_of(commodity.begin(), commodity.end(),
                          [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    ReadYear();
    CollectEntries();
    MarkCheques();
    DateEntries();
    BuildPostings();
    NameAccounts();
    OrderEntries();
    BuildClosing();
  }

  // The comment at the top, the commodity and every account.
  void WriteHeader(const std::string& years, std::ostream& out) const {
    out << "; TALMERO accounts" << (years.empty() ? "" : " for the " + years)
        << ", written by talmero-data export --format ledger.\n"
        << "; The asset and liability accounts end at the current balances of bals.dta; an\n"
        << "; income or expenses account holds its category total with the sign turned round.\n"
        << "; The balances are asserted at the start and after the last transaction.\n\n"
        << "commodity " << commodity_ << "\n\n";
    // Every account, used or not, so that a strict check passes on the next
    // entry the user writes.
    for (int key = 1; key <= kJournalAccounts; ++key) out << "account " << names_[key] << "\n";
  }

  // The opening balances, the transactions and the closing assertions.
  // Gathered in a buffer and written in pieces of some hundred kilobytes.
  void WriteBody(std::ostream& stream) const {
    std::string out;
    out.reserve(kPiece + 4096);
    auto spill = [&out, &stream](bool always) {
      if (!always && out.size() < kPiece) return;
      stream.write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    };
    if (!opening_.empty()) {
      out += "\n";
      out += opening_date_;
      out += carried_ ? " Balances carried forward\n" : " Opening balances\n";
      WritePostings(opening_, out);
    }
    for (std::size_t n = 0; n < order_.size(); ++n) {
      // The entries lie in the order of the file and are written in date
      // order: the ones a few steps ahead are fetched into the cache while
      // this one is written.
      if (n + 8 < order_.size()) {
        const char* ahead = reinterpret_cast<const char*>(&entries_[order_[n + 8]]);
        for (std::size_t line = 0; line < sizeof(Entry); line += 64) __builtin_prefetch(ahead + line);
      }
      if (n + 4 < order_.size()) {
        const Entry& soon = entries_[order_[n + 4]];
        __builtin_prefetch(soon.postings.data());
        __builtin_prefetch(reinterpret_cast<const char*>(soon.postings.data()) + 64);
        __builtin_prefetch(reinterpret_cast<const char*>(soon.postings.data()) + 128);
        __builtin_prefetch(soon.description.data());
      }
      const Entry& e = entries_[order_[n]];
      if (e.postings.empty()) continue;
      out += "\n";
      out += e.date.empty() ? start_iso_ : e.date;
      if (!e.cheques.empty()) {
        out += " ! (";
        for (std::size_t k = 0; k < e.cheques.size(); ++k) {
          if (k > 0) out += ',';
          AppendNumber(out, e.cheques[k]);
        }
        out += ")";
      } else if (!e.description.empty() && std::string_view("*!(").find(e.description[0]) != std::string_view::npos) {
        // An empty code keeps a text that starts like a status or a code
        // from being read as one.
        out += " ()";
      }
      if (!e.description.empty()) {
        out += ' ';
        out += e.description;
      }
      if (e.date.empty()) {
        out += "  ; stored date ";
        out += e.stored_date;
      }
      out += "\n";
      WritePostings(e.postings, out);
      spill(false);
    }
    if (!closing_.empty()) {
      out += "\n";
      out += closing_date_;
      out += " Current balances\n";
      WritePostings(closing_, out);
    }
    spill(true);
  }

  // Chains of years.
  const std::string& year_label() const { return year_label_; }
  const std::string& closing_date() const { return closing_date_; }
  Amount StartBalance(int a) const { return balances_.StartOf(a); }
  Amount CurrentBalance(int a) const { return balances_.CurrentOf(a); }
  const std::string& Name(int key) const { return names_[key]; }
  std::string Label(int a) const {
    const std::string name = AccountName(names_of_, a);
    return "account " + std::to_string(a) + (name.empty() ? "" : " (" + name + ")");
  }
  void UseNames(const std::array<std::string, kJournalAccounts + 1>& names) { names_ = names; }
  const std::array<std::string, kJournalAccounts + 1>& names() const { return names_; }
  // This year carries on from the year before, which ended on date and left
  // the categories at totals (turned round, as the journal holds them): its
  // opening balances become assertions of what the year before left, on a
  // date no earlier than that one's end, and its category assertions count
  // the years before too.
  void CarryOn(const std::string& date, std::array<std::optional<Amount>, kCategories + 1>& totals) {
    carried_ = true;
    std::vector<Posting> assertions;
    for (const Posting& p : opening_)
      if (p.assertion) assertions.push_back({p.key, Amount(), "", p.assertion});
    opening_ = std::move(assertions);
    if (date > opening_date_) {
      opening_date_ = date;
      const bool earlier = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return !e.postings.empty() && (e.date.empty() ? start_iso_ : e.date) < date;
      });
      if (earlier)
        warnings_ << kWarning << "transactions are dated before " << date
                  << ", the last date of the year before; the journal's dates are out of order there\n";
    }
    closing_date_ = std::max(closing_date_, opening_date_);
    for (Posting& p : closing_) {
      if (p.key <= kAccounts || !p.assertion) continue;
      auto& before = totals[static_cast<std::size_t>(p.key - kAccounts)];
      p.assertion = before ? Amount::Add(*before, *p.assertion) : std::nullopt;
    }
    std::erase_if(closing_, [](const Posting& p) { return !p.assertion; });
  }
  // The category totals this year leaves, as the journal holds them.
  void Totals(std::array<std::optional<Amount>, kCategories + 1>& totals) const {
    for (std::optional<Amount>& total : totals) total.reset();
    for (const Posting& p : closing_)
      if (p.key > kAccounts && p.key <= kHeadings) totals[static_cast<std::size_t>(p.key - kAccounts)] = p.assertion;
  }

 private:
  void ReadYear() {
    std::string label, start;
    if (year_.present()) {
      const YearFile stored = YearOf(year_);
      label = stored.YearLabel;
      start = stored.StartDate.substr(0, 6);
      year_label_ = FieldText(label);
    }
    if (const auto start_year = StartYear(label, start)) reference_ = *start_year;
    if (const auto iso = IsoDate(start, reference_)) start_iso_ = *iso;
    stored_start_ = FieldText(start);
  }

  // Records 2 to the end of accs.dta, each read in place: in the file's
  // bytes, or, when the file ends inside them, in a copy with zero bytes for
  // what it lacks.
  void LoadRecords() {
    end_ = TransactionsEnd(accs_);
    const std::size_t bytes = static_cast<std::size_t>(std::max(end_ - 1, 0)) * kTransactionRecordLength;
    if (accs_.bytes.size() >= kTransactionRecordLength + bytes) {
      records_ = accs_.bytes.data() + kTransactionRecordLength;
      return;
    }
    padded_.assign(bytes, 0);
    if (accs_.bytes.size() > kTransactionRecordLength)
      std::memcpy(padded_.data(), accs_.bytes.data() + kTransactionRecordLength,
                  std::min(bytes, accs_.bytes.size() - kTransactionRecordLength));
    records_ = padded_.data();
  }
  std::span<const std::uint8_t> RecordBytes(int r) const {
    return {records_ + static_cast<std::size_t>(r - 2) * kTransactionRecordLength, kTransactionRecordLength};
  }
  // Transaction r, 2 to end_.
  TransactionView At(int r) const { return TransactionView::Of(RecordBytes(r)); }

  bool Deleted(int record) const { return At(record).Amount.units() == 0; }

  // The other half of a linked pair when the link holds (it names another
  // transaction that is not deleted and links back); 0 otherwise, with a
  // warning for a link that does not hold.
  int PartnerOf(int record, const TransactionView& t, int end) {
    if (t.Link == 0) return 0;
    const int link = t.Link;
    std::string fault;
    if (link < 2 || link > end || link == record) fault = "points at no transaction";
    else if (Deleted(link)) fault = "points at a deleted transaction";
    else if (At(link).Link != record) fault = "points at a record that does not link back";
    if (fault.empty()) return link;
    warnings_ << kWarning << "accs.dta record " << record << ": the link " << link << " " << fault
              << "; it is written as a transaction of its own\n";
    return 0;
  }

  void CollectEntries() {
    LoadRecords();
    const int end = end_;
    entries_.reserve(static_cast<std::size_t>(std::max(end - 1, 0)));
    if (HeaderOf(accs_).LastRecord > end)
      warnings_ << kWarning << "accs.dta ends after record " << end << " but its LastRecord is "
                << HeaderOf(accs_).LastRecord << "; the transactions there are written\n";
    for (int r = 2; r <= end; ++r) {
      const TransactionView t = At(r);
      if (t.Amount.units() == 0) continue;
      const int partner = PartnerOf(r, t, end);
      if (partner != 0 && partner < r) continue;  // written with its first half
      Entry e;
      e.records.push_back(r);
      if (partner != 0) e.records.push_back(partner);
      // Leading blanks go: the tools drop them, and a status or code
      // behind them would be read as one.
      e.description = JournalText(FieldText(t.Text));
      e.description.erase(0, e.description.find_first_not_of(' '));
      entry_of_[static_cast<std::size_t>(r)] = static_cast<int>(entries_.size());
      if (partner != 0) entry_of_[static_cast<std::size_t>(partner)] = static_cast<int>(entries_.size());
      entries_.push_back(std::move(e));
    }
  }

  void MarkCheques() {
    if (!cheques_.present()) {
      warnings_ << kWarning << "chqnos.dta is not there; no transaction is marked pending\n";
      return;
    }
    const int last = GetInt16(cheques_.Record<kChequeRecordLength>(1), 0);
    const int end = static_cast<int>(std::min<std::int64_t>({last, cheques_.Records(kChequeRecordLength), kMaxRecordNumber}));
    for (int i = 2; i <= end; ++i) {
      const auto bytes = cheques_.Record<kChequeRecordLength>(i);
      const ChequeEntry cheque = UnpackCheque(bytes);
      const int number = GetInt16(bytes, 0);
      const int r = cheque.TransactionNo;
      const int found = r >= 2 && r <= end_ ? entry_of_[static_cast<std::size_t>(r)] : -1;
      if (found < 0) {
        warnings_ << kWarning << "chqnos.dta record " << i << ": cheque " << number << " points at record "
                  << cheque.TransactionNo << " of accs.dta, which is no transaction; it is left out\n";
        continue;
      }
      entries_[static_cast<std::size_t>(found)].cheques.push_back(number);
    }
  }

  void DateEntries() {
    std::string earliest;
    for (Entry& e : entries_) {
      for (std::size_t i = 0; i < e.records.size(); ++i) {
        const TransactionView t = At(e.records[i]);
        const auto iso = IsoDate(t.Date, reference_);
        if (iso && (earliest.empty() || *iso < earliest)) earliest = *iso;
        if (iso && *iso > latest_) latest_ = *iso;
        if (i == 0) {
          if (iso) e.date = *iso;
          else e.stored_date = JournalText(FieldText(t.Date));
        }
        if (!iso) no_date_.push_back(e.records[i]);
      }
    }
    if (start_iso_.empty()) {
      start_iso_ = earliest.empty() ? kLastResortDate : earliest;
      warnings_ << kWarning
                << (year_.present() ? "YEAR.dta: the start date \"" + stored_start_ + "\" is no date" : "YEAR.dta is not there")
                << "; the opening balances are dated " << start_iso_ << "\n";
    }
    opening_date_ = start_iso_;
    if (!earliest.empty() && earliest < start_iso_) {
      opening_date_ = earliest;
      warnings_ << kWarning << "accs.dta: transactions are dated before the start date " << start_iso_
                << "; the opening balances are dated " << opening_date_ << ", so that they come first\n";
    }
    std::sort(no_date_.begin(), no_date_.end());
    for (int r : no_date_)
      warnings_ << kWarning << "accs.dta record " << r << ": the date \"" << FieldText(At(r).Date)
                << "\" is no date; it is written on the start date " << start_iso_ << "\n";
  }

  void BuildPostings() {
    std::optional<Amount> opening_sum = Amount();
    for (int a = 1; a <= kAccounts; ++a) {
      const Amount start = balances_.StartOf(a);
      opening_.push_back({a, start, "", start});
      if (opening_sum) opening_sum = Amount::Add(*opening_sum, start);
    }
    if (bals_.size < kBalanceRecords * kAmountRecordLength)
      warnings_ << kWarning << "bals.dta holds only " << bals_.WholeRecords(kAmountRecordLength)
                << " whole records; the start balances past its end are taken as 0\n";
    const std::optional<Amount> opening_counter = opening_sum ? Negated(*opening_sum) : std::nullopt;
    if (!opening_.empty() && !opening_counter) {
      warnings_ << kWarning << "bals.dta: the start balances add up to more than an amount can hold; "
                << "the opening balances are left out\n";
      opening_.clear();
    }
    if (!opening_.empty() && opening_counter->units() != 0) opening_.push_back({kOpeningKey, *opening_counter, "", {}});

    for (Entry& e : entries_) {
      std::vector<Posting> postings;
      postings.reserve(2 * e.records.size() + 1);
      bool overflow = false;
      for (std::size_t i = 0; i < e.records.size(); ++i) {
        const int r = e.records[i];
        const TransactionView t = At(r);
        std::string comment;
        if (i > 0) {
          // The second half of a pair: its own date and text where they
          // differ from the first's.
          const auto iso = IsoDate(t.Date, reference_);
          if (iso && *iso != e.date) comment = "[" + *iso + "]";
          std::string text = JournalText(FieldText(t.Text));
          text.erase(0, text.find_first_not_of(' '));
          if (text != e.description) comment += (comment.empty() ? "" : " ") + text;
        }
        int account = t.Account;
        if (account < 1 || account > kAccounts) {
          warnings_ << kWarning << "accs.dta record " << r << ": account " << t.Account
                    << " is no account; its amount is written on equity:unallocated\n";
          account = kUnallocatedKey;
        }
        postings.push_back({account, t.Amount, comment, {}});
        if (t.Category >= 1 && t.Category <= kCategories) {
          const std::optional<Amount> counter = Negated(t.Amount);
          if (!counter) overflow = true;
          else postings.push_back({kAccounts + t.Category, *counter, "", {}});
        } else if (t.Category != 0) {
          warnings_ << kWarning << "accs.dta record " << r << ": category " << t.Category
                    << " is no category; its amount is written on equity:unallocated\n";
        }
      }
      std::optional<Amount> sum = Amount();
      for (const Posting& p : postings) sum = sum ? Amount::Add(*sum, p.amount) : std::nullopt;
      const std::optional<Amount> difference = sum ? Negated(*sum) : std::nullopt;
      if (overflow || !difference) {
        warnings_ << kWarning << "accs.dta record " << e.records[0]
                  << ": its amounts add up to more than an amount can hold; it is left out\n";
        left_out_ = true;
        continue;
      }
      if (sum->units() != 0) {
        if (e.records.size() > 1)
          warnings_ << kWarning << "accs.dta records " << e.records[0] << " and " << e.records[1]
                    << ": the linked pair does not balance; the difference is written on equity:unallocated\n";
        postings.push_back({kUnallocatedKey, *difference, "", {}});
      }
      e.postings = std::move(postings);
    }
  }

  // Every account is named (and declared); a changed name is reported for
  // the accounts that move an amount (a start balance or a transaction).
  void NameAccounts() {
    std::array<bool, kJournalAccounts + 1> posted{};
    for (const Posting& p : opening_)
      if (p.amount.units() != 0) posted[p.key] = true;
    for (const Entry& e : entries_)
      for (const Posting& p : e.postings) posted[p.key] = true;
    used_.fill(true);
    names_[kOpeningKey] = "equity:opening balances";
    names_[kUnallocatedKey] = "equity:unallocated";
    if (!heads_.present())
      warnings_ << kWarning << "HEADS.dat is not there; every account is called by its number\n";

    std::array<std::string, kJournalAccounts + 1> stored;
    std::array<std::vector<std::string>, kJournalAccounts + 1> reasons;
    for (int key = 1; key <= kHeadings; ++key) {
      if (!used_[key]) continue;
      stored[key] = key <= kAccounts ? AccountName(names_of_, key) : CategoryName(names_of_, key - kAccounts);
      const TidiedName tidied = Tidied(stored[key]);
      if (tidied.colon) reasons[key].push_back("holds a colon");
      if (tidied.blanks_in_a_row) reasons[key].push_back("holds blanks in a row");
      if (tidied.name.empty() && heads_.present()) reasons[key].push_back("is empty");
      names_[key] = Prefix(key) + (tidied.name.empty() ? NumberName(key) : tidied.name);
    }
    // Two accounts of one name would become one: each gets its number.
    for (int pass = 0; pass < kHeadings; ++pass) {
      std::map<std::string, std::vector<int>> holders;
      for (int key = 1; key <= kJournalAccounts; ++key)
        if (used_[key]) holders[names_[key]].push_back(key);
      bool clash = false;
      for (const auto& [name, keys] : holders) {
        if (keys.size() < 2) continue;
        clash = true;
        for (int key : keys) {
          if (key > kHeadings) continue;
          names_[key] = name + " (" + std::to_string(key <= kAccounts ? key : key - kAccounts) + ")";
          if (pass == 0) reasons[key].push_back("is the name of another account too");
        }
      }
      if (!clash) break;
    }
    for (int key = 1; key <= kHeadings; ++key) {
      if (reasons[key].empty() || !posted[key]) continue;
      warnings_ << kWarning << "HEADS.dat record " << key << ": the name \"" << stored[key] << "\" ";
      for (std::size_t i = 0; i < reasons[key].size(); ++i)
        warnings_ << (i == 0 ? "" : i + 1 == reasons[key].size() ? " and " : ", ") << reasons[key][i];
      warnings_ << "; the journal calls it " << names_[key] << "\n";
    }
  }


  // The transactions in date order, those of one date in their order (an
  // entry without a date stands on the start date).
  void OrderEntries() {
    // An ISO date as the number yyyymmdd: the same order as the text's.
    auto key = [](const std::string& iso) {
      std::uint32_t n = 0;
      for (char c : iso)
        if (c != '-') n = n * 10 + static_cast<std::uint32_t>(c - '0');
      return n;
    };
    const std::uint32_t start = key(start_iso_);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed(entries_.size());  // date, entry
    for (std::size_t i = 0; i < entries_.size(); ++i)
      keyed[i] = {entries_[i].date.empty() ? start : key(entries_[i].date), static_cast<std::uint32_t>(i)};
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    order_.resize(entries_.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) order_[i] = keyed[i].second;
  }

  // The current balances of bals.dta asserted after the last transaction:
  // every account at its current balance, every category at its total
  // turned round. Where bals.dta does not agree with the transactions, the
  // journal fails the assertions, and a warning names the rule.
  void BuildClosing() {
    closing_date_ = std::max({opening_date_, start_iso_, latest_});
    if (left_out_) {
      warnings_ << kWarning << "the current balances are not asserted, as a transaction is left out\n";
      return;
    }
    std::array<Amount, kAccounts> start{};
    for (int a = 1; a <= kAccounts; ++a)
      start[static_cast<std::size_t>(a - 1)] = balances_.StartOf(a);
    LedgerSums sums(start);
    for (int r = 2; r <= end_; ++r)
      sums.AddRecord(RecordBytes(r));
    bool balances_differ = false, totals_differ = false;
    for (int a = 1; a <= kAccounts; ++a) {
      const Amount current = balances_.CurrentOf(a);
      if (sums.Current(a).overflow || sums.Current(a).value != current) balances_differ = true;
      closing_.push_back({a, Amount(), "", current});
    }
    for (int c = 1; c <= kCategories; ++c) {
      const Amount total = balances_.TotalOf(c);
      if (sums.Total(c).overflow || sums.Total(c).value != total) totals_differ = true;
      if (const auto turned = Negated(total)) closing_.push_back({kAccounts + c, Amount(), "", *turned});
    }
    if (balances_differ)
      warnings_ << kWarning << "bals.dta: the current balances do not agree with the transactions (check's rule "
                << rule::kCurrentBalances << "; recount repairs it): the journal fails their assertions\n";
    if (totals_differ)
      warnings_ << kWarning << "bals.dta: the category totals do not agree with the transactions (check's rule "
                << rule::kCategoryTotals << "; recount repairs it): the journal fails their assertions\n";
  }

  void AppendMoney(std::string& out, Amount amount) const {
    out += commodity_;
    if (spaced_) out += ' ';
    AppendExact(out, amount);
  }

  void WritePostings(const std::vector<Posting>& postings, std::string& out) const {
    for (const Posting& p : postings) {
      out += "    ";
      out += names_[p.key];
      out += "  ";
      AppendMoney(out, p.amount);
      if (p.assertion) {
        out += " = ";
        AppendMoney(out, *p.assertion);
      }
      if (!p.comment.empty()) {
        out += "  ; ";
        out += p.comment;
      }
      out += "\n";
    }
  }

  static constexpr std::size_t kPiece = std::size_t{256} << 10;

  std::ostream& warnings_;
  FileImage accs_, bals_, heads_, year_, cheques_;
  // The same as their codecs decode them.
  Balances balances_;
  HeadingsFile names_of_;
  std::string commodity_;
  std::string year_label_;
  std::string start_iso_;
  std::string stored_start_;
  int reference_ = kFallbackReferenceYear;
  std::vector<Entry> entries_;
  // Record of accs.dta (2 to end_) -> its entry; -1 for none.
  std::vector<int> entry_of_ = std::vector<int>(kMaxRecordNumber + 1, -1);
  const std::uint8_t* records_ = nullptr;  // records 2 to end_
  std::vector<std::uint8_t> padded_;       // the same, when the file ends inside them
  int end_ = 1;
  std::vector<std::size_t> order_;     // the entries in date order
  std::vector<int> no_date_;
  std::vector<Posting> opening_, closing_;
  std::string opening_date_, closing_date_, latest_;
  bool spaced_ = false;
  bool left_out_ = false;
  bool carried_ = false;
  std::array<bool, kJournalAccounts + 1> used_{};
  std::array<std::string, kJournalAccounts + 1> names_;
};

}  // namespace

bool IsCommoditySymbol(std::string_view symbol) {
  if (symbol.empty()) return false;
  for (std::size_t i = 0; i < symbol.size();) {
    const auto byte = static_cast<unsigned char>(symbol[i]);
    if (byte < 0x80) {
      if (!((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '$')) return false;
      ++i;
      continue;
    }
    // A whole UTF-8 sequence of two to four bytes.
    const std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 0;
    if (length == 0 || byte > 0xF4 || i + length > symbol.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(symbol[i + k]) & 0xC0) != 0x80) return false;
    // The no-break space is a blank.
    if (symbol.compare(i, 2, "\xC2\xA0") == 0) return false;
    i += length;
  }
  return true;
}

bool ExportLedgerJournal(FileSystem& files, const std::string& commodity, std::ostream& out,
                         std::ostream& warnings) {
  JournalWriter writer(warnings);
  if (!writer.Read(files)) return false;
  writer.Prepare(commodity);
  writer.WriteHeader(writer.year_label().empty() ? "" : "year " + writer.year_label(), out);
  writer.WriteBody(out);
  return true;
}

struct LedgerChain::Year {
  explicit Year(std::string dir) : directory(std::move(dir)), writer(warnings) {}
  std::string directory;
  std::ostringstream warnings;
  JournalWriter writer;
};

LedgerChain::LedgerChain() = default;
LedgerChain::~LedgerChain() = default;

bool LedgerChain::Add(FileSystem& files, const std::string& directory, std::ostream& warnings) {
  auto year = std::make_unique<Year>(directory);
  const bool read = year->writer.Read(files);
  // The year's own messages, named by its directory.
  const std::string text = year->warnings.str();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    const std::string lead = "talmero-data: cannot export: ";
    warnings << (line.rfind(lead, 0) == 0 ? lead + Printable(directory) + ": " + line.substr(lead.size()) : line) << "\n";
    at = end == std::string::npos ? text.size() : end + 1;
  }
  year->warnings.str("");
  if (!read) return false;
  years_.push_back(std::move(year));
  return true;
}

bool LedgerChain::Write(const std::string& commodity, std::ostream& out, std::ostream& warnings) {
  if (years_.empty()) return false;
  for (auto& year : years_) year->writer.Prepare(commodity);
  // Each year starts where the one before ended.
  std::string differ;
  for (std::size_t k = 1; k < years_.size(); ++k) {
    const JournalWriter &before = years_[k - 1]->writer, &after = years_[k]->writer;
    for (int a = 1; a <= kAccounts; ++a) {
      if (after.StartBalance(a) == before.CurrentBalance(a)) continue;
      differ += "talmero-data: " + Printable(years_[k]->directory) + " does not carry " +
                Printable(years_[k - 1]->directory) + " forward: " + after.Label(a) + " starts at " +
                ExactText(after.StartBalance(a)) + " but ended at " + ExactText(before.CurrentBalance(a)) + "\n";
    }
  }
  if (!differ.empty()) {
    warnings << differ << "talmero-data: cannot export: the years do not meet; give the directories of one set of "
             << "accounts, each carried forward (rollover) from the one before, in that order\n";
    return false;
  }
  // One name for each account: the last year's.
  JournalWriter& last = years_.back()->writer;
  std::array<std::optional<Amount>, kCategories + 1> totals{};
  for (std::size_t k = 0; k < years_.size(); ++k) {
    JournalWriter& year = years_[k]->writer;
    if (k + 1 < years_.size()) {
      for (int key = 1; key <= kHeadings; ++key)
        if (year.Name(key) != last.Name(key))
          years_[k]->warnings << kWarning << "HEADS.dat record " << key << ": the journal calls " << year.Name(key)
                              << " by the name the last year gives it, " << last.Name(key) << "\n";
      year.UseNames(last.names());
    }
    if (k > 0) year.CarryOn(years_[k - 1]->writer.closing_date(), totals);
    year.Totals(totals);
  }
  for (const auto& year : years_) {
    const std::string text = year->warnings.str();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      if (line.rfind(kWarning, 0) == 0)
        line = kWarning + Printable(year->directory) + ": " + line.substr(std::string_view(kWarning).size());
      warnings << line << "\n";
      at = end == std::string::npos ? text.size() : end + 1;
    }
  }
  const std::string& first = years_.front()->writer.year_label();
  const std::string& final = last.year_label();
  last.WriteHeader(first.empty() && final.empty() ? "" : "years " + first + " to " + final, out);
  for (const auto& year : years_) year->writer.WriteBody(out);
  return true;
}

}  // namespace talmero
