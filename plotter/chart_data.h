// The data of the charts program: the asset categories (categs.dat) and the
// asset register (assets.dat), the category names, year totals and monthly
// analysis of the accounts, and every table built from them for the charts.
// All numbers are single precision and every running sum is held in single
// precision, adding in index order, so that the charts show exactly the sums
// the package has always shown.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/asset_files.h"
#include "platform/files.h"

namespace talmero {


// A table indexed from 1, as the charts count months, categories and
// positions.
template <typename T, std::size_t N>
struct Table {
  std::array<T, N> entries{};
  T& operator()(int i) { return entries[static_cast<std::size_t>(i - 1)]; }
  const T& operator()(int i) const { return entries[static_cast<std::size_t>(i - 1)]; }
  static constexpr int size() { return static_cast<int>(N); }
  std::span<const T> all() const { return entries; }
};


// Month m (1 = January) by category c (1 to 30).
struct MonthTable {
  std::array<std::array<float, 30>, 12> entries{};
  float& operator()(int m, int c) { return entries[static_cast<std::size_t>(m - 1)][static_cast<std::size_t>(c - 1)]; }
  float operator()(int m, int c) const {
    return entries[static_cast<std::size_t>(m - 1)][static_cast<std::size_t>(c - 1)];
  }
};

struct ChartTables {
  Table<std::string, 12> MonthNames;
  Table<std::string, 30> CategoryNames;  // all 20 characters of each heading
  Table<std::string, 6> IncomeNames;
  Table<std::string, 24> ExpenseNames;   // entry e is category e + 6
  Table<float, 30> CategoryTotals;       // with their signs
  Table<float, 6> IncomeTotals;          // magnitudes
  Table<float, 24> ExpenseTotals;        // magnitudes
  MonthTable MonthAnalysis;              // calendar month by category, signs kept
  Table<float, 12> MonthlyIncome;        // fiscal order
  Table<float, 12> MonthlyExpense;       // fiscal order, sign reversed
  float TotalIncome = 0;
  float TotalExpense = 0;

  Table<std::string, 20> AssetCategoryNames;  // 19 characters each
  Table<float, 20> AssetCost;
  Table<float, 20> AssetReplacement;
  Table<float, 20> AssetToday;
  float TotalAssetCost = 0;
  float TotalReplacement = 0;
  float TotalToday = 0;

  // One category month by month (built by PrepareCategoryChart).
  Table<float, 12> CategoryMonths;
  float CategoryMonthsSum = 0;
};

// The calendar month shown at fiscal position p (1 to 12): April first,
// March last.
constexpr int FiscalMonth(int p) { return p <= 9 ? p + 3 : p - 9; }

// How an amount is written on a chart: the integer part (towards zero) with a
// leading blank, or "-" for a negative one; more than seven digits in
// exponent form with seven significant digits (" 1.234568E+07").
std::string AmountText(float value);


// The loading, in its two halves. kAssets comes before the data test: the
// asset category names from categs.dat (opened for reading and writing, so an
// absent file is created empty) and the asset sums from assets.dat (reading
// only). kAccounts comes after it: month names, headings, year totals and the
// monthly analysis (heads.dat, bals.dta, anals.dta, all reading only), then
// the monthly sums and the five totals. An absent file opened for reading
// only throws PlatformError.
enum class ChartDataHalf { kAssets, kAccounts };
void LoadChartData(FileSystem& files, ChartTables& tables, ChartDataHalf half);

// CategoryMonths and its sum for category c: the magnitudes of the category's
// months in fiscal order.
void BuildCategoryMonths(ChartTables& tables, int category);

}  // namespace talmero
