// Data group `nrmmemory`: the memo table of recursive relationships and the evaluation budget.
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct nrmmemory {
  // Packed upper triangle of relationships among animals 1..nNRMmem; -9.0 = not yet known.
  // Created and freed inside one CalcNRM_ call.
  Array1<float> xnumrelmatHold{"xnumrelmatHold"};
  int nNRMmem = 0;
  long long nRecursion = 0;
  long long RecursionLimit = 5000000;
  long long nCutShort = 0;
};

inline nrmmemory nrmmem;

}  // namespace kv
