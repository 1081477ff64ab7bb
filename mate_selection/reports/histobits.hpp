// Data group `histobits`: the histogram classes and axes fixed at intake, the y-axis maxima
// carried from one call of the histograms to the next, and the class counts of the histogram
// being built. Arrays are shared data of the data set (freed by DeAllocate_).
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct histobits {
  int nTraitClass = 0;   // classes of every trait histogram
  int nMarkerClass = 0;  // classes of every marker histogram (equal to nTraitClass)

  // Traits, 1..nTraits.
  Array1<float> minTrait{"minTrait", shared};
  Array1<float> maxTrait{"maxTrait", shared};
  Array1<int> maxNTrait{"maxNTrait", shared};
  Array1<int> maxNTrait_old{"maxNTrait_old", shared};
  Array1<int> NinTraitClass{"NinTraitClass", shared};  // 1..nTraitClass

  // Markers, 1..nMarkers x 0..maxAlleles x 0..maxAlleles: (m, 0, 0) the whole marker, (m, j, k)
  // the genotype with allele j from the sire and k from the dam.
  Array3<float> minMarker{"minMarker", shared};
  Array3<float> maxMarker{"maxMarker", shared};
  Array3<int> maxNMarker{"maxNMarker", shared};
  Array3<int> maxNMarker_old{"maxNMarker_old", shared};
  Array1<int> NinMarkerClass{"NinMarkerClass", shared};  // 1..nMarkerClass
};

inline histobits histob;

}  // namespace kv
