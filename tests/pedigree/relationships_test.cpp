// Truncated pedigree, progeny lists, Mendelian sampling terms and the recursive relationship
// with its memo table and evaluation budget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data_fixture.hpp"
#include "plain_recursion.hpp"

namespace {

using pedtest::DataSetTest;
using pedtest::Pedigree;
using pedtest::from;
using pedtest::PlainRecursion;

std::vector<int> list_of(int p) {
  auto& c = kv::common;
  std::vector<int> out;
  for (int k = 0; k < c.nProg(p); ++k) out.push_back(c.ProgVector(c.ProgPoint(p) + k));
  return out;
}

// Tabular relationships on the truncated pedigree, the memo range relating to itself by the
// full pedigree's diag: the independent truth.
std::vector<double> truncated_table(int nmem) {
  auto& c = kv::common;
  const int n = c.nAnimals;
  std::vector<double> A(static_cast<std::size_t>(n + 1) * (n + 1), 0.0);
  auto a = [&](int x, int y) -> double& { return A[static_cast<std::size_t>(x) * (n + 1) + y]; };
  for (int i = 1; i <= n; ++i) {
    const int s = c.seqsireFewGens(i), d = c.seqdamFewGens(i);
    for (int j = 1; j < i; ++j) {
      const double v = 0.5 * ((s ? a(j, s) : 0.0) + (d ? a(j, d) : 0.0));
      a(i, j) = a(j, i) = v;
    }
    a(i, i) = i <= nmem ? static_cast<double>(c.diag(i)) : 1.0 + ((s && d) ? 0.5 * a(s, d) : 0.0);
  }
  return A;
}

class TruncatedPedigree : public DataSetTest {
 protected:
  void make(const Pedigree& p, const std::vector<int>& m, const std::vector<int>& f, bool inbreeding = true) {
    load(p, m, f, inbreeding);
    auto& c = kv::common;
    c.seqsireFewGens.allocate(0, c.nAnimalsHost);
    c.seqdamFewGens.allocate(0, c.nAnimalsHost);
  }
};

// 1,2 founders; 3 = (1,2); 4 = (1,2); 5 = (3,4); 6 = (5,5) selfed; 7 = (3,0); 8 = (0,0);
// 9 = (6,4); 10 = (4,3) sire and dam roles swapped.
Pedigree small() { return from({{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {5, 5}, {3, 0}, {0, 0}, {6, 4}, {4, 3}}); }

TEST_F(TruncatedPedigree, WindowGrowsOneGenerationPerPass) {
  make(small(), {9}, {10});
  auto& c = kv::common;
  struct Case {
    int gens;
    std::vector<int> inside;
  };
  const std::vector<Case> cases = {
      {0, {9, 10}},
      {-3, {9, 10}},
      {1, {3, 4, 6, 9, 10}},
      {2, {1, 2, 3, 4, 5, 6, 9, 10}},
      {20, {1, 2, 3, 4, 5, 6, 9, 10}},
      {2147483647, {1, 2, 3, 4, 5, 6, 9, 10}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.gens);
    kv::fillseqfewgens(k.gens);
    for (int i = 1; i <= c.nAnimals; ++i) {
      const bool in = std::find(k.inside.begin(), k.inside.end(), i) != k.inside.end();
      EXPECT_EQ(c.seqsireFewGens(i), in ? c.seqsire(i) : 0) << i;
      EXPECT_EQ(c.seqdamFewGens(i), in ? c.seqdam(i) : 0) << i;
    }
  }
}

// The passes stop once one adds nothing; with parents numbered after their progeny one pass
// may add several generations, and a pass that adds only a little is followed by another.
TEST_F(TruncatedPedigree, WindowPassesEndWhenNothingIsAdded) {
  // 1 by 2 by 3 (numbered upwards) and 4 by 5; 7 = (6, 1); 6 = (4, 8); 8 a founder; 9 = (7, 10),
  // 10 a founder; 11, 12 outside.
  Pedigree p = from({{2, 0}, {3, 0}, {0, 0}, {5, 0}, {0, 0}, {4, 8}, {6, 1}, {0, 0}, {7, 10}, {0, 0}, {0, 0}, {9, 0}});
  make(p, {9}, {}, false);
  auto& c = kv::common;
  struct Case {
    int gens;
    std::vector<int> inside;
  };
  // Pass 1 from 9: 7, 10; pass 2 from 7: 6 and 1; pass 3 from 1: 2, and from 2 (reached later
  // in the same pass) 3, and from 6: 4 and 8; pass 4 from 4: 5.
  const std::vector<Case> cases = {{1, {7, 9, 10}},
                                   {2, {1, 6, 7, 9, 10}},
                                   {3, {1, 2, 3, 4, 6, 7, 8, 9, 10}},
                                   {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                   {2147483647, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.gens);
    kv::fillseqfewgens(k.gens);
    for (int i = 1; i <= c.nAnimals; ++i) {
      const bool in = std::find(k.inside.begin(), k.inside.end(), i) != k.inside.end();
      EXPECT_EQ(c.seqsireFewGens(i), in ? c.seqsire(i) : 0) << i;
      EXPECT_EQ(c.seqdamFewGens(i), in ? c.seqdam(i) : 0) << i;
    }
  }
  kv::release_shared_arrays();
  // 3,000 animals: running every pass of the largest count would take hours.
  make(pedtest::random_pedigree(3000, 4, true, 10, 50), {2990, 2995}, {3000}, false);
  kv::fillseqfewgens(3000);
  const std::vector<int> s(c.seqsireFewGens.data(), c.seqsireFewGens.data() + c.seqsireFewGens.size());
  kv::fillseqfewgens(2147483647);
  EXPECT_TRUE(std::equal(s.begin(), s.end(), c.seqsireFewGens.data()));
}

TEST_F(TruncatedPedigree, ProgenyListsSirePartFirstSelfingTwice) {
  make(small(), {9, 7}, {10, 8});
  auto& c = kv::common;
  kv::fillseqfewgens(2);
  // Window: 7..10 and two generations up: 3,4,6,5 and 1,2.
  EXPECT_EQ(list_of(3), (std::vector<int>{5, 7, 10}));
  EXPECT_EQ(list_of(4), (std::vector<int>{10, 5, 9}));
  EXPECT_EQ(list_of(5), (std::vector<int>{6, 6}));
  EXPECT_EQ(c.nProg(5), 2);
  EXPECT_EQ(list_of(6), (std::vector<int>{9}));
  EXPECT_EQ(list_of(1), (std::vector<int>{3, 4}));
  for (int p : {7, 8, 9, 10}) {
    EXPECT_EQ(c.nProg(p), 0);
    EXPECT_EQ(c.ProgPoint(p), 0);
  }
  // Lists follow one another from position 1 in parent order.
  EXPECT_EQ(c.ProgPoint(1), 1);
  EXPECT_EQ(c.ProgPoint(2), 3);
  EXPECT_EQ(c.ProgPoint(3), 5);
  EXPECT_EQ(c.ProgPoint(4), 8);
  EXPECT_EQ(c.ProgPoint(5), 11);
  EXPECT_EQ(c.ProgPoint(6), 13);
  // With no generations the parents of the candidates are founders and keep no lists of
  // their own parents.
  kv::fillseqfewgens(0);
  EXPECT_EQ(c.nProg(1), 0);
  EXPECT_EQ(c.ProgPoint(1), 0);
  EXPECT_EQ(list_of(3), (std::vector<int>{7, 10}));
  EXPECT_EQ(list_of(6), (std::vector<int>{9}));
}

TEST_F(TruncatedPedigree, MendelianTermsFromFullPedigreeInbreeding) {
  make(small(), {9, 7}, {10, 8});
  auto& c = kv::common;
  kv::fillseqfewgens(1);
  kv::fill_mendelian_terms();
  // diag: 5 = 1.25, 6 = 1.625 (selfed progeny of an inbred animal).
  ASSERT_EQ(c.diag(5), 1.25f);
  ASSERT_EQ(c.diag(6), 1.625f);
  EXPECT_EQ(c.d(9), 0.5f - 0.25f * (1.625f + 1.0f - 2.0f));
  EXPECT_EQ(c.d(7), 0.75f);                         // one parent known, not inbred
  EXPECT_EQ(c.d(6), 0.375f);                        // both slots hold 5 (diag 1.25)
  EXPECT_EQ(c.d(8), 1.0f);
  EXPECT_EQ(c.d(5), 1.0f);  // outside the window: a founder
  EXPECT_EQ(c.d(1), 1.0f);
  // The parents' diag values are summed without rounding: 1 + 2^-23 and 1 sum to 2 + 2^-23,
  // which a 4-byte sum would round to 2, giving 0.5 instead of 0.5 - 2^-25.
  c.diag(7) = 1.0f + std::ldexp(1.0f, -23);
  c.diag(8) = 1.0f;
  c.seqsireFewGens(9) = 7;
  c.seqdamFewGens(9) = 8;
  kv::fill_mendelian_terms();
  EXPECT_EQ(c.d(9), 0.5f - std::ldexp(1.0f, -25));
}

TEST_F(TruncatedPedigree, EvaluationCountsAndMemoRules) {
  make(small(), {9}, {10});
  auto& c = kv::common;
  auto& m = kv::nrmmem;
  kv::fillseqfewgens(0);
  m.nNRMmem = 4;
  kv::create_relationship_memo();
  m.RecursionLimit = 5000000;
  m.nCutShort = 0;
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(0, 5), 0.0f);
  EXPECT_EQ(m.nRecursion, 1);
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(3, 4), 0.0f);  // parents outside the window: unrelated founders
  EXPECT_EQ(m.nRecursion, 2 + 2);           // entry, memo, two terms through the memo routine
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(3, 4), 0.0f);
  EXPECT_EQ(m.nRecursion, 2);  // known now
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(3, 3), c.diag(3));
  EXPECT_EQ(m.nRecursion, 2);
  // Outside the memo range a candidate relates to itself by 1 + half its parents' truncated
  // relationship: 9 = (6, 4), both founders now.
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(9, 9), 1.0f);
  kv::free_relationship_memo();
}

TEST_F(TruncatedPedigree, NoGenerationsFullSibCandidatesRelateByHalf) {
  // 1,2 unrelated; 3,4 = (1,2) full sibs; 5,6 = (3,4) inbred full sibs; 7 = (5,6).
  const Pedigree p = from({{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {3, 4}, {5, 6}});
  make(p, {5}, {6, 7});
  auto& c = kv::common;
  auto& m = kv::nrmmem;
  kv::fillseqfewgens(0);
  m.nNRMmem = 0;
  kv::create_relationship_memo();
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(5, 6), 0.5f);
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(5, 5), 1.0f);  // inbred in the full pedigree, not here
  EXPECT_EQ(c.diag(5), 1.25f);
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(7, 7), 1.25f);  // its parents are full sibs here too
  EXPECT_EQ(c.diag(7), 1.375f);
  m.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(5, 7), 0.75f);
  kv::free_relationship_memo();
}

// The library's recursion (with its pair cache) against the plain recursion: every value,
// every evaluation count, every cut-off and the memo table bit for bit, under budgets that
// run out at many places.
TEST_F(TruncatedPedigree, MatchesPlainRecursionUnderEveryBudget) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const Pedigree p = pedtest::random_pedigree(260, seed, true, 10, 40);
    std::vector<int> males, females;
    for (int i = 230; i <= 260; i += 3) males.push_back(i);
    for (int i = 231; i <= 260; i += 3) females.push_back(i);
    make(p, males, females);
    auto& c = kv::common;
    auto& m = kv::nrmmem;
    for (int gens : {0, 3, 40}) {
      kv::fillseqfewgens(gens);
      for (int nmem : {0, 60, 150, 260}) {
        for (long long limit : {20000LL, 400LL, 37LL, 3LL}) {
          SCOPED_TRACE(::testing::Message() << "seed " << seed << " gens " << gens << " nmem " << nmem << " limit " << limit);
          m.nNRMmem = nmem;
          kv::create_relationship_memo();
          m.RecursionLimit = limit;
          m.nCutShort = 0;
          PlainRecursion ref(nmem, limit);
          for (int i = 1; i <= c.nCands; ++i) {
            for (int j = i; j <= c.nCands; ++j) {
              m.nRecursion = 0;
              ref.nRec = 0;
              const float got = kv::xnumrelmat(pedtest::cand_animal(i), pedtest::cand_animal(j));
              const float want = ref.rel(pedtest::cand_animal(i), pedtest::cand_animal(j));
              ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << i << " " << j;
              ASSERT_EQ(m.nRecursion, ref.nRec) << i << " " << j;
            }
          }
          EXPECT_EQ(m.nCutShort, ref.nCut);
          if (limit == 3) {
            EXPECT_GT(m.nCutShort, 0);
          }
          for (std::size_t k = 1; k < ref.memo.size(); ++k)
            ASSERT_EQ(std::memcmp(&m.xnumrelmatHold(static_cast<long long>(k)), &ref.memo[k], sizeof(float)), 0) << k;
          kv::free_relationship_memo();
        }
      }
    }
    kv::release_shared_arrays();
  }
}

TEST_F(TruncatedPedigree, MatchesTabularMatrixOnTruncatedPedigree) {
  const Pedigree p = pedtest::random_pedigree(300, 9, true, 10, 50);
  std::vector<int> males, females;
  for (int i = 240; i <= 300; i += 3) males.push_back(i);
  for (int i = 241; i <= 300; i += 3) females.push_back(i);
  make(p, males, females);
  auto& c = kv::common;
  auto& m = kv::nrmmem;
  for (int gens : {0, 2, 100}) {
    for (int nmem : {0, 120}) {
      SCOPED_TRACE(::testing::Message() << "gens " << gens << " nmem " << nmem);
      kv::fillseqfewgens(gens);
      m.nNRMmem = nmem;
      kv::create_relationship_memo();
      m.RecursionLimit = 5000000;
      m.nCutShort = 0;
      const auto A = truncated_table(nmem);
      for (int i = 1; i <= c.nCands; ++i) {
        for (int j = i; j <= c.nCands; ++j) {
          m.nRecursion = 0;
          const int a = pedtest::cand_animal(i), b = pedtest::cand_animal(j);
          const float got = kv::xnumrelmat(a, b);
          ASSERT_NEAR(got, A[static_cast<std::size_t>(a) * (c.nAnimals + 1) + b], 1e-5) << a << " " << b;
        }
      }
      EXPECT_EQ(m.nCutShort, 0);
      kv::free_relationship_memo();
    }
  }
}

}  // namespace

namespace {

TEST_F(TruncatedPedigree, LongLineOfDescentIsNoLoop) {
  // 600 generations, one animal each, every one by its predecessor and a founder: the
  // recursion from the last one goes 600 steps deep.
  Pedigree p;
  p.add(0, 0);
  for (int i = 2; i <= 600; ++i) p.add(i - 1, 0);
  make(p, {600}, {599});
  kv::fillseqfewgens(1000);
  kv::nrmmem.nNRMmem = 0;
  kv::create_relationship_memo();
  kv::nrmmem.RecursionLimit = 5000000;
  kv::nrmmem.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(600, 599), 0.5f);
  kv::nrmmem.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(600, 1), 0.0f);  // 0.5^599 is below every 4-byte real
  EXPECT_EQ(kv::nrmmem.nRecursion, 2 * 599 + 2);  // each step with its missing dam, then (1, 1)
  kv::nrmmem.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(150, 1), std::ldexp(1.0f, -149));
  EXPECT_EQ(kv::nrmmem.nCutShort, 0);
  kv::free_relationship_memo();
}

// A loop is found by following the parent links of the truncated pedigree, not by the depth of
// the recursion: an animal among its own ancestors stops the process before any pair, and
// parents numbered after their progeny without a loop are no loop.
TEST_F(TruncatedPedigree, PedigreeLoopFoundByTheParentLinks) {
  struct Case {
    std::vector<std::pair<int, int>> parents;
    std::vector<int> males, females;
    int gens;
    int named;  // animal named in the stop, 0 = no loop
  };
  const std::vector<Case> cases = {
      {{{2, 2}, {1, 1}}, {1}, {2}, 1, 1},
      // 1 -> 3 -> 2 -> 1 through dam, sire, sire; 4 = (1, 0) reaches it from outside.
      {{{0, 3}, {1, 0}, {2, 0}, {1, 0}}, {4}, {}, 3, 1},
      {{{0, 0}, {3, 0}, {4, 0}, {2, 0}, {2, 1}}, {5}, {1}, 5, 2},
      // The same loop cut off by a window of one generation: 5's sire 2 is a founder there.
      {{{0, 0}, {3, 0}, {4, 0}, {2, 0}, {2, 1}}, {5}, {1}, 0, 0},
      // Parents numbered after their progeny without a loop: 1 = (3, 2), 2 = (3, 0).
      {{{3, 2}, {3, 0}, {0, 0}, {1, 2}}, {4}, {1, 2}, 4, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "named " << k.named << " gens " << k.gens);
    make(from(k.parents), k.males, k.females, false);
    kv::fillseqfewgens(k.gens);
    kv::nrmmem.nNRMmem = 0;
    kv::nrmmem.RecursionLimit = 5000000;
    if (k.named != 0) {
      EXPECT_EXIT(kv::create_relationship_memo(), ::testing::ExitedWithCode(1), "Pedigree loop");
      EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
                (std::vector<std::string>{" Pedigree loop: animal " + std::to_string(k.named) +
                                          " is among its own ancestors - Stopping now."}));
      kv::delete_file("ErrorMessage.txt");
    } else {
      kv::create_relationship_memo();
      PlainRecursion ref(0, 5000000);
      auto& c = kv::common;
      for (int i = 1; i <= c.nCands; ++i)
        for (int j = i; j <= c.nCands; ++j) {
          kv::nrmmem.nRecursion = 0;
          ref.nRec = 0;
          const int a = pedtest::cand_animal(i), b = pedtest::cand_animal(j);
          EXPECT_EQ(kv::xnumrelmat(a, b), ref.rel(a, b)) << a << " " << b;
          EXPECT_EQ(kv::nrmmem.nRecursion, ref.nRec);
        }
      kv::free_relationship_memo();
    }
    kv::release_shared_arrays();
  }
}

// Recursion of any depth: 300,000 animals numbered against the order of descent (each the sire
// of the one before it), so the recursion climbs the whole line, one call deeper per animal.
TEST_F(TruncatedPedigree, RecursionSafeAtAnyDepth) {
  const int n = 300000;
  Pedigree p;
  for (int i = 1; i < n; ++i) p.add(i + 1, 0);
  p.add(0, 0);
  make(p, {1}, {2}, false);
  kv::fillseqfewgens(n);
  kv::nrmmem.nNRMmem = 0;
  kv::create_relationship_memo();
  kv::nrmmem.RecursionLimit = 5000000;
  kv::nrmmem.nCutShort = 0;
  kv::nrmmem.nRecursion = 0;
  // (1, 2) -> (1, 3) ... (1, n): each with its missing dam, then (1, 0).
  EXPECT_EQ(kv::xnumrelmat(1, 2), 0.0f);
  EXPECT_EQ(kv::nrmmem.nRecursion, 2LL * (n - 1) + 1);
  EXPECT_EQ(kv::nrmmem.nCutShort, 0);
  kv::free_relationship_memo();
  kv::release_shared_arrays();
  // 2,600,000 animals: the climb takes 2,599,999 calls; the budget runs out on the way back,
  // where the missing dams are asked for.
  const int deep = 2600000;
  Pedigree q;
  for (int i = 1; i < deep; ++i) q.add(i + 1, 0);
  q.add(0, 0);
  make(q, {1}, {2}, false);
  kv::fillseqfewgens(deep);
  kv::create_relationship_memo();
  kv::nrmmem.nRecursion = 0;
  EXPECT_EQ(kv::xnumrelmat(1, 2), 0.0f);
  EXPECT_EQ(kv::nrmmem.nRecursion, 2LL * (deep - 1) + 1);
  EXPECT_EQ(kv::nrmmem.nCutShort, 2LL * (deep - 1) + 1 - 5000000);
  kv::free_relationship_memo();
}

}  // namespace
