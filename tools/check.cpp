#include "tools/check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

#include "common/bytes.h"
#include "common/commit_record.h"
#include "common/index_file.h"
#include "common/ledger.h"
#include "common/ledger_sort.h"
#include "common/settings.h"
#include "platform/error.h"
#include "platform/forwarding_files.h"
#include "platform/printable.h"
#include "tools/account_files.h"
#include "tools/dates.h"
#include "tools/text_out.h"

namespace talmero {

namespace {

constexpr char kRestoreBackup[] = "restore it from a backup copy";
// The stand-in talmero enters no transactions: the package's own main program does.
constexpr char kCorrectInMainProgram[] = "correct it in the package's main program";
constexpr char kMakeReadable[] = "make it a readable regular file";

std::string Quoted(std::string_view cp437) { return "\"" + FieldText(cp437) + "\""; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Failures gathered by (rule, repair, remedy): the first place and a count.
class Findings {
 public:
  // what is the text, or a function that makes it: only the first place of
  // a failure is described, so the rules over every transaction pass a
  // function and the others are counted without a text of their own.
  template <typename What>
  void Add(const char* rule, Repair repair, std::string_view remedy, const std::string& file, int record,
           What&& what) {
    // A rule that fails in many places adds the same failure each time: the
    // one added last is known by its rule (one of the names of rule:: and
    // advice::, known by its place), its repair and its remedy.
    if (rule == last_rule_ && repair == last_repair_ && remedy == last_remedy_) {
      ++failures_[last_].places;
      return;
    }
    last_rule_ = rule;
    last_repair_ = repair;
    last_remedy_.assign(remedy);
    for (std::size_t i = 0; i < failures_.size(); ++i) {
      RuleFailure& failure = failures_[i];
      if (failure.repair == repair && failure.rule == rule && failure.remedy == remedy) {
        ++failure.places;
        last_ = i;
        return;
      }
    }
    last_ = failures_.size();
    failures_.push_back(RuleFailure{rule, repair, std::string(remedy), file, record, Text(std::forward<What>(what)), 1});
  }
  // The failures in the order of the rules (rank gives a rule's place),
  // each rule's in the order they were found.
  template <typename Rank>
  std::vector<RuleFailure> Take(Rank rank) {
    std::stable_sort(failures_.begin(), failures_.end(),
                     [&rank](const RuleFailure& a, const RuleFailure& b) { return rank(a.rule) < rank(b.rule); });
    return std::move(failures_);
  }

 private:
  static std::string Text(std::string what) { return what; }
  template <typename Make>
    requires std::is_invocable_r_v<std::string, Make>
  static std::string Text(Make&& make) {
    return make();
  }
  std::vector<RuleFailure> failures_;
  // The texts of the failure added last (failures_[last_]); no rule yet.
  const char* last_rule_ = nullptr;
  Repair last_repair_ = Repair::kNone;
  std::string last_remedy_;
  std::size_t last_ = 0;
};

// SortKey of a record's date: the number of six digits, SortKey's reading
// of anything else.
double SortKeyOf(const std::uint8_t* record) {
  const std::string_view date = DateOf(std::span(record, kTransactionRecordLength));
  for (const char c : date)
    if (c < '0' || c > '9') return SortKey(date);
  auto two = [&date](int at) { return (date[at] - '0') * 10 + (date[at + 1] - '0'); };
  return two(4) * 10000 + two(2) * 100 + two(0);
}

// The order of an index entry's date when it is six digits (where the
// numeric and the text order agree, so both kinds of index compare these):
// its bytes as yy, mm, dd in one number; -1 otherwise. Eight bytes at a
// time: a byte is a digit when it differs from "0" by less than 10.
std::int64_t EntryKey(const IndexEntryView& entry) {
  const char* date = entry.Date().data();
  std::uint32_t ddmm;
  std::uint16_t yy;
  std::memcpy(&ddmm, date, 4);
  std::memcpy(&yy, date + 4, 2);
  const std::uint64_t bytes = ddmm | static_cast<std::uint64_t>(yy) << 32;
  const std::uint64_t off = bytes ^ 0x0000303030303030ull;
  // A byte of 10 or more gains its top bit by the addition; one of 0x80 or
  // more has it already (a carry out of it only follows such a byte).
  if (((off + 0x0000767676767676ull) | off) & 0x0000808080808080ull) return -1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(__builtin_bswap16(yy)) << 32 |
                                   static_cast<std::uint64_t>(__builtin_bswap16(static_cast<std::uint16_t>(ddmm >> 16))) << 16 |
                                   __builtin_bswap16(static_cast<std::uint16_t>(ddmm)));
}

// A cheap hash of the first bytes of a record, for the table of duplicates:
// each eight bytes multiplied on their own, the products summed and mixed.
std::uint64_t HashBytes(const std::uint8_t* bytes, std::size_t count) {
  static constexpr std::uint64_t kFactors[] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                                               0xd6e8feb86659fd93ull, 0xff51afd7ed558ccdull, 0xc4ceb9fe1a85ec53ull,
                                               0x27d4eb2f165667c5ull};
  std::uint64_t sum = count;
  std::size_t at = 0, k = 0;
  for (; at + 8 <= count; at += 8, ++k) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    sum += word * kFactors[k % std::size(kFactors)];
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes + at, count - at);
  sum += tail * kFactors[k % std::size(kFactors)];
  sum ^= sum >> 29;
  sum *= 0xbf58476d1ce4e5b9ull;
  return sum ^ (sum >> 32);
}

// The words of the records read as they lie in memory.
static_assert(std::endian::native == std::endian::little);
std::int16_t LoadInt16(const std::uint8_t* at) { return static_cast<std::int16_t>(at[0] | at[1] << 8); }
std::uint64_t Load64(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// What the date rules ask of a six-digit date, in tables: of its day and
// month (at month * 100 + day) and of its two-digit year, made by asking
// the rules themselves (IsRecordDate, IsValidDate, IsoDates) of one date of
// each, so that they answer as the rules do.
struct DateTables {
  enum : std::uint8_t {
    kRecordDate = 1,   // day 1-31, month 1-12
    kCalendarDay = 2,  // a day of the month in every year, 29 February apart
    kLeapDay = 4,      // 29 February
  };
  struct Year {
    bool in_range = false;  // an ISO year (0 to 9999)
    bool leap = false;      // 29 February is a day of it
    std::uint64_t order = 0;  // its four digits, as InYear orders them (Checker::OrderOf)
  };
  // Of each day and month, the same for every year.
  using Days = std::array<std::uint8_t, 100 * 100>;
  const Days& days = DaysOnce();
  std::array<Year, 100> years{};

  static void Two(int n, char* at) {
    at[0] = static_cast<char>('0' + n / 10);
    at[1] = static_cast<char>('0' + n % 10);
  }
  static const Days& DaysOnce() {
    static const Days made = [] {
      Days facts_of{};
      char date[kDateLength];
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= 31; ++day) {
          Two(day, date);
          Two(month, date + 2);
          Two(1, date + 4);  // a year that is no multiple of 4
          const std::string_view text(date, kDateLength);
          std::uint8_t facts = IsRecordDate(text) ? kRecordDate : 0;
          if (IsValidDate(text)) facts |= kCalendarDay;
          if (day == 29 && month == 2) facts |= kLeapDay;
          facts_of[static_cast<std::size_t>(month * 100 + day)] = facts;
        }
      }
      return facts_of;
    }();
    return made;
  }

  explicit DateTables(const IsoDates& dates) {
    char date[kDateLength];
    for (int yy = 0; yy < 100; ++yy) {
      Year& year = years[static_cast<std::size_t>(yy)];
      IsoDateText iso;
      Two(yy, date + 4);
      std::memcpy(date, "0101", 4);
      year.in_range = dates.Into(std::string_view(date, kDateLength), iso);
      if (year.in_range) {
        std::uint32_t digits;
        std::memcpy(&digits, iso.data(), 4);
        year.order = static_cast<std::uint64_t>(__builtin_bswap32(digits)) << 32;
      }
      std::memcpy(date, "2902", 4);
      year.leap = dates.Into(std::string_view(date, kDateLength), iso);
    }
  }
};

bool ValidAccount(int account) { return HasBalance(account); }
bool ValidCategory(int category) { return category == 0 || HasTotal(category); }

constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};

class Checker {
 public:
  explicit Checker(FileSystem& files) : files_(files) {}

  CheckReport Run();

  // The rules (kRules names them).

  // What the rules ask of each transaction, decoded from its record once,
  // in small tables of their own so that a rule's pass over them reads
  // little: its key for the index rules, its Link, what its fields are and
  // the hash of the bytes that make duplicates.
  //
  // The key: the six bytes of its date as stored (bits 0-47), its account
  // where that is 1 to 14 (bits 48-55) and its category where that is 1 to
  // 30 (bits 56-63), 0 for any other. An index entry of file n is right for
  // the transaction when the key, under the mask of the kind of index,
  // equals the entry's date with n in the place of the kind's number.
  static constexpr int kAccountShift = 48, kCategoryShift = 56;
  static constexpr std::uint64_t kDateBits = 0x0000ffffffffffffull;
  enum Flag : std::uint16_t {
    kDeleted = 1,       // amount 0
    kRecordDate = 2,    // six digits of a day 1-31 and a month 1-12 (IsRecordDate)
    kCalendarDate = 4,  // a day of the calendar, IsoDateInto gives it
    kOutsideYear = 8,   // a day of the calendar outside the accounting year (when the start date is a date)
    kFieldsWrong = 16,  // account, category or date out of range (transaction-fields)
    kNoCategory = 32,   // category 0, not deleted
    kNoDay = 64,        // kRecordDate without kCalendarDate (calendar-dates)
    kUneven = 128,      // the first half of a linked pair whose amounts do not cancel (link-amounts)
    kBrokenLink = 256,  // a Link other than 0 that makes no linked pair (links)
    kLoneNoCategory = 512,  // kNoCategory, and no half of a linked pair (the advice no-category)
  };
  // An index file as read (its presence, reason and size) and as its codec
  // reads the bytes.
  struct Index {
    FileImage image;  // its bytes moved into file
    IndexFile file;
  };
  std::uint64_t Key(int r) const { return keys_[static_cast<std::size_t>(r - 2)]; }
  // The hash of the bytes that make transactions duplicates (advice).
  static constexpr std::size_t kDuplicateKey = transaction_field::kAmount + 8;
  std::uint32_t KeyHash(int r) const { return key_hashes_[static_cast<std::size_t>(r - 2)]; }
  std::uint16_t Flags(int r) const { return flags_[static_cast<std::size_t>(r - 2)]; }
  // Whether some transaction has any of these flags.
  bool AnyFlag(std::uint16_t flags) const { return (any_flags_ & flags) != 0; }
  bool Deleted(int r) const { return (Flags(r) & kDeleted) != 0; }
  // visit(r) for each record r with any of these flags, in order: the flags
  // of four records read at a time, to pass those of none at once.
  template <typename Visit>
  void ForEachFlagged(std::uint16_t flags, Visit&& visit) const {
    if (!AnyFlag(flags)) return;
    const std::size_t count = TransactionCount();
    const std::uint64_t four = flags * 0x0001000100010001ull;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      std::uint64_t word;
      std::memcpy(&word, flags_.get() + i, sizeof word);
      if ((word & four) == 0) continue;
      for (std::size_t j = i; j < i + 4; ++j)
        if (flags_[j] & flags) visit(static_cast<int>(j) + 2);
    }
    for (; i < count; ++i)
      if (flags_[i] & flags) visit(static_cast<int>(i) + 2);
  }
  // Link of record r, 1 to end_ + 1: 0 for records 1 and end_ + 1.
  int Link(int r) const { return links_[static_cast<std::size_t>(r - 1)]; }
  // The transaction of record r (2 to end_).
  TransactionView T(int r) const { return TransactionView::Of(std::span(RecordBytes(r), kTransactionRecordLength)); }
  std::size_t TransactionCount() const { return static_cast<std::size_t>(std::max(end_ - 1, 0)); }
  // Its 54 bytes.
  const std::uint8_t* RecordBytes(int r) const {
    return records_ + static_cast<std::size_t>(r - 2) * kTransactionRecordLength;
  }
  bool IsTransaction(int r) const { return r >= 2 && r <= end_; }

  std::string Describe(int r) const {
    const TransactionView& t = T(r);
    return "transaction " + std::to_string(r) + " (" + Quoted(t.Date) + ", " + Quoted(t.Text) + ")";
  }
  std::string AccountLabel(int a) const {
    const std::string name = AccountName(names_, a);
    return "account " + std::to_string(a) + (name.empty() ? "" : " (" + name + ")");
  }
  std::string CategoryLabel(int c) const {
    const std::string name = CategoryName(names_, c);
    return "category " + std::to_string(c) + (name.empty() ? "" : " (" + name + ")");
  }
  std::string MonthLabel(int m, int c) const {
    return CategoryLabel(c) + " in " + kMonthNames[static_cast<std::size_t>(m - 1)];
  }

  // Records 2 to end_ read in place in the file's bytes, or, when the file
  // ends inside the last of them, in a copy with zero bytes for what it
  // lacks. One pass over them decodes what the rules ask (keys, links,
  // flags, hashes), counts the deleted and those out of date order; the
  // sums of bals.dta and anals.dta are made as recount makes them, by the
  // same rules (common/ledger.h).
  void LoadTransactions() {
    std::array<Amount, kAccounts> start{};
    if (bals_.present())
      for (int a = 1; a <= kAccounts; ++a) start[static_cast<std::size_t>(a - 1)] = balances_.StartOf(a);
    sums_ = LedgerSums(start);
    keys_ = std::make_unique<std::uint64_t[]>(1);
    links_ = std::make_unique<std::int16_t[]>(2);
    if (!accs_.present()) return;
    end_ = TransactionsEnd(accs_);
    const std::size_t count = static_cast<std::size_t>(std::max(end_ - 1, 0));
    const std::size_t bytes = count * kTransactionRecordLength;
    if (accs_.bytes.size() >= kTransactionRecordLength + bytes) {
      records_ = accs_.bytes.data() + kTransactionRecordLength;
    } else {
      padded_.assign(bytes, 0);
      if (accs_.bytes.size() > kTransactionRecordLength)
        std::memcpy(padded_.data(), accs_.bytes.data() + kTransactionRecordLength,
                    std::min(bytes, accs_.bytes.size() - kTransactionRecordLength));
      records_ = padded_.data();
    }
    sums_.AddRecords(std::span(records_, bytes));

    namespace f = transaction_field;
    // One more key, 0, for the index entries that point at no transaction;
    // a Link of 0 before the first record and behind the last.
    keys_ = std::make_unique_for_overwrite<std::uint64_t[]>(count + 1);
    keys_[count] = 0;
    links_ = std::make_unique_for_overwrite<std::int16_t[]>(count + 2);
    links_[0] = links_[count + 1] = 0;
    flags_ = std::make_unique_for_overwrite<std::uint16_t[]>(count);
    key_hashes_ = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    const IsoDates dates(reference_);
    const DateTables tables(dates);
    const bool in_year = !start_iso_.empty();
    // The flags that a date gives a record, and whether it is six digits.
    constexpr std::uint16_t kDateFlags = kRecordDate | kCalendarDate | kOutsideYear | kNoDay;
    static_assert(kDateFlags < 0x80);
    constexpr std::uint64_t kDigits = std::uint64_t{1} << 55, kJudged = std::uint64_t{1} << 63;
    // A date's bytes, its flags from bit 48, kDigits and kJudged.
    const auto Judge = [&](std::uint64_t date) {
      std::uint64_t judged = date | kJudged;
      const std::uint64_t off = date ^ 0x303030303030ull;
      // A byte of 10 or more gains its top bit by the addition; one of 0x80
      // or more has it already (a carry out of it only follows such a byte).
      if ((((off + 0x767676767676ull) | off) & 0x808080808080ull) != 0) return judged;
      judged |= kDigits;
      std::uint64_t flags = 0;
      const auto digit = [off](int at) { return static_cast<int>(off >> (8 * at) & 0xff); };
      const int day = digit(0) * 10 + digit(1), month = digit(2) * 10 + digit(3), yy = digit(4) * 10 + digit(5);
      const DateTables::Year& year = tables.years[static_cast<std::size_t>(yy)];
      const std::uint8_t day_facts = tables.days[static_cast<std::size_t>(month * 100 + day)];
      if (day_facts & DateTables::kRecordDate) flags |= kRecordDate;  // IsRecordDate
      if (year.in_range && ((day_facts & DateTables::kCalendarDay) || ((day_facts & DateTables::kLeapDay) && year.leap))) {
        flags |= kCalendarDate;
        if (in_year) {
          // InYear of its ISO date, the order made as OrderOf makes it.
          const auto byte = [date](int at) { return date >> (8 * at) & 0xff; };
          const std::uint64_t order = year.order | byte(2) << 24 | byte(3) << 16 | byte(0) << 8 | byte(1);
          if (order < year_from_ || order >= year_to_) flags |= kOutsideYear;
        }
      } else if (day_facts & DateTables::kRecordDate) {
        flags |= kNoDay;
      }
      return judged | flags << 48;
    };
    // The dates judged so far, one place for each of 4096 hashes of a date:
    // a year's dates are judged about once each.
    std::array<std::uint64_t, 4096> judged_dates{};
    std::uint64_t previous_order = 0;
    bool previous_digits = false;
    std::int64_t previous_units = 0;
    std::uint16_t any = 0, previous_flags = 0;
    // Record j's flags, once the Links of both its neighbours are known:
    // with_next when it and the next are a linked pair, uneven when their
    // amounts do not cancel.
    // A flag set without a branch, for what records have in no order a
    // branch could foresee (a fifth have no category).
    const auto flag_if = [](bool condition, std::uint16_t flag) {
      return static_cast<std::uint16_t>(static_cast<unsigned>(condition) * flag);
    };
    const auto settle = [&](std::size_t j, std::uint16_t flags, bool with_next, bool uneven) {
      const int q = static_cast<int>(j) + 2, link = links_[j + 1];
      const bool paired = with_next || (link == q - 1 && links_[j] == q);
      if (uneven) flags |= kUneven;
      if (link != 0 && !paired) flags |= kBrokenLink;
      if ((flags & kNoCategory) && !paired) flags |= kLoneNoCategory;
      flags_[j] = flags;
      any |= flags;
    };
    int deleted = 0, out_of_order = 0;
    std::size_t with_account = 0, with_category = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* record = records_ + i * kTransactionRecordLength;
      const int r = static_cast<int>(i) + 2;
      const std::uint64_t date = Load64(record + f::kDate) & kDateBits;  // eight bytes read: two of the text
      const std::int16_t account = LoadInt16(record + f::kAccount), category = LoadInt16(record + f::kCategory);
      const std::int16_t link = LoadInt16(record + f::kLink);
      const auto units = static_cast<std::int64_t>(Load64(record + f::kAmount));
      const bool has_balance = ValidAccount(account), has_total = HasTotal(category);
      keys_[i] = date | static_cast<std::uint64_t>(has_balance ? account : 0) << kAccountShift |
                 static_cast<std::uint64_t>(has_total ? category : 0) << kCategoryShift;
      links_[i + 1] = link;
      with_account += has_balance;
      with_category += has_total;
      deleted += units == 0;
      std::uint16_t flags = flag_if(units == 0, kDeleted) | flag_if((units != 0) & (category == 0), kNoCategory);
      // What its date makes of it, as the last record of that date had it.
      std::uint64_t& judged = judged_dates[static_cast<std::size_t>(date * 0x9e3779b97f4a7c15ull >> 52)];
      if ((judged & (kDateBits | kJudged)) != (date | kJudged)) judged = Judge(date);
      flags |= static_cast<std::uint16_t>(judged >> 48 & kDateFlags);
      // Six digits are in SortKey's order as the number of their bytes with
      // yy, mm, dd first (the two bytes of each swapped).
      const bool digits = (judged & kDigits) != 0;
      const std::uint64_t order = (date & 0x00ff00ff00ffull) << 8 | (date >> 8 & 0x00ff00ff00ffull);
      flags |= flag_if(!has_balance | !ValidCategory(category) | ((flags & kRecordDate) == 0), kFieldsWrong);
      if (i > 0) {
        if (digits && previous_digits)
          out_of_order += order < previous_order;
        else
          out_of_order += SortKeyOf(record) < SortKeyOf(record - kTransactionRecordLength);
        // Records r - 1 and r a linked pair.
        const bool with_next = links_[i] == r && link == r - 1;
        std::int64_t sum;
        settle(i - 1, previous_flags, with_next,
               with_next && (__builtin_add_overflow(previous_units, units, &sum) || sum != 0));
      }
      previous_flags = flags;
      previous_order = order;
      previous_digits = digits;
      previous_units = units;
      key_hashes_[i] = static_cast<std::uint32_t>(HashBytes(record, kDuplicateKey));
    }
    if (count > 0) settle(count - 1, previous_flags, false, false);
    any_flags_ = any;
    with_account_ = with_account;
    with_category_ = with_category;
    report_.deleted = deleted;
    report_.out_of_order = out_of_order;
  }

  // The accounting year that the start date opens: from its ISO date to
  // the same day a year on. The bounds are numbers in the order of the
  // dates, so that a year of three digits' worth (0998) and the last year
  // (9999, whose next year no date names) are placed as any other.
  void SetYear(const std::string& start_iso) {
    start_iso_ = start_iso;
    IsoDateText from;
    std::memcpy(from.data(), start_iso_.data(), kIsoLength);
    year_from_ = OrderOf(from);
    const int next_year = (from[0] - '0') * 1000 + (from[1] - '0') * 100 + (from[2] - '0') * 10 + (from[3] - '0') + 1;
    if (next_year > 9999) {
      year_to_ = std::numeric_limits<std::uint64_t>::max();
      return;
    }
    IsoDateText to = from;
    to[0] = static_cast<char>('0' + next_year / 1000);
    to[1] = static_cast<char>('0' + next_year / 100 % 10);
    to[2] = static_cast<char>('0' + next_year / 10 % 10);
    to[3] = static_cast<char>('0' + next_year % 10);
    year_to_ = OrderOf(to);
  }
  // A text "yyyy-mm-dd" as one number in the order of its bytes (the
  // dashes, the same in every one, left out). Read as it was written: the
  // year's four bytes at once, the others one by one.
  static std::uint64_t OrderOf(const IsoDateText& iso) {
    std::uint32_t year;
    std::memcpy(&year, iso.data(), 4);
    const auto byte = [&iso](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(iso[at])); };
    return static_cast<std::uint64_t>(__builtin_bswap32(year)) << 32 | byte(5) << 24 | byte(6) << 16 | byte(8) << 8 |
           byte(9);
  }
  // Whether an ISO date lies within it.
  bool InYear(const IsoDateText& iso) const {
    const std::uint64_t order = OrderOf(iso);
    return order >= year_from_ && order < year_to_;
  }

  // A file that the programs need and cannot do without.
  void Required(const FileImage& image, Repair repair_when_absent, std::string_view absent_remedy) {
    if (image.state == FileImage::State::kAbsent) {
      findings_.Add(rule::kDataFiles, repair_when_absent, absent_remedy, image.name, 0,
                    repair_when_absent == Repair::kNone ? "is missing, and no utility re-creates it" : "is missing");
    } else if (image.state == FileImage::State::kUnreadable) {
      findings_.Add(rule::kDataFiles, Repair::kNone, kMakeReadable, image.name, 0, "cannot be read: " + image.reason);
    }
  }

  void CheckDataFiles() {
    Required(year_, Repair::kNone, kRestoreBackup);
    Required(heads_, Repair::kNone, kRestoreBackup);
    Required(bals_, Repair::kNone, kRestoreBackup);
    Required(accs_, Repair::kNone, kRestoreBackup);
    Required(anals_, Repair::kRecount, "");
    if (chqnos_.state == FileImage::State::kUnreadable) Required(chqnos_, Repair::kNone, kMakeReadable);  // absent: no cheques
    if (heads_.present() && GetInt16(heads_.Record<kHeadingLength>(1), 0) == 0)
      findings_.Add(rule::kDataFiles, Repair::kNone, "enter the names of the accounts and categories in talmero",
                    heads_.name, 0, "holds no headings (record 1 starts with two zero bytes)");
    if (bals_.present() && bals_.WholeRecords(kAmountRecordLength) < kBalanceRecords) {
      const auto whole = static_cast<int>(bals_.WholeRecords(kAmountRecordLength));
      std::string what = "holds only " + std::to_string(whole) + " of its " + std::to_string(kBalanceRecords) +
                         " records (" + std::to_string(bals_.size) + " bytes)";
      if (whole < kAccounts)
        what += "; the start balances from account " + std::to_string(whole + 1) +
                " on are lost: re-enter them in recount (item 1)";
      findings_.Add(rule::kDataFiles, Repair::kRecount, "", bals_.name, 0, what);
    }
  }

  void CheckYearFile() {
    if (!year_.present()) return;
    const YearFile year = YearOf(year_);
    const std::string& label_text = year.YearLabel;
    if (!HoldsAccounts(label_text))
      findings_.Add(rule::kYear, Repair::kAmend, "", year_.name, 1,
                    "the year label " + Quoted(label_text) + " says that the directory holds no accounts");
    const std::string start = year.StartDate.substr(0, 6);
    if (!IsValidDate(start))
      findings_.Add(rule::kYear, Repair::kAmend, "", year_.name, 2,
                    "the start date " + Quoted(start) + " is not a ddmmyy date");
  }

  void CheckLastRecord() {
    if (!accs_.present()) return;
    const std::string& file = accs_.name;
    if (accs_.size == 0) {
      findings_.Add(rule::kLastRecord, Repair::kNone, kRestoreBackup, file, 0,
                    "is empty: the header with LastRecord and the password is missing");
      return;
    }
    const int last = HeaderOf(accs_).LastRecord;
    const std::int64_t records = accs_.Records(kTransactionRecordLength);
    const bool part = accs_.size % kTransactionRecordLength != 0;
    if (records > kMaxRecordNumber) {
      findings_.Add(rule::kLastRecord, Repair::kNone, kRestoreBackup, file, 0,
                    "holds " + std::to_string(records) + " records, more than a record number reaches (" +
                        std::to_string(kMaxRecordNumber) + ")");
    }
    if (last < 1) {
      findings_.Add(rule::kLastRecord, Repair::kReorder, "", file, 1,
                    "LastRecord is " + std::to_string(last) + "; it must be at least 1 (reorder counts the records again)");
    } else if (last > records) {
      findings_.Add(rule::kLastRecord, Repair::kReorder, "", file, 1,
                    "LastRecord is " + std::to_string(last) + " but the file ends after record " + std::to_string(records) +
                        ": records " + std::to_string(records + 1) + " to " + std::to_string(last) +
                        " are missing (reorder sets LastRecord to the records there)");
    } else if (part && last == records) {
      findings_.Add(rule::kLastRecord, Repair::kNone, kRestoreBackup, file, last,
                    "the last transaction is cut short: " + std::to_string(accs_.size % kTransactionRecordLength) +
                        " of its " + std::to_string(kTransactionRecordLength) + " bytes are there");
    }
    if (last >= 1 && last < records) {
      // Records behind LastRecord are no transactions, but reorder reads the
      // file to its end and would take them in.
      int with_amounts = 0, first = 0;
      const std::int64_t limit = std::min<std::int64_t>(records, kMaxRecordNumber);
      for (std::int64_t r = last + 1; r <= limit; ++r) {
        if (TransactionAt(accs_, static_cast<int>(r)).Amount.units() == 0) continue;
        if (first == 0) first = static_cast<int>(r);
        ++with_amounts;
      }
      if (with_amounts > 0)
        findings_.Add(rule::kLastRecord, Repair::kNone, "check them in talmero, or restore the file from a backup copy",
                      file, first,
                      std::to_string(with_amounts) + " record(s) behind LastRecord " + std::to_string(last) +
                          " hold amounts; reorder would take them in as transactions");
    }
  }

  void CheckTransactionFields() {
    if (!AnyFlag(kFieldsWrong)) return;
    for (int r = 2; r <= end_; ++r) {
      if ((Flags(r) & kFieldsWrong) == 0) continue;
      const TransactionView& t = T(r);
      std::string wrong;
      auto add = [&wrong](const std::string& text) { wrong += (wrong.empty() ? "" : "; ") + text; };
      if (!ValidAccount(t.Account)) add("account " + std::to_string(t.Account) + " is outside 1 to 14");
      if (!ValidCategory(t.Category)) add("category " + std::to_string(t.Category) + " is outside 0 to 30");
      if (!IsRecordDate(t.Date)) add("the date " + Quoted(t.Date) + " is not a ddmmyy date");
      if (wrong.empty()) continue;
      // A deleted transaction goes with reorder; any other needs correcting.
      if (t.Amount.units() == 0)
        findings_.Add(rule::kTransactionFields, Repair::kReorder, "", accs_.name, r,
                      [&] { return Describe(r) + " is deleted (amount 0) and " + wrong + " (reorder removes it)"; });
      else
        findings_.Add(rule::kTransactionFields, Repair::kNone, kCorrectInMainProgram, accs_.name, r,
                      [&] { return Describe(r) + ": " + wrong; });
    }
  }

  Amount BalanceAt(int record) const { return balances_.Record(record); }

  void CheckCurrentBalances() {
    if (!bals_.present()) return;
    for (int a = 1; a <= kAccounts; ++a) {
      const Amount start = BalanceAt(StartBalanceRecord(a)), current = BalanceAt(CurrentBalanceRecord(a));
      const LedgerSum& expected = sums_.Current(a);
      if (expected.overflow) {
        findings_.Add(rule::kCurrentBalances, Repair::kNone, "correct the amounts in talmero", bals_.name,
                      CurrentBalanceRecord(a),
                      AccountLabel(a) + ": its start balance and transactions add up beyond the largest amount");
      } else if (expected.value != current) {
        findings_.Add(rule::kCurrentBalances, Repair::kRecount, "", bals_.name, CurrentBalanceRecord(a),
                      AccountLabel(a) + " is " + ExactText(current) + "; its start balance " + ExactText(start) +
                          " and its transactions make " + ExactText(expected.value));
      }
    }
  }

  void CheckCategoryTotals() {
    if (!bals_.present()) return;
    for (int c = 1; c <= kCategories; ++c) {
      const LedgerSum& sum = sums_.Total(c);
      const Amount total = BalanceAt(CategoryTotalRecord(c));
      if (sum.overflow) {
        findings_.Add(rule::kCategoryTotals, Repair::kNone, "correct the amounts in talmero", bals_.name,
                      CategoryTotalRecord(c), CategoryLabel(c) + ": its transactions add up beyond the largest amount");
      } else if (sum.value != total) {
        findings_.Add(rule::kCategoryTotals, Repair::kRecount, "", bals_.name, CategoryTotalRecord(c),
                      CategoryLabel(c) + " is " + ExactText(total) + "; its transactions make " + ExactText(sum.value));
      }
    }
  }

  void CheckMonthlyTotals() {
    if (!anals_.present()) return;
    for (int m = 1; m <= 12; ++m) {
      for (int c = 1; c <= kCategories; ++c) {
        const int record = AnalysisRecord(m, c);
        const LedgerSum& sum = sums_.Month(m, c);
        const Amount stored = analysis_.At(m, c);
        if (sum.overflow)
          findings_.Add(rule::kMonthlyTotals, Repair::kNone, "correct the amounts in talmero", anals_.name, record,
                        MonthLabel(m, c) + ": its transactions add up beyond the largest amount");
        else if (sum.value != stored)
          findings_.Add(rule::kMonthlyTotals, Repair::kRecount, "", anals_.name, record,
                        MonthLabel(m, c) + " is " + ExactText(stored) + "; its transactions make " + ExactText(sum.value));
      }
    }
  }

  // The 44 index files are there and nothing else.
  void CheckIndexFiles() {
    const std::vector<std::string> names = IndexFileNames();
    std::vector<std::string> lower_names;
    lower_names.reserve(names.size());
    for (const std::string& name : names) lower_names.push_back(Lower(name));
    std::map<std::string, std::vector<std::string>> spellings;  // lower-case name -> names listed
    for (const std::string& name : listed_)
      if (IsIndexFileName(name)) spellings[Lower(name)].push_back(name);
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string& name = names[k];
      const auto found = spellings.find(lower_names[k]);
      if (found != spellings.end() && found->second.size() > 1) {
        std::string all;
        for (const std::string& spelling : found->second) all += (all.empty() ? "" : ", ") + Printable(spelling);
        findings_.Add(rule::kIndexFiles, Repair::kRebuild, "", name, 0,
                      "is there " + std::to_string(found->second.size()) + " times, spelt " + all);
      }
    }
    for (const auto& spelling : spellings) {
      const std::string& lower = spelling.first;
      if (std::find(lower_names.begin(), lower_names.end(), lower) == lower_names.end())
        findings_.Add(rule::kIndexFiles, Repair::kRebuild, "", spelling.second.front(), 0,
                      "is no index file of the set (rebuild deletes every .ind file and makes the 44)");
    }
    for (const Index& index : indexes_) {
      const FileImage& image = index.image;
      if (image.state == FileImage::State::kAbsent)
        findings_.Add(rule::kIndexFiles, Repair::kRebuild, "", image.name, 0, "is missing");
      else if (image.state == FileImage::State::kUnreadable)
        findings_.Add(rule::kIndexFiles, Repair::kNone, kMakeReadable, image.name, 0, "cannot be read: " + image.reason);
    }
  }

  // Index k of the 44: an account index for k below 14.
  static bool IsAccountIndex(std::size_t k) { return k < static_cast<std::size_t>(kAccounts); }
  static int IndexNumber(std::size_t k) {
    return IsAccountIndex(k) ? static_cast<int>(k) + 1 : static_cast<int>(k) - kAccounts + 1;
  }
  // The account (account_kind) or category of record r where that has an
  // index file (1 to 14, 1 to 30), 0 where it has none.
  int IndexedNumber(int r, bool account_kind) const {
    return static_cast<int>(Key(r) >> (account_kind ? kAccountShift : kCategoryShift) & 0xff);
  }

  // Each index file holds one entry for every transaction of its account or
  // category, and no other. Where that holds, one pass over each kind of
  // index proves it (IndexEntriesHold); where it does not, the entries are
  // judged one by one as their codec reads them, to name the first failure
  // and count them all.
  void CheckIndexEntries() {
    if (entries_hold_) return;
    // Which transactions each index has: one byte per record.
    std::vector<std::uint8_t> in_account(static_cast<std::size_t>(end_) + 1), in_category(in_account.size());
    for (std::size_t k = 0; k < indexes_.size(); ++k)
      if (indexes_[k].image.present())
        CheckIndexFile(indexes_[k], IsAccountIndex(k), IndexNumber(k), IsAccountIndex(k) ? in_account : in_category);
    // Entries that are missing.
    for (int r = 2; r <= end_; ++r) {
      if (const int account = IndexedNumber(r, true);
          account != 0 && in_account[static_cast<std::size_t>(r)] == 0 &&
          indexes_[static_cast<std::size_t>(account - 1)].image.present())
        findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", AccountIndexName(account), 0,
                      [&] { return "has no entry for " + Describe(r); });
      if (const int category = IndexedNumber(r, false);
          category != 0 && in_category[static_cast<std::size_t>(r)] == 0 &&
          indexes_[static_cast<std::size_t>(kAccounts + category - 1)].image.present())
        findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", CategoryIndexName(category), 0,
                      [&] { return "has no entry for " + Describe(r); });
    }
  }

  // One pass over the entries of every index file that is there, for the
  // two index rules: whether CheckIndexEntries finds nothing
  // (entries_hold_), and which files CheckIndexOrder finds in date order
  // (in_order_), each entry judged without a branch.
  //
  // The entries: each file whole, with a LastRecord within it, and each
  // entry for a transaction of the file's number, dated as the transaction
  // is (by the transaction's key); the transactions that have an entry in
  // each kind of index marked. Every entry right, each marked transaction is
  // one that needs an entry there; as many marked as there are entries
  // leaves no room for a second entry, and as many as need one none for a
  // missing one.
  //
  // The order: each entry's date as the number of its bytes in SortKey's
  // order (yy, mm, dd), which orders them as a category index does, and an
  // account index too where all are digits. A file whose last entry is cut
  // short is left to CheckIndexOrder.
  void ReadIndexEntries() {
    const std::size_t count = TransactionCount();
    std::size_t entries[2] = {0, 0};  // of the account indexes, of the category indexes
    std::vector<std::uint8_t> marked[2] = {std::vector<std::uint8_t>(count + 1), std::vector<std::uint8_t>(count + 1)};
    std::array<bool, 256> there[2] = {};  // the numbers whose file is there (0 none)
    int files[2] = {0, 0};
    std::uint64_t wrong = 0;
    bool whole = true;  // every file that is there whole, its LastRecord within it
    in_order_.assign(indexes_.size(), false);
    for (std::size_t k = 0; k < indexes_.size(); ++k) {
      const Index& index = indexes_[k];
      if (!index.image.present()) continue;
      const IndexFile& file = index.file;
      const int last = file.LastRecord(), end = file.LastEntry();
      whole = whole && index.image.size >= 2 && last >= 1 && last <= file.Records() && !file.LastEntryCutShort();
      if (end >= 2 && file.bytes().size() < static_cast<std::size_t>(end) * kIndexRecordLength) continue;
      const std::size_t kind = IsAccountIndex(k) ? 0 : 1;
      const int number = IndexNumber(k), shift = kind == 0 ? kAccountShift : kCategoryShift;
      const std::uint64_t mask = kDateBits | std::uint64_t{0xff} << shift, own = static_cast<std::uint64_t>(number) << shift;
      std::uint8_t* const marks = marked[kind].data();
      std::uint64_t previous = 0, behind = 0, no_digits = 0;
      // Records 2 to end, all whole (none, and no bytes to point into, when end is below 2).
      const std::uint8_t* entry = end >= 2 ? file.bytes().data() + kIndexRecordLength : nullptr;
      for (int e = 2; e <= end; ++e, entry += kIndexRecordLength) {
        const std::uint64_t date = Load64(entry + 2) >> 16;
        // Its transaction's place, or that of the key behind them all (0,
        // no number's) for a record number that holds none.
        const std::size_t at = std::min<std::size_t>(static_cast<unsigned>(LoadInt16(entry) - 2), count);
        wrong |= (keys_[at] & mask) ^ (date | own);
        marks[at] = 1;
        // The two bytes of each of dd, mm and yy swapped, yy put first.
        const std::uint64_t key = (date & 0x00ff00ff00ffull) << 8 | (date >> 8 & 0x00ff00ff00ffull);
        behind |= static_cast<std::uint64_t>(key < previous);
        previous = key;
        const std::uint64_t off = date ^ 0x303030303030ull;
        no_digits |= (off + 0x767676767676ull) | off;
      }
      in_order_[k] = behind == 0 && (kind == 1 || (no_digits & 0x808080808080ull) == 0);
      entries[kind] += static_cast<std::size_t>(end - 1);
      there[kind][static_cast<std::size_t>(number)] = true;
      ++files[kind];
    }
    entries_hold_ = false;
    if (!whole || wrong != 0) return;
    for (std::size_t kind = 0; kind < 2; ++kind) {
      // The transactions that need an entry: all of a number where every
      // file of the kind is there, else counted.
      std::size_t needed = kind == 0 ? with_account_ : with_category_;
      if (files[kind] != (kind == 0 ? kAccounts : kCategories)) {
        needed = 0;
        const int shift = kind == 0 ? kAccountShift : kCategoryShift;
        for (std::size_t i = 0; i < count; ++i) needed += there[kind][keys_[i] >> shift & 0xff];
      }
      std::size_t marks = 0;
      for (std::size_t i = 0; i < count; ++i) marks += marked[kind][i];
      if (marks != entries[kind] || entries[kind] != needed) return;
    }
    entries_hold_ = true;
  }

  void CheckIndexFile(const Index& index, bool account_index, int number, std::vector<std::uint8_t>& seen) {
    const std::string& file = index.image.name;
    const IndexFile& entries = index.file;
    if (index.image.size < 2) {
      findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", file, 0,
                    "is " + std::to_string(index.image.size) + " byte(s) long, too short for its header");
      return;
    }
    const int last = entries.LastRecord(), records = entries.Records();
    if (last < 1)
      findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", file, 1, "LastRecord is " + std::to_string(last));
    else if (last > records)
      findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", file, 1,
                    "LastRecord is " + std::to_string(last) + " but the file ends after record " + std::to_string(records));
    const int end = entries.LastEntry();
    if (entries.LastEntryCutShort())
      findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", file, end, "the last entry is cut short");
    IndexRecordBytes spare;
    for (int e = 2; e <= end; ++e) {
      const IndexEntryView entry = entries.EntryAt(e, spare);
      const int r = entry.TransactionNo();
      if (!IsTransaction(r)) {
        findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", file, e, [e, r] {
          return "entry " + std::to_string(e) + " points at record " + std::to_string(r) +
                 " of accs.dta, which holds no transaction";
        });
        continue;
      }
      if (IndexedNumber(r, account_index) != number) {
        findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", file, e, [this, account_index, e, r] {
          const TransactionView t = T(r);
          return "entry " + std::to_string(e) + " is for " + Describe(r) + ", which belongs to " +
                 (account_index ? "account " + std::to_string(t.Account) : "category " + std::to_string(t.Category));
        });
        continue;
      }
      if (seen[static_cast<std::size_t>(r)] != 0) {
        findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", file, e,
                      [this, e, r] { return "entry " + std::to_string(e) + " is a second entry for " + Describe(r); });
        continue;
      }
      seen[static_cast<std::size_t>(r)] = 1;
      if (std::memcmp(entry.Date().data(), RecordBytes(r) + transaction_field::kDate, kDateLength) != 0)
        findings_.Add(rule::kIndexEntries, Repair::kRebuild, "", file, e, [this, entry, e, r] {
          return "entry " + std::to_string(e) + " dates " + Describe(r) + " " + Quoted(entry.Date());
        });
    }
  }

  // The entries of each index file in date order, as rebuild keeps it for
  // that kind of index: one pass over each file's entries, and where that
  // finds one out of order (or dates it does not judge), one that names
  // them.
  void CheckIndexOrder() {
    for (std::size_t k = 0; k < indexes_.size(); ++k) {
      const Index& index = indexes_[k];
      if (!index.image.present()) continue;
      const IndexKind kind = IsAccountIndex(k) ? IndexKind::kAccount : IndexKind::kCategory;
      const IndexFile& entries = index.file;
      if (in_order_[k]) continue;
      const int end = entries.LastEntry();
      IndexRecordBytes spare, previous_spare;
      IndexEntryView previous(previous_spare.data());
      std::int64_t previous_key = -1;
      for (int e = 2; e <= end; ++e) {
        const IndexEntryView entry = entries.EntryAt(e, spare);
        const std::int64_t key = EntryKey(entry);
        // Dates other than six digits in the order of their kind of index.
        if (e > 2 && (key >= 0 && previous_key >= 0 ? key < previous_key
                                                    : DateBefore(kind, entry.Date(), previous.Date())))
          findings_.Add(rule::kIndexOrder, Repair::kRebuild, "", index.image.name, e, [entry, previous, e] {
            return "entry " + std::to_string(e) + " (transaction " + std::to_string(entry.TransactionNo()) + ", " +
                   Quoted(entry.Date()) + ") stands behind entry " + std::to_string(e - 1) + " dated " +
                   Quoted(previous.Date());
          });
        previous = entry;  // in place, or in spare only for the last entry
        previous_key = key;
      }
    }
  }

  // Whether reorder, which pairs the linked transactions off two by two in
  // date order, would pair them as they belong: every pair that is whole
  // now stays a pair, and every pair it makes is adjacent. Asked of the
  // ledger's own sort (common/ledger_sort.h), the one reorder runs.
  bool ReorderPairsLinks() const {
    const SortedLedger sorted = SortLedger(accs_.bytes, {});
    if (sorted.lone_link) return false;
    const int last = sorted.kept + 1;
    auto link_at = [&sorted](int i) {
      return GetInt16(sorted.transactions, static_cast<std::size_t>(i - 1) * kTransactionRecordLength + transaction_field::kLink);
    };
    for (int i = 2; i <= last; ++i) {
      const int link = link_at(i);
      if (link <= 0) continue;
      if ((link != i + 1 && link != i - 1) || link < 2 || link > last || link_at(link) != i) return false;
    }
    auto new_record = [&sorted](int r) {
      return static_cast<std::size_t>(r) < sorted.new_record.size() ? sorted.new_record[static_cast<std::size_t>(r)] : 0;
    };
    for (int r = 2; r < end_; ++r) {
      const TransactionView &t = T(r), &u = T(r + 1);
      if (t.Link == r + 1 && u.Link == r && t.Amount.units() != 0 && u.Amount.units() != 0 &&
          link_at(new_record(r)) != new_record(r + 1))
        return false;
    }
    return true;
  }

  // A date of day 1-31 and month 1-12 (transaction-fields) that is no day
  // of the calendar: 31 April, 30 February, 29 February outside a leap year.
  void CheckCalendarDates() {
    if (!AnyFlag(kNoDay)) return;
    for (int r = 2; r <= end_; ++r) {
      if ((Flags(r) & kNoDay) == 0) continue;
      const TransactionView& t = T(r);
      const std::string what = Describe(r) + " is dated " + Quoted(t.Date) + ", a day that the month does not have";
      if (t.Amount.units() == 0)
        findings_.Add(rule::kCalendarDates, Repair::kReorder, "", accs_.name, r, what + " (it is deleted: reorder removes it)");
      else
        findings_.Add(rule::kCalendarDates, Repair::kNone,
                      "correct the date in the package's main program (the sort and the monthly totals take it as it "
                      "stands)",
                      accs_.name, r, what);
    }
  }

  // The two halves of a linked pair (a transfer) move the same amount in
  // opposite directions.
  void CheckLinkAmounts() {
    if (!AnyFlag(kUneven)) return;
    for (int r = 2; r < end_; ++r) {
      if ((Flags(r) & kUneven) == 0) continue;
      const TransactionView &t = T(r), &u = T(r + 1);
      const std::string pair = Describe(r) + " and " + Describe(r + 1) + " are a linked pair";
      if (t.Amount.units() == 0 || u.Amount.units() == 0)
        findings_.Add(rule::kLinkAmounts, Repair::kNone,
                      "delete the other half too, or enter the deleted half again, in the package's main program "
                      "(reorder would pair the half that is left with another transaction)",
                      accs_.name, r, pair + " of which one half is deleted (amount 0)");
      else
        findings_.Add(rule::kLinkAmounts, Repair::kNone,
                      "correct the amount of one half in the package's main program, so that the transfer takes from "
                      "one account what it gives to the other",
                      accs_.name, r,
                      pair + " whose amounts " + ExactText(t.Amount) + " and " + ExactText(u.Amount) + " do not cancel");
    }
  }

  // The advice.

  // Transactions dated outside the accounting year that the start date
  // opens (a year from it).
  void AdviseYearDates() {
    if (start_iso_.empty() || !AnyFlag(kOutsideYear)) return;
    for (int r = 2; r <= end_; ++r) {
      if ((Flags(r) & (kDeleted | kOutsideYear)) != kOutsideYear) continue;
      advice_.Add(advice::kYearDates, Repair::kNone,
                  "it counts in this year's balances, and its monthly total with the same month of this year; check "
                  "the date in the package's main program",
                  accs_.name, r, [&] {
                    IsoDateText iso;
                    IsoDateInto(T(r).Date, reference_, iso);
                    return Describe(r) + " is dated " + std::string(iso.data(), iso.size()) +
                           ", outside the accounting year that starts on " + start_iso_;
                  });
    }
  }

  // Two accounts, or two categories, of one name: the reports cannot tell
  // them apart (the export adds their numbers).
  void AdviseSameNames() {
    if (!heads_.present()) return;
    auto compare = [this](int count, auto name_of, const char* kind, auto record_of) {
      std::map<std::string, int> first;
      for (int n = 1; n <= count; ++n) {
        const std::string name = name_of(n);
        if (name.empty()) continue;
        const auto [at, added] = first.emplace(name, n);
        if (added) continue;
        advice_.Add(advice::kSameNames, Repair::kNone,
                    "rename one in the package's main program; the export tells them apart by their numbers",
                    heads_.name, record_of(n),
                    std::string(kind) + " " + std::to_string(n) + " has the name \"" + name + "\" of " + kind + " " +
                        std::to_string(at->second));
      }
    };
    compare(kAccounts, [this](int a) { return AccountName(names_, a); }, "account", [](int a) { return a; });
    compare(kCategories, [this](int c) { return CategoryName(names_, c); }, "category",
            [](int c) { return CategoryHeadingRecord(c); });
  }

  // Transactions without a category, apart from the halves of transfers.
  void AdviseNoCategory() {
    ForEachFlagged(kLoneNoCategory, [this](int r) {
      advice_.Add(advice::kNoCategory, Repair::kNone,
                  "it counts towards no category total; give it one in the package's main program if it has one",
                  accs_.name, r, [&] { return Describe(r) + " has no category and is no half of a transfer"; });
    });
  }

  // Transactions of the same date, amount and text: perhaps entered twice.
  // Those are the first 44 bytes of a record (date, text, amount), looked up
  // by their hash (made as the records were decoded) in a table of the first
  // record of each, at most half full. The table is in buckets of 16 places,
  // one cache line, each filled in turn: a record's bucket is compared as a
  // whole with the tag of its hash, and the record goes into the bucket's
  // next free place, or on to the next bucket when it is full (so a bucket
  // with a free place ends the search, places never being freed).
  void AdviseDuplicates() {
    constexpr std::size_t kPlaces = 16;
    // Each place: the record number (0 for a free place) in the low 16 bits,
    // above it the tag: the high half of its hash with the top bit set, so
    // that no free place has the tag of a record.
    struct alignas(64) Bucket {
      std::array<std::uint32_t, kPlaces> places;
    };
    using Lanes = std::uint32_t __attribute__((vector_size(16)));  // four places
    using Same = std::int32_t __attribute__((vector_size(16)));    // which of them have the tag: all ones
    std::size_t buckets = 1;  // no more than 2^16 places, so that a bucket's number leaves the high half to the tag
    while (buckets * kPlaces < 2 * TransactionCount()) buckets *= 2;
    std::vector<Bucket> table(buckets);
    std::vector<std::uint8_t> filled(buckets);  // the places taken in each
    const std::size_t mask = buckets - 1;
    constexpr int kAhead = 16;  // the bucket of the record so far on is fetched while this one is looked up
    for (int r = 2; r <= end_; ++r) {
      if (r + kAhead <= end_) __builtin_prefetch(&table[KeyHash(r + kAhead) & mask]);
      if (Deleted(r)) continue;
      const std::uint32_t hash = KeyHash(r), tag = (hash | 0x80000000u) & 0xffff0000u;
      const Lanes tags = {tag, tag, tag, tag}, high = {0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u};
      int first = 0;
      for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Bucket& bucket = table[at];
        Same same = {};
        for (std::size_t j = 0; j < kPlaces; j += 4) {
          Lanes four;
          std::memcpy(&four, bucket.places.data() + j, sizeof four);
          same |= (four & high) == tags;
        }
        std::uint64_t halves[2];
        std::memcpy(halves, &same, sizeof halves);
        if ((halves[0] | halves[1]) != 0) {
          for (const std::uint32_t place : bucket.places) {
            if ((place & 0xffff0000u) != tag) continue;
            const int other = static_cast<int>(place & 0xffffu);
            if (std::memcmp(RecordBytes(other), RecordBytes(r), kDuplicateKey) == 0) {
              first = other;
              break;
            }
          }
          if (first != 0) break;
        }
        if (filled[at] < kPlaces) {
          bucket.places[filled[at]++] = tag | static_cast<std::uint32_t>(r);
          break;
        }
      }
      if (first == 0) continue;
      advice_.Add(advice::kDuplicates, Repair::kNone,
                  "when both are meant, leave them; otherwise delete one in the package's main program", accs_.name,
                  r, [this, r, first] {
                    return Describe(r) + " has the date, amount and text of transaction " + std::to_string(first);
                  });
    }
  }

  void CheckLinks() {
    struct Broken {
      int record;
      std::string what;
    };
    if (!AnyFlag(kBrokenLink)) return;
    std::vector<Broken> broken;
    for (int r = 2; r <= end_; ++r) {
      const int link = Link(r);
      if (link == 0) continue;
      if (link < 0) {
        findings_.Add(rule::kLinks, Repair::kNone, kCorrectInMainProgram, accs_.name, r,
                      Describe(r) + " has Link " + std::to_string(link) + ", which is no record number");
        continue;
      }
      if ((link == r + 1 || link == r - 1) && IsTransaction(link) && Link(link) == r) continue;
      std::string what = Describe(r) + " is linked to record " + std::to_string(link);
      if (!IsTransaction(link)) what += ", which holds no transaction";
      else if (link != r + 1 && link != r - 1) what += ", which is not next to it";
      else what += ", whose Link is " + std::to_string(Link(link));
      broken.push_back({r, what});
    }
    if (broken.empty()) return;
    const bool reorder = ReorderPairsLinks();
    for (const Broken& b : broken) {
      if (reorder)
        findings_.Add(rule::kLinks, Repair::kReorder, "", accs_.name, b.record,
                      b.what + " (reorder pairs the linked transactions again in date order)");
      else
        findings_.Add(rule::kLinks, Repair::kNone,
                      "correct the Link fields in talmero (reorder would pair the linked transactions wrongly)",
                      accs_.name, b.record, b.what);
    }
  }

  void CheckCheques() {
    if (!chqnos_.present() || chqnos_.size == 0) return;
    const std::string& file = chqnos_.name;
    const int last = GetInt16(chqnos_.Record<kChequeRecordLength>(1), 0);
    const std::int64_t records = std::min<std::int64_t>(chqnos_.Records(kChequeRecordLength), kMaxRecordNumber);
    if (last < 0) {
      findings_.Add(rule::kCheques, Repair::kNone, kCorrectInMainProgram, file, 1, "LastRecord is " + std::to_string(last));
      return;
    }
    if (last > records)
      findings_.Add(rule::kCheques, Repair::kReorder, "", file, 1,
                    "LastRecord is " + std::to_string(last) + " but the file ends after record " + std::to_string(records) +
                        " (reorder drops the entries that are not there)");
    const int end = static_cast<int>(std::min<std::int64_t>(last, records));
    report_.cheques = std::max(end - 1, 0);
    std::vector<std::uint16_t> first_entry(static_cast<std::size_t>(end_) + 1, 0);  // entries are below 32768
    for (int i = 2; i <= end; ++i) {
      const int r = GetInt16(chqnos_.Record<kChequeRecordLength>(i), kChequeTransactionNoOffset);
      const auto name = [i] { return "entry " + std::to_string(i); };
      if (i == records && chqnos_.size % kChequeRecordLength != 0) {
        findings_.Add(rule::kCheques, Repair::kNone, kCorrectInMainProgram, file, i, [&] { return name() + " is cut short"; });
      } else if (!IsTransaction(r)) {
        findings_.Add(rule::kCheques, Repair::kNone, kCorrectInMainProgram, file, i, [&] {
          return name() + " points at record " + std::to_string(r) + " of accs.dta, which holds no transaction";
        });
      } else if (first_entry[static_cast<std::size_t>(r)] != 0) {
        findings_.Add(rule::kCheques, Repair::kNone, kCorrectInMainProgram, file, i, [&] {
          return name() + " points at " + Describe(r) + ", as entry " +
                 std::to_string(first_entry[static_cast<std::size_t>(r)]) + " does";
        });
      } else {
        first_entry[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(i);
        if (Deleted(r))
          findings_.Add(rule::kCheques, Repair::kReorder, "", file, i, [&] {
            return name() + " points at " + Describe(r) + ", which is deleted (reorder removes the entry)";
          });
      }
    }
  }

 private:
  FileSystem& files_;
  CheckReport report_;
  std::vector<std::string> listed_;
  FileImage year_, heads_, bals_, accs_, anals_, chqnos_;
  // The same as their codecs decode them.
  HeadingsFile names_;
  Balances balances_;
  MonthlyAnalysis analysis_;
  std::vector<Index> indexes_;  // the 44, as IndexFileNames names them
  const std::uint8_t* records_ = nullptr;      // records 2 to end_, 54 bytes each
  std::vector<std::uint8_t> padded_;           // the same, when the file ends inside them
  std::unique_ptr<std::uint64_t[]> keys_;      // of the same (Key), and one 0 behind them
  std::unique_ptr<std::uint16_t[]> flags_;
  // The transactions of an account, and of a category, that has an index file.
  std::size_t with_account_ = 0, with_category_ = 0;
  // What one pass over the index entries found (ReadIndexEntries).
  bool entries_hold_ = false;
  std::vector<bool> in_order_;  // of the 44
  std::uint16_t any_flags_ = 0;                // the flags of them all
  std::unique_ptr<std::int16_t[]> links_;      // records 1 to end_ + 1 (Link)
  std::unique_ptr<std::uint32_t[]> key_hashes_;
  LedgerSums sums_;
  int end_ = 1;
  Findings findings_;
  Findings advice_;
  int reference_ = kFallbackReferenceYear;  // the year two-digit years are read near
  std::string start_iso_;                   // the start date; empty when it is no date
  static constexpr std::size_t kIsoLength = std::tuple_size_v<IsoDateText>;
  std::uint64_t year_from_ = 0, year_to_ = 0;  // the year's bounds, as OrderOf gives them
};

// The rules, in the order of the report: each is one function of the
// checker, which adds its failures.
struct RuleEntry {
  CheckRule rule;
  void (Checker::*check)();
};
constexpr RuleEntry kRules[] = {
    {{rule::kDataFiles, Repair::kNone, "the files are there, readable and whole"}, &Checker::CheckDataFiles},
    {{rule::kYear, Repair::kAmend, "a year label and a valid start date"}, &Checker::CheckYearFile},
    {{rule::kLastRecord, Repair::kReorder, "LastRecord of accs.dta within the file"}, &Checker::CheckLastRecord},
    {{rule::kTransactionFields, Repair::kNone, "account, category and date of every transaction in range"},
     &Checker::CheckTransactionFields},
    {{rule::kCalendarDates, Repair::kNone, "every date a day of the calendar (no 31 February)"},
     &Checker::CheckCalendarDates},
    {{rule::kCurrentBalances, Repair::kRecount, "bals.dta 45-58: start balance and transactions"},
     &Checker::CheckCurrentBalances},
    {{rule::kCategoryTotals, Repair::kRecount, "bals.dta 15-44: the transactions of each category"},
     &Checker::CheckCategoryTotals},
    {{rule::kMonthlyTotals, Repair::kRecount, "anals.dta: the transactions of each category and month"},
     &Checker::CheckMonthlyTotals},
    {{rule::kIndexFiles, Repair::kRebuild, "exactly the 44 index files"}, &Checker::CheckIndexFiles},
    {{rule::kIndexEntries, Repair::kRebuild, "one entry per transaction, in the right files"},
     &Checker::CheckIndexEntries},
    {{rule::kIndexOrder, Repair::kRebuild, "index entries in date order"}, &Checker::CheckIndexOrder},
    {{rule::kLinks, Repair::kReorder, "linked pairs adjacent and mutual"}, &Checker::CheckLinks},
    {{rule::kLinkAmounts, Repair::kNone, "the two amounts of a linked pair cancel"}, &Checker::CheckLinkAmounts},
    {{rule::kCheques, Repair::kNone, "cheques point at transactions"}, &Checker::CheckCheques},
};

// The advice, in the order of the report.
constexpr RuleEntry kAdvice[] = {
    {{advice::kYearDates, Repair::kNone, "transactions dated within the accounting year"}, &Checker::AdviseYearDates},
    {{advice::kSameNames, Repair::kNone, "accounts, and categories, of names of their own"}, &Checker::AdviseSameNames},
    {{advice::kNoCategory, Repair::kNone, "every transaction but a transfer in a category"}, &Checker::AdviseNoCategory},
    {{advice::kDuplicates, Repair::kNone, "no two transactions of the same date, amount and text"},
     &Checker::AdviseDuplicates},
};

template <std::size_t N>
std::size_t IndexIn(const RuleEntry (&table)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == table[i].rule.name) return i;
  return N;
}
std::size_t RuleIndex(std::string_view name) { return IndexIn(kRules, name); }
std::size_t AdviceIndex(std::string_view name) { return IndexIn(kAdvice, name); }

CheckReport Checker::Run() {
  report_.rules = static_cast<int>(std::size(kRules));
  listed_ = files_.ListFiles(".");
  year_ = ReadImage(files_, kYearFile, 2 * kYearRecordLength);
  heads_ = ReadImage(files_, kHeadingsFile, static_cast<std::uint64_t>(kHeadings) * kHeadingLength);
  bals_ = ReadImage(files_, kBalancesFile, static_cast<std::uint64_t>(kBalanceRecords) * kAmountRecordLength);
  accs_ = ReadImage(files_, kTransactionsFile, RecordLimit(kTransactionRecordLength));
  if (year_.state == FileImage::State::kAbsent && heads_.state == FileImage::State::kAbsent &&
      bals_.state == FileImage::State::kAbsent && accs_.state == FileImage::State::kAbsent) {
    report_.holds_accounts = false;
    return report_;
  }
  anals_ = ReadImage(files_, kAnalysisFile, static_cast<std::uint64_t>(kAnalysisRecords) * kAmountRecordLength);
  chqnos_ = ReadImage(files_, kChequesFile, RecordLimit(kChequeRecordLength));
  indexes_.reserve(static_cast<std::size_t>(kAccountIndexes + kCategoryIndexes));
  for (const std::string& name : IndexFileNames()) {
    FileImage image = ReadImage(files_, name, RecordLimit(kIndexRecordLength));
    IndexFile file(std::move(image.bytes));
    if (image.present()) ++report_.index_files;
    indexes_.push_back({std::move(image), std::move(file)});
  }
  names_ = HeadingsOf(heads_);
  balances_ = BalancesOf(bals_);
  analysis_ = AnalysisOf(anals_);
  if (year_.present()) {
    const std::string label = GetText(year_.Record<kYearRecordLength>(1), 0, kYearRecordLength);
    const std::string start = GetText(year_.Record<kYearRecordLength>(2), 0, 6);
    if (const auto year = StartYear(label, start)) reference_ = *year;
    if (const auto iso = IsoDate(start, reference_)) SetYear(*iso);
  }
  LoadTransactions();
  ReadIndexEntries();

  for (const RuleEntry& entry : kRules) (this->*entry.check)();
  for (const RuleEntry& entry : kAdvice) (this->*entry.check)();

  report_.transactions = static_cast<int>(TransactionCount());
  report_.failures = findings_.Take(RuleIndex);
  report_.advice = advice_.Take(AdviceIndex);
  return std::move(report_);
}

// What each utility rewrites and what its result is made from, by the parts
// of a set.
enum Part : unsigned {
  kYearPart = 1,            // YEAR.dta
  kStartBalancesPart = 2,   // bals.dta 1-14
  kSumsPart = 4,            // bals.dta 15-58 and anals.dta
  kTransactionsPart = 8,    // accs.dta
  kChequesPart = 16,        // chqnos.dta
  kIndexesPart = 32,        // the index files
};

struct RepairEntry {
  Repair repair;
  const char* name;
  unsigned made_from;  // the parts its result follows from
  unsigned writes;     // the parts it rewrites
};
// The repairs in the order they are run: none rewrites what an earlier one
// made its result from.
constexpr RepairEntry kRepairs[] = {
    {Repair::kAmend, "amend", 0, kYearPart | kStartBalancesPart},
    {Repair::kReorder, "reorder", kTransactionsPart | kChequesPart, kTransactionsPart | kChequesPart | kIndexesPart},
    {Repair::kRebuild, "rebuild", kTransactionsPart, kIndexesPart},
    {Repair::kRecount, "recount", kTransactionsPart | kStartBalancesPart, kSumsPart},
};

}  // namespace

std::string_view RepairName(Repair repair) {
  for (const RepairEntry& entry : kRepairs)
    if (entry.repair == repair) return entry.name;
  return "none";
}

std::span<const CheckRule> CheckAdvice() {
  static const std::vector<CheckRule> advice = [] {
    std::vector<CheckRule> all;
    for (const RuleEntry& entry : kAdvice) all.push_back(entry.rule);
    return all;
  }();
  return advice;
}

std::span<const CheckRule> CheckRules() {
  static const std::vector<CheckRule> rules = [] {
    std::vector<CheckRule> all;
    for (const RuleEntry& entry : kRules) all.push_back(entry.rule);
    return all;
  }();
  return rules;
}

std::vector<Repair> RepairSteps(const CheckReport& report) {
  std::vector<const RepairEntry*> needed;
  for (const RepairEntry& entry : kRepairs)
    if (std::any_of(report.failures.begin(), report.failures.end(),
                    [&entry](const RuleFailure& failure) { return failure.repair == entry.repair; }))
      needed.push_back(&entry);
  // A repair is left out when an earlier one rewrites all that it rewrites
  // and nothing it is made from changes after that one (reorder re-creates
  // the index files itself).
  std::vector<Repair> steps;
  for (std::size_t i = 0; i < needed.size(); ++i) {
    bool covered = false;
    for (std::size_t j = 0; j < i && !covered; ++j) {
      if ((needed[j]->writes & needed[i]->writes) != needed[i]->writes) continue;
      covered = true;
      for (std::size_t k = j + 1; k < i; ++k)
        if (needed[k]->writes & needed[i]->made_from) covered = false;
    }
    if (!covered) steps.push_back(needed[i]->repair);
  }
  return steps;
}

std::vector<const RuleFailure*> CheckReport::Of(std::string_view rule) const {
  std::vector<const RuleFailure*> of;
  for (const RuleFailure& failure : failures)
    if (failure.rule == rule) of.push_back(&failure);
  return of;
}

int CheckReport::FailedRules() const {
  int count = 0;
  for (std::size_t i = 0; i < failures.size(); ++i)
    if (i == 0 || failures[i].rule != failures[i - 1].rule) ++count;
  return count;
}

namespace {

// The line of a pending commit record: an interrupted replacement that the
// next program started in the directory completes or discards.
std::optional<RuleFailure> PendingCommitFailure(const PendingCommit& pending) {
  if (pending.state == PendingCommit::State::kNone) return std::nullopt;
  std::string targets;
  for (const PendingCommit::Entry& entry : pending.entries)
    targets += (targets.empty() ? "" : " and ") + Printable(entry.target);
  if (targets.empty()) targets = "several files";
  if (pending.state == PendingCommit::State::kNotOurs)
    return RuleFailure{rule::kDataFiles, Repair::kNone, kNotOurCommitRemedy, kCommitRecordFile, 0,
                       "is no commit record that a utility may act on (" + pending.why +
                           "): every utility leaves it and the files it names as they are and stops at its start",
                       1};
  std::string what;
  if (pending.state == PendingCommit::State::kComplete)
    what = "records a replacement of " + targets +
           " that was interrupted; the next program started in this directory completes it (the other rules are "
           "checked on the files as it leaves them)";
  else
    what = "records an interrupted replacement of " + targets + " that does not hold (" + Printable(pending.why) +
           "); the next program started in this directory discards it, and the old files stand";
  // Any program completes or discards it at its start; rebuild then also
  // re-creates the index files, which an interrupted sort leaves incomplete.
  return RuleFailure{rule::kDataFiles, Repair::kRebuild, "", kCommitRecordFile, 0, what, 1};
}

}  // namespace

CheckReport CheckAccounts(FileSystem& files) {
  PendingCommit pending;
  std::optional<RuleFailure> unreadable;
  try {
    pending = InspectPendingCommit(files);
  } catch (const PlatformError& error) {
    unreadable = RuleFailure{rule::kDataFiles, Repair::kNone, kMakeReadable, kCommitRecordFile, 0,
                             std::string("cannot be read: ") + (error.reason().empty() ? error.what() : error.reason()), 1};
  }
  PendingCommitView view(files, pending);
  CheckReport report = Checker(view).Run();
  if (!unreadable) unreadable = PendingCommitFailure(pending);
  if (unreadable && report.holds_accounts) report.failures.insert(report.failures.begin(), *unreadable);
  return report;
}

std::string FormatFailure(const RuleFailure& failure) {
  // The file may be any name found in the directory: shown as text.
  std::string line = failure.rule + ": " + Printable(failure.file);
  if (failure.record > 0) line += " record " + std::to_string(failure.record) + ":";
  line += " " + failure.what;
  if (failure.places > 1) line += " (and " + std::to_string(failure.places - 1) + " more under this rule)";
  if (failure.repair == Repair::kNone)
    line += ". No utility repairs it: " + failure.remedy + ".";
  else
    line += ". Repair: " + std::string(RepairName(failure.repair)) + ".";
  return line;
}

std::string FormatAdvice(const RuleFailure& note) {
  std::string line = "advice: " + note.rule + ": " + Printable(note.file);
  if (note.record > 0) line += " record " + std::to_string(note.record) + ":";
  line += " " + note.what;
  if (note.places > 1) line += " (and " + std::to_string(note.places - 1) + " more like it)";
  return line + ". Not a fault: " + note.remedy + ".";
}

std::string FormatSummary(const CheckReport& report) {
  if (!report.holds_accounts)
    return "The directory holds no set of accounts: none of YEAR.dta, HEADS.dat, bals.dta and accs.dta is there.";
  const std::string rules = std::to_string(report.rules);
  if (report.failures.empty()) {
    std::string line = "All " + rules + " rules hold: " + std::to_string(report.transactions) + " transactions";
    if (report.out_of_order > 0 || report.deleted > 0)
      line += " (" + std::to_string(report.out_of_order) + " out of date order and " + std::to_string(report.deleted) +
              " deleted, which reorder sorts and removes)";
    return line + ", " + std::to_string(report.cheques) + " outstanding cheques, " + std::to_string(report.index_files) +
           " index files.";
  }
  const int failed = report.FailedRules();
  std::string line = std::to_string(failed) + " of " + rules + (failed == 1 ? " rules fails" : " rules fail");
  const auto by_hand = std::count_if(report.failures.begin(), report.failures.end(),
                                     [](const RuleFailure& failure) { return failure.repair == Repair::kNone; });
  std::vector<std::string> steps;
  if (by_hand > 0)
    steps.push_back("first put right what no utility repairs (" + std::to_string(by_hand) +
                    (by_hand == 1 ? " line above)" : " lines above)"));
  for (Repair repair : RepairSteps(report))
    steps.push_back((steps.empty() ? "run " : "then run ") + std::string(RepairName(repair)));
  line += ". To repair: ";
  for (std::size_t i = 0; i < steps.size(); ++i) line += (i == 0 ? "" : ", ") + steps[i];
  return line + ".";
}

std::string FormatJson(const CheckReport& report) {
  auto repair = [](Repair r) { return r == Repair::kNone ? std::string("null") : JsonString(RepairName(r)); };
  std::string out = "{\n  \"passed\": " + std::string(report.passed() ? "true" : "false") + ",\n  \"rules\": [";
  const std::span<const CheckRule> rules = CheckRules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const CheckRule& rule = rules[i];
    const auto failures = report.Of(rule.name);
    out += std::string(i == 0 ? "" : ",") + "\n    {\"rule\": " + JsonString(rule.name) + ", \"asks\": " +
           JsonString(rule.asks) + ", \"repair\": " + repair(rule.repair) + ",\n     \"result\": " +
           (failures.empty() ? "\"holds\"" : "\"fails\"") + ", \"failures\": [";
    for (std::size_t k = 0; k < failures.size(); ++k) {
      const RuleFailure& f = *failures[k];
      out += std::string(k == 0 ? "" : ",") + "\n       {\"file\": " + JsonString(Printable(f.file)) +
             ", \"record\": " + (f.record > 0 ? std::to_string(f.record) : "null") + ", \"what\": " + JsonString(f.what) +
             ", \"more\": " + std::to_string(f.places - 1) + ", \"repair\": " + repair(f.repair) +
             ", \"remedy\": " + (f.repair == Repair::kNone ? JsonString(f.remedy) : "null") + "}";
    }
    out += failures.empty() ? "]}" : "\n     ]}";
  }
  out += "\n  ],\n  \"advice\": [";
  const std::span<const CheckRule> advice = CheckAdvice();
  for (std::size_t i = 0; i < advice.size(); ++i) {
    std::vector<const RuleFailure*> notes;
    for (const RuleFailure& note : report.advice)
      if (note.rule == advice[i].name) notes.push_back(&note);
    out += std::string(i == 0 ? "" : ",") + "\n    {\"advice\": " + JsonString(advice[i].name) + ", \"asks\": " +
           JsonString(advice[i].asks) + ", \"notes\": [";
    for (std::size_t k = 0; k < notes.size(); ++k) {
      const RuleFailure& n = *notes[k];
      out += std::string(k == 0 ? "" : ",") + "\n       {\"file\": " + JsonString(Printable(n.file)) +
             ", \"record\": " + (n.record > 0 ? std::to_string(n.record) : "null") + ", \"what\": " + JsonString(n.what) +
             ", \"more\": " + std::to_string(n.places - 1) + ", \"hint\": " + JsonString(n.remedy) + "}";
    }
    out += notes.empty() ? "]}" : "\n     ]}";
  }
  out += "\n  ],\n  \"summary\": {";
  const auto by_hand = std::count_if(report.failures.begin(), report.failures.end(),
                                     [](const RuleFailure& failure) { return failure.repair == Repair::kNone; });
  std::string steps;
  for (Repair r : RepairSteps(report)) steps += (steps.empty() ? "" : ", ") + JsonString(RepairName(r));
  out += "\"rules\": " + std::to_string(report.rules) + ", \"failed\": " + std::to_string(report.FailedRules()) +
         ", \"by_hand\": " + std::to_string(by_hand) + ", \"repairs\": [" + steps + "],\n    \"transactions\": " +
         std::to_string(report.transactions) + ", \"out_of_order\": " + std::to_string(report.out_of_order) +
         ", \"deleted\": " + std::to_string(report.deleted) + ", \"cheques\": " + std::to_string(report.cheques) +
         ", \"index_files\": " + std::to_string(report.index_files) + ",\n    \"text\": " +
         JsonString(FormatSummary(report)) + "}\n}\n";
  return out;
}

}  // namespace talmero
