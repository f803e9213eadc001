#include "docs/man/man_page.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "common/command_line.h"
#include "tools/check.h"

namespace talmero {

namespace {

using Paragraph = std::vector<std::string>;

// A line of text as roff reads it: backslashes and hyphens written as their
// escapes, a leading dot or quote kept from being a request.
std::string Roff(std::string_view line) {
  std::string out;
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) out = "\\&";
  for (char c : line) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

std::size_t Indent(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line.size() : first;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<Paragraph> Paragraphs(const std::string& text) {
  std::vector<Paragraph> paragraphs(1);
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

constexpr std::string_view kExitStatusLabel = "Exit status:";

// A paragraph in which "Exit status:" starts after other sentences is two:
// the sentences before it, and the exit statuses.
std::vector<Paragraph> SplitExitStatus(const std::vector<Paragraph>& paragraphs) {
  std::vector<Paragraph> out;
  for (const Paragraph& paragraph : paragraphs) {
    bool split = false;
    for (std::size_t i = 0; i < paragraph.size() && !split && !StartsWith(paragraph[0], kExitStatusLabel); ++i) {
      const std::size_t at = paragraph[i].find(kExitStatusLabel);
      if (at == std::string::npos || paragraph[i][0] == ' ') continue;
      Paragraph before(paragraph.begin(), paragraph.begin() + static_cast<std::ptrdiff_t>(i));
      Paragraph after;
      if (const std::string head = Trim(paragraph[i].substr(0, at)); !head.empty()) before.push_back(head);
      after.push_back(paragraph[i].substr(at));
      after.insert(after.end(), paragraph.begin() + static_cast<std::ptrdiff_t>(i) + 1, paragraph.end());
      if (!before.empty()) out.push_back(before);
      out.push_back(after);
      split = true;
    }
    if (!split) out.push_back(paragraph);
  }
  return out;
}

enum class Place { kDescription, kCommands, kKeys, kFormats, kOptions, kExitStatus, kEnvironment, kFiles };

struct Labelled {
  Place place;
  std::string_view label;  // how the paragraph starts
};

// Each label is followed by ":" or by " (" and more words before the ":".
constexpr Labelled kLabels[] = {
    {Place::kCommands, "Commands"},   {Place::kKeys, "Keys"},           {Place::kFormats, "Export formats"},
    {Place::kOptions, "Options"},     {Place::kExitStatus, "Exit status"}, {Place::kEnvironment, "Settings"},
    {Place::kFiles, "Files"},
};

Place PlaceOf(const Paragraph& paragraph, std::string_view* label) {
  for (const Labelled& labelled : kLabels) {
    const std::string_view rest = std::string_view(paragraph[0]).substr(std::min(paragraph[0].size(),
                                                                                  labelled.label.size()));
    if (StartsWith(paragraph[0], labelled.label) && (StartsWith(rest, ":") || StartsWith(rest, " ("))) {
      *label = labelled.label;
      return labelled.place;
    }
  }
  *label = "";
  return Place::kDescription;
}

// An indented list of terms and their descriptions.
struct Item {
  std::string term;
  std::string text;
};

// The items of the lines from `from` on, when all of them make a list: an
// item starts two blanks in, its term ends at the first two blanks; lines
// further in continue the description, and a line two blanks in continues a
// term that has no description yet.
bool ListOf(const Paragraph& paragraph, std::size_t from, std::vector<Item>& items) {
  if (from >= paragraph.size()) return false;
  for (std::size_t i = from; i < paragraph.size(); ++i) {
    const std::string& line = paragraph[i];
    const std::size_t indent = Indent(line);
    if (indent < 2) return false;
    if (indent == 2) {
      std::size_t gap = line.find("  ", 2);
      // A term that leaves a single blank before its description: the
      // description starts at the column where the next line continues it.
      if (const std::size_t column = i + 1 < paragraph.size() ? Indent(paragraph[i + 1]) : 0;
          column > 2 && (gap == std::string::npos || gap > column) && line.size() > column && line[column - 1] == ' ' &&
          line[column] != ' ')
        gap = column - 1;
      const std::string term = Trim(line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2));
      const std::string text = gap == std::string::npos ? "" : Trim(line.substr(gap));
      if (!items.empty() && items.back().text.empty()) {
        items.back().term += " " + term;
        items.back().text = text;
      } else {
        items.push_back({term, text});
      }
    } else {
      if (items.empty()) return false;
      items.back().text += (items.back().text.empty() ? "" : " ") + Trim(line);
    }
  }
  return !items.empty();
}

void WriteItems(std::ostream& out, const std::vector<Item>& items) {
  for (const Item& item : items) out << ".TP\n\\fB" << Roff(item.term) << "\\fR\n" << Roff(item.text) << "\n";
}

// A paragraph of prose: indented lines keep their lines and blanks, the
// others are filled.
void WriteProse(std::ostream& out, const Paragraph& paragraph, std::size_t from = 0) {
  if (from >= paragraph.size()) return;
  out << ".PP\n";
  bool kept = false;  // inside a block of kept lines
  for (std::size_t i = from; i < paragraph.size(); ++i) {
    const std::string& line = paragraph[i];
    const bool indented = line[0] == ' ';
    if (indented != kept) out << (indented ? ".nf\n" : ".fi\n");
    kept = indented;
    out << Roff(line) << "\n";
  }
  if (kept) out << ".fi\n";
}

// A labelled paragraph: the label goes (the section heading says it), a
// label with more to it ("Files (in the current directory ...):") stays as
// the paragraph's first words, and a list becomes tagged paragraphs.
void WriteBody(std::ostream& out, Paragraph paragraph, std::string_view label) {
  std::string& first = paragraph[0];
  if (!label.empty() && first.size() > label.size() && first[label.size()] == ':') {
    first = Trim(first.substr(label.size() + 1));
    if (!first.empty() && first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 'a' + 'A');
  }
  std::size_t list_from = 0;  // the lines before the list are its lead-in
  while (list_from < paragraph.size() && (paragraph[list_from].empty() || paragraph[list_from][0] != ' ')) ++list_from;
  std::vector<Item> items;
  if (!ListOf(paragraph, list_from, items)) {
    Paragraph prose;
    for (const std::string& line : paragraph)
      if (!line.empty()) prose.push_back(line);
    WriteProse(out, prose);
    return;
  }
  Paragraph lead;
  for (std::size_t i = 0; i < list_from; ++i)
    if (!paragraph[i].empty()) lead.push_back(paragraph[i]);
  WriteProse(out, lead);
  WriteItems(out, items);
}

// Options of a program whose help text lists none: the ones its usage names.
void WriteUsageOptions(std::ostream& out, const Paragraph& usage) {
  std::string words;
  for (const std::string& line : usage) words += line + " ";
  std::vector<Item> items;
  if (words.find("--help") != std::string::npos) items.push_back({"--help", "shows the help text and ends"});
  if (words.find("--version") != std::string::npos) items.push_back({"--version", "shows the version and ends"});
  WriteItems(out, items);
  out << ".PP\nThe program takes no arguments for its work; any other argument is a usage error (exit status 2).\n";
}

void WriteCheckRules(std::ostream& out) {
  out << ".SS \"The rules of check\"\n.PP\n"
         "check reports each rule that fails, in this order, with the utility that repairs it:\n";
  std::vector<Item> items;
  for (const CheckRule& rule : CheckRules()) {
    std::string text(rule.asks);
    text += rule.repair == Repair::kNone ? "; each failure names its own repair, or says what to do where no utility can"
                                         : "; repaired by " + std::string(RepairName(rule.repair));
    items.push_back({std::string(rule.name), text});
  }
  WriteItems(out, items);
}

const std::vector<ManPageName>& Utilities();

// The programs of talmero's menu, which are not on PATH.
void WriteUtilities(std::ostream& out) {
  out << ".SS \"The utilities\"\n.PP\n"
         "The menu starts these programs from the package's program directory; each answers \\fB\\-\\-help\\fR "
         "there with its keys, files and settings:\n";
  std::vector<Item> items;
  for (const ManPageName& page : Utilities()) items.push_back({std::string(page.program), std::string(page.summary)});
  WriteItems(out, items);
}

const std::vector<ManPageName>& Utilities() {
  static const std::vector<ManPageName> utilities = [] {
    std::vector<ManPageName> some;
    for (const ManPageName& page : ManPages())
      if (page.program != "talmero" && page.program != "talmero-data") some.push_back(page);
    return some;
  }();
  return utilities;
}

}  // namespace

const std::vector<ManPageName>& ManPages() {
  static const std::vector<ManPageName> pages = {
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
  return pages;
}

std::string ManPage(const ManPageName& page) { return ManPageOf(page, HelpText(std::string(page.program))); }

std::string ManPageOf(const ManPageName& page, const std::string& help) {
  const std::string program(page.program);
  const std::vector<Paragraph> paragraphs = SplitExitStatus(Paragraphs(help));

  // Each paragraph in its section, in the order of the help text.
  struct Placed {
    Place place;
    std::string_view label;
    const Paragraph* paragraph;
  };
  std::vector<Placed> placed;
  const Paragraph* usage = nullptr;
  for (const Paragraph& paragraph : paragraphs) {
    if (usage == nullptr && StartsWith(paragraph[0], "Usage:")) {
      usage = &paragraph;
      continue;
    }
    std::string_view label;
    const Place place = PlaceOf(paragraph, &label);
    placed.push_back({place, label, &paragraph});
  }
  auto write_all = [&](std::ostream& out, Place place) {
    bool any = false;
    for (const Placed& p : placed) {
      if (p.place != place) continue;
      WriteBody(out, *p.paragraph, p.label);
      any = true;
    }
    return any;
  };

  std::ostringstream out;
  out << ".TH " << Upper(Roff(program)) << " 1 \"\" \"TALMERO " << Version() << "\" \"TALMERO utilities\"\n"
      << ".SH NAME\n" << Roff(program) << " \\- " << Roff(page.summary) << "\n";

  out << ".SH SYNOPSIS\n.nf\n";
  if (usage != nullptr) {
    for (std::string line : *usage) {
      if (StartsWith(line, "Usage:")) line = line.substr(6);
      line = Trim(line);
      if (StartsWith(line, program + " ") || line == program)
        out << "\\fB" << Roff(program) << "\\fR" << Roff(line.substr(program.size())) << "\n";
      else
        out << Roff(line) << "\n";
    }
  }
  out << ".fi\n";

  out << ".SH DESCRIPTION\n";
  write_all(out, Place::kDescription);
  for (const auto& [place, title] : {std::pair{Place::kCommands, "Commands"}, std::pair{Place::kKeys, "Keys"},
                                     std::pair{Place::kFormats, "Export formats"}}) {
    bool any = false;
    for (const Placed& p : placed) any = any || p.place == place;
    if (!any) continue;
    out << ".SS \"" << title << "\"\n";
    write_all(out, place);
    if (place == Place::kCommands && program == "talmero-data") WriteCheckRules(out);
  }
  if (program == "talmero") WriteUtilities(out);

  out << ".SH OPTIONS\n";
  if (!write_all(out, Place::kOptions) && usage != nullptr) WriteUsageOptions(out, *usage);
  out << ".SH \"EXIT STATUS\"\n";
  write_all(out, Place::kExitStatus);
  out << ".SH ENVIRONMENT\n";
  write_all(out, Place::kEnvironment);
  out << ".SH FILES\n";
  write_all(out, Place::kFiles);

  // Only the commands on PATH have their pages installed; the utilities are
  // described on talmero's page, and each shows its own text with --help.
  out << ".SH \"SEE ALSO\"\n";
  std::string others;
  for (const std::string_view other : {std::string_view("talmero"), std::string_view("talmero-data")}) {
    if (program == other) continue;
    others += (others.empty() ? "" : ",\n") + std::string("\\fB") + Roff(other) + "\\fR(1)";
  }
  out << others << "\n";
  return out.str();
}

}  // namespace talmero
