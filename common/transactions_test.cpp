/*
 * Checks stored layouts against literal bytes, so that a mistake made alike in packing and
 * unpacking still shows. The record, name and date tests work in memory on the functions of
 * common/transactions.h. The IndexFiles tests use the index operations of common/ledger_index.h:
 * they set up files on a TestMachine, change them through its files() and read them back whole.
 * Numbers in the literals stand low byte first, so a LastRecord of 300 is 2C 01.
 */
#include "common/transactions.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <random>
#include <set>

#include "common/amount.h"
#include "common/bytes.h"
#include "common/ledger_index.h"
#include "platform/error.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::TestMachine;

// Takes ints so that character literals and numbers can stand in one list; each is cut to its low
// byte.
std::vector<std::uint8_t> Hex(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// The link 0x1234 has two different bytes, so a swapped byte order shows: it must be stored as 34
// 12. The negative amount checks the sign of the int64.
TEST(TransactionRecords, PackPutsEachFieldAtItsOffsetWithBlankFiller) {
  TransactionRecord t;
  t.Date = "311299";
  t.Text = "Gas bill \x9C paid by cheque     ";  // code page 437 pound sign, 30 bytes
  t.Amount = Amount::FromUnits(-123400);
  t.Account = 10;
  t.Category = 7;
  t.Link = 0x1234;
  const auto bytes = PackTransaction(t);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 36), "311299" + t.Text);
  EXPECT_EQ(GetInt64(bytes, 36), -123400);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()),
            Hex({' ', ' ', 10, 0, 7, 0, 0x34, 0x12, ' ', ' '}));
  EXPECT_EQ(UnpackTransaction(bytes), t);
  // The view in place reads the same fields.
  const TransactionView view = TransactionView::Of(bytes);
  EXPECT_EQ(view.Date, t.Date);
  EXPECT_EQ(view.Text, t.Text);
  EXPECT_EQ(view.Amount, t.Amount);
  EXPECT_EQ(std::make_tuple(view.Account, view.Category, view.Link), std::make_tuple(10, 7, 0x1234));

  // Unpacking keeps the bytes as they stand; filler is not read.
  std::array<std::uint8_t, kTransactionRecordLength> raw{};
  // With all bits set each signed field must read as -1. An int16 read without its sign would give
  // 65535 instead.
  raw.fill(0xFF);
  const TransactionRecord odd = UnpackTransaction(raw);
  EXPECT_EQ(odd.Date, std::string(6, '\xFF'));
  EXPECT_EQ(odd.Account, -1);
  EXPECT_EQ(odd.Link, -1);
  EXPECT_EQ(odd.Amount.units(), -1);
}

// The packed arrays are compared with literals first and unpacked afterwards, so each direction is
// checked by itself.
TEST(TransactionRecords, HeadersOfTheThreeFiles) {
  TransactionHeader header;
  header.LastRecord = 300;
  header.Password = {'i', 'j', 't', 'y', ' ', ' ', ' ', ' '};
  const auto accs = PackTransactionHeader(header);
  EXPECT_EQ(std::vector<std::uint8_t>(accs.begin(), accs.begin() + 12), Bytes(std::string("\x2C\x01  ijty    ", 12)));
  EXPECT_EQ(std::string(accs.begin() + 12, accs.end()), std::string(42, '*'));
  EXPECT_EQ(UnpackTransactionHeader(accs), header);

  const auto cheques = PackChequeHeader(1);
  // The length argument is needed: without it the string would end at the zero byte behind \x01.
  // The same holds for the other literals with \x00 in them.
  EXPECT_EQ(std::vector<std::uint8_t>(cheques.begin(), cheques.end()), Bytes(std::string("\x01\x00  ******", 10)));

  ChequeEntry cheque{{1, 2, 3, 4, 5, 6}, 17};
  const auto packed = PackCheque(cheque);
  EXPECT_EQ(std::vector<std::uint8_t>(packed.begin(), packed.end()), Hex({1, 2, 3, 4, 5, 6, 17, 0, ' ', ' '}));
  EXPECT_EQ(UnpackCheque(packed), cheque);

  // 513 is 2 * 256 + 1, so its bytes are 01 02.
  const auto entry = PackIndexEntry({513, "150390"});
  EXPECT_EQ(std::vector<std::uint8_t>(entry.begin(), entry.end()), Bytes(std::string("\x01\x02  150390", 10)));
  EXPECT_EQ(UnpackIndexEntry(entry), (IndexEntry{513, "150390"}));
  const auto index_header = PackIndexHeader(2, "010390");
  EXPECT_EQ(std::vector<std::uint8_t>(index_header.begin(), index_header.end()),
            Bytes(std::string("\x02\x00  010390", 10)));
  EXPECT_EQ(LastRecordOf(index_header), 2);
}

TEST(IndexNames, NumbersWithoutLeadingZeroOrBlankAndOnlyForExistingFiles) {
  EXPECT_EQ(AccountIndexName(10), "bank10.IND");
  EXPECT_EQ(AccountIndexName(1), "bank1.IND");
  EXPECT_EQ(CategoryIndexName(7), "Typ7.IND");
  EXPECT_EQ(AccountIndexOf(10), "bank10.IND");
  // The append name begins with a small "typ", the created one with "Typ"; the two spellings are
  // kept apart here.
  EXPECT_EQ(CategoryIndexOf(7), "typ7.IND");
  for (int n : {1, 14}) EXPECT_TRUE(HasAccountIndex(n)) << n;
  // Both neighbours of the range are tried, then values further out that an int16 field of a
  // record can still hold.
  for (int n : {0, 15, -1, 110, -32768}) EXPECT_FALSE(HasAccountIndex(n)) << n;
  for (int n : {1, 30}) EXPECT_TRUE(HasCategoryIndex(n)) << n;
  for (int n : {0, 31, -7, 300}) EXPECT_FALSE(HasCategoryIndex(n)) << n;
}

TEST(SortKeys, YearMonthDayWithTwoDigitYears) {
  EXPECT_EQ(SortKey("311299"), 991231);
  EXPECT_EQ(SortKey("010100"), 101);
  EXPECT_TRUE(DateBefore(IndexKind::kAccount, "010100", "311299"));
  EXPECT_TRUE(DateBefore(IndexKind::kCategory, "010100", "311299"));
  // Equal dates are not before each other in either order, which a sort needs from its comparison.
  EXPECT_FALSE(DateBefore(IndexKind::kAccount, "150390", "150390"));
  EXPECT_FALSE(DateBefore(IndexKind::kCategory, "150390", "150390"));
  const auto text = SortKeyText("311299");
  EXPECT_EQ(std::string(text.begin(), text.end()), "991231");
}

TEST(SortKeys, DatesThatAreNotSixDigitsFollowTheNumericValueRule) {
  const struct {
    std::string date;
    double key;
  } cases[] = {
      {"01 390", 90301},          // blanks are ignored: "90 301"
      {"      ", 0},              // no digits
      {std::string(6, '\0'), 0},  // a record past the end of the file
      {"0103AB", 0},              // "AB0301": stops at once
      {"01-390", 90},             // "90-301": a sign only in front
      {"-1 1.9", 0.91},           // ".9 1-1": a decimal point, then the sign ends it
      {"15039", 90315},           // short: padded with a blank, "9 0315"
  };
  for (const auto& c : cases) {
    const auto text = SortKeyText(c.date);
    // The doubles are compared exactly. The literal key pins the value itself; the next check ties
    // SortKey to NumericValue of the yymmdd text.
    EXPECT_EQ(SortKey(c.date), c.key) << c.date;
    EXPECT_EQ(SortKey(c.date), NumericValue(std::string_view(text.data(), text.size()))) << c.date;
  }

  // The two comparisons disagree on such dates: yymmdd "1     " against "09    ".
  EXPECT_TRUE(DateBefore(IndexKind::kAccount, "    1 ", "    09"));
  // As numbers 1 comes before 9, but as text "1" sorts behind "0", so the answer turns round.
  EXPECT_FALSE(DateBefore(IndexKind::kCategory, "    1 ", "    09"));

  // Random texts of the characters that matter give what the numeric value
  // of a text gives.
  std::mt19937 random(4);
  // The fixed seed gives the same dates on each run, so a failure can be repeated. The x stands
  // for a character that ends the number.
  const std::string alphabet = " 0123456789+-.x";
  for (int i = 0; i < 20000; ++i) {
    std::string date(6, ' ');
    for (char& ch : date) ch = alphabet[random() % alphabet.size()];
    const auto text = SortKeyText(date);
    // ASSERT ends the test at the first mismatch instead of reporting up to 20000 of them.
    ASSERT_EQ(SortKey(date), NumericValue(std::string_view(text.data(), text.size()))) << date;
  }
}

// The test framework builds a new fixture for each test, so no files carry over from one to the
// next.
class IndexFiles : public ::testing::Test {
 protected:
  // Returns the other files of the directory too, not just indexes, so accs.dta counts in a
  // comparison. The set makes the order of the listing irrelevant.
  std::set<std::string> IndexFileNames() {
    std::set<std::string> names;
    for (const std::string& name : tm.files().ListFiles(".")) names.insert(name);
    return names;
  }
  TestMachine tm;
};

TEST_F(IndexFiles, EmptySetDeletesEveryIndFileAndCreatesTheFortyFour) {
  // Once with no ".ind" file at all, once over a full set and strangers.
  for (bool full : {false, true}) {
    // The second round starts from the 44 files of the first. BANK3.ind and notes.Ind vary the
    // case of the name and extension, and the 40 bytes of Typ30.IND must shrink to the 4-byte
    // header.
    if (full) {
      tm.WriteFile("BANK3.ind", "old");
      tm.WriteFile("notes.Ind", "old");
      tm.WriteFile("Typ30.IND", std::string(40, 'x'));
    }
    tm.WriteFile("accs.dta", "keep");
    CreateEmptyIndexSet(tm.files());
    std::set<std::string> expected = {"accs.dta"};
    for (int n = 1; n <= 14; ++n) expected.insert(AccountIndexName(n));
    for (int n = 1; n <= 30; ++n) expected.insert(CategoryIndexName(n));
    EXPECT_EQ(IndexFileNames(), expected);
    for (const std::string& name : expected) {
      if (name == "accs.dta") continue;
      EXPECT_EQ(tm.ReadFile(name), Hex({1, 0, 0x20, 0x20})) << name;
    }
    EXPECT_EQ(tm.ReadText("accs.dta"), "keep");
  }
}

TEST_F(IndexFiles, AppendGoesBehindTheLastEntryAndRewritesTheHeader) {
  CreateEmptyIndexSet(tm.files());
  // The file was created as Typ7.IND and is appended to as typ7.IND. The header grows from 4 to 10
  // bytes and the entry starts at byte 10, giving 20 bytes.
  AppendIndexEntry(tm.files(), CategoryIndexOf(7), 5, "150390");
  EXPECT_EQ(tm.ReadFile("Typ7.IND"), Bytes(std::string("\x02\x00  150390\x05\x00  150390", 20)));
  // The earlier date still goes last: an append does not sort.
  AppendIndexEntry(tm.files(), CategoryIndexOf(7), 3, "010390");
  EXPECT_EQ(tm.ReadFile("Typ7.IND"), Bytes(std::string("\x03\x00  010390\x05\x00  150390\x03\x00  010390", 30)));
  EXPECT_FALSE(tm.FileExists("typ7.IND") && !tm.FileExists("Typ7.IND"));
}

// An entry goes to record LastRecord + 1, so a count of 0 would overwrite the header. Counts below
// 1 are therefore taken as 1: -2 (FE FF) also leads to LastRecord 2 and the entry in record 2.
TEST_F(IndexFiles, AppendNeverWritesRecordOneAsAnEntry) {
  const struct {
    const char* name;
    std::string header;  // file content before
  } cases[] = {
      {"missing file", ""},
      {"count 0", std::string("\x00\x00  ", 4)},
      {"negative count", std::string("\xFE\xFF  ", 4)},
      {"two bytes only", std::string("\x01\x00", 2)},
  };
  for (const auto& c : cases) {
    // A new machine for each case keeps the bank1.IND of the case before from being found.
    TestMachine fresh;
    if (!std::string(c.name).starts_with("missing")) fresh.WriteFile("bank1.IND", c.header);
    AppendIndexEntry(fresh.files(), AccountIndexOf(1), 9, "010190");
    EXPECT_EQ(fresh.ReadFile("bank1.IND"), Bytes(std::string("\x02\x00  010190\x09\x00  010190", 20))) << c.name;
  }

  // A full index refuses the entry without touching the file.
  std::vector<std::uint8_t> full(10, ' ');
  // The count in the header alone makes the index full; the file itself is only 10 bytes long.
  PutInt16(full, 0, kMaxRecordNumber);
  tm.WriteFile("bank2.IND", full);
  EXPECT_THROW(AppendIndexEntry(tm.files(), AccountIndexOf(2), 9, "010190"), PlatformError);
  EXPECT_EQ(tm.ReadFile("bank2.IND"), full);
}

TEST_F(IndexFiles, InMemorySetGivesTheFilesInDateOrder) {
  IndexSet set;
  // Records 2, 3, 4 of account 2 dated 150390, 010390, 150390; a year-00
  // date behind a year-99 one; category 0; bad account and category.
  EXPECT_TRUE(set.Add(2, "150390", 2, 13));
  EXPECT_TRUE(set.Add(3, "010390", 2, 0));
  EXPECT_TRUE(set.Add(4, "150390", 2, 13));
  EXPECT_TRUE(set.Add(5, "311299", 14, 30));
  EXPECT_TRUE(set.Add(6, "010100", 14, 30));
  // Add returns false for a bad account or category but still enters the valid half: record 7 goes
  // into category 30, record 9 into account 14. Category 0 alone, as with record 3, is no error.
  EXPECT_FALSE(set.Add(7, "020100", 0, 30));
  EXPECT_FALSE(set.Add(8, "020100", 15, 0));
  EXPECT_FALSE(set.Add(9, "020100", 14, 31));
  EXPECT_FALSE(set.Add(10, "020100", -2, -2));
  set.SortByDate();
  // Records 2 and 4 share a date and keep the order in which they were added.
  EXPECT_EQ(set.FileBytes(IndexKind::kAccount, 2),
            Bytes(std::string("\x04\x00  150390\x03\x00  010390\x02\x00  150390\x04\x00  150390", 40)));
  EXPECT_EQ(set.FileBytes(IndexKind::kCategory, 13),
            Bytes(std::string("\x03\x00  150390\x02\x00  150390\x04\x00  150390", 30)));
  // The header carries the date added last, 020100 of record 9, not the 311299 that sorting puts
  // at the end.
  EXPECT_EQ(set.FileBytes(IndexKind::kAccount, 14),
            Bytes(std::string("\x04\x00  020100\x06\x00  010100\x09\x00  020100\x05\x00  311299", 40)));
  EXPECT_EQ(set.FileBytes(IndexKind::kCategory, 30),
            Bytes(std::string("\x04\x00  020100\x06\x00  010100\x07\x00  020100\x05\x00  311299", 40)));
  EXPECT_EQ(set.FileBytes(IndexKind::kAccount, 1), Hex({1, 0, ' ', ' '}));

  CreateEmptyIndexSet(tm.files());
  set.WriteFiles(tm.files());
  EXPECT_EQ(tm.ReadFile("bank2.IND"), set.FileBytes(IndexKind::kAccount, 2));
  EXPECT_EQ(tm.ReadFile("Typ13.IND"), set.FileBytes(IndexKind::kCategory, 13));
  // An index without entries keeps its 4-byte form after WriteFiles.
  EXPECT_EQ(tm.ReadFile("bank1.IND"), Hex({1, 0, ' ', ' '}));
  EXPECT_EQ(IndexFileNames().size(), 44u);
}

}  // namespace
}  // namespace talmero
