// The part of `commonbits` that the intake fills: counts, settings, the animal and candidate
// arrays, marker data, names, the mating arrays and the mating groups with their use limits.
// Arrays are constructed with `kv::shared`: they belong to the data set and DeAllocate_ frees
// them; scalars and settings keep their last values.
#pragma once

#include <array>

#include "runtime/bounded_array.hpp"

namespace kv {

using ConsoleCallback = void (*)(void);

inline constexpr float VeryLow = -1.0E30f;
inline constexpr float IllegalFitness = -1.0E20f;

using Id = Text<10>;    // animal identifier: number right-aligned in 10 characters
using Name = Text<12>;  // trait, marker and allele names

struct commonbits_intake {
  // --- scalars set at intake
  int nAnimalsHost = 0;
  int nAnimals = 0;
  int nCands = 0;
  int nMaleCands = 0;
  int nFemaleCands = 0;
  int nTraits = 0;
  int nIndex = 0;
  int nMarkers = 0;
  int maxAlleles = 0;
  int maxGenotypes = 0;  // intake only
  int nMarkerTerms = 0;
  int NoMarkerWts = 0;
  bool ConsoleLineMode = false;
  Text<2048> MsgLine;

  // --- settings copied from IntSet / RealSet at intake (frontier settings live in frontierbits);
  //     a note at a setting names who else writes it, and when
  // Also the handshake ("Update.txt"), and Frontier_: -3 to -1 for its runs, the host's value at its end.
  int BalanceStrategy = 0;   // IntSet 1
  // Also the handshake ("Update.txt"); the run clears it once it has printed a plan.
  int PrintNowRequest = 0;   // IntSet 5
  // Also the handshake, the stop rules, and the run: 0 at its start, 1 at a frontier point's limit.
  int StopRequest = 0;       // IntSet 6
  int UseGroups = 0;         // IntSet 7
  // Then setupgroups: lowered to what the maximum uses carry, or with groups the sum of GroupMatings.
  int Matings = 0;           // IntSet 8
  int PrintInterval = 0;     // IntSet 9
  int RandomSeed = 0;        // IntSet 14
  int Verbosity = 0;         // IntSet 15
  int nFewGens = 0;          // IntSet 18
  int UseMOET = 0;           // IntSet 20
  int xAxMethod = 0;         // IntSet 21
  int NameLen = 0;           // IntSet 26, intake only
  // Also the handshake (strategy 0); above 0 findweightonxax2, through updatefrontier in a main run and
  // through the reports; Frontier_ puts the host's value back at its end.
  float WtCoancestry = 0;    // RealSet 1
  float TargetCoancestry = 0;  // RealSet 2; also the handshake ("Update.txt")
  // Also the handshake: held within -1e-5..89.9, and a value below 1e-5 made -1e-5 at each restart.
  float TargetDegrees = 0;     // RealSet 3
  float WtProgenyMeanF = 0;    // RealSet 4; also the handshake
  float MaxFThreshold = 0;     // RealSet 5; also the handshake
  float MaxFWeight = 0;        // RealSet 6; also the handshake
  float ConvCriterion = 0;     // RealSet 7; also the handshake
  float NoChangeCriterion = 0; // RealSet 8; also the handshake
  float FrontStepDeg = 0;    // RealSet 9
  // Then CalcNRM_: raised to 1e-5 when below it.
  float xNRMlimit = 0;       // RealSet 10
  float IndexMissing = 0;    // RealSet 12, intake only

  // --- per-animal arrays (0..nAnimals)
  Array1<int> seqsire{"seqsire", shared};
  Array1<int> seqdam{"seqdam", shared};
  Array1<Id> id{"id", shared};
  Array1<int> passedorder{"passedorder", shared};
  Array1<float> diag{"diag", shared};
  Array1<float> d{"d", shared};
  Array1<int> nProg{"nProg", shared};
  Array1<int> ProgPoint{"ProgPoint", shared};
  Array1<int> ProgVector{"ProgVector", shared};  // 0..2*nAnimals

  // --- intake buffers (freed before the intake returns)
  Array2<float> ReadIndex{"ReadIndex", shared};
  Array2<float> ReadEBV{"ReadEBV", shared};
  Array3<float> ReadGeneProb{"ReadGeneProb", shared};
  Array1<int> HoldIntVec{"HoldIntVec", shared};

  // --- per-candidate arrays
  Array1<int> mcand{"mcand", shared};
  Array1<int> fcand{"fcand", shared};
  Array1<Id> mcandID{"mcandID", shared};
  Array1<Id> fcandID{"fcandID", shared};
  Array1<int> sex{"sex", shared};
  Array1<int> Group{"Group", shared};
  Array1<int> CandStat{"CandStat", shared};
  Array1<int> maxuse{"maxuse", shared};
  Array1<int> minuse{"minuse", shared};
  Array1<int> abs_minuse{"abs_minuse", shared};
  Array1<int> nUSE{"nUSE", shared};
  Array2<float> Index{"Index", shared};         // 0..nCands x 0..nIndex
  Array1<float> Gcand{"Gcand", shared};         // 1..nCands
  Array2<float> EBV{"EBV", shared};             // -6..nCands x 0..nTraits
  Array3<float> AlleleProb{"AlleleProb", shared};  // -2..nCands x 1..nMarkers x 1..maxAlleles

  // --- marker data
  Array1<int> nAlleles{"nAlleles", shared};
  Array1<int> nGenotypes{"nGenotypes", shared};
  Array3<float> MarkerWt{"MarkerWt", shared};   // 1..nMarkers x 0..maxAlleles x 0..maxAlleles
  Array2<int> M_A{"M_A", shared};               // 0..2 x 1..nTraits+nMarkerTerms
  Array1<int> TCinvoked{"TCinvoked", shared};
  Array1<int> TCtype{"TCtype", shared};
  Array1<float> TCweight{"TCweight", shared};
  Array1<float> TCvalue1{"TCvalue1", shared};
  Array1<float> TCvalue2{"TCvalue2", shared};
  Array1<float> TCvalue3{"TCvalue3", shared};

  // --- names
  Array1<Name> TraitName{"TraitName", shared};
  Array1<Name> MarkerName{"MarkerName", shared};
  Array2<Name> AlleleName{"AlleleName", shared};

  // --- mating arrays (1..Matings)
  Array1<int> xmateallocate{"xmateallocate", shared};
  Array1<int> nrank{"nrank", shared};
  Array1<int> Selsire{"Selsire", shared};
  Array1<int> Seldam{"Seldam", shared};
  int nMaleDoses = 0;

  // --- mating groups and use limits
  int nGroupsMale = 0;
  int nGroupsFemale = 0;
  int InvokeMatePropFemale = 0;
  int NatMatingUsed = 0;
  Array1<int> nSubGroupsMale{"nSubGroupsMale", shared};
  Array2<int> GroupNameMale{"GroupNameMale", shared};
  Array1<int> NumberInMaleGroup{"NumberInMaleGroup", shared};
  Array1<long long> MaxuseMaleGroup{"MaxuseMaleGroup", shared};  // sums of uses: 64 bits
  Array1<int> ABS_MinuseMale{"ABS_MinuseMale", shared};
  Array1<int> MinuseMale{"MinuseMale", shared};
  Array1<int> MaxuseMale{"MaxuseMale", shared};
  Array1<long long> MaxuseGroupMale{"MaxuseGroupMale", shared};
  Array1<int> NatMatingMale{"NatMatingMale", shared};
  Array1<int> CanBeBackupMaleGroup{"CanBeBackupMaleGroup", shared};
  Array1<float> PreselPropMale{"PreselPropMale", shared};
  Array1<int> nSubGroupsFemale{"nSubGroupsFemale", shared};
  Array2<int> GroupNameFemale{"GroupNameFemale", shared};
  Array1<int> NumberInFemaleGroup{"NumberInFemaleGroup", shared};
  Array1<long long> MaxuseFemaleGroup{"MaxuseFemaleGroup", shared};
  Array1<int> ABS_MinuseFemale{"ABS_MinuseFemale", shared};
  Array1<int> MinuseFemale{"MinuseFemale", shared};
  Array1<int> MaxuseFemale{"MaxuseFemale", shared};
  Array1<float> MatePropFemale{"MatePropFemale", shared};
  Array1<int> GroupMatings{"GroupMatings", shared};
  Array1<int> PrintBackupsFemaleGroup{"PrintBackupsFemaleGroup", shared};
  Array1<float> PreselPropFemale{"PreselPropFemale", shared};
  Array1<int> GroupBelongMale{"GroupBelongMale", shared};
  Array1<int> GroupBelongFemale{"GroupBelongFemale", shared};
  Array2<int> MatePermit{"MatePermit", shared};
  Array2<int> MatePermit2{"MatePermit2", shared};
  Array2<int> GrpGrpTargetMatings{"GrpGrpTargetMatings", shared};
  Array2<int> GroupParaFix2D{"GroupParaFix2D", shared};
  Array2<int> GroupVariablePointer{"GroupVariablePointer", shared};
};

// The process's random seed array: created at the first intake, never freed.
struct random_seed_array {
  bool created = false;
  std::array<int, 4> seed{};
};

inline random_seed_array seeds;

}  // namespace kv
