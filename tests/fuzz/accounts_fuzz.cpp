// Fuzz target: talmero-data's readers on a whole set of accounts. The demo
// accounts lie in a temporary directory; each input replaces one of their
// files (the first byte picks which, the rest is its content), then check,
// show and export read the set, and the file is put back.
//
// With TALMERO_FUZZ_SEEDS set to a directory, the target first writes one
// seed there for each file of the set: the file unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/posix_files.h"
#include "tools/check.h"
#include "tools/demo.h"
#include "tools/export.h"
#include "tools/show.h"

namespace talmero::fuzz {
namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Set {
  std::string directory;
  std::unique_ptr<PosixFileSystem> files;
  std::vector<std::string> names;                    // the set's files, and two strays
  std::vector<std::vector<std::uint8_t>> originals;  // empty for the strays
};

Set* g_set = nullptr;

std::vector<std::uint8_t> Read(FileSystem& files, const std::string& name) {
  auto file = files.Open(name, OpenMode::kReadOnly);
  std::vector<std::uint8_t> bytes(file->Size());
  bytes.resize(file->ReadAt(0, bytes));
  return bytes;
}

void Write(FileSystem& files, const std::string& name, std::span<const std::uint8_t> bytes) {
  auto file = files.Open(name, OpenMode::kCreate);
  file->WriteAt(0, bytes);
  file->Close();
}

void WriteSeeds(const Set& set, const std::string& directory) {
  for (std::size_t i = 0; i < set.names.size(); ++i) {
    std::ofstream seed(directory + "/" + set.names[i], std::ios::binary);
    seed.put(static_cast<char>(i));
    seed.write(reinterpret_cast<const char*>(set.originals[i].data()), static_cast<std::streamsize>(set.originals[i].size()));
  }
}

}  // namespace
}  // namespace talmero::fuzz

using talmero::fuzz::g_set;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/talmero-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  auto* set = new talmero::fuzz::Set;
  set->directory = pattern;
  set->files = std::make_unique<talmero::PosixFileSystem>(pattern, pattern);
  talmero::WriteDemoAccounts(*set->files, talmero::DemoOptions{});
  set->names = set->files->ListFiles(".");
  for (const std::string& name : set->names) set->originals.push_back(talmero::fuzz::Read(*set->files, name));
  // Files a set should not have: a stray index file and the copy an
  // interrupted sort leaves.
  for (const char* stray : {"stray.ind", "accs2.dta"}) {
    set->names.push_back(stray);
    set->originals.emplace_back();
  }
  if (const char* seeds = std::getenv("TALMERO_FUZZ_SEEDS"); seeds != nullptr && *seeds) talmero::fuzz::WriteSeeds(*set, seeds);
  g_set = set;
  std::atexit([] {
    for (const std::string& name : g_set->files->ListFiles(".")) g_set->files->Remove(name);
    ::rmdir(g_set->directory.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  talmero::fuzz::Set& set = *g_set;
  const std::size_t which = data[0] % set.names.size();
  const std::string& name = set.names[which];
  talmero::fuzz::Write(*set.files, name, std::span<const std::uint8_t>(data + 1, size - 1));

  talmero::fuzz::NullBuffer null;
  std::ostream out(&null);
  const talmero::CheckReport report = talmero::CheckAccounts(*set.files);
  for (const talmero::RuleFailure& failure : report.failures) out << talmero::FormatFailure(failure);
  out << talmero::FormatSummary(report);
  talmero::ShowAccounts(*set.files, name, out);
  talmero::ExportAccounts(*set.files, talmero::ExportFormat::kCsv, out, out);
  talmero::ExportAccounts(*set.files, talmero::ExportFormat::kJson, out, out);

  if (set.originals[which].empty())
    set.files->Remove(name);
  else
    talmero::fuzz::Write(*set.files, name, set.originals[which]);
  return 0;
}
