// Fitness of a plan: gain, both coancestry methods, the frontier angle, every balance strategy
// with its limits, the progeny-inbreeding terms, the distribution controls and the plan
// statistics.
#include <cmath>
#include <algorithm>
#include <random>

#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "optimiser/optimiser_fixture.hpp"

namespace {

using kvtest::Genes;

// Founders 1, 2, 3; sires 4 = (1, 2) and 5 = (1, 3); dams 6 = (1, 2), 7 = (?, 3) and 8.
// Relationships: 4-5 0.25, 4-6 0.5, 5-6 0.25, 5-7 0.25, none inbred.
// Plan: sire uses (2, 1), dam uses (1, 1, 1), keys (10, 30, 20): matings (4, 6), (5, 7), (4, 8).
void two_sires_three_dams() {
  kvtest::make_candidates(2, 3, 3);
  auto& c = kv::common;
  c.nAnimals = c.nAnimalsHost = 8;
  c.mcand(1) = 4;
  c.mcand(2) = 5;
  c.fcand(1) = 6;
  c.fcand(2) = 7;
  c.fcand(3) = 8;
  const float merit[] = {10, 20, 4, 6, 8};
  for (int k = 1; k <= 5; ++k) c.Gcand(k) = merit[k - 1];
  c.DenseNRM.deallocate();
  c.ix.deallocate();
  c.jx.deallocate();
  c.DenseNRM.allocate(1, 9);
  c.ix.allocate(1, 9);
  c.jx.allocate(1, 9);
  const int I[] = {1, 1, 2, 2}, J[] = {2, 3, 3, 4};
  const float A[] = {0.25f, 0.5f, 0.25f, 0.25f};
  for (int k = 1; k <= 4; ++k) {
    c.ix(k) = I[k - 1];
    c.jx(k) = J[k - 1];
    c.DenseNRM(k) = A[k - 1];
  }
  c.nOffDiag = 4;
  for (int k = 5; k <= 9; ++k) c.DenseNRM(k) = 1.0f;
  c.candNRM_MxF(1, 1) = 0.5f;
  c.candNRM_MxF(2, 1) = 0.25f;
  c.candNRM_MxF(2, 2) = 0.25f;
  c.seqsireFewGens.allocate(0, 8);
  c.seqdamFewGens.allocate(0, 8);
  const int sire[] = {0, 0, 0, 0, 1, 1, 1, 0, 0}, dam[] = {0, 0, 0, 0, 2, 3, 2, 3, 0};
  for (int a = 0; a <= 8; ++a) {
    c.seqsireFewGens(a) = sire[a];
    c.seqdamFewGens(a) = dam[a];
  }
  c.d.allocate(0, 8);
  const float d[] = {0, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.75f, 1};
  for (int a = 0; a <= 8; ++a) c.d(a) = d[a];
  c.nProg.allocate(0, 8);
  c.ProgPoint.allocate(0, 8);
  c.ProgVector.allocate(0, 16);
  c.nProg(1) = 3;
  c.nProg(2) = 2;
  c.nProg(3) = 2;
  c.ProgPoint(1) = 1;
  c.ProgPoint(2) = 4;
  c.ProgPoint(3) = 6;
  const int prog[] = {4, 5, 6, 4, 6, 5, 7};
  for (int k = 1; k <= 7; ++k) c.ProgVector(k) = prog[k - 1];
  // Box and targets.
  c.FrGLo = 5;
  c.FrGHi = 15;
  c.FrAxLo = 0.2f;
  c.FrAxHi = 0.5f;
  c.NewAxLo = c.NewGLo = c.NewGHi = c.NewAxHi = -7;
  c.InFrontier = 1;
}

Genes plan_genes() { return Genes({2, 1, 1, 1, 1, 10, 30, 20}); }

class Fitness : public kvtest::OptimiserTest {
 protected:
  void SetUp() override {
    OptimiserTest::SetUp();
    two_sires_three_dams();
  }
  double score(int strategy, int flag = 1) {
    kv::common.BalanceStrategy = strategy;
    Genes g = plan_genes();
    return kv::criterion(flag, g.view());
  }
};

const double kXG = static_cast<float>(58.0 / 6.0);
const double kXAx = static_cast<float>(1.0 / 3.0);

TEST_F(Fitness, GainAndCoancestryOfTheHandPlan) {
  auto& c = kv::common;
  score(-3);
  EXPECT_EQ(c.Selsire(1), 1);
  EXPECT_EQ(c.Seldam(1), 1);
  EXPECT_EQ(c.Selsire(2), 2);
  EXPECT_EQ(c.Selsire(3), 1);
  EXPECT_EQ(c.xG, static_cast<float>(kXG));
  EXPECT_EQ(c.xAx, static_cast<float>(kXAx));
  const float stored = c.xAx;
  c.xAxMethod = 1;
  score(-3);
  EXPECT_NEAR(c.xAx, stored, 2e-7);
  c.xAxMethod = 2;
  score(-3);
  EXPECT_EQ(c.xAx, 0.0f);
}

// x'Ax by both methods against the relationship matrix of a random pedigree computed by the
// tabular method.
TEST_F(Fitness, BothCoancestryMethodsAgreeWithTheTabularMatrix) {
  std::mt19937 gen(5);
  for (int trial = 0; trial < 20; ++trial) {
    kv::release_shared_arrays();
    const int n = 40, nM = 6, nF = 8, M = 12;
    kvtest::make_candidates(nM, nF, M);
    auto& c = kv::common;
    c.nAnimals = c.nAnimalsHost = n;
    std::vector<int> s(n + 1), d(n + 1);
    for (int a = 1; a <= n; ++a) {
      s[a] = a > 5 && gen() % 4 ? 1 + static_cast<int>(gen() % (a - 1)) : 0;
      d[a] = a > 5 && gen() % 4 ? 1 + static_cast<int>(gen() % (a - 1)) : 0;
    }
    std::vector<std::vector<double>> A(n + 1, std::vector<double>(n + 1, 0));
    for (int a = 1; a <= n; ++a) {
      for (int b = 1; b < a; ++b) A[a][b] = A[b][a] = 0.5 * (A[b][s[a]] + A[b][d[a]]);
      A[a][a] = 1 + 0.5 * A[s[a]][d[a]];
    }
    // Candidates: the last animals, males then females.
    for (int m = 1; m <= nM; ++m) c.mcand(m) = n - nM - nF + m;
    for (int f = 1; f <= nF; ++f) c.fcand(f) = n - nF + f;
    auto animal = [&](int k) { return k <= nM ? c.mcand(k) : c.fcand(k - nM); };
    const int nC = nM + nF;
    c.DenseNRM.deallocate();
    c.ix.deallocate();
    c.jx.deallocate();
    c.DenseNRM.allocate(1, nC * nC);
    c.ix.allocate(1, nC * nC);
    c.jx.allocate(1, nC * nC);
    long long k = 0;
    for (int i = 1; i <= nC; ++i)
      for (int j = i + 1; j <= nC; ++j) {
        const double r = A[animal(i)][animal(j)];
        if (r <= 0) continue;
        ++k;
        c.ix(k) = i;
        c.jx(k) = j;
        c.DenseNRM(k) = static_cast<float>(r);
      }
    c.nOffDiag = k;
    for (int i = 1; i <= nC; ++i) c.DenseNRM(k + i) = static_cast<float>(A[animal(i)][animal(i)]);
    // Truncated pedigree = whole pedigree, with its progeny lists and sampling terms.
    c.seqsireFewGens.allocate(0, n);
    c.seqdamFewGens.allocate(0, n);
    c.nProg.allocate(0, n);
    c.ProgPoint.allocate(0, n);
    c.ProgVector.allocate(0, 2 * n);
    c.d.allocate(0, n);
    int pos = 1;
    for (int p = 1; p <= n; ++p) {
      c.seqsireFewGens(p) = s[p];
      c.seqdamFewGens(p) = d[p];
      int cnt = 0;
      for (int j = 1; j <= n; ++j) cnt += s[j] == p;
      for (int j = 1; j <= n; ++j) cnt += d[j] == p;
      c.nProg(p) = cnt;
      if (cnt > 0) c.ProgPoint(p) = pos;
      for (int j = 1; j <= n; ++j)
        if (s[j] == p) c.ProgVector(pos++) = j;
      for (int j = 1; j <= n; ++j)
        if (d[j] == p) c.ProgVector(pos++) = j;
      const double Fs = s[p] ? A[s[p]][s[p]] - 1 : -1, Fd = d[p] ? A[d[p]][d[p]] - 1 : -1;
      c.d(p) = static_cast<float>(1 - 0.25 * (1 + Fs) - 0.25 * (1 + Fd));
    }
    for (int i = 1; i <= nC; ++i) c.nUSE(i) = 0;
    for (int j = 0; j < M; ++j) c.nUSE(1 + gen() % nM) += 1;
    for (int j = 0; j < M; ++j) c.nUSE(nM + 1 + gen() % nF) += 1;
    double want = 0;
    for (int i = 1; i <= nC; ++i)
      for (int j = 1; j <= nC; ++j) want += c.nUSE(i) * c.nUSE(j) * A[animal(i)][animal(j)];
    want /= (2.0 * M) * (2.0 * M);
    c.xAxMethod = 0;
    kv::plan_gain_and_coancestry();
    EXPECT_NEAR(c.xAx, want, 1e-6) << "trial " << trial;
    c.xAxMethod = 1;
    kv::plan_gain_and_coancestry();
    EXPECT_NEAR(c.xAx, want, 1e-6) << "trial " << trial;
  }
}

// The candidate pairs as the stored relationships, in the order given, with relationships of
// 0 to 0.6 and diagonals of 1 to 1.15 drawn from gen. Returns the number of pairs.
long long store_pairs(const std::vector<std::pair<int, int>>& pairs, std::mt19937& gen) {
  auto& c = kv::common;
  const int nC = c.nCands;
  const long long n = static_cast<long long>(pairs.size());
  c.DenseNRM.deallocate();
  c.ix.deallocate();
  c.jx.deallocate();
  c.DenseNRM.allocate(1, n + nC);
  c.ix.allocate(1, n + nC);
  c.jx.allocate(1, n + nC);
  std::uniform_real_distribution<float> rel(0.0f, 0.6f);
  for (long long k = 1; k <= n; ++k) {
    c.ix(k) = pairs[k - 1].first;
    c.jx(k) = pairs[k - 1].second;
    c.DenseNRM(k) = rel(gen);
  }
  c.nOffDiag = n;
  for (int i = 1; i <= nC; ++i) c.DenseNRM(n + i) = 1 + rel(gen) / 4;
  return n;
}

TEST_F(Fitness, StoredListSumMatchesTheLiteralSumInRowOrderAndOtherwise) {
  std::mt19937 gen(9);
  for (int trial = 0; trial < 40; ++trial) {
    kv::release_shared_arrays();
    const int nM = 30, nF = 50, M = 60, nC = nM + nF;
    kvtest::make_candidates(nM, nF, M);
    auto& c = kv::common;
    std::vector<std::pair<int, int>> pairs;
    for (int i = 1; i <= nC; ++i)
      for (int j = i + 1; j <= nC; ++j)
        if (gen() % 3 == 0) pairs.emplace_back(i, j);
    if (trial % 2) std::shuffle(pairs.begin(), pairs.end(), gen);
    store_pairs(pairs, gen);
    for (int rep = 0; rep < 5; ++rep) {
      for (int i = 1; i <= nC; ++i) c.nUSE(i) = gen() % 3 == 0 ? static_cast<int>(gen() % 7) : 0;
      kv::plan_gain_and_coancestry();
      EXPECT_EQ(c.xAx, kvtest::xax_literal()) << "trial " << trial << " rep " << rep;
    }
  }
}

// Uses of one sex for `plans` plans, each plan's uses adding up to `total`. Candidates take one
// of three kinds: unused by every plan, the same use in every plan, or a use of their own in
// each plan; the last candidate of the sex takes what the others leave.
std::vector<std::vector<int>> plan_uses(std::mt19937& gen, int n, int plans, int total, int maxEach) {
  std::vector<int> kind(n), same(n);
  for (int k = 0; k < n; ++k) {
    kind[k] = static_cast<int>(gen() % 3);
    same[k] = 1 + static_cast<int>(gen() % maxEach);
  }
  std::vector<std::vector<int>> u(plans, std::vector<int>(n, 0));
  for (int t = 0; t < plans; ++t) {
    int left = total;
    for (int k = 0; k + 1 < n; ++k) {
      int x = kind[k] == 0 ? 0 : kind[k] == 1 ? same[k] : static_cast<int>(gen() % (maxEach + 1));
      x = std::min(x, left);
      u[t][k] = x;
      left -= x;
    }
    u[t][n - 1] = left;
  }
  return u;
}

// The coancestry of many plans summed in one pass over the stored relationships equals each
// plan's own sum, and their fitness that of criterion, bit for bit: lists held row by row with
// every pair or with pairs missing, lists in another order, dams used once in every plan or
// not, candidates used alike by every plan or by one plan, uses up to 40, from 1 to 52 plans,
// and a relationship that is not finite.
TEST_F(Fitness, StagedCoancestryMatchesEachPlansOwnSum) {
  std::mt19937 gen(21);
  const int planCounts[] = {1, 3, 7, 16, 50, 52};
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    kv::release_shared_arrays();
    const int nM = 2 + static_cast<int>(gen() % 30), nF = 2 + static_cast<int>(gen() % 40);
    const bool damsOnce = trial % 2 == 0;
    const int M = damsOnce ? nF : nF + static_cast<int>(gen() % 20);
    kvtest::make_candidates(nM, nF, M, M);
    auto& c = kv::common;
    const int nC = c.nCands;
    const int order = trial % 5;  // 0, 1 complete rows; 2 pairs missing; 3 shuffled; 4 rows reversed
    std::vector<std::pair<int, int>> pairs;
    for (int i = 1; i <= nC; ++i)
      for (int j = i + 1; j <= nC; ++j)
        if (order != 2 || gen() % 5 != 0) pairs.emplace_back(i, j);
    if (order == 3) std::shuffle(pairs.begin(), pairs.end(), gen);
    if (order == 4) std::sort(pairs.begin(), pairs.end(), [](auto x, auto y) { return x.first != y.first ? x.first < y.first : x.second > y.second; });
    const long long n = store_pairs(pairs, gen);
    const bool finite = !(trial % 12 == 11 && n > 0);
    // A relationship that is not finite: between two sires, or anywhere.
    if (!finite) {
      long long k = 1 + static_cast<long long>(gen() % n);
      for (long long q = 1; q <= n && trial % 24 == 11; ++q)
        if (c.jx(q) <= nM) k = q;
      c.DenseNRM(k) = trial % 24 == 11 ? INFINITY : NAN;
    }
    c.WtProgenyMeanF = -2;
    c.InFrontier = 0;

    const int plans = planCounts[trial % 6];
    const int maxEach = trial % 3 == 0 ? 40 : 4;
    auto male = plan_uses(gen, nM, plans, M, maxEach);
    auto female = damsOnce ? std::vector<std::vector<int>>(plans, std::vector<int>(nF, 1)) : plan_uses(gen, nF, plans, M, 3);
    std::vector<Genes> genes;
    for (int t = 0; t < plans; ++t) {
      std::vector<int> g(male[t]);
      g.insert(g.end(), female[t].begin(), female[t].end());
      for (int k = 0; k < M; ++k) g.push_back(static_cast<int>(gen() % 100000000));
      genes.emplace_back(g);
    }
    // The pass four plans a step and, where the processor takes them, eight.
    for (const bool narrow : {true, false}) {
      SCOPED_TRACE(narrow ? "four plans a step" : "eight plans a step where taken");
      kv::opt_work.staged.narrow = narrow;
      kv::stage_begin();
      for (auto& g : genes) kv::stage_plan(g.view());
      kv::staged_coancestry();
      std::vector<double> F(plans);
      std::vector<float> xAx(plans);
      for (int t = 0; t < plans; ++t) {
        F[t] = kv::finish_plan(t);
        xAx[t] = c.xAx;
      }
      for (int t = 0; t < plans; ++t) {
        SCOPED_TRACE("plan " + std::to_string(t));
        const double want = kv::criterion(1, genes[t].view());
        if (finite) {
          EXPECT_EQ(c.xAx, kvtest::xax_literal()) << "the one-plan sum is the literal sum";
        }
        // Equal, or both not a number.
        EXPECT_TRUE(xAx[t] == c.xAx || (std::isnan(xAx[t]) && std::isnan(c.xAx))) << xAx[t] << " " << c.xAx;
        EXPECT_TRUE(F[t] == want || (std::isnan(F[t]) && std::isnan(want))) << F[t] << " " << want;
      }
    }
    kv::opt_work.staged.narrow = false;
  }
}

// With the indirect coancestry method, or none, the staged plans take their coancestry one by
// one at staging: the same fitness and statistics as criterion, in and outside the frontier.
TEST_F(Fitness, StagedPlansWithTheOtherCoancestryMethods) {
  auto& c = kv::common;
  c.BalanceStrategy = 0;
  c.WtCoancestry = -3;
  c.WtProgenyMeanF = -2;
  Genes a({2, 1, 1, 1, 1, 10, 30, 20}), b({1, 2, 1, 1, 1, 30, 10, 20}), d({3, 0, 1, 1, 1, 5, 6, 7});
  for (int method : {1, 2, 0}) {
    for (int frontier : {0, 1}) {
      SCOPED_TRACE("method " + std::to_string(method) + " frontier " + std::to_string(frontier));
      c.xAxMethod = method;
      c.InFrontier = frontier;
      c.MeanF = -1;
      kv::stage_begin();
      for (Genes* g : {&a, &b, &d}) kv::stage_plan(g->view());
      kv::staged_coancestry();
      int t = 0;
      for (Genes* g : {&a, &b, &d}) {
        const double F = kv::finish_plan(t++);
        const float xAx = c.xAx, meanF = c.MeanF;
        EXPECT_EQ(F, kv::criterion(1, g->view()));
        EXPECT_EQ(xAx, c.xAx);
        EXPECT_EQ(meanF, c.MeanF);
      }
    }
  }
  c.InFrontier = 1;
}

TEST_F(Fitness, EveryBalanceStrategy) {
  auto& c = kv::common;
  c.WtCoancestry = -10;
  c.TargetCoancestry = 0.5f;
  c.PointG = 12;
  c.PointAx = 0.25f;
  const double half = 0.5 * kXAx;
  const double dG = 10, dA = static_cast<double>(0.5f) - static_cast<double>(0.2f);
  const double A = (static_cast<double>(0.5f) - kXAx) / dA, B = (kXG - 5) / dG;
  const double deg = static_cast<float>(static_cast<double>(57.2957726f) * std::atan(A / B));
  score(-3);
  EXPECT_EQ(c.Deg, static_cast<float>(deg));
  EXPECT_NEAR(deg, 49.97, 0.01);

  auto t_of = [](double target) { return target * static_cast<double>(0.0174532942f); };
  auto g_term = [&](double target) { return (kXG - 5) / (std::cos(t_of(target)) * dG); };
  auto h_term = [&](double target) { return (static_cast<double>(0.2f) - kXAx) / (std::sin(t_of(target)) * dA); };
  auto proj = [&](double target) {
    const double t = t_of(target);
    double T = static_cast<float>(std::tan(t));
    if (std::fabs(target) < 1e-6) T = static_cast<float>(std::tan(static_cast<double>(1.7453294E-8f)));
    const double r = dG * T / (dA / 2), s = -(1 / T) * dG / (dA / 2);
    const double b1 = kXG - r * half, b2 = 5 - s * static_cast<double>(0.5f) / 2;
    const double X = (b1 - b2) / (s - r), Y = s * X + b2;
    return (Y - 5) / (std::cos(t) * dG);
  };
  const double illegal = static_cast<double>(kv::IllegalFitness) - half;

  struct Case {
    int strategy;
    double target, targetCoan;
    int flag;
    double want;
  };
  const double u2 = 1 + 100 * (half - static_cast<double>(0.1f)) / (dA / 2);
  const double u4 = deg - 50 + 2;
  const double a6 = std::fabs(deg - 20);
  const std::vector<Case> cases = {
      {-3, 0, 0.5, 1, kXG},
      {-2, 0, 0.5, 1, -half},
      {-1, 0, 0.5, 1, -std::pow((12 - kXG) / dG, 2) - std::pow((static_cast<double>(0.25f) - kXAx) / dA, 2)},
      {0, 0, 0.5, 1, kXG - 10 * half},
      {1, 30, 0.5, 1, g_term(30)},
      {1, 30, 0.1, 1, illegal},
      {1, 30, 0.1, 0, g_term(30)},
      {2, 30, 0.1, 1, g_term(30) - (0.005 / static_cast<float>(std::cos(t_of(30)))) * (u2 * u2)},
      {2, 30, 0.1, 0, g_term(30)},
      {3, 30, 0.5, 1, g_term(30)},
      {3, 46, 0.5, 1, illegal},
      {3, 46, 0.5, 0, h_term(46)},
      {3, 60, 0.5, 1, h_term(60)},
      {4, 40, 0.5, 1, g_term(40)},
      {4, 50, 0.5, 1, h_term(50) - (0.01 / static_cast<float>(std::sin(t_of(50)))) * (u4 * u4)},
      {4, 50, 0.5, 0, h_term(50)},
      {5, 30, 0.5, 1, proj(30)},
      {5, 0, 0.5, 1, proj(0)},
      {6, 20, 0.5, 1, proj(20) - 0.001 * ((a6 - 5) * static_cast<float>(std::sqrt(a6 - 5)))},
      {6, 20, 0.5, 0, proj(20)},
      {6, 48, 0.5, 1, proj(48)},
      {-4, 0, 0.5, 1, 0},
      {9, 30, 0.5, 1, proj(30)},
  };
  for (const auto& cs : cases) {
    c.TargetDegrees = static_cast<float>(cs.target);
    c.TargetCoancestry = static_cast<float>(cs.targetCoan);
    // flag 0 scores the plan left by the last allocation
    if (cs.flag == 0) score(cs.strategy, 1);
    const double F = score(cs.strategy, cs.flag);
    EXPECT_TRUE(std::isfinite(F));
    EXPECT_NEAR(F, cs.want, std::fabs(cs.want) * 1e-12 + 1e-12)
        << "strategy " << cs.strategy << " target " << cs.target << " flag " << cs.flag;
  }
}

// The same plan under two boxes, one that puts it at about 50 degrees and one at about 20, and
// targets on both sides of its angle, below and above 45 degrees: every limit and penalty of
// strategies 2 to 4 is met from both sides. Expectations follow the table of terms literally.
TEST_F(Fitness, StrategiesOnBothSidesOfTheTargetAngle) {
  auto& c = kv::common;
  const double xG = kXG, half = 0.5 * kXAx;
  struct Box {
    float axHi;
    double approxDeg;
  } boxes[] = {{0.5f, 49.97}, {0.36f, 19.65}};
  for (const auto& box : boxes) {
    c.FrAxHi = box.axHi;
    const double gLo = 5, dG = 10, axLo = static_cast<double>(0.2f), axHi = static_cast<double>(box.axHi);
    const double dA = axHi - axLo;
    const double deg =
        static_cast<float>(static_cast<double>(57.2957726f) * std::atan(((axHi - kXAx) / dA) / ((xG - gLo) / dG)));
    ASSERT_NEAR(deg, box.approxDeg, 0.05);
    const double illegal = static_cast<double>(kv::IllegalFitness) - half;
    auto t_of = [](double target) { return target * static_cast<double>(0.0174532942f); };
    auto g = [&](double target) { return (xG - gLo) / (std::cos(t_of(target)) * dG); };
    auto h = [&](double target) { return (axLo - kXAx) / (std::sin(t_of(target)) * dA); };
    auto cos4 = [&](double target) { return static_cast<double>(static_cast<float>(std::cos(t_of(target)))); };
    auto sin4 = [&](double target) { return static_cast<double>(static_cast<float>(std::sin(t_of(target)))); };
    auto s2 = [&](double target, double targetCoan) {
      const double u = 1 + 100 * (half - targetCoan) / (dA / 2);
      return g(target) - (u > 0 ? (0.005 / cos4(target)) * (u * u) : 0.0);
    };
    auto s3 = [&](double target) {
      if (target <= 45) return deg < target ? illegal : g(target);
      return deg > target ? illegal : h(target);
    };
    auto s4 = [&](double target) {
      if (target <= 45) {
        const double u = target - deg + 2;
        return g(target) - (u > 0 ? (0.01 / cos4(target)) * (u * u) : 0.0);
      }
      const double u = deg - target + 2;
      return h(target) - (u > 0 ? (0.01 / sin4(target)) * (u * u) : 0.0);
    };
    struct Case {
      int strategy;
      double target, targetCoan;
      double want;
    };
    std::vector<Case> cases;
    // Targets below and above the plan's angle, on each side of 45 degrees where possible.
    for (double target : {deg - 12, deg - 1, deg + 1, deg + 12, 44.0, 46.0, 70.0, 10.0}) {
      cases.push_back({3, target, 0.5, s3(target)});
      cases.push_back({4, target, 0.5, s4(target)});
    }
    for (double targetCoan : {0.05, 0.15, 0.5}) cases.push_back({2, 30, targetCoan, s2(30, targetCoan)});
    for (const auto& k : cases) {
      c.TargetDegrees = static_cast<float>(k.target);
      c.TargetCoancestry = static_cast<float>(k.targetCoan);
      // Targets held as 4-byte reals, as the settings are.
      const double target = c.TargetDegrees;
      double want = k.want;
      if (k.strategy == 3) want = s3(target);
      if (k.strategy == 4) want = s4(target);
      if (k.strategy == 2) want = s2(target, static_cast<double>(c.TargetCoancestry));
      const double F = score(k.strategy);
      EXPECT_NEAR(F, want, std::fabs(want) * 1e-12 + 1e-12)
          << "box " << box.axHi << " strategy " << k.strategy << " target " << target << " coancestry " << k.targetCoan;
    }
  }
}

// The soft penalties weigh the square (or the power 1.5) as a whole, and strategy 0 adds its
// two terms one after the other: checked bit for bit over a range of targets.
TEST_F(Fitness, SoftPenaltiesAndTermsInTheirOrder) {
  auto& c = kv::common;
  const double half = 0.5 * kXAx;
  const double dG = 10, dA = static_cast<double>(0.5f) - static_cast<double>(0.2f);
  score(-3);
  const double deg = c.Deg;
  auto t_of = [](double target) { return target * static_cast<double>(0.0174532942f); };
  auto g_term = [&](double target) { return (kXG - 5) / (std::cos(t_of(target)) * dG); };
  auto h_term = [&](double target) { return (static_cast<double>(0.2f) - kXAx) / (std::sin(t_of(target)) * dA); };
  auto proj = [&](double target) {
    const double t = t_of(target);
    const double T = static_cast<float>(std::tan(t));
    const double r = dG * T / (dA / 2), s = -(1 / T) * dG / (dA / 2);
    const double b1 = kXG - r * half, b2 = 5 - s * (static_cast<double>(0.5f) / 2);
    const double X = (b1 - b2) / (s - r), Y = s * X + b2;
    return (Y - 5) / (std::cos(t) * dG);
  };
  for (int k = 0; k < 40; ++k) {
    const float coan = 0.05f + 0.001f * k;
    c.TargetCoancestry = coan;
    c.TargetDegrees = 30;
    const double u2 = 1 + 100 * (half - static_cast<double>(coan)) / (dA / 2);
    const double cos2 = static_cast<float>(std::cos(t_of(30)));
    EXPECT_EQ(score(2), g_term(30) - (0.005 / cos2) * (u2 * u2)) << coan;
  }
  for (int target = 1; target <= 89; ++target) {
    c.TargetDegrees = static_cast<float>(target);
    const double t = t_of(target);
    if (target <= 45) {
      const double u = target - deg + 2;
      double want = g_term(target);
      if (u > 0) want -= (0.01 / static_cast<float>(std::cos(t))) * (u * u);
      EXPECT_EQ(score(4), want) << target;
    } else {
      const double u = deg - target + 2;
      double want = h_term(target);
      if (u > 0) want -= (0.01 / static_cast<float>(std::sin(t))) * (u * u);
      EXPECT_EQ(score(4), want) << target;
    }
    const double a = std::fabs(deg - target);
    double want6 = proj(target);
    if (a > 5) want6 -= 0.001 * ((a - 5) * static_cast<float>(std::sqrt(a - 5)));
    EXPECT_EQ(score(6), want6) << target;
  }
  // Strategy 0 on the penalty left by an earlier allocation.
  for (int k = 0; k < 40; ++k) {
    c.WtCoancestry = -10.3f - 0.77f * k;
    c.MatingPenalty = -1000.0 * (k % 3 + 1);
    c.BalanceStrategy = 0;
    const double F = kv::criterion(0, plan_genes().view());
    EXPECT_EQ(F, c.MatingPenalty + kXG + static_cast<double>(c.WtCoancestry) * half) << k;
  }
}

TEST_F(Fitness, PenaltyOfTheAllocationStartsTheFitnessAndIsLostWhenInfeasible) {
  auto& c = kv::common;
  score(-3);
  c.MatingPenalty = -2000;  // as left by an earlier allocation
  c.BalanceStrategy = -3;
  EXPECT_DOUBLE_EQ(kv::criterion(0, plan_genes().view()), -2000 + kXG);
  // flag 1 allocates afresh (plain branch: no penalty)
  EXPECT_DOUBLE_EQ(score(-3), kXG);
  c.MatingPenalty = -1000;
  c.TargetCoancestry = 0.1f;
  c.BalanceStrategy = 1;
  EXPECT_DOUBLE_EQ(kv::criterion(0, plan_genes().view()), (kXG - 5) / (std::cos(0.0) * 10) - 1000);
  c.TargetCoancestry = -1;  // a negative limit applies even when reporting
  EXPECT_DOUBLE_EQ(kv::criterion(0, plan_genes().view()), static_cast<double>(kv::IllegalFitness) - 0.5 * kXAx);
}

TEST_F(Fitness, AngleEdgesAndBoxRecords) {
  auto& c = kv::common;
  // Gain at or below the low corner: 89.9 even with coancestry above the high corner.
  c.FrGLo = 20;
  c.FrAxHi = 0.3f;
  score(-3);
  EXPECT_EQ(c.Deg, 89.9f);
  EXPECT_EQ(c.NewAxLo, -7);
  EXPECT_EQ(c.NewGHi, -7);
  // Higher gain, coancestry at or above the high corner: 0.
  c.FrGLo = 5;
  score(-3);
  EXPECT_EQ(c.Deg, 0.0f);
  // Outside the box on the low side: both low records.
  c.FrAxLo = 0.4f;
  c.FrAxHi = 0.5f;
  c.FrGLo = 10;
  score(-3);
  EXPECT_EQ(c.NewAxLo, c.xAx);
  EXPECT_EQ(c.NewGLo, c.xG);
  EXPECT_EQ(c.NewGHi, -7);
  // Beyond the high corner in gain and coancestry.
  c.FrGLo = 1;
  c.FrGHi = 2;
  c.FrAxLo = 0.1f;
  c.FrAxHi = 0.2f;
  score(-3);
  EXPECT_EQ(c.NewGHi, c.xG);
  EXPECT_EQ(c.NewAxHi, c.xAx);
}

TEST_F(Fitness, ProgenyInbreedingTermsOnlyOutsideTheFrontier) {
  auto& c = kv::common;
  c.WtProgenyMeanF = -2;
  c.MaxFWeight = -0.5f;
  c.MaxFThreshold = 0.1f;
  c.MeanF = c.MaxF = c.PropFAbove = c.FExcess = 42;
  EXPECT_DOUBLE_EQ(score(-3), kXG);
  EXPECT_EQ(c.MeanF, 42);
  c.InFrontier = 0;
  const double F = score(-3);
  EXPECT_FLOAT_EQ(c.MeanF, 0.125f);
  EXPECT_FLOAT_EQ(c.MaxF, 0.25f);
  EXPECT_FLOAT_EQ(c.PropFAbove, 2.0f / 3.0f);
  const double excess = (std::pow(0.25 - 0.05f, 2) + std::pow(0.125 - 0.05f, 2)) / 3 * 100 * 99.99999f;
  EXPECT_FLOAT_EQ(c.FExcess, static_cast<float>(excess));
  EXPECT_DOUBLE_EQ(F, kXG - 2 * 0.125 - 0.5 * static_cast<double>(c.FExcess));
}

TEST_F(Fitness, PlanStatisticsOfTheHandPlan) {
  auto& c = kv::common;
  c.MaxFThreshold = 0.125f;  // a mating at the threshold is not counted
  score(-3);
  c.xG = c.xAx = c.Deg = 0;
  c.FrAxLo = 0.4f;  // the plan lies outside the box: results records nothing
  kv::results();
  EXPECT_EQ(c.xG, static_cast<float>(kXG));
  EXPECT_EQ(c.xAx, static_cast<float>(kXAx));
  EXPECT_EQ(c.Deg, static_cast<float>(static_cast<double>(57.2957726f) *
                                      std::atan(((0.5f - kXAx) / (0.5 - static_cast<double>(0.4f))) / ((kXG - 5) / 10))));
  EXPECT_EQ(c.NewAxLo, -7);
  EXPECT_FLOAT_EQ(c.RandomMatingF, 0.75f / 9);
  EXPECT_FLOAT_EQ(c.MeanF, 0.125f);
  EXPECT_FLOAT_EQ(c.PropFAbove, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(c.FExcess, static_cast<float>(std::pow(0.25 - 0.0625, 2) / 3 * 100 * 99.99999f));
  // With no relationships every statistic is 0.
  c.candNRM_MxF.fill(0);
  kv::results();
  EXPECT_EQ(c.RandomMatingF, 0.0f);
  EXPECT_EQ(c.MeanF, 0.0f);
  EXPECT_EQ(c.MaxF, 0.0f);
  EXPECT_EQ(c.PropFAbove, 0.0f);
  EXPECT_EQ(c.FExcess, 0.0f);
}

TEST_F(Fitness, EmbryoTransferStatisticsUseTheDamsUsed) {
  auto& c = kv::common;
  c.UseMOET = 1;
  c.MaxFThreshold = 1;
  // Sire 1 for all three matings of dam 1 (relationship 0.5).
  c.nUSE(1) = 1;
  c.nUSE(2) = 0;
  c.nUSE(3) = 3;
  c.nUSE(4) = c.nUSE(5) = 0;
  for (int j = 1; j <= 3; ++j) {
    c.Selsire(j) = 1;
    c.Seldam(j) = 1;
  }
  c.nMaleDoses = 1;
  kv::results();
  EXPECT_FLOAT_EQ(c.MeanF, 0.25f / 3);
  EXPECT_FLOAT_EQ(c.RandomMatingF, 0.5f * 3 * 0.5f / 3);
}

class Controls : public Fitness {
 protected:
  void SetUp() override {
    Fitness::SetUp();
    auto& c = kv::common;
    c.InFrontier = 0;
    c.nTraits = 1;
    c.nMarkers = 1;
    c.maxAlleles = 2;
    c.nMarkerTerms = 5;
    const int rows = 6;
    c.TCinvoked.deallocate();
    c.TCinvoked.allocate(1, rows);
    c.TCtype.allocate(1, rows);
    c.TCweight.allocate(1, rows);
    c.TCvalue1.allocate(1, rows);
    c.TCvalue2.allocate(1, rows);
    c.TCvalue3.allocate(1, rows);
    c.M_A.allocate(0, 2, 1, rows);
    c.M_A(0, 2) = 1;
    c.M_A(1, 2) = 1;
    c.M_A(2, 2) = 999;
    int row = 3;
    for (int a = 1; a <= 2; ++a)
      for (int b = 1; b <= 2; ++b, ++row) {
        c.M_A(0, row) = 1;
        c.M_A(1, row) = a;
        c.M_A(2, row) = b;
      }
    // Trait values: sires 2 and 4, dams 0, 2 and missing; range 10.
    c.EBV.allocate(-6, 5, 0, 1);
    const float ebv[] = {2, 4, 0, 2, -999};
    for (int k = 1; k <= 5; ++k) c.EBV(k, 1) = ebv[k - 1];
    c.EBV(-5, 1) = 0;
    c.EBV(-4, 1) = 10;
    // Allele 1 transmitted by sires with 1 and 0.5, by dams with 0.5, 0 and 1.
    c.AlleleProb.allocate(-2, 5, 1, 1, 1, 2);
    const float p1[] = {1, 0.5f, 0.5f, 0, 1};
    for (int k = 1; k <= 5; ++k) {
      c.AlleleProb(k, 1, 1) = p1[k - 1];
      c.AlleleProb(k, 1, 2) = 1 - p1[k - 1];
    }
    c.NoMarkerWts = 0;
  }
  // Term of one switched-on row.
  double term(int row, int type, float w, float v1 = 0, float v2 = 0, float v3 = 0) {
    auto& c = kv::common;
    for (int k = 1; k <= 6; ++k) c.TCinvoked(k) = 0;
    c.TCinvoked(row) = 1;
    c.TCtype(row) = type;
    c.TCweight(row) = w;
    c.TCvalue1(row) = v1;
    c.TCvalue2(row) = v2;
    c.TCvalue3(row) = v3;
    score(-3);
    return kv::controlterm();
  }
};

TEST_F(Controls, TraitRowsSkipMissingParents) {
  // Progeny values 1 and 3 (the third mating has a missing dam); scale 1 / (0.1 * 10) = 1.
  EXPECT_DOUBLE_EQ(term(1, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(term(1, 2, 0.5f), -1.0);
  EXPECT_DOUBLE_EQ(term(1, 3, 1), static_cast<float>(std::sqrt(2.0)));
  EXPECT_DOUBLE_EQ(term(1, 4, 1), -static_cast<double>(static_cast<float>(std::sqrt(2.0))));
  EXPECT_DOUBLE_EQ(term(1, 5, 1, 0), static_cast<float>(std::sqrt(10.0)));
  EXPECT_DOUBLE_EQ(term(1, 6, 2, 1), -2 * static_cast<double>(static_cast<float>(std::sqrt(4.0))));
  EXPECT_DOUBLE_EQ(term(1, 7, 1, 2), -static_cast<double>(static_cast<float>(0.25 + 0.1)) / 2);
  EXPECT_DOUBLE_EQ(term(1, 7, 1, 1), 0.0);  // a value at the threshold adds nothing
  EXPECT_DOUBLE_EQ(term(1, 8, 1, 2), -static_cast<double>(static_cast<float>(0.25 + 0.1)) / 2);
  EXPECT_DOUBLE_EQ(term(1, 9, 1, 1, 3, 0), -0.001 * 50 * 50);
  EXPECT_DOUBLE_EQ(term(1, 9, 1, 2, 2, 40), -(std::sqrt(2.0) + 0.001 * 60 * 60));
  EXPECT_DOUBLE_EQ(term(1, 10, 1), 0.0);
  EXPECT_DOUBLE_EQ(term(1, 1, 1.0e-6f), 0.0);
}

// Type 9 weighs the square of the percentage deviation as a whole; checked bit for bit.
TEST_F(Controls, NearerTargetTermInItsOrder) {
  for (int k = 0; k < 60; ++k) {
    const float w = 0.7f + 0.13f * k, v1 = 0.3f, v2 = 2.7f, v3 = 7.3f + 1.1f * k;
    // Progeny values 1 (nearer V1) and 3 (nearer V2); n = 2, scale 1.
    float S9 = static_cast<float>(0 + (1 - static_cast<double>(v1)) * (1 - static_cast<double>(v1)));
    S9 = static_cast<float>(S9 + (3 - static_cast<double>(v2)) * (3 - static_cast<double>(v2)));
    const double pct = 100.0 * 1 / 2 - v3;
    const double want = 0 - w * (1.0 * std::sqrt(static_cast<double>(S9) / 1) + 0.001 * (pct * pct));
    EXPECT_EQ(term(1, 9, w, v1, v2, v3), want) << k;
  }
}

TEST_F(Controls, MarkerRowsAndTheMarkerWeightSwitch) {
  // Whole-marker row: allele 1 in the progeny 0.75, 0.25, 1; scale 10.
  EXPECT_DOUBLE_EQ(term(2, 1, 1), 10 * static_cast<double>(static_cast<float>(2.0 / 3.0)));
  // Pair (1, 2): sire gives allele 1, dam allele 2: 0.5, 0.5, 0.
  EXPECT_DOUBLE_EQ(term(4, 2, 1), -10 * static_cast<double>(static_cast<float>(1.0 / 3.0)));
  kv::common.NoMarkerWts = 1;
  EXPECT_DOUBLE_EQ(term(2, 1, 1), 0.0);
}

// Marker rows of the spread and threshold types, against the progeny values worked out by
// hand: whole marker, allele 1: 0.75, 0.25, 1; pair (1, 2): 0.5, 0.5, 0 (scale 10, range 1).
TEST_F(Controls, MarkerRowsOfEveryType) {
  auto f4 = [](double x) { return static_cast<double>(static_cast<float>(x)); };
  auto ref = [&](int type, const std::vector<double>& v, double w, double V1, double V2, double V3) {
    const double n = static_cast<double>(v.size());
    double mu = 0, ss = 0;
    for (double x : v) mu += x;
    mu = type <= 4 ? f4(mu / n) : f4(V1);
    for (double x : v) ss += (x - mu) * (x - mu);
    const double sd = f4(std::sqrt(ss / (n - 1)));
    double S = 0, q = 0;
    switch (type) {
      case 3:
      case 5: return w * 10 * sd;
      case 4:
      case 6: return -w * 10 * sd;
      case 7:
        for (double x : v)
          if (x < V1) S = f4(S + (0.25 + (V1 - x)));
        return -w * S / n;
      case 8:
        for (double x : v)
          if (x > V1) S = f4(S + (0.25 + (x - V1)));
        return -w * S / n;
      default:
        for (double x : v) {
          if (std::fabs(x - V1) < std::fabs(x - V2)) {
            S = f4(S + (x - V1) * (x - V1));
          } else {
            S = f4(S + (x - V2) * (x - V2));
            q += 1;
          }
        }
        return -w * (10 * std::sqrt(S / (n - 1)) + 0.001 * ((100 * q / n - V3) * (100 * q / n - V3)));
    }
  };
  struct Row {
    int row;
    std::vector<double> v;
  } rows[] = {{2, {0.75, 0.25, 1.0}}, {4, {0.5, 0.5, 0.0}}};
  struct Case {
    int type;
    float w, v1, v2, v3;
  } cases[] = {{3, 1, 0, 0, 0},      {4, 0.5f, 0, 0, 0},  {5, 1, 0.2f, 0, 0},  {6, 2, 0.9f, 0, 0},
               {7, 1, 0.6f, 0, 0},   {8, 1.5f, 0.4f, 0, 0}, {9, 1, 0.1f, 0.8f, 30}, {9, 0.7f, 0.6f, 0.3f, 80}};
  for (const auto& r : rows)
    for (const auto& k : cases) {
      const double want = ref(k.type, r.v, k.w, k.v1, k.v2, k.v3);
      EXPECT_DOUBLE_EQ(term(r.row, k.type, k.w, k.v1, k.v2, k.v3), want) << "row " << r.row << " type " << k.type;
      EXPECT_NE(want, 0.0);
    }
}

// Rows switched on together add their terms in row order, traits first.
TEST_F(Controls, SeveralRowsTogether) {
  auto& c = kv::common;
  const double t1 = term(1, 1, 1), t2 = term(2, 3, 1), t4 = term(4, 9, 0.7f, 0.6f, 0.3f, 80), t6 = term(6, 2, 2);
  for (int k : {1, 2, 4, 6}) c.TCinvoked(k) = 1;
  c.TCtype(1) = 1;
  c.TCweight(1) = 1;
  c.TCtype(2) = 3;
  c.TCweight(2) = 1;
  c.TCtype(4) = 9;
  c.TCweight(4) = 0.7f;
  c.TCvalue1(4) = 0.6f;
  c.TCvalue2(4) = 0.3f;
  c.TCvalue3(4) = 80;
  c.TCtype(6) = 2;
  c.TCweight(6) = 2;
  score(-3);
  EXPECT_EQ(kv::controlterm(), ((t1 + t2) + t4) + t6);
  EXPECT_EQ(score(-3), kXG + (((t1 + t2) + t4) + t6));
  c.NoMarkerWts = 1;  // the marker rows drop out, the trait row stays
  EXPECT_EQ(kv::controlterm(), t1);
}

TEST_F(Controls, SwitchedOnRowsEnterTheFitness) {
  auto& c = kv::common;
  EXPECT_DOUBLE_EQ(term(1, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(score(-3), kXG + 2.0);
  c.TCinvoked(1) = 2;  // counts as switched on, but the row is not scored
  EXPECT_DOUBLE_EQ(score(-3), kXG);
  c.InFrontier = 1;
  c.TCinvoked(1) = 1;
  EXPECT_DOUBLE_EQ(score(-3), kXG);
}

}  // namespace
