// Building the gain-coancestry frontier of a data set: its two ends, the points at target
// angles between them, and the file of frontier points and candidate data for the host.
#pragma once

#include "mate_selection/optimiser/plan/optimiser.hpp"

namespace kv {

// The whole frontier of the current data set (the export Frontier_).
void build_frontier(ConsoleCallback cb);

// Truncation selection: every candidate at its absolute minimum use, the remaining matings of
// each sex to the candidates of highest merit, each up to its maximum use; then the plan
// statistics of that use vector.
void getzerodegrees();

// Rewrites "FixedResults.txt" from the frontier table and the candidate tables.
void write_fixed_results();

}  // namespace kv
