// Pedigree relationships on simulated breeding populations: inbreeding of the whole pedigree by
// both methods, and CalcNRM_ for the candidates of the latest year.
//
// The population: overlapping generations, one cohort per year; dams of 1 to 5 years, sires
// among the selected males of 1 to 3 years; litters of 1 to 9 full sibs (mean about 4);
// the first two cohorts are founders and 2% of later sires and 1% of dams are unknown.
// Sires: 5% of the males of each cohort, or 1% for a more concentrated use.
//
// Run one case at a time under /usr/bin/time -v for peak memory, e.g.
//   bench_kovarin_pedigree --benchmark_filter='Glent/1000000'
#include <benchmark/benchmark.h>

#include "bench_main.hpp"

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "kovarin.h"
#include "mate_selection/commonbits.hpp"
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

void load_pedigree(const Population& pop) {
  kvtest::load_pedigree(pop.sire, pop.dam);
  kv::common.Verbosity = 0;
}

// `percent` of the males of each cohort are used as sires.
const Population& population(int n, int percent = 5) {
  static std::vector<std::pair<long long, Population>> made;
  const long long key = n * 100LL + percent;
  for (auto& [k, p] : made)
    if (k == key) return p;
  made.emplace_back(key, simulate(n, 20261226u + static_cast<unsigned>(n), percent / 100.0));
  return made.back().second;
}

void BM_Glent(benchmark::State& state) {
  const auto& pop = population(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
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
  const auto& pop = population(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  load_pedigree(pop);
  for (auto _ : state) kv::vask();
  state.counters["animals"] = pop.n();
  double f = 0;
  for (int i = 1; i <= pop.n(); ++i) f += kv::common.diag(i) - 1.0;
  state.counters["meanF"] = f / pop.n();
  kv::release_shared_arrays();
}

// CalcNRM_ for `cands` candidates of the latest cohorts, half of each sex, nFewGens 6, the
// 10,000 oldest animals memoised.
void BM_CalcNRM(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int cands = static_cast<int>(state.range(1));
  const auto& pop = population(n);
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

// Arguments: animals, percent of males used as sires.
BENCHMARK(BM_Glent)->ArgsProduct({{100000, 1000000}, {5, 1}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Vask)->ArgsProduct({{100000, 1000000}, {5, 1}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CalcNRM)->Args({100000, 2000})->Args({100000, 10000})->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return kvbench::main_in_temp_dir(argc, argv); }
