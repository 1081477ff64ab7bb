// Cost of the report files of a plan of 2,000 matings among 1,000 male and 2,000 female
// candidates (100 sires with 20 matings each, every dam once), with one trait and one
// two-allele marker: without backup sires, and with one male group of all 1,000 candidates
// whose 2,000 matings all list backups (one fitness evaluation per male and mating), by
// updated sums and literally; and the histograms of the same plan.
#include <benchmark/benchmark.h>

#include "bench_main.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <vector>

#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "mate_selection/reports/backups.hpp"
#include "mate_selection/reports/histobits.hpp"
#include "mate_selection/reports/histograms.hpp"
#include "mate_selection/reports/reports.hpp"
#include "support/dataset_builder.hpp"

namespace {

constexpr int kMales = 1000, kFemales = 2000, kMatings = 2000, kSires = 100;

// `listed`: matings whose dams list backups (the first ones in mating order); `density`:
// stored share of candidate pairs.
void make_plan(int listed, double density) {
  kv::release_shared_arrays();
  auto& c = kv::common;
  kvtest::make_candidates(kMales, kFemales, kMatings, 20);
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  const int nC = c.nCands, nA = nC + 500;
  std::vector<int> sire(nA + 1, 0), dam(nA + 1, 0);
  for (int a = 1; a <= nC; ++a) {
    sire[a] = nC + 1 + static_cast<int>(gen() % 250);
    dam[a] = nC + 251 + static_cast<int>(gen() % 250);
  }
  kvtest::load_pedigree(sire, dam);
  c.mcandID.allocate(1, kMales);
  c.fcandID.allocate(1, kFemales);
  for (int m = 1; m <= kMales; ++m) c.mcandID(m) = c.id(c.mcand(m));
  for (int f = 1; f <= kFemales; ++f) c.fcandID(f) = c.id(c.fcand(f));
  c.Index.allocate(0, nC, 0, 1);
  c.Group.allocate(0, nC);
  c.nTraits = 1;
  c.TraitName.allocate(1, 1);
  c.TraitName(1) = "Weight";
  c.EBV.allocate(-6, nC, 0, 1);
  c.nMarkers = 1;
  c.maxAlleles = 2;
  c.nAlleles.allocate(1, 1);
  c.nAlleles(1) = 2;
  c.MarkerName.allocate(1, 1);
  c.MarkerName(1) = "Locus";
  c.AlleleName.allocate(1, 1, 1, 2);
  c.AlleleName(1, 1) = "A";
  c.AlleleName(1, 2) = "B";
  c.AlleleProb.allocate(-2, nC, 1, 1, 1, 2);
  for (int k = 1; k <= nC; ++k) {
    c.Gcand(k) = 100 + 10 * u01(gen);
    c.Index(k, 1) = c.Gcand(k);
    c.Group(k) = k <= kMales ? 1 : 2;
    c.EBV(k, 1) = 4 * u01(gen) - 2;
    const float p = static_cast<float>(gen() % 5) / 4;
    c.AlleleProb(k, 1, 1) = p;
    c.AlleleProb(k, 1, 2) = 1 - p;
    if (k > kMales) c.maxuse(k) = 2;
  }
  kvtest::set_random_relationships(gen, density);

  // One male and one female group; the dams of the first `listed` matings (sires 1.. in
  // order, so the first rows of the list) are a second female group that lists backups.
  std::vector<int> gm(kMales, 1), gf(kFemales, 1);
  for (int i = 1; i <= listed; ++i) gf[i - 1] = 2;
  kvtest::make_groups(1, 2, gm, gf, {{1, 1}});
  c.CanBeBackupMaleGroup.allocate(1, 1);
  c.CanBeBackupMaleGroup(1) = 1;
  c.PrintBackupsFemaleGroup.allocate(1, 2);
  c.PrintBackupsFemaleGroup(2) = listed > 0 ? 1 : 0;
  c.nSubGroupsMale.allocate(1, 1);
  c.nSubGroupsFemale.allocate(1, 2);
  c.GroupNameMale.allocate(1, 1, 1, 50);
  c.GroupNameFemale.allocate(1, 2, 1, 50);
  c.FSgroupSize.allocate(1, kMales);
  c.FSgroupMember.allocate(1, kMales, 1, 1);

  // Sire s (every tenth male) takes the matings (s - 1) * 20 + 1 .. s * 20; dam i mating i.
  for (int i = 1; i <= kMatings; ++i) {
    const int s = 1 + ((i - 1) / (kMatings / kSires)) * (kMales / kSires);
    c.Selsire(i) = s;
    c.Seldam(i) = i;
    c.nUSE(s) += 1;
    c.nUSE(kMales + i) += 1;
  }
  c.WtCoancestry = -50;
  c.WtProgenyMeanF = -1;
  c.MaxFWeight = -1;
  c.MaxFThreshold = 0.0625f;
  c.FrGLo = 100;
  c.FrGHi = 110;
  c.FrAxLo = 0.001f;
  c.FrAxHi = 0.2f;
  kv::results();
}

std::vector<int> genes(1, 0);

void BM_Reports(benchmark::State& st) {
  const int listed = static_cast<int>(st.range(0));
  make_plan(listed, st.range(1) / 1000.0);
  kv::fast_backup_scoring = st.range(2) == 0;
  for (auto _ : st) kv::printmatings(kv::GeneView(genes.data(), 1));
  st.counters["listed_matings"] = listed;
  st.counters["stored_pairs"] = static_cast<double>(kv::common.nOffDiag);
  st.counters["updating"] = kv::BackupScoring(kv::GeneView(genes.data(), 1), false).updating();
  kv::fast_backup_scoring = true;
}

void BM_Histograms(benchmark::State& st) {
  make_plan(0, 0.0);
  kv::common.EBV(-5, 1) = -2;
  kv::common.EBV(-4, 1) = 2;
  // The axis trace goes to standard output: away from the benchmark's table.
  std::fflush(stdout);
  const int saved = ::dup(1), quiet = ::open("/dev/null", O_WRONLY);
  ::dup2(quiet, 1);
  kv::histogramsprepare();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(quiet);
  ::close(saved);
  for (auto _ : st) kv::histograms();
}

}  // namespace

// Arguments: matings listing backups, stored share of candidate pairs in thousandths, 0 =
// updated sums / 1 = literal scoring.
BENCHMARK(BM_Reports)
    ->Args({0, 50, 0})
    ->Args({2000, 50, 0})
    ->Args({2000, 200, 0})
    ->Args({20, 50, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histograms)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return kvbench::main_in_temp_dir(argc, argv); }
