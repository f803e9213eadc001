#include "tools/commands.h"

#include <memory>

#include "platform/error.h"
#include "tools/check.h"
#include "tools/export.h"
#include "tools/show.h"

namespace talmero {

const char kShowUsage[] =
    "  talmero-data show DIR [FILE]\n"
    "         shows every data file of the accounts in DIR, or only FILE, in readable form.\n";
const char kCheckUsage[] =
    "  talmero-data check DIR\n"
    "         checks that the data files of DIR agree; for each rule that fails, says where,\n"
    "         what is wrong and which utility repairs it. Exit 0: all hold; 1: a rule fails;\n"
    "         2: DIR cannot be read or holds no accounts.\n";
const char kExportUsage[] =
    "  talmero-data export DIR --format csv|json\n"
    "         writes the transactions and balances of DIR to standard output.\n";

namespace {

// Makes DIR the current directory, makes sure it can be listed and takes a
// shared lock on it, so that no utility writes there while it is read.
bool EnterDirectory(FileSystem& files, const std::string& directory, std::ostream& err,
                    std::unique_ptr<DirectoryLock>& lock) {
  try {
    files.ChangeDirectory(directory);
    files.ListFiles(".");
    lock = files.LockDirectory(".", LockKind::kShared);
    if (!lock) err << "talmero-data: the accounts in " << directory << " are in use by another program\n";
    return lock != nullptr;
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot read the directory " << directory << ": " << error.reason() << "\n";
    return false;
  }
}

}  // namespace

int ShowCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args.size() > 2) {
    err << "usage:\n" << kShowUsage;
    return 2;
  }
  std::unique_ptr<DirectoryLock> lock;
  if (!EnterDirectory(files, args[0], err, lock)) return 2;
  const std::string only = args.size() == 2 ? args[1] : "";
  try {
    switch (ShowAccounts(files, only, out)) {
      case ShowResult::kShown:
        return 0;
      case ShowResult::kNotThere:
        err << "talmero-data: " << only << " is not there or cannot be read\n";
        return 1;
      case ShowResult::kUnknownName: {
        err << "talmero-data: " << only << " is no data file of a set of accounts; the data files are:\n ";
        for (const std::string& name : ShownFileNames()) err << " " << name;
        err << "\n";
        return 2;
      }
    }
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot " << error.what() << "\n";
  }
  return 2;
}

int CheckCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "usage:\n" << kCheckUsage;
    return 2;
  }
  std::unique_ptr<DirectoryLock> lock;
  if (!EnterDirectory(files, args[0], err, lock)) return 2;
  CheckReport report;
  try {
    report = CheckAccounts(files);
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot read the directory " << args[0] << ": " << error.reason() << "\n";
    return 2;
  }
  if (!report.holds_accounts) {
    err << "talmero-data: " << args[0] << ": " << FormatSummary(report) << "\n";
    return 2;
  }
  for (const RuleFailure& failure : report.failures) out << FormatFailure(failure) << "\n";
  out << FormatSummary(report) << "\n";
  return report.passed() ? 0 : 1;
}

int ExportCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string directory, format;
  bool usage = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format" && i + 1 < args.size()) format = args[++i];
    else if (args[i].rfind("--format=", 0) == 0) format = args[i].substr(9);
    else if (directory.empty() && args[i].rfind("--", 0) != 0) directory = args[i];
    else usage = true;
  }
  if (usage || directory.empty() || (format != "csv" && format != "json")) {
    err << "usage:\n" << kExportUsage;
    return 2;
  }
  std::unique_ptr<DirectoryLock> lock;
  if (!EnterDirectory(files, directory, err, lock)) return 2;
  try {
    return ExportAccounts(files, format == "csv" ? ExportFormat::kCsv : ExportFormat::kJson, out, err) ? 0 : 1;
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot " << error.what() << "\n";
    return 1;
  }
}

}  // namespace talmero
