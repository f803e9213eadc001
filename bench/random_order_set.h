// The largest generated set with its entries in random order, as a set looks
// that was entered over a year and never sorted: the benchmarks' input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "testing/sample_set.h"

namespace talmero::bench {

// The generated year with its entries (a transaction, or a linked pair as
// one) in random order, links and cheques following their transactions.
inline SampleSet RandomOrderSet(int count = 32766, std::uint32_t seed = 1990) {
  SampleSet set = GeneratedSet(count, seed);
  std::vector<std::vector<TransactionRecord>> entries;
  std::vector<int> first_record;  // of each entry, before the shuffle
  for (std::size_t i = 0; i < set.transactions.size(); ++i) {
    const TransactionRecord& t = set.transactions[i];
    const int record = static_cast<int>(i) + 2;
    if (t.Link == record - 1) {
      entries.back().push_back(t);
      continue;
    }
    entries.push_back({t});
    first_record.push_back(record);
  }
  std::vector<std::size_t> order(entries.size());
  for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  std::vector<int> moved_to(set.transactions.size() + 2, 0);  // old record -> new record
  std::vector<TransactionRecord> shuffled;
  for (const std::size_t e : order) {
    const int record = static_cast<int>(shuffled.size()) + 2;
    for (std::size_t k = 0; k < entries[e].size(); ++k) {
      TransactionRecord t = entries[e][k];
      if (t.Link != 0) t.Link = k == 0 ? record + 1 : record;
      moved_to[static_cast<std::size_t>(first_record[e]) + k] = record + static_cast<int>(k);
      shuffled.push_back(t);
    }
  }
  set.transactions = std::move(shuffled);
  for (int& cheque : set.cheques) cheque = moved_to[static_cast<std::size_t>(cheque)];
  return set;
}

}  // namespace talmero::bench
