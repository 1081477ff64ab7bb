// The relationships of every pair of candidates on the truncated pedigree, as the recursion
// (xnumrelmat, with nRecursion set to 0 before each pair) gives them in CalcNRM_'s order, with
// the same nCutShort and the same memo contents.
#pragma once

#include <memory>

namespace kv {

class CandidatePairRelationships {
 public:
  // How the pairs are found.
  enum class Mode {
    Listed,      // every pair listed and computed bottom-up: no pair can exhaust its budget
    Budgeted,    // listed, with each pair's evaluations counted; the recursion takes the rest
    Recursion,   // every pair by the recursion
  };

  // After fillseqfewgens and create_relationship_memo (no pair asked for since), with the
  // budget nrmmem.RecursionLimit set. Computes whatever it can at once.
  CandidatePairRelationships();
  ~CandidatePairRelationships();
  CandidatePairRelationships(const CandidatePairRelationships&) = delete;
  CandidatePairRelationships& operator=(const CandidatePairRelationships&) = delete;

  // Relationship of candidates i <= j. The pairs are asked for in CalcNRM_'s order: (i, j)
  // for i = 1..nCands and j = i+1..nCands, then (c, c) for c = 1..nCands.
  float operator()(int i, int j);

  Mode mode() const;

  // Pairs asked for so far that were left to the recursion.
  long long left_to_recursion() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv
