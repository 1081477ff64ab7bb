// The part of `commonbits` that the optimiser creates or fills (gene vector, plan statistics,
// allocation state).
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct commonbits_optimiser {
  // Gene vector layout and key bounds, fixed at the start of every optimiser call.
  int nGenes = 0;
  int nGroupGenes = 0;
  int KeyMax = 0;
  int KeyWrap = 0;
  int KeyLow = 0;
  int GroupKeyMax = 0;

  // Results of the last optimiser call: generations of the call and since the last change of
  // settings, the fitness of the best member and its number, and its gene vector (1..nGenes;
  // created by the first optimiser call of a data set).
  int Gen = 0;
  int NewGen = 0;
  double BestFitness = 0;
  int ibest = 0;
  Array1<int> GoodFit{"GoodFit", shared};
  // 1 when the generation replaced the best member or moved the best to another member.
  int BestChanged = 0;

  // Convergence history of the run segment: element (1, 0) the baseline fitness, column j
  // (1..1000) one point (gain over the baseline, NewGen); a ring of maxAsymptotePoints
  // columns, nAsymptotePoints in use, the newest in AsymptoteSlot. PredictedOptimum is the
  // baseline plus the asymptote of the last fit.
  Array2<float> Asymptote_data{"Asymptote_data", shared};
  int maxAsymptotePoints = 1000;
  int nAsymptotePoints = 0;
  int AsymptoteSlot = 0;
  float PredictedOptimum = 0;

  // Allocation.
  double MatingPenalty = 0;

  // Plan statistics.
  float xG = 0;
  float xAx = 0;
  float Deg = 0;
  float MeanF = 0;
  float MaxF = 0;
  float PropFAbove = 0;
  float FExcess = 0;
  float RandomMatingF = 0;

  // Frontier box, the values met outside it and the target point of strategy -1; they live
  // for the whole process.
  // Set by Frontier_ from its ends and widened at each of its points; a main run's restart grows it to New*.
  float FrGLo = 0;
  float FrGHi = 0;
  float FrAxLo = 0;
  float FrAxHi = 0;
  // Set to the box at the end of Frontier_; the fitness records there a plan that falls outside the box.
  float NewAxLo = 0;
  float NewGLo = 0;
  float NewGHi = 0;
  float NewAxHi = 0;
  float PointG = 0;
  float PointAx = 0;

  // Non-zero while the frontier is being built.
  int InFrontier = 0;

};

}  // namespace kv
