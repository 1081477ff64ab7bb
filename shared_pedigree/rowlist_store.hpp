// Row-list sparse store for the upper triangle of a symmetric matrix: every row is a singly
// linked list of nodes, in strictly descending column order from the head, drawn from one pool
// of fixed capacity. Elements are only added (insert-or-accumulate), never removed.
//
// The same source serves both libraries: the value width is a template parameter (float in the
// mate-selection library, double in the BLUP library) and the library's own behaviour on a full
// pool and on a row beyond capacity comes from the Policy:
//
//   struct Policy {
//     static void pool_full();                    // after nelsabort was set (message or nothing)
//     [[noreturn]] static void too_many_rows();   // row beyond maxequations: fatal stop
//   };
//
// Code compiled apart from the library (the inbreeding builds) takes the store's scalars
// (RowListCounts) and the policy's two reactions as plain function pointers (StoreReactions).
//
// Column 0 is a sentinel: JAY(0) stays 0, so a search ends at the end of every list. Node Nels
// is never handed out. The users read and write the arrays and scalars directly.
#pragma once

#include <limits>

#include "runtime/bounded_array.hpp"

namespace kv {

// The store's capacities and counters, whatever its value width and policy.
struct RowListCounts {
  int maxequations = 0;  // rows 1..maxequations
  int Nels = 0;          // node capacity
  int nNodesUsed = 0;    // last node handed out
  int maxRow = 0;        // highest row entered since the last clearing
  int LastNode = 0;      // node of the last insert-or-accumulate
  int nelsabort = 0;     // 1 once an insert found the pool full
};

// A policy's reactions as function pointers; too_many_rows must not return.
struct StoreReactions {
  void (*pool_full)();
  void (*too_many_rows)();
};
template <class Policy>
inline constexpr StoreReactions store_reactions{&Policy::pool_full, &Policy::too_many_rows};

template <class Real, class Policy>
struct RowListStore : RowListCounts {
  using value_type = Real;

  Array1<int> IFIRST{"IFIRST"};  // 0..maxequations: head node of row r, 0 = empty
  Array1<int> JAY{"JAY"};        // 0..Nels: column of node k; JAY(0) = 0 ends every search
  Array1<int> NEXT{"NEXT"};      // 1..Nels: next node of the same list, 0 = end
  Array1<Real> value{"value"};   // 1..Nels
  Array1<int> ib4{"ib4"};        // 1..maxequations: head of the column list of animal r

  // Creates the five arrays with the bounds of maxequations and Nels, all 0 (pages are
  // zeroed lazily, so untouched capacity costs no memory), maxRow = 0 and nNodesUsed =
  // first_used.
  void create(int first_used) {
    IFIRST.allocate(0, maxequations);
    JAY.allocate_capacity(0, Nels);
    NEXT.allocate_capacity(1, Nels);
    value.allocate_capacity(1, Nels);
    ib4.allocate(1, maxequations);
    maxRow = 0;
    nNodesUsed = first_used;
  }

  // Clearing by the user: every array to 0, maxRow = 0, nNodesUsed = first_used.
  void clear(int first_used) {
    IFIRST.fill(0);
    JAY.fill(0);
    NEXT.fill(0);
    value.fill(Real(0));
    ib4.fill(0);
    maxRow = 0;
    nNodesUsed = first_used;
  }

  void release() {
    IFIRST.deallocate();
    JAY.deallocate();
    NEXT.deallocate();
    value.deallocate();
    ib4.deallocate();
  }

  // Adds val to the element (min(i, j), max(i, j)), creating it with val when absent; sets
  // LastNode to the node concerned. Ignored when i or j is below 1.
  void lnklst(int i, int j, Real val) {
    const int r = i < j ? i : j;
    const int c = i < j ? j : i;
    if (r < 1 || c < 1) return;
    if (r > maxRow) {
      maxRow = r;
      if (r > maxequations) Policy::too_many_rows();
    }
    insert_after(r, c, val, 0, IFIRST(r));
  }

  // The same insert-or-accumulate into row r (1 <= r <= maxRow) for column c > r, with the
  // search started at node `start` of that row instead of its head. Every node before `start`
  // must have a column greater than c, so the outcome (node numbers, links, LastNode) is
  // exactly that of lnklst(r, c, val). start = 0 searches from the head.
  void lnklst_from(int r, int c, Real val, int start) {
    if (start == 0) {
      insert_after(r, c, val, 0, IFIRST(r));
      return;
    }
    // `start` has a column >= c: it is either the element itself or the predecessor.
    if (JAY(start) == c) {
      value(start) = value(start) + val;
      LastNode = start;
      return;
    }
    insert_after(r, c, val, start, NEXT(start));
  }

  // Hands out the next node with column c and value val, not linked into any list (its NEXT
  // is 0 from the clearing); the caller links it so that the descending order holds. Returns
  // 0, with nelsabort set, when the pool is full. Node Nels is never handed out, and a call
  // after a full pool stays harmless.
  int take_node(int c, Real val) {
    if (nNodesUsed >= Nels - 1) {
      nNodesUsed = Nels;
      nelsabort = 1;
      Policy::pool_full();
      return 0;
    }
    const int n = ++nNodesUsed;
    value(n) = val;
    JAY(n) = c;
    return n;
  }

  // Reverses every row list 1..maxRow in place (ascending column order); LastNode = 0.
  // Column lists are not touched.
  void flippt() {
    if (maxRow == 0) return;
    for (int r = 1; r <= maxRow; ++r) {
      int prev = 0;
      int k = IFIRST(r);
      while (k != 0) {
        const int nx = NEXT(k);
        NEXT(k) = prev;
        prev = k;
        k = nx;
      }
      IFIRST(r) = prev;
    }
    LastNode = 0;
  }

 private:
  // Search row r from node k (predecessor p, 0 = head) for column c and accumulate or link
  // a new node there.
  void insert_after(int r, int c, Real val, int p, int k) {
    int col = JAY(k);
    while (col > c && k > 0) {
      p = k;
      k = NEXT(k);
      col = JAY(k);
    }
    if (col == c && k > 0) {
      value(k) = value(k) + val;
      LastNode = k;
      return;
    }
    const int n = take_node(c, val);
    if (n == 0) return;
    if (k == 0) {
      if (p == 0)
        IFIRST(r) = n;
      else
        NEXT(p) = n;
    } else if (p == 0) {
      NEXT(n) = IFIRST(r);
      IFIRST(r) = n;
    } else {
      NEXT(n) = NEXT(p);
      NEXT(p) = n;
    }
    LastNode = n;
  }
};

// Capacity checks of the 4-byte node count: a capacity beyond it ends the process.
inline constexpr long long max_store_nodes = std::numeric_limits<int>::max();

}  // namespace kv
