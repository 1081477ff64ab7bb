// Placeholder until the histograms are built: nothing is fixed or written yet.
#include "mate_selection/reports/histograms.hpp"

namespace kv {

void histogramsprepare() {}
void histograms() {}

}  // namespace kv
