// The candidates' relationships listed and computed bottom-up, against the plain recursion
// asked pair by pair in CalcNRM_'s order: every value, the cut-off count and the memo table bit
// for bit, with budgets from a few evaluations to millions, and at the exact counts of pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "mate_selection/pedigree/candidate_pairs.hpp"
#include "plain_recursion.hpp"

namespace {

using Mode = kv::CandidatePairRelationships::Mode;
using pedtest::DataSetTest;
using pedtest::Pedigree;
using pedtest::PlainRecursion;

// Discrete generations: `dams` dams and a sire per 3 dams in each generation, each dam with one
// litter of 2 to 6 full sibs by a sire of the generation before; the first generation founders.
Pedigree litters(int gens, int dams, unsigned seed) {
  std::mt19937 g(seed);
  Pedigree p;
  std::vector<int> males, females;
  for (int k = 0; k < 2 * dams; ++k) {
    p.add(0, 0);
    (k % 2 ? females : males).push_back(p.n);
  }
  for (int t = 1; t < gens; ++t) {
    std::shuffle(males.begin(), males.end(), g);
    std::shuffle(females.begin(), females.end(), g);
    const int sires = std::max(1, dams / 3);
    std::vector<int> nm, nf;
    for (int k = 0; k < dams; ++k) {
      const int s = males[static_cast<std::size_t>(k % sires)], d = females[static_cast<std::size_t>(k)];
      const int litter = 2 + static_cast<int>(g() % 5);
      for (int q = 0; q < litter; ++q) {
        p.add(s, d);
        (g() % 2 ? nf : nm).push_back(p.n);
      }
    }
    males = nm;
    females = nf;
  }
  return p;
}

// Yearly cohorts of `size`: two sires per cohort, used for their next four cohorts, sire most of
// the progeny; dams from the three cohorts before, some dams by an unknown sire.
Pedigree cohorts(int years, int size, unsigned seed) {
  std::mt19937 g(seed);
  Pedigree p;
  std::vector<std::vector<int>> born(static_cast<std::size_t>(years) + 1);
  for (int t = 1; t <= years; ++t) {
    for (int k = 0; k < size; ++k) {
      int s = 0, d = 0;
      if (t > 2) {
        const int sy = t - 1 - static_cast<int>(g() % std::min(4, t - 2));
        const auto& pool = born[static_cast<std::size_t>(sy)];
        s = pool[g() % 2];
        const int dy = t - 1 - static_cast<int>(g() % std::min(3, t - 1));
        const auto& dams = born[static_cast<std::size_t>(dy)];
        d = dams[2 + g() % (dams.size() - 2)];
        if (g() % 10 == 0) s = 0;
      }
      p.add(s, d);
      born[static_cast<std::size_t>(t)].push_back(p.n);
    }
  }
  return p;
}

// The same pedigree numbered backwards in blocks, so that parents follow their progeny.
Pedigree renumbered(const Pedigree& p) {
  std::vector<int> to(static_cast<std::size_t>(p.n) + 1, 0);
  for (int i = 1; i <= p.n; ++i) to[static_cast<std::size_t>(i)] = p.n + 1 - i;
  Pedigree q;
  q.n = p.n;
  q.sire.assign(static_cast<std::size_t>(p.n) + 1, 0);
  q.dam.assign(static_cast<std::size_t>(p.n) + 1, 0);
  for (int i = 1; i <= p.n; ++i) {
    q.sire[static_cast<std::size_t>(to[static_cast<std::size_t>(i)])] = to[static_cast<std::size_t>(p.sire[static_cast<std::size_t>(i)])];
    q.dam[static_cast<std::size_t>(to[static_cast<std::size_t>(i)])] = to[static_cast<std::size_t>(p.dam[static_cast<std::size_t>(i)])];
  }
  return q;
}

struct Outcome {
  std::vector<float> values;  // CalcNRM_'s order
  long long cuts = 0;
  std::vector<float> memo;
  std::vector<long long> counts;  // nRecursion after each pair
  std::vector<bool> memo_pair;    // reference: the pair reached a memo pair of two animals
  long long recursed = 0;         // listing: pairs left to the recursion
};

class ListedPairs : public DataSetTest {
 protected:
  // The plain recursion pair by pair in CalcNRM_'s order, off-diagonals then diagonals.
  Outcome by_recursion(int nmem, long long limit) {
    auto& c = kv::common;
    PlainRecursion ref(nmem, limit);
    Outcome o;
    auto one = [&](int i, int j) {
      ref.nRec = 0;
      ref.memo_pair_reached = false;
      o.values.push_back(ref.rel(pedtest::cand_animal(i), pedtest::cand_animal(j)));
      o.counts.push_back(ref.nRec);
      o.memo_pair.push_back(ref.memo_pair_reached);
    };
    for (int i = 1; i <= c.nCands; ++i)
      for (int j = i + 1; j <= c.nCands; ++j) one(i, j);
    for (int i = 1; i <= c.nCands; ++i) one(i, i);
    o.cuts = ref.nCut;
    o.memo.assign(ref.memo.begin() + 1, ref.memo.end());
    return o;
  }

  Outcome by_listing(int nmem, long long limit, Mode& mode) {
    auto& c = kv::common;
    auto& m = kv::nrmmem;
    m.nNRMmem = nmem;
    kv::create_relationship_memo();
    m.RecursionLimit = limit;
    m.nCutShort = 0;
    Outcome o;
    {
      kv::CandidatePairRelationships rel;
      mode = rel.mode();
      auto one = [&](int i, int j) {
        o.values.push_back(rel(i, j));
        o.counts.push_back(m.nRecursion);
      };
      for (int i = 1; i <= c.nCands; ++i)
        for (int j = i + 1; j <= c.nCands; ++j) one(i, j);
      for (int i = 1; i <= c.nCands; ++i) one(i, i);
      o.recursed = rel.left_to_recursion();
    }
    o.cuts = m.nCutShort;
    const long long cells = m.nNRMmem > 0 ? static_cast<long long>(m.nNRMmem) * (m.nNRMmem + 1) / 2 : 0;
    for (long long k = 1; k <= cells; ++k) o.memo.push_back(m.xnumrelmatHold(k));
    kv::free_relationship_memo();
    return o;
  }

  static void expect_same(const Outcome& got, const Outcome& want) {
    ASSERT_EQ(got.values.size(), want.values.size());
    for (std::size_t k = 0; k < got.values.size(); ++k)
      ASSERT_EQ(std::memcmp(&got.values[k], &want.values[k], sizeof(float)), 0)
          << "pair " << k << ": " << got.values[k] << " against " << want.values[k];
    EXPECT_EQ(got.cuts, want.cuts);
    ASSERT_EQ(got.memo.size(), want.memo.size());
    for (std::size_t k = 0; k < got.memo.size(); ++k)
      ASSERT_EQ(std::memcmp(&got.memo[k], &want.memo[k], sizeof(float)), 0) << "memo entry " << k + 1;
  }

  // The recursion takes exactly the pairs that exceed their budget or ask the memo for a pair
  // of two animals (whose count depends on what the memo holds); every other pair is taken
  // from the listing with the recursion's count. A listing that no pair can outrun takes all.
  static void expect_hand_over(const Outcome& got, const Outcome& want, Mode mode, long long limit) {
    long long left = 0;
    for (std::size_t k = 0; k < want.counts.size(); ++k)
      if (want.counts[k] > limit || want.memo_pair[k]) ++left;
    switch (mode) {
      case Mode::Listed:
        EXPECT_EQ(got.recursed, 0);
        for (std::size_t k = 0; k < want.counts.size(); ++k) ASSERT_LE(want.counts[k], limit) << "pair " << k;
        break;
      case Mode::Budgeted:
        EXPECT_EQ(got.recursed, left);
        ASSERT_EQ(got.counts.size(), want.counts.size());
        for (std::size_t k = 0; k < want.counts.size(); ++k) ASSERT_EQ(got.counts[k], want.counts[k]) << "pair " << k;
        break;
      case Mode::Recursion:
        EXPECT_EQ(got.recursed, static_cast<long long>(want.counts.size()));
        break;
    }
  }

  // Every configuration of windows and memo ranges, each under budgets from tiny to ample and
  // at the exact counts of some pairs (a pair at its count fits, one evaluation less cuts it).
  void compare_all(const Pedigree& p, const std::vector<int>& males, const std::vector<int>& females,
                   const std::vector<int>& gens_list, const std::vector<int>& nmem_list, bool inbreeding = true,
                   bool small_budgets = true) {
    load(p, males, females, inbreeding);
    auto& c = kv::common;
    c.seqsireFewGens.allocate(0, c.nAnimalsHost);
    c.seqdamFewGens.allocate(0, c.nAnimalsHost);
    for (const int gens : gens_list) {
      kv::fillseqfewgens(gens);
      for (const int nmem : nmem_list) {
        // The counts of a first pass with a budget that few pairs exceed.
        const Outcome probe = by_recursion(nmem, small_budgets ? 20000 : 5000000);
        std::vector<long long> budgets = {5000000, 1LL << 40};
        if (small_budgets) budgets.insert(budgets.end(), {20000, 400, 37, 3, 1});
        std::vector<long long> counts;
        for (const long long k : probe.counts)
          if (k < 20000) counts.push_back(k);
        std::sort(counts.begin(), counts.end());
        for (const double q : {1.0, 0.9, 0.5}) {
          if (counts.empty() || !small_budgets) break;
          const long long k = counts[static_cast<std::size_t>(q * static_cast<double>(counts.size() - 1))];
          budgets.push_back(k);
          budgets.push_back(k - 1);
        }
        for (const long long limit : budgets) {
          if (limit < 1) continue;
          if (limit >= 5000000 && probe.cuts > 0) continue;  // the reference would take too long
          SCOPED_TRACE(::testing::Message() << "gens " << gens << " nmem " << nmem << " limit " << limit);
          const Outcome want = by_recursion(nmem, limit);
          Mode mode;
          const Outcome got = by_listing(nmem, limit, mode);
          modes.insert(mode);
          if (want.cuts > 0) {
            EXPECT_NE(mode, Mode::Listed);
          }
          expect_same(got, want);
          expect_hand_over(got, want, mode, limit);
          if (HasFatalFailure()) return;
        }
      }
    }
    kv::release_shared_arrays();
  }

  std::set<Mode> modes;
};

// Overlapping generations with selfing: candidates among the young, full sibs among them,
// some candidates parents of others.
TEST_F(ListedPairs, RandomPedigreesUnderEveryBudget) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Pedigree p = pedtest::random_pedigree(260, seed, true, 10, 40);
    std::vector<int> males, females;
    for (int i = 200; i <= 260; i += 4) males.push_back(i);
    for (int i = 231; i <= 260; i += 2) females.push_back(i);
    compare_all(p, males, females, {0, 1, 3, 6, 40}, {0, 60, 150, 260});
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(modes.count(Mode::Listed));
  EXPECT_TRUE(modes.count(Mode::Budgeted));
}

// Shapes of real breeding programmes in miniature: full-sib litters in discrete generations,
// and a few sires with many progeny in overlapping cohorts; candidates from the last
// generations, the memo range outside the window, inside it, or all of it.
TEST_F(ListedPairs, LittersAndCohortsUnderEveryBudget) {
  {
    const Pedigree p = litters(7, 6, 5);
    std::vector<int> males, females;
    for (int i = p.n - 50; i <= p.n; ++i) ((i % 3 == 0) ? females : males).push_back(i);
    compare_all(p, males, females, {0, 2, 6, 10}, {0, 30, p.n / 2, p.n});
    if (HasFatalFailure()) return;
  }
  {
    const Pedigree p = cohorts(10, 30, 7);
    std::vector<int> males, females;
    for (int i = p.n - 45; i <= p.n; i += 2) males.push_back(i);
    for (int i = p.n - 40; i <= p.n; i += 2) females.push_back(i);
    compare_all(p, males, females, {0, 3, 6, 30}, {0, 60, 200, p.n});
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(modes.count(Mode::Listed));
  EXPECT_TRUE(modes.count(Mode::Budgeted));
}

// Candidates spread over the whole pedigree, the oldest within the memo range (pairs of two
// memo animals asked for directly), one candidate of each sex only, a single candidate.
TEST_F(ListedPairs, CandidatesOfAllAges) {
  const Pedigree p = pedtest::random_pedigree(150, 11, true, 8, 30);
  compare_all(p, {2, 9, 40, 77, 120, 149}, {3, 5, 41, 90, 150}, {0, 2, 5, 100}, {0, 10, 40, 45, 89, 150});
  compare_all(p, {3, 140}, {}, {0, 4, 100}, {0, 10, 150});
  compare_all(p, {}, {150}, {0, 100}, {0, 150});
  // Two candidates in the memo range and two at the end of a line of close inbreeding that
  // needs many evaluations: with budgets between their counts, pairs that need memo entries
  // fit their budget while others exhaust theirs.
  Pedigree q = pedtest::from({{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {3, 4}, {5, 6}, {7, 6}});
  for (int i = 9; i <= 19; ++i) q.add(i - 1, i - 2);
  q.add(19, 18);
  q.add(19, 17);
  compare_all(q, {5, 6}, {20, 21}, {30}, {0, 6, 8});
  EXPECT_TRUE(modes.count(Mode::Listed));
  EXPECT_TRUE(modes.count(Mode::Budgeted));
}

// Parents numbered after their progeny: the pairs are left to the recursion.
TEST_F(ListedPairs, PedigreeOutOfOrderLeftToTheRecursion) {
  const Pedigree p = renumbered(pedtest::random_pedigree(120, 4, false, 8, 30));
  compare_all(p, {1, 4, 9, 30}, {2, 3, 7}, {0, 3, 50}, {0}, false);
  EXPECT_EQ(modes, std::set<Mode>{Mode::Recursion});
}

// An animal that is a candidate twice (as a male and as a female): the pairs are left to the
// recursion.
TEST_F(ListedPairs, CandidateTwiceLeftToTheRecursion) {
  const Pedigree p = pedtest::random_pedigree(120, 6, true, 8, 30);
  compare_all(p, {30, 77, 110}, {77, 101, 120}, {0, 3, 50}, {0, 40});
  EXPECT_EQ(modes, std::set<Mode>{Mode::Recursion});
}

// A window of six generations over full-sib litters with the memo outside it: no pair can come
// near the budget, every pair is listed and the memo keeps only what the window reaches.
TEST_F(ListedPairs, ShallowWindowIsListedWhole) {
  const Pedigree p = litters(9, 10, 3);
  std::vector<int> males, females;
  for (int i = p.n - 80; i <= p.n; ++i) (i % 2 ? males : females).push_back(i);
  compare_all(p, males, females, {6}, {0, 20}, true, false);
  EXPECT_EQ(modes, std::set<Mode>{Mode::Listed});
}

}  // namespace
