// Convergence of a run: the history of improvements and temporary points, the fit of the
// saturating curve against a literal fit written here, the percentage converged and the stop
// rules with their report.
#include <cmath>

#include "mate_selection/optimiser/evolution.hpp"
#include "optimiser_fixture.hpp"
#include "run_support.hpp"

namespace {

struct Point {
  double gain, t;
};

// The pattern search on b written out from its description: a quarter step back whenever the
// last step made the fit worse, a passing through the newest point, exactly 50 steps.
float literal_fit(const std::vector<Point>& points, std::size_t newest, float baseline, int genFrom) {
  const double ln_half = static_cast<float>(-0.693147180559945309);
  const double step = -10.0 * ln_half * static_cast<double>(0.001f);
  double b = 0, direction = 1, a = 0;
  double error = static_cast<double>(1.0e29f), before = error;
  for (int k = 0; k < 50; ++k) {
    if (before < error) direction *= -0.25;
    before = error;
    b = std::max(b + step * direction, static_cast<double>(0.001f));
    a = points[newest].gain / (1 - std::exp(-b * std::sqrt(points[newest].t)));
    error = 0;
    for (const Point& p : points)
      if (p.t >= genFrom) error += std::pow(a * (1 - std::exp(-b * std::sqrt(p.t))) - p.gain, 2);
  }
  return static_cast<float>(static_cast<double>(baseline) + a);
}

class Convergence : public kvtest::OptimiserTest {
 protected:
  kv::RunState st;
  kvtest::LineHost host;
  void SetUp() override {
    OptimiserTest::SetUp();
    kvtest::make_candidates(1, 1, 1);
    kvtest::set_host_run_settings();
    auto& c = kv::common;
    c.ConsoleLineMode = true;
    c.PrintInterval = 1;
    st.cb = kvtest::LineHost::callback;
    kv::reset_history(st);
  }
  // Fills the history with the given points (column j = points[j - 1]), newest at `slot`.
  void history(const std::vector<Point>& points, int slot, float baseline) {
    auto& c = kv::common;
    c.Asymptote_data(1, 0) = baseline;
    for (std::size_t j = 0; j < points.size(); ++j) {
      c.Asymptote_data(1, static_cast<long long>(j + 1)) = static_cast<float>(points[j].gain);
      c.Asymptote_data(2, static_cast<long long>(j + 1)) = static_cast<float>(points[j].t);
    }
    c.nAsymptotePoints = static_cast<int>(points.size());
    c.AsymptoteSlot = slot;
  }
  // One generation's history step with the given best fitness; the driver's part of an
  // improvement (the previous best) is done here too.
  bool step(int newGen, double best, bool changed = true) {
    auto& c = kv::common;
    c.Gen = c.NewGen = newGen;
    c.BestFitness = best;
    c.BestChanged = changed ? 1 : 0;
    const bool improvement = kv::history_step(st);
    if (improvement) {
      st.LastChangeGen = newGen;
      st.PrevBestFitness = best;
    }
    return improvement;
  }
  std::vector<int> improve_gen(int n) {
    std::vector<int> v;
    for (int k = 1; k <= n; ++k) v.push_back(st.ImproveGen(k));
    return v;
  }
};

TEST_F(Convergence, FitMatchesTheLiteralPatternSearch) {
  struct Case {
    const char* name;
    int n, slot, genFrom;
    double a, b;
  } cases[] = {
      {"few points", 5, 5, 0, 12, 0.05},
      {"from a later generation", 40, 40, 60, 3, 0.01},
      {"newest in the middle of a full ring", 1000, 377, 200, 0.8, 0.002},
      {"slow curve", 30, 30, 0, 100, 0.0005},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<Point> pts;
    for (int j = 1; j <= k.n; ++j) {
      // Times in ring order: the newest column holds the latest time.
      const int age = (k.slot - j + k.n) % k.n;
      const double t = 5.0 * (k.n - age);
      const double noise = 0.01 * std::sin(7.0 * j);
      pts.push_back({static_cast<float>(k.a * (1 - std::exp(-k.b * std::sqrt(t))) + noise), static_cast<float>(t)});
    }
    history(pts, k.slot, 50.0f);
    kv::predictoptimum(k.genFrom);
    EXPECT_EQ(kv::common.PredictedOptimum, literal_fit(pts, static_cast<std::size_t>(k.slot - 1), 50.0f, k.genFrom));
  }
  EXPECT_NEAR(-10.0 * static_cast<float>(std::log(0.5)) * static_cast<double>(0.001f), 0.0069314722, 1e-10);
}

// On points exactly on a curve whose b the search can reach, the predicted optimum is the
// baseline plus the curve's asymptote.
TEST_F(Convergence, FitFindsTheAsymptoteOfAnExactCurve) {
  const double b = 0.0069314722 * 2, a = 40;
  std::vector<Point> pts;
  for (int t : {1, 4, 9, 30, 100, 250, 600}) pts.push_back({a * (1 - std::exp(-b * std::sqrt(t))), static_cast<double>(t)});
  history(pts, 7, 10.0f);
  kv::predictoptimum(0);
  EXPECT_NEAR(kv::common.PredictedOptimum, 10 + a, 0.1);
}

TEST_F(Convergence, OneImprovementPerFitStartsAtTheFirstGeneration) {
  auto& c = kv::common;
  kv::frontb.nFitImprovements = 1;
  ASSERT_TRUE(step(1, 100.0));
  EXPECT_EQ(st.ImproveGen(1), 1);
  EXPECT_EQ(c.Asymptote_data(1, 0), 100.0f);
  EXPECT_EQ(c.nAsymptotePoints, 2);
  EXPECT_EQ(c.AsymptoteSlot, 2);
  EXPECT_EQ(c.Asymptote_data(1, 1), 0.0f);
  EXPECT_EQ(c.Asymptote_data(2, 1), 0.0f);
  EXPECT_EQ(c.Asymptote_data(1, 2), 0.0f);
  EXPECT_EQ(c.Asymptote_data(2, 2), 1.0f);
  EXPECT_EQ(c.PredictedOptimum, 0.0f) << "no fit on two points";
  ASSERT_TRUE(step(4, 102.5));
  EXPECT_EQ(c.nAsymptotePoints, 3);
  EXPECT_EQ(c.Asymptote_data(1, 3), 2.5f);
  EXPECT_EQ(c.Asymptote_data(2, 3), 4.0f);
  const float want = literal_fit({{0, 0}, {0, 1}, {2.5, 4}}, 2, 100.0f, 4);
  EXPECT_EQ(c.PredictedOptimum, want);
  EXPECT_EQ(st.ConvPercent, static_cast<float>((102.5 - 100) * 100 / (static_cast<double>(want) - 100)));
}

TEST_F(Convergence, FiveImprovementsBeforeTheFirstPoint) {
  auto& c = kv::common;
  kv::frontb.nFitImprovements = 5;
  const int gens[] = {1, 2, 5, 9, 20};
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(step(gens[k], 10.0 + k));
    EXPECT_EQ(c.nAsymptotePoints, 1) << "improvement " << k + 1;
    EXPECT_EQ(st.ConvPercent, 0.0f);
  }
  // Generations that are not improvements add nothing yet.
  EXPECT_FALSE(step(15, 13.0));
  EXPECT_FALSE(step(16, 13.5, false));
  EXPECT_EQ(c.nAsymptotePoints, 1);
  EXPECT_EQ(improve_gen(5), (std::vector<int>{9, 5, 2, 1, 0}));
  ASSERT_TRUE(step(gens[4], 20.0));
  EXPECT_EQ(improve_gen(5), (std::vector<int>{20, 9, 5, 2, 1}));
  EXPECT_EQ(c.nAsymptotePoints, 2);
  EXPECT_EQ(c.Asymptote_data(1, 2), 10.0f);
  EXPECT_EQ(c.Asymptote_data(2, 2), 20.0f);
}

// Once the fit runs, a generation without improvement at every PrintInterval-th NewGen
// refreshes the prediction with a point that is withdrawn again.
TEST_F(Convergence, TemporaryPointsRefreshThePredictionAndAreWithdrawn) {
  auto& c = kv::common;
  kv::frontb.nFitImprovements = 2;
  c.PrintInterval = 4;
  ASSERT_TRUE(step(1, 1.0));
  ASSERT_TRUE(step(2, 2.0));
  ASSERT_TRUE(step(3, 2.5));
  ASSERT_TRUE(step(5, 2.75));
  EXPECT_EQ(c.nAsymptotePoints, 4);
  const float conv = st.ConvPercent;
  const float predicted = c.PredictedOptimum;
  EXPECT_NE(conv, 0.0f);
  const auto before = improve_gen(2);
  EXPECT_FALSE(step(6, 2.75, false));  // not a multiple of 4: nothing
  EXPECT_EQ(host.count("Later_Gen "), 0);
  EXPECT_FALSE(step(8, 2.75, false));
  EXPECT_EQ(c.nAsymptotePoints, 4);
  EXPECT_EQ(c.AsymptoteSlot, 4);
  // Shifted in and back: the oldest improvement is lost, the last element kept.
  EXPECT_EQ(before, (std::vector<int>{5, 3}));
  EXPECT_EQ(improve_gen(2), (std::vector<int>{5, 5}));
  // The fit saw the temporary point (2.75 at NewGen 8) with the fit window from NewGen 5.
  const float want = literal_fit({{0, 0}, {1, 2}, {1.5, 3}, {1.75, 5}, {1.75, 8}}, 4, 1.0f, 5);
  EXPECT_EQ(c.PredictedOptimum, want);
  EXPECT_NE(c.PredictedOptimum, predicted);
  EXPECT_EQ(st.ConvPercent, static_cast<float>((2.75 - 1) * 100 / (static_cast<double>(want) - 1)));
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].size(), 10u + 14u);
  EXPECT_EQ(host.lines[0], "Later_Gen       8      8");
  // The point that comes next takes the withdrawn point's column.
  ASSERT_TRUE(step(9, 3.0));
  EXPECT_EQ(c.AsymptoteSlot, 5);
  EXPECT_EQ(c.Asymptote_data(2, 5), 9.0f);
  // Frontier points send no line.
  st.mainRun = false;
  EXPECT_FALSE(step(12, 3.0, false));
  EXPECT_EQ(host.lines.size(), 1u);
}

TEST_F(Convergence, ImprovementNeedsAChangedBestThatIsHigher) {
  kv::frontb.nFitImprovements = 3;
  ASSERT_TRUE(step(1, 5.0));
  EXPECT_FALSE(step(2, 5.0));          // the same fitness
  EXPECT_FALSE(step(3, 6.0, false));   // higher, but the best member is the same
  EXPECT_TRUE(step(4, 6.0));
  EXPECT_EQ(improve_gen(3), (std::vector<int>{4, 1, 0}));
}

TEST_F(Convergence, HistoryIsARingOfAThousandPoints) {
  auto& c = kv::common;
  kv::frontb.nFitImprovements = 1;
  for (int g = 1; g <= 1005; ++g) ASSERT_TRUE(step(g, g));
  EXPECT_EQ(c.nAsymptotePoints, 1000);
  EXPECT_EQ(c.AsymptoteSlot, 6);  // columns 1..1000, then 1..6 again (column 1 held NewGen 0)
  EXPECT_EQ(c.Asymptote_data(2, 6), 1005.0f);
  EXPECT_EQ(c.Asymptote_data(2, 7), 6.0f);  // the oldest kept point
  // A temporary point in a full ring stays counted; the slot steps back.
  c.PrintInterval = 1;
  EXPECT_FALSE(step(1006, 1005, false));
  EXPECT_EQ(c.nAsymptotePoints, 1000);
  EXPECT_EQ(c.AsymptoteSlot, 6);
  EXPECT_EQ(c.Asymptote_data(2, 7), 1006.0f) << "the withdrawn point stays in the column it took";
}

// ---- stop rules --------------------------------------------------------------------------

struct StopCase {
  const char* name;
  int newGen, lastChange, minGen, maxGen, minGenConv;
  float conv, convCriterion, noChange;
  bool stops;
};

TEST_F(Convergence, StopRules) {
  const float nan = std::nanf("");
  // c = 20 * 0.01 * sqrt(400) / sqrt(100) = 0.4: no change for more than 0.4 * LastChangeGen.
  const StopCase cases[] = {
      {"generation limit", 400, 390, 100, 400, 200, 0, 99, 20, true},
      {"below the minimum", 99, 10, 100, 50, 0, 100, 99, 20, false},
      {"minimum reached, limit below it", 100, 99, 100, 50, 0, 0, 99, 20, true},
      {"converged", 141, 100, 0, 400, 140, 99.5f, 99, 20, true},
      {"not long enough unchanged", 140, 100, 0, 400, 100, 99.5f, 99, 20, false},
      {"exactly at the no-change limit (c = 0.5)", 150, 100, 0, 400, 100, 99.5f, 99, 25, false},
      {"just past it", 151, 100, 0, 400, 100, 99.5f, 99, 25, true},
      {"not converged enough", 200, 100, 0, 400, 100, 99, 99, 20, false},
      {"not past MinGenConv", 200, 100, 0, 400, 200, 99.5f, 99, 20, false},
      {"percent not a number", 200, 100, 0, 400, 100, nan, 99, 20, false},
      {"generation limit of 0", 5, 5, 0, 0, 1000, 0, 99, 20, true},
  };
  auto& c = kv::common;
  auto& fb = kv::frontb;
  for (const auto& k : cases) {
    c.StopRequest = 0;
    c.NewGen = k.newGen;
    st.LastChangeGen = k.lastChange;
    fb.MinGen = k.minGen;
    fb.MaxGen = k.maxGen;
    fb.MinGenConv = k.minGenConv;
    st.ConvPercent = k.conv;
    c.ConvCriterion = k.convCriterion;
    c.NoChangeCriterion = k.noChange;
    kv::stop_rules(st);
    EXPECT_EQ(c.StopRequest, k.stops ? 1 : 0) << k.name;
  }
}

TEST_F(Convergence, StopReportLines) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.Verbosity = 1;
  c.NewGen = 300;
  st.LastChangeGen = 120;
  fb.MaxGen = 300;
  fb.MinGenConv = 100;
  fb.MinGen = 50;
  st.ConvPercent = 98.76543f;
  c.BestFitness = -1234.56789;
  kv::stop_rules(st);
  EXPECT_EQ(c.StopRequest, 1);
  // c = 20 * 0.01 * sqrt(300) / sqrt(120), each root and c in 4-byte reals.
  const float cf = static_cast<float>(20.0f * 0.01 * static_cast<float>(std::sqrt(300.0)) / static_cast<float>(std::sqrt(120.0)));
  char line4[128];
  std::snprintf(line4, sizeof line4, "            Percent no change: 150.0000   Criteria:%9.4f  20.0000", 100.0 * cf);
  const std::vector<std::string> want = {
      "",
      " Stop criterion met at NewGen:      300   Criteria:      300    100     50",
      "             PercentConverged:  98.7654  Criterion:  99.0000",
      "         Last solution change:      120",
      line4,
      "                      Fitness:    -1234.5679",
  };
  EXPECT_EQ(host.lines, want);
  // Quiet at Verbosity 0.
  host.lines.clear();
  c.Verbosity = 0;
  c.StopRequest = 0;
  kv::stop_rules(st);
  EXPECT_EQ(c.StopRequest, 1);
  EXPECT_TRUE(host.lines.empty());
}

}  // namespace
