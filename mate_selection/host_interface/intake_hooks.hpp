// Routines of the pedigree and report subsystems that the intake calls. Each has a weak
// do-nothing definition here (intake_hooks.cpp); the real definitions elsewhere replace them.
#pragma once

#include "mate_selection/host_interface/commonbits.hpp"

namespace kv {

// Largest full-sib family and mate counts of the pedigree (console lines only).
void getmaxfs(ConsoleCallback cb);
// diag of animals 0..nAnimals from seqsire/seqdam by the needed-relationships method.
void glent_inbreeding();
// The same by the Meuwissen-Luo method (pedigrees with selfing).
void vask_inbreeding();
// Histogram classes and axes from the summary rows of EBV and AlleleProb.
void histogramsprepare(ConsoleCallback cb);

}  // namespace kv
