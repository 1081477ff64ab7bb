// Main-run generations under mating groups whose natural-mating rule binds, on populations of
// the simulator: `kovarin-host simulate --groups` (10^5 animals in 10 generations, the
// candidates in the last one; AI sires and natural-mating sires both permitted to heifers and
// cows, each natural-mating sire tied to one of the two groups in a plan). The data set goes
// through the intake and CalcNRM_ as the host passes it; the main run's population is evolved
// for 100 generations first, so that the timed generations see plans as a run meets them.
//
// Argument 1 is the number of candidates, argument 2 the rule: 1 as simulated, 0 the same data
// with the natural-mating group's sires free to serve both groups in one plan. Besides the
// generation, the allocation alone of the 50 members of the evolved population.
//
// The simulator is the kovarin-host of the same build (../kovarin-host from this program).
#include <benchmark/benchmark.h>

#include "bench_main.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kovarin.h"
#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/optimiser/evolution.hpp"
#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "runtime/random.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kAnimals = 100000, kWarmUp = 100;

fs::path simulator() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return fs::path(self).parent_path().parent_path() / "kovarin-host";
}

// The simulated data set of `cands` candidates, written once into the benchmark's directory.
bool simulated(int cands, fs::path& dir, std::string& why) {
  dir = fs::absolute("sim-" + std::to_string(cands));
  if (fs::exists(dir / "animals.txt")) return true;
  const fs::path host = simulator();
  if (host.empty() || !fs::exists(host)) {
    why = "kovarin-host not found beside the benchmarks (build it first)";
    return false;
  }
  const std::string cmd = "'" + host.string() + "' simulate '" + dir.string() + "' --animals " + std::to_string(kAnimals) +
                          " --generations 10 --candidates " + std::to_string(cands) + " --groups --seed 2 > /dev/null";
  if (std::system(cmd.c_str()) != 0) {
    why = "kovarin-host simulate failed";
    return false;
  }
  return true;
}

// The intake's arrays for a simulated data set (no markers), laid out as the host lays them.
struct HostArrays {
  std::vector<int> IntSet, IData, NameCodes;
  std::vector<float> RealSet, RData;
  int nIntSet = 27, nRealSet = 12, nIData = 0, nRData = 0, nNameCodes = 0;
};

HostArrays read_data_set(const fs::path& dir) {
  static const std::map<std::string, int> ints = {
      {"BalanceStrategy", 1}, {"MinGenConv", 2},  {"MinGen", 3},          {"MaxGen", 4},         {"PrintNowRequest", 5},
      {"StopRequest", 6},     {"UseGroups", 7},   {"Matings", 8},         {"PrintInterval", 9},  {"FrontGens0", 10},
      {"FrontGens90", 11},    {"FrontGensPoint", 12}, {"nFitImprovements", 13}, {"RandomSeed", 14}, {"Verbosity", 15},
      {"nFewGens", 18},       {"UseMOET", 20},    {"xAxMethod", 21},      {"nIndex", 24},        {"NameLen", 26}};
  static const std::map<std::string, int> reals = {
      {"WtCoancestry", 1}, {"TargetCoancestry", 2}, {"TargetDegrees", 3},     {"WtProgenyMeanF", 4},
      {"MaxFThreshold", 5}, {"MaxFWeight", 6},      {"ConvCriterion", 7},     {"NoChangeCriterion", 8},
      {"FrontStepDeg", 9},  {"xNRMlimit", 10},       {"IndexMissing", 12}};
  HostArrays h;
  h.IntSet.assign(28, 0);
  h.RealSet.assign(13, 0.0f);
  std::ifstream s(dir / "settings.txt");
  for (std::string line; std::getline(s, line);) {
    std::istringstream in(line);
    std::string name, value;
    if (!(in >> name >> value) || name[0] == '#') continue;
    if (auto it = ints.find(name); it != ints.end()) h.IntSet[it->second] = std::stoi(value);
    if (auto it = reals.find(name); it != reals.end()) h.RealSet[it->second] = std::stof(value);
  }
  h.IntSet[15] = 0;  // Verbosity: no progress lines
  std::ifstream a(dir / "animals.txt");
  std::string header;
  std::getline(a, header);
  std::istringstream hs(header);
  std::vector<std::string> names;
  for (std::string w; hs >> w;) names.push_back(w);
  const int T = static_cast<int>(names.size()) - 7;
  std::vector<std::vector<int>> col(5);
  std::vector<std::vector<float>> real(1 + T);
  for (int animal, v; a >> animal;) {
    for (auto& c : col) {
      a >> v;
      c.push_back(v);
    }
    for (auto& r : real) {
      float x;
      a >> x;
      r.push_back(x);
    }
  }
  const int n = static_cast<int>(col[0].size());
  h.IntSet[22] = n;
  h.IntSet[23] = T;
  h.IntSet[27] = 12345;
  h.IData.assign(1, 0);
  for (const auto& c : col) h.IData.insert(h.IData.end(), c.begin(), c.end());
  h.IData.push_back(67890);
  h.nIData = static_cast<int>(h.IData.size()) - 1;
  h.RData.assign(1, 0.0f);
  for (const auto& r : real) h.RData.insert(h.RData.end(), r.begin(), r.end());
  h.nRData = static_cast<int>(h.RData.size()) - 1;
  const int len = h.IntSet[26];
  names[6] = "Index";
  for (int k = 6; k < static_cast<int>(names.size()); ++k)
    for (int c = 0; c < len; ++c) h.NameCodes.push_back(c < static_cast<int>(names[k].size()) ? names[k][c] : ' ');
  h.nNameCodes = static_cast<int>(h.NameCodes.size()) - 1;
  return h;
}

fs::path home;  // the benchmark's directory

// Intake and relationships of the data set, in its directory, with the rule as asked. The
// frontier box only places a plan's angle, which the fitness of balance strategy 0 (the
// simulated setting) does not read: the candidates' range of merit and of coancestry.
bool load(benchmark::State& st, int cands, bool rule) {
  fs::path dir;
  std::string why;
  if (home.empty()) home = fs::current_path();
  fs::current_path(home);
  if (!simulated(cands, dir, why)) {
    st.SkipWithError(why.c_str());
    return false;
  }
  fs::current_path(dir);
  HostArrays h = read_data_set(dir);
  const int flag = 0;
  // The library's few diagnostic lines on standard output would run into the table.
  std::fflush(stdout);
  const int out = ::dup(1), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  VB_to_For_data_(&h.nIntSet, h.IntSet.data(), &h.nRealSet, h.RealSet.data(), &h.nIData, h.IData.data(), &h.nRData,
                  h.RData.data(), &h.nNameCodes, h.NameCodes.data(), &flag, nullptr);
  CalcNRM_(nullptr);
  std::fflush(stdout);
  ::dup2(out, 1);
  ::close(out);
  ::close(null);
  auto& c = kv::common;
  if (!rule) {
    for (int g = 1; g <= c.nGroupsMale; ++g) c.NatMatingMale(g) = 0;
    c.NatMatingUsed = 0;
  }
  c.FrGLo = c.FrGHi = c.Gcand(1);
  for (int k = 1; k <= c.nCands; ++k) {
    c.FrGLo = std::min(c.FrGLo, c.Gcand(k));
    c.FrGHi = std::max(c.FrGHi, c.Gcand(k));
  }
  c.FrAxLo = 0;
  c.FrAxHi = 1;
  c.Verbosity = 0;
  return true;
}

// The main run's population after the warm-up generations.
void evolve(kv::RunState& run) {
  auto& c = kv::common;
  kv::setupgenelayout();
  kv::random_seed_all(7);
  run.pop.create(c.nGenes, c.UseGroups != 0 ? static_cast<int>(c.GrpGrpTargetMatings.size()) : 0);
  kv::starting_population(run, false);
  c.Gen = c.NewGen = 0;
  for (int g = 0; g < kWarmUp; ++g) {
    c.Gen += 1;
    c.NewGen += 1;
    kv::one_generation(run);
  }
}

void finish(benchmark::State& st, kv::RunState& run) {
  auto& c = kv::common;
  st.counters["matings"] = c.Matings;
  st.counters["aborted"] = run.AbortCount;
  st.counters["stored_pairs"] = static_cast<double>(c.nOffDiag);
  run.pop.release();
  DeAllocate_();
  fs::current_path(home);
}

void BM_NaturalGeneration(benchmark::State& st) {
  if (!load(st, static_cast<int>(st.range(0)), st.range(1) != 0)) return;
  kv::RunState run;
  evolve(run);
  auto& c = kv::common;
  for (auto _ : st) {
    c.Gen += 1;
    c.NewGen += 1;
    kv::one_generation(run);
  }
  st.counters["generations_per_s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  double best = run.pop.value(1);
  for (int i = 2; i <= kv::kPopSize; ++i) best = std::max(best, run.pop.value(i));
  st.counters["best_fitness"] = best;
  finish(st, run);
}

// The allocation of each member of the evolved population, with the targets of its repair.
void BM_NaturalAllocation(benchmark::State& st) {
  if (!load(st, static_cast<int>(st.range(0)), st.range(1) != 0)) return;
  kv::RunState run;
  evolve(run);
  auto& c = kv::common;
  double penalised = 0;
  for (auto _ : st) {
    penalised = 0;
    for (int i = 1; i <= kv::kPopSize; ++i) {
      if (run.pop.aborted[i]) continue;
      run.pop.restore_targets(i);
      run.pop.trial_from(i);
      kv::findmates(run.pop.trial_view());
      penalised += c.MatingPenalty < 0;
    }
  }
  st.counters["members_penalised"] = penalised;
  st.counters["allocations_per_s"] = benchmark::Counter(static_cast<double>(st.iterations()) * kv::kPopSize, benchmark::Counter::kIsRate);
  finish(st, run);
}

}  // namespace

// Arguments: candidates, natural-mating rule (1 as simulated, 0 off).
BENCHMARK(BM_NaturalGeneration)
    ->ArgsProduct({{500, 2000, 5000, 10000}, {1, 0}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalAllocation)
    ->ArgsProduct({{500, 2000, 5000, 10000}, {1, 0}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return kvbench::main_in_temp_dir(argc, argv); }
