// Working storage of the optimiser's routines that run for every trial vector.
#pragma once

#include <vector>

namespace kv {

// Working storage of the repair, the allocation and the fitness. Every vector grows to the
// size it needs at its first use and is reused by every later call, so that the routines that
// run for each trial vector do not touch the heap once they have seen the data set's sizes.
struct optimiser_work {
  std::vector<int> genes;        // private copy of the vector being scored
  std::vector<unsigned long long> rankA, rankB;  // (order key, slot) for the radix pass
  std::vector<unsigned long long> rankC;         // equal keys: (position, slot) or (order key, slot)
  std::vector<int> rankCount, rankWithin;        // equal keys per chain
  std::vector<int> SireList;     // sire slots, 1..Matings
  std::vector<int> DamList;      // dam slots, 1..Matings
  std::vector<int> DamGroup;     // female group of each dam slot
  std::vector<char> DamTaken;    // dam slot given in the current attempt
  std::vector<char> NatMaleFree; // natural-mating sire not yet tied to a female group
  std::vector<int> GrpGrpPlaced; // (0..nGroupsMale) x (0..nGroupsFemale), male group fastest
  std::vector<int> GrpGrpTarget; // targets with a zero row and column for group 0
  std::vector<int> slotPos;      // dam slots of each female group, group by group
  std::vector<int> slotStart;    // start of each group's run in slotPos (0..nGroupsFemale+1)
  std::vector<int> slotNext;     // next untaken entry at or after a position (path halving)
  std::vector<int> slotFirst;    // first entry of each group at or after the attempt start
  std::vector<int> slotCursor;   // filling position of each group's run
  std::vector<int> slotTaken;    // slots of each group taken in the current attempt
  std::vector<int> slotKeys;     // each group's slots as scan keys, twice over (any groups)
  std::vector<int> slotBase;     // where the current attempt's scan enters each group's keys
  std::vector<int> slotSaved;    // keys under the end marks of the current attempt
  std::vector<int> mateKey;      // scan key of the slot each mating took, 0 none
  std::vector<char> slotLabel;   // two groups: 1 for a slot of group 1, 0 of group 2, twice over
  std::vector<char> mateChoice;  // two groups: female group each mating went to, 0 none
  std::vector<int> mateInfo;     // two groups: per mating its sire, group, rule, matings
  std::vector<int> groupBlock;   // two groups: per male group its open pairs, room, uncommitted
  std::vector<int> pairTarget;   // targets, (0..nGroupsMale) x (0..nGroupsFemale), female fastest
  std::vector<int> pairRoom;     // target less the matings placed, laid out as pairTarget
  std::vector<int> pairUncommitted;  // target less the uses of the sires tied to the pair
  std::vector<int> sireUse;      // matings of each sire, 1..nMaleCands
  std::vector<unsigned> tieWord; // natural-mating sire: attempt tied in << 2 (| group, two groups)
  std::vector<int> tieGroup;     // female group he was tied to (any number of groups)
  unsigned tieClock = 0;         // attempts numbered across calls, for the ties
  std::vector<char> groupNatural;    // male groups under the natural-mating rule, 0..nGroupsMale
  std::vector<char> groupPermit; // MatePermit as 0/1, laid out as pairTarget
  std::vector<int> GroupMembers; // members of the group being repaired
  std::vector<float> GrpGrpProp; // shares, 1..nGroupsMale x 1..nGroupsFemale
  std::vector<float> xa, qa, ra; // indirect coancestry, animals 0..nAnimals
  std::vector<float> progeny;    // one progeny value per mating (distribution controls)
  std::vector<int> usedFemales;  // female-local numbers with a use above 0
  // Start of each candidate's run in the stored relationships when they are held row by row
  // (1..nCands+1), with the list it was built for.
  std::vector<long long> nrmRowStart;
  const int* nrmRowIx = nullptr;
  long long nrmRowCount = -1;
  int nrmRowCands = -1;
  bool nrmRowsSorted = false;
  // Held row by row with every row's partners after its candidate, in ascending order.
  bool nrmRowsAscending = false;

  // Plans staged for one pass over the stored relationships (the trials of a generation): the
  // uses of plan t (0-based) at uses[(c - 1) * kStagedLanes + t], and what the rest of the
  // fitness needs of each plan.
  static constexpr int kStagedLanes = 52;
  struct staged_plans {
    int n = 0;
    bool batched = false;  // coancestry summed for all plans together (else at staging)
    std::vector<int> uses;
    std::vector<float> xG, xAx, MeanF, MaxF, PropFAbove, FExcess;
    std::vector<double> penalty, control;
    std::vector<char> controls;
    // Per candidate: some plan uses it; every plan gives it the same use (same[c], value in
    // lane 0); which plans use it; and the sums of every plan.
    std::vector<char> used, same;
    std::vector<unsigned long long> plans;  // bit t: plan t uses the candidate
    // Per plan its used candidates with their uses, ascending, from first[t] to last[t].
    struct used_candidate {
      int c;
      double u;
    };
    std::vector<used_candidate> list;
    std::vector<long long> first, last, cursor;
    std::vector<double> rowA;  // one row's entries by partner
    // The last sum, for a plan evaluated again (hint: its number, for the next evaluation only):
    // the list and counts it was made with; only within one optimiser call.
    int hint = -1;
    bool summed = false;
    const float* summedList = nullptr;
    long long summedPairs = 0;
    int summedCands = 0, summedMatings = 0;
    std::vector<double> s1, s2;
    // The pass four plans a step even where the processor takes eight (for the tests).
    bool narrow = false;
  } staged;
};

// One instance, private to the optimiser's routines (and the tests that look into them).
inline optimiser_work opt_work;

}  // namespace kv
