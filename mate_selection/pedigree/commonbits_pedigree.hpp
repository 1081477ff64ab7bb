// The part of `commonbits` that the pedigree routines create or fill (candidate
// relationships, coancestries, full-sib groups).
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct commonbits_pedigree {
  int nFSgroups = 0;
};

}  // namespace kv
