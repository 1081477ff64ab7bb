// Small hand-made data sets in the shared state, for the optimiser tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/random.hpp"
#include "support/dataset_builder.hpp"
#include "support/test_support.hpp"

namespace kvtest {

inline void reset_frontier() {
  kv::frontb.nFront = 0;
  kv::frontb.iFrontNew = 0;
  kv::frontb.FrontDeg = 0;
  kv::frontb.Front = kv::FrontTable{};
  auto& c = kv::common;
  c.FrGLo = c.FrGHi = c.FrAxLo = c.FrAxHi = 0;
  c.NewAxLo = c.NewGLo = c.NewGHi = c.NewAxHi = 0;
  c.PointG = c.PointAx = 0;
}

// What "FixedResults.txt" needs beyond the optimiser's data, and frontier runs of `gens`
// generations a point that every point runs to its limit (no stop by the convergence rules).
inline void frontier_settings(int matings, int gens) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.mcandID.allocate(1, c.nMaleCands);
  c.fcandID.allocate(1, c.nFemaleCands);
  c.passedorder.allocate(0, c.nAnimals);
  c.Coan_Cands.allocate(0, c.nCands);
  c.GroupMatings.allocate(1, 1);
  c.GroupMatings(1) = matings;
  set_host_run_settings();
  c.PrintInterval = 1000;
  c.WtCoancestry = -2.5f;
  c.BalanceStrategy = 0;
  fb.FrontGens0 = fb.FrontGens90 = fb.FrontGensPoint = gens;
  fb.MaxGen = 500;
  fb.MinGen = 1000000;
  fb.MinGenConv = 0;
  fb.nFitImprovements = 10;
  kv::DataPath = "./";
}

// Each test in its own directory, with the shared arrays released afterwards.
class OptimiserTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    kv::release_shared_arrays();
    reset_frontier();
    kv::random_seed_all(12345);
  }
  void TearDown() override {
    kv::release_shared_arrays();
    reset_frontier();
    TempDirTest::TearDown();
  }
};

// A gene vector as a 1-based array.
struct Genes {
  std::vector<int> v;
  explicit Genes(std::vector<int> g) : v(std::move(g)) {}
  kv::GeneView view() { return kv::GeneView(v.data(), static_cast<long long>(v.size())); }
  int operator()(int k) const { return v[k - 1]; }
};

// x'Ax of the uses in nUSE from the stored relationships written out over every entry in list
// order: the reference of the optimiser's sums.
inline float xax_literal() {
  const auto& c = kv::common;
  double s1 = 0, s2 = 0;
  for (long long k = 1; k <= c.nOffDiag; ++k)
    s1 += c.DenseNRM(k) * static_cast<double>(static_cast<long long>(c.nUSE(c.ix(k))) * c.nUSE(c.jx(k)));
  for (int k = 1; k <= c.nCands; ++k)
    s2 += c.DenseNRM(c.nOffDiag + k) * static_cast<double>(static_cast<long long>(c.nUSE(k)) * c.nUSE(k));
  const double twoM = 2.0 * c.Matings;
  return static_cast<float>((2 * s1 + s2) / (twoM * twoM));
}

}  // namespace kvtest
