// Generated transaction and cheque files for the tests and the benchmarks:
// any size, in date order, reversed or shuffled, with equal dates, two-digit
// years on both sides of 99/00, deleted (zero) amounts, linked pairs,
// uncategorised entries and outstanding cheques, and, on request, the kinds of
// damage the programs must survive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/transactions.h"
#include "platform/files.h"

namespace talmero::testing {

enum class SampleOrder { kSorted, kReversed, kRandom };

struct SampleOptions {
  int transactions = 100;  // records 2 to transactions + 1 (at most 32766)
  SampleOrder order = SampleOrder::kRandom;
  std::uint32_t seed = 1;
  // How many different dates the transactions share (few gives many equal
  // dates); the dates run from 1998 to 2001.
  int dates = 400;
  int zero_amount_percent = 5;
  int linked_percent = 10;  // of the entries: a linked pair instead of one transaction
  int cheques = 10;         // outstanding cheques (0 leaves chqnos.dta with LastRecord 1)
  // Accounts and categories outside their ranges, dates that are not six
  // digits, links that point nowhere or lost their other half, cheques that
  // point at no transaction.
  bool damaged = false;
};

struct SampleFiles {
  std::vector<TransactionRecord> transactions;  // records 2 onwards
  std::vector<std::uint8_t> accs;
  std::vector<std::uint8_t> chqnos;
};

SampleFiles MakeSample(const SampleOptions& options);

// Every file of the current directory of files, by name.
using Directory = std::map<std::string, std::vector<std::uint8_t>>;
Directory Snapshot(FileSystem& files);
// Success when both hold the same files with the same bytes; otherwise names
// the files that differ and the first byte where they do.
::testing::AssertionResult SameFiles(const Directory& actual, const Directory& expected);

// The bytes of accs.dta for a header and records.
std::vector<std::uint8_t> TransactionFileBytes(const TransactionHeader& header,
                                               const std::vector<TransactionRecord>& records);

}  // namespace talmero::testing
