#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Cost of scoring and repairing one gene vector on a synthetic data set of 1,000 male and
// 2,000 female candidates and 2,000 matings: the fitness with its allocation and progeny
// statistics, and the repair of a random vector, without and with mating groups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "mate_selection/optimiser/optimiser.hpp"
#include "runtime/random.hpp"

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
  auto& c = kv::common;
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  c.nMaleCands = kMales;
  c.nFemaleCands = kFemales;
  c.nCands = kMales + kFemales;
  c.Matings = kMatings;
  c.nMaleDoses = kMatings;
  c.nAnimals = c.nAnimalsHost = kAnimals;
  c.UseGroups = groups ? 1 : 0;
  c.UseMOET = 0;
  c.xAxMethod = 0;
  c.BalanceStrategy = 0;
  c.WtCoancestry = -50;
  c.WtProgenyMeanF = -1;
  c.MaxFWeight = -1;
  c.MaxFThreshold = 0.0625f;
  c.InFrontier = 0;
  c.nTraits = 0;
  c.nMarkers = 0;
  const int nC = c.nCands;
  c.maxuse.allocate(1, nC);
  c.minuse.allocate(1, nC);
  c.abs_minuse.allocate(1, nC);
  c.nUSE.allocate(1, nC);
  c.Gcand.allocate(1, nC);
  for (int k = 1; k <= nC; ++k) {
    c.maxuse(k) = k <= kMales ? 20 : 2;
    c.minuse(k) = 0;
    c.Gcand(k) = 100 + 10 * u01(gen);
  }
  c.mcand.allocate(1, kMales);
  c.fcand.allocate(1, kFemales);
  for (int m = 1; m <= kMales; ++m) c.mcand(m) = kAnimals - nC + m;
  for (int f = 1; f <= kFemales; ++f) c.fcand(f) = kAnimals - kFemales + f;
  c.xmateallocate.allocate(1, kMatings);
  c.nrank.allocate(1, kMatings);
  c.Selsire.allocate(1, kMatings);
  c.Seldam.allocate(1, kMatings);
  c.TCinvoked.allocate(1, 0);
  c.candNRM_MxF.allocate(0, kMales, 0, kFemales);
  std::vector<int> I, J;
  std::vector<float> A;
  for (int i = 1; i <= nC; ++i)
    for (int j = i + 1; j <= nC; ++j)
      if (u01(gen) < density) {
        I.push_back(i);
        J.push_back(j);
        A.push_back(0.02f + 0.5f * u01(gen) * u01(gen));
      }
  const long long n = static_cast<long long>(I.size());
  c.DenseNRM.allocate(1, n + nC);
  c.ix.allocate(1, n + nC);
  c.jx.allocate(1, n + nC);
  for (long long k = 1; k <= n; ++k) {
    c.ix(k) = I[k - 1];
    c.jx(k) = J[k - 1];
    c.DenseNRM(k) = A[k - 1];
    if (I[k - 1] <= kMales && J[k - 1] > kMales) c.candNRM_MxF(I[k - 1], J[k - 1] - kMales) = A[k - 1];
  }
  c.nOffDiag = n;
  for (int i = 1; i <= nC; ++i) c.DenseNRM(n + i) = 1.0f + 0.05f * u01(gen);
  // Truncated pedigree of kAnimals animals with random parents among older animals, and its
  // progeny lists, for the indirect coancestry method.
  c.seqsireFewGens.allocate(0, kAnimals);
  c.seqdamFewGens.allocate(0, kAnimals);
  c.nProg.allocate(0, kAnimals);
  c.ProgPoint.allocate(0, kAnimals);
  c.ProgVector.allocate(0, 2 * kAnimals);
  c.d.allocate(0, kAnimals);
  for (int a = 1; a <= kAnimals; ++a) {
    if (a > 2000) {
      const int lo = std::max(1, a - 20000);
      c.seqsireFewGens(a) = lo + static_cast<int>(gen() % (a - lo));
      c.seqdamFewGens(a) = lo + static_cast<int>(gen() % (a - lo));
    }
    c.d(a) = c.seqsireFewGens(a) ? 0.5f : 1.0f;
  }
  for (int a = 1; a <= kAnimals; ++a) {
    c.nProg(c.seqsireFewGens(a)) += 1;
    c.nProg(c.seqdamFewGens(a)) += 1;
  }
  c.nProg(0) = 0;
  int pos = 1;
  for (int p = 1; p <= kAnimals; ++p)
    if (c.nProg(p) > 0) {
      c.ProgPoint(p) = pos;
      pos += c.nProg(p);
    }
  std::vector<int> fillp(kAnimals + 1, 0);
  for (int a = 1; a <= kAnimals; ++a)
    if (c.seqsireFewGens(a)) c.ProgVector(c.ProgPoint(c.seqsireFewGens(a)) + fillp[c.seqsireFewGens(a)]++) = a;
  for (int a = 1; a <= kAnimals; ++a)
    if (c.seqdamFewGens(a)) c.ProgVector(c.ProgPoint(c.seqdamFewGens(a)) + fillp[c.seqdamFewGens(a)]++) = a;

  c.FrGLo = 100;
  c.FrGHi = 110;
  c.FrAxLo = 0.001f;
  c.FrAxHi = 0.2f;

  // Groups: three male groups (the first natural-mating), two female groups.
  c.nGroupsMale = groups ? 3 : 1;
  c.nGroupsFemale = groups ? 2 : 1;
  const int ngm = c.nGroupsMale, ngf = c.nGroupsFemale;
  c.GroupBelongMale.allocate(0, kMales);
  c.GroupBelongFemale.allocate(0, kFemales);
  for (int m = 1; m <= kMales; ++m) c.GroupBelongMale(m) = groups ? 1 + (m - 1) % 3 : 1;
  for (int f = 1; f <= kFemales; ++f) c.GroupBelongFemale(f) = groups ? 1 + (f - 1) % 2 : 1;
  c.MatePermit.allocate(1, ngm, 1, ngf);
  c.MatePermit.fill(1);
  if (groups) c.MatePermit(3, 1) = 0;
  c.MatePermit2.allocate(1, kMales, 0, ngf);
  c.GrpGrpTargetMatings.allocate(1, ngm, 1, ngf);
  c.GroupParaFix2D.allocate(1, ngm, 1, ngf);
  c.GroupVariablePointer.allocate(1, ngm - 1, 1, ngf);
  c.NatMatingMale.allocate(1, ngm);
  c.NumberInMaleGroup.allocate(1, ngm);
  c.MaxuseMaleGroup.allocate(1, ngm);
  c.NumberInFemaleGroup.allocate(1, ngf);
  c.GroupMatings.allocate(1, ngf);
  c.MatePropFemale.allocate(1, ngf);
  c.NatMatingMale(1) = natural ? 1 : 0;
  c.NatMatingUsed = natural ? 1 : 0;
  c.InvokeMatePropFemale = 0;
  for (int m = 1; m <= kMales; ++m) {
    c.NumberInMaleGroup(c.GroupBelongMale(m)) += 1;
    c.MaxuseMaleGroup(c.GroupBelongMale(m)) += c.maxuse(m);
  }
  for (int f = 1; f <= kFemales; ++f) c.NumberInFemaleGroup(c.GroupBelongFemale(f)) += 1;
  for (int g = 1; g <= ngf; ++g) c.GroupMatings(g) = kMatings / ngf;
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

}  // namespace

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

BENCHMARK_MAIN();
