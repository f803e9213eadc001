// talmero-sample-set DIR COUNT SEED: writes a generated, consistent set of
// accounts of COUNT transactions into the empty directory DIR, for the
// real-process tests (ProgramDir C:\TALMERO\).
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/posix_files.h"
#include "testing/sample_set.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: talmero-sample-set DIR COUNT SEED\n";
    return 2;
  }
  try {
    talmero::PosixFileSystem files(argv[1], argv[1]);
    talmero::WriteSampleSet(files, talmero::GeneratedSet(std::atoi(argv[2]), static_cast<std::uint32_t>(std::atol(argv[3]))));
  } catch (const std::exception& error) {
    std::cerr << "talmero-sample-set: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
