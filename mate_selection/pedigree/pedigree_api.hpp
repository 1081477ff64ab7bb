// Entry points of the pedigree routines that the intake calls, and the internal routines of
// the relationship computation.
#pragma once

#include "mate_selection/host_interface/state/commonbits.hpp"

namespace kv {

// Largest full-sib family and largest numbers of mates of one sire and of one dam, reported on
// the console channel; sets common.MaxFS.
void getmaxfs(ConsoleCallback cb);
// common.diag(1..nAnimals) = 1 + F from common.seqsire / common.seqdam, by needed
// relationships (no animal may have the same known sire and dam) or by tracing ancestors.
void glent_inbreeding();
void vask_inbreeding();

// The needed-relationships driver and one attempt with the current capacity.
void glent();
void xnrm();
// Ancestor tracing over the whole pedigree.
void vask();

// Truncated pedigree: candidates plus nGens generations of ancestors keep their parents;
// fills seqsireFewGens, seqdamFewGens, nProg, ProgPoint, ProgVector.
void fillseqfewgens(int nGens);
// Mendelian sampling terms d from the truncated pedigree and the full pedigree's diag.
void fill_mendelian_terms();
// Creates the memo table for nrmmem.nNRMmem animals and prepares it (-9.0, diagonal = diag).
void create_relationship_memo();
void free_relationship_memo();
// Relationship of animals a and b on the truncated pedigree (nrmmem.nRecursion counts).
float xnumrelmat(int a, int b);
float xnumrelmat_mem(int a, int b);

}  // namespace kv
