// The manual page of a program, in the roff man macros, made from its help
// text (the one --help shows), so that the page and --help never disagree.
//
// The help text is read as paragraphs, each placed by the label it starts
// with: "Usage:" is the SYNOPSIS; "Options:" the OPTIONS; "Files" the FILES;
// "Settings" the ENVIRONMENT; "Exit status:" (also where it starts inside a
// paragraph) the EXIT STATUS; "Commands:", "Keys:" and "Export formats" are
// subsections of the DESCRIPTION, which holds every other paragraph in its
// order. A paragraph whose lines after the label are an indented list of
// terms and descriptions ("  TERM   what it is", continued further in)
// becomes a list of tagged paragraphs; other indented lines keep their lines
// and blanks. talmero-data's page also lists the rules of check, from the
// check itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talmero {

struct ManPageName {
  std::string_view program;
  std::string_view summary;  // the NAME line after the dash
};

// The programs with a manual page, in the order of SEE ALSO.
const std::vector<ManPageName>& ManPages();

// The page of one of them.
std::string ManPage(const ManPageName& page);
// The page made from a given help text.
std::string ManPageOf(const ManPageName& page, const std::string& help);

}  // namespace talmero
