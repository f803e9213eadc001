#include "platform/exact_maths.h"

#include <locale.h>

#include <cstdio>

namespace talmero {

namespace {

// A double through printf's form (a precision and the value) in the C
// locale, where the point is the decimal point.
std::string Printed(const char* form, int decimals, double value) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t before = c_locale != static_cast<locale_t>(nullptr) ? ::uselocale(c_locale) : static_cast<locale_t>(nullptr);
  char small[64];
  std::string text;
  const int length = std::snprintf(small, sizeof small, form, decimals, value);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(length));
  } else if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), form, decimals, value);
    text.resize(static_cast<std::size_t>(length));
  }
  if (before != static_cast<locale_t>(nullptr)) ::uselocale(before);
  return text;
}

}  // namespace

std::string FixedText(double value, int decimals) { return Printed("%.*f", decimals, value); }

std::string ScientificText(double value, int decimals) { return Printed("%.*e", decimals, value); }

}  // namespace talmero
