// Makes the manual pages of the programs from their help texts (the ones
// --help shows), in the roff man macros: make_man OUTDIR writes OUTDIR/NAME.1
// for every program.
//
// The help text's first paragraph ("Usage: ...") is the synopsis, the rest
// the description; from the paragraph "Settings (" on it is the environment.
// Lines indented by blanks keep their lines and blanks; the others are
// filled.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_line.h"

namespace {

struct Page {
  const char* program;
  const char* summary;
};

constexpr Page kPages[] = {
    {"yearstart", "change the start date of a set of accounts"},
    {"amend", "correct the year label, start date and start balances of a set of accounts"},
    {"recount", "re-create the balances and category totals of a set of accounts"},
    {"rebuild", "re-create the index files of a set of accounts"},
    {"reorder", "sort the transactions of a set of accounts into date order"},
    {"rollover", "carry a set of accounts forward into a new year"},
    {"plotter", "show charts of a set of accounts"},
    {"talmero", "the accounts menu that starts the TALMERO utilities"},
    {"talmero-data", "make, show, check and export sets of TALMERO accounts"},
};

// A line of text as roff reads it: backslashes and hyphens written as their
// escapes, a leading dot or quote kept from being a request.
std::string Roff(const std::string& line) {
  std::string out;
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) out = "\\&";
  for (char c : line) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::vector<std::vector<std::string>> Paragraphs(const std::string& text) {
  std::vector<std::vector<std::string>> paragraphs(1);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else {
      paragraphs.back().push_back(line);
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

std::string ManPage(const Page& page) {
  const std::string program = page.program;
  std::ostringstream out;
  out << ".TH " << Upper(Roff(program)) << " 1 \"\" \"TALMERO " << talmero::Version() << "\" \"TALMERO utilities\"\n"
      << ".SH NAME\n" << Roff(program) << " \\- " << Roff(page.summary) << "\n";
  const auto paragraphs = Paragraphs(talmero::HelpText(program));
  bool synopsis = true;
  for (const auto& paragraph : paragraphs) {
    if (synopsis) {
      out << ".SH SYNOPSIS\n.nf\n";
      for (std::string line : paragraph) {
        if (line.rfind("Usage: ", 0) == 0) line = line.substr(7);
        out << Roff(line.substr(line.find_first_not_of(' '))) << "\n";
      }
      out << ".fi\n.SH DESCRIPTION\n";
      synopsis = false;
      continue;
    }
    if (paragraph.front().rfind("Settings (", 0) == 0) out << ".SH ENVIRONMENT\n";
    out << ".PP\n";
    bool kept = false;  // inside a block of kept lines
    for (const std::string& line : paragraph) {
      const bool indented = line[0] == ' ';
      if (indented != kept) out << (indented ? ".nf\n" : ".fi\n");
      kept = indented;
      out << Roff(line) << "\n";
    }
    if (kept) out << ".fi\n";
  }
  out << ".SH SEE ALSO\n";
  std::string others;
  for (const Page& other : kPages) {
    if (program == other.program) continue;
    others += (others.empty() ? "" : ",\n") + std::string("\\fB") + Roff(other.program) + "\\fR(1)";
  }
  out << others << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_man OUTDIR\n";
    return 2;
  }
  for (const Page& page : kPages) {
    const std::string path = std::string(argv[1]) + "/" + page.program + ".1";
    std::ofstream file(path, std::ios::binary);
    file << ManPage(page);
    file.close();
    if (!file) {
      std::cerr << "make_man: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
