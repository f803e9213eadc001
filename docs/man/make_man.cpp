// Makes the manual pages of the programs from their help texts (the ones
// --help shows): make_man OUTDIR writes OUTDIR/NAME.1 for every program.
#include <fstream>
#include <iostream>
#include <string>

#include "docs/man/man_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_man OUTDIR\n";
    return 2;
  }
  for (const talmero::ManPageName& page : talmero::ManPages()) {
    const std::string path = std::string(argv[1]) + "/" + std::string(page.program) + ".1";
    std::ofstream file(path, std::ios::binary);
    file << talmero::ManPage(page);
    file.close();
    if (!file) {
      std::cerr << "make_man: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
