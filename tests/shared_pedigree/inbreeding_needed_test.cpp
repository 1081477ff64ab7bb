// The needed-relationships builds reached through the store's reactions, in both builds (a
// pedigree in order and one with a parent numbered after its progeny).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "shared_pedigree/inbreeding_needed.hpp"
#include "shared_pedigree/inbreeding_reference.hpp"
#include "support/test_support.hpp"

namespace {

class NeededReactions : public kvtest::TempDirTest {};

// Records what the store said when the library was told of a full pool.
struct WatchingPolicy {
  static inline const kv::RowListCounts* watched = nullptr;
  static inline int calls = 0, nelsabort_seen = 0, nodes_seen = 0;
  static void pool_full() {
    ++calls;
    nelsabort_seen = watched->nelsabort;
    nodes_seen = watched->nNodesUsed;
  }
  [[noreturn]] static void too_many_rows() {
    std::fputs("row beyond capacity\n", stderr);
    std::_Exit(7);
  }
};

void nothing() {}

struct Geometry {
  const char* name;
  std::vector<std::pair<int, int>> parents;
};

// Animal 6 (in order) or animal 5 (its sire numbered after it) has the pair (4, 5) or (4, 6):
// row 4.
const std::vector<Geometry>& geometries() {
  static const std::vector<Geometry> g = {
      {"in order", {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 3}, {4, 5}}},
      {"parent after progeny", {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {6, 4}, {0, 3}}},
  };
  return g;
}

template <class Real>
void run(const pedtest::Pedigree& p, kv::RowListStore<Real, WatchingPolicy>& st, int maxequations, int nels) {
  kv::Array1<int> s{"s"}, d{"d"};
  p.to_arrays(s, d);
  kv::Array1<Real> wrk{"wrk"}, diag{"diag"};
  st.maxequations = maxequations;
  st.Nels = nels;
  st.nelsabort = 0;
  wrk.allocate(0, p.n + 10);
  diag.allocate(0, p.n);
  kv::xnrm_compute(st, wrk, p.n, s, d, diag, false);
}

void run_with_three_rows(const pedtest::Pedigree& p) {
  kv::RowListStore<float, WatchingPolicy> st;
  run(p, st, 3, 1000);
  std::exit(0);
}

void run_with_returning_reactions(const pedtest::Pedigree& p) {
  kv::Array1<int> s{"s"}, d{"d"};
  p.to_arrays(s, d);
  kv::Array1<float> wrk{"wrk"}, diag{"diag"};
  wrk.allocate(0, p.n + 10);
  diag.allocate(0, p.n);
  kv::RowListCounts st;
  st.maxequations = 3;
  st.Nels = 1000;
  const kv::StoreReactions returning{&nothing, &nothing};
  kv::needed_inbreeding<float>(st, returning, wrk, p.n, s, d, diag, false);
  std::exit(0);
}

TEST_F(NeededReactions, RowBeyondCapacityStopsThroughTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& g : geometries()) {
    SCOPED_TRACE(g.name);
    const auto p = pedtest::from(g.parents);
    kv::RowListStore<double, WatchingPolicy> st;
    run(p, st, p.n + 10, 1000);
    EXPECT_EQ(st.nelsabort, 0);
    EXPECT_EQ(st.maxRow, 4);
    // Three rows: the pair of row 4 is met before any animal beyond them.
    EXPECT_EXIT(run_with_three_rows(p), ::testing::ExitedWithCode(7), "row beyond capacity");
  }
}

// A reaction that returns where the library must stop does not let the build run on past the
// store's rows.
TEST_F(NeededReactions, RowReactionThatReturnsEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& g : geometries()) {
    SCOPED_TRACE(g.name);
    const auto p = pedtest::from(g.parents);
    EXPECT_DEATH(run_with_returning_reactions(p), "");
  }
}

// The library hears of a full pool once, when the store already says so.
TEST_F(NeededReactions, FullPoolReportedAfterTheStoreSaysSo) {
  for (const auto& g : geometries()) {
    SCOPED_TRACE(g.name);
    const auto p = pedtest::from(g.parents);
    for (const int nels : {3, 4}) {
      SCOPED_TRACE(nels);
      kv::RowListStore<float, WatchingPolicy> st;
      WatchingPolicy::watched = &st;
      WatchingPolicy::calls = WatchingPolicy::nelsabort_seen = WatchingPolicy::nodes_seen = 0;
      run(p, st, p.n + 10, nels);
      EXPECT_EQ(st.nelsabort, 1);
      EXPECT_EQ(WatchingPolicy::calls, 1);
      EXPECT_EQ(WatchingPolicy::nelsabort_seen, 1);
      EXPECT_EQ(WatchingPolicy::nodes_seen, nels);
      EXPECT_EQ(st.nNodesUsed, nels);
    }
  }
}

}  // namespace
