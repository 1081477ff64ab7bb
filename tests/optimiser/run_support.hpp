// Helpers of the run tests: a small data set ready for a main run, console records as the
// channel writes them, a stand-in host whose callback sees every console-line mode line as it
// is sent, and the host's "Update.txt".
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mate_selection/optimiser/evolution.hpp"
#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "runtime/files.hpp"
#include "support/dataset_builder.hpp"
#include "support/test_support.hpp"

namespace kvtest {

// A main run in a child process, which a stop ends: its standard output into "stdout.txt" and,
// with `errorsToo`, its standard error into "stderr.txt". The exit status, or 128 + the signal
// that ended it (-1: no child).
inline int main_run_in_child(bool errorsToo = false) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::freopen("stdout.txt", "w", stdout);
    if (errorsToo) std::freopen("stderr.txt", "w", stderr);
    kv::evolalgkv(nullptr);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Console record of a line composed in the 2048-character message line (free-format
// compositions start with a blank themselves).
inline std::string msg_record(const std::string& text) {
  std::string s = text;
  s.resize(2048, ' ');
  return " " + s;
}

inline bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Console-line mode host: every line the library sends is kept, as written (`raw`, without the
// record's leading blank) and without trailing blanks (`lines`); `on_line` may act on it (drop
// files, look at the state) before the library goes on.
struct LineHost {
  std::vector<std::string> lines, raw;
  std::function<void(const std::string&)> on_line;
  int gen_limit = 5000;
  static LineHost*& current() {
    static LineHost* h = nullptr;
    return h;
  }
  static void callback() {
    LineHost* h = current();
    const auto r = records("ConsoleLine.txt");
    const std::string rec = r.empty() ? std::string() : r[0];
    std::string line = rec.empty() ? rec : rec.substr(1);
    h->raw.push_back(line);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    h->lines.push_back(line);
    // In console-line mode only the host ends a main run: a run that never saw its stop
    // request would go on for ever, so it ends the test program instead.
    if (kv::common.Gen > h->gen_limit) {
      std::fprintf(stderr, "run still going at generation %d: the host's stop was never taken\n", kv::common.Gen);
      std::_Exit(3);
    }
    if (h->on_line) h->on_line(line);
  }
  LineHost() { current() = this; }
  ~LineHost() { current() = nullptr; }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += starts_with(l, prefix);
    return n;
  }
  bool has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  // Index of the first line equal to `line` at or after `from`, or -1.
  int find(const std::string& line, int from = 0) const {
    for (int k = from; k < static_cast<int>(lines.size()); ++k)
      if (lines[k] == line) return k;
    return -1;
  }
};

// A data set for whole runs: nM sires (maxuse 4, the first two with minimum 2), nF dams
// (maxuse 1), `matings` matings, random merits and relationships, strategy 0 with a
// coancestry weight, a frontier box around the plans, and the run settings of a short run.
inline void run_data(int nM, int nF, int matings, unsigned seed = 1) {
  kv::release_shared_arrays();
  make_candidates(nM, nF, matings);
  std::vector<int> none(nM + nF + 1, 0);
  load_pedigree(none, none);
  auto& c = kv::common;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int m = 1; m <= nM; ++m) {
    c.maxuse(m) = 4;
    c.minuse(m) = m <= 2 ? 2 : 0;
  }
  for (int f = 1; f <= nF; ++f) c.maxuse(nM + f) = 1;
  for (int k = 1; k <= c.nCands; ++k) c.Gcand(k) = 10 * u(gen);
  std::vector<Relationship> rel;
  for (int i = 1; i <= c.nCands; ++i)
    for (int j = i + 1; j <= c.nCands; ++j)
      if (gen() % 3 == 0) rel.emplace_back(i, j, 0.5f * u(gen));
  set_relationships(rel, std::vector<float>(c.nCands, 1.0f));
  c.WtCoancestry = -20;
  c.FrGLo = 0;
  c.FrGHi = 10;
  c.FrAxLo = 0;
  c.FrAxHi = 1;
  c.TargetDegrees = 30;
  set_host_run_settings();
  c.PrintInterval = 10;
  auto& fb = kv::frontb;
  fb.nFitImprovements = 3;
  fb.MinGen = 20;
  fb.MaxGen = 200;
  fb.MinGenConv = 50;
  fb.FrontAttempt = 1;
  fb.MaxGenFrontier = 100;
  kv::DataPath = "./";
  set_report_defaults();
}

// The host's "Update.txt": records 1..15 with their texts, then control rows.
struct Update {
  int strategy = 0;
  float wt = 0, targetCoan = 0, targetDeg = 0, wtMeanF = 0, maxFThreshold = 0, maxFWeight = 0, conv = 0, noChange = 0;
  int minGenConv = 0, minGen = 0, maxGen = 0, print = 0, stop = 0, controls = 0;
  std::vector<std::string> rows;  // control rows, written as given
  // The settings as the library holds them now.
  static Update current() {
    const auto& c = kv::common;
    const auto& fb = kv::frontb;
    Update u;
    u.strategy = c.BalanceStrategy;
    u.wt = c.WtCoancestry;
    u.targetCoan = c.TargetCoancestry;
    u.targetDeg = c.TargetDegrees;
    u.wtMeanF = c.WtProgenyMeanF;
    u.maxFThreshold = c.MaxFThreshold;
    u.maxFWeight = c.MaxFWeight;
    u.conv = c.ConvCriterion;
    u.noChange = c.NoChangeCriterion;
    u.minGenConv = fb.MinGenConv;
    u.minGen = fb.MinGen;
    u.maxGen = fb.MaxGen;
    return u;
  }
  std::string text() const {
    std::string s;
    char buf[64];
    auto I = [&](int v, const char* label) {
      std::snprintf(buf, sizeof buf, "%d %s\r\n", v, label);
      s += buf;
    };
    auto R = [&](float v, const char* label) {
      std::snprintf(buf, sizeof buf, "%.9g %s\r\n", static_cast<double>(v), label);
      s += buf;
    };
    I(strategy, "BalanceStrategy");
    R(wt, "WtCoancestry");
    R(targetCoan, "TargetCoancestry");
    R(targetDeg, "TargetDegrees");
    R(wtMeanF, "WtProgenyMeanF");
    R(maxFThreshold, "MaxFThreshold");
    R(maxFWeight, "MaxFWeight");
    R(conv, "ConvCriterion");
    R(noChange, "NoChangeCriterion");
    I(minGenConv, "MinGenConv");
    I(minGen, "MinGen");
    I(maxGen, "MaxGen");
    I(print, "PrintRequest");
    I(stop, "StopRequest");
    I(controls, "ControlsUpdated");
    for (const auto& r : rows) s += r + "\r\n";
    return s;
  }
  // Writes the file, then the flag.
  void drop() const {
    write_file("Update.txt", text());
    write_file("GUIflag", "");
  }
  // A stop request with the settings as the library holds them now.
  static void drop_stop() {
    Update s = current();
    s.stop = 1;
    s.drop();
  }
};

}  // namespace kvtest
