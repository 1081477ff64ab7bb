// Mating plans built straight into the shared state for the report tests: candidates with
// their pedigree, index and breeding values, allele probabilities, mating groups, stored
// relationships and the plan itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "mate_selection/reports/backups.hpp"
#include "mate_selection/reports/histobits.hpp"
#include "mate_selection/reports/histograms.hpp"
#include "mate_selection/reports/reports.hpp"
#include "runtime/files.hpp"
#include "support/dataset_builder.hpp"
#include "support/test_support.hpp"

namespace rptest {

struct Marker {
  std::string name;
  std::vector<std::string> alleles;
};

struct PlanSpec {
  int nAnimals = 0;
  std::vector<int> sire, dam;                  // per animal, element 0 unused
  std::vector<int> males, females;             // animal numbers, ascending
  std::vector<float> index;                    // per candidate (males then females)
  std::vector<int> code;                       // host sub-group code per candidate
  std::vector<int> maxuse;                     // per candidate
  std::vector<std::pair<int, int>> matings;    // (male-local sire, female-local dam)

  // Groups: without them one group of each sex (UseGroups 0).
  bool groups = false;
  std::vector<int> gm, gf;                     // group of each male / female
  std::vector<int> canBackup, printBackups;    // per male / female group
  std::vector<std::vector<int>> subMale, subFemale;  // sub-group codes per group
  std::vector<int> numberMale, numberFemale;   // membership counts; empty: counted

  std::vector<std::string> traitNames;
  std::vector<std::vector<float>> ebv;         // per candidate, per trait
  std::vector<Marker> markers;
  std::vector<std::vector<std::vector<float>>> prob;  // per candidate, marker, allele

  std::vector<kvtest::Relationship> rel;       // off-diagonals (candidate numbers)
  std::vector<float> diagonal;                 // per candidate; empty: all 1

  std::vector<std::vector<int>> fsGroups;      // equivalent full-sib groups (male-local)
};

// Candidate number of a female-local number.
inline int fem(const PlanSpec& s, int f) { return static_cast<int>(s.males.size()) + f; }

inline void build(const PlanSpec& s) {
  auto& c = kv::common;
  const int nM = static_cast<int>(s.males.size()), nF = static_cast<int>(s.females.size());
  const int M = static_cast<int>(s.matings.size());
  kvtest::make_candidates(nM, nF, M);
  c.mcand.deallocate();
  c.fcand.deallocate();
  kvtest::set_candidate_animals(s.males, s.females);
  kvtest::load_pedigree(s.sire, s.dam);
  const int nC = c.nCands;
  c.mcandID.allocate(1, nM);
  c.fcandID.allocate(1, nF);
  for (int m = 1; m <= nM; ++m) c.mcandID(m) = c.id(c.mcand(m));
  for (int f = 1; f <= nF; ++f) c.fcandID(f) = c.id(c.fcand(f));
  c.Index.allocate(0, nC, 0, 1);
  c.Group.allocate(0, nC);
  for (int k = 1; k <= nC; ++k) {
    c.Index(k, 1) = s.index[k - 1];
    c.Gcand(k) = s.index[k - 1];
    c.Group(k) = s.code.empty() ? 0 : s.code[k - 1];
    if (!s.maxuse.empty()) c.maxuse(k) = s.maxuse[k - 1];
  }
  for (int i = 1; i <= M; ++i) {
    c.Selsire(i) = s.matings[i - 1].first;
    c.Seldam(i) = s.matings[i - 1].second;
    c.nUSE(c.Selsire(i)) += 1;
    c.nUSE(nM + c.Seldam(i)) += 1;
  }

  if (s.groups) {
    const int ngm = static_cast<int>(s.canBackup.size()), ngf = static_cast<int>(s.printBackups.size());
    std::vector<std::vector<int>> permit(ngm, std::vector<int>(ngf, 1));
    kvtest::make_groups(ngm, ngf, s.gm, s.gf, permit);
    if (!s.numberMale.empty())
      for (int g = 1; g <= ngm; ++g) c.NumberInMaleGroup(g) = s.numberMale[g - 1];
    if (!s.numberFemale.empty())
      for (int g = 1; g <= ngf; ++g) c.NumberInFemaleGroup(g) = s.numberFemale[g - 1];
  } else {
    c.NumberInMaleGroup.allocate(1, 1);
    c.NumberInFemaleGroup.allocate(1, 1);
    c.NumberInMaleGroup(1) = nM;
    c.NumberInFemaleGroup(1) = nF;
  }
  const int ngm = c.nGroupsMale, ngf = c.nGroupsFemale;
  c.CanBeBackupMaleGroup.allocate(1, ngm);
  c.PrintBackupsFemaleGroup.allocate(1, ngf);
  c.nSubGroupsMale.allocate(1, ngm);
  c.nSubGroupsFemale.allocate(1, ngf);
  c.GroupNameMale.allocate(1, ngm, 1, s.groups ? 50 : 10);
  c.GroupNameFemale.allocate(1, ngf, 1, s.groups ? 50 : 10);
  for (int g = 1; g <= ngm; ++g) {
    c.CanBeBackupMaleGroup(g) = s.groups ? s.canBackup[g - 1] : 1;
    if (g <= static_cast<int>(s.subMale.size())) {
      c.nSubGroupsMale(g) = static_cast<int>(s.subMale[g - 1].size());
      for (int k = 1; k <= c.nSubGroupsMale(g); ++k) c.GroupNameMale(g, k) = s.subMale[g - 1][k - 1];
    }
  }
  for (int g = 1; g <= ngf; ++g) {
    c.PrintBackupsFemaleGroup(g) = s.groups ? s.printBackups[g - 1] : 0;
    if (g <= static_cast<int>(s.subFemale.size())) {
      c.nSubGroupsFemale(g) = static_cast<int>(s.subFemale[g - 1].size());
      for (int k = 1; k <= c.nSubGroupsFemale(g); ++k) c.GroupNameFemale(g, k) = s.subFemale[g - 1][k - 1];
    }
  }

  const int nT = static_cast<int>(s.traitNames.size());
  c.nTraits = nT;
  c.TraitName.allocate(1, nT);
  c.EBV.allocate(-6, nC, 0, nT);
  for (int t = 1; t <= nT; ++t) {
    c.TraitName(t) = s.traitNames[t - 1];
    for (int k = 1; k <= nC; ++k) c.EBV(k, t) = s.ebv[k - 1][t - 1];
  }

  const int nMk = static_cast<int>(s.markers.size());
  c.nMarkers = nMk;
  int A = 0;
  for (const auto& m : s.markers) A = std::max(A, static_cast<int>(m.alleles.size()));
  if (nMk > 0) c.maxAlleles = A;
  c.nAlleles.allocate(1, nMk);
  c.MarkerName.allocate(1, nMk);
  c.AlleleName.allocate(1, nMk, 1, A);
  c.AlleleProb.allocate(-2, nC, 1, nMk, 1, A);
  for (int m = 1; m <= nMk; ++m) {
    c.nAlleles(m) = static_cast<int>(s.markers[m - 1].alleles.size());
    c.MarkerName(m) = s.markers[m - 1].name;
    for (int a = 1; a <= c.nAlleles(m); ++a) {
      c.AlleleName(m, a) = s.markers[m - 1].alleles[a - 1];
      for (int k = 1; k <= nC; ++k) c.AlleleProb(k, m, a) = s.prob[k - 1][m - 1][a - 1];
    }
  }

  std::vector<float> diagonal = s.diagonal;
  if (diagonal.empty()) diagonal.assign(nC, 1.0f);
  kvtest::set_relationships(s.rel, diagonal);

  const int nFS = static_cast<int>(s.fsGroups.size());
  int most = 1;
  for (const auto& g : s.fsGroups) most = std::max(most, static_cast<int>(g.size()));
  c.FSgroupSize.allocate(1, nM);
  c.FSgroupMember.allocate(1, nM, 1, most);
  for (int g = 1; g <= nFS; ++g) {
    c.FSgroupSize(g) = static_cast<int>(s.fsGroups[g - 1].size());
    for (int k = 1; k <= c.FSgroupSize(g); ++k) c.FSgroupMember(g, k) = s.fsGroups[g - 1][k - 1];
  }
  c.nFSgroups = nFS;
}

// The hand-computed plan: four sires (animals 3, 7, 12, 14) and four dams (5, 9, 17, 20), five
// matings, two male and three female groups, one trait and one two-allele marker.
inline PlanSpec hand_plan() {
  PlanSpec s;
  s.nAnimals = 20;
  s.sire.assign(21, 0);
  s.dam.assign(21, 0);
  s.sire[3] = 1, s.dam[3] = 2;
  s.sire[7] = 1, s.dam[7] = 2;
  s.sire[14] = 10;
  s.sire[5] = 1, s.dam[5] = 2;
  s.sire[17] = 10, s.dam[17] = 11;
  s.males = {3, 7, 12, 14};
  s.females = {5, 9, 17, 20};
  s.index = {10.5f, 12.25f, 8.0f, 4.0f, 6.0f, 9.5f, 7.25f, 5.5f};
  s.code = {11, 11, 12, 11, 21, 23, 21, 22};
  s.maxuse = {2, 2, 2, 2, 2, 2, 2, 2};
  s.matings = {{2, 3}, {1, 2}, {2, 1}, {3, 4}, {1, 1}};
  s.groups = true;
  s.gm = {1, 1, 2, 1};
  s.gf = {1, 3, 1, 2};
  s.canBackup = {1, 1};
  s.printBackups = {1, 0, 1};
  s.subMale = {{11}, {12}};
  s.subFemale = {{21}, {22}, {23}};
  s.traitNames = {"Weight"};
  s.ebv = {{1.5f}, {2.0f}, {-999.0f}, {0.5f}, {0.25f}, {-1.0f}, {0.75f}, {1.25f}};
  s.markers = {{"Mk1", {"A", "B"}}};
  s.prob = {{{1.0f, 0.0f}}, {{0.5f, 0.5f}}, {{0.0f, 1.0f}}, {{0.75f, 0.25f}},
            {{0.5f, 0.5f}}, {{1.0f, 0.0f}}, {{0.25f, 0.75f}}, {{0.0f, 1.0f}}};
  s.rel = {{1, 2, 0.5f}, {1, 4, 0.25f}, {1, 5, 0.25f}, {2, 5, 0.25f}, {2, 7, 0.125f}, {4, 7, 0.25f}};
  s.fsGroups = {{2, 1}};
  return s;
}

// Settings and plan statistics that the summary prints.
inline void hand_settings() {
  auto& c = kv::common;
  c.BalanceStrategy = 0;
  c.Gen = 120;
  c.NewGen = 35;
  c.BestFitness = 8.53;
  c.TargetDegrees = 30.0f;
  c.Deg = 27.5f;
  c.WtCoancestry = -2.0f;
  c.TargetCoancestry = 0.0625f;
  c.xAx = 0.245f;
  c.xG = 8.775f;
  c.WtProgenyMeanF = 0.0f;
  c.MeanF = 0.0625f;
  c.RandomMatingF = 0.04f;
  c.MaxFWeight = 0.0f;
  c.MaxFThreshold = 0.1f;
  c.MaxF = 0.125f;
  c.PropFAbove = 0.2f;
  c.FExcess = 0.0f;
}

inline void reset_frontier() {
  kv::frontb.nFront = 0;
  kv::frontb.Front = kv::FrontTable{};
  auto& c = kv::common;
  c.FrGLo = c.FrGHi = c.FrAxLo = c.FrAxHi = 0;
  c.NewAxLo = c.NewGLo = c.NewGHi = c.NewAxHi = 0;
}

class ReportsTest : public kvtest::TempDirTest {
 protected:
  void SetUp() override {
    kvtest::TempDirTest::SetUp();
    kv::release_shared_arrays();
    kv::common.nFSgroups = 0;
    reset_frontier();
    kv::fast_backup_scoring = true;
  }
  void TearDown() override {
    kv::release_shared_arrays();
    kv::common.nFSgroups = 0;
    reset_frontier();
    kv::fast_backup_scoring = true;
    kvtest::TempDirTest::TearDown();
  }
  // An empty gene vector: the reports only pass it on to the fitness with flag 0.
  std::vector<int> genes_{0};
  kv::GeneView genes() { return kv::GeneView(genes_.data(), 1); }
};

// Joins records with CR LF after each, as the files hold them.
inline std::string file_of(const std::vector<std::string>& recs) {
  std::string s;
  for (const auto& r : recs) s += r + "\r\n";
  return s;
}

inline std::string blanks(int n) { return std::string(n, ' '); }

}  // namespace rptest
