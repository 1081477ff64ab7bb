// kovarin-host in console-line mode shows the frontier tables that Frontier_ sends as
// "PlotFront " rows: one table after each further point, with its target angle, and each
// row's angle, gain and coancestry; in log mode the library keeps plot rows to itself.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

struct Shown {
  int point = 0, rows = 0;
  double target = 0;
  std::vector<std::vector<double>> values;  // row, angle, gain, coancestry
};

// The tables in the host's output, in order.
std::vector<Shown> tables(const std::string& out) {
  std::vector<Shown> t;
  std::istringstream in(out);
  std::string line;
  const std::regex head("^kovarin-host: frontier after point (\\d+), target (-?[0-9.]+) degrees: (\\d+) rows$");
  const std::regex row("^ +(\\d+) +(-?[0-9.]+) +(-?[0-9.]+) +(-?[0-9.]+)$");
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, head)) continue;
    t.push_back({std::stoi(m[1]), std::stoi(m[3]), std::stod(m[2]), {}});
    // The column heads, then one line per row.
    if (!std::getline(in, line) || line.find("coancestry") == std::string::npos) break;
    for (int k = 0; k < t.back().rows && std::getline(in, line) && std::regex_match(line, m, row); ++k)
      t.back().values.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return t;
}

class FrontierView : public kvtest::TempDirTest {};

TEST_F(FrontierView, EachFurtherPointShowsTheWholeTable) {
  ASSERT_TRUE(kovarin_exports("Frontier_"));
  Result r = host({"run", example("small").string(), "--workdir", "work", "--console-line", "--last", "Frontier_"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("PlotFront"), std::string::npos) << "rows are shown as tables only";
  const auto t = tables(r.output);
  // The small example's step of 15 degrees: points 3..7 at 75, 60, 45, 30 and 15 degrees.
  ASSERT_EQ(t.size(), 5u) << r.output;
  for (size_t k = 0; k < t.size(); ++k) {
    EXPECT_EQ(t[k].point, static_cast<int>(k) + 3);
    EXPECT_DOUBLE_EQ(t[k].target, 75.0 - 15.0 * static_cast<double>(k));
    ASSERT_EQ(static_cast<int>(t[k].values.size()), t[k].rows);
    EXPECT_EQ(t[k].values.front()[1], 0.0);
    EXPECT_EQ(t[k].values.back()[1], 90.0);
  }
  // The last table is the one in "FixedResults.txt": the same gain and coancestry, and angles
  // near the library's (the host measures them in the box of the table's two ends).
  const auto rec = kvtest::records("work/FixedResults.txt");
  ASSERT_FALSE(rec.empty());
  const int n = std::stoi(rec[0]);
  const auto& last = t.back();
  ASSERT_EQ(n, last.rows);
  for (int k = 1; k <= n; ++k) {
    SCOPED_TRACE(k);
    const std::string& f = rec[k];
    char gain[16], coan[16];
    std::snprintf(gain, sizeof gain, "%12.6f", last.values[k - 1][2]);
    std::snprintf(coan, sizeof coan, "%12.6f", last.values[k - 1][3]);
    EXPECT_EQ(f.substr(36, 12), gain);
    EXPECT_EQ(f.substr(48, 12), coan);
    if (k > 1 && k < n) {
      EXPECT_NEAR(last.values[k - 1][1], std::stod(f.substr(8, 8)), 0.05);
    }
  }
}

TEST_F(FrontierView, LogModeShowsNoTables) {
  ASSERT_TRUE(kovarin_exports("Frontier_"));
  Result r = host({"run", example("small").string(), "--workdir", "work", "--last", "Frontier_"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(tables(r.output).empty()) << r.output;
  EXPECT_NE(r.output.find("Frontier point attempt #   7"), std::string::npos) << r.output;
}

}  // namespace
