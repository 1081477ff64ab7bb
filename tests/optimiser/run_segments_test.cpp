// Main runs whose settings change while they go on: the population rescored under the new
// settings, a new convergence history, the box grown at both corners; and which counter drives
// what once the generations of the call (Gen) and of the run segment (NewGen) differ: stop
// checks, temporary history points and their lines, the generation limits, the crossover
// switch; the convergence stop and its report.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kovarin.h"
#include "mate_selection/optimiser/evolution.hpp"
#include "optimiser_fixture.hpp"
#include "run_support.hpp"
#include "runtime/numeric.hpp"
#include "runtime/platform.hpp"
#include "runtime/random.hpp"

namespace {

using kvtest::LineHost;
using kvtest::starts_with;
using kvtest::Update;

// A "PlotPoint " line read back: Gen I7, NewGen I7, xG F12.6, xAx/2 F12.6, fitness F20.8,
// MeanF F10.7, MaxF F10.7 after the 10-character prefix.
struct Plot {
  int gen = 0, newGen = 0;
  double xG = 0, halfAx = 0, fitness = 0, meanF = 0;
};

Plot plot_of(const std::string& l) {
  Plot p;
  p.gen = std::stoi(l.substr(10, 7));
  p.newGen = std::stoi(l.substr(17, 7));
  p.xG = std::stod(l.substr(24, 12));
  p.halfAx = std::stod(l.substr(36, 12));
  p.fitness = std::stod(l.substr(48, 20));
  p.meanF = std::stod(l.substr(68, 10));
  return p;
}

// The plot points among lines[from, to).
std::vector<Plot> plots(const LineHost& h, int from, int to) {
  std::vector<Plot> out;
  for (int k = from; k < to; ++k)
    if (starts_with(h.lines[k], "PlotPoint ")) out.push_back(plot_of(h.lines[k]));
  return out;
}

// (Gen, NewGen) of every "Later_Gen " line.
std::vector<std::pair<int, int>> later_lines(const LineHost& h) {
  std::vector<std::pair<int, int>> out;
  for (const auto& l : h.lines)
    if (starts_with(l, "Later_Gen ")) out.emplace_back(std::stoi(l.substr(10, 7)), std::stoi(l.substr(17, 7)));
  return out;
}

// In log mode no callback reaches the host while a run goes on; the processor clock, read at
// every improvement and every short progress line, stands in for a host that acts at a chosen
// generation.
std::function<void()>& clock_action() {
  static std::function<void()> a;
  return a;
}
float acting_clock() {
  if (clock_action()) clock_action()();
  return 0.0f;
}

class RunSegments : public kvtest::OptimiserTest {
 protected:
  LineHost host;
  void SetUp() override {
    OptimiserTest::SetUp();
    kvtest::run_data(8, 16, 14, 3);
    kv::common.Verbosity = 1;
  }
  void TearDown() override {
    kv::set_cpu_clock(nullptr);
    clock_action() = nullptr;
    OptimiserTest::TearDown();
  }
  // Console-line mode: the host changes the settings to `u` at the first plot point and asks
  // for a stop once Gen reaches `stopAt`; `phase` is 2 once it has.
  int phase = 0;
  void change_then_stop(const Update& u, int stopAt) {
    phase = 0;
    host.on_line = [this, u, stopAt](const std::string& l) {
      if (phase == 0 && starts_with(l, "PlotPoint ")) {
        u.drop();
        phase = 1;
      } else if (phase == 1 && kv::common.Gen >= stopAt) {
        Update::drop_stop();
        phase = 2;
      }
    };
  }
  // Every plan scores 0 (no merit, no weight on coancestry): after the first generation of a
  // run segment nothing is an improvement.
  void flat_fitness() {
    auto& c = kv::common;
    for (int k = 1; k <= c.nCands; ++k) c.Gcand(k) = 0;
    c.WtCoancestry = 0;
  }
  // Log mode: `u` is dropped at the first improvement (generation 1), so that the run restarts
  // at generation 2 and NewGen = Gen - 1 from there on.
  void restart_at_generation_2(const Update& u) {
    kv::common.ConsoleLineMode = false;
    auto done = std::make_shared<bool>(false);
    clock_action() = [u, done] {
      if (!*done && kv::common.Gen == 1) {
        u.drop();
        *done = true;
      }
    };
    kv::set_cpu_clock(acting_clock);
  }
};

// ---- the population rescored at a restart -------------------------------------------------

struct RescoreCase {
  const char* name;
  bool groups;
};

void PrintTo(const RescoreCase& k, std::ostream* os) { *os << k.name; }

class Rescore : public RunSegments, public ::testing::WithParamInterface<RescoreCase> {};

// A weight of -20 changed to -400 at the first plot point: from the restart on, every plot
// point's fitness is the plan's gain, the new weight on its coancestry and the weight on its
// progeny inbreeding, and the search goes on improving under the new weight. With mating groups
// each member is rescored with its own group-pair targets, and the progeny inbreeding of the
// matings they place counts in the fitness.
TEST_P(Rescore, FitnessAfterAWeightChangeIsTheNewWeights) {
  const RescoreCase& k = GetParam();
  auto& c = kv::common;
  c.ConsoleLineMode = true;
  if (k.groups) {
    kvtest::make_groups(2, 2, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {{1, 1}, {1, 1}});
    c.WtProgenyMeanF = -10;
  }
  const double wF = c.WtProgenyMeanF;
  Update u = Update::current();
  u.wt = -400;
  change_then_stop(u, 120);
  EvolAlgKVcall_(LineHost::callback);
  ASSERT_EQ(phase, 2);
  const int at = host.find("Changing goalposts ...");
  ASSERT_GT(at, 0);
  const auto before = plots(host, 0, at), after = plots(host, at, static_cast<int>(host.lines.size()));
  ASSERT_EQ(before.size(), 1u);
  EXPECT_NEAR(before[0].fitness, before[0].xG - 20 * before[0].halfAx + wF * before[0].meanF, 1e-4);
  ASSERT_GE(after.size(), 3u) << "improvements go on under the new weight";
  EXPECT_EQ(after[0].gen, 2);
  EXPECT_EQ(after[0].newGen, 1);
  for (size_t j = 0; j < after.size(); ++j) {
    const Plot& p = after[j];
    SCOPED_TRACE(p.gen);
    EXPECT_NEAR(p.fitness, p.xG - 400 * p.halfAx + wF * p.meanF, 1e-3);
    if (j > 0) {
      EXPECT_GT(p.fitness, after[j - 1].fitness);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Rescore, ::testing::Values(RescoreCase{"one_group", false}, RescoreCase{"mating_groups", true}),
                         [](const ::testing::TestParamInfo<RescoreCase>& i) { return std::string(i.param.name); });

// ---- the box at a restart ----------------------------------------------------------------

// Every plan has less gain and less coancestry than the box's 90-degree corner: the restart
// lowers both of that corner's values to those the fitness met, leaves the 0-degree corner, and
// sends the frontier table drawn in the grown box before its message.
TEST_F(RunSegments, RestartLowersBothLowCornersOfTheBox) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.ConsoleLineMode = true;
  c.FrGLo = 9;
  c.FrGHi = 10;
  c.FrAxLo = 0.5f;
  c.FrAxHi = 1;
  fb.nFront = 2;
  const float rows[2][5] = {{0, 0, -20, 10, 1}, {90, 89.9f, -20, 9, 0.5f}};
  for (int r = 1; r <= 2; ++r)
    for (int col = 1; col <= 5; ++col) fb.Front(r, col) = rows[r - 1][col - 1];
  Update u = Update::current();
  u.wt = -10;
  int step = 0;
  float seenG = 0, seenAx = 0, boxG = 0, boxAx = 0;
  std::vector<std::string> table;
  host.on_line = [&](const std::string& l) {
    if (step == 0 && starts_with(l, "PlotPoint ")) {
      u.drop();
      step = 1;
    } else if (step == 1 && starts_with(l, "PlotFront ")) {
      table.push_back(l);
      seenG = kv::common.NewGLo;
      seenAx = kv::common.NewAxLo;
    } else if (step == 1 && starts_with(l, "Changing goalposts")) {
      boxG = kv::common.FrGLo;
      boxAx = kv::common.FrAxLo;
      Update::drop_stop();
      step = 2;
    }
  };
  EvolAlgKVcall_(LineHost::callback);
  ASSERT_EQ(step, 2);
  EXPECT_EQ(host.count("Changing goalposts (Frontier boundaries adjusted - Fitness may change)..."), 1);
  ASSERT_FALSE(table.empty()) << "the table comes before the message";
  EXPECT_LT(seenG, 9.0f);
  EXPECT_LT(seenAx, 0.5f);
  EXPECT_EQ(boxG, seenG);
  EXPECT_EQ(boxAx, seenAx);
  EXPECT_EQ(c.FrGHi, 10.0f);
  EXPECT_EQ(c.FrAxHi, 1.0f);
  // The table's last row, the 90-degree end, lies at or below the grown corner.
  const std::string& last = table.back();
  EXPECT_EQ(std::stoi(last.substr(10, 6)), std::stoi(last.substr(16, 6)));
  EXPECT_LE(std::stod(last.substr(22, 12)), kv::widen(boxG) + 5e-7);
  EXPECT_LE(std::stod(last.substr(34, 12)), 0.5 * kv::widen(boxAx) + 5e-7);
  fb.nFront = 0;
}

// ---- which counter drives what ----------------------------------------------------------

// (Gen, NewGen) of every short progress line (Gen I7, NewGen I7, then 50 blanks).
std::vector<std::pair<int, int>> short_lines(const std::vector<std::string>& lines) {
  std::vector<std::pair<int, int>> out;
  for (const auto& l : lines)
    if (l.size() == 79 && l.find_first_not_of(" 0123456789") >= 14 && l.compare(14, 50, std::string(50, ' ')) == 0)
      out.emplace_back(std::stoi(l.substr(0, 7)), std::stoi(l.substr(7, 7)));
  return out;
}

// A restart at generation 2 on a flat fitness: the short progress lines come at the multiples
// of PrintInterval of Gen, the temporary history points and their "Later_Gen " lines at those
// of NewGen.
TEST_F(RunSegments, ShortLinesFollowGenAndTemporaryPointsNewGen) {
  auto& c = kv::common;
  c.ConsoleLineMode = true;
  flat_fitness();
  kv::frontb.nFitImprovements = 1;
  Update u = Update::current();
  u.targetCoan = 0.25f;  // a change of the goal that leaves every plan at 0
  change_then_stop(u, 41);
  EvolAlgKVcall_(LineHost::callback);
  ASSERT_EQ(phase, 2);
  EXPECT_EQ(c.Gen, 42);
  EXPECT_EQ(c.NewGen, 41);
  EXPECT_EQ(host.count("Changing goalposts ..."), 1);
  EXPECT_EQ(later_lines(host), (std::vector<std::pair<int, int>>{{11, 10}, {21, 20}, {31, 30}, {41, 40}}));
  EXPECT_EQ(short_lines(host.lines), (std::vector<std::pair<int, int>>{{10, 9}, {20, 19}, {30, 29}, {40, 39}}));
}

// A restart starts a new history: the improvements recorded before it no longer count, so that
// after it no temporary point is added (and no "Later_Gen " line sent) before nFitImprovements
// new improvements, and the percentage converged is 0 again.
TEST_F(RunSegments, RestartForgetsTheImprovementsBeforeIt) {
  auto& c = kv::common;
  c.ConsoleLineMode = true;
  for (int k = 1; k <= c.nCands; ++k) c.Gcand(k) = 0;  // coancestry alone decides
  kv::frontb.nFitImprovements = 2;
  c.PrintInterval = 5;
  Update u = Update::current();
  u.wt = 0;  // from here on every plan scores 0
  int step = 0, restartGen = 0;
  host.on_line = [&](const std::string& l) {
    if (step == 0 && starts_with(l, "Later_Gen ")) {
      u.drop();
      step = 1;
    } else if (step == 1 && l == "Changing goalposts ...") {
      restartGen = kv::common.Gen;
      step = 2;
    } else if (step == 2 && kv::common.Gen >= restartGen + 40) {
      Update::drop_stop();
      step = 3;
    }
  };
  EvolAlgKVcall_(LineHost::callback);
  ASSERT_EQ(step, 3);
  const int at = host.find("Changing goalposts ...");
  ASSERT_GT(at, 0);
  const std::vector<std::string> after(host.lines.begin() + at, host.lines.end());
  int later = 0;
  for (const auto& l : after) later += starts_with(l, "Later_Gen ");
  EXPECT_EQ(later, 0);
  const auto shortAfter = short_lines(after);
  EXPECT_GE(shortAfter.size(), 8u);
  for (const auto& l : after)
    if (!short_lines({l}).empty()) {
      EXPECT_EQ(l.substr(64, 7), "  0.000") << l;
    }
  EXPECT_EQ(plots(host, at, static_cast<int>(host.lines.size())).size(), 1u);
}

// Log mode, a flat fitness and a restart at generation 2 whose file also sets the generation
// limits: the stop rules are checked at improvements (the restart's first generation is one)
// and at the multiples of PrintInterval of Gen, and they compare NewGen with MinGen and MaxGen.
// The summary reports both counters.
TEST_F(RunSegments, StopChecksFollowGenTheLimitsNewGen) {
  struct Case {
    int maxGen, minGen, gen;
  } cases[] = {
      {30, 0, 40},  // NewGen 29 at Gen 30 is short of 30
      {0, 30, 40},  // so is it of MinGen 30
      {1, 0, 2},    // the improvement at the restart
      {19, 0, 20},
  };
  auto& c = kv::common;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.maxGen) + " " + std::to_string(k.minGen));
    kvtest::run_data(8, 16, 14, 3);
    c.Verbosity = 1;
    c.Gen = 0;
    flat_fitness();
    std::filesystem::remove("Console.txt");
    Update u = Update::current();
    u.targetCoan = 0.25f;
    u.maxGen = k.maxGen;
    u.minGen = k.minGen;
    restart_at_generation_2(u);
    EvolAlgKVcall_(nullptr);
    EXPECT_EQ(c.Gen, k.gen);
    EXPECT_EQ(c.NewGen, k.gen - 1);
    const auto con = kvtest::records("Console.txt");
    int stops = 0;
    for (const auto& r : con)
      if (r.compare(0, 31, "  Stop criterion met at NewGen:") == 0) {
        ++stops;
        EXPECT_EQ(std::stoi(r.substr(32, 8)), k.gen - 1) << r;
      }
    EXPECT_EQ(stops, 1);
    const auto summary = kvtest::records("OutSummary.txt");
    ASSERT_GE(summary.size(), 8u);
    char want[2][64];
    std::snprintf(want[0], sizeof want[0], "%33s%6d", "DE Generations:", k.gen);
    std::snprintf(want[1], sizeof want[1], "%33s%6d", "Generations since last change:", k.gen - 1);
    EXPECT_EQ(summary[6], want[0]);
    EXPECT_EQ(summary[7], want[1]);
  }
}

// The crossover probability falls from 0.2 to 0.125 when the run segment reaches generation
// 250, whatever the generations of the call: from the same population and random state,
// generation 250 of a segment is generation 251's, and not generation 249's.
TEST_F(RunSegments, CrossoverSwitchesAtNewGen250) {
  auto& c = kv::common;
  kv::setupgenelayout();
  kv::RunState st;
  st.pop.create(c.nGenes, 0);
  kv::starting_population(st, false);
  const int n = c.nGenes * kv::kPopSize;
  const std::vector<int> start(st.pop.member(1), st.pop.member(1) + n);
  std::vector<double> startValue;
  for (int i = 1; i <= kv::kPopSize; ++i) startValue.push_back(st.pop.value(i));
  const auto startAborted = st.pop.aborted;
  const kv::RandomState draws = kv::random_state();
  struct After {
    std::vector<int> genes;
    std::vector<double> value;
    std::array<std::uint32_t, 4> draws;
    bool operator==(const After&) const = default;
  };
  auto generation = [&](int newGen) {
    std::copy(start.begin(), start.end(), st.pop.member(1));
    for (int i = 1; i <= kv::kPopSize; ++i) st.pop.value(i) = startValue[i - 1];
    st.pop.aborted = startAborted;
    kv::set_random_state(draws);
    c.ibest = kv::kPopSize;
    c.Gen = 7;  // neither a third nor an eleventh generation
    c.NewGen = newGen;
    kv::one_generation(st);
    After a;
    a.genes.assign(st.pop.member(1), st.pop.member(1) + n);
    for (int i = 1; i <= kv::kPopSize; ++i) a.value.push_back(st.pop.value(i));
    a.draws = kv::random_state().s;
    return a;
  };
  const After g249 = generation(249), g250 = generation(250), g251 = generation(251);
  EXPECT_TRUE(g250 == g251);
  EXPECT_FALSE(g249 == g250);
  EXPECT_NE(g249.draws, g250.draws) << "another crossover probability, another number of draws";
  st.pop.release();
}

// ---- the convergence stop ------------------------------------------------------------------

// A run on a small set, restarted at generation 2 by a weight change, stops by convergence long
// before MaxGen: the report names the run segment's generation of the stop and that of the last
// improvement, which is the NewGen of the last progress row, and its figures are those the rule
// compared.
TEST_F(RunSegments, ConvergenceStopsLongBeforeMaxGenAndReportsTheLastChange) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.Gen = 0;
  fb.MaxGen = 5000;
  fb.MinGen = 20;
  fb.MinGenConv = 30;
  Update u = Update::current();
  u.wt = -30;
  restart_at_generation_2(u);
  EvolAlgKVcall_(nullptr);
  EXPECT_LT(c.Gen, fb.MaxGen / 10);
  EXPECT_EQ(c.NewGen, c.Gen - 1);
  const auto con = kvtest::records("Console.txt");
  int report = -1, lastRow = -1;
  for (int k = 0; k < static_cast<int>(con.size()); ++k) {
    const std::string& r = con[k];
    if (r.compare(0, 31, "  Stop criterion met at NewGen:") == 0) {
      EXPECT_EQ(report, -1) << "one stop";
      report = k;
    }
    // Progress rows of the improvements: Gen, NewGen and the used sires.
    if (report < 0 && r.size() > 19 && r.find_first_not_of(" 0123456789", 1) >= 19 && r[18] != ' ') lastRow = k;
  }
  ASSERT_GE(report, 0);
  ASSERT_GE(lastRow, 0);
  ASSERT_LT(report + 5, static_cast<int>(con.size()));
  const int NG = std::stoi(con[report].substr(32, 8));
  const int rowGen = std::stoi(con[lastRow].substr(1, 7)), rowNewGen = std::stoi(con[lastRow].substr(8, 7));
  EXPECT_EQ(NG, c.NewGen);
  EXPECT_EQ(rowGen, rowNewGen + 1);
  EXPECT_EQ(con[report + 2].substr(0, 32), "          Last solution change: ");
  const int L = std::stoi(con[report + 2].substr(32, 8));
  EXPECT_EQ(L, rowNewGen) << con[lastRow];
  ASSERT_GT(L, 0);
  // The rule: no change for long enough, converged far enough, past MinGenConv.
  const float cf = static_cast<float>(kv::widen(c.NoChangeCriterion) * 0.01 * kv::widen(static_cast<float>(std::sqrt(5000.0))) /
                                      kv::widen(static_cast<float>(std::sqrt(static_cast<double>(L)))));
  EXPECT_GT(NG - L, L * kv::widen(cf));
  EXPECT_GT(NG, fb.MinGenConv);
  EXPECT_GT(std::stod(con[report + 1].substr(32, 8)), c.ConvCriterion);
  char want[64];
  std::snprintf(want, sizeof want, "%8.4f%12s%9.4f%9.4f", 100.0 * (NG - L) / L, "  Criteria:", 100.0 * cf,
                kv::widen(c.NoChangeCriterion));
  EXPECT_EQ(con[report + 3].substr(32, 38), want);
}

}  // namespace
