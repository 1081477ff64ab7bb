// Report files of a mating plan and the re-dealing of uses within full-sib groups.
#pragma once

#include "mate_selection/optimiser/plan/optimiser.hpp"

namespace kv {

// Writes the report files of the plan in Selsire / Seldam / nUSE; `genes` is the gene vector
// of that plan, passed on to the backup-sire scoring only.
void printmatings(GeneView genes);
// Re-deals the matings of the plan's sires within each equivalent full-sib group; returns
// whether a mating changed its sire.
bool ranksibstoprint();

}  // namespace kv
