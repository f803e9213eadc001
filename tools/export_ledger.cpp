#include "tools/export_ledger.h"

#include <algorithm>
#include <cstdio>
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
// no syntax (PutJournalText). The texts hold no line ends (code page 437
// shows its control codes as symbols), so none can start a line or a
// directive.

std::optional<Amount> Negated(Amount amount) { return Amount::Subtract(Amount(), amount); }

struct Posting {
  int key;
  Amount amount;
  std::string comment;
  std::optional<Amount> assertion;  // the balance of the account after it ("= amount")
};

// One journal transaction: one record of accs.dta, or both halves of a
// linked pair.
// Small (24 bytes), as the entries of a year are moved into date order and
// read again for writing.
struct Entry {
  // Its one or two records (2 to 32767), held in place.
  struct Records {
    std::array<std::int16_t, 2> record{};
    std::size_t size() const { return record[1] != 0 ? 2 : 1; }
    int operator[](std::size_t i) const { return record[i]; }
    void push_back(int r) { record[record[0] != 0 ? 1 : 0] = static_cast<std::int16_t>(r); }
  } records;
  std::uint32_t key = 0;  // its date as the number yyyymmdd; 0 when the first record's date is no date
  // Its outstanding cheques: numbers cheque_begin to cheque_end of cheques_
  // (there are fewer than 32767 of them in all).
  std::uint16_t cheque_begin = 0, cheque_end = 0;
  bool written = false;   // not left out: its postings add up
  bool unallocated = false;  // its postings add up to something: difference goes on equity:unallocated
  Amount difference;
};

// An ISO date as the number yyyymmdd: the same order as the text's.
std::uint32_t DateKey(std::string_view iso) {
  std::uint32_t n = 0;
  for (char c : iso)
    if (c != '-') n = n * 10 + static_cast<std::uint32_t>(c - '0');
  return n;
}
std::string IsoOfKey(std::uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", key / 10000, key / 100 % 100, key % 100);
  return text;
}
// The same written at p (10 bytes): its eight digits made at once, the
// dashes set between them.
[[gnu::always_inline]] inline char* PutIsoOfKey(char* p, std::uint32_t key) {
  using namespace text_out_detail;
  if constexpr (!kWordDigits) return PutText(p, IsoOfKey(key));
  const std::uint64_t digits = EightDigitValues(key) + kEightZeros;
  const std::uint64_t head =
      (digits & 0xFFFFFFFFu) | std::uint64_t{'-'} << 32 | (digits >> 32 & 0xFFFFu) << 40 | std::uint64_t{'-'} << 56;
  const auto day = static_cast<std::uint16_t>(digits >> 48);
  std::memcpy(p, &head, 8);
  std::memcpy(p + 8, &day, 2);
  return p + 10;
}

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
    cheque_file_ = ReadImage(files, kChequesFile, RecordLimit(kChequeRecordLength));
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
    MakePrefixes();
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
  // Each transaction is written straight from its records into one buffer,
  // handed to the stream in pieces of some hundred kilobytes.
  void WriteBody(std::ostream& stream) const {
    OutBuffer out(stream);
    std::string text;
    if (!opening_.empty()) {
      text += "\n";
      text += opening_date_;
      text += carried_ ? " Balances carried forward\n" : " Opening balances\n";
      WritePostings(opening_, text);
      out.Append(text);
    }
    EntryDates dates(reference_);
    for (std::size_t n = 0; n < entries_.size(); ++n) {
      // The entries are in date order, their records in the order of the
      // file: the records a few entries ahead are fetched into the cache
      // while this one is written.
      if (n + 8 < entries_.size()) {
        const Entry& ahead = entries_[n + 8];
        __builtin_prefetch(RecordBytes(ahead.records[0]).data());
        __builtin_prefetch(RecordBytes(ahead.records[0]).data() + 53);
      }
      const Entry& e = entries_[n];
      if (!e.written) continue;
      WriteEntry(e, dates, out);
    }
    text.clear();
    if (!closing_.empty()) {
      text += "\n";
      text += closing_date_;
      text += " Current balances\n";
      WritePostings(closing_, text);
      out.Append(text);
    }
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
  void UseNames(const std::array<std::string, kJournalAccounts + 1>& names) {
    names_ = names;
    MakePrefixes();
  }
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
      const std::uint32_t before = DateKey(date), start = DateKey(start_iso_);
      const bool earlier = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.written && (e.key == 0 ? start : e.key) < before;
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
    const IsoDates dates(reference_);
    // The date of each of an entry's records, while it is at hand.
    auto date = [&](int record) {
      const std::uint32_t key = dates.Key(At(record).Date);
      if (key == 0) {
        no_date_.push_back(record);
      } else {
        if (earliest_key_ == 0 || key < earliest_key_) earliest_key_ = key;
        latest_key_ = std::max(latest_key_, key);
      }
      return key;
    };
    for (int r = 2; r <= end; ++r) {
      const TransactionView t = At(r);
      if (t.Amount.units() == 0) continue;
      const int partner = PartnerOf(r, t, end);
      if (partner != 0 && partner < r) continue;  // written with its first half
      entry_of_[static_cast<std::size_t>(r)] = static_cast<int>(entries_.size());
      if (partner != 0) entry_of_[static_cast<std::size_t>(partner)] = static_cast<int>(entries_.size());
      // Made in place: an entry made aside of small stores and then copied
      // whole waits for each of them.
      Entry& e = entries_.emplace_back();
      e.records.push_back(r);
      e.key = date(r);
      if (partner != 0) {
        e.records.push_back(partner);
        date(partner);
      }
      // Its postings too, while its records are at hand; those there is
      // something to say of wait until it can be said in its place.
      if (!PostEntry(e, false)) troubled_.push_back(static_cast<std::uint32_t>(entries_.size() - 1));
    }
  }

  void MarkCheques() {
    if (!cheque_file_.present()) {
      warnings_ << kWarning << "chqnos.dta is not there; no transaction is marked pending\n";
      return;
    }
    const int last = GetInt16(cheque_file_.Record<kChequeRecordLength>(1), 0);
    const int end = static_cast<int>(std::min<std::int64_t>({last, cheque_file_.Records(kChequeRecordLength), kMaxRecordNumber}));
    std::vector<std::pair<std::uint32_t, int>> marked;  // entry, cheque number
    for (int i = 2; i <= end; ++i) {
      const auto bytes = cheque_file_.Record<kChequeRecordLength>(i);
      const ChequeEntry cheque = UnpackCheque(bytes);
      const int number = GetInt16(bytes, 0);
      const int r = cheque.TransactionNo;
      const int found = r >= 2 && r <= end_ ? entry_of_[static_cast<std::size_t>(r)] : -1;
      if (found < 0) {
        warnings_ << kWarning << "chqnos.dta record " << i << ": cheque " << number << " points at record "
                  << cheque.TransactionNo << " of accs.dta, which is no transaction; it is left out\n";
        continue;
      }
      marked.push_back({static_cast<std::uint32_t>(found), number});
    }
    // Each entry's cheques one behind the other, in the order of the file.
    for (const auto& [entry, number] : marked) ++entries_[entry].cheque_end;
    std::uint16_t at = 0;
    for (Entry& e : entries_) {
      e.cheque_begin = at;
      at = static_cast<std::uint16_t>(at + e.cheque_end);
      e.cheque_end = e.cheque_begin;
    }
    cheques_.resize(marked.size());
    for (const auto& [entry, number] : marked) cheques_[entries_[entry].cheque_end++] = number;
  }

  // The dates of the entries (their keys, the earliest and the latest, the
  // records without one are found as the entries are collected) and what
  // the journal makes of them.
  void DateEntries() {
    const std::string earliest = earliest_key_ == 0 ? "" : IsoOfKey(earliest_key_);
    if (latest_key_ != 0) latest_ = IsoOfKey(latest_key_);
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

    // The entries that PostEntry passed over as they were collected, with
    // what there is to say of them, in their order.
    for (std::uint32_t n : troubled_) PostEntry(entries_[n], true);
  }

  // The postings of an entry as they will be written: each record's on its
  // account (equity:unallocated for none), its category's turned round;
  // then what they leave on equity:unallocated. With warn false, an entry
  // that there is something to warn of is passed over, nothing set, and
  // false returned; with warn true, it is said.
  bool PostEntry(Entry& e, bool warn) {
    bool overflow = false;
    std::optional<Amount> sum = Amount();
    // The accounts it posts to, marked once it is written.
    std::array<int, 4> keys;
    std::size_t posts = 0;
    auto post = [&](int key, Amount amount) {
      keys[posts++] = key;
      sum = sum ? Amount::Add(*sum, amount) : std::nullopt;
    };
    for (std::size_t i = 0; i < e.records.size(); ++i) {
      const int r = e.records[i];
      const TransactionView t = At(r);
      int account = t.Account;
      if (account < 1 || account > kAccounts) {
        if (!warn) return false;
        warnings_ << kWarning << "accs.dta record " << r << ": account " << t.Account
                  << " is no account; its amount is written on equity:unallocated\n";
        account = kUnallocatedKey;
      }
      post(account, t.Amount);
      if (t.Category >= 1 && t.Category <= kCategories) {
        const std::optional<Amount> counter = Negated(t.Amount);
        if (!counter) overflow = true;
        else post(kAccounts + t.Category, *counter);
      } else if (t.Category != 0) {
        if (!warn) return false;
        warnings_ << kWarning << "accs.dta record " << r << ": category " << t.Category
                  << " is no category; its amount is written on equity:unallocated\n";
      }
    }
    const std::optional<Amount> difference = sum ? Negated(*sum) : std::nullopt;
    if (overflow || !difference) {
      if (!warn) return false;
      warnings_ << kWarning << "accs.dta record " << e.records[0]
                << ": its amounts add up to more than an amount can hold; it is left out\n";
      left_out_ = true;
      return true;  // none of its postings is written
    }
    if (sum->units() != 0 && e.records.size() > 1) {
      if (!warn) return false;
      warnings_ << kWarning << "accs.dta records " << e.records[0] << " and " << e.records[1]
                << ": the linked pair does not balance; the difference is written on equity:unallocated\n";
    }
    for (std::size_t k = 0; k < posts; ++k) posted_[keys[k]] = true;
    if (sum->units() != 0) {
      e.unallocated = true;
      e.difference = *difference;
      posted_[kUnallocatedKey] = true;
    }
    e.written = true;
    return true;
  }

  // Every account is named (and declared); a changed name is reported for
  // the accounts that move an amount (a start balance or a transaction).
  void NameAccounts() {
    std::array<bool, kJournalAccounts + 1> posted{};
    for (const Posting& p : opening_)
      if (p.amount.units() != 0) posted[p.key] = true;
    for (int key = 1; key <= kJournalAccounts; ++key) posted[key] = posted[key] || posted_[key];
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
  // entry without a date stands on the start date): the entries themselves
  // are moved into that order, so that writing them reads them one after
  // the other. (entry_of_ is of no use from here on.)
  void OrderEntries() {
    if (entries_.empty()) return;
    // Each entry's day: years, then months of 31 days, so that the days
    // sort as the dates do.
    auto day = [](std::uint32_t key) { return (key / 10000) * 372 + (key / 100 % 100 - 1) * 31 + (key % 100 - 1); };
    const std::uint32_t start = day(DateKey(start_iso_));
    std::vector<std::uint32_t> days(entries_.size());
    std::uint32_t low = UINT32_MAX, high = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      days[i] = entries_[i].key == 0 ? start : day(entries_[i].key);
      low = std::min(low, days[i]);
      high = std::max(high, days[i]);
    }
    std::vector<Entry> ordered(entries_.size());
    if (high - low >= (std::uint32_t{1} << 22)) {
      // Dates some ten thousand years apart: a stable sort instead.
      std::vector<std::size_t> order(entries_.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return days[a] < days[b]; });
      for (std::size_t i = 0; i < order.size(); ++i) ordered[i] = entries_[order[i]];
    } else {
      // A counting sort by the day; stable, as the entries of one date keep
      // their order.
      std::vector<std::uint32_t> first(high - low + 2, 0);
      for (std::uint32_t& d : days) ++first[(d -= low) + 1];
      for (std::size_t d = 1; d < first.size(); ++d) first[d] += first[d - 1];
      for (std::size_t i = 0; i < days.size(); ++i) ordered[first[days[i]]++] = entries_[i];
    }
    entries_ = std::move(ordered);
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
    sums.AddRecords(std::span(records_, static_cast<std::size_t>(std::max(end_ - 1, 0)) * kTransactionRecordLength));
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

  // The dates of the entries as they are written.
  struct EntryDates {
    explicit EntryDates(int reference_year) : iso(reference_year) {}
    IsoDates iso;
    std::uint32_t last_key = 0;  // the date of the entry before, and its text
    std::array<char, 10> last_text{};
  };

  // An entry's text as PutJournalText(p, text, true) writes it. A text
  // that starts with no blank and is written as it stands (the most) is
  // copied as 32 bytes of the record, its bytes 7 to 38, whatever its
  // length: what follows it is written over the rest.
  static char* PutDescription(char* p, const std::uint8_t* record) {
    const char* text = reinterpret_cast<const char*>(record) + transaction_field::kText;
    const std::string_view field(text, 30);
    const std::size_t length = FieldLength(field);
    if (length > 0 && text[0] != ' ' && text[0] != '\0' &&
        text_out_detail::Plain<';', ':', '[', ']', '|'>(field.substr(0, length))) {
      std::memcpy(p, text, 32);
      return p + length;
    }
    return PutJournalText(p, field, true);
  }
  // The start of a posting line of the account (prefix_): a short one
  // copied as 32 bytes whatever its length, what follows written over the
  // rest.
  [[gnu::always_inline]] char* PutPrefix(char* p, int key) const {
    const PaddedPrefix& padded = padded_prefix_[static_cast<std::size_t>(key)];
    if (padded.size <= padded.bytes.size()) {
      std::memcpy(p, padded.bytes.data(), padded.bytes.size());
      return p + padded.size;
    }
    return PutText(p, prefix_[key]);
  }

  // One transaction of the journal, straight from its records.
  void WriteEntry(const Entry& e, EntryDates& dates, OutBuffer& out) const {
    const std::size_t cheques = e.cheque_end - e.cheque_begin;
    char* const start = out.Room(entry_bytes_ + 7 * cheques);
    char* p = start;
    *p++ = '\n';
    if (e.key == 0) {
      p = PutText(p, start_iso_);
    } else {
      // The entries come in date order: most have the date of the one
      // before.
      if (e.key != dates.last_key) {
        PutIsoOfKey(dates.last_text.data(), e.key);
        dates.last_key = e.key;
      }
      std::memcpy(p, dates.last_text.data(), 10);
      p += 10;
    }
    const TransactionView first = At(e.records[0]);
    char* description = p + 1;  // where it goes, behind a blank
    if (cheques > 0) {
      p = PutText(p, " ! (");
      for (std::uint32_t k = e.cheque_begin; k < e.cheque_end; ++k) {
        if (k > e.cheque_begin) *p++ = ',';
        p = PutNumber(p, cheques_[k]);
      }
      *p++ = ')';
      description = p + 1;
    }
    // Leading blanks go: the tools drop them, and a status or code behind
    // them would be read as one.
    char* end = PutDescription(description, RecordBytes(e.records[0]).data());
    const std::string_view written(description, static_cast<std::size_t>(end - description));
    if (!written.empty()) {
      if (cheques == 0 && (written[0] == '*' || written[0] == '!' || written[0] == '(')) {
        // An empty code keeps a text that starts like a status or a code
        // from being read as one.
        std::memmove(description + 3, description, written.size());
        std::memcpy(p, " ()", 3);
        p += 3;
        end += 3;
      }
      *p = ' ';
      p = end;
    }
    const std::string_view text(p - written.size(), written.size());  // the description where it now stands
    if (e.key == 0) p = PutJournalText(PutText(p, "  ; stored date "), first.Date, false);
    *p++ = '\n';
    for (std::size_t i = 0; i < e.records.size(); ++i) {
      const TransactionView t = i == 0 ? first : At(e.records[i]);
      p = PutPrefix(p, t.Account >= 1 && t.Account <= kAccounts ? t.Account : kUnallocatedKey);
      // The digits of the amount, which its category's posting repeats.
      char* const digits = p + (t.Amount.units() < 0 ? 1 : 0);
      p = PutExact(p, t.Amount);
      const std::size_t digit_bytes = static_cast<std::size_t>(p - digits);
      if (i > 0) {
        // The second half of a pair: its own date and text where they
        // differ from the first's.
        char* comment = p + 4;
        char* c = comment;
        const std::uint32_t own_key = dates.iso.Key(t.Date);
        if (own_key != 0 && own_key != e.key) {
          *c++ = '[';
          c = PutIsoOfKey(c, own_key);
          *c++ = ']';
        }
        char* own = c + (c > comment ? 1 : 0);
        char* own_end = PutJournalText(own, t.Text, true);
        if (std::string_view(own, static_cast<std::size_t>(own_end - own)) != text) {
          if (c > comment) *c = ' ';
          c = own_end;
        }
        if (c > comment) {
          std::memcpy(p, "  ; ", 4);
          p = c;
        }
      }
      *p++ = '\n';
      if (t.Category >= 1 && t.Category <= kCategories) {
        // The same amount turned round (no entry written holds one that
        // cannot be): the other sign, the same digits, copied as 16 bytes
        // of which what lies past them is written over.
        p = PutPrefix(p, kAccounts + t.Category);
        if (t.Amount.units() > 0) *p++ = '-';
        if (digit_bytes <= 16) std::memmove(p, digits, 16);
        else std::memmove(p, digits, digit_bytes);
        p += digit_bytes;
        *p++ = '\n';
      }
    }
    if (e.unallocated) {
      p = PutExact(PutPrefix(p, kUnallocatedKey), e.difference);
      *p++ = '\n';
    }
    out.Commit(p);
  }

  // The start of every posting line of each account, up to its amount
  // ("    NAME  £"), and the
  // room an entry's text takes at most besides its cheques.
  void MakePrefixes() {
    std::size_t widest = 0;
    for (int key = 1; key <= kJournalAccounts; ++key) {
      prefix_[key] = "    " + names_[key] + "  " + commodity_ + (spaced_ ? " " : "");
      widest = std::max(widest, prefix_[key].size());
      PaddedPrefix& padded = padded_prefix_[static_cast<std::size_t>(key)];
      padded.size = prefix_[key].size();
      padded.bytes.fill(' ');
      if (padded.size <= padded.bytes.size()) std::memcpy(padded.bytes.data(), prefix_[key].data(), padded.size);
    }
    // The date line (date, code, a description of 30 characters of up to 3
    // bytes, the stored date) and up to five postings, the second with a
    // comment of a date and a text.
    entry_bytes_ = 256 + 5 * (widest + 64) + 128;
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
  FileImage accs_, bals_, heads_, year_, cheque_file_;
  std::vector<int> cheques_;  // numbers of the outstanding cheques, entry by entry
  // The same as their codecs decode them.
  Balances balances_;
  HeadingsFile names_of_;
  std::string commodity_;
  std::string year_label_;
  std::string start_iso_;
  std::string stored_start_;
  int reference_ = kFallbackReferenceYear;
  std::vector<Entry> entries_;  // in the order of the file; in date order once ordered
  // Record of accs.dta (2 to end_) -> its entry; -1 for none.
  std::vector<int> entry_of_ = std::vector<int>(kMaxRecordNumber + 1, -1);
  const std::uint8_t* records_ = nullptr;  // records 2 to end_
  std::vector<std::uint8_t> padded_;       // the same, when the file ends inside them
  int end_ = 1;
  std::vector<int> no_date_;  // records of the entries whose date is no date
  std::uint32_t earliest_key_ = 0, latest_key_ = 0;  // of the dates that are dates
  std::vector<std::uint32_t> troubled_;  // the entries to post in BuildPostings, with warnings
  std::vector<Posting> opening_, closing_;
  std::string opening_date_, closing_date_, latest_;
  bool spaced_ = false;
  bool left_out_ = false;
  bool carried_ = false;
  std::array<bool, kJournalAccounts + 1> used_{};
  std::array<std::string, kJournalAccounts + 1> names_;
  std::array<std::string, kJournalAccounts + 1> prefix_;
  // The same in 32 bytes, blanks after it, where it fits.
  struct PaddedPrefix {
    std::array<char, 32> bytes{};
    std::size_t size = 0;
  };
  std::array<PaddedPrefix, kJournalAccounts + 1> padded_prefix_{};
  std::array<bool, kJournalAccounts + 1> posted_{};  // accounts a transaction posts to
  std::size_t entry_bytes_ = 0;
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
