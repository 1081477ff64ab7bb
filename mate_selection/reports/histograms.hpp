// Histograms of the progeny of a plan: classes and axes fixed at intake, files rewritten at
// every improvement of a main run.
#pragma once

namespace kv {

// Classes and axes from the summary rows of EBV and AlleleProb; once per data set.
void histogramsprepare();
// Rewrites "HistTraitData.txt" and "HistMarkerData.txt" for the plan in Selsire / Seldam.
void histograms();

}  // namespace kv
