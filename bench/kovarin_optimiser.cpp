#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Cost of scoring and repairing one gene vector on a synthetic data set of 1,000 male and
// 2,000 female candidates and 2,000 matings: the fitness with its allocation and progeny
// statistics, and the repair of a random vector, without and with mating groups. Then, on data
// shaped as the simulator's sets of 500 to 10,000 candidates: one plain pass over the stored
// relationships, the coancestry of a generation's trials in one pass, and one generation.
#include <benchmark/benchmark.h>

#include "bench_main.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <sys/resource.h>

#include "mate_selection/optimiser/evolution.hpp"
#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "runtime/files.hpp"
#include "runtime/random.hpp"
#include "support/dataset_builder.hpp"

// Heap allocations through operator new, to show that the scored calls make none.
static std::atomic<long long> g_news{0};
void* operator new(std::size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kMales = 1000, kFemales = 2000, kMatings = 2000, kAnimals = 100000;

// Relationships: each candidate pair stored with probability `density`, candidates in row
// order as the relationship computation lists them.
void make_data(int mode, double density) {
  const bool groups = mode != 0, natural = mode == 1;
  kv::release_shared_arrays();
  kvtest::make_candidates(kMales, kFemales, kMatings);
  auto& c = kv::common;
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  c.nAnimals = c.nAnimalsHost = kAnimals;
  c.WtCoancestry = -50;
  c.WtProgenyMeanF = -1;
  c.MaxFWeight = -1;
  c.MaxFThreshold = 0.0625f;
  const int nC = c.nCands;
  for (int k = 1; k <= nC; ++k) {
    c.maxuse(k) = k <= kMales ? 20 : 2;
    c.Gcand(k) = 100 + 10 * u01(gen);
  }
  for (int m = 1; m <= kMales; ++m) c.mcand(m) = kAnimals - nC + m;
  for (int f = 1; f <= kFemales; ++f) c.fcand(f) = kAnimals - kFemales + f;
  kvtest::set_random_relationships(gen, density);
  // Truncated pedigree of kAnimals animals with random parents among older animals, and its
  // progeny lists, for the indirect coancestry method.
  std::vector<int> sire(kAnimals + 1, 0), dam(kAnimals + 1, 0);
  for (int a = 2001; a <= kAnimals; ++a) {
    const int lo = std::max(1, a - 20000);
    sire[a] = lo + static_cast<int>(gen() % (a - lo));
    dam[a] = lo + static_cast<int>(gen() % (a - lo));
  }
  kvtest::load_pedigree(sire, dam);
  kvtest::set_truncated_pedigree(sire, dam);
  for (int a = 1; a <= kAnimals; ++a) c.d(a) = sire[a] ? 0.5f : 1.0f;

  c.FrGLo = 100;
  c.FrGHi = 110;
  c.FrAxLo = 0.001f;
  c.FrAxHi = 0.2f;

  // Groups: three male groups (the first natural-mating), two female groups.
  if (groups) {
    std::vector<int> gm(kMales), gf(kFemales);
    for (int m = 1; m <= kMales; ++m) gm[m - 1] = 1 + (m - 1) % 3;
    for (int f = 1; f <= kFemales; ++f) gf[f - 1] = 1 + (f - 1) % 2;
    kvtest::make_groups(3, 2, gm, gf, {{1, 1}, {1, 1}, {0, 1}});
    c.NatMatingMale(1) = natural ? 1 : 0;
    c.NatMatingUsed = natural ? 1 : 0;
    for (int g = 1; g <= 2; ++g) c.GroupMatings(g) = kMatings / 2;
  }
  kv::setupgenelayout();
}

// A random vector as the starting population draws it.
void random_vector(std::vector<int>& v) {
  auto& c = kv::common;
  v.assign(c.nGenes, 0);
  const int each = c.Matings / c.nMaleCands;
  for (int f = 1; f <= c.nFemaleCands; ++f) {
    const int k = c.nMaleCands + f;
    v[k - 1] = std::min(c.maxuse(k), static_cast<int>(std::round(kv::uniform())));
  }
  for (int m = 1; m <= c.nMaleCands; ++m) {
    int x = static_cast<int>(kv::uniform() * 4 * each);
    if (x > c.maxuse(m)) x = c.maxuse(m);
    if (x > 0 && x < c.minuse(m)) x = c.minuse(m);
    v[m - 1] = x;
  }
  for (int k = c.nCands + 1; k <= c.nCands + c.Matings; ++k) v[k - 1] = static_cast<int>(kv::uniform() * 1e8);
  for (int k = c.nCands + c.Matings + 1; k <= c.nGenes; ++k) v[k - 1] = 1 + static_cast<int>(kv::uniform() * (1e8 - 1));
}

bool repair(std::vector<int>& v) {
  auto& c = kv::common;
  kv::GeneView g(v.data(), static_cast<long long>(v.size()));
  if (c.UseGroups == 0) {
    kv::legaliseuse(g, c.nMaleCands, c.nFemaleCands, c.Matings, c.nGenes);
    kv::getmaledoses(g.segment(c.nMaleCands, c.nFemaleCands));
    kv::legaliseuse(g, 0, c.nMaleCands, c.nMaleDoses, c.nGenes);
    return true;
  }
  int status = 0;
  kv::legaliseusegrouping(g, c.nGenes, status);
  return status == 0;
}

void BM_Repair(benchmark::State& st) {
  make_data(static_cast<int>(st.range(0)), 0.05);
  kv::random_seed_all(7);
  std::vector<int> v;
  long long aborted = 0;
  for (auto _ : st) {
    st.PauseTiming();
    random_vector(v);
    st.ResumeTiming();
    aborted += !repair(v);
  }
  st.counters["aborted"] = static_cast<double>(aborted);
}

void BM_Criterion(benchmark::State& st) {
  make_data(static_cast<int>(st.range(0)), st.range(1) / 1000.0);
  kv::common.xAxMethod = static_cast<int>(st.range(2));
  kv::random_seed_all(7);
  const int nVec = 50;
  std::vector<std::vector<int>> pop(nVec);
  std::vector<std::vector<int>> targets(nVec);
  int good = 0;
  auto& c = kv::common;
  for (int i = 0; i < nVec; ++i) {
    do random_vector(pop[good]);
    while (!repair(pop[good]));
    targets[good].assign(c.GrpGrpTargetMatings.data(), c.GrpGrpTargetMatings.data() + c.GrpGrpTargetMatings.size());
    ++good;
  }
  double sink = 0;
  int i = 0;
  auto score = [&](int k) {
    std::copy(targets[k].begin(), targets[k].end(), c.GrpGrpTargetMatings.data());
    return kv::criterion(1, kv::GeneView(pop[k].data(), static_cast<long long>(pop[k].size())));
  };
  for (int k = 0; k < good; ++k) sink += score(k);  // first calls size the work arrays
  const long long before = g_news.load();
  long long calls = 0;
  for (auto _ : st) {
    sink += score(i);
    i = (i + 1) % good;
    ++calls;
  }
  st.counters["heap_allocs_per_call"] = static_cast<double>(g_news.load() - before) / static_cast<double>(calls);
  st.counters["stored_pairs"] = static_cast<double>(c.nOffDiag);
  st.counters["penalised"] = c.MatingPenalty;
  benchmark::DoNotOptimize(sink);
}

void BM_Rank(benchmark::State& st) {
  make_data(0, 0.0);
  std::mt19937 gen(3);
  std::vector<int> keys(kMatings), idx(kMatings);
  for (auto& k : keys) k = static_cast<int>(gen() % 100000000);
  for (auto _ : st) {
    kv::rank(kMatings, kMatings, kv::GeneView(keys.data(), kMatings), kv::GeneView(idx.data(), kMatings));
    benchmark::DoNotOptimize(idx.data());
  }
}

void BM_Coancestry(benchmark::State& st) {
  make_data(0, st.range(0) / 1000.0);
  auto& c = kv::common;
  kv::random_seed_all(7);
  std::vector<int> v;
  random_vector(v);
  repair(v);
  for (int k = 1; k <= c.nCands; ++k) c.nUSE(k) = v[k - 1];
  for (auto _ : st) {
    kv::plan_gain_and_coancestry();
    benchmark::DoNotOptimize(c.xAx);
  }
}

// A quiet main run on the data set up, seeded, with its starting population, before its first
// generation.
void start_run(kv::RunState& run) {
  auto& c = kv::common;
  c.Verbosity = 0;
  kv::random_seed_all(7);
  run.pop.create(c.nGenes, c.UseGroups != 0 ? static_cast<int>(c.GrpGrpTargetMatings.size()) : 0);
  kv::starting_population(run, false);
  c.Gen = c.NewGen = 0;
}

// One generation of the main run: 50 trial vectors built, repaired, scored and selected.
void BM_Generation(benchmark::State& st) {
  make_data(static_cast<int>(st.range(0)), 0.05);
  auto& c = kv::common;
  kv::RunState run;
  start_run(run);
  const long long before = g_news.load();
  for (auto _ : st) {
    c.Gen += 1;
    c.NewGen += 1;
    kv::one_generation(run);
  }
  st.counters["generations_per_s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["heap_allocs"] = static_cast<double>(g_news.load() - before);
  st.counters["aborted"] = run.AbortCount;
  run.pop.release();
}

// A whole main run under the usual stop rules (MaxGen 2000), from the starting population to
// the best plan allocated and reported.
void BM_MainRun(benchmark::State& st) {
  make_data(static_cast<int>(st.range(0)), 0.05);
  auto& c = kv::common;
  kvtest::set_host_run_settings();
  c.Verbosity = 0;
  c.ConsoleLineMode = 0;
  c.TargetDegrees = 45;  // the host's default
  kv::DataPath = "./";
  kvtest::set_report_defaults();  // the run ends with the plan's reports
  for (auto _ : st) {
    kv::random_seed_all(7);
    kv::evolalgkv(nullptr);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  st.counters["generations"] = c.Gen;
  st.counters["fitness"] = c.BestFitness;
  st.counters["peak_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Data shaped as the simulator's sets: (C + 1) / 2 sires with a maximum use of 1 to 10 and
// C / 2 dams of maximum use 1, every one of them used at least once if at all (minimum use 1),
// as many matings as dams; the candidate pairs related as in those sets, in row order as the
// relationship computation lists them. With `groups`, the simulator's layout: two male groups
// (maxima 10 and 4, the second mating naturally) and two female groups, the first mated by
// male group 1 only and every dam of it mated, the second by both male groups and 80 % of its
// dams mated.
void make_sim_like(int C, bool groups) {
  kv::release_shared_arrays();
  const int nM = (C + 1) / 2, nF = C / 2;
  kvtest::make_candidates(nM, nF, nF);
  auto& c = kv::common;
  std::mt19937 gen(2025 + C);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  c.WtCoancestry = -10;
  c.MaxFThreshold = 0.0625f;
  std::vector<int> gm(nM), gf(nF);
  for (int k = 1; k <= c.nCands; ++k) {
    const bool male = k <= nM;
    c.Gcand(k) = 10 * u01(gen);
    c.maxuse(k) = male ? 1 + static_cast<int>(gen() % 10) : 1;
    c.minuse(k) = 1;
    (male ? gm[k - 1] : gf[k - nM - 1]) = 1 + static_cast<int>(gen() % 2);
  }
  // Every pair related but those of one sire and one dam related to no other candidate, as in
  // the simulator's sets of 10,000 candidates from 10^5 animals.
  {
    const int loneSire = nM / 3, loneDam = nM + nF / 2;
    std::vector<kvtest::Relationship> rel;
    rel.reserve(static_cast<size_t>(c.nCands) * (c.nCands - 1) / 2);
    for (int i = 1; i <= c.nCands; ++i)
      for (int j = i + 1; j <= c.nCands; ++j)
        if (i != loneSire && i != loneDam && j != loneSire && j != loneDam)
          rel.emplace_back(i, j, 0.02f + 0.5f * u01(gen) * u01(gen));
    std::vector<float> diagonal(c.nCands);
    for (auto& v : diagonal) v = 1.0f + 0.05f * u01(gen);
    kvtest::set_relationships(rel, diagonal);
  }
  c.FrGLo = 4;
  c.FrGHi = 8;
  c.FrAxLo = 0.01f;
  c.FrAxHi = 0.3f;
  if (groups) {
    for (int m = 1; m <= nM; ++m) c.maxuse(m) = std::min(c.maxuse(m), gm[m - 1] == 1 ? 10 : 4);
    kvtest::make_groups(2, 2, gm, gf, {{1, 1}, {0, 1}});
    c.InvokeMatePropFemale = 1;
    c.MatePropFemale(1) = 1.0f;
    c.MatePropFemale(2) = 0.8f;
    c.GroupMatings(1) = c.NumberInFemaleGroup(1);
    c.GroupMatings(2) = static_cast<int>(std::lround(0.8 * c.NumberInFemaleGroup(2)));
    c.NatMatingMale(2) = 1;
    c.NatMatingUsed = 1;
    const int M = c.GroupMatings(1) + c.GroupMatings(2);
    c.Matings = c.nMaleDoses = M;
    for (auto* a : {&c.xmateallocate, &c.nrank, &c.Selsire, &c.Seldam}) {
      a->deallocate();
      a->allocate(1, M);
    }
  }
  kv::setupgenelayout();
}

// The members after 20 generations from a starting population, with their group-pair targets.
struct SimTrials {
  kv::RunState run;
  std::vector<std::vector<int>> genes, targets;
  void make() {
    auto& c = kv::common;
    c.Verbosity = 0;
    kv::random_seed_all(7);
    run.pop.create(c.nGenes, c.UseGroups != 0 ? static_cast<int>(c.GrpGrpTargetMatings.size()) : 0);
    kv::starting_population(run, false);
    for (c.Gen = 1; c.Gen <= 20; ++c.Gen) {  // members as 20 generations leave them
      c.NewGen = c.Gen;
      kv::one_generation(run);
    }
    for (int i = 1; i <= kv::kPopSize; ++i) {
      if (run.pop.aborted[i]) continue;
      genes.emplace_back(run.pop.member(i), run.pop.member(i) + c.nGenes);
      const int* hold = run.pop.GrpGrpTargetMatingsHold.column(i);
      targets.emplace_back(hold, hold + run.pop.nTargets);
    }
  }
  void stage() {
    auto& c = kv::common;
    kv::stage_begin();
    for (size_t k = 0; k < genes.size(); ++k) {
      std::copy(targets[k].begin(), targets[k].end(), c.GrpGrpTargetMatings.data());
      kv::stage_plan(kv::GeneView(genes[k].data(), static_cast<long long>(genes[k].size())));
    }
  }
};

// One plain pass over the stored relationships in list order for one plan: the sum of every
// entry times the product of its two uses.
void BM_PlainPass(benchmark::State& st) {
  make_sim_like(static_cast<int>(st.range(0)), false);
  SimTrials trials;
  trials.make();
  auto& c = kv::common;
  for (int k = 1; k <= c.nCands; ++k) c.nUSE(k) = trials.genes[0][k - 1];
  const float* a = c.DenseNRM.data();
  const int* ix = c.ix.data();
  const int* jx = c.jx.data();
  const int* use = c.nUSE.data();
  const long long n = c.nOffDiag;
  for (auto _ : st) {
    double s = 0;
    for (long long k = 0; k < n; ++k) s += a[k] * static_cast<double>(static_cast<long long>(use[ix[k] - 1]) * use[jx[k] - 1]);
    benchmark::DoNotOptimize(s);
  }
  st.counters["stored_pairs"] = static_cast<double>(n);
}

// The coancestry of the 50 trials of a generation in one pass (staged before the timing).
void BM_StagedCoancestry(benchmark::State& st) {
  make_sim_like(static_cast<int>(st.range(0)), st.range(1) != 0);
  SimTrials trials;
  trials.make();
  trials.stage();
  for (auto _ : st) kv::staged_coancestry();
  st.counters["plans"] = static_cast<double>(trials.genes.size());
}

// One main-run generation on the simulator-shaped data.
void BM_SimGeneration(benchmark::State& st) {
  make_sim_like(static_cast<int>(st.range(0)), st.range(1) != 0);
  auto& c = kv::common;
  kv::RunState run;
  start_run(run);
  for (auto _ : st) {
    c.Gen += 1;
    c.NewGen += 1;
    kv::one_generation(run);
  }
  int sires = 0;
  for (int m = 1; m <= c.nMaleCands; ++m) sires += run.pop.member(c.ibest)[m - 1] > 0;
  st.counters["sires"] = sires;
  st.counters["aborted"] = run.AbortCount;
  run.pop.release();
}

}  // namespace

// Argument: candidates.
BENCHMARK(BM_PlainPass)->Arg(500)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Arguments: candidates, groups.
BENCHMARK(BM_StagedCoancestry)->ArgsProduct({{500, 2000, 5000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimGeneration)->ArgsProduct({{500, 2000, 5000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Rank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Coancestry)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Repair)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
// Arguments: mode (0 no groups, 1 groups with a natural-mating group, 2 groups without), stored
// share of candidate pairs in thousandths, coancestry method (0 stored list, 1 indirect).
BENCHMARK(BM_Criterion)
    ->Args({0, 50, 0})
    ->Args({0, 200, 0})
    ->Args({0, 50, 1})
    ->Args({1, 50, 0})
    ->Args({2, 50, 0})
    ->Args({2, 200, 0})
    ->Unit(benchmark::kMicrosecond);

// Argument: mode (0 no groups, 1 groups with a natural-mating group, 2 groups without).
BENCHMARK(BM_Generation)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainRun)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return kvbench::main_in_temp_dir(argc, argv); }
