// Pedigree relationships on simulated breeding populations: inbreeding of the whole pedigree by
// both methods, and CalcNRM_ for the candidates of the latest generation or cohort.
//
// Three shapes of population:
//  0. overlapping generations, one cohort per year; dams of 1 to 5 years, sires among the
//     selected males of 1 to 3 years; litters of 1 to 9 full sibs (mean about 4); the first
//     two cohorts are founders and 2% of later sires and 1% of dams are unknown. Sires: 5% of
//     the males of each cohort, or 1% for a more concentrated use.
//  1. pig-like: 12 discrete generations of equal size, litters of 8 to 12 full sibs, each dam
//     one litter, 10 dams per sire, parents drawn from the generation before.
//  2. dairy-like: 20 yearly cohorts; 8 elite sires chosen from each cohort sire the calves of
//     the cohorts 2 to 5 years later (thousands of progeny each), dams of 2 to 5 years; 2% of
//     sires unknown.
//
// Run one case at a time under /usr/bin/time -v for peak memory, e.g.
//   bench_kovarin_pedigree --benchmark_filter='Glent/0/1000000'
//   bench_kovarin_pedigree --benchmark_filter='CalcNRM/1/1000000/2000'
#include <benchmark/benchmark.h>

#include "bench_main.hpp"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "kovarin.h"
#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/pedigree/nrmmemory.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "mate_selection/pedigree/xnrmbits.hpp"
#include "runtime/files.hpp"
#include "support/dataset_builder.hpp"

namespace {

struct Population {
  std::vector<int> sire{0}, dam{0};
  std::vector<char> male{0};
  std::vector<int> year{0};
  int n() const { return static_cast<int>(sire.size()) - 1; }
};

Population simulate(int animals, unsigned seed, double selected) {
  std::mt19937_64 g(seed);
  const int years = 25;
  const int per_year = animals / years;
  Population p;
  std::vector<std::vector<int>> males(years + 1), females(years + 1), best(years + 1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::binomial_distribution<int> litter(8, 0.4);
  for (int t = 1; t <= years && p.n() < animals; ++t) {
    int born = 0;
    while (born < per_year && p.n() < animals) {
      int s = 0, d = 0;
      if (t > 2) {
        std::vector<int> sires, dams;
        const int ty = t - 1 - static_cast<int>(g() % std::min(3, t - 2));
        const int dy = t - 1 - static_cast<int>(g() % std::min(5, t - 2));
        if (!best[ty].empty()) s = best[ty][g() % best[ty].size()];
        if (!females[dy].empty()) d = females[dy][g() % females[dy].size()];
        if (u(g) < 0.02) s = 0;
        if (u(g) < 0.01) d = 0;
      }
      const int size = 1 + litter(g);
      for (int k = 0; k < size && born < per_year && p.n() < animals; ++k, ++born) {
        p.sire.push_back(s);
        p.dam.push_back(d);
        const bool m = (g() & 1) != 0;
        p.male.push_back(m);
        p.year.push_back(t);
        const int id = p.n();
        (m ? males[t] : females[t]).push_back(id);
      }
    }
    // Selected males of the cohort: a random share.
    for (int id : males[t])
      if (u(g) < selected) best[t].push_back(id);
  }
  return p;
}

// 12 discrete generations; each dam of the generation before has one litter of 8 to 12, and
// each sire 10 dams.
Population pig_like(int animals, unsigned seed) {
  std::mt19937_64 g(seed);
  const int gens = 12;
  const int per_gen = animals / gens;
  Population p;
  std::vector<int> males, females;
  for (int t = 1; t <= gens; ++t) {
    const int target = t == gens ? animals - p.n() : per_gen;
    std::vector<int> sires, dams;
    if (t > 1) {
      std::shuffle(males.begin(), males.end(), g);
      std::shuffle(females.begin(), females.end(), g);
      dams.assign(females.begin(), females.begin() + std::min<std::ptrdiff_t>(std::max(1, target / 10), std::ssize(females)));
      sires.assign(males.begin(), males.begin() + std::min<std::ptrdiff_t>(std::max<std::size_t>(1, dams.size() / 10), std::ssize(males)));
    }
    std::vector<int> born_m, born_f;
    for (int born = 0, k = 0; born < target; ++k) {
      int s = 0, d = 0;
      if (t > 1) {
        const std::size_t dk = static_cast<std::size_t>(k) % dams.size();
        d = dams[dk];
        s = sires[dk % sires.size()];
      }
      const int litter = 8 + static_cast<int>(g() % 5);
      for (int q = 0; q < litter && born < target; ++q, ++born) {
        p.sire.push_back(s);
        p.dam.push_back(d);
        const bool m = (g() & 1) != 0;
        p.male.push_back(m);
        p.year.push_back(t);
        (m ? born_m : born_f).push_back(p.n());
      }
    }
    males.swap(born_m);
    females.swap(born_f);
  }
  return p;
}

// 20 yearly cohorts; 8 elite sires of each cohort, used 2 to 5 years after their birth, sire
// the next cohorts; dams 2 to 5 years old.
Population dairy_like(int animals, unsigned seed) {
  std::mt19937_64 g(seed);
  const int years = 20, elite_per_year = 8;
  const int per_year = animals / years;
  Population p;
  std::vector<std::vector<int>> females(years + 1), elite(years + 1);
  for (int t = 1; t <= years; ++t) {
    const int target = t == years ? animals - p.n() : per_year;
    std::vector<int> pool;
    for (int y = std::max(1, t - 5); y <= t - 2; ++y) pool.insert(pool.end(), elite[y].begin(), elite[y].end());
    std::vector<int> males;
    for (int b = 0; b < target; ++b) {
      int s = 0, d = 0;
      if (t > 2) {
        if (!pool.empty() && g() % 50 != 0) s = pool[g() % pool.size()];
        const int dy = t - 2 - static_cast<int>(g() % std::min(4, t - 2));
        if (!females[dy].empty()) d = females[dy][g() % females[dy].size()];
      }
      p.sire.push_back(s);
      p.dam.push_back(d);
      const bool m = (g() & 1) != 0;
      p.male.push_back(m);
      p.year.push_back(t);
      (m ? males : females[t]).push_back(p.n());
    }
    for (int k = 0; k < elite_per_year && !males.empty(); ++k) elite[t].push_back(males[g() % males.size()]);
  }
  return p;
}

void load_pedigree(const Population& pop) {
  kvtest::load_pedigree(pop.sire, pop.dam);
  kv::common.Verbosity = 0;
}

// Shape 0 with `percent` of the males of each cohort used as sires, or shape 1 or 2.
const Population& population(int shape, int n, int percent = 5) {
  static std::vector<std::pair<long long, Population>> made;
  const long long key = (shape * 10000000LL + n) * 100LL + percent;
  for (auto& [k, p] : made)
    if (k == key) return p;
  const unsigned seed = 20261226u + static_cast<unsigned>(n);
  made.emplace_back(key, shape == 1 ? pig_like(n, seed) : shape == 2 ? dairy_like(n, seed) : simulate(n, seed, percent / 100.0));
  return made.back().second;
}

void BM_Glent(benchmark::State& state) {
  const auto& pop = population(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  load_pedigree(pop);
  for (auto _ : state) kv::glent();
  state.counters["animals"] = pop.n();
  state.counters["Nels"] = kv::xnrmb.Nels;
  state.counters["nodes"] = kv::xnrmb.nNodesUsed;
  double f = 0;
  for (int i = 1; i <= pop.n(); ++i) f += kv::common.diag(i) - 1.0;
  state.counters["meanF"] = f / pop.n();
  kv::release_shared_arrays();
}

void BM_Vask(benchmark::State& state) {
  const auto& pop = population(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  load_pedigree(pop);
  for (auto _ : state) kv::vask();
  state.counters["animals"] = pop.n();
  double f = 0;
  for (int i = 1; i <= pop.n(); ++i) f += kv::common.diag(i) - 1.0;
  state.counters["meanF"] = f / pop.n();
  kv::release_shared_arrays();
}

// CalcNRM_ for `cands` candidates, the youngest animals, half of each sex, nFewGens 6, the
// 10,000 oldest animals memoised.
void BM_CalcNRM(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int cands = static_cast<int>(state.range(2));
  const auto& pop = population(shape, n);
  for (auto _ : state) {
    state.PauseTiming();
    load_pedigree(pop);
    kv::vask();
    auto& c = kv::common;
    std::vector<int> m, f;
    for (int i = pop.n(); i >= 1 && (static_cast<int>(m.size()) < cands / 2 || static_cast<int>(f.size()) < cands / 2); --i)
      (pop.male[i] ? m : f).push_back(i);
    m.resize(std::min<std::size_t>(m.size(), cands / 2));
    f.resize(std::min<std::size_t>(f.size(), cands / 2));
    std::sort(m.begin(), m.end());
    std::sort(f.begin(), f.end());
    kvtest::set_candidate_animals(m, f);
    c.nFewGens = 6;
    c.xNRMlimit = 0.0f;
    kv::rewrite_records("InpNRMmem.txt", {"10000", "1.0"});
    state.ResumeTiming();
    CalcNRM_(nullptr);
    state.PauseTiming();
    state.counters["nOffDiag"] = static_cast<double>(c.nOffDiag);
    state.counters["nCutShort"] = static_cast<double>(kv::nrmmem.nCutShort);
    kv::release_shared_arrays();
    state.ResumeTiming();
  }
}

}  // namespace

// Arguments: shape, animals, percent of males used as sires (shape 0).
BENCHMARK(BM_Glent)
    ->ArgsProduct({{0}, {100000, 1000000}, {5, 1}})
    ->ArgsProduct({{1, 2}, {100000, 1000000}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Vask)
    ->ArgsProduct({{0}, {100000, 1000000}, {5, 1}})
    ->ArgsProduct({{1, 2}, {100000, 1000000}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// Arguments: shape, animals, candidates.
BENCHMARK(BM_CalcNRM)
    ->ArgsProduct({{0}, {100000}, {2000, 10000}})
    ->ArgsProduct({{1, 2}, {100000, 1000000}, {2000, 10000}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return kvbench::main_in_temp_dir(argc, argv); }
