// The part of `commonbits` that the pedigree routines create or fill: the truncated pedigree,
// the candidates' relationships and coancestries, the full-sib statistics and groups.
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct commonbits_pedigree {
  // Truncated pedigree (0..nAnimalsHost), created by CalcNRM_.
  Array1<int> seqsireFewGens{"seqsireFewGens", shared};
  Array1<int> seqdamFewGens{"seqdamFewGens", shared};

  // Candidate relationships: off-diagonals above xNRMlimit at 1..nOffDiag, then the
  // diagonals at nOffDiag + c; capacity nReserve.
  Array1<float> DenseNRM{"DenseNRM", shared};
  Array1<int> ix{"ix", shared};
  Array1<int> jx{"jx", shared};
  long long nOffDiag = 0;
  long long nReserve = 0;
  Array2<float> candNRM_MxF{"candNRM_MxF", shared};  // 0..nMaleCands x 0..nFemaleCands
  Array1<float> Coan_Cands{"Coan_Cands", shared};    // 0..nCands

  // Full-sib statistics and equivalent sib groups of male candidates.
  int MaxFS = 0;
  int MaxHalfSibs = 0;
  int nFSgroups = 0;
  Array1<int> FSgroupSize{"FSgroupSize", shared};      // 1..nMaleCands
  Array2<int> FSgroupMember{"FSgroupMember", shared};  // 1..nMaleCands x 1..MaxHalfSibs
};

}  // namespace kv
