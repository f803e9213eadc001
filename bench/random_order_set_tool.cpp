// random-order-set DIR [COUNT [SEED]]: writes the benchmarks' set (COUNT
// transactions, default 32766, in random order) into the empty directory DIR,
// so that the programs can be timed on it as whole processes.
#include <cstdlib>
#include <iostream>

#include "bench/random_order_set.h"
#include "platform/posix_files.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: random-order-set DIR [COUNT [SEED]]\n";
    return 2;
  }
  try {
    talmero::PosixFileSystem files(argv[1], argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 32766;
    const auto seed = static_cast<std::uint32_t>(argc > 3 ? std::atol(argv[3]) : 1990);
    talmero::WriteSampleSet(files, talmero::bench::RandomOrderSet(count, seed));
  } catch (const std::exception& error) {
    std::cerr << "random-order-set: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
