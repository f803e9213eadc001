/*
 * Builds manual pages and searches the finished roff text for what the help texts and the rules of
 * check should have put there. The checks cut one part out with Section, or search the whole page,
 * for text exactly as roff has it, with \fB and \fR around terms and hyphens as \-. Two tests go
 * through every program of ManPages, two name one page, and one gives ManPageOf a help text of its
 * own.
 */
#include "docs/man/man_page.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/check.h"

namespace talmero {
namespace {

// Throws for a program without a page, so that the test fails there. The reference points into the
// list of ManPages.
const ManPageName& Named(std::string_view program) {
  for (const ManPageName& page : ManPages())
    if (page.program == program) return page;
  throw std::runtime_error("no page " + std::string(program));
}

// Text as the page writes it: hyphens as \-.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The lines of a section (.SH) or subsection (.SS) of a page, without its heading.
std::string Section(const std::string& page, const std::string& heading) {
  std::istringstream in(page);
  std::string text;
  bool inside = false;
  const bool sub = heading.rfind(".SS", 0) == 0;
  for (std::string line; std::getline(in, line);) {
    // The whole line has to match, quotes included. A heading that is not found gives an empty
    // string.
    if (line == heading) {
      inside = true;
      continue;
    }
    // A subsection ends at the next .SS or .SH, a section only at the next .SH, so a section keeps
    // the text of its subsections.
    if (inside && (line.rfind(".SH", 0) == 0 || (sub && line.rfind(".SS", 0) == 0))) break;
    if (inside) text += line + "\n";
  }
  return text;
}

TEST(ManPageTest, EveryPageHasTheStandardSectionsInTheirOrderAndNoneIsEmpty) {
  const std::vector<std::string> sections = {".SH NAME",    ".SH SYNOPSIS",         ".SH DESCRIPTION",
                                             ".SH OPTIONS", ".SH \"EXIT STATUS\"", ".SH ENVIRONMENT",
                                             ".SH FILES",   ".SH \"SEE ALSO\""};
  for (const ManPageName& name : ManPages()) {
    SCOPED_TRACE(std::string(name.program));
    const std::string page = ManPage(name);
    // The search finds the newline before a heading, so with last at 0 even the first heading must
    // have text above it.
    std::size_t last = 0;
    for (const std::string& section : sections) {
      const std::size_t at = page.find("\n" + section + "\n");
      ASSERT_NE(at, std::string::npos) << section << "\n" << page;
      EXPECT_GT(at, last) << section << " out of order";
      last = at;
      EXPECT_NE(Section(page, section).find_first_not_of(" \n"), std::string::npos) << section << " is empty";
    }
  }
}

TEST(ManPageTest, TheDataToolsPageCarriesItsCommandsTheRulesOfCheckTheFormatsAndTheExitStatuses) {
  const std::string page = ManPage(Named("talmero-data"));
  const std::string commands = Section(page, ".SS \"Commands\"");
  for (const char* command : {"demo DIR", "show DIR", "check DIR", "export DIR"})
    EXPECT_NE(commands.find(std::string("\\fB") + command), std::string::npos) << command << "\n" << commands;

  const std::string rules = Section(page, ".SS \"The rules of check\"");
  // Without rules the loop below would check nothing and the test would pass.
  ASSERT_FALSE(CheckRules().empty());
  for (const CheckRule& rule : CheckRules()) {
    SCOPED_TRACE(std::string(rule.name));
    const std::string term = ".TP\n\\fB" + Escaped(rule.name) + "\\fR\n";
    const std::size_t at = rules.find(term);
    ASSERT_NE(at, std::string::npos) << rules;
    // Takes just the line after the term, so that the repair named for a later rule cannot satisfy
    // the check for this one.
    const std::string text = rules.substr(at + term.size(), rules.find('\n', at + term.size()) - at - term.size());
    EXPECT_NE(text.find(rule.repair == Repair::kNone ? std::string("each failure names its own repair")
                                                     : "repaired by " + std::string(RepairName(rule.repair))),
              std::string::npos)
        << text;
  }

  const std::string formats = Section(page, ".SS \"Export formats\"");
  for (const char* format : {"csv", "json", "ledger"})
    EXPECT_NE(formats.find(std::string(".TP\n\\fB") + format + "\\fR"), std::string::npos) << format << formats;

  const std::string status = Section(page, ".SH \"EXIT STATUS\"");
  for (const char* code : {"0 ", "1 ", "2 "}) EXPECT_NE(status.find(code), std::string::npos) << status;
  EXPECT_EQ(status.find("Exit status"), std::string::npos) << "the heading says it";
}

TEST(ManPageTest, AUtilitysPageTakesItsPartsFromTheHelpTextAndTheSettings) {
  const std::string page = ManPage(Named("rollover"));
  // A term over two lines of the help text is one term.
  EXPECT_NE(Section(page, ".SH FILES")
                .find("\\fBYEAR.dta, bals.dta, accs.dta, chqnos.dta, anals.dta, index files\\fR\nwritten, re\\-created"),
            std::string::npos)
      << Section(page, ".SH FILES");
  EXPECT_NE(Section(page, ".SH ENVIRONMENT").find(".TP\n\\fBTALMERO_DRIVE_ROOT\\fR\n"), std::string::npos);
  const std::string options = Section(page, ".SH OPTIONS");
  EXPECT_NE(options.find("\\fB\\-\\-help\\fR"), std::string::npos) << options;
  EXPECT_NE(options.find("\\fB\\-\\-version\\fR"), std::string::npos) << options;
  // The exit statuses, split from the paragraph about the terminal that comes before them.
  const std::string status = Section(page, ".SH \"EXIT STATUS\"");
  EXPECT_NE(status.find("0 when the program"), std::string::npos) << status;
  EXPECT_EQ(status.find("80 columns"), std::string::npos) << status;
  EXPECT_NE(Section(page, ".SH DESCRIPTION").find("80 columns"), std::string::npos);
  // Only the program's name is bold; the rest of the usage line is plain, with its hyphens
  // escaped.
  EXPECT_NE(Section(page, ".SH SYNOPSIS").find("\\fBrollover\\fR [\\-\\-help | \\-\\-version]"), std::string::npos);
}

TEST(ManPageTest, ATermWithASingleBlankBeforeItsDescriptionEndsWhereTheDescriptionIsContinued) {
  // Each description starts at column 16, counted from 0. After "snapshots DIR" a single blank
  // stands before it, no wider than the blank inside the term, so only the continued line,
  // indented by 16, tells where the term ends. "long-name DIR" has its whole description on the
  // next line.
  const std::string page = ManPageOf({"tool", "a tool"}, "Usage: tool a DIR\n\nDoes things.\n\nCommands:\n"
                                                         "  a DIR         does a\n"
                                                         "  snapshots DIR lists the snapshots\n"
                                                         "                of DIR, newest first\n"
                                                         "  long-name DIR\n"
                                                         "                does b\n");
  const std::string commands = Section(page, ".SS \"Commands\"");
  EXPECT_NE(commands.find("\\fBa DIR\\fR\ndoes a\n"), std::string::npos) << commands;
  EXPECT_NE(commands.find("\\fBsnapshots DIR\\fR\nlists the snapshots of DIR, newest first\n"), std::string::npos)
      << commands;
  EXPECT_NE(commands.find("\\fBlong\\-name DIR\\fR\ndoes b\n"), std::string::npos) << commands;
}

TEST(ManPageTest, TextIsNeverARequestOrAnEscape) {
  for (const ManPageName& name : ManPages()) {
    const std::string page = ManPage(name);
    std::istringstream in(page);
    // Each step passes over the backslash and the character after it, which must be one of e, -,
    // &, f and B. A backslash that ends a line fails too, because the character read there is the
    // null one.
    for (std::string line; std::getline(in, line);) {
      // A backslash is written \e; a line that starts with a dot is a request of ours.
      for (std::size_t at = line.find('\\'); at != std::string::npos; at = line.find('\\', at + 2))
        EXPECT_NE(std::string("e-&fB").find(line[at + 1]), std::string::npos) << name.program << ": " << line;
    }
    // The help text's C:\... has to arrive as C:\e..., which shows that its backslash was escaped
    // and not dropped.
    EXPECT_NE(page.find("C:\\e..."), std::string::npos) << name.program;
  }
}

}  // namespace
}  // namespace talmero
