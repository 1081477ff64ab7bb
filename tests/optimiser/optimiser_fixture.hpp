// Small hand-made data sets in the shared state, for the optimiser tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mate_selection/optimiser/optimiser.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/random.hpp"
#include "support/test_support.hpp"

namespace kvtest {

// Candidates 1..nM (males) and nM+1..nM+nF (females), Matings matings, one group of each sex,
// limits abs_minuse = minuse = 0 and maxuse = `maxuse`, merits 0, no relationships.
inline void make_candidates(int nM, int nF, int matings, int maxuse = 100) {
  auto& c = kv::common;
  c.nMaleCands = nM;
  c.nFemaleCands = nF;
  c.nCands = nM + nF;
  c.Matings = matings;
  c.nMaleDoses = matings;
  c.nAnimals = c.nCands;
  c.nAnimalsHost = c.nCands;
  c.UseGroups = 0;
  c.UseMOET = 0;
  c.InFrontier = 0;
  c.xAxMethod = 0;
  c.Verbosity = 0;
  c.BalanceStrategy = 0;
  c.nTraits = 0;
  c.nMarkers = 0;
  c.nMarkerTerms = 0;
  c.NoMarkerWts = 1;
  c.ConsoleLineMode = false;
  c.MatingPenalty = 0;
  c.WtCoancestry = c.TargetCoancestry = c.TargetDegrees = 0;
  c.WtProgenyMeanF = c.MaxFThreshold = c.MaxFWeight = 0;
  c.maxuse.allocate(1, c.nCands);
  c.minuse.allocate(1, c.nCands);
  c.abs_minuse.allocate(1, c.nCands);
  c.nUSE.allocate(1, c.nCands);
  c.Gcand.allocate(1, c.nCands);
  for (int k = 1; k <= c.nCands; ++k) c.maxuse(k) = maxuse;
  c.mcand.allocate(1, nM);
  c.fcand.allocate(1, nF);
  for (int m = 1; m <= nM; ++m) c.mcand(m) = m;
  for (int f = 1; f <= nF; ++f) c.fcand(f) = nM + f;
  c.xmateallocate.allocate(1, matings);
  c.nrank.allocate(1, matings);
  c.Selsire.allocate(1, matings);
  c.Seldam.allocate(1, matings);
  c.nGroupsMale = 1;
  c.nGroupsFemale = 1;
  c.NatMatingUsed = 0;
  c.InvokeMatePropFemale = 0;
  c.GroupBelongMale.allocate(0, nM);
  c.GroupBelongFemale.allocate(0, nF);
  c.GroupBelongMale.fill(1);
  c.GroupBelongFemale.fill(1);
  c.MatePermit.allocate(1, 1, 1, 1);
  c.MatePermit(1, 1) = 1;
  c.MatePermit2.allocate(1, nM, 0, 1);
  c.GrpGrpTargetMatings.allocate(1, 1, 1, 1);
  c.TCinvoked.allocate(1, 0);
  c.candNRM_MxF.allocate(0, nM, 0, nF);
  c.DenseNRM.allocate(1, c.nCands);
  c.ix.allocate(1, 1);
  c.jx.allocate(1, 1);
  c.nOffDiag = 0;
}

// Mating groups: gm[i] is the group of male i (1-based lists), gf[f] of female f; permit is
// row by row (male group outer).
inline void make_groups(int ngm, int ngf, const std::vector<int>& gm, const std::vector<int>& gf,
                        const std::vector<std::vector<int>>& permit) {
  auto& c = kv::common;
  c.UseGroups = 1;
  c.nGroupsMale = ngm;
  c.nGroupsFemale = ngf;
  c.MatePermit.deallocate();
  c.MatePermit2.deallocate();
  c.GrpGrpTargetMatings.deallocate();
  c.MatePermit.allocate(1, ngm, 1, ngf);
  c.MatePermit2.allocate(1, c.nMaleCands, 0, ngf);
  c.GrpGrpTargetMatings.allocate(1, ngm, 1, ngf);
  c.GroupParaFix2D.allocate(1, ngm, 1, ngf);
  c.GroupVariablePointer.allocate(1, ngm - 1, 1, ngf);
  for (int g = 1; g <= ngm; ++g)
    for (int f = 1; f <= ngf; ++f) c.MatePermit(g, f) = permit[g - 1][f - 1];
  for (int i = 1; i <= c.nMaleCands; ++i) c.GroupBelongMale(i) = gm[i - 1];
  for (int f = 1; f <= c.nFemaleCands; ++f) c.GroupBelongFemale(f) = gf[f - 1];
  c.NatMatingMale.allocate(1, ngm);
  c.NumberInMaleGroup.allocate(1, ngm);
  c.MaxuseMaleGroup.allocate(1, ngm);
  c.NumberInFemaleGroup.allocate(1, ngf);
  c.GroupMatings.allocate(1, ngf);
  c.MatePropFemale.allocate(1, ngf);
  for (int i = 1; i <= c.nMaleCands; ++i) {
    c.NumberInMaleGroup(gm[i - 1]) += 1;
    c.MaxuseMaleGroup(gm[i - 1]) += c.maxuse(i);
  }
  for (int f = 1; f <= c.nFemaleCands; ++f) c.NumberInFemaleGroup(gf[f - 1]) += 1;
}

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

}  // namespace kvtest
