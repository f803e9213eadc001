#include "startbalance/start_balance_screen.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/commit_record.h"
#include "common/put_in_place.h"
#include "common/line_editor.h"
#include "common/record_image.h"
#include "common/settings.h"
#include "common/screen_kit.h"

namespace talmero {

namespace {

constexpr char kTitle[] = "TALMERO - STARTING BALANCES - AMENDMENT";
constexpr char kYearPrompt[] = "  Which Year (eg 1990/91)     ";
constexpr char kDatePrompt[] = "  What is the starting date (ddmmyy) ";
constexpr char kColumnHeading[] = " Brought Forward balances:                   Current ";
constexpr char kBottomPrompt[] = " F1 abandon - F2 save - RETURN retain value ";
constexpr char kBalanceDots[] = " balance.............................";
constexpr char kQuestion[] = "       Are all details correct?  Y/N        ";
constexpr char kInvalidDate[] = " Invalid Date - Press any key to re-enter ";
constexpr char kInvalidDateRecount[] = "  Invalid Date - Press any key to re-enter ";
constexpr char kInvalidAmount[] = "Invalid amount";

constexpr int kYearRow = 3, kYearCol = 55, kYearWidth = 9;
constexpr int kDateRow = 4, kDateCol = 58, kDateWidth = 6;
constexpr int kEchoRow = 24, kBottomRow = 25;
constexpr int kAmountCol = 54, kAmountWidth = 10, kMessageCol = 65, kMessageWidth = 14;
constexpr int kNameCol = 11, kNameWidth = 43;
constexpr int kNetCol = 64;

// The highest amount that can be typed: 9999999.99.
constexpr Amount kLimit = Amount::FromUnits(99'999'999'900);

// magnitude / divisor, rounded halves up, as text with places decimals.
std::string ScaledText(std::int64_t units, std::uint64_t divisor, int places, const char* suffix) {
  const bool negative = units < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  std::uint64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const std::uint64_t step = divisor / scale;
  const std::uint64_t q = magnitude / step + (magnitude % step >= step - magnitude % step ? 1 : 0);
  std::string text = std::to_string(q / scale);
  if (places > 0) {
    const std::string fraction = std::to_string(q % scale);
    text += "." + std::string(static_cast<std::size_t>(places) - fraction.size(), '0') + fraction;
  }
  return (negative && q != 0 ? "-" : "") + text + suffix;
}

// A stored year or date as the field edits it: zero bytes (a record never
// written) read as blanks, trailing blanks removed, at most width characters,
// padded with blanks to width.
std::string FieldText(const std::string& stored, int width) {
  std::string text = stored;
  std::replace(text.begin(), text.end(), '\0', ' ');
  text = TrimRight(text);
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

class Form {
 public:
  Form(Context& context, StartBalanceVariant variant)
      : c_(context), s_(context.Settings), amendment_(variant == StartBalanceVariant::kAmendment) {}

  StartBalanceResult Run() {
    StartBalanceResult result;
    if (!Load()) {
      ShowNoHeadings();
      result.outcome = StartBalanceOutcome::kNoHeadings;
      return result;
    }
    Draw();
    Step step = Step::kYear;
    int account = 1;
    while (step != Step::kSave && step != Step::kAbandon) {
      switch (step) {
        case Step::kYear:
          step = YearField();
          break;
        case Step::kDate:
          step = DateField();
          account = 1;
          break;
        case Step::kAccount:
          step = AccountRow(account);
          break;
        case Step::kConfirm:
          step = Confirm();
          break;
        default:
          break;
      }
    }
    result.YearLabel = year_label_;
    result.StartDate = start_date_;
    if (step == Step::kAbandon) {
      result.outcome = StartBalanceOutcome::kAbandoned;
      return result;
    }
    Save();
    result.outcome = StartBalanceOutcome::kSaved;
    return result;
  }

 private:
  enum class Step { kYear, kDate, kAccount, kConfirm, kSave, kAbandon };

  static std::size_t Index(int account) { return static_cast<std::size_t>(account - 1); }
  static int RowOf(int account) { return account <= 7 ? account + 6 : account + 8; }
  int ForeOf(int account) const { return account <= 7 ? s_.ValueFore : s_.Value2Fore; }
  int BackOf(int account) const { return account <= 7 ? s_.ValueBack : s_.Value2Back; }
  EditorForm editor() const { return amendment_ ? EditorForm::kExtendedDown : EditorForm::kExtendedPgUp; }
  void Normal(int row, int col, std::string_view text) { WriteAt(c_, row, col, text, s_.NormalFore, s_.NormalBack); }
  void Message(int row, int col, std::string_view text) { WriteAt(c_, row, col, text, s_.MessageFore, s_.MessageBack); }
  void Highlight(int row, int col, std::string_view text) {
    WriteAt(c_, row, col, text, c_.HighlightFore, s_.NormalBack);
  }
  // The amendment program hides the cursor while it writes in an account row.
  void HideCursorInRow() {
    if (amendment_) c_.screen.HideCursor();
  }

  // Step 1: false when HEADS.dat fails the headings test.
  bool Load() {
    {
      RecordFile headings = c_.files.OpenRecords(kHeadingsFile, OpenMode::kReadOnly, kHeadingLength);
      if (!HasHeadings(headings)) return false;
      names_ = HeadingsFile::Decode(RecordImage::ReadFirst(headings, kHeadings)).names;
      headings.Close();
    }
    {
      RecordFile year = c_.files.OpenRecords(kYearFile, OpenMode::kReadOnly, kYearRecordLength);
      const YearFile stored = YearFile::Read(year);
      year_label_ = stored.YearLabel;
      start_date_ = stored.StartDate;
      year.Close();
    }
    RecordFile balances = c_.files.OpenRecords(kBalancesFile, OpenMode::kReadWrite, kAmountRecordLength);
    // The file as it stands, however long: saving writes it back with only
    // the start and current balances changed (records 1 to 58 read, what
    // lies behind them copied from the file as it goes in place).
    balance_image_ = RecordImage::ReadToKeep(balances, kBalanceRecords);
    const Balances held = Balances::Decode(balance_image_);
    balances.Close();
    for (int a = 1; a <= kAccounts; ++a) {
      start_[Index(a)] = held.StartOf(a);
      movement_[Index(a)] = held.CurrentOf(a) - held.StartOf(a);
      net_ += held.StartOf(a);
    }
    return true;
  }

  // Step 9.
  void ShowNoHeadings() {
    ClearScreen(c_);
    DrawBox(c_, 4, 20, 40, 15, s_.NormalFore, s_.NormalBack, amendment_ ? Shadow::kWhenItFits : Shadow::kNever);
    Highlight(6, 28, " No Headings File ");
    Message(13, 33, " Press any key ");
    c_.screen.HideCursor();
    WaitForKey(c_);
  }

  // An account row at row: the item number in the normal colours, the name
  // and the amount in the group's colours (the echo line pads the name with
  // ten blanks first).
  void DrawAccountLine(int row, int account, bool echo) {
    const std::string number = " " + std::to_string(account + 2) + "  ";
    Normal(row, 11 - static_cast<int>(number.size()), number);
    std::string label = (names_[Index(account)] + kBalanceDots).substr(0, kNameWidth);
    if (echo) label += std::string(kAmountWidth, ' ');
    WriteAt(c_, row, kNameCol, label, ForeOf(account), BackOf(account));
    WriteAt(c_, row, kAmountCol, AmountTemplate(start_[Index(account)]), ForeOf(account), BackOf(account));
  }

  // Step 2.
  void Draw() {
    ClearScreen(c_);
    DrawBox(c_, 1, 1, 78, 25, s_.NormalFore, s_.NormalBack, amendment_ ? Shadow::kWhenItFits : Shadow::kNever);
    WriteAt(c_, 2, 21, kTitle, s_.TitleFore, s_.TitleBack);
    Normal(kYearRow, 8, "1");
    Highlight(kYearRow, 9, kYearPrompt);
    WriteAt(c_, kYearRow, kYearCol, year_label_, s_.ValueFore, s_.ValueBack);
    Normal(kDateRow, 8, "2");
    Highlight(kDateRow, 9, kDatePrompt);
    WriteAt(c_, kDateRow, kDateCol, TrimRight(FieldText(start_date_, kDateWidth)), s_.ValueFore, s_.ValueBack);
    Highlight(6, 10, kColumnHeading);
    Message(kBottomRow, 18, kBottomPrompt);
    for (int a = 1; a <= kAccounts; ++a) DrawAccountLine(RowOf(a), a, false);
  }

  // Draws an editable text field and edits it, the cursor starting where
  // the editor starts on it.
  FieldResult EditField(int row, int col, const std::string& text, int low, int high) {
    WriteAt(c_, row, col, text, s_.ValueFore, s_.ValueBack);
    c_.screen.Locate(row, col + LineEditorStartPosition(text) - 1);
    return LineEditorOn(c_, text, low, high, s_.ValueFore, s_.ValueBack, editor());
  }

  // Step 3.
  Step YearField() {
    Normal(kEchoRow, 2, std::string(78, ' '));
    c_.screen.ShowCursor();
    const FieldResult field = EditField(kYearRow, kYearCol, FieldText(year_label_, kYearWidth), 46, 58);
    if (field.exit == FieldExit::kAbandoned) return Step::kAbandon;
    if (field.exit == FieldExit::kSave) return Step::kSave;
    year_label_ = field.text;
    if (field.exit == FieldExit::kBack) return Step::kYear;
    if (field.text.empty()) {
      Chirp(c_);
      return Step::kYear;
    }
    return Step::kDate;
  }

  // Step 4.
  Step DateField() {
    for (;;) {
      WriteAt(c_, kDateRow, kDateCol, " ", s_.ValueFore, s_.ValueBack);
      const std::string shown = rejected_date_ ? *rejected_date_ : FieldText(start_date_, kDateWidth);
      rejected_date_.reset();
      const FieldResult field = EditField(kDateRow, kDateCol, shown, 48, 57);
      if (field.exit == FieldExit::kAbandoned) return Step::kAbandon;
      if (field.exit == FieldExit::kSave) return Step::kSave;
      const bool back = field.exit == FieldExit::kBack;
      // A date shorter than the field is refused, even on the way back; the
      // Up key counts as a character of it.
      if (field.text.size() + (back ? 1 : 0) >= kDateWidth) {
        start_date_ = field.text;
        if (back) return Step::kYear;
        if (CheckDate(field.text)) return Step::kAccount;
      }
      // Invalid: the field shows the rejected text when it is entered again.
      rejected_date_ = FieldText(field.text, kDateWidth);
      Chirp(c_);
      Message(kBottomRow, 19, amendment_ ? kInvalidDate : kInvalidDateRecount);
      WaitForKey(c_);
      Normal(kBottomRow, 18, std::string(52, kHorizontal));
      Normal(kDateRow, 61, std::string(7, ' '));
    }
  }

  void ShowAmount(int account) {
    HideCursorInRow();
    WriteAt(c_, RowOf(account), kAmountCol, AmountTemplate(start_[Index(account)]), ForeOf(account),
            BackOf(account));
  }

  void ShowNet() {
    const bool positive = net_ > Amount();
    const int fore = positive ? s_.ValueFore : s_.Value2Fore;
    const int back = positive ? s_.ValueBack : s_.Value2Back;
    WriteAt(c_, kEchoRow, kNetCol, "  Net" + AmountTemplate(net_), fore, back);
  }

  // The amount a text enters on an account's row, or nothing when it cannot
  // be taken: above the limit as typed, or too large for the balances.
  std::optional<Amount> Entered(int account, const std::string& text, bool& over_limit) const {
    over_limit = false;
    const std::optional<Amount> typed = Amount::FromText(text);
    if (!typed || *typed > kLimit) {
      over_limit = true;
      return std::nullopt;
    }
    const std::size_t first = text.find_first_not_of(' ');
    const bool signed_text = first != std::string::npos && (text[first] == '+' || text[first] == '-');
    Amount amount = *typed;
    if (!signed_text && account > 7) amount = -amount;
    return amount;
  }

  // Step 5: one account row; account moves to the row that comes next.
  Step AccountRow(int& account) {
    const int row = RowOf(account);
    const int fore = ForeOf(account), back = BackOf(account);
    DrawAccountLine(kEchoRow, account, true);
    for (;;) {
      Normal(row, kMessageCol, std::string(kMessageWidth, ' '));
      HideCursorInRow();
      WriteAt(c_, row, kAmountCol, std::string(kAmountWidth, ' '), fore, back);
      c_.screen.Locate(row, kAmountCol);
      const FieldResult field = LineEditor(c_, kAmountWidth, 43, 57, fore, back, editor());
      const std::string& text = field.text;
      bool over_limit = false;
      std::optional<Amount> amount = Entered(account, text, over_limit);
      std::optional<Amount> net;
      if (amount) {
        if (field.exit == FieldExit::kAbandoned) return Step::kAbandon;
        if (field.exit == FieldExit::kSave) return Step::kSave;
        if (field.exit == FieldExit::kBack) {
          ShowAmount(account);
          if (account == 1) return Step::kDate;
          --account;
          return Step::kAccount;
        }
        if (text.empty()) break;
        // The new net and current balance must fit the amounts of the files.
        if (auto less = Amount::Subtract(net_, start_[Index(account)])) net = Amount::Add(*less, *amount);
        // A thousands separator would end the number at its first digits
        // ("1,250.00" would enter 1.00): such an amount is refused.
        if (net && Amount::Add(*amount, movement_[Index(account)]) && text.find(',') == std::string::npos) {
          net_ = *net;
          start_[Index(account)] = *amount;
          break;
        }
      }
      HideCursorInRow();
      WriteAt(c_, row, kMessageCol, kInvalidAmount, fore, back);
      WaitForKey(c_);
    }
    ShowAmount(account);
    ShowNet();
    if (account == kAccounts) return Step::kConfirm;
    ++account;
    return Step::kAccount;
  }

  // Step 6.
  Step Confirm() {
    c_.screen.SetColour(s_.NormalFore, s_.NormalBack);
    Chirp(c_);
    const int col = amendment_ ? 18 : 17;
    Normal(kBottomRow, col, std::string(amendment_ ? 44 : 45, ' '));
    Message(kBottomRow, col, kQuestion);
    const int key = c_.keys.ReadCode();
    if (amendment_ && key == code::kAbandon) return Step::kAbandon;
    Message(kBottomRow, 18, kBottomPrompt);
    return key == 'Y' || key == 'y' ? Step::kSave : Step::kYear;
  }

  // Step 8. bals.dta is written as a whole by way of a new file, so that a
  // failure leaves either the old balances or the new ones, never start
  // balances that disagree with the current ones. An amendment also changes
  // the year and start date: both files go in place as one, through the
  // commit record, so that a refusal (a YEAR.dta the user may not write) or
  // a kill never leaves new balances beside the old year.
  void Save() {
    // Only the start and current balances are written; the category totals
    // between them stay as they are (zero where the file was short).
    Balances balances;
    for (int a = 1; a <= kAccounts; ++a) {
      balances.StartOf(a) = start_[Index(a)];
      balances.CurrentOf(a) = start_[Index(a)] + movement_[Index(a)];
    }
    balances.EncodeInto(balance_image_, StartBalanceRecord(1), StartBalanceRecord(kAccounts));
    balances.EncodeInto(balance_image_, CurrentBalanceRecord(1), CurrentBalanceRecord(kAccounts));
    if (!amendment_) {
      KeepSnapshot(c_, {{kBalancesFile}});
      PutInPlace(c_.files, balance_image_.InPlace(kBalancesFile));
      return;
    }
    Normal(kBottomRow, 18, std::string(45, kHorizontal));
    DrawBox(c_, 7, 20, 40, 16, s_.MessageFore, s_.MessageBack);
    c_.screen.HideCursor();
    Message(11, 34, " Please wait ");
    // The first two records of YEAR.dta; whatever follows them stays.
    RecordImage year = CarriedImage(c_.files, kYearFile, kYearRecordLength, YearFile::kRecords);
    YearFile{year_label_, start_date_}.EncodeInto(year);
    const FileInPlace contents[] = {balance_image_.InPlace(kBalancesFile), year.InPlace(kYearFile)};
    KeepSnapshot(c_, {{kBalancesFile}, {kYearFile}});
    PutInPlace(c_.files, contents);
  }

  Context& c_;
  const SettingsRecord& s_;
  const bool amendment_;
  std::array<std::string, kHeadings> names_;
  std::string year_label_;
  std::string start_date_;
  std::optional<std::string> rejected_date_;
  std::array<Amount, kAccounts> start_{};
  std::array<Amount, kAccounts> movement_{};
  Amount net_;
  RecordImage balance_image_{kAmountRecordLength};
};

}  // namespace

std::string AmountTemplate(Amount amount) {
  struct Shape {
    std::uint64_t divisor;  // in ten-thousandths
    int places;
    const char* suffix;
  };
  // Two decimals, whole units, millions, thousands of millions.
  static constexpr Shape kShapes[] = {
      {10'000, 2, ""},          {10'000, 0, ""},          {10'000'000'000, 2, "m"}, {10'000'000'000, 1, "m"},
      {10'000'000'000, 0, "m"}, {10'000'000'000'000, 2, "bn"}, {10'000'000'000'000, 1, "bn"},
      {10'000'000'000'000, 0, "bn"},
  };
  std::string text;
  for (const Shape& shape : kShapes) {
    text = ScaledText(amount.units(), shape.divisor, shape.places, shape.suffix);
    if (text.size() <= kAmountWidth) break;
  }
  return std::string(kAmountWidth - std::min(text.size(), std::size_t{kAmountWidth}), ' ') + text;
}

StartBalanceResult StartBalanceScreen(Context& context, StartBalanceVariant variant) {
  return Form(context, variant).Run();
}

}  // namespace talmero
