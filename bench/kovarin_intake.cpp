// Intake of a large pedigree through the export, then its release.
#include <benchmark/benchmark.h>

#include "bench_main.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kovarin.h"

namespace {

struct Host {
  std::vector<int> IntSet, IData, NameCodes;
  std::vector<float> RealSet, RData;
  int nIntSet = 0, nRealSet = 12, nIData = 0, nRData = 0, nNameCodes = 0, flag = 0;

  // n animals in generations of 10,000; the last `cands` animals are candidates.
  Host(int n, int cands, int traits, int alleles) {
    const int markers = alleles > 0 ? 2 : 0;
    const int G = alleles * (alleles + 1) / 2;
    IntSet.assign(28, 0);
    IntSet[8] = 1000;
    IntSet[14] = 7;
    IntSet[22] = n;
    IntSet[23] = traits;
    IntSet[24] = 1;
    IntSet[25] = markers;
    IntSet[26] = 12;
    IntSet[27] = 12345;
    nIntSet = 27;
    RealSet.assign(13, 0.0f);
    RealSet[12] = -999.0f;
    std::mt19937 rng(42);
    std::vector<int> sire(n + 1), dam(n + 1), sex(n + 1), stat(n + 1);
    const int gen = 10000;
    for (int i = 1; i <= n; ++i) {
      sex[i] = 1 + (i % 2);
      if (i > gen) {
        const int lo = (i - 1) / gen * gen - gen + 1;
        int s = lo + static_cast<int>(rng() % gen), d = lo + static_cast<int>(rng() % gen);
        if (sex[s] != 1) s = s > lo ? s - 1 : s + 1;
        if (sex[d] != 2) d = d > lo ? d - 1 : d + 1;
        sire[i] = rng() % 20 ? s : 0;
        dam[i] = rng() % 20 ? d : 0;
      }
      stat[i] = i > n - cands ? 3 : 0;
    }
    IData.assign(1, 0);
    for (auto* v : {&sire, &dam, &sex}) IData.insert(IData.end(), v->begin() + 1, v->end());
    IData.insert(IData.end(), n, 1);  // sub-group codes
    IData.insert(IData.end(), stat.begin() + 1, stat.end());
    if (markers) {
      IData.push_back(alleles);
      IData.push_back(G);
      for (int m = 0; m < markers; ++m) {
        IData.push_back(alleles);
        IData.push_back(G);
      }
    }
    IData.push_back(67890);
    nIData = static_cast<int>(IData.size()) - 1;
    std::normal_distribution<float> z;
    RData.assign(1, 0.0f);
    for (int k = 0; k < (traits + 1) * n; ++k) RData.push_back(z(rng));
    for (int m = 0; m < markers; ++m) RData.insert(RData.end(), alleles * alleles, 0.0f);
    for (int i = 1; i <= n; ++i)
      if (stat[i] > 0)
        for (int m = 0; m < markers; ++m)
          for (int g = 0; g < G; ++g) RData.push_back(g == 0 ? 1.0f : 0.0f);
    nRData = static_cast<int>(RData.size()) - 1;
    NameCodes.assign(12 * (1 + traits + markers * (1 + alleles)) + 1, 'x');
    nNameCodes = static_cast<int>(NameCodes.size());
  }
  void load() {
    VB_to_For_data_(&nIntSet, IntSet.data(), &nRealSet, RealSet.data(), &nIData, IData.data(), &nRData, RData.data(),
                    &nNameCodes, NameCodes.data(), &flag, nullptr);
  }
};

void BM_IntakeAndRelease(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("kv-bench-intake-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::ofstream("InpOneGroup.txt") << "a\r\n0\r\nb\r\n0\r\nc\r\n3\r\nd\r\n0\r\ne\r\n0\r\nf\r\n3\r\n";
  Host host(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 2, 4);
  for (auto _ : state) {
    host.load();
    DeAllocate_();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IntakeAndRelease)->Args({100000, 5000})->Args({1000000, 5000})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kvbench::main_in_temp_dir(argc, argv); }
