// Data group `xnrmbits`: the row-list store of the inbreeding computation, with 4-byte values,
// and its working row. The arrays exist only while the computation runs.
#pragma once

#include "shared_pedigree/rowlist_store.hpp"
#include "runtime/bounded_array.hpp"

namespace kv {

// The mate-selection library's behaviour of the store: a full pool is reported (Verbosity > 0)
// on standard output and in "Console.txt"; a row beyond capacity is a fatal stop.
struct KovarinStorePolicy {
  static void pool_full();
  [[noreturn]] static void too_many_rows();
};

struct xnrmbits : RowListStore<float, KovarinStorePolicy> {
  Array1<float> wrk{"wrk"};  // 0..maxequations
};

inline xnrmbits xnrmb;

}  // namespace kv
