// The optimiser's driver: one main run (EvolAlgKVcall_) or one frontier point. It creates the
// population, runs generations until a stop, reports progress, evaluates every improvement of
// the best plan, serves print requests and leaves the best plan allocated and evaluated.
#include <cstring>
#include <string>

#include "kovarin.h"
#include "mate_selection/host_interface/state/console.hpp"
#include "mate_selection/optimiser/evolution.hpp"
#include "mate_selection/reports/histograms.hpp"
#include "mate_selection/reports/reports.hpp"
#include "runtime/export.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"
#include "runtime/platform.hpp"

namespace kv {

void check_run_settings() {
  const auto& c = common;
  const int nFit = frontb.nFitImprovements;
  if (c.PrintInterval < 1)
    fatal("Kovarin: PrintInterval (IntSet 9) must be at least 1: " + std::to_string(c.PrintInterval));
  if (nFit < 1 || nFit > kMaxImprovements)
    fatal("Kovarin: nFitImprovements (IntSet 13) must be 1 to 1000: " + std::to_string(nFit));
}

namespace {

int seconds_since(const RunState& st) {
  const double s = widen(cpu_seconds()) - st.startTime;
  return s > 0 && s < 2.0e9 ? trunc_int(s) : 0;
}

void send_plot(const char* prefix, const FixedRecord& r, ConsoleCallback cb) {
  set_msgline(r);
  std::string line = prefix;
  line.append(common.MsgLine.view());
  consoleline(line, cb);
}

void short_progress_line(const RunState& st) {
  const auto& c = common;
  FixedRecord r;
  r.I(c.Gen, 7).I(c.NewGen, 7).X(50).F(st.ConvPercent, 7, 3).I(seconds_since(st), 8);
  send_line(r, st.cb);
}

// Genes of the best member, one line each.
void candidate_lines(RunState& st) {
  auto& c = common;
  const int* best = st.pop.member(c.ibest);
  for (int m = 1; m <= c.nMaleCands; ++m) {
    FixedRecord r;
    r.I(m, 7).A(c.id(c.mcand(m)), 18).I(best[m - 1], 6);
    send_line(r, st.cb);
  }
  for (int f = 1; f <= c.nFemaleCands; ++f) {
    FixedRecord r;
    r.I(f, 7).A(c.id(c.fcand(f)), 18).I(best[c.nMaleCands + f - 1], 6);
    send_line(r, st.cb);
  }
  for (int k = 1; k <= c.Matings; ++k) {
    FixedRecord r;
    r.I(best[c.nCands + k - 1], 20);
    send_line(r, st.cb);
  }
}

// The best member allocated and evaluated; for a progress line, without the inbreeding under
// random mating.
void evaluate_best(RunState& st, bool randomMating) {
  auto& c = common;
  if (c.UseGroups != 0) st.pop.restore_targets(c.ibest);
  st.pop.trial_from(c.ibest);
  findmates(st.pop.trial_view());
  staged_hint(st.pop.stagedPlan[c.ibest]);
  results(randomMating);
}

// The best member is allocated and offered only when it holds a repaired plan: an aborted
// vector's male uses do not add up, and it is the best only while no member holds a repaired
// plan.
void improvement_steps(RunState& st) {
  auto& c = common;
  const bool plan = !st.pop.aborted[c.ibest];
  if (c.Verbosity > 2) candidate_lines(st);
  st.LastChangeGen = c.NewGen;
  if (plan) evaluate_best(st, false);
  const int seconds = seconds_since(st);
  if (st.mainRun) {
    if (plan && (c.nTraits > 0 || c.nMarkers > 0)) histograms();
    const double halfAx = widen(f4(0.5 * c.xAx));
    FixedRecord plot;
    plot.I(c.Gen, 7).I(c.NewGen, 7).F(c.xG, 12, 6).F(halfAx, 12, 6).F(c.BestFitness, 20, 8).F(c.MeanF, 10, 7).F(c.MaxF, 10, 7);
    send_plot("PlotPoint ", plot, st.cb);
    if (c.Verbosity > 0) {
      FixedRecord r;
      r.I(c.Gen, 7).I(c.NewGen, 7).I(st.usedSires, 4).F(c.xG, 9, 4).F(halfAx, 7, 4).F(c.Deg, 6, 2);
      r.F(c.MeanF, 7, 4).F(c.MaxF, 6, 3).F(c.BestFitness, 11, 5).F(st.ConvPercent, 7, 3).I(seconds, 8);
      send_line(r, st.cb);
      if (breaks_hard_limit(c.BestFitness))
        consoleline("Warning:  Broken constraint involved. Trying to get a legal solution ...", st.cb);
    }
    if (plan) updatefrontier(0, st.cb);
  }
  st.PrevBestFitness = c.BestFitness;
}

// A request waits while the best member is an aborted vector.
void print_request(RunState& st) {
  auto& c = common;
  if (c.PrintNowRequest == 0 || c.StopRequest != 0 || st.pop.aborted[c.ibest]) return;
  if (c.Verbosity > 1) consoleline("Preparing current mating list ...", st.cb);
  evaluate_best(st, true);
  consoleline("Getting backup sires and printing ...", st.cb);
  printmatings(st.pop.trial_view());
  consoleline("View matings in file OutMatings.txt", st.cb);
  consoleline("PrintedOK", st.cb);
  c.PrintNowRequest = 0;
}

// Too many failed repairs: two records on the console, in "ErrorMessage.txt" and on standard
// output, then the end of the process without a stop message.
[[noreturn]] void abort_ratio_failure(const RunState& st) {
  const auto& c = common;
  FreeRecord r1, r2;
  r1 << "Male deficieny abortions: " << st.AbortCount << " Generation: " << c.Gen << "DE Popsize: " << kPopSize;
  r2 << "Increase Maxuse of sires - too many aborted instances of LegaliseUseGrouping.";
  send_line(r1, st.cb);
  send_line(r2, st.cb);
  rewrite_records("ErrorMessage.txt", {r1.str(), r2.str()});
  stdout_record(r1);
  stdout_record(r2);
  stop_silent();
}

void end_of_call(RunState& st) {
  auto& c = common;
  // The best member is aborted only when every member is: there is no plan to leave.
  if (st.pop.aborted[c.ibest]) abort_ratio_failure(st);
  if (c.UseGroups != 0) st.pop.restore_targets(c.ibest);
  st.pop.trial_from(c.ibest);
  if (st.pop.nGenes > 0) std::memcpy(c.GoodFit.data(), st.pop.trial.data(), sizeof(int) * st.pop.nGenes);
  findmates(st.pop.trial_view());
  staged_hint(st.pop.stagedPlan[c.ibest]);
  results();
  if (st.mainRun) {
    consoleline("Getting backup sires and printing ...", st.cb);
    st.pop.trial_from(c.ibest);
    printmatings(st.pop.trial_view());
    consoleline("View matings in file OutMatings.txt", st.cb);
    // A print request that the stop cancelled is answered by these reports.
    c.PrintNowRequest = 0;
  }
}

}  // namespace

void evolalgkv(ConsoleCallback cb) {
  auto& c = common;
  auto& fb = frontb;
  check_run_settings();
  staged_forget();
  RunState st;
  st.cb = cb;
  st.mainRun = c.InFrontier == 0;

  // Start of the call.
  if (c.Verbosity > 2) {
    FreeRecord r;
    r << "   EA: Mate selection solutions ...";
    send_line(r, cb);
  }
  st.startTime = cpu_seconds();
  c.BestFitness = VeryLow;
  st.PrevBestFitness = VeryLow;
  c.StopRequest = 0;
  st.AbortCount = 0;
  setupgenelayout();
  st.pop.create(c.nGenes, c.UseGroups != 0 ? static_cast<int>(c.GrpGrpTargetMatings.size()) : 0);
  // GoodFit belongs to the data set; a vector of another length is not a best vector of it.
  if (c.GoodFit.allocated() && c.GoodFit.size() != c.nGenes) c.GoodFit.deallocate();
  const bool goodFitKnown = c.GoodFit.allocated();
  if (!goodFitKnown) c.GoodFit.allocate(1, c.nGenes);
  starting_population(st, goodFitKnown);
  if (st.mainRun && c.Verbosity > 0) {
    consoleline(" ", cb);
    FreeRecord r;
    r << "  Gen NewGen Sires   xG    xAx/2   Deg  MeanF  MaxF     Fitness  Conv% Seconds";
    send_line(r, cb);
  }
  reset_history(st);
  c.Gen = 0;
  c.NewGen = 0;

  // Generations until a stop.
  for (;;) {
    c.Gen += 1;
    c.NewGen += 1;
    if (st.mainRun) handshake(st);
    one_generation(st);
    const bool improvement = history_step(st);
    if (c.Verbosity > 0 && c.Gen % c.PrintInterval == 0 && (!st.mainRun || !(c.BestFitness > st.PrevBestFitness)))
      short_progress_line(st);
    if (improvement) improvement_steps(st);
    // A best plan that breaks a hard limit holds the run segment at its start.
    if (c.Verbosity > 0 && breaks_hard_limit(c.BestFitness)) {
      c.NewGen = 0;
      st.heldGens += 1;
    } else {
      st.heldGens = 0;
    }
    print_request(st);
    if (c.StopRequest != 0 && c.Verbosity > 1) consoleline("Stopped - Main run completed", cb);
    if (!c.ConsoleLineMode && (improvement || c.Gen % c.PrintInterval == 0)) stop_rules(st);
    // A frontier point has no host to end it: generations held back count towards its limit,
    // so that a point without any legal plan still ends.
    if (c.InFrontier != 0 && (c.NewGen >= fb.MaxGenFrontier || st.heldGens >= fb.MaxGenFrontier)) c.StopRequest = 1;
    if (c.StopRequest != 0) {
      if (!st.mainRun) {
        FixedRecord r;
        r.A("Frontier point attempt #", 25).I(fb.FrontAttempt, 4).A(" Frontier point generations:", 30).I(c.NewGen, 4);
        send_line(r, cb);
      }
      break;
    }
    if (c.Gen > 10 && static_cast<double>(st.AbortCount) / (static_cast<double>(c.Gen) * kPopSize) > 0.5)
      abort_ratio_failure(st);
  }

  // The best plan stays allocated and evaluated.
  end_of_call(st);
  staged_forget();
}

}  // namespace kv

KV_EXPORT void EvolAlgKVcall_(kovarin_callback ConsoleCallback) {
  kv::require_relationships("EvolAlgKVcall_");
  kv::evolalgkv(ConsoleCallback);
}
