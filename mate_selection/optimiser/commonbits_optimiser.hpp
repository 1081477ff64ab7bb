// The part of `commonbits` that the optimiser creates or fills (gene vector, plan statistics,
// allocation state).
#pragma once

#include <vector>

#include "runtime/bounded_array.hpp"

namespace kv {

// Working storage of the repair, the allocation and the fitness. Every vector grows to the
// size it needs at its first use and is reused by every later call, so that the routines that
// run for each trial vector do not touch the heap once they have seen the data set's sizes.
struct optimiser_work {
  std::vector<int> genes;        // private copy of the vector being scored
  std::vector<int> rankw;        // keys being ranked
  std::vector<unsigned long long> rankA, rankB;  // (order key, position) for the radix pass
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
};

struct commonbits_optimiser {
  // Gene vector layout and key bounds, fixed at the start of every optimiser call.
  int nGenes = 0;
  int nGroupGenes = 0;
  int KeyMax = 0;
  int KeyWrap = 0;
  int KeyLow = 0;
  int GroupKeyMax = 0;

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
  float FrGLo = 0;
  float FrGHi = 0;
  float FrAxLo = 0;
  float FrAxHi = 0;
  float NewAxLo = 0;
  float NewGLo = 0;
  float NewGHi = 0;
  float NewAxHi = 0;
  float PointG = 0;
  float PointAx = 0;

  // Non-zero while the frontier is being built.
  int InFrontier = 0;

  optimiser_work work;
};

}  // namespace kv
