// The differential-evolution run inside one optimiser call: the population of 50 gene
// vectors and the working values of the call, and the steps the driver runs them through.
// The population and these values live for one call only.
#pragma once

#include <array>
#include <vector>

#include "mate_selection/optimiser/plan/optimiser.hpp"

namespace kv {

inline constexpr int kPopSize = 50;
inline constexpr int kMaxImprovements = 1000;  // size of ImproveGen

// Where a scored vector ranks: its fitness, whether its group repair failed (it is then not
// scored and holds IllegalFitness), and for a plan that breaks a hard limit its offset from
// IllegalFitness (LimitBreak), which its fitness loses to rounding.
struct Standing {
  double value = 0;
  bool aborted = false;
  bool broken = false;
  double offset = 0;
};

// The standing of the vector just scored, and that of an aborted one.
inline Standing scored(double value) { return {value, false, last_limit_break.broken, last_limit_break.offset}; }
inline Standing aborted_vector() { return {static_cast<double>(IllegalFitness), true, false, 0}; }

// A repaired plan ranks above an aborted vector; of two plans that break a hard limit the one
// with the higher offset (less coancestry) ranks higher; any other pair ranks by fitness.
// Selection: whether a trial takes the place of the member it competes with (ties go to the
// trial).
inline bool replaces(const Standing& trial, const Standing& member) {
  if (trial.aborted != member.aborted) return member.aborted;
  if (trial.broken && member.broken) return !(trial.offset < member.offset);
  return !(trial.value < member.value);
}
// Best scan: whether a member ranks at least as high as the best one so far (ties go to the
// later member).
inline bool ranks_at_least(const Standing& a, const Standing& best) {
  if (a.aborted != best.aborted) return best.aborted;
  if (a.broken && best.broken) return a.offset >= best.offset;
  return a.value >= best.value;
}

// The population: member i (1..50) of x1 and x2 is column i, genes 1..nGenes contiguous.
struct Population {
  Array2<int> x1{"x1"};
  Array2<int> x2{"x2"};
  Array1<int> trial{"trial"};
  Array1<double> value{"value"};
  // Group-pair targets of each member's repair: column i holds GrpGrpTargetMatings as laid
  // out in memory (male group fastest).
  Array2<int> GrpGrpTargetMatingsHold{"GrpGrpTargetMatingsHold"};
  // The group-pair targets of each trial's repair in the generation under way, in the same
  // layout, until the trials are selected.
  std::vector<int> trialTargets;
  int nGenes = 0;
  int nTargets = 0;  // elements of GrpGrpTargetMatings kept per member (0 without groups)
  // Members whose group repair failed: their male uses are not legal, so they are never
  // allocated (scored, evaluated or printed).
  std::array<bool, kPopSize + 1> aborted{};
  // Members whose plan breaks a hard limit, and their offsets from IllegalFitness.
  std::array<bool, kPopSize + 1> broken{};
  std::array<double, kPopSize + 1> offset{};
  // The number of each member's plan in the last sum of staged plans, -1 when it is not there.
  std::array<int, kPopSize + 1> stagedPlan{};

  void create(int genes, int targets);
  void release();
  // Gene k of member i is member(i)[k - 1].
  int* member(int i) { return x1.data() + static_cast<long long>(i - 1) * nGenes; }
  int* built(int i) { return x2.data() + static_cast<long long>(i - 1) * nGenes; }
  GeneView member_view(int i) { return GeneView(member(i), nGenes); }
  GeneView trial_view() { return GeneView(trial.data(), nGenes); }
  // GrpGrpTargetMatings into member i's copy (or into trial i's), and back.
  void hold_targets(int i);
  void hold_trial_targets(int i);
  void targets_of_trial(int i);  // member i's copy from trial i's
  void restore_targets(int i);
  // trial = member i.
  void trial_from(int i);
  Standing standing(int i) { return {value(i), aborted[i], broken[i], offset[i]}; }
  void set_standing(int i, const Standing& s) {
    value(i) = s.value;
    aborted[i] = s.aborted;
    broken[i] = s.broken;
    offset[i] = s.offset;
  }
};

// Working values of one optimiser call.
struct RunState {
  Population pop;
  ConsoleCallback cb = nullptr;
  bool mainRun = true;        // InFrontier = 0
  int AbortCount = 0;         // repairs that failed since the start of the call
  double PrevBestFitness = VeryLow;
  int LastChangeGen = 0;
  float ConvPercent = 0;
  Array1<int> ImproveGen{"ImproveGen"};  // 1..1000, newest first
  float startTime = 0;        // process time at the start of the call
  int usedSires = 0;          // male genes of the best member above 0
  int heldGens = 0;           // generations in a row whose best broke a hard limit
};

// A fitness below IllegalFitness + 100: a plan that breaks a hard limit (scored IllegalFitness
// - xAx/2) or an aborted vector. Compared in extended precision: in 8-byte reals the sum
// rounds back to IllegalFitness, and so do the scores it is meant to catch.
inline bool breaks_hard_limit(double fitness) {
  return static_cast<long double>(fitness) < static_cast<long double>(IllegalFitness) + 100;
}

// Settings the run cannot work with end the process before anything is drawn.
void check_run_settings();

// Repair of a vector to legal uses; returns the group repair's status (0 = legal).
int repair_vector(GeneView v);
// Bounds of use gene j (candidate j) after its mutation; may draw once.
int bound_use_gene(long long v, int j);
// Wraps and bounds of the pairing keys and the group keys of a vector.
void bound_keys(GeneView v);

// The starting population, built, repaired and scored; member 50 becomes GoodFit under
// strategy -1 when a best vector of an earlier call exists.
void starting_population(RunState& st, bool goodFitKnown);
// One generation: trial vectors, selection, best member, used sires, female check.
void one_generation(RunState& st);
// The best member into ibest and its fitness into BestFitness: the last of the members that
// rank highest (ibest stays when no value compares).
void best_member(Population& p);

// Convergence history of a run segment (start of a call or restart).
void reset_history(RunState& st);
// History step of a generation; returns whether the generation is an improvement.
bool history_step(RunState& st);
void predictoptimum(int genFrom);
// Stop rules (the caller skips them in console-line mode); may set StopRequest.
void stop_rules(RunState& st);

// The handshake with the host through "GUIflag" and "Update.txt" (main runs only).
void handshake(RunState& st);

}  // namespace kv
