// Inbreeding by needed relationships. The relationship of the parents of every animal, and
// recursively every relationship it depends on, is listed in the row-list store; the listed
// relationships are then computed bottom-up in animal order by the tabular rule
// a(x, y) = (a(x, sire(y)) + a(x, dam(y))) / 2 for y younger than x, and 1 + F(i) =
// 1 + a(sire(i), dam(i)) / 2.
//
// One source for both libraries: Real is the width of the store's values, of the working row and
// of diag (float or double); the Policy is the store's (full pool, row beyond capacity).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mate_selection/pedigree/rowlist_store.hpp"
#include "runtime/bounded_array.hpp"

namespace kv {

// Fills diag(1..n) with 1 + F from the pedigree sire(1..n), dam(1..n) (0 = missing; parents
// numbered before their progeny; no animal with the same known sire and dam).
//
// The store must exist with maxequations >= n and its capacity Nels, and wrk must exist over
// 0..maxequations. With `clear` the store and wrk are cleared here; without it they must be
// all 0 (as freshly created). Returns early with st.nelsabort = 1, diag only partly written,
// when the pool fills; st.nelsabort is not reset here. st.LastNode is 0 after a complete run.
//
// The pair node of each animal is carried in an integer array, so node numbers beyond the
// exact range of a 4-byte real stay correct.
template <class Real, class Policy>
void xnrm_compute(RowListStore<Real, Policy>& st, Array1<Real>& wrk, int n, const Array1<int>& sire,
                  const Array1<int>& dam, Array1<Real>& diag, bool clear) {
  if (clear) {
    st.clear(2);
    wrk.fill(Real(0));
  } else {
    st.maxRow = 0;
    st.nNodesUsed = 2;  // first node 3
  }
  if (n < 1) return;

  Array1<int> pairnode{"pairnode"};
  pairnode.allocate_nofill(1, n);

  // Pairs of parents.
  for (int i = 1; i <= n; ++i) {
    const int s = sire(i), d = dam(i);
    if (s == 0 || d == 0) {
      diag(i) = Real(1.0);
      pairnode(i) = 0;
    } else {
      st.lnklst(s, d, Real(0));
      if (st.nelsabort == 1) return;
      pairnode(i) = st.LastNode;
      diag(i) = Real(st.LastNode);
    }
  }

  // Top-down listing, rows R..1, each walked in descending column order.
  //  - A parent p < r of column j lands in row p as column r. The columns entered into a row
  //    from other rows never increase, so each row keeps a cursor at the last such node and
  //    the search starts there.
  //  - A parent p with r < p < j lands in row r behind the node being visited. Instead of a
  //    search along the row, the row's columns are marked, a new node is taken at once (so
  //    node numbers follow the order of discovery, as with an insert) and its column goes on a
  //    max-heap; the walk merges the heap with the rest of the list and links each new node
  //    when it is reached, between the node visited before it and the next one.
  //  - A parent beyond j (a pedigree out of order) is inserted by a search from the head.
  // Node numbers, links and values come out exactly as with lnklst searching from the head.
  {
    const int R = st.maxRow;
    Array1<int> cursor{"cursor"};
    Array1<int> mark{"mark"};
    cursor.allocate(1, R > 0 ? R : 1);
    mark.allocate(0, st.maxequations);
    std::vector<std::uint64_t> heap;  // column in the high half, node in the low half
    for (int r = R; r >= 1; --r) {
      for (int k = st.IFIRST(r); k != 0; k = st.NEXT(k)) mark(st.JAY(k)) = r;
      heap.clear();
      int prev = 0;          // last node visited (linked)
      int k = st.IFIRST(r);  // next listed node not yet visited
      for (;;) {
        int v;
        if (!heap.empty() && (k == 0 || static_cast<int>(heap.front() >> 32) > st.JAY(k))) {
          std::pop_heap(heap.begin(), heap.end());
          v = static_cast<int>(heap.back() & 0xFFFFFFFFu);
          heap.pop_back();
          st.NEXT(v) = k;
          if (prev == 0)
            st.IFIRST(r) = v;
          else
            st.NEXT(prev) = v;
        } else if (k != 0) {
          v = k;
          k = st.NEXT(k);
        } else {
          break;
        }
        prev = v;
        const int j = st.JAY(v);
        for (const int p : {sire(j), dam(j)}) {
          if (p == r || p < 1) continue;
          if (p < r) {
            st.lnklst_from(p, r, Real(0), cursor(p));
            if (st.nelsabort == 1) return;
            cursor(p) = st.LastNode;
          } else if (mark(p) == r) {
            // already in the row: accumulating 0 changes nothing
          } else if (p < j) {
            const int n = st.take_node(p, Real(0));
            if (n == 0) return;
            st.LastNode = n;
            mark(p) = r;
            heap.push_back((static_cast<std::uint64_t>(p) << 32) | static_cast<std::uint32_t>(n));
            std::push_heap(heap.begin(), heap.end());
          } else {
            // beyond the visited node: only with parents numbered after their progeny
            st.lnklst(r, p, Real(0));
            if (st.nelsabort == 1) return;
            mark(p) = r;
          }
        }
      }
    }
  }

  st.flippt();

  // Bottom-up computation; the nodes of row i move into the column lists of their columns.
  for (int i = 1; i <= n; ++i) {
    for (int k = st.ib4(i); k != 0; k = st.NEXT(k)) wrk(st.JAY(k)) = st.value(k);
    const int node = pairnode(i);
    if (node > 0) diag(i) = Real(0.5) * st.value(node) + Real(1.0);
    wrk(i) = diag(i);
    int k = st.IFIRST(i);
    while (k != 0) {
      const int j = st.JAY(k);
      const Real v = static_cast<Real>((static_cast<long double>(wrk(dam(j))) + wrk(sire(j))) * 0.5L);
      wrk(j) = v;
      st.value(k) = v;
      const int nx = st.NEXT(k);
      st.NEXT(k) = st.ib4(j);
      st.ib4(j) = k;
      st.JAY(k) = i;
      k = nx;
    }
  }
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

}  // namespace kv
