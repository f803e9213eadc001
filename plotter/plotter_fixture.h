// A set of accounts for the charts program's tests, written into a test
// machine: colours, year, headings, category totals, monthly analysis, asset
// categories and assets, each as small as a test needs.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/frame.h"
#include "platform/testing/test_machine.h"
#include "testing/settings_file.h"
#include "plotter/chart_data.h"
#include "plotter/plotter_context.h"

namespace talmero::plotter_testing {

constexpr int kNormalFore = 15, kNormalBack = 1, kTitleFore = 14, kTitleBack = 4, kMessageFore = 0,
              kMessageBack = 7;

struct Accounts {
  std::string year_label = "1990/91";
  std::map<int, std::string> names;   // category -> name
  std::map<int, double> totals;       // category -> bals.dta year total
  std::map<std::pair<int, int>, double> months;  // (calendar month, category) -> anals.dta
  std::map<int, std::string> asset_categories;   // 1..20 -> name
  struct Asset {
    int category;
    double cost, replacement, today;
  };
  std::vector<Asset> assets;
};

inline std::vector<std::uint8_t> SettingsBytes() {
  return testing::SettingsFile({kNormalFore, kNormalBack, kTitleFore, kTitleBack, kMessageFore, kMessageBack,
                               0, 3, 15, 5});
}

inline void WriteAmounts(testing::TestMachine& tm, const std::string& name, int records,
                         const std::map<int, double>& amounts) {
  std::vector<std::uint8_t> bytes;
  for (int n = 1; n <= records; ++n) {
    const auto it = amounts.find(n);
    const AmountRecord record = PackAmountRecord(it == amounts.end() ? Amount() : *Amount::FromDouble(it->second));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  tm.WriteFile(name, bytes);
}

inline void WriteAccounts(testing::TestMachine& tm, const Accounts& a) {
  tm.WriteFile("config.dat", SettingsBytes());
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  std::string year = a.year_label;
  year.resize(9, ' ');
  tm.WriteFile("YEAR.dta", year + "010490   ");
  std::vector<std::uint8_t> heads(kHeadings * kHeadingLength, ' ');
  for (int c = 1; c <= kCategories; ++c) {
    const auto it = a.names.find(c);
    PutText(heads, static_cast<std::size_t>((c + 13) * kHeadingLength), kHeadingLength,
            it == a.names.end() ? "Category " + std::to_string(c) : it->second);
  }
  tm.WriteFile("HEADS.dat", heads);
  std::map<int, double> balances;
  for (auto [c, v] : a.totals) balances[CategoryTotalRecord(c)] = v;
  WriteAmounts(tm, "bals.dta", kBalanceRecords, balances);
  std::map<int, double> analysis;
  for (auto [key, v] : a.months) analysis[AnalysisRecord(key.first, key.second)] = v;
  WriteAmounts(tm, "anals.dta", kAnalysisRecords, analysis);
  std::vector<std::uint8_t> categs(20 * kAssetCategoryRecordLength, ' ');
  for (auto [k, name] : a.asset_categories) PutText(categs, static_cast<std::size_t>((k - 1) * 20), 19, name);
  tm.WriteFile("categs.dat", categs);
  std::vector<std::uint8_t> assets;
  for (const auto& asset : a.assets) {
    std::vector<std::uint8_t> record(kAssetRecordLength, ' ');
    PutInt16(record, 2, asset.category);
    PutDouble(record, 62, asset.cost);
    PutDouble(record, 70, asset.replacement);
    PutDouble(record, 78, asset.today);
    assets.insert(assets.end(), record.begin(), record.end());
  }
  tm.WriteFile("assets.dat", assets);
}

using testing::TextOf;

// The charts program as a chart menu leaves it before a chart: the accounts
// written and loaded, the year label read, the display in mode 12.
struct ChartRun {
  explicit ChartRun(const Accounts& accounts) {
    WriteAccounts(tm, accounts);
    LoadChartData(c.files, p.tables, ChartDataHalf::kAssets);
    LoadChartData(c.files, p.tables, ChartDataHalf::kAccounts);
    p.YearLabel = accounts.year_label + std::string(9 - accounts.year_label.size(), ' ');
    p.chart.SetChartMode(12);
    p.watcher = [this](const Drawing& d) { drawings.push_back(d); };
  }
  // What the last chart shown drew.
  const Drawing& Shown() {
    if (drawings.empty()) throw std::runtime_error("no chart was shown");
    return drawings.back();
  }
  testing::TestMachine tm;
  Context c{tm.machine()};
  Plotter p{c};
  std::vector<Drawing> drawings;  // of every chart shown
};

// Runs the charts program on the test machine; the records of the charts it
// showed go into drawings.
inline int RunPlotterWatched(testing::TestMachine& tm, std::vector<Drawing>& drawings) {
  return RunPlotterWith(tm.machine(), [&drawings](const Drawing& d) { drawings.push_back(d); });
}

// The text drawn with exactly these bytes; fails the test when there is none.
inline const DrawnText& TextNamed(const Drawing& d, const std::string& text) {
  const DrawnText* found = d.FindText(text);
  if (found == nullptr) {
    std::string all;
    for (const DrawnText& t : d.texts) all += "\n  \"" + t.text + "\"";
    throw std::runtime_error("no text \"" + text + "\" among" + all);
  }
  return *found;
}

// A label the program placed at x, y, in font 2 and colour 12.
inline void ExpectPlaced(const Drawing& d, const std::string& text, double x, double y) {
  const DrawnText& t = TextNamed(d, text);
  EXPECT_EQ(t.role, TextRole::kLabel) << text;
  EXPECT_EQ(t.x, x) << text;
  EXPECT_EQ(t.y, y) << text;
  EXPECT_EQ(t.font, 2) << text;
  EXPECT_EQ(t.colour, 12) << text;
}

// The values of the bars (or points) of one series, in category order.
inline std::vector<float> SeriesValues(const Drawing& d, int series = 1) {
  std::vector<float> values;
  for (const DrawnBar& bar : d.bars)
    if (bar.series == series) values.push_back(bar.value);
  return values;
}

}  // namespace talmero::plotter_testing
