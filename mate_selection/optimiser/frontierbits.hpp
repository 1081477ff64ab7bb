// Data group `frontierbits`: the frontier table and box (kept for the life of the process) and
// the optimiser settings copied at intake.
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct frontierbits {
  int MinGenConv = 0;        // IntSet 2
  int MinGen = 0;            // IntSet 3
  int MaxGen = 0;            // IntSet 4
  int FrontGens0 = 0;        // IntSet 10
  int FrontGens90 = 0;       // IntSet 11
  int FrontGensPoint = 0;    // IntSet 12
  int nFitImprovements = 0;  // IntSet 13
};

inline frontierbits frontb;

}  // namespace kv
