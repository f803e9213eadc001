/*
 * Builds a year of sample accounts in memory and writes it as one set. YearEntries generates the
 * transactions month by month from a fixed-seed generator, DemoTransactions flattens them into
 * numbered records and links the transfer pairs, and DemoCheques then picks outstanding cheques
 * from those finished records. WriteDemoAccounts gathers these with the settings, headings,
 * balances and assets, and makes a single write at the end. Account, category and record numbers
 * tie the parts together, so a change to one table or to the record order affects the others.
 */
#include "tools/demo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "common/account_set.h"
#include "common/asset_files.h"
#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/ledger.h"
#include "common/ledger_index.h"
#include "common/settings.h"
#include "platform/error.h"

namespace talmero {

// The checks run in order and the first failure is the one reported. The result is worded to
// follow the path in a message, as DemoSettings uses it.
std::string ProgramDirProblem(const std::string& program_dir) {
  if (program_dir.size() > kProgramDirWidth) return "is longer than 40 characters";
  // A control character would reach the terminal, or cut the path short,
  // wherever the programs show or use it.
  for (char c : program_dir)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character";
  // The programs address the main program as the directory followed
  // directly by its name, and the directory itself without its last
  // character: a path that does not end in its separator names neither.
  if (!program_dir.empty() && program_dir.back() != '\\' && program_dir.back() != '/')
    return "does not end in its separator (\\ or /)";
  // An empty directory also ends up here and is accepted.
  return "";
}

namespace {

// The first 14 names are accounts 1 to 14 and the other 30 are categories 1 to 30, so category n
// stands at index 13 + n: Food, category 13, is at index 26. YearEntries uses these numbers
// directly, so moving a name changes what its transactions mean.
const std::array<const char*, kHeadings> kDemoHeadings = {
    "Current Account", "Deposit Account", "Building Society", "Cash in Hand", "Premium Bonds",
    "Savings Bank", "Share Account", "Credit Card", "Mortgage", "Bank Loan", "Hire Purchase",
    "Store Card", "Tax Owing", "Family Loan",
    // income 1 to 6
    "Salary", "Interest Received", "Dividends", "Pension", "Gifts Received", "Other Income",
    // expenditure 7 to 30
    "Mortgage Interest", "Council Tax", "Electricity", "Gas", "Water Rates", "Telephone", "Food",
    "Clothing", "Car Running", "Car Insurance", "House Insurance", "Repairs", "Furniture",
    "Holidays", "Entertainment", "Books & Papers", "Gifts Given", "Charities", "Medical",
    "Subscriptions", "Bank Charges", "Loan Interest", "Income Tax", "Sundries"};

// Start balances in pence: assets positive, liabilities negative.
constexpr std::array<std::int64_t, 14> kStartPence = {125043, 350000, 1200000, 4520, 100000, 82015, 275000,
                                                      -43210, -4150000, -250000, -120000, -8999, 0, -50000};

// A small deterministic generator, so the demo set is the same every time.
class Random {
 public:
  // Unsigned arithmetic wraps, which gives the generator its modulus of 2^32. The low eight bits
  // of such a generator repeat after short cycles, so they are dropped and 24 bits remain.
  std::uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) & 0xFFFFFF;
  }
  // Gives 0 to n - 1; n must be above zero. The 24-bit value keeps the result within int.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  // YearEntries makes a new Random on each call, so each call starts from this seed and draws the
  // same amounts.
  std::uint32_t state_ = 19900401u;
};

// Each part is written as exactly two digits, so day and month must lie within 0 to 99; Date(1, 4,
// 1990) gives "010490".
std::string Date(int day, int month, int year) {
  std::string text;
  for (int part : {day, month, year % 100}) {
    text += static_cast<char>('0' + part / 10);
    text += static_cast<char>('0' + part % 10);
  }
  return text;
}

// One entry of the year: a transaction, or a linked transfer pair.
struct Entry {
  int order;  // position by date
  std::vector<TransactionRecord> records;
};

// A negative amount is money leaving the account. Link is not set here, because record numbers are
// known only when DemoTransactions lays the entries out.
TransactionRecord Single(const std::string& date, const std::string& text, std::int64_t pence, int account,
                         int category) {
  TransactionRecord t;
  t.Date = date;
  t.Text = text;
  t.Amount = Amount::FromCents(pence);
  t.Account = account;
  t.Category = category;
  return t;
}

// A transfer pair stays inside one Entry, so the late reordering at the end cannot separate its
// halves. That step moves entry 5 to index 13 and shifts entries 6 to 13 down by one. Adding or
// removing a random draw changes the amounts drawn after it.
std::vector<Entry> YearEntries() {
  Random random;
  std::vector<Entry> entries;
  int order = 0;
  auto add = [&](std::vector<TransactionRecord> records) { entries.push_back({order++, std::move(records)}); };
  // February has 28 days because the only one in this span is that of 1991.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // April 1990 to March 1991, month by month.
  for (int step = 0; step < 12; ++step) {
    // Step 0 gives month 4, step 8 gives 12, and step 9 wraps to month 1, which the next line puts
    // in 1991.
    const int month = (step + 3) % 12 + 1;
    const int year = month >= 4 ? 1990 : 1991;
    const int days = kDays[month - 1];
    add({Single(Date(1, month, year), "Mortgage interest", -31250 - random.Below(2000), 1, 7)});
    add({Single(Date(1, month, year), "Council tax instalment", -5200, 1, 8)});
    for (int week = 0; week < 4; ++week) {
      // The weeks start on days 3, 10, 17 and 24, so even the newsagent's day + 2 reaches only 26
      // and exists in every month.
      const int day = 3 + week * 7;
      add({Single(Date(day, month, year), "Supermarket", -(3500 + random.Below(2500)), week % 2 == 0 ? 1 : 8, 13)});
      add({Single(Date(day + 1, month, year), "Petrol", -(1800 + random.Below(900)), 8, 15)});
      if (random.Below(3) == 0)
        add({Single(Date(day + 2, month, year), "Newsagent", -(600 + random.Below(400)), 4, 22)});
    }
    // True in June, September, December and March.
    if (month % 3 == 0) {
      add({Single(Date(12, month, year), "Electricity bill", -(9000 + random.Below(4000)), 1, 9)});
      add({Single(Date(14, month, year), "Gas bill", -(7000 + random.Below(6000)), 1, 10)});
      add({Single(Date(18, month, year), "Telephone bill", -(4000 + random.Below(2000)), 1, 12)});
      add({Single(Date(days, month, year), "Interest credited", 2100 + random.Below(900), 2, 2)});
      add({Single(Date(days, month, year), "Bank charges", -(500 + random.Below(700)), 1, 27)});
    }
    if (month == 6 || month == 12)
      add({Single(Date(20, month, year), "Dividend", 6000 + random.Below(3000), 7, 3)});
    add({Single(Date(5, month, year), "Water rates", -1800, 1, 11)});
    add({Single(Date(9, month, year), "Clothes", -(2500 + random.Below(6000)), 8, 14)});
    add({Single(Date(16, month, year), "Cinema and meal", -(1500 + random.Below(3000)), 4, 21)});
    add({Single(Date(22, month, year), "Loan interest", -(2200 + random.Below(200)), 10, 28)});
    add({Single(Date(24, month, year), "Sundries", -(300 + random.Below(2000)), 4, 30)});
    add({Single(Date(28, month, year), "Salary", 145000, 1, 1)});
    // Transfers: linked pairs on two accounts, in no category.
    const std::int64_t card = 15000 + random.Below(20000);
    // The amount is drawn once and used with both signs, so the two halves cancel out.
    add({Single(Date(26, month, year), "Credit card payment", -card, 1, 0),
         Single(Date(26, month, year), "Payment received", card, 8, 0)});
    // Day 29 does not exist in February 1991, so that month uses 28.
    add({Single(Date(std::min(29, days), month, year), "To building society", -20000, 1, 0),
         Single(Date(std::min(29, days), month, year), "From current account", 20000, 3, 0)});
    add({Single(Date(2, month, year), "Cash withdrawal", -5000, 1, 0),
         Single(Date(2, month, year), "Cash from bank", 5000, 4, 0)});
    if (month == 8)
      add({Single(Date(10, month, year), "Holiday in Cornwall", -68500, 1, 20),
           });
    if (month == 11) add({Single(Date(15, month, year), "Boiler repair", -23000, 1, 18)});
    if (month == 12) {
      add({Single(Date(11, month, year), "Christmas presents", -18000, 8, 23)});
      add({Single(Date(24, month, year), "Gift from aunt", 5000, 4, 5)});
      // A positive amount in an expenditure category, so the sample also covers money coming back
      // against spending.
      add({Single(Date(27, month, year), "Refund: presents returned", 2500, 8, 23)});
    }
    if (month == 2) add({Single(Date(14, month, year), "Car insurance", -31000, 1, 16)});
    if (month == 3) add({Single(Date(30, month, year), "Tax refund", 12000, 1, 29)});
    // Entries the user deleted: amount zero.
    if (month == 5 || month == 10 || month == 1)
      add({Single(Date(12, month, year), "Entered twice - deleted", 0, 1, 13)});
  }
  // Some entries were typed in late: move every seventeenth one further back.
  for (std::size_t i = 5; i + 9 < entries.size(); i += 17) std::rotate(entries.begin() + static_cast<long>(i),
                                                                         entries.begin() + static_cast<long>(i) + 1,
                                                                         entries.begin() + static_cast<long>(i) + 9);
  return entries;
}

SettingsContent DemoSettings(const DemoOptions& options) {
  // Refusing the directory here stops WriteDemoAccounts before it has written a file.
  if (const std::string problem = ProgramDirProblem(options.program_dir); !problem.empty())
    throw PlatformError("set the program directory", options.program_dir, problem);
  SettingsContent settings;
  settings.colours = {15, 1, 14, 4, 0, 7, 0, 3, 15, 5};
  settings.printer_codes = {"27,'@'~", "27,'E'~", "27,'F'~", "12~", "27,'4'~", "27,'5'~", "27,'-',1~",
                            "27,'-',0~", "15~", "18~", "27,'M'~", "27,'P'~", "13,10~", "27,'0'~"};
  settings.printer_flag = 'N';
  settings.program_dir = options.program_dir;
  return settings;
}

TransactionHeader DemoHeader(const DemoOptions& options) {
  TransactionHeader header;
  header.Password.fill(' ');
  // A longer password is cut at kPasswordLength, and positions beyond a shorter one keep their
  // plain space. With the default offset of 5, 'd' is stored as 'i'.
  for (std::size_t i = 0; i < options.password.size() && i < kPasswordLength; ++i)
    header.Password[i] = static_cast<std::uint8_t>(options.password[i] + options.scramble_offset);
  return header;
}

// Outstanding cheques: the last few cheque payments from the current account.
std::vector<ChequeEntry> DemoCheques(const std::vector<TransactionRecord>& transactions) {
  std::vector<ChequeEntry> cheques;
  int number = 417;  // cheque numbers, 16-bit
  // Walks back from the newest record and stops at four cheques or at the start; an empty list
  // gives none. The latest payment gets number 417 and earlier ones count down to 414.
  for (std::size_t i = transactions.size(); i-- > 0 && cheques.size() < 4;) {
    const TransactionRecord& t = transactions[i];
    // Skips receipts, zero-amount deleted entries and transfers. The last test relies on links
    // already set by DemoTransactions.
    if (t.Account != 1 || t.Amount.units() >= 0 || t.Link != 0) continue;
    ChequeEntry entry;
    PutInt16(entry.MainFields, 0, number--);
    const float amount = static_cast<float>(-t.Amount.ToDouble());
    std::uint32_t bits;
    std::memcpy(&bits, &amount, sizeof bits);
    // Shifting the bits writes the float lowest byte first whatever the byte order of the host, in
    // bytes 2 to 5 after the cheque number.
    for (std::size_t b = 0; b < 4; ++b) entry.MainFields[2 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    // The first transaction is record 2, so index 10 is record 12, the same numbering that
    // DemoTransactions uses for links.
    entry.TransactionNo = static_cast<int>(i) + 2;
    cheques.push_back(entry);
  }
  return cheques;
}

// The asset register: the categories of categs.dat and the assets.
AssetCategoriesFile DemoAssetCategories() {
  // The position in this list, counted from 1, is the category number used in DemoAssets, so a
  // reordering must be matched there. The codes run from 'A' to 'E' in the same order.
  const char* names[] = {"Furniture", "Jewellery", "Electrical Goods", "Vehicles", "Pictures"};
  AssetCategoriesFile categories;
  for (std::size_t i = 0; i < 5; ++i)
    categories.categories[i] = AssetCategoryRecord{names[i], static_cast<std::uint8_t>('A' + i)};
  return categories;
}

// Category 3 means Electrical Goods, and 0 leaves an asset without a category. Assets are numbered
// from 1 in table order.
std::vector<AssetEntry> DemoAssets() {
  struct Asset {
    int category;
    const char* name;
    double cost, replacement, today;
  };
  const Asset assets[] = {
      {1, "Dining table and chairs", 850, 1200, 600},   {1, "Sofa", 640, 900, 300},
      {1, "Oak bookcase", 220, 380, 250},               {2, "Engagement ring", 1200, 2100, 1900},
      {2, "Gold watch", 450, 700, 520},                 {3, "Television", 399.99, 450, 180},
      {3, "Video recorder", 289.5, 300, 120},           {3, "Washing machine", 420, 460, 210},
      {3, "Home computer", 899, 650, 300},              {4, "Ford Escort", 7600, 9200, 4300},
      {5, "Watercolour of Salisbury", 150, 400, 650},   {0, "Garden shed (no category)", 300, 350, 200},
  };
  std::vector<AssetEntry> entries;
  int number = 1;
  for (const Asset& a : assets) entries.push_back({number++, a.category, a.name, a.cost, a.replacement, a.today});
  return entries;
}

}  // namespace

std::vector<TransactionRecord> DemoTransactions() {
  std::vector<TransactionRecord> records;
  for (const Entry& entry : YearEntries()) {
    // Taken before anything is appended, so it is the number the entry's first record will get.
    // With three records already present, a pair becomes records 5 and 6, linked to 6 and 5.
    const int first = static_cast<int>(records.size()) + 2;  // record number in accs.dta
    if (entry.records.size() == 2) {
      TransactionRecord a = entry.records[0], b = entry.records[1];
      a.Link = first + 1;
      b.Link = first;
      records.push_back(a);
      records.push_back(b);
    } else {
      records.push_back(entry.records[0]);
    }
  }
  return records;
}

void WriteDemoAccounts(FileSystem& files, const DemoOptions& options) {
  AccountSet set;
  set.settings = EncodeSettings(DemoSettings(options));
  // The label and start date must agree with YearEntries, whose first month is April 1990.
  set.year = YearFile{"1990/91", "010490"};
  for (std::size_t i = 0; i < kDemoHeadings.size(); ++i) set.headings.names[i] = kDemoHeadings[i];
  // The loop is bounded by start_balances, so kStartPence must hold at least that many values.
  for (std::size_t a = 0; a < set.start_balances.size(); ++a) set.start_balances[a] = Amount::FromCents(kStartPence[a]);
  set.header = DemoHeader(options);
  set.transactions = DemoTransactions();
  // Must follow the line above, since the cheques refer to transactions by their final positions.
  set.cheques = DemoCheques(set.transactions);
  set.asset_categories = DemoAssetCategories();
  set.assets = DemoAssets();
  WriteAccountSet(files, set, Durability::kSynced);
}

}  // namespace talmero
