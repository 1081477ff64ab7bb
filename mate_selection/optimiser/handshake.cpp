// The host's way into a running main run: "Update.txt" holds new settings, requests and
// control rows, and "GUIflag" says that the file is complete. Both are looked for at the
// start of every generation; the flag is taken, the file read and applied, and a change of
// the goal restarts the convergence history and rescores the population.
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "mate_selection/host_interface/state/console.hpp"
#include "mate_selection/optimiser/evolution.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"
#include "runtime/platform.hpp"

namespace kv {

namespace {

constexpr int kRetries = 20;

bool open_existing(std::string_view bare) {
  const std::string path = file_name(bare);
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool is_directory(std::string_view bare) {
  struct stat st;
  return ::stat(file_name(bare).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void retry_line(const char* text, int n, ConsoleCallback cb) {
  FreeRecord r;
  r << text << n;
  send_line(r, cb);
}

// Opens and deletes "GUIflag", waiting up to 20 seconds for each.
void take_flag(ConsoleCallback cb) {
  int n = 0;
  while (!open_existing("GUIflag")) {
    if (!file_exists("GUIflag")) break;
    if (n == kRetries) stop("Cannot open GUIflag - Stopping now.");
    ++n;
    if (n > 5) retry_line("GUIflag open retry # ", n, cb);
    sleep_seconds(1);
  }
  n = 0;
  const std::string path = file_name("GUIflag");
  for (;;) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || !file_exists("GUIflag")) break;
    if (n == kRetries) stop("Cannot delete GUIflag - Stopping now.");
    ++n;
    if (n > 5) retry_line("GUIflag delete retry # ", n, cb);
    sleep_seconds(1);
  }
}

void echo(float current, float next, ConsoleCallback cb) {
  FreeRecord r;
  r << current << next;
  send_line(r, cb);
}

// Reads "Update.txt" and applies it; returns whether the goal of the run changed. Every value
// is read into a copy of the current one, so that a record that cannot be read changes
// nothing.
bool read_update(FreeReader& in, RunState& st) {
  auto& c = common;
  auto& fb = frontb;
  auto& text = c.MsgLine;
  bool changed = false;
  auto setting = [&](float& s, float v) {
    if (std::fabs(widen(v) - s) > 1.0E-6) {
      echo(s, v, st.cb);
      s = v;
      changed = true;
    }
  };

  int strategy = c.BalanceStrategy;
  in(strategy, text);
  if (strategy != c.BalanceStrategy) {
    c.BalanceStrategy = strategy;
    changed = true;
  }
  float v = c.WtCoancestry;
  in(v, text);
  if (strategy == 0) setting(c.WtCoancestry, v);
  v = c.TargetCoancestry;
  in(v, text);
  setting(c.TargetCoancestry, v);
  v = c.TargetDegrees;
  in(v, text);
  if (v < 1.0E-5f)
    v = -1.0E-5f;
  else if (v > 89.9f)
    v = 89.9f;
  setting(c.TargetDegrees, v);
  for (float* s : {&c.WtProgenyMeanF, &c.MaxFThreshold, &c.MaxFWeight}) {
    v = *s;
    in(v, text);
    setting(*s, v);
  }
  in(c.ConvCriterion, text);
  in(c.NoChangeCriterion, text);
  in(fb.MinGenConv, text);
  in(fb.MinGen, text);
  in(fb.MaxGen, text);
  int print = c.PrintNowRequest, stopNow = c.StopRequest, controls = 0;
  in(print, text);
  c.PrintNowRequest = print == 1 ? 1 : 0;
  in(stopNow, text);
  c.StopRequest = stopNow == 1 ? 1 : 0;
  in(controls, text);

  if (controls == 1) {
    consoleline("Trait and/or marker distribution control updated", st.cb);
    const long long rows = c.TCinvoked.allocated() ? c.TCinvoked.ubound() : 0;
    auto read_row = [&](int k) {
      in(c.TCinvoked(k), c.TCtype(k), c.TCweight(k), c.TCvalue1(k), c.TCvalue2(k), c.TCvalue3(k));
    };
    int k = 0;
    for (int t = 1; t <= c.nTraits && k < rows; ++t) read_row(++k);
    c.NoMarkerWts = 0;
    bool anyWeight = false;
    for (int m = 1; m <= c.nMarkers; ++m) {
      const int A = c.nAlleles(m);
      for (int pair = 0; pair <= A * A && k < rows; ++pair) {
        read_row(++k);
        float& E = pair == 0 ? c.MarkerWt(m, 0, 0) : c.MarkerWt(m, 1 + (pair - 1) / A, 1 + (pair - 1) % A);
        if (c.TCinvoked(k) == 0) c.TCweight(k) = 0;
        if (std::fabs(widen(c.TCweight(k)) - E) > 1.0E-6) {
          echo(E, c.TCweight(k), st.cb);
          E = c.TCweight(k);
        }
        if (std::fabs(E) > 1.0E-5f) anyWeight = true;
      }
    }
    changed = true;
    if (!anyWeight) c.NoMarkerWts = 1;
  }
  // A stop request cancels the restart; the values read stay in force.
  if (c.StopRequest != 0) changed = false;
  return changed;
}

void restart(RunState& st) {
  auto& c = common;
  auto& p = st.pop;
  c.NewGen = 1;
  st.LastChangeGen = 0;
  st.ImproveGen.fill(0);
  c.PredictedOptimum = 0;
  st.ConvPercent = 0;
  if (c.TargetDegrees < 1.0E-5f) c.TargetDegrees = -1.0E-5f;

  // The box grows to the values the fitness met outside it.
  bool moved = false;
  auto lower = [&](float& corner, float seen) {
    if (seen < corner) {
      corner = seen;
      moved = true;
    }
  };
  auto raise = [&](float& corner, float seen) {
    if (seen > corner) {
      corner = seen;
      moved = true;
    }
  };
  lower(c.FrGLo, c.NewGLo);
  lower(c.FrAxLo, c.NewAxLo);
  raise(c.FrGHi, c.NewGHi);
  raise(c.FrAxHi, c.NewAxHi);
  if (moved) {
    updatefrontier(1, st.cb);
    consoleline("Changing goalposts (Frontier boundaries adjusted - Fitness may change)...", st.cb);
  } else {
    consoleline("Changing goalposts ...", st.cb);
  }
  st.PrevBestFitness = VeryLow;

  // Every member scored again under the new settings, without a new repair; an aborted
  // member has no plan to score and keeps its value.
  for (int i = 1; i <= kPopSize; ++i) {
    if (p.aborted[i]) continue;
    if (c.UseGroups != 0) p.restore_targets(i);
    p.set_standing(i, scored(criterion(1, p.member_view(i))));
  }
}

}  // namespace

void handshake(RunState& st) {
  if (!file_exists("GUIflag") || !file_exists("Update.txt")) return;
  take_flag(st.cb);
  bool changed = false;
  for (int n = 0;; ++n) {
    // A directory of that name opens as an empty file: it is no update file the host wrote.
    if (!is_directory("Update.txt")) {
      FreeReader in("Update.txt");
      if (in.is_open()) {
        changed = read_update(in, st);
        break;
      }
    }
    if (n == kRetries) stop("Cannot open Update.txt - Stopping now.");
    retry_line("Update.txt retry # ", n + 1, st.cb);
    sleep_seconds(1);
  }
  if (changed) restart(st);
  consoleline("UpdatedOK", st.cb);
}

}  // namespace kv
