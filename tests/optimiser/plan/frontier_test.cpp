// The frontier table: insertion by angle, end refresh, duplicate, dominance and chord weeding,
// the "PlotFront " lines, coordinates and weights read off the table, a full table and an
// empty one.
#include <cmath>

#include "optimiser/optimiser_fixture.hpp"

namespace {

std::vector<std::string> g_lines;
void record_line() {
  const auto r = kvtest::records("ConsoleLine.txt");
  g_lines.push_back(r.empty() ? std::string() : r[0]);
}

constexpr double kRad = 0.0174532942;

class Frontier : public kvtest::OptimiserTest {
 protected:
  void SetUp() override {
    OptimiserTest::SetUp();
    kvtest::make_candidates(1, 1, 1);
    auto& c = kv::common;
    c.ConsoleLineMode = true;
    c.FrGLo = 0;
    c.FrGHi = 1;
    c.FrAxLo = 0;
    c.FrAxHi = 1;
    c.WtCoancestry = -3;
    kv::frontb.FrontDeg = -1;
    g_lines.clear();
  }
  // Rows: the two ends and inner points at the given angles on a circle of radius 1 in the
  // normalised box (gain cos, coancestry reduction sin).
  void table(const std::vector<double>& inner) {
    auto& fb = kv::frontb;
    fb.nFront = 0;
    add(0, 0, 1, 1);
    for (double a : inner) add(a, a, std::cos(a * kRad), 1 - std::sin(a * kRad));
    add(90, 89.9f, 0, 0);
  }
  void add(double target, float angle, double g, double ax, float w = -1) {
    auto& fb = kv::frontb;
    ++fb.nFront;
    fb.Front(fb.nFront, 1) = static_cast<float>(target);
    fb.Front(fb.nFront, 2) = angle;
    fb.Front(fb.nFront, 3) = w;
    fb.Front(fb.nFront, 4) = static_cast<float>(g);
    fb.Front(fb.nFront, 5) = static_cast<float>(ax);
  }
  // Offers the plan at angle `a` and radius `r`.
  void offer(double a, double r, int force = 0) {
    auto& c = kv::common;
    c.xG = static_cast<float>(r * std::cos(a * kRad));
    c.xAx = static_cast<float>(1 - r * std::sin(a * kRad));
    kv::updatefrontier(force, record_line);
  }
  void expect_angles(const std::vector<float>& want) {
    ASSERT_EQ(kv::frontb.nFront, static_cast<int>(want.size()));
    for (int r = 1; r <= kv::frontb.nFront; ++r) EXPECT_NEAR(kv::frontb.Front(r, 2), want[r - 1], 1e-4) << "row " << r;
  }
};

TEST_F(Frontier, EmptyTableIsLeftAlone) {
  auto& c = kv::common;
  c.xG = 3;
  c.xAx = 0.2f;
  c.Deg = 12;
  c.BalanceStrategy = 2;
  kv::updatefrontier(1, record_line);
  kv::insertandweed(1, record_line);
  kv::findweightonxax2();
  float ax = -1, g = -1;
  kv::get_coords(45, ax, g, 0);
  EXPECT_EQ(kv::frontb.nFront, 0);
  EXPECT_EQ(c.WtCoancestry, -3);
  EXPECT_EQ(c.Deg, 12);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(Frontier, AngleOfAPointInTheBox) {
  EXPECT_EQ(kv::achieved_angle(1, 1), 0.0f);
  EXPECT_FLOAT_EQ(kv::achieved_angle(0.5f, 0.5f), 45.0f);
  // Gain at the low corner: an infinite quotient, 90 whichever its sign.
  EXPECT_EQ(kv::achieved_angle(0, 0.5f), 90.0f);
  EXPECT_EQ(kv::achieved_angle(0, 1.5f), 90.0f);
  // The arc tangent is rounded to a 4-byte real before it is scaled.
  EXPECT_EQ(kv::achieved_angle(0.8f, 0.7f),
            static_cast<float>(57.2957726f * static_cast<double>(static_cast<float>(std::atan((1 - 0.7f) / 0.8f)))));
}

TEST_F(Frontier, PlanBeyondTheNinetyDegreeEndBecomesTheNewEnd) {
  auto& c = kv::common;
  table({45});
  c.InFrontier = 1;
  c.Deg = 89.9f;
  kv::frontb.FrontDeg = 5;
  c.xG = 0.001f;
  c.xAx = -0.0005f;
  kv::insertandweed(0, record_line);
  auto& F = kv::frontb.Front;
  ASSERT_EQ(kv::frontb.nFront, 4);
  EXPECT_EQ(kv::frontb.iFrontNew, 4);
  EXPECT_EQ(F(3, 1), 90.0f);  // the old end is an inner row now
  EXPECT_EQ(F(4, 1), 5.0f);
  EXPECT_EQ(F(4, 3), -3.0f);
  EXPECT_EQ(F(4, 4), 0.0f);  // the column minima
  EXPECT_EQ(F(4, 5), static_cast<float>(0.0 - 0.001));
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[3].size(), 2059u);
  EXPECT_EQ(g_lines[0].substr(0, 47), " PlotFront      1     4    1.000000    0.500000");
  EXPECT_EQ(g_lines[3].substr(0, 47), " PlotFront      4     4    0.000000   -0.000500");
}

TEST_F(Frontier, MainRunPlanBeyondTheEndWeedsTheOldEnd) {
  table({45});
  offer(89.95, 0.1);
  // The clamped angle 89.9 puts the plan after the old end, which then lies inside.
  EXPECT_EQ(kv::common.Deg, 89.9f);
  ASSERT_EQ(kv::frontb.nFront, 3);
  expect_angles({0, 45, 89.9f});
  EXPECT_EQ(kv::frontb.Front(3, 1), -1.0f);
  EXPECT_EQ(kv::frontb.Front(3, 4), 0.0f);
  EXPECT_LT(kv::frontb.Front(3, 5), 0.0f);
  EXPECT_EQ(g_lines.size(), 3u);
}

TEST_F(Frontier, DuplicatePointIsRemovedWithoutSendingTheTable) {
  table({30, 60});
  offer(30, 1);
  EXPECT_EQ(kv::frontb.nFront, 4);
  EXPECT_TRUE(g_lines.empty());
  offer(30, 1, 1);  // forced: the table is sent anyway
  EXPECT_EQ(kv::frontb.nFront, 4);
  EXPECT_EQ(g_lines.size(), 4u);
}

TEST_F(Frontier, PointInsideTheFrontierIsRemovedAndRemovesNothing) {
  table({20, 40, 60, 80});
  offer(50, 0.9);
  expect_angles({0, 20, 40, 60, 80, 89.9f});
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(Frontier, PointOutsideTheFrontierWeedsRowsInsideTheNewChords) {
  table({20, 40, 60, 80});
  offer(50, 1.05);  // just outside: every old row stays
  EXPECT_EQ(kv::frontb.nFront, 7);
  EXPECT_EQ(g_lines.size(), 7u);
  table({20, 40, 60, 80});
  g_lines.clear();
  offer(50, 1.3);  // far outside: all four old inner rows lie inside chords through it
  ASSERT_EQ(kv::frontb.nFront, 3);
  EXPECT_FLOAT_EQ(kv::frontb.Front(2, 2), 50.0f);
  EXPECT_EQ(kv::frontb.Front(2, 3), -3.0f);
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[1].substr(0, 23), " PlotFront      2     3");
}

TEST_F(Frontier, HigherGainThanTheEndRaisesRowOneAndSendsTheTable) {
  table({45});
  auto& c = kv::common;
  c.xG = 1.2f;
  c.xAx = 0.9f;
  kv::updatefrontier(0, record_line);
  EXPECT_EQ(kv::frontb.Front(1, 4), 1.2f);
  EXPECT_EQ(kv::frontb.Front(1, 2), 0.0f);
  EXPECT_FALSE(g_lines.empty());
}

TEST_F(Frontier, WhileTheFrontierIsBuiltRowsAreListedAndOnlyDuplicatesGo) {
  auto& c = kv::common;
  table({30, 60});
  c.ConsoleLineMode = false;
  c.InFrontier = 1;
  c.Verbosity = 2;
  kv::frontb.FrontDeg = 30;
  // The same point as row 2: listed, reported as weeded and removed again.
  c.xG = kv::frontb.Front(2, 4);
  c.xAx = kv::frontb.Front(2, 5);
  c.Deg = 29.5f;
  kv::insertandweed(0, record_line);
  EXPECT_EQ(kv::frontb.nFront, 4);
  const auto con = kvtest::records("Console.txt");
  ASSERT_EQ(con.size(), 6u);  // five listed rows and the weeding line; plot lines are not kept
  EXPECT_EQ(con[0].size(), 2049u);
  EXPECT_EQ(con[0].substr(0, 41), "     0.00    0.00    1.000000    0.500000");
  EXPECT_EQ(con[1].substr(0, 41), "    30.00   29.50    0.866025    0.250000");
  EXPECT_EQ(con[5].substr(0, 26), "    WeedingNew   2   29.50");
  // A point inside the frontier is kept while it is built.
  c.Verbosity = 0;
  c.xG = 0.3f;
  c.xAx = 0.7f;
  c.Deg = 45;
  kv::insertandweed(0, record_line);
  EXPECT_EQ(kv::frontb.nFront, 5);
}

TEST_F(Frontier, FullTableStaysWithinItsRows) {
  std::vector<double> inner;
  for (int k = 1; k <= 98; ++k) inner.push_back(k * 0.9);
  auto& c = kv::common;
  c.InFrontier = 1;
  table(inner);
  ASSERT_EQ(kv::frontb.nFront, 100);
  // A point far inside is the worst-placed row and goes again.
  c.xG = 0.3f;
  c.xAx = 0.7f;
  c.Deg = kv::achieved_angle(c.xG, c.xAx);
  kv::insertandweed(0, record_line);
  EXPECT_EQ(kv::frontb.nFront, 100);
  for (int r = 2; r <= 99; ++r) EXPECT_FLOAT_EQ(kv::frontb.Front(r, 2), static_cast<float>((r - 1) * 0.9)) << r;
  // A point well outside stays and pushes out the row that lies deepest inside.
  c.xG = static_cast<float>(1.2 * std::cos(40 * kRad));
  c.xAx = static_cast<float>(1 - 1.2 * std::sin(40 * kRad));
  c.Deg = kv::achieved_angle(c.xG, c.xAx);
  kv::insertandweed(0, record_line);
  EXPECT_EQ(kv::frontb.nFront, 100);
  bool found = false;
  for (int r = 2; r <= 99; ++r) found = found || kv::frontb.Front(r, 4) == c.xG;
  EXPECT_TRUE(found);
  EXPECT_EQ(kv::frontb.Front(100, 1), 90.0f);
}

TEST_F(Frontier, CoordinatesReadOffTheTable) {
  auto& fb = kv::frontb;
  table({});
  fb.iFrontNew = 3;  // no row is excluded
  float ax = 0, g = 0;
  kv::get_coords(45, ax, g, 2);
  EXPECT_FLOAT_EQ(ax, static_cast<float>(1 - std::sin(45 * kRad)));
  EXPECT_FLOAT_EQ(g, static_cast<float>(std::cos(45 * kRad)));
  kv::get_coords(89.9f, ax, g, 2);  // at the last angle: the last row
  EXPECT_EQ(ax, 0.0f);
  EXPECT_EQ(g, 0.0f);
  // A steep segment: the gain is taken on the segment at the coancestry found.
  fb.nFront = 0;
  add(0, 0, 1, 1);
  add(60, 60, 0.9, 0.05);
  add(90, 89.9f, 0, 0);
  fb.iFrontNew = 4;
  kv::get_coords(30, ax, g, 3);
  const double ri = 1, rj = static_cast<float>(std::sqrt(0.95f * 0.95 + 0.9f * 0.9));
  const double r = ri + 30 * (rj - ri) / 60;
  const float wantAx = static_cast<float>(1 - r * std::sin(30 * kRad));
  EXPECT_FLOAT_EQ(ax, wantAx);
  EXPECT_FLOAT_EQ(g, static_cast<float>(1 + (wantAx - 1.0) * (0.9f - 1.0) / (0.05f - 1.0)));
}

TEST_F(Frontier, WeightReadOffTheTable) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  fb.nFront = 0;
  add(0, 0, 1, 1, -10);
  add(30, 30, 0.8, 0.5, -5);
  add(90, 89.9f, 0, 0, 0);
  c.Deg = 15;
  kv::findweightonxax2();
  const double p = (static_cast<float>(std::tan(15 * kRad)) - 0.0) / std::tan(30 * kRad);
  EXPECT_FLOAT_EQ(c.WtCoancestry, static_cast<float>(std::pow(p, 1.2) * 5 - 10));
  c.Deg = 30.000002f;
  kv::findweightonxax2();
  EXPECT_EQ(c.WtCoancestry, -5);
  // Two rows within 1e-5 degrees around Deg: the upper row's weight.
  fb.nFront = 0;
  add(0, 0, 1, 1, -10);
  add(30, 30, 0.8, 0.5, -5);
  add(30, 30.000002f, 0.8, 0.5, -6);
  add(90, 89.9f, 0, 0, 0);
  c.Deg = 30.000001f;
  kv::findweightonxax2();
  EXPECT_EQ(c.WtCoancestry, -6);
}

// The angles of the inner rows are taken again from their points under the box of the day:
// stale angles and a box that is not the unit box.
TEST_F(Frontier, InnerAnglesAreRecomputedFromTheirPointsAndTheBox) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  table({30, 60});
  fb.Front(2, 2) = 5;   // stale
  fb.Front(3, 2) = 80;  // stale
  c.FrGHi = 2;
  c.FrAxLo = -1;
  offer(10, 0.1);  // deep inside: removed, the table stays as it was
  ASSERT_EQ(fb.nFront, 4);
  for (int r : {2, 3}) {
    const double g = fb.Front(r, 4), ax = fb.Front(r, 5);
    const double q = ((1.0 - ax) / 2.0) / (g / 2.0);
    const float want = static_cast<float>(static_cast<double>(57.2957726f) * static_cast<float>(std::atan(q)));
    EXPECT_EQ(fb.Front(r, 2), want) << "row " << r;
  }
  EXPECT_NEAR(fb.Front(2, 2), 30, 1e-4);
  EXPECT_NEAR(fb.Front(3, 2), 60, 1e-4);
  EXPECT_EQ(fb.Front(1, 4), 2.0f) << "the ends follow the box";
  EXPECT_EQ(fb.Front(4, 5), -1.0f);
}

// A flat segment (coancestry falls little against gain): the coancestry is taken on the
// segment at the gain found.
TEST_F(Frontier, CoordinatesOnAFlatSegment) {
  auto& fb = kv::frontb;
  fb.nFront = 0;
  add(0, 0, 1, 1);
  add(30, 30, 0.2, 0.95);
  add(90, 89.9f, 0, 0);
  fb.iFrontNew = 4;
  float ax = 0, g = 0;
  kv::get_coords(15, ax, g, 3);
  const double ri = 1, rj = static_cast<float>(std::sqrt(static_cast<double>(1 - 0.95f) * (1 - 0.95f) + 0.2f * 0.2));
  const double r = ri + 15 * (rj - ri) / 30;
  const float wantG = static_cast<float>(r * std::cos(15 * kRad));
  EXPECT_EQ(g, wantG);
  EXPECT_EQ(ax, static_cast<float>(0.95f + (wantG - static_cast<double>(0.2f)) * (1 - static_cast<double>(0.95f)) / (1 - static_cast<double>(0.2f))));
  EXPECT_NE(ax, static_cast<float>(1 - r * std::sin(15 * kRad))) << "not the point on the interpolated radius";
}

// An angle beyond the last row: the weight is carried on from the last two rows.
TEST_F(Frontier, WeightBeyondTheLastRowIsExtrapolated) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  fb.nFront = 0;
  add(0, 0, 1, 1, -10);
  add(30, 30, 0.8, 0.5, -5);
  add(90, 80, 0, 0, 0);
  c.Deg = 85;
  kv::findweightonxax2();
  const double rpd = static_cast<double>(0.0174532942f);
  const double p = (static_cast<float>(std::tan(85 * rpd)) - std::tan(30 * rpd)) / (std::tan(80 * rpd) - std::tan(30 * rpd));
  ASSERT_GT(p, 1);
  EXPECT_EQ(c.WtCoancestry, static_cast<float>(std::pow(p, static_cast<double>(1.2f)) * 5 - 5));
}

TEST_F(Frontier, OfferedPlanTakesTheWeightWhenTheStrategyUsesTheFrontier) {
  auto& c = kv::common;
  table({45});
  kv::frontb.Front(1, 3) = -8;
  kv::frontb.Front(2, 3) = -4;
  kv::frontb.Front(3, 3) = 0;
  c.BalanceStrategy = 3;
  offer(45, 1);
  EXPECT_EQ(c.WtCoancestry, -4);
  c.BalanceStrategy = 0;
  c.WtCoancestry = -7;
  offer(45, 1);
  EXPECT_EQ(c.WtCoancestry, -7);
}

}  // namespace
