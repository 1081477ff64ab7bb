// Cost of building the whole gain-coancestry frontier (Frontier_ with the host's default
// generation limits and angle step) on the optimiser benchmark's synthetic set: 1,000 male and
// 2,000 female candidates, 2,000 matings, one group of each sex, 5% of candidate pairs related.
// Truncation selection alone is timed beside it.
#include <benchmark/benchmark.h>

#include "bench_main.hpp"

#include <random>
#include <string>
#include <vector>

#include "mate_selection/optimiser/frontier_construction.hpp"
#include "runtime/random.hpp"
#include "support/dataset_builder.hpp"

namespace {

constexpr int kMales = 1000, kFemales = 2000, kMatings = 2000;

void make_data(double density) {
  kv::release_shared_arrays();
  kvtest::make_candidates(kMales, kFemales, kMatings);
  auto& c = kv::common;
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  const int nC = c.nCands;
  for (int k = 1; k <= nC; ++k) {
    c.maxuse(k) = k <= kMales ? 20 : 2;
    c.Gcand(k) = 100 + 10 * u01(gen);
  }
  kvtest::set_random_relationships(gen, density);
  // What "FixedResults.txt" reads besides.
  c.mcandID.allocate(1, kMales);
  c.fcandID.allocate(1, kFemales);
  for (int m = 1; m <= kMales; ++m) c.mcandID(m) = kv::Id(std::to_string(c.mcand(m)));
  for (int f = 1; f <= kFemales; ++f) c.fcandID(f) = kv::Id(std::to_string(c.fcand(f)));
  c.passedorder.allocate(0, nC);
  for (int a = 1; a <= nC; ++a) c.passedorder(a) = a;
  c.Coan_Cands.allocate(0, nC);
  c.GroupMatings.allocate(1, 1);
  c.GroupMatings(1) = kMatings;
  kvtest::set_host_run_settings();
  c.WtCoancestry = 1;
  c.MaxFThreshold = 0.0625f;  // the host's default
  c.Verbosity = 0;
}

void BM_Frontier(benchmark::State& st) {
  make_data(0.05);
  for (auto _ : st) {
    kv::random_seed_all(7);
    kv::build_frontier(nullptr);
  }
  st.counters["rows"] = kv::frontb.nFront;
  st.counters["points"] = kv::frontb.FrontAttempt;
}

void BM_TruncationSelection(benchmark::State& st) {
  make_data(0.05);
  for (auto _ : st) {
    kv::getzerodegrees();
    benchmark::DoNotOptimize(kv::common.xAx);
  }
}

}  // namespace

BENCHMARK(BM_TruncationSelection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frontier)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return kvbench::main_in_temp_dir(argc, argv); }
