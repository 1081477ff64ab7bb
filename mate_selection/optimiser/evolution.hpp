// The differential-evolution run inside one optimiser call: the population of 50 gene
// vectors and the working values of the call, and the steps the driver runs them through.
// The population and these values live for one call only.
#pragma once

#include <array>

#include "mate_selection/optimiser/plan/optimiser.hpp"

namespace kv {

inline constexpr int kPopSize = 50;
inline constexpr int kMaxImprovements = 1000;  // size of ImproveGen

// The population: member i (1..50) of x1 and x2 is column i, genes 1..nGenes contiguous.
struct Population {
  Array2<int> x1{"x1"};
  Array2<int> x2{"x2"};
  Array1<int> trial{"trial"};
  Array1<double> value{"value"};
  // Group-pair targets of each member's repair: column i holds GrpGrpTargetMatings as laid
  // out in memory (male group fastest).
  Array2<int> GrpGrpTargetMatingsHold{"GrpGrpTargetMatingsHold"};
  int nGenes = 0;
  int nTargets = 0;  // elements of GrpGrpTargetMatings kept per member (0 without groups)
  // Members whose group repair failed: their male uses are not legal, so they are never
  // allocated (scored, evaluated or printed).
  std::array<bool, kPopSize + 1> aborted{};

  void create(int genes, int targets);
  void release();
  // Gene k of member i is member(i)[k - 1].
  int* member(int i) { return x1.data() + static_cast<long long>(i - 1) * nGenes; }
  int* built(int i) { return x2.data() + static_cast<long long>(i - 1) * nGenes; }
  GeneView member_view(int i) { return GeneView(member(i), nGenes); }
  GeneView trial_view() { return GeneView(trial.data(), nGenes); }
  // GrpGrpTargetMatings into member i's copy, and back.
  void hold_targets(int i);
  void restore_targets(int i);
  // trial = member i.
  void trial_from(int i);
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
