// Ranking of pairing keys and the allocation of sires to dams.
#include <algorithm>
#include <limits>
#include <random>

#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "optimiser/optimiser_fixture.hpp"

namespace {

using kvtest::Genes;

// The ranking written out step by step: exchange passes with a halving gap.
std::vector<int> rank_reference(int n, std::vector<int> w) {
  std::vector<int> idx(n + 1);
  for (int j = 1; j <= n; ++j) idx[j] = j;
  int gap = n / 2;
  while (gap > 0) {
    int bound = n - gap;
    int last;
    do {
      last = 0;
      for (int j = 1; j <= bound; ++j)
        if (w[j] < w[j + gap]) {
          std::swap(w[j], w[j + gap]);
          std::swap(idx[j], idx[j + gap]);
          last = j;
        }
      bound = last - gap;
    } while (last != 0);
    gap /= 2;
  }
  return idx;
}

std::vector<int> run_rank(int n, std::vector<int> keys) {
  std::vector<int> idx(n > 0 ? n : 1, -7);
  kv::rank(n, static_cast<int>(keys.size()), kv::GeneView(keys.data(), static_cast<long long>(keys.size())),
           kv::GeneView(idx.data(), n));
  idx.resize(n);
  return idx;
}

class Rank : public kvtest::OptimiserTest {};

TEST_F(Rank, KeysFromTheExamples) {
  struct Case {
    int n;
    std::vector<int> keys, want;
  };
  const std::vector<Case> cases = {
      {4, {5, 9, 9, 1}, {3, 2, 1, 4}},
      {6, {3, 1, 3, 2, 3, 1}, {1, 5, 3, 4, 2, 6}},
      {2, {7, 7}, {1, 2}},
      {1, {42}, {1}},
      {3, {10, 30, 20, 99}, {2, 3, 1}},
  };
  for (const auto& cs : cases) EXPECT_EQ(run_rank(cs.n, cs.keys), cs.want) << "n = " << cs.n;
}

TEST_F(Rank, MatchesTheStepByStepProcedureOnManyTies) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 1 + static_cast<int>(gen() % (trial % 3 == 0 ? 3000 : 60));
    // Narrow spreads give many equal keys; wide ones (negative keys too) mostly distinct keys.
    const long long spread = trial % 3 == 0 ? 2000000000LL : 1 + static_cast<long long>(gen() % 8);
    std::vector<int> keys(n);
    for (auto& k : keys) k = static_cast<int>(static_cast<long long>(gen() % spread) - (trial % 3 == 0 ? 1000000000LL : 0));
    std::vector<int> w(n + 1);
    for (int j = 1; j <= n; ++j) w[j] = keys[j - 1];
    std::vector<int> ref = rank_reference(n, w);
    EXPECT_EQ(run_rank(n, keys), std::vector<int>(ref.begin() + 1, ref.end())) << "trial " << trial;
  }
}

// Keys held at the bounds tie in nearly every vector; ties may also sit only between the
// bounds, where the smallest and largest keys are single.
TEST_F(Rank, MatchesTheStepByStepProcedureWithKeysAtTheBounds) {
  struct Geometry {
    int n;
    int atLow, atHigh;  // percent of keys at the smallest and at the largest value
    int spread;         // other keys from 0 .. spread - 1 (0: all distinct)
    bool extreme;       // the bounds at the ends of the int range
  };
  const std::vector<Geometry> geometries = {
      {2000, 20, 20, 0, false}, {2000, 45, 45, 0, false}, {1999, 0, 30, 0, false}, {1999, 30, 0, 0, false},
      {2000, 0, 0, 50, false},  {1024, 5, 5, 3, false},   {37, 30, 30, 0, false},  {3, 50, 50, 0, false},
      {2, 0, 100, 0, false},    {2000, 100, 0, 0, false}, {500, 10, 10, 0, true},  {64, 40, 40, 2, true},
  };
  std::mt19937 gen(11);
  const int keyMax = 100000000;
  for (const auto& g : geometries) {
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<int> keys(g.n);
      for (int j = 0; j < g.n; ++j) {
        const int r = static_cast<int>(gen() % 100);
        if (r < g.atLow)
          keys[j] = g.extreme ? std::numeric_limits<int>::min() : 0;
        else if (r < g.atLow + g.atHigh)
          keys[j] = g.extreme ? std::numeric_limits<int>::max() : keyMax;
        else if (g.spread > 0)
          keys[j] = 1000 + static_cast<int>(gen() % g.spread);
        else
          keys[j] = 1 + static_cast<int>(gen() % (keyMax - 1));
      }
      // Single keys beyond every tie, so that the ties are not at the ends.
      if (g.atLow == 0 && g.atHigh == 0 && g.n > 2) {
        keys[gen() % g.n] = -5;
        keys[gen() % g.n] = keyMax + 5;
      }
      std::vector<int> w(g.n + 1);
      for (int j = 1; j <= g.n; ++j) w[j] = keys[j - 1];
      const std::vector<int> ref = rank_reference(g.n, w);
      EXPECT_EQ(run_rank(g.n, keys), std::vector<int>(ref.begin() + 1, ref.end()))
          << "n = " << g.n << " low " << g.atLow << " high " << g.atHigh << " trial " << trial;
    }
  }
}

class FindMates : public kvtest::OptimiserTest {};

TEST_F(FindMates, PlainBranchPermutesTheSireSlots) {
  kvtest::make_candidates(2, 3, 3);
  Genes g({2, 1, 1, 1, 1, 10, 30, 20});
  kv::findmates(g.view());
  auto& c = kv::common;
  EXPECT_EQ(c.nMaleDoses, 3);
  const int wantRank[] = {2, 3, 1};
  const int wantSire[] = {1, 2, 1};
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(c.nrank(j), wantRank[j - 1]);
    EXPECT_EQ(c.Selsire(j), wantSire[j - 1]);
    EXPECT_EQ(c.Seldam(j), j);
    EXPECT_EQ(c.xmateallocate(j), g(5 + j));
  }
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(c.nUSE(k), g(k));
  EXPECT_EQ(c.MatingPenalty, 0.0);
}

TEST_F(FindMates, EmbryoTransferGivesEachDamOneSire) {
  kvtest::make_candidates(2, 3, 5);
  auto& c = kv::common;
  c.UseMOET = 1;
  // Male uses sum to the two dams used; keys rank mating 2 first, then mating 1.
  Genes g({1, 1, 3, 0, 2, 10, 30, 0, 0, 0});
  kv::findmates(g.view());
  EXPECT_EQ(c.nMaleDoses, 2);
  EXPECT_EQ(c.nrank(1), 2);
  EXPECT_EQ(c.nrank(2), 1);
  const int wantSire[] = {2, 2, 2, 1, 1};
  const int wantDam[] = {1, 1, 1, 3, 3};
  for (int j = 1; j <= 5; ++j) {
    EXPECT_EQ(c.Selsire(j), wantSire[j - 1]) << j;
    EXPECT_EQ(c.Seldam(j), wantDam[j - 1]) << j;
  }
  const int wantUse[] = {2, 3, 3, 0, 2};
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(c.nUSE(k), wantUse[k - 1]) << k;
}

// The group branch written out with plain slot scans.
struct Plan {
  std::vector<int> sire, dam, use;
  std::vector<int> permit2;  // MatePermit2 as the allocation leaves it, sire by sire (columns 0..nGroupsFemale)
  double penalty = 0;
  bool failed = false;
  int success = -1;  // start of the attempt that placed every mating, -1 if none did
};

Plan group_reference(const std::vector<int>& genes) {
  const auto& c = kv::common;
  const int M = c.Matings, nM = c.nMaleCands, ngf = c.nGroupsFemale, ngm = c.nGroupsMale;
  std::vector<int> keys(genes.begin() + c.nCands, genes.begin() + c.nCands + M);
  std::vector<int> w(M + 1);
  for (int j = 1; j <= M; ++j) w[j] = keys[j - 1];
  std::vector<int> nrank = rank_reference(M, w);
  std::vector<int> dams(1), sires(1);
  for (int f = 1; f <= c.nFemaleCands; ++f)
    for (int k = 0; k < genes[nM + f - 1]; ++k) dams.push_back(f);
  for (int i = 1; i <= nM; ++i)
    for (int k = 0; k < genes[i - 1]; ++k) sires.push_back(i);
  std::vector<int> dgroup(M + 1);
  for (int q = 1; q <= M; ++q) dgroup[q] = c.GroupBelongFemale(dams[q]);
  Plan p;
  std::vector<int> taken, natFree, placed, permit2;
  auto P2 = [&](int i, int k) -> int& { return permit2[i * (ngf + 1) + k]; };
  auto permit = [&](int mg, int k) { return mg >= 1 ? c.MatePermit(mg, k) : 0; };  // male group 0: none
  auto PL = [&](int mg, int dg) -> int& { return placed[mg * (ngf + 1) + dg]; };
  auto target = [&](int mg, int dg) { return dg >= 1 && mg >= 1 ? c.GrpGrpTargetMatings(mg, dg) : 0; };
  auto begin = [&]() {
    taken.assign(M + 1, 0);
    natFree.assign(nM + 1, 1);
    p.sire.assign(M + 1, 0);
    p.dam.assign(M + 1, 0);
    permit2.assign((nM + 1) * (ngf + 1), 0);
    for (int i = 1; i <= nM; ++i)
      for (int k = 1; k <= ngf; ++k) P2(i, k) = permit(c.GroupBelongMale(i), k);
    placed.assign((ngm + 1) * (ngf + 1), 0);
  };
  auto fits = [&](int j, int q, bool b, bool cc) {
    const int i = p.sire[j], mg = c.GroupBelongMale(i), dg = dgroup[q];
    if (taken[q]) return false;
    if (b && P2(i, dg) != 1) return false;
    if (cc && !(PL(mg, dg) < target(mg, dg))) return false;
    return true;
  };
  auto place = [&](int j, int q) {
    const int i = p.sire[j], mg = c.GroupBelongMale(i), dg = dgroup[q];
    if (mg >= 1 && c.NatMatingMale(mg) == 1 && natFree[i] == 1) {
      for (int k = 1; k <= ngf; ++k) P2(i, k) = 0;
      P2(i, dg) = 1;
      natFree[i] = 0;
    }
    p.dam[j] = dams[q];
    taken[q] = 1;
    PL(mg, dg) += 1;
  };
  if (c.NatMatingUsed == 0) {
    begin();
    for (int j = 1; j <= M; ++j) {
      p.sire[j] = sires[nrank[j]];
      for (int q = 1; q <= M; ++q)
        if (fits(j, q, true, true)) {
          place(j, q);
          break;
        }
    }
  } else {
    int s = 0;
    bool done = false;
    for (;;) {
      begin();
      bool fail = false;
      for (int j = 1; j <= M && !fail; ++j) {
        p.sire[j] = sires[nrank[j]];
        bool ok = false;
        for (int t = 1; t <= M; ++t) {
          const int q = (s + t - 1) % M + 1;
          if (fits(j, q, true, true)) {
            place(j, q);
            ok = true;
            break;
          }
        }
        if (!ok) fail = true;
      }
      if (!fail) {
        done = true;
        p.success = s;
        break;
      }
      ++s;
      if (s >= M) break;
    }
    if (!done) {
      for (int j = 1; j <= M; ++j)
        if (p.sire[j] == 0) p.sire[j] = sires[nrank[j]];
      int left = 0;
      auto pass = [&](bool b, bool cc) {
        for (int j = 1; j <= M; ++j) {
          if (p.dam[j] > 0) continue;
          for (int q = 1; q <= M; ++q)
            if (fits(j, q, b, cc)) {
              place(j, q);
              break;
            }
        }
        left = 0;
        for (int j = 1; j <= M; ++j) left += p.dam[j] <= 0;
      };
      pass(true, true);
      if (left) pass(true, false);
      if (left) {
        p.penalty = -1000.0 * left;
        pass(false, true);
      }
      if (left) pass(false, false);
      if (left) p.failed = true;
    }
  }
  p.permit2 = permit2;
  p.use.assign(c.nCands + 1, 0);
  for (int j = 1; j <= M; ++j) {
    if (p.dam[j] <= 0) {
      p.failed = true;
      continue;
    }
    p.use[p.sire[j]] += 1;
    p.use[nM + p.dam[j]] += 1;
  }
  return p;
}

void expect_plan(const Plan& p) {
  const auto& c = kv::common;
  for (int j = 1; j <= c.Matings; ++j) {
    EXPECT_EQ(c.Selsire(j), p.sire[j]) << "mating " << j;
    EXPECT_EQ(c.Seldam(j), p.dam[j]) << "mating " << j;
  }
  for (int k = 1; k <= c.nCands; ++k) EXPECT_EQ(c.nUSE(k), p.use[k]) << "candidate " << k;
  EXPECT_EQ(c.MatingPenalty, p.penalty);
  const int ngf = c.nGroupsFemale;
  for (int i = 1; i <= c.nMaleCands; ++i)
    for (int k = 0; k <= ngf; ++k) EXPECT_EQ(c.MatePermit2(i, k), p.permit2[i * (ngf + 1) + k]) << "MatePermit2 " << i << ", " << k;
}

TEST_F(FindMates, GroupsWithConsistentTargetsPlaceEverythingInOnePass) {
  // One male group permitted to both female groups.
  kvtest::make_candidates(2, 4, 6);
  kvtest::make_groups(1, 2, {1, 1}, {1, 1, 2, 2}, {{1, 1}});
  auto& c = kv::common;
  c.NatMatingMale(1) = 0;
  c.GrpGrpTargetMatings(1, 1) = 3;
  c.GrpGrpTargetMatings(1, 2) = 3;
  Genes g({4, 2, 2, 1, 1, 2, 5, 4, 3, 2, 1, 0});
  Plan ref = group_reference(g.v);
  kv::findmates(g.view());
  expect_plan(ref);
  EXPECT_FALSE(ref.failed);
  EXPECT_EQ(c.MatingPenalty, 0.0);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(c.nUSE(k), g(k));
}

TEST_F(FindMates, NaturalMatingTiesASireToHisFirstFemaleGroup) {
  // Sire 1 (male group 1) has two matings, one targeted to each female group; dam slots
  // alternate between female groups 1 and 2.
  kvtest::make_candidates(2, 4, 4);
  kvtest::make_groups(2, 2, {1, 2}, {1, 2, 1, 2}, {{1, 1}, {1, 1}});
  auto& c = kv::common;
  for (int m = 1; m <= 2; ++m)
    for (int k = 1; k <= 2; ++k) c.GrpGrpTargetMatings(m, k) = 1;
  Genes g({2, 2, 1, 1, 1, 1, 40, 30, 20, 10});

  c.NatMatingMale(1) = 0;
  c.NatMatingUsed = 0;
  kv::findmates(g.view());
  EXPECT_EQ(c.MatingPenalty, 0.0);
  const int freeDam[] = {1, 2, 3, 4};
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(c.Seldam(j), freeDam[j - 1]);

  // As a natural-mating sire his first dam (group 1) closes group 2 to him; every attempt
  // fails and the last one, started after slot 3, is repaired at a cost of one mating.
  c.NatMatingMale(1) = 1;
  c.NatMatingUsed = 1;
  Plan ref = group_reference(g.v);
  kv::findmates(g.view());
  expect_plan(ref);
  EXPECT_EQ(c.MatingPenalty, -1000.0);
  EXPECT_EQ(c.Selsire(1), 1);
  EXPECT_EQ(c.Seldam(1), 4);
  EXPECT_EQ(c.Seldam(2), 3);
  EXPECT_EQ(c.Seldam(3), 1);
  EXPECT_EQ(c.Seldam(4), 2);
}

TEST_F(FindMates, NaturalMatingThatCannotBeMetCostsTwoThousand) {
  // Natural-mating male 1 has four matings but group 1 has two dams of each female group: two
  // matings can only be placed by breaking the permissions.
  kvtest::make_candidates(1, 2, 4);
  kvtest::make_groups(1, 2, {1}, {1, 2}, {{1, 1}});
  auto& c = kv::common;
  c.NatMatingMale(1) = 1;
  c.NatMatingUsed = 1;
  c.GrpGrpTargetMatings(1, 1) = 2;
  c.GrpGrpTargetMatings(1, 2) = 2;
  Genes g({4, 2, 2, 1, 2, 3, 4});
  Plan ref = group_reference(g.v);
  kv::findmates(g.view());
  expect_plan(ref);
  EXPECT_EQ(c.MatingPenalty, -2000.0);
  EXPECT_EQ(c.nUSE(1), 4);
  EXPECT_EQ(c.nUSE(2), 2);
  EXPECT_EQ(c.nUSE(3), 2);
}

// The fitness of a vector in groups mode starts from the penalty of its own allocation: the
// natural-mating plan above costs 2000, the same uses with the male free of the rule nothing.
TEST_F(FindMates, FitnessOfAGroupPlanStartsFromItsAllocationPenalty) {
  for (int natural : {1, 0}) {
    SCOPED_TRACE(natural);
    kv::release_shared_arrays();
    kvtest::make_candidates(1, 2, 4);
    kvtest::make_groups(1, 2, {1}, {1, 2}, {{1, 1}});
    auto& c = kv::common;
    c.NatMatingMale(1) = natural;
    c.NatMatingUsed = natural;
    c.GrpGrpTargetMatings(1, 1) = 2;
    c.GrpGrpTargetMatings(1, 2) = 2;
    const float merit[] = {6, 2, 4};
    for (int k = 1; k <= 3; ++k) c.Gcand(k) = merit[k - 1];
    kvtest::set_relationships({}, {1, 1, 1});
    c.InFrontier = 1;
    c.BalanceStrategy = -3;
    c.MatingPenalty = 55;  // left by an earlier allocation
    Genes g({4, 2, 2, 1, 2, 3, 4});
    const double xG = static_cast<float>((6.0 * 4 + 2 * 2 + 4 * 2) / 8);
    const double want = (natural ? -2000.0 : 0.0) + xG;
    EXPECT_EQ(kv::criterion(1, g.view()), want);
    EXPECT_EQ(c.MatingPenalty, natural ? -2000.0 : 0.0);
    // Scoring the plan left in place again (flag 0) keeps the same start value.
    EXPECT_EQ(kv::criterion(0, g.view()), want);
  }
}

TEST_F(FindMates, GroupBranchMatchesPlainScansOnRandomPlans) {
  std::mt19937 gen(11);
  int compared = 0, penalised = 0, bigCompared = 0;
  for (int trial = 0; trial < 160; ++trial) {
    kv::release_shared_arrays();
    const bool big = trial % 16 == 0;  // a few plans of a few hundred matings
    const int nM = (big ? 40 : 2) + static_cast<int>(gen() % 6), nF = (big ? 90 : 2) + static_cast<int>(gen() % 8);
    const int ngm = 1 + static_cast<int>(gen() % 3), ngf = 1 + static_cast<int>(gen() % 3);
    const int M = (big ? 250 : 3) + static_cast<int>(gen() % 20);
    kvtest::make_candidates(nM, nF, M);
    std::vector<int> gm(nM), gf(nF);
    for (auto& x : gm) x = 1 + static_cast<int>(gen() % ngm);
    for (auto& x : gf) x = 1 + static_cast<int>(gen() % ngf);
    std::vector<std::vector<int>> permit(ngm, std::vector<int>(ngf));
    for (auto& row : permit)
      for (auto& x : row) x = static_cast<int>(gen() % 3 != 0);
    kvtest::make_groups(ngm, ngf, gm, gf, permit);
    auto& c = kv::common;
    c.NatMatingUsed = 0;
    for (int g = 1; g <= ngm; ++g) {
      c.NatMatingMale(g) = static_cast<int>(gen() % 2);
      c.NatMatingUsed |= c.NatMatingMale(g);
    }
    // Uses summing to M on each side, targets that sum to M but ignore the permissions.
    std::vector<int> genes(nM + nF + M, 0);
    for (int k = 0; k < M; ++k) genes[gen() % nM] += 1;
    for (int k = 0; k < M; ++k) genes[nM + gen() % nF] += 1;
    for (int k = 0; k < M; ++k) genes[nM + nF + k] = static_cast<int>(gen() % (big ? 1000 : 5));
    for (int k = 0; k < M; ++k) c.GrpGrpTargetMatings(1 + gen() % ngm, 1 + gen() % ngf) += 1;
    Plan ref = group_reference(genes);
    if (ref.failed) continue;  // the fatal paths have their own tests
    Genes g(genes);
    kv::findmates(g.view());
    SCOPED_TRACE("trial " + std::to_string(trial));
    expect_plan(ref);
    ++compared;
    bigCompared += big;
    penalised += ref.penalty < 0;
  }
  EXPECT_GT(bigCompared, 4);
  EXPECT_GT(compared, 50);
  EXPECT_GT(penalised, 10);
}

// Set-ups as the repair leaves them: each female group's dam slots shared out as targets among
// the male groups it may mate, each male group's sire slots summing to its row of targets.
// Natural-mating groups are permitted to several female groups, so that their rule binds:
// attempts fail, later attempts succeed or the repair passes take over.
struct NaturalSetUp {
  int matings, maleGroups, femaleGroups;
  int sireUse;    // a sire's matings are drawn up to about this many
  int keySpread;  // pairing keys 0 .. keySpread - 1 (small: many equal keys)
  bool damsOutside;  // a few dams in no female group
};

std::vector<int> natural_set_up(std::mt19937& gen, const NaturalSetUp& u) {
  const int M = u.matings, ngm = u.maleGroups, ngf = u.femaleGroups;
  auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  std::vector<std::vector<int>> permit(ngm, std::vector<int>(ngf, 0));
  for (auto& row : permit)
    for (auto& x : row) x = pick(10) < 7;
  for (int g = 0; g < ngm; ++g) permit[g][pick(ngf)] = 1;
  for (int k = 0; k < ngf; ++k) permit[pick(ngm)][k] = 1;
  std::vector<int> natural(ngm);
  for (auto& x : natural) x = pick(2);
  const int binding = pick(ngm);
  natural[binding] = 1;
  for (int k = 0; k < ngf; ++k)
    if (pick(3) != 0) permit[binding][k] = 1;
  if (ngf > 1) permit[binding][0] = permit[binding][1] = 1;

  // Dams: females of one or two matings, in random female groups.
  std::vector<int> femaleUse, gf;
  for (int left = M; left > 0;) {
    const int x = std::min(left, 1 + pick(2));
    femaleUse.push_back(x);
    gf.push_back(u.damsOutside && pick(12) == 0 ? 0 : 1 + pick(ngf));
    left -= x;
  }
  const int nF = static_cast<int>(femaleUse.size());
  // Targets: every dam slot of a female group to one of its permitted male groups.
  std::vector<std::vector<int>> target(ngm, std::vector<int>(ngf, 0));
  std::vector<int> row(ngm, 0);
  for (int f = 0; f < nF; ++f) {
    const int k = gf[f] > 0 ? gf[f] - 1 : pick(ngf);
    std::vector<int> allowed;
    for (int g = 0; g < ngm; ++g)
      if (permit[g][k]) allowed.push_back(g);
    for (int t = 0; t < femaleUse[f]; ++t) {
      const int g = allowed[pick(static_cast<int>(allowed.size()))];
      target[g][k] += 1;
      row[g] += 1;
    }
  }
  // Sires: enough per male group for its row, each of 1 to 2 * sireUse matings on average.
  std::vector<int> maleUse, gm;
  for (int g = 0; g < ngm; ++g) {
    const int sires = std::max(1, row[g] / std::max(1, u.sireUse));
    const int first = static_cast<int>(maleUse.size());
    for (int i = 0; i < sires; ++i) {
      maleUse.push_back(0);
      gm.push_back(g + 1);
    }
    for (int t = 0; t < row[g]; ++t) maleUse[first + pick(sires)] += 1;
  }
  // Sires of the groups interleaved, as candidate numbers rarely follow the groups.
  for (int i = static_cast<int>(gm.size()) - 1; i > 0; --i) {
    const int o = pick(i + 1);
    std::swap(gm[i], gm[o]);
    std::swap(maleUse[i], maleUse[o]);
  }
  const int nM = static_cast<int>(gm.size());
  kvtest::make_candidates(nM, nF, M);
  std::vector<int> gfListed(gf);  // the builder counts every female in a group
  for (auto& x : gfListed) x = std::max(x, 1);
  kvtest::make_groups(ngm, ngf, gm, gfListed, permit);
  auto& c = kv::common;
  for (int f = 1; f <= nF; ++f) c.GroupBelongFemale(f) = gf[f - 1];
  c.NatMatingUsed = 1;
  for (int g = 1; g <= ngm; ++g) c.NatMatingMale(g) = natural[g - 1];
  for (int g = 1; g <= ngm; ++g)
    for (int k = 1; k <= ngf; ++k) c.GrpGrpTargetMatings(g, k) = target[g - 1][k - 1];
  std::vector<int> genes(maleUse);
  genes.insert(genes.end(), femaleUse.begin(), femaleUse.end());
  for (int j = 0; j < M; ++j) genes.push_back(pick(u.keySpread));
  return genes;
}

TEST_F(FindMates, NaturalMatingAttemptsMatchThePlainScansWhereTheRuleBinds) {
  std::mt19937 gen(23);
  // Outcomes of the plain allocation over the set-ups: the first attempt places everything,
  // a later one does, or none does and the repair passes finish (with or without penalty).
  int first = 0, later = 0, repaired = 0, penalised = 0;
  const std::vector<NaturalSetUp> geometries = {
      {6, 1, 2, 2, 4, false},    {12, 2, 2, 2, 1000, false}, {16, 2, 3, 2, 5, true},  {20, 3, 2, 3, 1000, false},
      {24, 2, 4, 2, 1000, true}, {40, 2, 2, 3, 1000, false}, {60, 3, 2, 2, 1000, true}, {60, 2, 3, 4, 30, false},
      {90, 2, 2, 2, 1000, false}, {120, 3, 1, 3, 1000, false}, {150, 2, 2, 1, 1000000, false},
      {300, 2, 2, 2, 100000000, false}, {300, 3, 3, 3, 100000000, true},
  };
  for (const auto& u : geometries) {
    const int trials = u.matings >= 300 ? 3 : u.matings >= 90 ? 8 : 25;
    for (int trial = 0; trial < trials; ++trial) {
      kv::release_shared_arrays();
      std::vector<int> genes = natural_set_up(gen, u);
      Plan ref = group_reference(genes);
      ASSERT_FALSE(ref.failed);  // pass D places whatever is left
      Genes g(genes);
      kv::findmates(g.view());
      SCOPED_TRACE("matings " + std::to_string(u.matings) + ", groups " + std::to_string(u.maleGroups) + " x " +
                   std::to_string(u.femaleGroups) + ", trial " + std::to_string(trial));
      expect_plan(ref);
      if (::testing::Test::HasFailure()) return;
      first += ref.success == 0;
      later += ref.success > 0;
      repaired += ref.success < 0;
      penalised += ref.penalty < 0;
    }
  }
  EXPECT_GT(first, 10);
  EXPECT_GT(later, 10);
  EXPECT_GT(repaired, 10);
  EXPECT_GT(penalised, 5);
  EXPECT_LT(penalised, repaired);  // some plans the passes A and B finish
}

// Ties are told apart by the attempt that made them, counted across calls: the count starts
// again before it would run out, and a tie of an earlier attempt never counts.
TEST_F(FindMates, NaturalMatingTiesStayRightWhereTheAttemptCountStartsAgain) {
  std::mt19937 gen(5);
  const NaturalSetUp u{40, 2, 2, 2, 1000, false};
  for (int trial = 0; trial < 12; ++trial) {
    kv::release_shared_arrays();
    std::vector<int> genes = natural_set_up(gen, u);
    Plan ref = group_reference(genes);
    kv::opt_work.tieClock = (1u << 30) - 1 - static_cast<unsigned>(trial % 4);
    Genes g(genes);
    kv::findmates(g.view());
    SCOPED_TRACE("trial " + std::to_string(trial));
    expect_plan(ref);
    kv::findmates(g.view());  // the same vector again gives the same plan
    expect_plan(ref);
  }
}

using FindMatesDeath = FindMates;

TEST_F(FindMatesDeath, GroupsTogetherWithEmbryoTransferStop) {
  kvtest::make_candidates(1, 1, 1);
  kvtest::make_groups(1, 1, {1}, {1}, {{1}});
  kv::common.UseMOET = 1;
  kv::common.NatMatingMale(1) = 0;
  Genes g({1, 1, 5});
  EXPECT_EXIT(kv::findmates(g.view()), ::testing::ExitedWithCode(1), "Not yet ready for MOETing");
  EXPECT_FALSE(kvtest::exists("ErrorMessage.txt"));
  EXPECT_FALSE(kvtest::exists("Console.txt"));
}

TEST_F(FindMatesDeath, SinglePassLeavingAMatingUnplacedStops) {
  kvtest::make_candidates(1, 2, 2);
  kvtest::make_groups(1, 2, {1}, {1, 2}, {{1, 0}});
  auto& c = kv::common;
  c.NatMatingMale(1) = 0;
  c.GrpGrpTargetMatings(1, 1) = 2;
  Genes g({2, 1, 1, 1, 2});
  EXPECT_EXIT(kv::findmates(g.view()), ::testing::ExitedWithCode(1), "Error in Findmates");
  EXPECT_EQ(kvtest::records("Console.txt"), (std::vector<std::string>{" ", " Error in Findmates"}));
  EXPECT_EQ(kvtest::records("ErrorMessage.txt"), (std::vector<std::string>{" Error in Findmates"}));
}

TEST_F(FindMates, DamInNoFemaleGroupIsPlacedByTheLastPass) {
  // A dam in no female group fits no permission and no target: only pass D places her.
  kvtest::make_candidates(1, 2, 2);
  kvtest::make_groups(1, 1, {1}, {1, 1}, {{1}});
  auto& c = kv::common;
  c.NatMatingMale(1) = 1;
  c.NatMatingUsed = 1;
  c.GrpGrpTargetMatings(1, 1) = 0;
  c.GroupBelongFemale(2) = 0;
  Genes g({2, 1, 1, 1, 2});
  Plan ref = group_reference(g.v);
  kv::findmates(g.view());
  expect_plan(ref);
  EXPECT_EQ(c.MatingPenalty, -1000.0);
  EXPECT_GT(c.Seldam(1), 0);
  EXPECT_GT(c.Seldam(2), 0);
}

TEST_F(FindMatesDeath, UsesThatOverrunTheSlotListsStop) {
  kvtest::make_candidates(2, 2, 3);
  Genes g({2, 2, 2, 1, 1, 2, 3});
  EXPECT_EXIT(kv::findmates(g.view()), ::testing::ExitedWithCode(1), "Sire slots exceed the matings");
  EXPECT_EQ(kvtest::records("ErrorMessage.txt").size(), 1u);
}

}  // namespace
