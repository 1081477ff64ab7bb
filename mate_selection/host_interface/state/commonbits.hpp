// Library-wide state of the mate-selection library: one struct per data group, one instance
// each, living as long as the loaded library. Arrays of a data set are created by the intake,
// CalcNRM_, GetSibGroups_ and the first optimiser call, and freed by DeAllocate_; scalars and
// settings keep their last values.
//
// `commonbits` is assembled here from the parts its owners declare beside their code; this
// header and the parts hold data only, no routine.
#pragma once

#include "mate_selection/host_interface/state/commonbits_intake.hpp"
#include "mate_selection/host_interface/state/commonbits_optimiser.hpp"
#include "mate_selection/host_interface/state/commonbits_pedigree.hpp"

namespace kv {

struct commonbits : commonbits_intake, commonbits_pedigree, commonbits_optimiser {};

inline commonbits common;

}  // namespace kv
