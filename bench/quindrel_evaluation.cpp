// Whole evaluations on simulated data: overlapping generations with sires of many progeny and
// dams of few, a herd effect, a 20-class season effect, one fitted covariate and 10 % missing
// phenotypes. The row capacity n + nfix + ncov + 100 holds at most nfix + ncov + 100 fixed
// equations: with two class effects and one covariate the herd effect can have 83 classes (a
// 500-class effect ends with "Increase Maxequations"). A larger herd effect is made to fit by
// unfitted padding covariates (value 0), as a host would have to. Counters: Gauss-Seidel sweeps
// to convergence, store passes, parents, fixed equations.
//   bench_quindrel_evaluation --benchmark_filter='/100000/10/83/' 
#include <benchmark/benchmark.h>

#include "bench_main.hpp"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "blup_evaluation/resources.hpp"
#include "quindrel.h"

namespace {

void write_simulated(const std::string& path, int n, int gens, int herds, unsigned seed) {
  const int pad = herds > 83 ? herds - 83 : 0;
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> z(0.0, 1.0);
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "%d 2 %d\nherd 1\nseason 1\nweight 1\n", n, 1 + pad);
  for (int k = 1; k <= pad; ++k) std::fprintf(f, "pad%d 0\n", k);
  std::fprintf(f, "3.0 -999\n");
  std::string zeros;
  for (int k = 1; k <= pad; ++k) zeros += " 0";
  const int per = n / gens;
  std::vector<double> tbv(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<double> herd_effect(static_cast<std::size_t>(herds)), season_effect(20);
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
    const int herd = static_cast<int>(u(g) * herds);
    const int season = static_cast<int>(u(g) * 20);
    const double weight = 300 + 40 * z(g);
    double y = 100 + herd_effect[static_cast<std::size_t>(herd)] + season_effect[static_cast<std::size_t>(season)] +
               0.1 * weight + tbv[static_cast<std::size_t>(i)] + std::sqrt(3.0) * z(g);
    if (u(g) < 0.1) y = -999;
    std::fprintf(f, "%d %d %d h%d s%d %.4f%s %.4f\n", i, s, d, herd, season, weight, zeros.c_str(), y);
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
  const int herds = static_cast<int>(state.range(2));
  const auto old = std::filesystem::current_path();
  std::string tmpl = (std::filesystem::temp_directory_path() / "quindrel-bench-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const std::filesystem::path dir = ::mkdtemp(buf.data());
  std::filesystem::current_path(dir);
  write_simulated("blup.tmp", n, gens, herds, 20261226u);
  for (auto _ : state) {
    quindrel();
  }
  const kv::resources& res = kv::evaluation().res;  // the last call's figures
  state.counters["sweeps"] = res.nsweeps;
  state.counters["passes"] = res.npasses;
  state.counters["restarted"] = res.restarted ? 1 : 0;
  state.counters["parents"] = res.nparents;
  state.counters["fixed_eqs"] = res.nfixeq;
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// Arguments: animals, generations, herds. Ten generations of random mating make the
// inbreeding's list of needed relationships long; three generations keep it short, which shows
// the cost of the fixed part, the equations and the solver alone.
BENCHMARK(BM_Evaluation)
    ->Args({30000, 10, 83})
    ->Args({100000, 10, 83})
    ->Args({1000000, 10, 83})
    ->Args({100000, 3, 83})
    ->Args({1000000, 3, 83})
    ->Args({100000, 10, 500})
    ->Args({1000000, 3, 500})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return kvbench::main_in_temp_dir(argc, argv); }
