#include "support/dataset_builder.hpp"

#include <cstdio>

#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/optimiser/plan/frontierbits.hpp"

namespace kvtest {

void load_pedigree(const std::vector<int>& sire, const std::vector<int>& dam) {
  auto& c = kv::common;
  const int n = static_cast<int>(sire.size()) - 1;
  c.nAnimalsHost = c.nAnimals = n;
  c.seqsire.allocate(0, n);
  c.seqdam.allocate(0, n);
  c.id.allocate(0, n);
  c.id(0) = "?";
  for (int i = 1; i <= n; ++i) {
    c.seqsire(i) = sire[i];
    c.seqdam(i) = dam[i];
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10d", i);
    c.id(i) = buf;
  }
  c.diag.allocate(0, n);
  c.d.allocate(0, n);
  c.nProg.allocate(0, n);
  c.ProgPoint.allocate(0, n);
  c.ProgVector.allocate(0, 2LL * n);
}

void set_candidate_animals(const std::vector<int>& males, const std::vector<int>& females) {
  auto& c = kv::common;
  c.nMaleCands = static_cast<int>(males.size());
  c.nFemaleCands = static_cast<int>(females.size());
  c.nCands = c.nMaleCands + c.nFemaleCands;
  c.mcand.allocate(1, c.nMaleCands);
  c.fcand.allocate(1, c.nFemaleCands);
  for (int k = 1; k <= c.nMaleCands; ++k) c.mcand(k) = males[k - 1];
  for (int k = 1; k <= c.nFemaleCands; ++k) c.fcand(k) = females[k - 1];
}

void make_candidates(int nM, int nF, int matings, int maxuse) {
  auto& c = kv::common;
  std::vector<int> males, females;
  for (int m = 1; m <= nM; ++m) males.push_back(m);
  for (int f = 1; f <= nF; ++f) females.push_back(nM + f);
  set_candidate_animals(males, females);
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

void make_groups(int ngm, int ngf, const std::vector<int>& gm, const std::vector<int>& gf,
                 const std::vector<std::vector<int>>& permit) {
  auto& c = kv::common;
  c.UseGroups = 1;
  c.nGroupsMale = ngm;
  c.nGroupsFemale = ngf;
  c.GroupBelongMale.deallocate();
  c.GroupBelongFemale.deallocate();
  c.MatePermit.deallocate();
  c.MatePermit2.deallocate();
  c.GrpGrpTargetMatings.deallocate();
  // The reports' per-group arrays follow the new groups.
  const bool reports = c.CanBeBackupMaleGroup.allocated();
  c.NumberInMaleGroup.deallocate();
  c.NumberInFemaleGroup.deallocate();
  c.CanBeBackupMaleGroup.deallocate();
  c.PrintBackupsFemaleGroup.deallocate();
  c.nSubGroupsMale.deallocate();
  c.nSubGroupsFemale.deallocate();
  c.GroupNameMale.deallocate();
  c.GroupNameFemale.deallocate();
  c.GroupBelongMale.allocate(0, c.nMaleCands);
  c.GroupBelongFemale.allocate(0, c.nFemaleCands);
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
  if (reports) set_report_defaults();
}

void set_relationships(const std::vector<Relationship>& offdiagonal, const std::vector<float>& diagonal) {
  auto& c = kv::common;
  const long long n = static_cast<long long>(offdiagonal.size());
  const long long size = n + c.nCands;
  c.DenseNRM.deallocate();
  c.ix.deallocate();
  c.jx.deallocate();
  c.DenseNRM.allocate(1, size);
  c.ix.allocate(1, size);
  c.jx.allocate(1, size);
  for (long long k = 1; k <= n; ++k) {
    const auto [i, j, a] = offdiagonal[k - 1];
    c.ix(k) = i;
    c.jx(k) = j;
    c.DenseNRM(k) = a;
    if (i <= c.nMaleCands && j > c.nMaleCands) c.candNRM_MxF(i, j - c.nMaleCands) = a;
  }
  c.nOffDiag = n;
  for (int i = 1; i <= c.nCands; ++i) c.DenseNRM(n + i) = diagonal[i - 1];
}

void set_host_run_settings() {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  fb.MinGenConv = 200;
  fb.MinGen = 100;
  fb.MaxGen = 2000;
  c.PrintNowRequest = 0;
  c.StopRequest = 0;
  c.PrintInterval = 50;
  fb.FrontGens0 = 200;
  fb.FrontGens90 = 200;
  fb.FrontGensPoint = 100;
  fb.nFitImprovements = 10;
  c.ConvCriterion = 99;
  c.NoChangeCriterion = 20;
  c.FrontStepDeg = 15;
}

void set_truncated_pedigree(const std::vector<int>& sire, const std::vector<int>& dam) {
  auto& c = kv::common;
  const int n = static_cast<int>(sire.size()) - 1;
  for (auto* a : {&c.seqsireFewGens, &c.seqdamFewGens, &c.nProg, &c.ProgPoint, &c.ProgVector}) a->deallocate();
  c.seqsireFewGens.allocate(0, n);
  c.seqdamFewGens.allocate(0, n);
  c.nProg.allocate(0, n);
  c.ProgPoint.allocate(0, n);
  c.ProgVector.allocate(0, 2LL * n);
  std::vector<int> asSire(n + 1, 0);
  for (int a = 1; a <= n; ++a) {
    c.seqsireFewGens(a) = sire[a];
    c.seqdamFewGens(a) = dam[a];
    c.nProg(sire[a]) += 1;
    c.nProg(dam[a]) += 1;
    asSire[sire[a]] += 1;
  }
  c.nProg(0) = 0;
  std::vector<int> nextSire(n + 1, 0), nextDam(n + 1, 0);
  int pos = 1;
  for (int p = 1; p <= n; ++p)
    if (c.nProg(p) > 0) {
      c.ProgPoint(p) = pos;
      nextSire[p] = pos;
      nextDam[p] = pos + asSire[p];
      pos += c.nProg(p);
    }
  for (int a = 1; a <= n; ++a) {
    if (sire[a] > 0) c.ProgVector(nextSire[sire[a]]++) = a;
    if (dam[a] > 0) c.ProgVector(nextDam[dam[a]]++) = a;
  }
}

}  // namespace kvtest

namespace kvtest {

void set_report_defaults() {
  auto& c = kv::common;
  const int nM = c.nMaleCands, nF = c.nFemaleCands, nC = c.nCands;
  if (!c.mcandID.allocated()) {
    c.mcandID.allocate(1, nM);
    for (int m = 1; m <= nM; ++m) c.mcandID(m) = c.id(c.mcand(m));
  }
  if (!c.fcandID.allocated()) {
    c.fcandID.allocate(1, nF);
    for (int f = 1; f <= nF; ++f) c.fcandID(f) = c.id(c.fcand(f));
  }
  if (!c.Index.allocated()) {
    c.Index.allocate(0, nC, 0, 1);
    for (int k = 1; k <= nC; ++k) c.Index(k, 1) = c.Gcand(k);
  }
  if (!c.Group.allocated()) c.Group.allocate(0, nC);
  const int ngm = c.nGroupsMale, ngf = c.nGroupsFemale;
  if (!c.NumberInMaleGroup.allocated()) {
    c.NumberInMaleGroup.allocate(1, ngm);
    for (int m = 1; m <= nM; ++m) c.NumberInMaleGroup(c.GroupBelongMale(m)) += 1;
  }
  if (!c.NumberInFemaleGroup.allocated()) {
    c.NumberInFemaleGroup.allocate(1, ngf);
    for (int f = 1; f <= nF; ++f) c.NumberInFemaleGroup(c.GroupBelongFemale(f)) += 1;
  }
  if (!c.CanBeBackupMaleGroup.allocated()) {
    c.CanBeBackupMaleGroup.allocate(1, ngm);
    c.CanBeBackupMaleGroup.fill(1);
  }
  if (!c.PrintBackupsFemaleGroup.allocated()) c.PrintBackupsFemaleGroup.allocate(1, ngf);
  if (!c.nSubGroupsMale.allocated()) c.nSubGroupsMale.allocate(1, ngm);
  if (!c.nSubGroupsFemale.allocated()) c.nSubGroupsFemale.allocate(1, ngf);
  if (!c.GroupNameMale.allocated()) c.GroupNameMale.allocate(1, ngm, 1, 10);
  if (!c.GroupNameFemale.allocated()) c.GroupNameFemale.allocate(1, ngf, 1, 10);
  if (!c.TraitName.allocated()) c.TraitName.allocate(1, c.nTraits);
  if (!c.EBV.allocated()) c.EBV.allocate(-6, nC, 0, c.nTraits);
  if (!c.nAlleles.allocated()) c.nAlleles.allocate(1, c.nMarkers);
  if (!c.MarkerName.allocated()) c.MarkerName.allocate(1, c.nMarkers);
  if (!c.FSgroupSize.allocated()) {
    c.FSgroupSize.allocate(1, nM);
    c.FSgroupMember.allocate(1, nM, 1, 1);
    c.nFSgroups = 0;
  }
}

}  // namespace kvtest

namespace kvtest {

void set_random_relationships(std::mt19937& gen, float density) {
  const int nC = kv::common.nCands;
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  std::vector<Relationship> rel;
  for (int i = 1; i <= nC; ++i)
    for (int j = i + 1; j <= nC; ++j)
      if (u01(gen) < density) rel.emplace_back(i, j, 0.02f + 0.5f * u01(gen) * u01(gen));
  std::vector<float> diagonal(nC);
  for (auto& v : diagonal) v = 1.0f + 0.05f * u01(gen);
  set_relationships(rel, diagonal);
}

}  // namespace kvtest
