// Repair of candidate uses: single-step walks to a target sum under the use limits, and the
// group repair with its shares, targets and male group capacities.
#include <algorithm>
#include <random>

#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "optimiser/plan/legalise_reference.hpp"
#include "optimiser/optimiser_fixture.hpp"

namespace {

using kvtest::Genes;

bool same_state(const kv::RandomState& a, const kv::RandomState& b) { return a.s == b.s; }

// The segment walk written out from its description.
void legaliseuse_reference(std::vector<int>& g, int offset, int n, int target) {
  const auto& c = kv::common;
  long long s = 0;
  for (int k = 1; k <= n; ++k) s += g[offset + k - 1];
  int cycles = 0;
  while (true) {
    cycles += 1;
    if (s == target || cycles > 10000000) break;
    const float r = kv::uniform();
    const int k = static_cast<int>(static_cast<double>(r) * n - static_cast<double>(0.0001f));
    const int cand = offset + k + 1;
    const int u = g[cand - 1];
    if (n == c.nMaleCands && u == 0) {
      const float r2 = kv::uniform();
      if (r2 < 0.8f) continue;
    }
    kvtest::reference_use_step(g, cand, s < target ? 1 : -1, s);
  }
}

class LegaliseUse : public kvtest::OptimiserTest {};

TEST_F(LegaliseUse, SegmentOnTargetIsLeftAloneWithoutADraw) {
  kvtest::make_candidates(3, 3, 6);
  Genes g({1, 2, 3, 3, 0, 3, 0, 0, 0, 0, 0, 0});
  const auto before = kv::random_state();
  kv::legaliseuse(g.view(), 3, 3, 6, 12);
  kv::legaliseuse(g.view(), 0, 3, 6, 12);
  EXPECT_TRUE(same_state(before, kv::random_state()));
  EXPECT_EQ(g.v, (std::vector<int>{1, 2, 3, 3, 0, 3, 0, 0, 0, 0, 0, 0}));
}

// One candidate stepping from 0 towards minuse 4: each attempt takes a pick and a rounding
// draw, and succeeds when the rounding draw is at most 1/4.
TEST_F(LegaliseUse, StepBelowMinuseRoundsUpWithTheRatioAsProbability) {
  kvtest::make_candidates(2, 1, 4);
  auto& c = kv::common;
  c.minuse(3) = 4;
  c.maxuse(3) = 4;
  int successes = 0, attempts = 0;
  for (int seed = 1; seed <= 400; ++seed) {
    kv::random_seed_all(seed);
    const auto start = kv::random_state();
    int draws = 0;
    for (;;) {
      kv::uniform();
      const float r = kv::uniform();
      draws += 2;
      ++attempts;
      if (static_cast<double>(r) <= 0.25) break;
    }
    ++successes;
    const auto expectEnd = kv::random_state();
    kv::set_random_state(start);
    Genes g({0, 0, 0, 0, 0, 0, 0});
    kv::legaliseuse(g.view(), 2, 1, 4, 7);
    EXPECT_EQ(g(3), 4);
    EXPECT_TRUE(same_state(expectEnd, kv::random_state())) << "seed " << seed << " draws " << draws;
  }
  EXPECT_NEAR(static_cast<double>(successes) / attempts, 0.25, 0.03);
}

// Use 4 with minuse 4 stepping down: back to 4 with probability 3/4, else to 0.
TEST_F(LegaliseUse, StepDownFromMinuseReturnsWithThreeQuarters) {
  kvtest::make_candidates(2, 2, 4);
  auto& c = kv::common;
  c.minuse(3) = 4;
  c.maxuse(3) = 4;
  c.maxuse(4) = 0;  // the other female never moves
  int back = 0, tries = 0;
  for (int seed = 1; seed <= 2000; ++seed) {
    kv::random_seed_all(seed);
    // Target 0 and female 2 fixed at 0: the walk ends when female 1 drops to 0.
    Genes g({0, 0, 4, 0, 0, 0, 0, 0});
    kv::legaliseuse(g.view(), 2, 2, 0, 8);
    EXPECT_EQ(g(3), 0);
    EXPECT_EQ(g(4), 0);
    // Count the first step of female 1 again by hand.
    kv::random_seed_all(seed);
    for (;;) {
      const float r = kv::uniform();
      const int k = static_cast<int>(static_cast<double>(r) * 2 - static_cast<double>(0.0001f));
      if (k == 0) {
        ++tries;
        back += static_cast<double>(kv::uniform()) <= 0.75;
        break;
      }
    }
  }
  EXPECT_NEAR(static_cast<double>(back) / tries, 0.75, 0.03);
}

// What a repair may leave: within the absolute minimum and the maximum, and 0, at least the
// minimum, or exactly the absolute minimum (a use rounded down below the minimum).
bool legal_after_repair(int u, int k) {
  const auto& c = kv::common;
  return u >= c.abs_minuse(k) && u <= c.maxuse(k) && (u == 0 || u >= c.minuse(k) || u == c.abs_minuse(k));
}

// One female stepping down from 5 with minuse 5: every cycle draws the pick and the rounding
// draw; r <= 4/5 returns her to 5, a larger r rounds her down to max(0, abs_minuse), where the
// walk ends. The use and the draws consumed are counted by hand from the stream.
TEST_F(LegaliseUse, RoundingDownGoesToTheAbsoluteMinimum) {
  struct Case {
    int abs_minuse, target;
  } cases[] = {{0, 0}, {2, 2}, {4, 4}};
  for (const auto& k : cases) {
    for (int seed = 1; seed <= 40; ++seed) {
      kv::release_shared_arrays();
      kvtest::make_candidates(2, 1, 5);
      auto& c = kv::common;
      c.abs_minuse(3) = k.abs_minuse;
      c.minuse(3) = 5;
      c.maxuse(3) = 5;
      kv::random_seed_all(seed);
      int cycles = 0;
      for (;;) {
        kv::uniform();  // the pick
        ++cycles;
        if (static_cast<double>(kv::uniform()) > 4.0 / 5.0) break;
      }
      const auto expectEnd = kv::random_state();
      kv::random_seed_all(seed);
      Genes g({0, 0, 5, 0, 0, 0, 0, 0});
      kv::legaliseuse(g.view(), 2, 1, k.target, 8);
      EXPECT_EQ(g(3), k.target) << "abs_minuse " << k.abs_minuse << " seed " << seed;
      EXPECT_TRUE(same_state(expectEnd, kv::random_state())) << "abs_minuse " << k.abs_minuse << " cycles " << cycles;
    }
  }
}

// Absolute minima below the minima: from random starts the walk reaches its target, every
// use legal, as the step-by-step reference walks it. (Undoing a step instead of rounding
// down to the absolute minimum strands the walk above its target in a good share of them.)
TEST_F(LegaliseUse, AbsoluteMinimaBelowTheMinimaReachTheTarget) {
  std::mt19937 gen(11);
  for (int start = 0; start < 300; ++start) {
    kv::release_shared_arrays();
    kvtest::make_candidates(1, 4, 12);
    auto& c = kv::common;
    std::vector<int> v(1 + 4 + 12, 0);
    for (int f = 1; f <= 4; ++f) {
      const int k = 1 + f;
      c.abs_minuse(k) = 1 + static_cast<int>(gen() % 2);
      c.minuse(k) = 3 + static_cast<int>(gen() % 2);
      c.maxuse(k) = 6;
      const int pick = static_cast<int>(gen() % 3);
      v[k - 1] = pick == 0 ? c.abs_minuse(k) : pick == 1 ? c.minuse(k) : 6;
    }
    std::vector<int> ref = v;
    Genes g(v);
    kv::random_seed_all(1000 + start);
    kv::legaliseuse(g.view(), 1, 4, 12, static_cast<int>(v.size()));
    kv::random_seed_all(1000 + start);
    legaliseuse_reference(ref, 1, 4, 12);
    ASSERT_EQ(g.v, ref) << "start " << start;
    int sum = 0;
    for (int k = 2; k <= 5; ++k) {
      EXPECT_TRUE(legal_after_repair(g(k), k)) << "start " << start << " candidate " << k << " use " << g(k);
      sum += g(k);
    }
    EXPECT_EQ(sum, 12) << "start " << start;
  }
}

TEST_F(LegaliseUse, LimitsHoldAndTheWalkMatchesItsDescription) {
  std::mt19937 gen(3);
  for (int trial = 0; trial < 200; ++trial) {
    kv::release_shared_arrays();
    const int nM = 1 + static_cast<int>(gen() % 12), nF = 1 + static_cast<int>(gen() % 12);
    const int M = 5 + static_cast<int>(gen() % 30);
    kvtest::make_candidates(nM, nF, M);
    auto& c = kv::common;
    long long capM = 0, capF = 0, minM = 0, minF = 0;
    for (int k = 1; k <= nM + nF; ++k) {
      c.maxuse(k) = 1 + static_cast<int>(gen() % 9);
      c.abs_minuse(k) = static_cast<int>(gen() % 3 == 0) * static_cast<int>(gen() % 2);
      c.minuse(k) = static_cast<int>(gen() % 4);
      if (c.minuse(k) > c.maxuse(k)) c.minuse(k) = c.maxuse(k);
      if (k == 1 || k == nM + 1) {  // one candidate of each sex that steps by one
        c.minuse(k) = c.abs_minuse(k) = 0;
        c.maxuse(k) = 9;
      }
      (k <= nM ? capM : capF) += c.maxuse(k);
      (k <= nM ? minM : minF) += c.abs_minuse(k);
    }
    if (capM < M || capF < M || minM > M || minF > M) continue;
    std::vector<int> v(nM + nF + M);
    // Uses within [abs_minuse, maxuse], as the bounding of a trial leaves them.
    for (int k = 1; k <= nM + nF; ++k)
      v[k - 1] = c.abs_minuse(k) + static_cast<int>(gen() % (c.maxuse(k) - c.abs_minuse(k) + 1));
    for (int k = 1; k <= nM + nF; ++k)
      if (v[k - 1] > c.abs_minuse(k) && v[k - 1] < c.minuse(k)) v[k - 1] = c.minuse(k);
    std::vector<int> ref = v;
    Genes g(v);
    const auto start = kv::random_state();
    kv::legaliseuse(g.view(), nM, nF, M, static_cast<int>(v.size()));
    kv::legaliseuse(g.view(), 0, nM, M, static_cast<int>(v.size()));
    const auto end = kv::random_state();
    kv::set_random_state(start);
    legaliseuse_reference(ref, nM, nF, M);
    legaliseuse_reference(ref, 0, nM, M);
    ASSERT_EQ(g.v, ref) << "trial " << trial;
    EXPECT_TRUE(same_state(end, kv::random_state()));
    long long sm = 0, sf = 0;
    for (int k = 1; k <= nM + nF; ++k) {
      const int u = g(k);
      EXPECT_TRUE(legal_after_repair(u, k)) << "trial " << trial << " candidate " << k << " use " << u;
      (k <= nM ? sm : sf) += u;
    }
    EXPECT_EQ(sm, M);
    EXPECT_EQ(sf, M);
  }
}

// Maxima too small for the target, with and without absolute minima below the minima: ten
// million cycles, then the records and the stop.
TEST_F(LegaliseUse, UnreachableTargetStopsAfterTenMillionCycles) {
  struct Case {
    int abs_minuse, minuse;
  } cases[] = {{0, 0}, {1, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.abs_minuse);
    kv::release_shared_arrays();
    std::filesystem::remove("Console.txt");
    kvtest::write_file("ErrorMessage.txt", "");
    kvtest::make_candidates(2, 2, 10, 2);
    for (int f = 3; f <= 4; ++f) {
      kv::common.abs_minuse(f) = k.abs_minuse;
      kv::common.minuse(f) = k.minuse;
    }
    kv::append_error_message("earlier record");
    Genes g({0, 0, k.abs_minuse, k.abs_minuse, 0, 0});
    EXPECT_EXIT(kv::legaliseuse(g.view(), 2, 2, 10, 6), ::testing::ExitedWithCode(1),
                "Difficulty finding legal solution\\.");
    EXPECT_EQ(kvtest::records("Console.txt"), (std::vector<std::string>{" Cycles:  10000001"}));
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
              (std::vector<std::string>{" earlier record", " Difficulty finding legal solution. 4 10"}));
  }
}

class LegaliseGroups : public kvtest::OptimiserTest {
 protected:
  // Male groups x one female group of `nF` females whose uses already sum to Matings.
  void one_female_group(int ngm, int nF, int matings, const std::vector<std::vector<int>>& permit) {
    kvtest::make_candidates(ngm, nF, matings);
    std::vector<int> gm(ngm), gf(nF);
    for (int i = 0; i < ngm; ++i) gm[i] = i + 1;
    for (int f = 0; f < nF; ++f) gf[f] = 1;
    kvtest::make_groups(ngm, static_cast<int>(permit[0].size()), gm, gf, permit);
    for (int m = 1; m <= ngm; ++m) kv::common.MaxuseMaleGroup(m) = 1000;
    kv::setupgenelayout();
  }
  std::vector<int> column(int k) {
    std::vector<int> t;
    for (int m = 1; m <= kv::common.nGroupsMale; ++m) t.push_back(kv::common.GrpGrpTargetMatings(m, k));
    return t;
  }
};

TEST_F(LegaliseGroups, TwoFreeCellsShareByTheGroupGeneAndRoundToTheUses) {
  // Female group permitted to male groups 1 and 2 (2 is the last): gene 25,000,000 gives
  // shares 0.25 and 0.75, rounded targets 3 and 8, and one step of -1 drawn by the shares.
  int low = 0, runs = 0;
  for (int seed = 1; seed <= 400; ++seed) {
    kv::release_shared_arrays();
    one_female_group(2, 10, 10, {{1}, {1}});
    ASSERT_EQ(kv::common.nGroupGenes, 1);
    std::vector<int> v(2 + 10 + 10 + 1, 0);
    v[0] = 5;
    v[1] = 5;
    for (int f = 0; f < 10; ++f) v[2 + f] = 1;
    v.back() = 25000000;
    Genes g(v);
    kv::random_seed_all(seed);
    const float r = kv::uniform();
    kv::random_seed_all(seed);
    int status = -1;
    kv::legaliseusegrouping(g.view(), static_cast<int>(v.size()), status);
    EXPECT_EQ(status, 0);
    const auto& w = kv::opt_work.GrpGrpProp;
    EXPECT_FLOAT_EQ(w[0], 0.25f);
    EXPECT_FLOAT_EQ(w[1], 0.75f);
    const std::vector<int> want = r < 0.25f ? std::vector<int>{2, 8} : std::vector<int>{3, 7};
    EXPECT_EQ(column(1), want) << "seed " << seed;
    EXPECT_EQ(g(1), want[0]);
    EXPECT_EQ(g(2), want[1]);
    low += want[0] == 2;
    ++runs;
  }
  EXPECT_NEAR(static_cast<double>(low) / runs, 0.25, 0.05);
}

TEST_F(LegaliseGroups, ThreeFreeCellsWithEqualGenesShareAThirdEach) {
  one_female_group(3, 9, 9, {{1}, {1}, {1}});
  ASSERT_EQ(kv::common.nGroupGenes, 2);
  std::vector<int> v(3 + 9 + 9 + 2, 0);
  v[0] = v[1] = v[2] = 3;
  for (int f = 0; f < 9; ++f) v[3 + f] = 1;
  v[21] = v[22] = 50000000;
  Genes g(v);
  int status = -1;
  kv::legaliseusegrouping(g.view(), static_cast<int>(v.size()), status);
  EXPECT_EQ(status, 0);
  for (int m = 0; m < 3; ++m) EXPECT_FLOAT_EQ(kv::opt_work.GrpGrpProp[m], 1.0f / 3.0f);
  EXPECT_EQ(column(1), (std::vector<int>{3, 3, 3}));
}

TEST_F(LegaliseGroups, FemaleGroupWithOneMaleGroupGivesItAllItsUses) {
  kvtest::make_candidates(2, 4, 4);
  kvtest::make_groups(2, 2, {1, 2}, {1, 1, 2, 2}, {{1, 0}, {1, 1}});
  auto& c = kv::common;
  c.MaxuseMaleGroup(1) = c.MaxuseMaleGroup(2) = 100;
  kv::setupgenelayout();
  EXPECT_EQ(c.GroupParaFix2D(1, 1), 2);
  EXPECT_EQ(c.GroupParaFix2D(1, 2), 0);
  EXPECT_EQ(c.GroupParaFix2D(2, 2), 1);
  ASSERT_EQ(c.nGroupGenes, 1);
  // Female group 2 (uses 1 + 2) goes wholly to male group 2; group 1 (uses 1 + 0) is split.
  Genes g({0, 0, 1, 0, 1, 2, 0, 0, 0, 0, 100000000});
  int status = -1;
  kv::legaliseusegrouping(g.view(), 11, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(column(2), (std::vector<int>{0, 3}));
  EXPECT_EQ(c.GrpGrpTargetMatings(1, 1) + c.GrpGrpTargetMatings(2, 1), 1);
  EXPECT_EQ(g(1), c.GrpGrpTargetMatings(1, 1));
  EXPECT_EQ(g(2), c.GrpGrpTargetMatings(2, 1) + 3);
}

TEST_F(LegaliseGroups, ColumnWithoutSharesStillMeetsItsUses) {
  // Group genes of 0 (below their range) leave every share of the column 0: the rounding
  // adjustment cannot move, and after its bound the rest goes to the first permitted cell.
  kvtest::make_candidates(3, 4, 4);
  kvtest::make_groups(3, 1, {1, 2, 3}, {1, 1, 1, 1}, {{1}, {1}, {0}});
  auto& c = kv::common;
  for (int m = 1; m <= 3; ++m) c.MaxuseMaleGroup(m) = 100;
  kv::setupgenelayout();
  ASSERT_EQ(c.nGroupGenes, 2);
  Genes g({0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0});
  int status = -1;
  kv::legaliseusegrouping(g.view(), 13, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(column(1), (std::vector<int>{4, 0, 0}));
  EXPECT_EQ(g(1), 4);
}

// Male groups asked for more than they hold shed the excess into other permitted cells of the
// same female groups: on random set-ups every repaired plan keeps the group maxima, each female
// group's column still sums to its dams' uses, forbidden cells stay empty, and each male
// group's uses add up to its row.
TEST_F(LegaliseGroups, ExcessOfAFullMaleGroupMovesWithinItsColumns) {
  std::mt19937 gen(23);
  int moved = 0, repaired = 0;
  for (int rep = 0; rep < 200; ++rep) {
    SCOPED_TRACE(rep);
    kv::release_shared_arrays();
    const int ngm = 3, ngf = 2 + static_cast<int>(gen() % 2), nM = 6, nF = 12, M = 8 + static_cast<int>(gen() % 4);
    kvtest::make_candidates(nM, nF, M);
    std::vector<int> gm(nM), gf(nF);
    for (int m = 0; m < nM; ++m) gm[m] = 1 + m % ngm;
    for (int f = 0; f < nF; ++f) gf[f] = 1 + f % ngf;
    std::vector<std::vector<int>> permit(ngm, std::vector<int>(ngf, 1));
    for (int k = 0; k < ngf; ++k)
      if (gen() % 3 == 0) permit[1 + gen() % 2][k] = 0;  // male group 1 and one other stay permitted
    kvtest::make_groups(ngm, ngf, gm, gf, permit);
    auto& c = kv::common;
    for (int m = 1; m <= nM; ++m) c.maxuse(m) = M;
    for (int f = 1; f <= nF; ++f) c.maxuse(nM + f) = 1;
    c.MaxuseMaleGroup(1) = 1 + static_cast<int>(gen() % 3);
    c.MaxuseMaleGroup(2) = c.MaxuseMaleGroup(3) = 2 * M;
    kv::setupgenelayout();
    std::vector<int> v(c.nGenes);
    for (int m = 0; m < nM; ++m) v[m] = static_cast<int>(gen() % 4);
    for (int f = 0; f < nF; ++f) v[nM + f] = static_cast<int>(gen() % 2);
    for (int k = c.nCands; k < c.nGenes; ++k) v[k] = 1 + static_cast<int>(gen() % 100000000);
    // Most of every column on male group 1, which holds at most three.
    for (int k = c.nCands + M; k < c.nGenes; ++k) v[k] = 90000000 + static_cast<int>(gen() % 10000000);
    Genes g(v);
    kv::random_seed_all(500 + rep);
    int status = -1;
    kv::legaliseusegrouping(g.view(), c.nGenes, status);
    if (status != 0) continue;
    ++repaired;
    for (int m = 1; m <= ngm; ++m) {
      long long row = 0, uses = 0;
      for (int k = 1; k <= ngf; ++k) {
        row += c.GrpGrpTargetMatings(m, k);
        if (permit[m - 1][k - 1] == 0) {
          EXPECT_EQ(c.GrpGrpTargetMatings(m, k), 0) << "cell " << m << "," << k;
        }
        EXPECT_GE(c.GrpGrpTargetMatings(m, k), 0);
      }
      for (int i = 1; i <= nM; ++i)
        if (gm[i - 1] == m) uses += g(i);
      EXPECT_LE(row, c.MaxuseMaleGroup(m)) << "male group " << m;
      EXPECT_EQ(uses, row) << "male group " << m;
    }
    long long total = 0;
    for (int k = 1; k <= ngf; ++k) {
      long long col = 0, dams = 0;
      for (int m = 1; m <= ngm; ++m) col += c.GrpGrpTargetMatings(m, k);
      for (int f = 1; f <= nF; ++f)
        if (gf[f - 1] == k) dams += g(nM + f);
      EXPECT_EQ(col, dams) << "female group " << k;
      total += dams;
    }
    EXPECT_EQ(total, M);
    moved += c.GrpGrpTargetMatings(2, 1) + c.GrpGrpTargetMatings(3, 1) > 0;
  }
  EXPECT_GT(repaired, 150);
  EXPECT_GT(moved, 100) << "the set-ups move matings out of group 1";
}

TEST_F(LegaliseGroups, FullMaleGroupsThatCannotShedTheirExcessAbort) {
  // Male group 1 is asked for 6 matings but holds 2; group 2, which shares the free cell, is
  // full: a million tries later the repair gives up and leaves the male uses alone.
  kvtest::make_candidates(2, 6, 6);
  kvtest::make_groups(2, 1, {1, 2}, {1, 1, 1, 1, 1, 1}, {{1}, {1}});
  auto& c = kv::common;
  c.MaxuseMaleGroup(1) = 2;
  c.MaxuseMaleGroup(2) = 0;
  kv::setupgenelayout();
  Genes g({7, 9, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 100000000});
  int status = -1;
  kv::legaliseusegrouping(g.view(), 15, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(g(1), 7);
  EXPECT_EQ(g(2), 9);
}

TEST_F(LegaliseGroups, ExcessInFixedCellsOnlyAbortsAtOnce) {
  // Male group 1 alone may mate the female group: its cell is fixed and nothing can move.
  kvtest::make_candidates(2, 4, 4);
  kvtest::make_groups(2, 2, {1, 2}, {1, 1, 2, 2}, {{1, 0}, {0, 1}});
  auto& c = kv::common;
  c.MaxuseMaleGroup(1) = 1;
  c.MaxuseMaleGroup(2) = 10;
  kv::setupgenelayout();
  ASSERT_EQ(c.nGroupGenes, 0);
  Genes g({0, 0, 1, 1, 1, 1, 0, 0, 0, 0});
  int status = -1;
  const auto before = kv::random_state();
  kv::legaliseusegrouping(g.view(), 10, status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(same_state(before, kv::random_state()));
}

TEST_F(LegaliseGroups, FemaleGroupsWalkToTheirTargets) {
  kvtest::make_candidates(2, 6, 5);
  kvtest::make_groups(1, 2, {1, 1}, {1, 1, 1, 2, 2, 2}, {{1, 1}});
  auto& c = kv::common;
  c.InvokeMatePropFemale = 1;
  c.GroupMatings(1) = 2;
  c.GroupMatings(2) = 3;
  c.MatePropFemale(1) = 0.5f;
  c.MatePropFemale(2) = 1.0f;  // every female of group 2 starts at her maximum
  for (int f = 4; f <= 6; ++f) c.maxuse(2 + f) = 1;
  c.MaxuseMaleGroup(1) = 100;
  kv::setupgenelayout();
  Genes g({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  int status = -1;
  kv::legaliseusegrouping(g.view(), 13, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g(3) + g(4) + g(5), 2);
  EXPECT_EQ((std::vector<int>{g(6), g(7), g(8)}), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(column(1), (std::vector<int>{2}));
  EXPECT_EQ(column(2), (std::vector<int>{3}));
  EXPECT_EQ(g(1) + g(2), 5);
  EXPECT_FALSE(kvtest::exists("Console.txt"));
}

TEST_F(LegaliseGroups, CountingErrorIsReportedAndFemaleShortfallStops) {
  kvtest::make_candidates(1, 2, 4);
  kvtest::make_groups(1, 1, {1}, {1, 1}, {{1}});
  auto& c = kv::common;
  c.InvokeMatePropFemale = 1;
  c.GroupMatings(1) = 4;
  c.NumberInFemaleGroup(1) = 3;
  c.maxuse(2) = c.maxuse(3) = 1;
  c.MaxuseMaleGroup(1) = 100;
  kv::setupgenelayout();
  Genes g({0, 0, 0, 0, 0, 0, 0});
  int status = -1;
  EXPECT_EXIT(kv::legaliseusegrouping(g.view(), 7, status), ::testing::ExitedWithCode(1),
              "Females: Difficulty finding legal solution\\.");
  const auto con = kvtest::records("Console.txt");
  ASSERT_EQ(con.size(), 3u);
  EXPECT_EQ(con[0], " 1 2 3 counting error *******************");
  EXPECT_EQ(con[1], " Cycles exceeded: i, cycles, ntarget, nSUMm, Matings 1 100000001 4 2 4");
  EXPECT_EQ(con[2], " nSUMm, sum(GroupMatings), Matings 2 4 4");
  EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
            (std::vector<std::string>{" Females: Difficulty finding legal solution."}));
}

// A dam in no female group has a use that no column counts: the targets fall short of the
// matings, which is said twice (after the targets, with the female sum, and after the male
// capacities) without a stop; the male uses follow the targets.
TEST_F(LegaliseGroups, TargetsShortOfTheMatingsAreReportedTwice) {
  kvtest::make_candidates(1, 3, 3);
  kvtest::make_groups(1, 1, {1}, {1, 1, 1}, {{1}});
  auto& c = kv::common;
  c.GroupBelongFemale(3) = 0;
  c.NumberInFemaleGroup(1) = 2;
  c.maxuse(1) = 3;
  for (int k = 2; k <= 4; ++k) c.maxuse(k) = 1;
  c.MaxuseMaleGroup(1) = 100;
  kv::setupgenelayout();
  std::vector<int> v(c.nGenes, 0);
  v[0] = 3;
  v[1] = v[2] = v[3] = 1;
  Genes g(v);
  int status = -1;
  kv::legaliseusegrouping(g.view(), c.nGenes, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(kvtest::records("Console.txt"),
            (std::vector<std::string>{" sum(GrpGrpTargetMatings)<> Matings 2 3 2", " sum(GrpGrpTargetMatings)<> Matings 2 3"}));
  EXPECT_EQ(c.GrpGrpTargetMatings(1, 1), 2);
  EXPECT_EQ(g(1), 2);
}

TEST_F(LegaliseGroups, MaleGroupThatCannotMeetItsTargetStops) {
  kvtest::make_candidates(1, 3, 3);
  kvtest::make_groups(1, 1, {1}, {1, 1, 1}, {{1}});
  auto& c = kv::common;
  c.maxuse(1) = 2;
  c.MaxuseMaleGroup(1) = 100;
  kv::setupgenelayout();
  Genes g({0, 1, 1, 1, 0, 0, 0});
  int status = -1;
  EXPECT_EXIT(kv::legaliseusegrouping(g.view(), 7, status), ::testing::ExitedWithCode(1),
              "Males: Difficulty finding legal solution\\.");
  EXPECT_EQ(kvtest::records("Console.txt"), (std::vector<std::string>{" 3 2 nTarget/=nSUMm.  Male group: 1"}));
  EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
            (std::vector<std::string>{" Males: Difficulty finding legal solution."}));
}

class GeneLayout : public kvtest::OptimiserTest {};

TEST_F(GeneLayout, CellsGenesAndKeyBounds) {
  kvtest::make_candidates(3, 4, 5);
  auto& c = kv::common;
  kv::setupgenelayout();
  EXPECT_EQ(c.nGroupGenes, 0);
  EXPECT_EQ(c.nGenes, 7 + 5);
  EXPECT_EQ(c.KeyMax, 100000000);
  EXPECT_EQ(c.KeyWrap, 105000000);
  EXPECT_EQ(c.KeyLow, -5000000);
  EXPECT_EQ(c.GroupKeyMax, 100000000);

  kv::release_shared_arrays();
  kvtest::make_candidates(3, 4, 5);
  kvtest::make_groups(2, 3, {1, 2, 2}, {1, 2, 3, 3}, {{1, 1, 1}, {1, 1, 1}});
  kv::setupgenelayout();
  EXPECT_EQ(c.nGroupGenes, 3);
  EXPECT_EQ(c.nGenes, 7 + 5 + 3);
  for (int f = 1; f <= 3; ++f) {
    EXPECT_EQ(c.GroupVariablePointer(1, f), f);
    EXPECT_EQ(c.GroupParaFix2D(1, f), 2);
    EXPECT_EQ(c.GroupParaFix2D(2, f), 2);
  }

  kv::release_shared_arrays();
  kvtest::make_candidates(3, 4, 5);
  kvtest::make_groups(3, 3, {1, 2, 3}, {1, 2, 3, 3}, {{1, 0, 1}, {0, 0, 1}, {1, 1, 1}});
  kv::setupgenelayout();
  // Column 2 has one permitted male group (fixed); the free cells of the last row get no gene.
  const int code[3][3] = {{2, 0, 2}, {0, 0, 2}, {2, 1, 2}};
  for (int g = 1; g <= 3; ++g)
    for (int f = 1; f <= 3; ++f) EXPECT_EQ(c.GroupParaFix2D(g, f), code[g - 1][f - 1]) << g << f;
  EXPECT_EQ(c.GroupVariablePointer(1, 1), 1);
  EXPECT_EQ(c.GroupVariablePointer(1, 3), 2);
  EXPECT_EQ(c.GroupVariablePointer(2, 3), 3);
  EXPECT_EQ(c.nGroupGenes, 3);
}

}  // namespace
