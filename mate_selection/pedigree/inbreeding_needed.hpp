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
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "mate_selection/pedigree/rowlist_store.hpp"
#include "runtime/bounded_array.hpp"

namespace kv {

// One node of the working pool: column (or, once moved into a column list, row), link, value.
// Kept together so that following a list touches one cache line per node.
template <class Real>
struct NeededNode {
  int jay;
  std::uint32_t next;
  Real value;
};

// Nodes 0..capacity, all 0, in memory mapped lazily (untouched capacity costs nothing) and in
// large pages where the system offers them: the lists jump across the whole pool.
template <class Node>
class NodePool {
 public:
  explicit NodePool(long long capacity) : bytes_(static_cast<std::size_t>(capacity + 1) * sizeof(Node)) {
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) array_fatal("Allocation would exceed memory limit for variable", "node");
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes_, MADV_HUGEPAGE);
#endif
    data_ = static_cast<Node*>(p);
  }
  ~NodePool() { ::munmap(data_, bytes_); }
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  Node& operator()(long long k) { return data_[k]; }

 private:
  std::size_t bytes_;
  Node* data_ = nullptr;
};

// Fills diag(1..n) with 1 + F from the pedigree sire(1..n), dam(1..n) (0 = missing; parents
// numbered before their progeny; no animal with the same known sire and dam).
//
// The store gives the row capacity maxequations (>= n), the node capacity Nels and the
// library's behaviour (Policy); its nodes are held in a working pool of node records of that
// capacity, created and freed here, and its arrays are not touched. wrk must exist over
// 0..maxequations; with `clear` it is cleared here, otherwise it must be all 0. Returns early
// with st.nelsabort = 1, diag only partly written, when the pool fills (node Nels is never
// handed out, nodes are numbered from 3); st.nelsabort is not reset here. On return
// st.nNodesUsed, st.maxRow and st.LastNode hold what the row-list build leaves (LastNode 0
// after a complete run).
//
// The listed relationships, their number (so the pool fills at exactly the same capacity),
// the order in which each row is visited and computed, and every value are those of the
// row-list build with lnklst searching from the row head and flippt; the pair node of each
// animal is carried in an integer array, so stores beyond the exact range of a 4-byte real
// stay correct. Memory: about 12 bytes per node with 4-byte values, 16 with 8-byte values.
template <class Real, class Policy>
void xnrm_compute(RowListStore<Real, Policy>& st, Array1<Real>& wrk, int n, const Array1<int>& sire,
                  const Array1<int>& dam, Array1<Real>& diag, bool clear) {
  if (clear) wrk.fill(Real(0));
  st.maxRow = 0;
  st.nNodesUsed = 2;  // first node 3
  st.LastNode = 0;
  if (n < 1) return;

  // Nodes are counted against Nels exactly as the store numbers them, but placed in slots
  // handed out to each row in chunks, so that a row's nodes lie together in memory. Node
  // identities below are slots; slot 0 (column 0) ends every search.
  using Node = NeededNode<Real>;
  using Id = std::uint32_t;
  constexpr Id chunk = 16;
  const long long slots_wanted = static_cast<long long>(st.Nels > 0 ? st.Nels : 0) + static_cast<long long>(chunk) * (st.maxequations + 2);
  const long long slots = slots_wanted < 0xFFFFFFF0LL ? slots_wanted : 0xFFFFFFF0LL;
  NodePool<Node> node(slots);
  Array1<Id> head{"head"};      // rows, later ascending
  Array1<Id> colhead{"colhead"};  // column lists of the computation
  Array1<Id> pairnode{"pairnode"};
  Array1<Id> slot_next{"slot_next"}, slot_end{"slot_end"};  // the current chunk of each row
  head.allocate(0, st.maxequations);
  colhead.allocate(0, st.maxequations);
  slot_next.allocate(0, st.maxequations);
  slot_end.allocate(0, st.maxequations);
  pairnode.allocate_nofill(1, n);
  int used = 2;
  long long top = 0;  // last slot given to a chunk

  auto take = [&](int r, int c) -> Id {
    if (used >= st.Nels - 1) {
      used = st.Nels;
      st.nNodesUsed = used;
      st.nelsabort = 1;
      Policy::pool_full();
      return 0;
    }
    ++used;
    if (slot_next(r) == slot_end(r)) {
      if (top + chunk > slots) array_fatal("Allocation would exceed memory limit for variable", "node");
      slot_next(r) = static_cast<Id>(top + 1);
      top += chunk;
      slot_end(r) = static_cast<Id>(top + 1);
    }
    const Id m = slot_next(r)++;
    node(m).jay = c;
    node(m).value = Real(0);
    node(m).next = 0;
    return m;
  };
  // Insert-or-find of column c in descending row r, searching from node `from` (predecessor
  // `p`, 0 = head). Returns the node, 0 when the pool is full.
  auto find_or_add = [&](int r, int c, Id p, Id k) -> Id {
    while (node(k).jay > c && k > 0) {
      p = k;
      k = node(k).next;
    }
    if (k > 0 && node(k).jay == c) return k;
    const Id m = take(r, c);
    if (m == 0) return 0;
    node(m).next = k;
    if (p == 0)
      head(r) = m;
    else
      node(p).next = m;
    return m;
  };

  // Pairs of parents.
  for (int i = 1; i <= n; ++i) {
    const int s = sire(i), d = dam(i);
    pairnode(i) = 0;
    if (s == 0 || d == 0) {
      diag(i) = Real(1.0);
      continue;
    }
    const int r = s < d ? s : d, c = s < d ? d : s;
    if (r < 1) continue;  // a negative parent number: ignored like a missing one
    if (r > st.maxRow) {
      st.maxRow = r;
      if (r > st.maxequations) Policy::too_many_rows();
    }
    const Id k = find_or_add(r, c, 0, head(r));
    if (k == 0) return;
    pairnode(i) = k;
  }

  // Top-down listing, rows R..1, each walked in descending column order and left in
  // ascending order (the reversal is done on the way).
  //  - A parent p < r of column j lands in row p as column r. The columns entered into a row
  //    from other rows never increase, so each row keeps a cursor at the last such node and
  //    the search starts there.
  //  - A parent p with r < p < j lands in row r behind the node being visited. The row's
  //    columns are marked; a new node is taken at once (node numbers follow the order of
  //    discovery, as with an insert) and goes on a max-heap of columns; the walk merges the
  //    heap with the rest of the list, so each new node is visited in its place.
  //  - A parent beyond j (a pedigree out of order) goes into the part already visited.
  const int R = st.maxRow;
  {
    Array1<Id> cursor{"cursor"};
    Array1<int> cursorcol{"cursorcol"};  // column of the cursor node, 0 = no cursor yet
    Array1<int> mark{"mark"};
    cursor.allocate(1, R > 0 ? R : 1);
    cursorcol.allocate(1, R > 0 ? R : 1);
    mark.allocate(0, st.maxequations);
    std::vector<std::uint64_t> heap;  // column in the high half, node in the low half
    std::vector<int> lower;           // parents below r met in the walk, in order of discovery
    for (int r = R; r >= 1; --r) {
      for (Id k = head(r); k != 0; k = node(k).next) mark(node(k).jay) = r;
      heap.clear();
      lower.clear();
      Id prev = 0;     // last node visited; the visited part is linked ascending from it
      Id k = head(r);  // next listed node not yet visited
      for (;;) {
        Id v;
        if (!heap.empty() && (k == 0 || static_cast<int>(heap.front() >> 32) > node(k).jay)) {
          std::pop_heap(heap.begin(), heap.end());
          v = static_cast<Id>(heap.back() & 0xFFFFFFFFu);
          heap.pop_back();
        } else if (k != 0) {
          v = k;
          k = node(k).next;
        } else {
          break;
        }
        node(v).next = prev;
        prev = v;
        const int j = node(v).jay;
        for (const int p : {sire(j), dam(j)}) {
          if (p == r || p < 1) continue;
          if (p < r) {
            lower.push_back(p);
          } else if (mark(p) == r) {
            // already in the row: accumulating 0 changes nothing
          } else if (p < j) {
            const Id m = take(r, p);
            if (m == 0) return;
            mark(p) = r;
            heap.push_back((static_cast<std::uint64_t>(p) << 32) | static_cast<std::uint32_t>(m));
            std::push_heap(heap.begin(), heap.end());
          } else {
            // beyond the visited node: only with parents numbered after their progeny
            Id a = v;
            while (node(a).next != 0 && node(node(a).next).jay < p) a = node(a).next;
            const Id m = take(r, p);
            if (m == 0) return;
            node(m).next = node(a).next;
            node(a).next = m;
            mark(p) = r;
          }
        }
      }
      head(r) = prev;
      // The entries of column r into the rows below r. They touch no list of row r, so they
      // are made after its walk, in the order they were met, with the rows they go to
      // fetched ahead.
      constexpr std::size_t ahead = 8;
      const std::size_t nl = lower.size();
      for (std::size_t q = 0; q < nl && q < 2 * ahead; ++q) {
        __builtin_prefetch(&cursor(lower[q]));
        __builtin_prefetch(&cursorcol(lower[q]));
      }
      for (std::size_t q = 0; q < nl; ++q) {
        if (q + 2 * ahead < nl) {
          __builtin_prefetch(&cursor(lower[q + 2 * ahead]));
          __builtin_prefetch(&cursorcol(lower[q + 2 * ahead]));
        }
        if (q + ahead < nl) {
          const int pa = lower[q + ahead];
          const Id ca = cursor(pa);
          __builtin_prefetch(&node(ca != 0 ? ca : head(pa)));
          __builtin_prefetch(&node(slot_next(pa)));
        }
        const int p = lower[q];
        if (cursorcol(p) == r) continue;  // the node of the last such entry: nothing to add
        const Id m = find_or_add(p, r, 0, cursor(p) != 0 ? cursor(p) : head(p));
        if (m == 0) return;
        cursor(p) = m;
        cursorcol(p) = r;
      }
    }
  }

  // Bottom-up computation; the nodes of row i move into the column lists of their columns.
  //
  // Column lists are read ahead: the list of animal c is walked by a reader started when row
  // c - D begins, and the readers of D animals advance in turn, so their memory accesses
  // overlap. Nodes added to a list after its reader started stand in front of the node the
  // reader started from and are taken when the animal is reached. Lists never change
  // otherwise, and each holds one node per row, so the order of reading does not matter.
  constexpr int D = 16;
  struct Reader {
    Id start = 0;  // head of the list when the reader started
    Id at = 0;     // next node to read, 0 = done
    std::vector<std::pair<int, Real>> got;
  };
  std::vector<Reader> readers(D);
  auto begin_reader = [&](int c) {
    Reader& w = readers[static_cast<std::size_t>(c % D)];
    w.start = colhead(c);
    w.at = w.start;
    w.got.clear();
  };
  for (int c = 1; c <= n && c <= D; ++c) begin_reader(c);
  for (int i = 1; i <= n; ++i) {
    Reader& w = readers[static_cast<std::size_t>(i % D)];
    while (w.at != 0) {
      for (Reader& x : readers) {
        if (x.at == 0) continue;
        const Node& e = node(x.at);
        x.got.emplace_back(e.jay, e.value);
        x.at = e.next;
      }
    }
    for (Id k = colhead(i); k != w.start; k = node(k).next) wrk(node(k).jay) = node(k).value;
    for (const auto& [row, value] : w.got) wrk(row) = value;
    if (i + D <= n) begin_reader(i + D);
    const Id pn = pairnode(i);
    if (pn > 0) diag(i) = Real(0.5) * node(pn).value + Real(1.0);
    wrk(i) = diag(i);
    Id k = head(i);
    while (k != 0) {
      Node& e = node(k);
      const int j = e.jay;
      const Real v = static_cast<Real>((static_cast<long double>(wrk(dam(j))) + wrk(sire(j))) * 0.5L);
      wrk(j) = v;
      e.value = v;
      const Id nx = e.next;
      e.next = colhead(j);
      colhead(j) = k;
      e.jay = i;
      k = nx;
    }
  }
  st.nNodesUsed = used;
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
