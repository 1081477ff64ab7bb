// Placeholder until the plan reports are built: nothing is written yet.
#include "mate_selection/reports/reports.hpp"

namespace kv {

void printmatings(GeneView) {}
void ranksibstoprint() {}

}  // namespace kv
