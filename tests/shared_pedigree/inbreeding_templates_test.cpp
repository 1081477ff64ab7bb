// The row-list store and both inbreeding methods as templates, in both value widths, with a
// policy local to the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "shared_pedigree/inbreeding_reference.hpp"
#include "shared_pedigree/inbreeding_meuwissen.hpp"
#include "shared_pedigree/inbreeding_needed.hpp"
#include "shared_pedigree/rowlist_store.hpp"

namespace {

struct CountingPolicy {
  static inline int full_calls = 0;
  static void pool_full() { ++full_calls; }
  [[noreturn]] static void too_many_rows() {
    std::fputs("row beyond capacity\n", stderr);
    std::_Exit(7);
  }
};

template <class Real>
using Store = kv::RowListStore<Real, CountingPolicy>;

template <class Real>
std::vector<int> row_columns(Store<Real>& st, int r) {
  std::vector<int> cols;
  for (int k = st.IFIRST(r); k != 0; k = st.NEXT(k)) cols.push_back(st.JAY(k));
  return cols;
}

template <class Real>
class StoreTest : public ::testing::Test {};
using Widths = ::testing::Types<float, double>;
TYPED_TEST_SUITE(StoreTest, Widths);

template <class Real>
void make(Store<Real>& st, int rows, int nels, int first_used) {
  st.maxequations = rows;
  st.Nels = nels;
  st.nelsabort = 0;
  st.create(first_used);
}

TYPED_TEST(StoreTest, BothOrdersAddressOneElementAndAccumulate) {
  Store<TypeParam> st;
  make(st, 10, 100, 0);
  st.lnklst(5, 3, TypeParam(1.5));
  EXPECT_EQ(st.LastNode, 1);
  st.lnklst(3, 5, TypeParam(0.25));
  EXPECT_EQ(st.LastNode, 1);
  EXPECT_EQ(st.nNodesUsed, 1);
  EXPECT_EQ(st.IFIRST(3), 1);
  EXPECT_EQ(st.JAY(1), 5);
  EXPECT_EQ(st.value(1), TypeParam(1.75));
  EXPECT_EQ(st.IFIRST(5), 0);
  EXPECT_EQ(st.maxRow, 3);
}

TYPED_TEST(StoreTest, RowsDescendUntilReversed) {
  Store<TypeParam> st;
  make(st, 10, 100, 0);
  for (int c : {7, 9, 8}) st.lnklst(2, c, TypeParam(c));
  st.lnklst(2, 2, TypeParam(1));   // diagonal: smallest column, the last node
  st.lnklst(2, 10, TypeParam(1));  // new head
  st.lnklst(1, 4, TypeParam(1));
  EXPECT_EQ(row_columns(st, 2), (std::vector<int>{10, 9, 8, 7, 2}));
  st.flippt();
  EXPECT_EQ(row_columns(st, 2), (std::vector<int>{2, 7, 8, 9, 10}));
  EXPECT_EQ(row_columns(st, 1), (std::vector<int>{4}));
  EXPECT_EQ(st.LastNode, 0);
  // Node numbers follow creation order: 7 -> 1, 9 -> 2, 8 -> 3.
  EXPECT_EQ(st.JAY(1), 7);
  EXPECT_EQ(st.JAY(2), 9);
  EXPECT_EQ(st.JAY(3), 8);
  EXPECT_EQ(st.value(3), TypeParam(8));
}

TYPED_TEST(StoreTest, MissingIndexChangesNothing) {
  Store<TypeParam> st;
  make(st, 10, 100, 0);
  st.lnklst(4, 6, TypeParam(1));
  const int last = st.LastNode;
  st.lnklst(0, 6, TypeParam(1));
  st.lnklst(6, 0, TypeParam(1));
  st.lnklst(0, 0, TypeParam(1));
  st.lnklst(-3, 2, TypeParam(1));
  EXPECT_EQ(st.LastNode, last);
  EXPECT_EQ(st.nNodesUsed, 1);
  EXPECT_EQ(st.maxRow, 4);
  EXPECT_EQ(st.value(1), TypeParam(1));
}

TYPED_TEST(StoreTest, PoolOfTenFromNodeThreeHoldsSevenNodes) {
  CountingPolicy::full_calls = 0;
  Store<TypeParam> st;
  make(st, 20, 10, 2);
  for (int c = 1; c <= 7; ++c) {
    st.lnklst(1, c + 1, TypeParam(c));
    EXPECT_EQ(st.LastNode, c + 2);
  }
  EXPECT_EQ(st.nNodesUsed, 9);
  EXPECT_EQ(st.nelsabort, 0);
  // Node 9 is the last one taken; accumulating into an existing element still works.
  st.lnklst(1, 2, TypeParam(0.5));
  EXPECT_EQ(st.nelsabort, 0);
  EXPECT_EQ(st.LastNode, 3);
  EXPECT_EQ(st.value(3), TypeParam(1.5));
  // Accumulating 0 leaves the value and points LastNode at the element.
  st.lnklst(8, 1, TypeParam(0));
  EXPECT_EQ(st.LastNode, 9);
  EXPECT_EQ(st.value(9), TypeParam(7));
  // The eighth new element fails.
  st.lnklst(3, 4, TypeParam(1));
  EXPECT_EQ(st.nelsabort, 1);
  EXPECT_EQ(st.nNodesUsed, 10);
  EXPECT_EQ(st.IFIRST(3), 0);
  EXPECT_EQ(CountingPolicy::full_calls, 1);
  EXPECT_EQ(st.JAY(10), 0);  // node Nels never handed out
  // A stray insert after the abort writes nothing outside the pool.
  st.lnklst(5, 6, TypeParam(1));
  EXPECT_EQ(st.nNodesUsed, 10);
  EXPECT_EQ(CountingPolicy::full_calls, 2);
}

TYPED_TEST(StoreTest, EmptyStoreFlipsToNothing) {
  Store<TypeParam> st;
  make(st, 5, 10, 0);
  st.LastNode = 4;
  st.flippt();
  EXPECT_EQ(st.LastNode, 4);  // maxRow 0: nothing changes
  st.lnklst(2, 3, TypeParam(1));
  st.flippt();
  EXPECT_EQ(st.LastNode, 0);
}

TYPED_TEST(StoreTest, SearchFromNodeMatchesSearchFromHead) {
  Store<TypeParam> a, b;
  make(a, 50, 1000, 0);
  make(b, 50, 1000, 0);
  std::mt19937 g(5);
  for (int t = 0; t < 300; ++t) {
    const int c = 2 + static_cast<int>(g() % 40);
    // Search b from a node of row 1 with a larger column (or its head).
    int start = 0;
    for (int k = b.IFIRST(1); k != 0 && b.JAY(k) >= c; k = b.NEXT(k))
      if (g() % 2) start = k;
    a.lnklst(1, c, TypeParam(t));
    b.lnklst_from(1, c, TypeParam(t), start);
    if (b.maxRow < 1) b.maxRow = 1;
    ASSERT_EQ(a.LastNode, b.LastNode);
  }
  for (int k = 1; k <= a.nNodesUsed; ++k) {
    EXPECT_EQ(a.JAY(k), b.JAY(k));
    EXPECT_EQ(a.NEXT(k), b.NEXT(k));
    EXPECT_EQ(a.value(k), b.value(k));
  }
  EXPECT_EQ(a.IFIRST(1), b.IFIRST(1));
}

TEST(StoreDeathTest, FirstEntryBeyondRowCapacityIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Store<float> st;
        make(st, 4, 100, 0);
        st.lnklst(4, 9, 1.0f);  // row 4 is fine
        st.lnklst(9, 5, 1.0f);  // row 5 = maxequations + 1
      },
      ::testing::ExitedWithCode(7), "row beyond capacity");
}

// ---- inbreeding ------------------------------------------------------------------------

template <class Real>
std::vector<Real> run_needed(const pedtest::Pedigree& p, int nels, int* attempts = nullptr) {
  kv::Array1<int> s{"s"}, d{"d"};
  p.to_arrays(s, d);
  kv::Array1<Real> diag{"diag"};
  diag.allocate(0, p.n);
  int tries = 0;
  for (;;) {
    ++tries;
    Store<Real> st;
    kv::Array1<Real> wrk{"wrk"};
    st.maxequations = p.n + 10;
    st.Nels = nels;
    st.nelsabort = 0;
    st.create(2);
    wrk.allocate(0, st.maxequations);
    kv::xnrm_compute(st, wrk, p.n, s, d, diag, false);
    EXPECT_EQ(wrk(0), Real(0));
    if (st.nelsabort != 1) {
      EXPECT_EQ(st.LastNode, 0);
      break;
    }
    nels = nels * 2;
  }
  if (attempts) *attempts = tries;
  std::vector<Real> out(p.n + 1);
  for (int i = 0; i <= p.n; ++i) out[i] = diag(i);
  return out;
}

template <class Real>
std::vector<Real> run_meuwissen(const pedtest::Pedigree& p) {
  kv::Array1<int> s{"s"}, d{"d"};
  p.to_arrays(s, d);
  kv::Array1<Real> diag{"diag"};
  diag.allocate(0, p.n + 3);
  diag.fill(Real(7));
  kv::inbreeding_meuwissen<Real>(p.n, s, d, diag);
  EXPECT_EQ(diag(0), Real(-1.0));
  EXPECT_EQ(diag(p.n + 3), Real(0));  // every element cleared first
  std::vector<Real> out(p.n + 1);
  for (int i = 0; i <= p.n; ++i) out[i] = diag(i);
  return out;
}

struct HandCase {
  const char* name;
  std::vector<std::pair<int, int>> parents;  // animals 1..n
  int animal;
  double expected;
  bool selfing;
};

using pedtest::from;

const std::vector<HandCase>& hand_cases() {
  static const std::vector<HandCase> cases = {
      {"founder", {{0, 0}}, 1, 1.0, false},
      {"progeny of unrelated founders", {{0, 0}, {0, 0}, {1, 2}}, 3, 1.0, false},
      {"full-sib mating", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}}, 5, 1.25, false},
      {"half-sib mating", {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 3}, {4, 5}}, 6, 1.125, false},
      {"parent-offspring mating", {{0, 0}, {0, 0}, {1, 2}, {1, 3}}, 4, 1.25, false},
      {"offspring-parent mating, dam older", {{0, 0}, {0, 0}, {1, 2}, {3, 1}}, 4, 1.25, false},
      {"one missing parent of an inbred sire", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {5, 0}}, 6, 1.0, false},
      {"one missing sire", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {0, 5}}, 6, 1.0, false},
      {"full sibs of full sibs", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {3, 4}, {5, 6}}, 7, 1.375, false},
      {"selfed founder", {{0, 0}, {1, 1}}, 2, 1.5, true},
      {"selfed progeny of a selfed founder", {{0, 0}, {1, 1}, {2, 2}}, 3, 1.75, true},
  };
  return cases;
}

TEST(InbreedingHand, BothMethodsBothWidths) {
  for (const auto& c : hand_cases()) {
    SCOPED_TRACE(c.name);
    const auto p = from(c.parents);
    EXPECT_EQ(run_meuwissen<float>(p)[c.animal], static_cast<float>(c.expected));
    EXPECT_EQ(run_meuwissen<double>(p)[c.animal], c.expected);
    EXPECT_EQ(pedtest::tabular_diag(p)[c.animal], c.expected);
    if (!c.selfing) {
      EXPECT_EQ(run_needed<float>(p, 1000)[c.animal], static_cast<float>(c.expected));
      EXPECT_EQ(run_needed<double>(p, 1000)[c.animal], c.expected);
    }
  }
}

TEST(InbreedingNeeded, NoKnownParentsCreatesNoNode) {
  pedtest::Pedigree p;
  for (int i = 0; i < 5; ++i) p.add(0, 0);
  p.add(1, 0);
  p.add(0, 2);
  kv::Array1<int> s{"s"}, d{"d"};
  p.to_arrays(s, d);
  kv::Array1<float> diag{"diag"};
  diag.allocate(0, p.n);
  Store<float> st;
  kv::Array1<float> wrk{"wrk"};
  st.maxequations = p.n + 10;
  st.Nels = 100;
  st.create(2);
  wrk.allocate(0, st.maxequations);
  kv::xnrm_compute(st, wrk, p.n, s, d, diag, false);
  EXPECT_EQ(st.nNodesUsed, 2);
  EXPECT_EQ(st.maxRow, 0);
  EXPECT_EQ(diag(0), 0.0f);  // element 0 is not written
  for (int i = 1; i <= p.n; ++i) EXPECT_EQ(diag(i), 1.0f);
}

// One attempt of the literal row-list build or of the library's build with the capacity
// nels: the full-pool flag, with the node count and the row count.
template <class Real>
int run_once(bool literal, const pedtest::Pedigree& p, int nels, kv::Array1<Real>& out, int& nodes, int& rows) {
  kv::Array1<int> s{"s"}, d{"d"};
  p.to_arrays(s, d);
  Store<Real> st;
  kv::Array1<Real> wrk{"wrk"};
  st.maxequations = p.n + 10;
  st.Nels = nels;
  st.nelsabort = 0;
  wrk.allocate(0, p.n + 10);
  if (literal) {
    st.create(2);
    pedtest::literal_xnrm(st, wrk, p.n, s, d, out);
  } else {
    kv::xnrm_compute(st, wrk, p.n, s, d, out, false);
    EXPECT_FALSE(st.JAY.allocated());
  }
  nodes = st.nNodesUsed;
  rows = st.maxRow;
  return st.nelsabort;
}
template <class Real>
int literal_run(const pedtest::Pedigree& p, int nels, kv::Array1<Real>& out, int& nodes, int& rows) {
  return run_once(true, p, nels, out, nodes, rows);
}
template <class Real>
int computed_run(const pedtest::Pedigree& p, int nels, kv::Array1<Real>& out, int& nodes, int& rows) {
  return run_once(false, p, nels, out, nodes, rows);
}

// The library's build against the literal one on pedigree p: the same inbreeding bit for bit,
// the same node and row counts, and the pool full at the same capacity (at the capacities
// around the count, and more of them unless `few`).
template <class Real>
void expect_as_literal(const pedtest::Pedigree& p, bool few = false) {
  kv::Array1<Real> da{"da"}, db{"db"};
  da.allocate(0, p.n);
  db.allocate(0, p.n);
  int na = 0, nb = 0, ra = 0, rb = 0;
  ASSERT_EQ(literal_run<Real>(p, 1 << 24, da, na, ra), 0);
  ASSERT_EQ(computed_run<Real>(p, 1 << 24, db, nb, rb), 0);
  ASSERT_EQ(na, nb);
  ASSERT_EQ(ra, rb);
  for (int i = 1; i <= p.n; ++i) ASSERT_EQ(std::memcmp(&da(i), &db(i), sizeof(Real)), 0) << "animal " << i;
  std::vector<int> capacities{na, na + 1, 3};
  if (!few) capacities.insert(capacities.end(), {na + 2, na / 2, na / 3, 4});
  for (int nels : capacities) {
    SCOPED_TRACE(nels);
    int x = 0, y = 0, rx = 0, ry = 0;
    kv::Array1<Real> ta{"ta"}, tb{"tb"};
    ta.allocate(0, p.n);
    tb.allocate(0, p.n);
    ASSERT_EQ(literal_run<Real>(p, nels, ta, x, rx), computed_run<Real>(p, nels, tb, y, ry));
    ASSERT_EQ(x, y);
    ASSERT_EQ(rx, ry);
  }
}

template <class Real>
class RandomPedigreeTest : public ::testing::Test {};
TYPED_TEST_SUITE(RandomPedigreeTest, Widths);

TYPED_TEST(RandomPedigreeTest, NeededMatchesRoundedTableAndLiteralListingBitForBit) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    // Overlapping generations, and discrete generations with long rows.
    const auto p = seed % 3 == 0 ? pedtest::generations_pedigree(40 + 10 * static_cast<int>(seed), 5 + seed % 4, seed)
                                 : pedtest::random_pedigree(150 + 40 * static_cast<int>(seed), seed, false, 8 + seed % 5,
                                                            20 + 10 * (seed % 6));
    const auto got = run_needed<TypeParam>(p, 1 << 20);
    const auto table = pedtest::tabular_diag_rounded<TypeParam>(p);
    const auto exact = pedtest::tabular_diag(p);
    expect_as_literal<TypeParam>(p);
    for (int i = 1; i <= p.n; ++i) {
      ASSERT_EQ(got[i], table[i]) << "animal " << i;
      ASSERT_NEAR(got[i], exact[i], 1e-5) << "animal " << i;
    }
  }
}

// A few sires used over the whole pedigree beside sires and dams of recent years: long rows
// with columns far apart and rows that many rows above need.
TYPED_TEST(RandomPedigreeTest, NeededWithLongRowsAndOldSiresAsLiteral) {
  for (unsigned seed : {7u, 8u}) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    pedtest::Pedigree p;
    for (int i = 0; i < 25; ++i) p.add(0, 0);
    while (p.n < 2500) {
      const int i = p.n + 1;
      auto recent = [&](int window) { return i - 1 - static_cast<int>(g() % static_cast<unsigned>(std::min(window, i - 1))); };
      int s = g() % 5 == 0 ? 1 + static_cast<int>(g() % 6) : recent(400);
      int d = recent(1500);
      if (d == s) d = d > 1 ? d - 1 : 0;
      if (g() % 25 == 0) s = 0;
      const int family = 1 + static_cast<int>(g() % 3);
      for (int k = 0; k < family; ++k) p.add(s, d);
    }
    expect_as_literal<TypeParam>(p, true);
  }
}

// Many animals, few of them with known parents, drawn from the whole pedigree: columns and
// rows far apart.
TYPED_TEST(RandomPedigreeTest, NeededOnWideSparsePedigreeAsLiteral) {
  std::mt19937 g(31);
  pedtest::Pedigree p;
  for (int i = 1; i <= 30000; ++i) {
    int s = 0, d = 0;
    if (i > 50 && g() % 8 == 0) {
      s = 1 + static_cast<int>(g() % static_cast<unsigned>(i - 1));
      d = i - 1 - static_cast<int>(g() % static_cast<unsigned>(std::min(i - 1, 5000)));
      if (d == s) d = 0;
    }
    p.add(s, d);
  }
  expect_as_literal<TypeParam>(p, true);
}

// Parents numbered after their progeny (no loops): the listing leaves relationships
// unvisited, and the result is still the literal one.
TYPED_TEST(RandomPedigreeTest, NeededOutOfOrderAsLiteral) {
  for (unsigned seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(seed);
    const auto q = pedtest::random_pedigree(400, seed, false, 10, 40);
    // Renumber: animal k of q becomes perm[k]; parents keep their identity.
    std::mt19937 g(seed);
    std::vector<int> perm(static_cast<std::size_t>(q.n) + 1);
    for (int k = 0; k <= q.n; ++k) perm[static_cast<std::size_t>(k)] = k;
    std::shuffle(perm.begin() + 1, perm.end(), g);
    pedtest::Pedigree p;
    p.n = q.n;
    p.sire.assign(static_cast<std::size_t>(q.n) + 1, 0);
    p.dam.assign(static_cast<std::size_t>(q.n) + 1, 0);
    for (int k = 1; k <= q.n; ++k) {
      p.sire[static_cast<std::size_t>(perm[static_cast<std::size_t>(k)])] = perm[static_cast<std::size_t>(q.sire[static_cast<std::size_t>(k)])];
      p.dam[static_cast<std::size_t>(perm[static_cast<std::size_t>(k)])] = perm[static_cast<std::size_t>(q.dam[static_cast<std::size_t>(k)])];
    }
    expect_as_literal<TypeParam>(p);
  }
}

TYPED_TEST(RandomPedigreeTest, MeuwissenMatchesLiteralTracingAndTable) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    for (bool selfing : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " selfing " << selfing);
      const auto p = pedtest::random_pedigree(120 + 50 * static_cast<int>(seed), seed + 100, selfing, 6 + seed % 4,
                                              15 + 12 * (seed % 5));
      const auto got = run_meuwissen<TypeParam>(p);
      const auto lit = pedtest::literal_meuwissen<TypeParam>(p);
      const auto exact = pedtest::tabular_diag(p);
      for (int i = 1; i <= p.n; ++i) {
        ASSERT_EQ(std::memcmp(&got[i], &lit[i], sizeof(TypeParam)), 0) << "animal " << i;
        ASSERT_NEAR(got[i], exact[i], 2e-6) << "animal " << i;
      }
      if (!selfing) {
        const auto needed = run_needed<TypeParam>(p, 1 << 20);
        for (int i = 1; i <= p.n; ++i) ASSERT_NEAR(got[i], needed[i], 2e-6) << "animal " << i;
      }
    }
  }
}

// Many generations of a small closed population: F values carry more bits than a 4-byte real,
// so the sum of the parents' F values in U must not be rounded before it is halved and taken
// from 0.5.
TYPED_TEST(RandomPedigreeTest, MeuwissenOnDeepPedigreeRoundsUOnce) {
  for (unsigned seed : {5u, 6u}) {
    SCOPED_TRACE(seed);
    const auto p = pedtest::generations_pedigree(12, 70, seed);
    const auto got = run_meuwissen<TypeParam>(p);
    const auto lit = pedtest::literal_meuwissen<TypeParam>(p);
    for (int i = 1; i <= p.n; ++i) ASSERT_EQ(std::memcmp(&got[i], &lit[i], sizeof(TypeParam)), 0) << "animal " << i;
  }
}

TEST(InbreedingNeeded, SmallPoolIsRetriedWithSameResults) {
  CountingPolicy::full_calls = 0;
  const auto p = pedtest::random_pedigree(300, 42, false, 10, 40);
  int attempts = 0;
  const auto small = run_needed<float>(p, 50, &attempts);
  const auto large = run_needed<float>(p, 1 << 20);
  EXPECT_GT(attempts, 1);
  EXPECT_EQ(CountingPolicy::full_calls, attempts - 1);
  for (int i = 1; i <= p.n; ++i) ASSERT_EQ(small[i], large[i]);
}

TEST(InbreedingNeeded, ClearingReusesAStore) {
  const auto p1 = pedtest::random_pedigree(200, 3, false);
  const auto p2 = pedtest::random_pedigree(200, 4, false);
  kv::Array1<int> s{"s"}, d{"d"};
  Store<double> st;
  kv::Array1<double> wrk{"wrk"}, diag{"diag"};
  st.maxequations = 210;
  st.Nels = 1 << 18;
  st.create(0);
  wrk.allocate(0, 210);
  diag.allocate(0, 210);
  p1.to_arrays(s, d, 1);
  kv::xnrm_compute(st, wrk, p1.n, s, d, diag, true);
  s.deallocate();
  d.deallocate();
  p2.to_arrays(s, d, 1);
  kv::xnrm_compute(st, wrk, p2.n, s, d, diag, true);
  const auto ref = run_needed<double>(p2, 1 << 18);
  for (int i = 1; i <= p2.n; ++i) ASSERT_EQ(diag(i), ref[i]);
}

TEST(InbreedingCapacity, FirstAndGrownCapacities) {
  EXPECT_EQ(kv::needed_first_capacity(20), 1000000);
  EXPECT_EQ(kv::needed_grown_capacity(1000000), 1600000);
  EXPECT_EQ(kv::needed_grown_capacity(100000000), 160000002);
  // m = 1,000,010: sqrt rounded to a 4-byte real, product truncated.
  const float s = std::sqrt(1000010.0f);
  EXPECT_EQ(kv::needed_first_capacity(1000010), static_cast<long long>(1000010.0L * s));
  EXPECT_GT(kv::needed_first_capacity(2000000), kv::max_store_nodes);
  // Held within the 4-byte count: the largest pool is tried before the process stops.
  EXPECT_EQ(kv::needed_capped_capacity(kv::needed_first_capacity(2000000)), 2147483647);
  EXPECT_EQ(kv::needed_capped_capacity(kv::needed_grown_capacity(1500000000)), 2147483647);
  EXPECT_EQ(kv::needed_capped_capacity(kv::needed_grown_capacity(1000000000)), 1600000023);
}

}  // namespace
