#include "rollover/rollover.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "common/line_editor.h"
#include "common/screen_kit.h"
#include "common/frame.h"
#include "common/ledger_index.h"
#include "common/put_in_place.h"
#include "common/record_image.h"
#include "common/transactions.h"
#include "platform/error.h"

namespace talmero {

namespace {

constexpr int kPasswordAttempts = 3;
constexpr int kNameWidth = 8;
constexpr int kLowNameCode = 48, kHighNameCode = 122;
// The error lines start at 16, 26 and wrap before column 71, where the right
// border of every window of the steps they may follow stands (the name
// windows, the copy and carry windows; the year window's is further right).
constexpr int kErrorRow = 16, kErrorCol = 26, kErrorWidth = 70 - kErrorCol + 1;

// The spellings the new set's files are created with.
constexpr char kNewTransactionsFile[] = "ACCS.dta";
constexpr char kNewChequesFile[] = "CHQNOS.dta";

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Basename(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Parent(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos || cut == 0 ? "/" : path.substr(0, cut);
}

// text cut into lines of at most width characters, at blanks where it can.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string rest = text;
  while (rest.size() > width) {
    std::size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut == 0) cut = width;
    lines.push_back(rest.substr(0, cut));
    rest = rest.substr(cut);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  if (!rest.empty()) lines.push_back(rest);
  return lines;
}

// The user left one of the carry forward's questions with F1 or Escape.
struct CarryForwardAbandoned {};

// Overwrites a secret held in memory before the string lets it go.
void Wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

// The carry forward of one set of accounts into a new directory below the
// program directory, with the values that its steps share.
class Rollover {
 public:
  explicit Rollover(Context& context) : c_(context), files_(context.files) {}
  ~Rollover() { Wipe(stored_password_); }

  void Run() {
    // The old directory is only read: a shared lock keeps writers out while
    // it is copied.
    StartUp(c_, FunctionKeys::kAbandon, LockKind::kShared);
    ScrambleOffset = c_.machine.settings.scramble_offset;
    // Where the new year goes is found out before the first question: a
    // program directory that does not resolve stops the program here.
    sets_directory_ = SetsDirectory(c_);
    if (!Introduction()) {
      Closing();
      return;
    }
    try {
      if (!ConfirmPassword()) return;
      DataTest();
      if (Abandoned) return;
      CarryForward();
    } catch (const CarryForwardAbandoned&) {
      Abandon();
    }
  }

 private:
  const SettingsRecord& s() const { return c_.Settings; }
  void Highlight(int row, int col, const std::string& text) {
    WriteAt(c_, row, col, text, c_.HighlightFore, s().NormalBack);
  }
  void ClearIn(int fore, int back) {
    c_.screen.SetColour(fore, back);
    c_.screen.Clear();
  }

  // A question's field at the cursor. F1 or Escape there (a "~") abandons the
  // carry forward, wherever it stands.
  std::string Field(int width, int low, int high, int fore, int back, Echo echo = Echo::kShown) {
    FieldResult field = LineEditor(c_, width, low, high, fore, back, EditorForm::kBase, echo);
    if (field.abandoned()) throw CarryForwardAbandoned{};
    return std::move(field.text);
  }

  // The carry forward given up at a question: what this run made (the new
  // directory and everything in it) goes, the old set stays as it is, and the
  // main program starts in the old directory.
  void Abandon() {
    try {
      location_ = "removing the new directory";
      if (!OldAccountsDir.empty()) files_.ChangeDirectory(OldAccountsDir);
      if (!new_directory_.empty()) {
        // The directory was made by this run and held by it alone: every
        // file in it is a copy or a file of the new set.
        for (const std::string& name : files_.ListFiles(new_directory_)) files_.Remove(new_directory_ + "/" + name);
        new_lock_.reset();
        files_.RemoveDirectory(new_directory_);
        files_.SyncDirectory(Parent(new_directory_));
        new_directory_.clear();
      }
      location_ = "starting the main program";
      Closing();
    } catch (const PlatformError& error) {
      ShowFailure(error);
      throw;
    }
  }

  // Step 2: true for "Y" or "y".
  bool Introduction() {
    DrawBox(c_, 1, 1, 78, 25, s().NormalFore, s().NormalBack);
    c_.screen.HideCursor();
    WriteAt(c_, 2, 33, " TALMERO ", s().TitleFore, s().TitleBack);
    WriteAt(c_, 4, 22, "Carry Forward to a New Set of Accounts", s().TitleFore, s().TitleBack);
    static const struct {
      int row;
      const char* text;
    } kLines[] = {
        {7, "This program allows you to carry forward to a new set of accounts without "},
        {8, "the need to re-enter balances, budget amounts or standing orders. If you "},
        {9, "do wish to amend budget amounts or standing order details (eg No.'To Pay') "},
        {10, "then this can be done afterwards using the amend options in the main"},
        {11, "program."},
        {13, "Outstanding cheques cannot be carried forward. Reconciliation"},
        {14, "should be continued using the earlier set of accounts in conjunction with"},
        {15, "the new set until the earlier set is completely cleared"},
        {17, "If you are using a password this will be preserved"},
        {19, "You will first be asked to give a name for the new Directory, this"},
        {20, "Directory will then be created by the program for the new set of accounts"},
    };
    for (const auto& line : kLines) Highlight(line.row, 5, line.text);
    c_.screen.ShowCursor();
    WriteAt(c_, 22, 20, "Do you wish to RUN the program Y/N ", s().NormalFore, s().NormalBack);
    return AskYesNo(c_);
  }

  // The password of the old set as the user types it: the stored field
  // without its padding, every code lowered by ScrambleOffset. A set without
  // accs.dta, or whose accs.dta has no header record yet, has none. The old
  // file is only read.
  std::string StoredPassword() {
    if (!files_.Exists(kTransactionsFile) && !files_.IsDirectory(kTransactionsFile)) return "";
    RecordFile accs = files_.OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
    if (accs.RecordCount() == 0) return "";
    const TransactionHeader header = UnpackTransactionHeader(accs.Read(1));
    accs.Close();
    // Blanks pad a stored password; zero bytes are what a short header reads as.
    std::size_t length = kPasswordLength;
    while (length > 0 && (header.Password[length - 1] == ' ' || header.Password[length - 1] == 0)) --length;
    std::string password;
    for (std::size_t i = 0; i < length; ++i)
      password += static_cast<char>(static_cast<std::uint8_t>(header.Password[i] - ScrambleOffset));
    return password;
  }

  // Step 3: true when the password was given within three attempts. The
  // field is hidden and the typed text is wiped once compared.
  bool ConfirmPassword() {
    const int back = s().NormalBack;
    ClearScreen(c_);
    DrawBox(c_, 4, 15, 50, 16, s().NormalFore, back);
    for (int attempt = 1;; ++attempt) {
      WriteAt(c_, 6, 35, " PASSWORD ", s().TitleFore, s().TitleBack);
      Highlight(9, 20, " ENTER PASSWORD TO CONFIRM CARRY FORWARD ");
      c_.screen.Locate(11, 36);
      std::string typed = Field(kNameWidth, 32, 122, back, back, Echo::kHidden);
      Wipe(stored_password_);
      stored_password_ = StoredPassword();
      const bool right = typed == stored_password_;
      Wipe(typed);
      if (right) return true;
      Chirp(c_);
      if (attempt == kPasswordAttempts) {
        c_.screen.Clear();
        return false;
      }
      WriteAt(c_, 11, 36, std::string(kNameWidth, ' '), back, back);
      WriteAt(c_, 24, 17, " Wrong Password - Press any key and try again ", s().MessageFore, s().MessageBack);
      WaitForKey(c_);
      WriteAt(c_, 24, 17, std::string(60, ' '), c_.screen.fore(), 0);
    }
  }

  // Step 4: sets Abandoned when the old directory holds no accounts. An
  // absent year file is a failure of the program frame: nothing is written.
  void DataTest() {
    Abandoned = false;
    std::string label;
    {
      RecordFile year = files_.OpenRecords(kYearFile, OpenMode::kReadOnly, kYearRecordLength);
      label = ReadYearRecord(year, 1);
      year.Close();
    }
    if (HoldsAccounts(label)) return;
    ClearScreen(c_);
    DrawBox(c_, 8, 28, 20, 13, s().NormalFore, s().NormalBack);
    WriteAt(c_, 10, 32, "NO DATA FILES", s().MessageFore, s().MessageBack);
    WriteAt(c_, 11, 32, "Press any key", s().NormalFore, s().NormalBack);
    Abandoned = true;
    WaitForKey(c_);
    ClearIn(c_.screen.fore(), 0);
    DrawBox(c_, 7, 25, 30, 15, s().NormalFore, s().NormalBack);
    WriteAt(c_, 10, 20, " NO DATA FILES Carry Forward Abandoned ", s().NormalFore, s().NormalBack);
    c_.screen.HideCursor();
    WriteAt(c_, 12, 28, "      Press any Key      ", s().NormalFore, s().NormalBack);
    Chirp(c_);
    WaitForKey(c_);
  }

  // Steps 5 to 12 under one handler: a failure shows what failed and where,
  // and ends the program without the main program. Everything is written in
  // the new directory (and the batch file in the drive root); the old
  // directory is only read.
  void CarryForward() {
    try {
      location_ = "creating the new directory";
      NewDirectory();
      location_ = "copying files";
      CopyFiles();
      location_ = "carrying forward";
      CarryBalances();
      location_ = "writing the year file";
      YearAndStartDate();
      location_ = "writing the batch file";
      BatchFile();
      location_ = "changing to the new directory";
      files_.ChangeDirectory(new_directory_);
      location_ = "starting the main program";
      Closing();
    } catch (const PlatformError& error) {
      ShowFailure(error);
      throw;
    }
  }

  // The Enter-name screens of steps 5 and 9: a name of up to 8 characters of
  // codes 48 to 122; an empty one is asked again.
  std::string EnterName(const std::string& prompt) {
    ClearIn(7, 0);
    DrawBox(c_, 5, 10, 60, 20, s().NormalFore, s().NormalBack);
    Highlight(8, 16, prompt);
    Highlight(13, 20, "NOTE: Use only alpha or numeric characters");
    Highlight(14, 26, "Do not use symbols");
    for (;;) {
      c_.screen.Locate(10, 36);
      std::string name = Field(kNameWidth, kLowNameCode, kHighNameCode, s().NormalFore, s().NormalBack);
      if (!name.empty()) return name;
      Chirp(c_);
    }
  }

  void AskAnotherName(const std::string& reason) {
    Chirp(c_);
    c_.screen.HideCursor();
    WriteAt(c_, 16, 26, reason, s().NormalFore, s().NormalBack);
    WriteAt(c_, 17, 26, "Please Enter another Name", s().NormalFore, s().NormalBack);
    WriteAt(c_, 18, 26, "Press any key to continue", s().NormalFore, s().NormalBack);
    WaitForKey(c_);
  }

  // Whether name, resolved in the current directory, is an entry of that
  // very directory: a drive, the root or a path separator would put it
  // elsewhere.
  bool StaysHere(const std::string& name) {
    const std::string here = files_.CurrentDirectory();
    const std::string target = files_.Resolve(name);
    return target != here && Parent(target) == here;
  }

  // Step 5: the new directory, created below the program directory; the
  // current directory is then the new one.
  void NewDirectory() {
    for (;;) {
      NewDirName = EnterName("Enter name for New Directory - (up to 8 characters) ");
      OldAccountsDir = files_.CurrentDirectory();
      files_.ChangeDirectory(sets_directory_);
      std::string refusal;
      // The name goes into the batch file's cd line: no redirection there.
      if (NewDirName.find_first_of("<>") != std::string::npos || !StaysHere(NewDirName)) {
        refusal = "Name not allowed";
      } else {
        try {
          files_.MakeDirectoryLike(NewDirName, OldAccountsDir);
        } catch (const PlatformError& error) {
          if (error.code() != EEXIST) throw;
          refusal = "Directory already exists";
        }
      }
      if (refusal.empty()) {
        NewAccountsDir = InSetsDirectory(NewDirName);
        new_directory_ = files_.Resolve(NewDirName);
        // The new set is ours alone from the moment it exists, and on the
        // disk before anything is put in it.
        new_lock_ = files_.LockDirectory(NewDirName, LockKind::kExclusive);
        if (!new_lock_) throw PlatformError("lock the directory", NewDirName, "it is in use by another program");
        files_.SyncDirectory(".");
        files_.ChangeDirectory(new_directory_);
        return;
      }
      AskAnotherName(refusal);
      files_.ChangeDirectory(OldAccountsDir);
    }
  }

  // How the batch file and the messages name a directory of the sets:
  // below ProgramPath (which ends in its separator); without one, the
  // directory beside the current set, as a path of the drive when it is on
  // the drive, else as a host path.
  std::string InSetsDirectory(const std::string& name) {
    if (!c_.ProgramPath.empty()) return c_.ProgramPath + name;
    const std::string root = files_.DriveRoot();
    if (sets_directory_ == root) return "\\" + name;
    const std::string prefix = root == "/" ? root : root + "/";
    if (sets_directory_.compare(0, prefix.size(), prefix) == 0) {
      std::string dos = sets_directory_.substr(prefix.size() - 1);
      std::replace(dos.begin(), dos.end(), '/', '\\');
      return dos + "\\" + name;
    }
    return sets_directory_ + "/" + name;
  }

  // Step 6: every file of the old directory into the new one, in the order
  // of their names. The year file alone is not copied: it is put in place
  // whole with the new year's label and date once everything else is there
  // (step 8), so that a new directory that is not finished (a failure, a
  // power loss) holds no year label and passes for no set of accounts.
  void CopyFiles() {
    ClearIn(7, 0);
    DrawBox(c_, 8, 40, 30, 15, s().NormalFore, s().NormalBack);
    c_.screen.HideCursor();
    Highlight(11, 46, " Please wait while ");
    Highlight(12, 48, " copying files  ");
    c_.screen.Locate(1, 1);
    std::vector<std::string> names = files_.ListFiles(OldAccountsDir);
    std::sort(names.begin(), names.end());
    old_year_file_.clear();
    for (const std::string& name : names) {
      if (Lower(name) == Lower(kYearFile)) {
        if (old_year_file_.empty() || name == kYearFile) old_year_file_ = OldAccountsDir + "/" + name;
        continue;
      }
      CopyFile(files_, OldAccountsDir + "/" + name, name);
    }
  }

  // A new file of one record, made as the file of that name deleted before
  // it was, or as accs.dta was.
  void WriteNewFile(const std::string& name, std::span<const std::uint8_t> record) {
    RecordFile file(files_.Create(name, kTransactionsFile), static_cast<int>(record.size()));
    file.Write(1, record);
    file.Sync();
    file.Close();
  }

  // Opens (creating it when missing) and deletes a file of the new directory.
  void Delete(const std::string& name) {
    files_.Open(name, OpenMode::kReadWrite)->Close();
    files_.Remove(name);
  }

  // Step 7: the copy becomes an empty set that starts from the old closing
  // position.
  void CarryBalances() {
    ClearIn(7, 0);
    DrawBox(c_, 8, 10, 60, 15, s().NormalFore, s().NormalBack);
    c_.screen.HideCursor();
    Highlight(11, 30, " Please wait while ");
    Highlight(12, 30, " carrying forward ");

    {
      RecordFile bals = files_.OpenRecords(kBalancesFile, OpenMode::kReadWrite, kAmountRecordLength);
      Balances balances = ReadBalances(bals);
      for (int a = 1; a <= kAccounts; ++a) balances.StartOf(a) = balances.CurrentOf(a);
      for (int category = 1; category <= kCategories; ++category) balances.TotalOf(category) = Amount();
      WriteBalances(bals, balances, StartBalanceRecord(1), CategoryTotalRecord(kCategories));
      bals.Sync();
      bals.Close();
    }

    Delete(kAnalysisFile);
    Delete(kChequesFile);
    Delete(kTransactionsFile);
    DeleteIndexFiles(files_);

    TransactionHeader header;
    header.LastRecord = 1;
    header.Password.fill(' ');
    for (std::size_t i = 0; i < stored_password_.size() && i < kPasswordLength; ++i)
      header.Password[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(stored_password_[i]) + ScrambleOffset);
    Wipe(stored_password_);
    WriteNewFile(kNewTransactionsFile, PackTransactionHeader(header));

    // Record length 10: LastRecord 1, two blanks and six blanks that no
    // reader looks at.
    const auto index_header = PackIndexHeader(1, "");
    for (int a = 1; a <= kAccounts; ++a) WriteNewFile(AccountIndexName(a), index_header);
    for (int category = 1; category <= kCategories; ++category)
      WriteNewFile(CategoryIndexName(category), index_header);

    WriteNewFile(kNewChequesFile, PackChequeHeader(1));
    files_.SyncDirectory(".");
  }

  // Step 8: the year label as typed, and a start date that passes CheckDate.
  void YearAndStartDate() {
    ClearScreen(c_);
    DrawBox(c_, 8, 2, 76, 16, s().NormalFore, s().NormalBack);
    c_.screen.HideCursor();
    Highlight(10, 6, " Enter Year of new Accounts (eg 1990/91) Followed by RETURN ");
    Highlight(12, 6, " Enter Start Date of Accounts (eg 010493) ................. ");
    c_.screen.Locate(10, 68);
    const std::string label = Field(9, 47, 57, s().NormalFore, s().NormalBack);
    std::string date;
    for (;;) {
      c_.screen.Locate(12, 68);
      date = Field(6, 48, 57, s().NormalFore, s().NormalBack);
      if (CheckDate(date)) break;
      c_.machine.speaker.Beep();
      WriteAt(c_, 25, 20, " Invalid Date - Press any key to re-enter ", s().MessageFore, s().MessageBack);
      WaitForKey(c_);
      WriteAt(c_, 25, 20, std::string(42, ' '), 0, 0);
      // The field starts empty again, so no digit of the refused date stays
      // on the screen behind a shorter entry.
      WriteAt(c_, 12, 68, std::string(6, ' '), s().NormalFore, s().NormalBack);
    }
    // The old year file with its two records new: whatever follows them is
    // carried as the copy would have carried it, copied from the old file
    // as the new one goes in place (never held in memory, however long).
    RecordImage year(kYearRecordLength);
    std::optional<RecordFile> old_year;
    if (!old_year_file_.empty()) {
      old_year.emplace(files_.OpenRecords(old_year_file_, OpenMode::kReadOnly, kYearRecordLength));
      year = RecordImage::ReadToKeep(*old_year, YearFile::kRecords);
    }
    YearFile{label, date}.EncodeInto(year);
    PutInPlace(files_, FileInPlace{kYearFile, year.bytes(), year.kept_from(), old_year_file_,
                                   old_year ? &old_year->file() : nullptr});
    if (old_year) old_year->Close();
  }

  // Steps 9 and 10: the batch file in the root directory, which opens the new
  // set. An existing file that is not empty is kept and another name asked.
  void BatchFile() {
    for (;;) {
      BatchName = EnterName("Enter name for New Batch File - (up to 8 characters) ");
      files_.ChangeDirectory(files_.DriveRoot());
      const std::string name = BatchName + ".bat";
      std::string refusal;
      if (!StaysHere(name)) {
        refusal = "Name not allowed";
      } else if (files_.IsLink(name) || files_.IsDirectory(name) || (files_.Exists(name) && !IsEmptyFile(name)) ||
                 (files_.Exists(name) && files_.Facts(name, false).owner != files_.UserId())) {
        // A link is never written through, wherever it points; an empty
        // file that someone else put there (in a shared root) is not taken
        // over with its owner and permissions either.
        refusal = "Batch file already exists";
      }
      if (refusal.empty()) {
        // Whole or not there, each line ended by carriage return and line feed.
        std::string text;
        const std::vector<std::string> lines = {"echo off", "cd " + InSetsDirectory(NewDirName), kMainProgram, "cd\\"};
        for (const std::string& line : lines) text += line + "\r\n";
        PutInPlace(files_, FileInPlace{name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())});
        return;
      }
      AskAnotherName(refusal);
    }
  }

  bool IsEmptyFile(const std::string& name) {
    auto file = files_.Open(name, OpenMode::kReadOnly);
    const bool empty = file->Size() == 0;
    file->Close();
    return empty;
  }

  // Step 12: the closing window, and the main program in the current
  // directory.
  void Closing() {
    DrawBox(c_, 9, 29, 20, 14, s().MessageFore, s().MessageBack);
    c_.screen.HideCursor();
    c_.screen.PrintAt(11, 34, "Please Wait");
    c_.screen.SetColour(s().NormalFore, s().NormalBack);
    ReturnToMain(c_);
  }

  // The error line: the error's code, where it happened, what failed, and
  // what that leaves behind.
  void ShowFailure(const PlatformError& error) {
    std::string head = "Error ";
    if (error.code() != 0) head += std::to_string(error.code()) + " ";
    head += "at " + location_;
    std::string what = "cannot " + error.operation();
    if (!error.file().empty()) what += " \"" + Basename(error.file()) + "\"";
    if (!error.reason().empty()) what += ": " + error.reason();
    std::string after = "The old accounts are unchanged.";
    if (!new_directory_.empty()) after += " The new directory " + NewAccountsDir + " is incomplete.";

    c_.screen.HideCursor();
    // The lines below the first are written the whole width, so that no end
    // of an earlier message stays beside a short one.
    int row = kErrorRow;
    for (const std::string& text : {head, what, after})
      for (std::string line : Wrap(text, kErrorWidth)) {
        if (row > kErrorRow) line.resize(kErrorWidth, ' ');
        if (row <= Console::kRows) WriteAt(c_, row++, kErrorCol, line, s().MessageFore, s().MessageBack);
      }
  }

  Context& c_;
  FileSystem& files_;

  int ScrambleOffset = 0;
  bool Abandoned = false;
  std::string OldAccountsDir;  // host path of the directory carried forward
  std::string NewDirName;
  std::string NewAccountsDir;  // as the batch file and the user name it
  std::string BatchName;

  std::string stored_password_;  // of the old set; wiped once the new header holds it
  std::string sets_directory_;   // host path of the directory the new one is made in
  std::string new_directory_;    // host path, once created
  std::string old_year_file_;    // host path of the old set's year file ("" when it has none)
  std::string location_;
  std::unique_ptr<DirectoryLock> new_lock_;
};

}  // namespace

int RunRollover(Machine& machine) {
  return RunProgram(machine, "rollover", [](Context& c) { Rollover(c).Run(); });
}

}  // namespace talmero
