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

#ifdef __cplusplus
}
#endif

#endif
