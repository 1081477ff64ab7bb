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

/* Data intake, the first call of each data set. Arrays start at element 0; in IntSet, RealSet,
   IData and RData element 0 is unused. IntSet(nIntSet) holds 12345 and IData(nIData) 67890;
   nRealSet, nRData and nNameCodes are not read. ConsoleLineFlag 1 = console-line mode. */
void VB_to_For_data_(const int* nIntSet, const int* IntSet, const int* nRealSet, const float* RealSet,
                     const int* nIData, const int* IData, const int* nRData, const float* RData,
                     const int* nNameCodes, const int* NameCodes, const int* ConsoleLineFlag,
                     kovarin_callback ConsoleCallback);

/* Frees every array of the data set; settings, counts, the frontier and the random stream stay. */
void DeAllocate_(void);

/* Candidate relationships on the pedigree truncated to the candidates and nFewGens generations
   of their ancestors; reads "InpNRMmem.txt", writes "CandNRM_MxF.txt". Once per data set,
   after VB_to_For_data_. */
void CalcNRM_(kovarin_callback ConsoleCallback);

/* Equivalent full-sib groups of male candidates, after CalcNRM_; at most once per data set. */
void GetSibGroups_(kovarin_callback ConsoleCallback);

/* The gain-coancestry frontier, before the first main run of a data set; writes
   "FixedResults.txt". */
void Frontier_(kovarin_callback ConsoleCallback);

/* One main optimisation run; leaves the best plan allocated and writes its reports. */
void EvolAlgKVcall_(kovarin_callback ConsoleCallback);

#ifdef __cplusplus
}
#endif

#endif
