// Whole evaluations on simulated data: overlapping generations with sires of many progeny and
// dams of few, a herd effect, a 20-class season effect, one covariate and 10 % missing
// phenotypes. The row capacity n + nfix + ncov + 100 holds at most 103 fixed equations with
// two class effects and one covariate, so the herd effect has 83 classes (a 500-class effect
// ends with "Increase Maxequations"). Counters: Gauss-Seidel sweeps to convergence, store
// passes, parents, fixed equations.
//   bench_quindrel_evaluation --benchmark_filter='/100000/10$' 
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "blup_evaluation/resources.hpp"
#include "quindrel.h"

namespace {

constexpr int kHerds = 83;

void write_simulated(const std::string& path, int n, int gens, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> z(0.0, 1.0);
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "%d 2 1\nherd 1\nseason 1\nweight 1\n3.0 -999\n", n);
  const int per = n / gens;
  std::vector<double> tbv(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<double> herd_effect(kHerds), season_effect(20);
  for (auto& h : herd_effect) h = 10 * z(g);
  for (auto& s : season_effect) s = 3 * z(g);
  std::vector<int> sires, dams;  // candidates of the generations so far
  for (int i = 1; i <= n; ++i) {
    const int gen = (i - 1) / per;
    int s = 0, d = 0;
    if (gen > 0 && !sires.empty()) {
      // Few sires with many progeny (taken from the best-represented recent males), dams
      // with one or a few.
      const std::size_t ns = sires.size();
      const std::size_t lo = ns > 400 ? ns - 400 : 0;
      s = sires[lo + static_cast<std::size_t>(u(g) * static_cast<double>(ns - lo))];
      const std::size_t nd = dams.size();
      const std::size_t dlo = nd > 4 * static_cast<std::size_t>(per) ? nd - 4 * static_cast<std::size_t>(per) : 0;
      d = dams[dlo + static_cast<std::size_t>(u(g) * static_cast<double>(nd - dlo))];
      if (u(g) < 0.05) s = 0;
      if (u(g) < 0.05) d = 0;
    }
    const double ms = std::sqrt(0.5) * z(g);
    tbv[static_cast<std::size_t>(i)] = 0.5 * (tbv[static_cast<std::size_t>(s)] + tbv[static_cast<std::size_t>(d)]) + ms;
    const int herd = static_cast<int>(u(g) * kHerds);
    const int season = static_cast<int>(u(g) * 20);
    const double weight = 300 + 40 * z(g);
    double y = 100 + herd_effect[static_cast<std::size_t>(herd)] + season_effect[static_cast<std::size_t>(season)] +
               0.1 * weight + tbv[static_cast<std::size_t>(i)] + std::sqrt(3.0) * z(g);
    if (u(g) < 0.1) y = -999;
    std::fprintf(f, "%d %d %d h%d s%d %.4f %.4f\n", i, s, d, herd, season, weight, y);
    if (i % 2 == 0) {
      if (u(g) < 0.02) sires.push_back(i);
    } else {
      dams.push_back(i);
    }
  }
  std::fclose(f);
}

void BM_Evaluation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int gens = static_cast<int>(state.range(1));
  const auto old = std::filesystem::current_path();
  std::string tmpl = (std::filesystem::temp_directory_path() / "quindrel-bench-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const std::filesystem::path dir = ::mkdtemp(buf.data());
  std::filesystem::current_path(dir);
  write_simulated("blup.tmp", n, gens, 20261226u);
  for (auto _ : state) {
    quindrel();
  }
  state.counters["sweeps"] = kv::res.nsweeps;
  state.counters["passes"] = kv::res.npasses;
  state.counters["restarted"] = kv::res.restarted ? 1 : 0;
  state.counters["parents"] = kv::res.nparents;
  state.counters["fixed_eqs"] = kv::res.nfixeq;
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// Arguments: animals, generations. Ten generations of random mating make the inbreeding's
// list of needed relationships long; three generations keep it short, which shows the cost of
// the fixed part, the equations and the solver alone.
BENCHMARK(BM_Evaluation)
    ->Args({30000, 10})
    ->Args({100000, 10})
    ->Args({1000000, 10})
    ->Args({100000, 3})
    ->Args({1000000, 3})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
