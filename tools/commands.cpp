/*
 * Carries the show, check and export commands of talmero-data from their argument words to an exit
 * code. A command parses its words, answers --help, checks operands and option values, and then
 * enters the directory under a shared lock before it reads account files. Files are reached
 * through the FileSystem passed in, whose current directory moves to DIR and is not put back on
 * return, so relative names depend on that order. Results go to out and messages to err. Exit code
 * 2 covers usage errors and directories that cannot be entered.
 */
#include "tools/commands.h"

#include <getopt.h>
#include <memory>

#include "common/command_line.h"
#include "common/commit_record.h"
#include "platform/error.h"
#include "platform/printable.h"
#include "tools/check.h"
#include "tools/export.h"
#include "tools/show.h"
#include "tools/text_out.h"

namespace talmero {

// Returns nullopt once an error has been reported on err, so callers just return 2. A help option
// does not end the scan: a bad option after it still fails the parse. The scan state of getopt is
// global, so two calls must not overlap.
std::optional<ParsedArguments> ParseArguments(const std::vector<std::string>& args, std::span<const OptionSpec> specs,
                                              std::ostream& err, bool stop_at_operand) {
  // Long options return 256 plus their index in specs, above any single-byte character, so a code
  // can't be mistaken for 'h', ':' or '?'. The second spec returns 257, and 257 - 256 leads back
  // to specs[1].
  constexpr int kFirstLong = 256;
  std::vector<option> table;
  for (std::size_t i = 0; i < specs.size(); ++i)
    table.push_back({specs[i].name, specs[i].takes_value ? required_argument : no_argument, nullptr,
                     kFirstLong + static_cast<int>(i)});
  table.push_back({"help", no_argument, nullptr, 'h'});
  // getopt_long finds the end of the table by this all-zero entry.
  table.push_back({nullptr, 0, nullptr, 0});
  // getopt_long permutes its argument vector, so it works on a copy.
  std::vector<std::string> words = {"talmero-data"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must not grow or change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  ParsedArguments parsed;
  optind = 0;  // a full new start of getopt's scan
  opterr = 0;  // the messages are ours
  // The leading '+' ends the scan at the first operand and leaves later options among the
  // operands. The ':' makes a missing value come back as ':' instead of '?'.
  const char* shorts = stop_at_operand ? "+:h" : ":h";
  for (int code; (code = getopt_long(argc, argv.data(), shorts, table.data(), nullptr)) != -1;) {
    if (code == 'h') {
      parsed.help = true;
    } else if (code >= kFirstLong) {
      const OptionSpec& spec = specs[static_cast<std::size_t>(code - kFirstLong)];
      // A repeated option keeps its last value. An option without a value is stored as an empty
      // string, so callers test for its presence with find.
      parsed.options[spec.name] = optarg != nullptr ? optarg : "";
    } else {
      // The word at fault: a short option by its letter, a long one as typed
      // up to any "=value".
      std::string word = optopt != 0 && optopt < kFirstLong && optopt != 'h' ? std::string("-") + char(optopt)
                                                                             : std::string(argv[optind - 1]);
      // getopt accepts unique abbreviations, so a final "--form" without its value is reported by
      // its full name, "--format".
      if (code == ':' && optopt >= kFirstLong) word = std::string("--") + specs[optopt - kFirstLong].name;
      word = word.substr(0, word.find('='));
      UsageError(err, (code == ':' ? "option " + QuotedArgument(word) + " needs a value"
                                   : "unknown option " + QuotedArgument(word)));
      return std::nullopt;
    }
  }
  // Read from argv, not words: the permutation moved the operands to the end of argv only.
  for (int i = optind; i < argc; ++i) parsed.operands.push_back(argv[static_cast<std::size_t>(i)]);
  return parsed;
}

// Returns the exit code for wrong usage, so a command can report and return in one statement.
int UsageError(std::ostream& err, const std::string& what) {
  err << "talmero-data: " << what << " (see talmero-data --help)\n";
  return 2;
}

namespace {

// The operands a command takes: DIR and up to extra more. False, after a
// usage error naming what is missing or left over, otherwise.
bool Operands(const std::string& command, const ParsedArguments& parsed, std::size_t extra, std::ostream& err) {
  // An empty word (an unset variable in a script) is no directory, not the
  // current one.
  if (parsed.operands.empty() || parsed.operands[0].empty()) {
    UsageError(err, command + " needs the directory DIR");
    return false;
  }
  // With extra 1, two operands pass and the third, operands[1 + 1], is the one named.
  if (parsed.operands.size() > 1 + extra) {
    UsageError(err, command + ": unexpected argument " + QuotedArgument(parsed.operands[1 + extra]));
    return false;
  }
  return true;
}

// Whether the current directory holds any of the files of a set of accounts
// that check looks for first.
bool HoldsAccounts(FileSystem& files) {
  for (const char* name : {"YEAR.dta", "HEADS.dat", "bals.dta", "accs.dta"})
    if (files.Exists(name)) return true;
  return false;
}

// The export formats by name.
struct FormatName {
  const char* name;
  ExportFormat format;
};
constexpr FormatName kFormats[] = {
    {"csv", ExportFormat::kCsv},
    {"json", ExportFormat::kJson},
    {"ledger", ExportFormat::kLedger},
};

// The names of the formats, "csv, json".
std::string FormatNames() {
  std::string names;
  for (const FormatName& known : kFormats) names += (names.empty() ? "" : ", ") + std::string(known.name);
  return names;
}

int Help(std::ostream& out) {
  out << HelpText("talmero-data");
  return 0;
}

// Makes DIR the current directory, makes sure it can be listed and takes a
// shared lock on it, so that no utility writes there while it is read.
bool EnterDirectory(FileSystem& files, const std::string& directory, std::ostream& err,
                    std::unique_ptr<DirectoryLock>& lock) {
  try {
    files.ChangeDirectory(directory);
    // The list itself is dropped; the call is made for the PlatformError it raises on an
    // unreadable directory.
    files.ListFiles(".");
    // The lock is handed to the caller, who must keep it for as long as the files are read. A null
    // lock means another program holds the directory.
    lock = files.LockDirectory(".", LockKind::kShared);
    if (!lock) err << "talmero-data: the accounts in " << Printable(directory) << " are in use by another program\n";
    return lock != nullptr;
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot read the directory " << Printable(directory) << ": " << Printable(error.reason())
        << "\n";
    return false;
  }
}

}  // namespace

int ShowCommand(FileSystem& files, const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const auto parsed = ParseArguments(words, {}, err);
  if (!parsed) return 2;
  if (parsed->help) return Help(out);
  if (!Operands("show", *parsed, 1, err)) return 2;
  const std::vector<std::string>& args = parsed->operands;
  std::unique_ptr<DirectoryLock> lock;
  if (!EnterDirectory(files, args[0], err, lock)) return 2;
  const std::string only = args.size() == 2 ? args[1] : "";
  try {
    if (!HoldsAccounts(files)) {
      // An otherwise empty report gives show the same wording that check prints for such a
      // directory.
      CheckReport none;
      none.holds_accounts = false;
      err << "talmero-data: " << Printable(args[0]) << ": " << FormatSummary(none) << "\n";
      return 2;
    }
    switch (ShowAccounts(files, only, out)) {
      case ShowResult::kShown:
        return 0;
      case ShowResult::kNotThere:
        err << "talmero-data: " << Printable(only) << " is not there or cannot be read\n";
        return 1;
      case ShowResult::kUnknownName: {
        err << "talmero-data: " << Printable(only) << " is no data file of a set of accounts; the data files are:\n ";
        for (const std::string& name : ShownFileNames()) err << " " << name;
        err << "\n";
        return 2;
      }
    }
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot " << Printable(error.what()) << "\n";
  }
  return 2;
}

int CheckCommand(FileSystem& files, const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec kOptions[] = {{"format", true}};
  const auto parsed = ParseArguments(words, kOptions, err);
  if (!parsed) return 2;
  if (parsed->help) return Help(out);
  if (!Operands("check", *parsed, 0, err)) return 2;
  bool json = false;
  if (const auto given = parsed->options.find("format"); given != parsed->options.end()) {
    // Checked before the directory is entered, so a wrong format takes no lock.
    if (given->second != "text" && given->second != "json")
      return UsageError(err, "unknown format " + QuotedArgument(given->second) + " for check: text or json");
    json = given->second == "json";
  }
  const std::vector<std::string>& args = parsed->operands;
  std::unique_ptr<DirectoryLock> lock;
  if (!EnterDirectory(files, args[0], err, lock)) return 2;
  CheckReport report;
  try {
    report = CheckAccounts(files);
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot read the directory " << Printable(args[0]) << ": " << Printable(error.reason()) << "\n";
    return 2;
  }
  if (!report.holds_accounts) {
    err << "talmero-data: " << Printable(args[0]) << ": " << FormatSummary(report) << "\n";
    return 2;
  }
  if (json) {
    out << FormatJson(report);
  } else {
    for (const RuleFailure& failure : report.failures) out << FormatFailure(failure) << "\n";
    for (const RuleFailure& note : report.advice) out << FormatAdvice(note) << "\n";
    out << FormatSummary(report) << "\n";
  }
  // Failed rules give 1, which scripts can tell from the 2 of a check that could not be made.
  return report.passed() ? 0 : 1;
}

int ExportCommand(FileSystem& files, const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec kOptions[] = {{"format", true}, {"commodity", true}};
  const auto parsed = ParseArguments(words, kOptions, err);
  if (!parsed) return 2;
  if (parsed->help) return Help(out);
  // Several directories only for a journal of years carried forward.
  if (!Operands("export", *parsed, parsed->operands.size(), err)) return 2;
  // The extra passed above equals the operand count, so Operands only demands a first directory
  // here; the limit on several follows once the format is known.
  const auto given = parsed->options.find("format");
  if (given == parsed->options.end()) return UsageError(err, "export needs --format=FORMAT, one of " + FormatNames());
  const FormatName* format = nullptr;
  for (const FormatName& known : kFormats)
    if (given->second == known.name) format = &known;
  if (format == nullptr) return UsageError(err, "unknown format " + QuotedArgument(given->second));
  const auto commodity = parsed->options.find("commodity");
  if (commodity != parsed->options.end()) {
    if (format->format != ExportFormat::kLedger)
      return UsageError(err, "option '--commodity' needs --format=ledger: only a ledger journal has a commodity");
    if (!IsCommoditySymbol(commodity->second))
      return UsageError(err, "unknown commodity " + QuotedArgument(commodity->second) +
                                 ": a commodity symbol is letters, $ or other non-ASCII signs, without digits or blanks");
  }
  if (parsed->operands.size() > 1 && format->format != ExportFormat::kLedger)
    return UsageError(err, "export: unexpected argument " + QuotedArgument(parsed->operands[1]) +
                               ": only --format=ledger joins several years");
  const std::string symbol = commodity != parsed->options.end() ? commodity->second : std::string(kDefaultCommodity);
  // Each directory in turn: locked while it is read, its files as an
  // interrupted save will leave them, as check reads them; a record no
  // utility may act on leaves nothing certain to export.
  const std::string start = files.CurrentDirectory();
  // Holds the locks until the function returns, so earlier years stay locked while later ones are
  // read and the journal is written.
  std::vector<std::unique_ptr<DirectoryLock>> locks;
  LedgerChain chain;
  for (std::size_t i = 0; i < parsed->operands.size(); ++i) {
    const std::string& each = parsed->operands[i];
    // Operands looked at the first word only; empty later ones are caught here.
    if (each.empty()) return UsageError(err, "export: an empty word is no directory");
    // Relative directories count from where the command started: for "2021 2022" the second would
    // otherwise be sought inside the first.
    if (i > 0) files.ChangeDirectory(start);
    std::unique_ptr<DirectoryLock> lock;
    if (!EnterDirectory(files, each, err, lock)) return 2;
    locks.push_back(std::move(lock));
    PendingCommit pending;
    try {
      pending = InspectPendingCommit(files);
    } catch (const PlatformError& error) {
      err << "talmero-data: cannot export: " << kCommitRecordFile << " cannot be read: " << Printable(error.reason())
          << "\n";
      return 2;
    }
    if (pending.state == PendingCommit::State::kNotOurs) {
      err << "talmero-data: cannot export: " << kCommitRecordFile << " is no commit record that a utility may act on ("
          << Printable(pending.why) << "); " << kNotOurCommitRemedy << "\n";
      return 2;
    }
    // The view and pending end with this pass of the loop, so the chain must not hold on to either
    // after Add.
    PendingCommitView view(files, pending);
    try {
      // A single directory is finished here in any format; only two or more, always as ledger,
      // reach the chain's Write below.
      if (parsed->operands.size() == 1) return ExportAccounts(view, format->format, out, err, symbol) ? 0 : 1;
      if (!chain.Add(view, each, err)) return 1;
    } catch (const PlatformError& error) {
      err << "talmero-data: cannot " << Printable(error.what()) << "\n";
      return 1;
    }
  }
  // The journal is written in many small pieces: gathered first.
  PieceBuffer pieces(out);
  std::ostream buffered(&pieces);
  const bool written = chain.Write(symbol, buffered, err);
  // Destroying a std::ostream does not flush it, so the last pieces are pushed to out here.
  buffered.flush();
  return written ? 0 : 1;
}

}  // namespace talmero
