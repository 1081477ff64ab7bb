// Inbreeding by needed relationships. The relationship of the parents of every animal, and
// recursively every relationship it depends on, is listed row by row; the listed relationships
// are then computed bottom-up in animal order by the tabular rule
// a(x, y) = (a(x, sire(y)) + a(x, dam(y))) / 2 for y younger than x, and 1 + F(i) =
// 1 + a(sire(i), dam(i)) / 2.
//
// It must give what the literal row-list build gives (`literal_xnrm` in
// tests/shared_pedigree/inbreeding_reference.hpp: every insert into the store searched from the
// row head, then flippt, then the column lists): the same relationships, the same node and row
// counts, the pool full at the same capacity, and every value bit for bit.
//
// One source for both libraries, compiled once for 4- and 8-byte values (inbreeding_needed.cpp);
// the library's store policy reaches it through the store's reactions.
#pragma once

#include <cmath>

#include "runtime/bounded_array.hpp"
#include "shared_pedigree/rowlist_store.hpp"

namespace kv {

// Fills diag(1..n) with 1 + F from the pedigree sire(1..n), dam(1..n) (0 = missing; parents
// numbered before their progeny; no animal with the same known sire and dam).
//
// The store gives the row capacity maxequations (>= n) and the node capacity Nels; the working
// storage is created and freed here, and the store's arrays are not touched. wrk must exist
// over 0..maxequations; with `clear` it is cleared here, otherwise it must be all 0. Returns
// early with st.nelsabort = 1 and on.pool_full() called, diag only partly written, when the
// pool fills (node Nels is never handed out, nodes are numbered from 3); st.nelsabort is not
// reset here. A row beyond maxequations calls on.too_many_rows(). On return st.nNodesUsed,
// st.maxRow and st.LastNode hold what the row-list build leaves (LastNode 0 after a complete
// run).
//
// The pair of each animal is carried exactly, so stores beyond the exact range of a 4-byte real
// stay correct. wrk is working space only (what it holds afterwards may differ from the
// row-list build). A pedigree in order takes the array build (about 1.5 bytes per relationship
// and sizeof(Real) per entry into a lower row); any other the build on row lists, which
// reproduces what the listing then misses.
template <class Real>
void needed_inbreeding(RowListCounts& st, const StoreReactions& on, Array1<Real>& wrk, int n, const Array1<int>& sire,
                       const Array1<int>& dam, Array1<Real>& diag, bool clear);
extern template void needed_inbreeding<float>(RowListCounts&, const StoreReactions&, Array1<float>&, int,
                                              const Array1<int>&, const Array1<int>&, Array1<float>&, bool);
extern template void needed_inbreeding<double>(RowListCounts&, const StoreReactions&, Array1<double>&, int,
                                               const Array1<int>&, const Array1<int>&, Array1<double>&, bool);

// The same for a store with its policy.
template <class Real, class Policy>
void xnrm_compute(RowListStore<Real, Policy>& st, Array1<Real>& wrk, int n, const Array1<int>& sire,
                  const Array1<int>& dam, Array1<Real>& diag, bool clear) {
  needed_inbreeding<Real>(st, store_reactions<Policy>, wrk, n, sire, dam, diag, clear);
}

// First node capacity of the mate-selection driver: m * sqrt(m) with the root rounded to a
// 4-byte real and the product truncated, at least 1,000,000 (m = maxequations). The result
// may exceed the 4-byte count; the caller decides what to do then.
inline long long needed_first_capacity(int maxequations) {
  const float s = std::sqrt(static_cast<float>(maxequations));
  long long nels = static_cast<long long>(static_cast<long double>(maxequations) * static_cast<long double>(s));
  if (nels < 1000000) nels = 1000000;
  return nels;
}

// Capacity after a full pool: times the 4-byte 1.6 (1.60000002384), truncated.
inline long long needed_grown_capacity(long long nels) {
  return static_cast<long long>(static_cast<long double>(nels) * static_cast<long double>(1.6f));
}

// A capacity held within the 4-byte node count.
inline int needed_capped_capacity(long long nels) {
  return static_cast<int>(nels > max_store_nodes ? max_store_nodes : nels);
}

}  // namespace kv
