// Scores of backup sires: for one mating at a time, the fitness of the plan with each eligible
// male of the chosen sire's group in place of the chosen sire, every variation undone before
// the next.
#pragma once

#include <cstdint>
#include <vector>

#include "mate_selection/optimiser/plan/optimiser.hpp"

namespace kv {

inline constexpr float kNotListed = -999999.0f;  // score of a male that is not eligible

// The report writer scores backups by updating the plan's sums where that is exact; false
// makes it score every variation literally (the two give the same files).
inline bool fast_backup_scoring = true;

class BackupScoring {
 public:
  // The plan in nUSE / Selsire / Seldam is the one whose matings are varied; `genes` is passed
  // to the fitness. With `literal` every variation is scored by moving the mating and calling
  // the fitness; otherwise the sums of the fitness are updated for each variation where they
  // are exact, which gives the same scores and leaves the same statistics behind.
  BackupScoring(GeneView genes, bool literal);

  // score(0) = the plan itself, score(c) for every male candidate c (kNotListed when not
  // eligible), overuse(c) = 1 when c's use with the mating exceeds his maxuse; vectors indexed
  // 0..nMaleCands.
  void score_mating(int i, std::vector<float>& score, std::vector<int>& overuse);

  // Whether the updated sums are in use (the fitness terms allow it).
  bool updating() const { return fast_; }

 private:
  bool eligible(int male, int s0) const;
  void prepare();
  float fast_score(int i, int s0, int c);

  GeneView genes_;
  bool fast_ = false;

  // Sums of the fitness in units of a power of two, exact for every variation.
  struct ExactSum {
    int L = 0;        // unit 2^L
    int64_t base = 0; // the plan's sum in units
    double value(int64_t units) const;
  };
  ExactSum gain_, off_, diag_, progeny_;
  std::vector<int64_t> gainTerm_;   // merit of each candidate in units (0..nCands)
  std::vector<int64_t> diagTerm_;   // diagonal relationship of each candidate in units
  std::vector<int64_t> rowSum_;     // sum over a candidate's stored pairs of value x partner's use
  std::vector<long long> maleStart_;  // male-male pairs of each male (CSR over 1..nMaleCands)
  std::vector<int> malePartner_;
  std::vector<int64_t> maleValue_;
  std::vector<int64_t> pairWith_;   // values of the pairs of the chosen sire, by partner
  bool xaxStored_ = false;

  // Progeny statistics of the listed matings.
  bool progeny_on_ = false;
  double threshold_ = 0;
  std::vector<double> F_;             // progeny inbreeding of each mating, 1..nMaleDoses
  std::vector<double> maxBefore_, maxAfter_;  // running maxima from the front and the back
  std::vector<int> above_;            // matings above the threshold, in order
  long long count_ = 0;
  double sq_ = 0;

  int chosen_ = 0;  // sire whose pairs stand in pairWith_
};

}  // namespace kv
