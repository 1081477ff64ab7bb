// Candidate tables built inside the intake from the animal-indexed data: male-first numbering,
// index and breeding-value tables, allele transmission probabilities, summary rows, and the
// first use limits.
//
// The intake buffers ReadIndex, ReadEBV and ReadGeneProb hold one row per candidate animal
// (CandStat > 0), row r for the r-th such animal in ascending animal order; row 0 is unused.
// Only candidates' rows are ever read, so a pedigree of a million animals costs no buffer space
// for its non-candidates.
#pragma once

#include <vector>

#include "mate_selection/host_interface/state/commonbits.hpp"

namespace kv {

// Numbering, re-indexing, Index/EBV tables, allele probabilities and the male allele-sum check,
// release of the intake buffers, summary rows of EBV and AlleleProb. Expects the animal-indexed
// sex, Group, CandStat (0..nAnimals) and the buffers filled by the intake.
void build_candidate_tables(ConsoleCallback cb);

// maxuse = CandStat, minuse = abs_minuse = 0, and the missing-index warnings.
void set_use_limits(ConsoleCallback cb);

// The genotype order of a marker with A alleles and G genotypes: the allele pair of genotype
// g = 1..G in a1[g], a2[g] (element 0 unused). Ordered pairs when G = A*A (tested first), pairs
// a1 <= a2 when G = A(A+1)/2; false for any other G.
bool genotype_pairs(int A, int G, std::vector<int>& a1, std::vector<int>& a2);

}  // namespace kv
