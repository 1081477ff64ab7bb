// How trials and members rank in the selection and in the best-member scan when plans break a
// hard limit or fail their group repair; the rescoring after a settings change; whole runs in
// which every starting plan breaks a limit.

#include <cmath>
#include <map>
#include <random>

#include "mate_selection/optimiser/evolution.hpp"
#include "mate_selection/optimiser/frontier_construction.hpp"
#include "runtime/numeric.hpp"
#include "optimiser_fixture.hpp"
#include "run_support.hpp"

namespace {

class Ranking : public kvtest::OptimiserTest {};

constexpr double kIllegal = static_cast<double>(kv::IllegalFitness);
const double kNaN = std::nan("");

kv::Standing legal(double v) { return {v, false, false, 0}; }
kv::Standing broken(double offset) { return {kIllegal, false, true, offset}; }
kv::Standing aborted() { return kv::aborted_vector(); }

// A trial against the member it competes with.
TEST_F(Ranking, SelectionOfTrialAgainstMember) {
  struct Case {
    const char* name;
    kv::Standing trial, member;
    bool replaces;
  } cases[] = {
      {"equal values: the trial", legal(5), legal(5), true},
      {"lower value", legal(4), legal(5), false},
      {"higher value", legal(6), legal(5), true},
      {"trial not a number", legal(kNaN), legal(5), true},
      {"member not a number", legal(5), legal(kNaN), true},
      {"aborted against aborted", aborted(), aborted(), true},
      {"aborted against a broken plan of the same value", aborted(), broken(-0.1), false},
      {"aborted against a legal plan below IllegalFitness", aborted(), legal(-1e25), false},
      {"aborted against a legal plan not a number", aborted(), legal(kNaN), false},
      {"broken against aborted", broken(-0.1), aborted(), true},
      {"legal against aborted", legal(-1e25), aborted(), true},
      {"broken, less coancestry", broken(-0.1), broken(-0.2), true},
      {"broken, more coancestry", broken(-0.2), broken(-0.1), false},
      {"broken, equal offsets: the trial", broken(-0.2), broken(-0.2), true},
      {"broken against legal", broken(-0.1), legal(3), false},
      {"legal against broken", legal(3), broken(-0.1), true},
      {"broken of a higher value but more coancestry", {kIllegal + 1e5, false, true, -0.2}, broken(-0.1), false},
  };
  for (const auto& k : cases) EXPECT_EQ(kv::replaces(k.trial, k.member), k.replaces) << k.name;
}

// The best member among 50 standings (members not listed hold `rest`), from a stale ibest.
TEST_F(Ranking, BestMemberScan) {
  struct Case {
    const char* name;
    kv::Standing rest;
    std::vector<std::pair<int, kv::Standing>> members;
    int best;
  } cases[] = {
      {"equal values: the last", legal(1), {}, 50},
      {"highest value", legal(1), {{17, legal(2)}, {30, legal(1.5)}}, 17},
      {"equal broken plans: the last", broken(-0.3), {}, 50},
      {"least coancestry among broken plans", broken(-0.3), {{12, broken(-0.1)}, {40, broken(-0.2)}}, 12},
      {"equal offsets: the later", broken(-0.3), {{12, broken(-0.1)}, {40, broken(-0.1)}}, 40},
      {"a legal plan above broken ones", broken(-0.3), {{12, broken(-0.1)}, {9, legal(-5)}}, 9},
      {"broken plans above aborted ones", aborted(), {{3, broken(-0.3)}, {4, broken(-0.2)}, {5, broken(-0.25)}}, 4},
      {"a legal plan below IllegalFitness above aborted ones", aborted(), {{8, legal(-1e25)}}, 8},
      {"a repaired plan not a number above aborted ones", aborted(), {{3, legal(kNaN)}}, 3},
      {"repaired plans not a number before the aborted ones: the last of them", aborted(),
       {{1, legal(kNaN)}, {2, legal(kNaN)}, {3, legal(kNaN)}}, 3},
      {"all aborted: the last", aborted(), {}, 50},
      {"nothing compares: the best stays", legal(kNaN), {}, 7},
  };
  for (const auto& k : cases) {
    kv::Population p;
    p.create(1, 0);
    for (int i = 1; i <= kv::kPopSize; ++i) p.set_standing(i, k.rest);
    for (const auto& [i, s] : k.members) p.set_standing(i, s);
    kv::common.ibest = 7;
    kv::best_member(p);
    EXPECT_EQ(kv::common.ibest, k.best) << k.name;
    if (k.best != 7) {
      EXPECT_EQ(std::isnan(kv::common.BestFitness), std::isnan(p.value(k.best))) << k.name;
      if (!std::isnan(p.value(k.best))) {
        EXPECT_EQ(kv::common.BestFitness, p.value(k.best)) << k.name;
      }
    }
    p.release();
  }
}

// Two male groups of three sires (maxuse 4) and twelve dams (maxuse 2) for twelve matings;
// female group 1 (dams 1..6) may only be mated by male group 1, female group 2 by male group 2.
// Male group 1 takes at most 7 matings, so a vector that gives female group 1 more matings
// fails its repair. No plan reaches the coancestry target of strategy 1: every repaired plan
// breaks it, and its fitness rounds to that of an aborted vector. At Verbosity 0 the run ends
// at MaxGen.
void tight_groups(unsigned seed) {
  kvtest::run_data(6, 12, 12, seed);
  auto& c = kv::common;
  for (int f = 1; f <= 12; ++f) c.maxuse(6 + f) = 2;
  kvtest::make_groups(2, 2, {1, 1, 1, 2, 2, 2}, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}, {{1, 0}, {0, 1}});
  c.MaxuseMaleGroup(1) = 7;
  c.BalanceStrategy = 1;
  c.TargetCoancestry = -1;
  c.Verbosity = 0;
  c.PrintInterval = 10;
  kv::frontb.MinGen = 5;
  kv::frontb.MaxGen = 40;
}

// Matings per animal in "OutMatingsDLL.txt" (sire and dam identifiers first).
std::map<int, int> printed_uses() {
  std::map<int, int> n;
  const auto rows = kvtest::records("OutMatingsDLL.txt");
  for (size_t r = 1; r < rows.size(); ++r) {
    int sire = 0, dam = 0;
    if (std::sscanf(rows[r].c_str(), "%d %d", &sire, &dam) != 2) break;
    n[sire] += 1;
    n[dam] += 1;
  }
  return n;
}

// Runs on seeds 1..12 end with a printed plan that keeps the group limits, never with the
// abort-ratio failure (which the ranking by value alone gave on 3 of these seeds, at abort
// ratios of about 0.15).
TEST_F(Ranking, AbortedVectorsNeverDisplaceARepairedPlan) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::filesystem::remove("OutMatingsDLL.txt");
    tight_groups(seed);
    kv::random_seed_all(static_cast<int>(seed));
    EXPECT_EQ(kvtest::main_run_in_child(), 0) << kvtest::slurp("ErrorMessage.txt");
    const auto uses = printed_uses();
    int group1 = 0, rows = 0;
    for (const auto& [animal, n] : uses) {
      if (animal <= 3) group1 += n;
      if (animal > 6) rows += n;
      EXPECT_LE(n, animal <= 6 ? 4 : 2) << "animal " << animal;
    }
    EXPECT_EQ(rows, 12);
    EXPECT_LE(group1, 7);
  }
}

// A settings change to a coancestry limit that no plan keeps rescores every repaired member as
// a plan that breaks it, with its own offset; aborted members stay as they were; a change back
// to strategy 0 makes the plans legal again.
TEST_F(Ranking, RescoringAfterASettingsChangeRanksTheMembersAgain) {
  auto& c = kv::common;
  tight_groups(3);
  c.BalanceStrategy = 0;
  c.MaxFThreshold = 0.01f;
  c.MaxFWeight = -0.5f;
  kv::RunState st;
  kv::setupgenelayout();
  st.pop.create(c.nGenes, static_cast<int>(c.GrpGrpTargetMatings.size()));
  kv::starting_population(st, false);
  kv::reset_history(st);
  std::vector<bool> aborted(kv::kPopSize + 1);
  int nAborted = 0;
  for (int i = 1; i <= kv::kPopSize; ++i) {
    aborted[i] = st.pop.aborted[i];
    nAborted += aborted[i];
    ASSERT_FALSE(st.pop.broken[i]);
  }
  ASSERT_GT(nAborted, 0);
  ASSERT_LT(nAborted, kv::kPopSize);
  for (int strategy : {1, 0}) {
    SCOPED_TRACE("strategy " + std::to_string(strategy));
    kvtest::Update u = kvtest::Update::current();
    u.strategy = strategy;
    u.targetCoan = -1;
    u.wtMeanF = strategy == 1 ? -2.0f : -3.0f;
    u.drop();
    kv::handshake(st);
    ASSERT_EQ(c.BalanceStrategy, strategy);
    for (int i = 1; i <= kv::kPopSize; ++i) {
      ASSERT_EQ(st.pop.aborted[i], aborted[i]) << "member " << i;
      if (aborted[i]) {
        EXPECT_FALSE(st.pop.broken[i]) << "member " << i;
        EXPECT_EQ(st.pop.value(i), kIllegal) << "member " << i;
        continue;
      }
      st.pop.restore_targets(i);
      EXPECT_EQ(st.pop.value(i), kv::criterion(1, st.pop.member_view(i))) << "member " << i;
      EXPECT_EQ(st.pop.broken[i], strategy == 1) << "member " << i;
      double offset = 0;
      if (strategy == 1) {
        offset = -0.5 * static_cast<double>(c.xAx);
        offset += -2.0 * c.MeanF;
        offset += -0.5 * static_cast<double>(c.FExcess);
      }
      EXPECT_EQ(st.pop.offset[i], offset) << "member " << i;
    }
  }
}

// x'Ax of the printed plan from the stored relationships as a dense matrix.
double printed_xax(const std::map<int, int>& uses) {
  const auto& c = kv::common;
  const int n = c.nCands;
  std::vector<double> A(static_cast<size_t>(n + 1) * (n + 1), 0.0);
  for (long long k = 1; k <= c.nOffDiag; ++k) {
    A[c.ix(k) * (n + 1) + c.jx(k)] = c.DenseNRM(k);
    A[c.jx(k) * (n + 1) + c.ix(k)] = c.DenseNRM(k);
  }
  for (int i = 1; i <= n; ++i) A[i * (n + 1) + i] = c.DenseNRM(c.nOffDiag + i);
  std::vector<double> x(n + 1, 0.0);
  for (const auto& [animal, u] : uses) x[animal] = u / (2.0 * c.Matings);  // candidate = animal here
  double s = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) s += x[i] * A[i * (n + 1) + j] * x[j];
  return s;
}

// Strategy 1 with a coancestry limit 5 % of the frontier's coancestry range above its
// minimum-coancestry end, below every member of the starting population: the plans that break
// it are ranked by their coancestry, and the run ends with a plan that keeps it.
TEST_F(Ranking, PlansThatBreakTheCoancestryLimitAreDrawnTowardsIt) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  kvtest::run_data(20, 60, 60, 3);
  c.passedorder.allocate(0, c.nAnimals);
  c.Coan_Cands.allocate(0, c.nCands);
  c.GroupMatings.allocate(1, 1);
  c.GroupMatings(1) = c.Matings;
  c.Verbosity = 0;
  c.FrontStepDeg = 90;
  fb.FrontGens0 = fb.FrontGens90 = 300;
  kv::build_frontier(nullptr);
  c.BalanceStrategy = 1;
  c.TargetCoancestry = 0.5f * (c.FrAxLo + 0.05f * (c.FrAxHi - c.FrAxLo));
  fb.MinGen = fb.MaxGen = 300;

  kv::random_seed_all(5);
  {
    kv::RunState st;
    kv::setupgenelayout();
    st.pop.create(c.nGenes, 0);
    kv::starting_population(st, false);
    for (int i = 1; i <= kv::kPopSize; ++i) ASSERT_TRUE(st.pop.broken[i]) << "member " << i;
    st.pop.release();
  }
  kv::random_seed_all(5);
  kv::evolalgkv(nullptr);
  EXPECT_FALSE(kv::breaks_hard_limit(c.BestFitness)) << c.BestFitness;
  const auto uses = printed_uses();
  EXPECT_LE(0.5 * printed_xax(uses), c.TargetCoancestry);
  EXPECT_EQ(0.5f * c.xAx, kv::f4(0.5 * printed_xax(uses)));
}

}  // namespace
