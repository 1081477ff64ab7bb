// Placeholder until the histograms are built: the intake's call fixes nothing yet.
#include "mate_selection/reports/histograms.hpp"

namespace kv {

void histogramsprepare() {}

}  // namespace kv
