// talmero-data: the command-line companion of the utilities.
//   talmero-data demo DIR [--program-dir PATH]   make a sample set of accounts in DIR
//   talmero-data show DIR [FILE]                 the data files in readable form
//   talmero-data check DIR                       whether the data files agree, and what repairs them
//   talmero-data export DIR --format csv|json    transactions and balances for other programs
#include <iostream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/real_machine.h"
#include "tools/commands.h"
#include "tools/demo.h"

namespace {

constexpr char kDemoUsage[] =
    "  talmero-data demo DIR [--program-dir PATH]\n"
    "         makes DIR a complete sample set of accounts (DIR must not hold data files).\n"
    "         PATH is the program directory written to config.dat, ending in its\n"
    "         separator, at most 40 characters (default C:\\TALMERO\\).\n";

void Usage() {
  std::cerr << "usage:\n" << kDemoUsage << talmero::kShowUsage << talmero::kCheckUsage << talmero::kExportUsage;
}

// Creates directory and any missing parents.
void MakeDirectories(talmero::FileSystem& files, const std::string& directory) {
  std::string prefix;
  for (std::size_t i = 0; i <= directory.size(); ++i) {
    if (i == directory.size() || directory[i] == '/') {
      if (!prefix.empty() && prefix != "/" && !files.IsDirectory(prefix)) files.MakeDirectory(prefix);
    }
    if (i < directory.size()) prefix += directory[i];
  }
}

int Demo(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << "usage:\n" << kDemoUsage;
    return 2;
  }
  talmero::DemoOptions options;
  options.scramble_offset = talmero::ReadPlatformSettings().scramble_offset;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--program-dir" && i + 1 < args.size()) {
      options.program_dir = args[++i];
    } else {
      std::cerr << "usage:\n" << kDemoUsage;
      return 2;
    }
  }
  auto files = talmero::HostFileSystem();
  MakeDirectories(*files, args[0]);
  files->ChangeDirectory(args[0]);
  const auto lock = files->LockDirectory(".", talmero::LockKind::kExclusive);
  if (!lock) {
    std::cerr << "talmero-data: " << args[0] << " is in use by another program.\n";
    return 1;
  }
  if (!files->ListFiles(".").empty()) {
    std::cerr << "talmero-data: " << args[0] << " already holds files; choose a new or empty directory.\n";
    return 1;
  }
  talmero::WriteDemoAccounts(*files, options);
  std::cout << "A demo set of accounts for 1990/91 is in " << files->CurrentDirectory() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    Usage();
    return 2;
  }
  const std::string verb = args[0];
  args.erase(args.begin());
  try {
    if (verb == "demo") return Demo(args);
    if (verb == "show") return talmero::ShowCommand(*talmero::HostFileSystem(), args, std::cout, std::cerr);
    if (verb == "check") return talmero::CheckCommand(*talmero::HostFileSystem(), args, std::cout, std::cerr);
    if (verb == "export") return talmero::ExportCommand(*talmero::HostFileSystem(), args, std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "talmero-data: cannot " << error.what() << "\n";
    return verb == "demo" ? 1 : 2;
  }
  Usage();
  return 2;
}
