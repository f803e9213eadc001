// The standard output and the standard error as C++ streams, each made when
// it is first asked for. Making a stream sets up the C++ library's locales
// (every facet of the classic locale, and the pages of code behind them),
// which a program that only shows its screens never needs: a start makes
// none, and a program includes no <iostream>, whose standard streams are made
// before main() in every program that links them.
#pragma once

#include <ostream>

namespace talmero {

// The standard output, written through the C library's stdout as std::cout
// is (a failed write leaves the stream bad, with errno the reason).
std::ostream& StandardOutput();
// The standard error through stderr, flushed after every output as std::cerr
// is.
std::ostream& StandardError();

}  // namespace talmero
