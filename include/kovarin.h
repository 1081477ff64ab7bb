/* Kovarin: mate selection by differential evolution. Exports for host programs.
   Every argument is the address of the host's variable or array (element 0 first); the
   callback takes no arguments and its result is ignored. Call order: VB_to_For_data_,
   CalcNRM_, GetSibGroups_ (optional), Frontier_, EvolAlgKVcall_ (as often as wanted),
   DeAllocate_. Fatal conditions end the process. */
#ifndef KOVARIN_H
#define KOVARIN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*kovarin_callback)(void);

/* Candidate relationships on the pedigree truncated to the candidates and nFewGens generations
   of their ancestors; reads "InpNRMmem.txt", writes "CandNRM_MxF.txt". Once per data set,
   after VB_to_For_data_. */
void CalcNRM_(kovarin_callback ConsoleCallback);

/* Equivalent full-sib groups of male candidates, after CalcNRM_; at most once per data set. */
void GetSibGroups_(kovarin_callback ConsoleCallback);

#ifdef __cplusplus
}
#endif

#endif
