// Histograms of the progeny of a plan: classes and axes fixed at intake, files rewritten at
// every improvement of a main run.
#pragma once

namespace kv {

// Classes and axes from the summary rows of EBV and AlleleProb; once per data set.
void histogramsprepare();
// Rounds an axis range outward to plottable limits, writing its trace to standard output.
void scaleminmax(float& lo, float& hi);
// Rewrites "HistTraitData.txt" and "HistMarkerData.txt" for the plan in Selsire / Seldam.
void histograms();

// Classes of every histogram for this many traits and markers (at least 1).
int histogram_classes(int nTraits, int nMarkers);

}  // namespace kv
