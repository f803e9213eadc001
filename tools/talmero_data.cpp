// talmero-data: the command-line companion of the utilities (its help text,
// docs/help/talmero-data.txt, tells the commands and options).
#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "platform/error.h"
#include "platform/host.h"
#include "tools/commands.h"
#include "tools/demo.h"
#include "tools/repair.h"
#include "tools/snapshot_commands.h"

namespace {

// Creates directory and any missing parents.
void MakeDirectories(talmero::FileSystem& files, const std::string& directory) {
  std::string prefix;
  // The loop runs one step past the end so that the last part is created too: "a/b" gives "a" at
  // the slash and "a/b" at the end.
  for (std::size_t i = 0; i <= directory.size(); ++i) {
    if (i == directory.size() || directory[i] == '/') {
      // The prefix is empty at a leading slash and "/" at a doubled one, and neither is created.
      // After a trailing slash it names a directory that exists by then.
      if (!prefix.empty() && prefix != "/" && !files.IsDirectory(prefix)) files.MakeDirectory(prefix);
    }
    if (i < directory.size()) prefix += directory[i];
  }
}

// Arguments and the program directory are checked before anything is created, so a usage error
// (status 2) leaves no new directories behind. A directory that is in use or not empty gives 1.
int Demo(const std::vector<std::string>& words) {
  static constexpr talmero::OptionSpec kOptions[] = {{"program-dir", true}};
  const auto parsed = talmero::ParseArguments(words, kOptions, std::cerr);
  if (!parsed) return 2;
  if (parsed->help) {
    std::cout << talmero::HelpText("talmero-data");
    return 0;
  }
  if (parsed->operands.empty() || parsed->operands[0].empty())
    return talmero::UsageError(std::cerr, "demo needs the directory DIR");
  if (parsed->operands.size() > 1)
    return talmero::UsageError(std::cerr, "demo: unexpected argument " + talmero::QuotedArgument(parsed->operands[1]));
  const std::string& directory = parsed->operands[0];
  talmero::DemoOptions options;
  // The demo files are written with the offset from this machine's settings, not with the default
  // of DemoOptions.
  options.scramble_offset = talmero::ReadPlatformSettings().scramble_offset;
  if (const auto given = parsed->options.find("program-dir"); given != parsed->options.end()) {
    if (const std::string problem = talmero::ProgramDirProblem(given->second); !problem.empty())
      return talmero::UsageError(std::cerr, "the program directory " + talmero::QuotedArgument(given->second) + " " +
                                                problem);
    options.program_dir = given->second;
  }
  auto files = talmero::HostFileSystem();
  MakeDirectories(*files, directory);
  files->ChangeDirectory(directory);
  const auto lock = files->LockDirectory(".", talmero::LockKind::kExclusive);
  if (!lock) {
    std::cerr << "talmero-data: " << talmero::Printable(directory) << " is in use by another program.\n";
    return 1;
  }
  // Tested under the lock, so that another program that takes the lock cannot fill the directory
  // between this test and the writing.
  if (!files->ListFiles(".").empty()) {
    std::cerr << "talmero-data: " << talmero::Printable(directory) << " already holds files; choose a new or empty directory.\n";
    return 1;
  }
  talmero::WriteDemoAccounts(*files, options);
  std::cout << "A demo set of accounts for 1990/91 is in " << talmero::Printable(files->CurrentDirectory()) << "\n";
  return 0;
}

int Run(const std::vector<std::string>& args) {
  // The commands' own options are known here too, so that one typed before
  // its command is named as out of place rather than as unknown.
  static constexpr talmero::OptionSpec kGlobal[] = {{"version", false},     {"format", true}, {"commodity", true},
                                                    {"program-dir", true}, {"force", false}, {"dry-run", false}};
  // Parsing stops at the command, and what follows is left for the command's own parser. In
  // "restore DIR --force" the option is therefore not seen here, while in "--force restore DIR" it
  // is.
  const auto parsed = talmero::ParseArguments(args, kGlobal, std::cerr, /*stop_at_operand=*/true);
  if (!parsed) return 2;
  if (parsed->help) {
    std::cout << talmero::HelpText("talmero-data");
    return 0;
  }
  if (parsed->options.count("version") != 0) {
    if (!parsed->operands.empty())
      return talmero::UsageError(std::cerr, "unexpected argument " + talmero::QuotedArgument(parsed->operands[0]));
    std::cout << talmero::VersionLine("talmero-data");
    return 0;
  }
  // --version has returned above, so an option still present belongs to a command and the first
  // one found is reported.
  for (const auto& [name, value] : parsed->options)
    if (name != "version")
      return talmero::UsageError(std::cerr, "option " + talmero::QuotedArgument("--" + name) +
                                                " goes after the command it is for");
  if (parsed->operands.empty()) return talmero::UsageError(std::cerr, "a command is needed");
  const std::string verb = parsed->operands[0];
  // The list of operands is not empty here, so the step past the command is valid; rest may be
  // empty.
  const std::vector<std::string> rest(parsed->operands.begin() + 1, parsed->operands.end());
  try {
    if (verb == "demo") return Demo(rest);
    // The temporary file system lives until the end of the full return expression, and so for the
    // whole run of the command.
    if (verb == "show") return talmero::ShowCommand(*talmero::HostFileSystem(), rest, std::cout, std::cerr);
    if (verb == "check") return talmero::CheckCommand(*talmero::HostFileSystem(), rest, std::cout, std::cerr);
    if (verb == "export") return talmero::ExportCommand(*talmero::HostFileSystem(), rest, std::cout, std::cerr);
    if (verb == "snapshots") return talmero::SnapshotsCommand(*talmero::HostFileSystem(), rest, std::cout, std::cerr);
    if (verb == "restore" || verb == "repair") {
      // options holds a pointer to the clock, so the clock has to be declared in this block and
      // outlast the command.
      talmero::SystemClock clock;
      const talmero::SnapshotOptions options{talmero::ReadPlatformSettings().snapshots, &clock};
      if (verb == "restore")
        return talmero::RestoreCommand(*talmero::HostFileSystem(), options, rest, std::cout, std::cerr);
      return talmero::RepairCommand(*talmero::HostFileSystem(), options, rest, std::cout, std::cerr);
    }
  } catch (const std::exception& error) {
    std::cerr << "talmero-data: cannot " << talmero::Printable(error.what()) << "\n";
    // Demo answers 2 only for bad usage, so an error while it writes gives 1; for the other
    // commands an error that gets this far gives 2.
    return verb == "demo" ? 1 : 2;
  }
  return talmero::UsageError(std::cerr, "unknown command " + talmero::QuotedArgument(verb));
}

}  // namespace

// The program's own name is dropped. A failure to write the output overrides the status of the
// command, even a successful one.
int main(int argc, char** argv) {
  const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
  // Output that did not arrive (a full disk, a closed standard output) must
  // not pass for a complete one.
  if (!talmero::StandardOutputWritten("talmero-data", std::cerr)) return 1;
  return status;
}
