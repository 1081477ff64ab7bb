// Inbreeding by needed relationships. The relationship of the parents of every animal, and
// recursively every relationship it depends on, is listed row by row (in row lists, or for a
// pedigree in order in compact arrays that hold the same relationships); the listed
// relationships are then computed bottom-up in animal order by the tabular rule
// a(x, y) = (a(x, sire(y)) + a(x, dam(y))) / 2 for y younger than x, and 1 + F(i) =
// 1 + a(sire(i), dam(i)) / 2.
//
// One source for both libraries: Real is the width of the store's values, of the working row and
// of diag (float or double); the Policy is the store's (full pool, row beyond capacity).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "shared_pedigree/rowlist_store.hpp"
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

// Elements 0..count-1, all 0, in memory mapped lazily (untouched capacity costs nothing) and in
// large pages where the system offers them: the lists jump across the whole pool. `what`
// names the storage in the out-of-memory stop.
template <class T>
class MappedArray {
 public:
  MappedArray(long long count, const char* what)
      : bytes_(static_cast<std::size_t>(count > 0 ? count : 1) * sizeof(T)) {
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) array_fatal("Allocation would exceed memory limit for variable", what);
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes_, MADV_HUGEPAGE);
#endif
    data_ = static_cast<T*>(p);
  }
  ~MappedArray() { ::munmap(data_, bytes_); }
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;
  T& operator()(long long k) { return data_[k]; }
  T& operator[](std::size_t k) { return data_[k]; }
  T* data() { return data_; }

 private:
  std::size_t bytes_;
  T* data_ = nullptr;
};

namespace needed_detail {

// The build on row lists, for any pedigree: with parents numbered after their progeny the
// listing leaves some relationships unvisited, and this build reproduces that.
template <class Real, class Policy>
void xnrm_listed(RowListStore<Real, Policy>& st, Array1<Real>& wrk, int n, const Array1<int>& sire,
                 const Array1<int>& dam, Array1<Real>& diag) {

  // Nodes are counted against Nels exactly as the store numbers them, but placed in slots
  // handed out to each row in chunks, so that a row's nodes lie together in memory. Node
  // identities below are slots; slot 0 (column 0) ends every search.
  using Node = NeededNode<Real>;
  using Id = std::uint32_t;
  constexpr Id chunk = 16;
  const long long slots_wanted = static_cast<long long>(st.Nels > 0 ? st.Nels : 0) + static_cast<long long>(chunk) * (st.maxequations + 2);
  const long long slots = slots_wanted < 0xFFFFFFF0LL ? slots_wanted : 0xFFFFFFF0LL;
  MappedArray<Node> node(slots + 1, "node");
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


// Unsigned numbers in 7-bit groups, the lowest first; the high bit of a byte says another follows.
inline void put_varint(std::uint8_t*& out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(v);
}
inline std::uint64_t get_varint(const std::uint8_t*& in) {
  std::uint64_t v = *in++;
  if (v < 0x80) return v;
  v &= 0x7F;
  for (int shift = 7;; shift += 7) {
    const std::uint64_t b = *in++;
    v |= (b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

// Storage of one element type in anonymous memory that grows by remapping (the pages move,
// nothing is copied), in large pages where the system offers them; new elements are 0.
template <class T>
class GrowingArray {
 public:
  GrowingArray(const char* what, std::size_t initial = std::size_t{1} << 16) : what_(what) { grow_to(initial); }
  ~GrowingArray() { release(); }
  GrowingArray(const GrowingArray&) = delete;
  GrowingArray& operator=(const GrowingArray&) = delete;
  T& operator[](std::size_t k) { return data_[k]; }
  T* data() { return data_; }
  void release() {
    if (data_ != nullptr) ::munmap(data_, cap_ * sizeof(T));
    data_ = nullptr;
    cap_ = 0;
  }
  // Makes room for elements 0..count-1.
  void reserve(std::size_t count) {
    if (count > cap_) grow_to(count > 2 * cap_ ? count : 2 * cap_);
  }

 private:
  void grow_to(std::size_t cap) {
    void* p = data_ == nullptr
                  ? ::mmap(nullptr, cap * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : ::mremap(data_, cap_ * sizeof(T), cap * sizeof(T), MREMAP_MAYMOVE);
    if (p == MAP_FAILED) array_fatal("Allocation would exceed memory limit for variable", what_);
#ifdef MADV_HUGEPAGE
    ::madvise(p, cap * sizeof(T), MADV_HUGEPAGE);
#endif
    data_ = static_cast<T*>(p);
    cap_ = cap;
  }
  const char* what_;
  T* data_ = nullptr;
  std::size_t cap_ = 0;
};

// A set of animal numbers 0..n as bits, with a summary bit per 64-bit word, so that the set
// is walked in either direction in time proportional to its members (plus n / 4096).
class AnimalBits {
 public:
  explicit AnimalBits(int n)
      : words_((static_cast<std::size_t>(n) >> 6) + 1, 0), summary_((words_.size() >> 6) + 1, 0) {}
  // Adds x; false when it was there already.
  bool add(int x) {
    const std::size_t wi = static_cast<std::size_t>(x) >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (x & 63);
    if (words_[wi] & bit) return false;
    if (words_[wi] == 0) summary_[wi >> 6] |= std::uint64_t{1} << (wi & 63);
    words_[wi] |= bit;
    return true;
  }
  // Removes x if present; says whether it was.
  bool take(int x) {
    const std::size_t wi = static_cast<std::size_t>(x) >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (x & 63);
    if ((words_[wi] & bit) == 0) return false;
    words_[wi] &= ~bit;
    if (words_[wi] == 0) summary_[wi >> 6] &= ~(std::uint64_t{1} << (wi & 63));
    return true;
  }
  // Removes and returns the largest member at most `below_or_at`, or -1; members are only
  // ever added below the last one taken, so the walk never looks above that.
  int take_largest(int below_or_at) {
    for (long long sw = static_cast<long long>(below_or_at) >> 12; sw >= 0; --sw) {
      std::uint64_t& sm = summary_[static_cast<std::size_t>(sw)];
      if (sm == 0) continue;
      const int wb = 63 - std::countl_zero(sm);
      const std::size_t wi = static_cast<std::size_t>(sw) * 64 + static_cast<std::size_t>(wb);
      std::uint64_t& word = words_[wi];
      const int b = 63 - std::countl_zero(word);
      word &= ~(std::uint64_t{1} << b);
      if (word == 0) sm &= ~(std::uint64_t{1} << wb);
      return static_cast<int>(wi * 64) + b;
    }
    return -1;
  }
  // The largest member below x and above `floor`, or -1; nothing changes.
  int largest_below(int x, int floor) const {
    if (x <= floor + 1) return -1;
    std::size_t wi = static_cast<std::size_t>(x - 1) >> 6;
    const int b = (x - 1) & 63;
    std::uint64_t word = words_[wi] & (b == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << b) - 1);
    if (word == 0) {
      const std::size_t last = static_cast<std::size_t>(floor > 0 ? floor : 0) >> 12;
      std::size_t sw = wi >> 6;
      std::uint64_t sm = summary_[sw] & ((std::uint64_t{1} << (wi & 63)) - 1);
      while (sm == 0) {
        if (sw <= last) return -1;
        sm = summary_[--sw];
      }
      wi = sw * 64 + static_cast<std::size_t>(63 - std::countl_zero(sm));
      word = words_[wi];
    }
    const int y = static_cast<int>(wi * 64) + 63 - std::countl_zero(word);
    return y > floor ? y : -1;
  }
  // Appends every member to `out` in ascending order and empties the set.
  void drain_ascending(std::vector<int>& out) {
    for (std::size_t sw = 0; sw < summary_.size(); ++sw) {
      std::uint64_t sm = summary_[sw];
      while (sm != 0) {
        const int wb = std::countr_zero(sm);
        sm &= sm - 1;
        const std::size_t wi = sw * 64 + static_cast<std::size_t>(wb);
        std::uint64_t word = words_[wi];
        while (word != 0) {
          out.push_back(static_cast<int>(wi * 64) + std::countr_zero(word));
          word &= word - 1;
        }
        words_[wi] = 0;
      }
      summary_[sw] = 0;
    }
  }

 private:
  std::vector<std::uint64_t> words_, summary_;
};

// The build for a pedigree in order (every parent numbered before its progeny, no animal with
// the same known sire and dam). The listed relationships are then exactly the closure of the
// parents' pairs under a(r, c) -> a(r, sire(c)), a(r, dam(c)), and each value depends only on
// the pair, so any order of computation that takes a relationship after those it is formed
// from gives the same values, bit for bit.
//
// Listing, rows R..1. The seeds of row r are the larger parents of the pairs with r as the
// smaller one, and the rows above that need (r, c) (they wait in a bucket of row r, 256-byte
// chunks reused once the row is listed, highest first). The walk takes columns from the
// highest down, merging the seeds with the parents above r that it adds (the parents of a
// column lie below it, so they are added before the walk reaches them), and keeps the row,
// ascending, in compact form. The parents p < r met on the walk are the rows that need (p, r):
// they are kept, ascending, as the row numbers of column r, and each goes into the bucket of
// row p.
//
// Computation, animals 1..n: the values of column i (the relationships of i with the rows
// below it that need them) are read into the working row, then row i is computed from its
// lowest column up, and each value that a row below needs is written to its place in its
// column. The inbreeding of the progeny of (r, c) is taken from the working row once row r is
// computed.
//
// Memory: about 1 to 1.5 bytes per relationship and per entry into a lower row for the
// compact lists, sizeof(Real) per entry into a lower row for the values, 4 bytes per entry
// waiting in a bucket, and some arrays over the animals.
template <class Real, class Policy>
void xnrm_ordered(RowListStore<Real, Policy>& st, Array1<Real>& wrk, int n, const Array1<int>& sire,
                  const Array1<int>& dam, Array1<Real>& diag) {
  using u32 = std::uint32_t;
  using u64 = std::uint64_t;
  struct Parents {
    int s, d;
  };
  constexpr u32 entered = u32{1} << 31;  // flag of a stored column: the element came from column c
  // Nodes 3..Nels-1 can be handed out.
  const long long room = st.Nels > 3 ? static_cast<long long>(st.Nels) - 3 : 0;
  auto pool_full = [&] {
    st.nNodesUsed = st.Nels > 2 ? st.Nels : 2;
    st.nelsabort = 1;
    Policy::pool_full();
  };
  const std::size_t un = static_cast<std::size_t>(n);

  // The arrays over the animals that are read at random are kept in large pages.
  MappedArray<Parents> par(static_cast<long long>(n) + 1, "pedigree");
  for (int i = 1; i <= n; ++i) par[static_cast<std::size_t>(i)] = {sire(i), dam(i)};

  // Pairs of parents, grouped by their row (the smaller parent), in animal order.
  int R = 0;
  std::vector<int> pairstart(un + 2, 0);
  for (std::size_t i = 1; i <= un; ++i) {
    const auto [s, d] = par[i];
    if (s == 0 || d == 0) continue;
    const int r = s < d ? s : d;
    ++pairstart[static_cast<std::size_t>(r) + 1];
    if (r > R) R = r;
  }
  st.maxRow = R;
  if (R > st.maxequations) Policy::too_many_rows();
  for (std::size_t r = 1; r <= un; ++r) pairstart[r + 1] += pairstart[r];
  std::vector<int> pairanimal(static_cast<std::size_t>(pairstart[un + 1]));
  {
    std::vector<int> fill(pairstart.begin(), pairstart.end() - 1);
    for (std::size_t i = 1; i <= un; ++i) {
      const auto [s, d] = par[i];
      if (s == 0 || d == 0) continue;
      pairanimal[static_cast<std::size_t>(fill[static_cast<std::size_t>(s < d ? s : d)]++)] = static_cast<int>(i);
    }
  }
  auto pair_column = [&](int animal) {
    const auto [s, d] = par[static_cast<std::size_t>(animal)];
    return s < d ? d : s;
  };

  // The pool fills while the pairs are entered: the row count it leaves is that of the
  // animal whose pair found the pool full.
  {
    std::vector<int> mark(un + 1, 0);
    long long pairs = 0;
    for (int r = 1; r <= R; ++r)
      for (int q = pairstart[static_cast<std::size_t>(r)]; q < pairstart[static_cast<std::size_t>(r) + 1]; ++q) {
        const int c = pair_column(pairanimal[static_cast<std::size_t>(q)]);
        if (mark[static_cast<std::size_t>(c)] != r) {
          mark[static_cast<std::size_t>(c)] = r;
          ++pairs;
        }
      }
    if (pairs > room) {
      std::unordered_set<u64> seen;
      int rows = 0;
      for (std::size_t i = 1; i <= un; ++i) {
        const auto [s, d] = par[i];
        if (s == 0 || d == 0) continue;
        const int r = s < d ? s : d, c = s < d ? d : s;
        if (r > rows) rows = r;
        const u64 key = (static_cast<u64>(r) << 32) | static_cast<u32>(c);
        if (seen.count(key) != 0) continue;
        if (static_cast<long long>(seen.size()) == room) break;
        seen.insert(key);
      }
      st.maxRow = rows;
      pool_full();
      return;
    }
  }

  // ---- listing, rows R..1 ----
  // Rows R..1 one after the other, each ascending as the gaps from r with the flag in the low
  // bit; the rows below column r that need (p, r), ascending as gaps from 0. Both as
  // variable-length numbers (7 bits a byte, the high bit set on all but the last byte).
  GrowingArray<std::uint8_t> colbytes("node"), lowbytes("node");
  std::vector<long long> rowbegin(static_cast<std::size_t>(R) + 1, 0);  // byte of row r
  std::vector<long long> lowbegin(static_cast<std::size_t>(R) + 1, 0);  // first entry of column r
  std::vector<long long> lowbyte(static_cast<std::size_t>(R) + 1, 0);   // its byte
  std::vector<u32> rowbuf;
  long long ncolbytes = 0, nlowbytes = 0;
  AnimalBits columns(n), added(n), below(n);
  std::vector<u32> pairseeds, seeds;

  // Buckets: chunk k holds slots 64k..64k+62 and the next chunk in slot 64k+63; chunk 0 is
  // never used. For each row the first slot and the slot after the last entry, 0 = empty.
  struct Bucket {
    u32 head, end;
  };
  constexpr u32 chunk_slots = 64;
  GrowingArray<u32> chunk("node");
  MappedArray<Bucket> bucket(static_cast<long long>(R) + 1, "node");
  u32 free_chunk = 0, chunk_top = 0;
  auto new_chunk = [&]() -> u32 {
    if (free_chunk != 0) {
      const u32 k = free_chunk;
      free_chunk = chunk[chunk_slots * std::size_t{k} + chunk_slots - 1];
      return k;
    }
    if (chunk_top >= (u32{1} << 26) - 1) array_fatal("Allocation would exceed memory limit for variable", "node");
    ++chunk_top;
    chunk.reserve(chunk_slots * (std::size_t{chunk_top} + 1));
    return chunk_top;
  };
  auto bucket_add = [&](int p, int r) {
    Bucket& b = bucket[static_cast<std::size_t>(p)];
    u32 t = b.end;
    if (t == 0) {
      t = chunk_slots * new_chunk();
      b.head = t;
    } else if ((t & (chunk_slots - 1)) == chunk_slots - 1) {
      const u32 k = new_chunk();
      chunk[t] = k;
      t = chunk_slots * k;
    }
    chunk[t] = static_cast<u32>(r);
    b.end = t + 1;
  };

  // live = relationships listed + entries waiting in buckets: all distinct, so the pool
  // fills exactly when live exceeds its room.
  long long listed = 0, nlow = 0, live = 0;
  std::vector<int> lower;
  for (int r = R; r >= 1; --r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    rowbegin[ur] = ncolbytes;
    lowbegin[ur] = nlow;
    lowbyte[ur] = nlowbytes;
    // Seeds, highest first: the pairs of parents with r as the smaller parent, and the entries
    // from the rows above (their bucket is in descending order, as the rows above were listed
    // downwards); flagged when they came from above.
    pairseeds.clear();
    for (int q = pairstart[ur]; q < pairstart[ur + 1]; ++q) pairseeds.push_back(static_cast<u32>(pair_column(pairanimal[static_cast<std::size_t>(q)])));
    std::sort(pairseeds.begin(), pairseeds.end(), std::greater<>());
    seeds.clear();
    {
      std::size_t a = 0;
      const std::size_t na = pairseeds.size();
      auto take_pairs_above = [&](u32 c) {
        while (a < na && pairseeds[a] > c) {
          const u32 x = pairseeds[a++];
          if (seeds.empty() || (seeds.back() & ~entered) != x) seeds.push_back(x);
        }
        while (a < na && pairseeds[a] == c) ++a;
      };
      if (u32 t = bucket[ur].head; t != 0) {
        const u32 end = bucket[ur].end;
        // The chunk after the one being read is fetched while this one is read.
        auto fetch_next = [&](u32 at) {
          if (at / chunk_slots == (end - 1) / chunk_slots) return;
          const std::size_t k = chunk[at | (chunk_slots - 1)];
          for (u32 b = 0; b < chunk_slots * sizeof(u32); b += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(&chunk[chunk_slots * k]) + b);
        };
        fetch_next(t);
        for (;;) {
          const u32 c = chunk[t];
          take_pairs_above(c);
          seeds.push_back(c | entered);
          --live;
          if (++t == end) break;
          if ((t & (chunk_slots - 1)) == chunk_slots - 1) {
            const u32 k = chunk[t];
            chunk[t] = free_chunk;
            free_chunk = t / chunk_slots;
            t = chunk_slots * k;
            fetch_next(t);
          }
        }
        const u32 last = (end - 1) / chunk_slots;
        chunk[chunk_slots * std::size_t{last} + chunk_slots - 1] = free_chunk;
        free_chunk = last;
      }
      take_pairs_above(0);
    }
    if (seeds.empty()) continue;
    for (const u32 e : seeds) columns.add(static_cast<int>(e & ~entered));
    rowbuf.clear();
    // The walk merges the seeds with the columns the walk adds (parents of columns, held in
    // `added`, fetched when added); the seeds' pedigree entries are fetched some seeds ahead.
    constexpr std::size_t ahead = 40;
    const std::size_t nseeds = seeds.size();
    for (std::size_t k = 0; k < nseeds && k < ahead; ++k) __builtin_prefetch(&par[seeds[k] & ~entered]);
    std::size_t next = 0;  // next seed
    int top_added = -1;    // largest added column not yet taken, -1 = none
    for (;;) {
      u32 e;
      if (next < nseeds && static_cast<int>(seeds[next] & ~entered) > top_added) {
        e = seeds[next];
        if (next + ahead < nseeds) __builtin_prefetch(&par[seeds[next + ahead] & ~entered]);
        ++next;
      } else if (top_added > 0) {
        e = static_cast<u32>(added.take_largest(top_added));
        top_added = added.largest_below(top_added, r);
      } else {
        break;
      }
      const int c = static_cast<int>(e & ~entered);
      columns.take(c);
      if (++live > room) {
        pool_full();
        return;
      }
      ++listed;
      rowbuf.push_back(e);
      const Parents pc = par[static_cast<std::size_t>(c)];
      for (const int p : {pc.s, pc.d}) {
        if (p > r) {
          if (columns.add(p)) {
            __builtin_prefetch(&par[static_cast<std::size_t>(p)]);
            added.add(p);
            if (p > top_added) top_added = p;
          }
        } else if (p > 0 && p < r) {
          below.add(p);
        }
      }
    }
    colbytes.reserve(static_cast<std::size_t>(ncolbytes) + 5 * rowbuf.size());
    {
      std::uint8_t* out = colbytes.data() + ncolbytes;
      u32 prev = static_cast<u32>(r);
      for (std::size_t k = rowbuf.size(); k-- > 0;) {
        const u32 e = rowbuf[k];
        const u32 c = e & ~entered;
        put_varint(out, (static_cast<u64>(c - prev) << 1) | (e >> 31));
        prev = c;
      }
      ncolbytes = out - colbytes.data();
    }
    // (p, r) for the parents p below r: the row numbers of column r, and entries into row p,
    // with the buckets they go to fetched ahead.
    lower.clear();
    below.drain_ascending(lower);
    const std::size_t nl = lower.size();
    lowbytes.reserve(static_cast<std::size_t>(nlowbytes) + 5 * nl);
    std::uint8_t* lowout = lowbytes.data() + nlowbytes;
    int lowprev = 0;
    constexpr std::size_t later = 16;
    for (std::size_t q = 0; q < nl; ++q) {
      if (q + 2 * later < nl) __builtin_prefetch(&bucket[static_cast<std::size_t>(lower[q + 2 * later])]);
      if (q + later < nl) {
        const u32 ta = bucket[static_cast<std::size_t>(lower[q + later])].end;
        if (ta != 0) __builtin_prefetch(&chunk[ta], 1);
      }
      const int p = lower[q];
      if (++live > room) {
        pool_full();
        return;
      }
      ++nlow;
      put_varint(lowout, static_cast<u64>(p - lowprev));
      lowprev = p;
      bucket_add(p, r);
    }
    nlowbytes = lowout - lowbytes.data();
  }
  st.nNodesUsed = static_cast<int>(2 + listed);
  rowbegin[0] = ncolbytes;
  lowbegin[0] = nlow;
  chunk.release();

  // ---- computation, animals 1..n ----
  // Column c's values lie at lowbegin[c].. beside its row numbers; cursor[c] is the next place.
  MappedArray<u64> cursor(static_cast<long long>(R) + 1, "node");
  for (std::size_t c = 1; c <= static_cast<std::size_t>(R); ++c) cursor[c] = static_cast<u64>(lowbegin[c]);
  MappedArray<Real> lowvalue(nlow, "node");
  // The working row, from wrk and back; it covers the animals whatever wrk's bounds.
  const long long wlo = wrk.lbound() < 0 ? wrk.lbound() : 0;
  const long long whi = wrk.ubound() > n ? wrk.ubound() : n;
  MappedArray<Real> wbuf(whi - wlo + 1, "wrk");
  std::copy(wrk.data(), wrk.data() + wrk.size(), wbuf.data() + (wrk.lbound() - wlo));
  Real* w = wbuf.data() - wlo;
  for (int i = 1; i <= n; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (i <= R) {
      // column i, complete: its lower rows were all computed before i
      const std::uint8_t* in = lowbytes.data() + lowbyte[ui];
      int x = 0;
      for (long long q = lowbegin[ui]; q < lowbegin[ui - 1]; ++q) {
        x += static_cast<int>(get_varint(in));
        w[x] = lowvalue(q);
      }
    }
    // diag(i) of an animal with both parents was set when the row of its smaller parent was done
    if (par[ui].s == 0 || par[ui].d == 0) diag(i) = Real(1.0);
    w[i] = diag(i);
    if (i > R) continue;
    // Row i ascending: each column comes after its parents.
    rowbuf.clear();
    {
      const std::uint8_t* in = colbytes.data() + rowbegin[ui];
      const std::uint8_t* end = colbytes.data() + rowbegin[ui - 1];
      u32 c = static_cast<u32>(i);
      while (in < end) {
        const u64 v = get_varint(in);
        c += static_cast<u32>(v >> 1);
        rowbuf.push_back(c | (v & 1 ? entered : 0));
      }
    }
    const std::size_t len = rowbuf.size();
    constexpr std::size_t ahead = 24;
    for (std::size_t q = 0; q < len; ++q) {
      if (q + 2 * ahead < len) {
        const u32 e2 = rowbuf[q + 2 * ahead];
        __builtin_prefetch(&par[e2 & ~entered]);
        if (e2 & entered) __builtin_prefetch(&cursor[e2 & ~entered]);
      }
      if (q + ahead < len) {
        const u32 e1 = rowbuf[q + ahead];
        if (e1 & entered) __builtin_prefetch(&lowvalue(static_cast<long long>(cursor[e1 & ~entered])), 1);
      }
      const u32 e = rowbuf[q];
      const std::size_t c = e & ~entered;
      const Parents& pc = par[c];
      const Real v = static_cast<Real>((static_cast<long double>(w[pc.d]) + w[pc.s]) * 0.5L);
      w[c] = v;
      if (e & entered) lowvalue(static_cast<long long>(cursor[c]++)) = v;
    }
    for (int q = pairstart[ui]; q < pairstart[ui + 1]; ++q) {
      const int a = pairanimal[static_cast<std::size_t>(q)];
      diag(a) = Real(0.5) * w[pair_column(a)] + Real(1.0);
    }
  }
  std::copy(wbuf.data() + (wrk.lbound() - wlo), wbuf.data() + (wrk.lbound() - wlo) + wrk.size(), wrk.data());
  st.LastNode = 0;
}

}  // namespace needed_detail

// Fills diag(1..n) with 1 + F from the pedigree sire(1..n), dam(1..n) (0 = missing; parents
// numbered before their progeny; no animal with the same known sire and dam).
//
// The store gives the row capacity maxequations (>= n), the node capacity Nels and the
// library's behaviour (Policy); the working storage is created and freed here, and the
// store's arrays are not touched. wrk must exist over
// 0..maxequations; with `clear` it is cleared here, otherwise it must be all 0. Returns early
// with st.nelsabort = 1, diag only partly written, when the pool fills (node Nels is never
// handed out, nodes are numbered from 3); st.nelsabort is not reset here. On return
// st.nNodesUsed, st.maxRow and st.LastNode hold what the row-list build leaves (LastNode 0
// after a complete run).
//
// The listed relationships, their number (so the pool fills at exactly the same capacity)
// and every value are those of the row-list build with lnklst searching from the row head and
// flippt; wrk is working space only (what it holds afterwards may differ from that build).
// The pair of each animal is carried exactly, so stores beyond the exact range of a 4-byte
// real stay correct. A pedigree in order takes the array build (about 1.5 bytes per
// relationship and sizeof(Real) per entry into a lower row); any other the build on row
// lists, which reproduces what the listing then misses.
template <class Real, class Policy>
void xnrm_compute(RowListStore<Real, Policy>& st, Array1<Real>& wrk, int n, const Array1<int>& sire,
                  const Array1<int>& dam, Array1<Real>& diag, bool clear) {
  if (clear) wrk.fill(Real(0));
  st.maxRow = 0;
  st.nNodesUsed = 2;  // first node 3
  st.LastNode = 0;
  if (n < 1) return;
  bool ordered = true;
  for (int i = 1; i <= n && ordered; ++i) {
    const int s = sire(i), d = dam(i);
    ordered = s >= 0 && d >= 0 && s < i && d < i && (s != d || s == 0);
  }
  if (ordered)
    needed_detail::xnrm_ordered(st, wrk, n, sire, dam, diag);
  else
    needed_detail::xnrm_listed(st, wrk, n, sire, dam, diag);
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
