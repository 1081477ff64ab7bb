// Release of a data set: every shared array that exists is freed, so that the next intake can
// create them again. Scalars, settings, the frontier table and the random stream stay.
#include "kovarin.h"
#include "mate_selection/host_interface/state/commonbits.hpp"
#include "runtime/export.hpp"
#include "runtime/bounded_array.hpp"

KV_EXPORT void DeAllocate_(void) {
  kv::release_shared_arrays();
  kv::common.nFSgroups = 0;
}
