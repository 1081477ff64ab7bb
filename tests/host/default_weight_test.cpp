// The coancestry weight the host passes when a data set does not give one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

class DefaultWeightTest : public kvtest::TempDirTest {
 protected:
  // The small example with no WtCoancestry line and balance strategy 0.
  void dataset_without_weight() {
    copy_dir(example("small"), "ds");
    replace_in("ds/settings.txt", "WtCoancestry -10.0\n", "");
    ASSERT_EQ(kvtest::slurp("ds/settings.txt").find("WtCoancestry"), std::string::npos);
    ASSERT_NE(kvtest::slurp("ds/settings.txt").find("BalanceStrategy 0\n"), std::string::npos);
  }
  // The number after the label of a summary record of "OutSummary.txt".
  static double summary_value(const std::string& label) {
    for (const auto& r : kvtest::records("work/OutSummary.txt")) {
      const auto at = r.find(label);
      if (at != std::string::npos) return std::strtod(r.c_str() + at + label.size(), nullptr);
    }
    ADD_FAILURE() << label << " not in OutSummary.txt";
    return 0;
  }
};

TEST_F(DefaultWeightTest, TheHostPassesANegativeWeight) {
  dataset_without_weight();
  fs::create_directory("work");
  ASSERT_EQ(host({"request", "ds", "work", "--stop"}).status, 0);
  const auto rec = kvtest::records("work/Update.txt");
  ASSERT_GE(rec.size(), 2u);
  std::istringstream s(rec[1]);
  std::string value, label;
  s >> value >> label;
  EXPECT_EQ(label, "WtCoancestry");
  EXPECT_EQ(std::strtof(value.c_str(), nullptr), -10.0f);
}

// Balance strategy 0 maximises gain + WtCoancestry x coancestry. With the default weight the
// plan gives up some merit for less coancestry than truncation selection, the frontier's
// 0-degree end, has; a weight of +1 would keep it at that end (2 of 20 sires here).
TEST_F(DefaultWeightTest, APlanUnderTheDefaultWeighsCoancestryAgainstMerit) {
  dataset_without_weight();
  Result r = host({"run", "ds", "--workdir", "work", "--stop-after", "60"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(summary_value("Effective weight on Coancestry:"), -10.0);
  // Row 1 of the frontier (after its count): target, angle, weight, gain, coancestry.
  const auto front = rows("work/FixedResults.txt");
  ASSERT_GE(front.size(), 3u);
  const double truncationGain = std::stod(front[1][3]), truncationCoancestry = std::stod(front[1][4]);
  const double coancestry = summary_value("Achieved Coancestry:");
  EXPECT_LT(coancestry, truncationCoancestry - 0.005) << "less coancestry than truncation selection";
  EXPECT_LT(summary_value("Achieved Mean Progeny Index:"), truncationGain) << "paid for in merit";
  EXPECT_GT(summary_value("Selected sires:"), 2.0);
}

}  // namespace
