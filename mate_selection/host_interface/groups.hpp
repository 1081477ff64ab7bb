// Mating groups and use limits, read from "InpGroups.txt" (groups mode) or "InpOneGroup.txt"
// (one group of each sex), with the final number of matings.
#pragma once

#include <vector>

#include "mate_selection/host_interface/state/commonbits.hpp"

namespace kv {

void setupgroups(ConsoleCallback cb);

// Lowering of the female candidates' absolute minima until every female group's sum fits its
// GroupMatings. Returns, per female group (element 0 unused), how many times the group was
// lowered; group g is lowered in passes 1..lowered[g]. Every GroupMatings must be 0 or more.
std::vector<int> lower_absolute_minima();

}  // namespace kv
