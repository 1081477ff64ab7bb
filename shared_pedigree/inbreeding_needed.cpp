// The two builds of the needed relationships: on arrays for a pedigree in order, on row lists
// for any other. Both must match `literal_xnrm` in tests/shared_pedigree/inbreeding_reference.hpp
// bit for bit, with its node and row counts and its full pool at the same capacity.
//
// The prefetch distances below are counted in entries of the loop that issues them: far enough
// ahead that the work on the entries between covers a memory access, near enough that the
// lines fetched are still in cache when the entry is reached.
#include "shared_pedigree/inbreeding_needed.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/bit_set.hpp"
#include "runtime/mapped_array.hpp"
#include "runtime/varint.hpp"

namespace kv {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

[[noreturn]] void rows_beyond_capacity(const StoreReactions& on) {
  on.too_many_rows();
  std::abort();  // a reaction that returned: the build cannot go on
}

// ---- the build on row lists, for any pedigree -------------------------------------------
//
// With parents numbered after their progeny the listing leaves some relationships unvisited,
// and this build reproduces that. Nodes are counted against Nels exactly as the store numbers
// them, but placed in slots handed out to each row in chunks, so that a row's nodes lie
// together in memory. Node identities below are slots; slot 0 (column 0) ends every search.

// Slots handed to a row at a time.
constexpr u32 kRowChunk = 16;
// Entries of a column into the rows below: the row's cursor is fetched this many entries
// ahead, the node the cursor points at (or the row's head) half as many, once the cursor is in
// cache.
constexpr std::size_t kLowerRowsAhead = 16;
// Column lists read at once in the computation: the reads of that many animals overlap.
constexpr int kColumnReaders = 16;

// One node of the working pool: column (or, once moved into a column list, row), link, value.
// Kept together so that following a list touches one cache line per node.
template <class Real>
struct Node {
  int jay;
  u32 next;
  Real value;
};

// The node pool with its row lists (descending while listed, ascending once walked) and the
// column lists of the computation.
template <class Real>
class RowLists {
 public:
  RowLists(RowListCounts& st, const StoreReactions& on)
      : st_(st), on_(on), nels_(st.Nels), slots_(slot_count(st)), node_(slots_ + 1, "node") {
    head.allocate(0, st.maxequations);
    colhead.allocate(0, st.maxequations);
    slot_next_.allocate(0, st.maxequations);
    slot_end_.allocate(0, st.maxequations);
  }

  Node<Real>& node(u32 k) { return node_(k); }
  Node<Real>* nodes() { return node_.data(); }
  // The slot a new node of row r would take: for prefetches.
  u32 next_slot(int r) { return slot_next_(r); }
  // Nodes handed out, counted as the store counts them.
  int used() const { return used_; }

  // A new node of row r with column c, not linked; 0 when the pool is full (the store's
  // counters then say so and the library has reacted).
  u32 take(int r, int c) {
    if (used_ >= nels_ - 1) {
      used_ = nels_;
      st_.nNodesUsed = used_;
      st_.nelsabort = 1;
      on_.pool_full();
      return 0;
    }
    ++used_;
    if (slot_next_(r) == slot_end_(r)) {
      if (top_ + kRowChunk > slots_) array_fatal("Allocation would exceed memory limit for variable", "node");
      slot_next_(r) = static_cast<u32>(top_ + 1);
      top_ += kRowChunk;
      slot_end_(r) = static_cast<u32>(top_ + 1);
    }
    const u32 m = slot_next_(r)++;
    node_(m).jay = c;
    node_(m).value = Real(0);
    node_(m).next = 0;
    return m;
  }

  // Insert-or-find of column c in descending row r, searching from node k (predecessor p,
  // 0 = head). Returns the node, 0 when the pool is full.
  u32 find_or_add(int r, int c, u32 p, u32 k) {
    while (node_(k).jay > c && k > 0) {
      p = k;
      k = node_(k).next;
    }
    if (k > 0 && node_(k).jay == c) return k;
    const u32 m = take(r, c);
    if (m == 0) return 0;
    node_(m).next = k;
    if (p == 0)
      head(r) = m;
    else
      node_(p).next = m;
    return m;
  }

 private:
  // Room for every node the store may hand out and the chunks the rows leave partly used.
  static long long slot_count(const RowListCounts& st) {
    const long long wanted = static_cast<long long>(st.Nels > 0 ? st.Nels : 0) +
                             static_cast<long long>(kRowChunk) * (st.maxequations + 2);
    return wanted < 0xFFFFFFF0LL ? wanted : 0xFFFFFFF0LL;
  }

  RowListCounts& st_;
  const StoreReactions& on_;
  const int nels_;
  const long long slots_;
  MappedArray<Node<Real>> node_;
  Array1<u32> slot_next_{"slot_next"}, slot_end_{"slot_end"};  // the current chunk of each row
  int used_ = 2;
  long long top_ = 0;  // last slot given to a chunk

 public:
  Array1<u32> head{"head"};        // rows
  Array1<u32> colhead{"colhead"};  // column lists of the computation
};

// The relationship of the parents of each animal: its node in `pairnode` (0 = none), diag 1
// for an animal without both parents. False when the pool filled.
template <class Real>
bool enter_parent_pairs(RowLists<Real>& lists, RowListCounts& st, const StoreReactions& on, int n,
                        const Array1<int>& sire, const Array1<int>& dam, Array1<Real>& diag, Array1<u32>& pairnode) {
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
      if (r > st.maxequations) rows_beyond_capacity(on);
    }
    const u32 k = lists.find_or_add(r, c, 0, lists.head(r));
    if (k == 0) return false;
    pairnode(i) = k;
  }
  return true;
}

// Top-down listing, rows R..1, each walked in descending column order and left in ascending
// order (the reversal is done on the way).
//  - A parent p < r of column j lands in row p as column r. The columns entered into a row
//    from other rows never increase, so each row keeps a cursor at the last such node and the
//    search starts there.
//  - A parent p with r < p < j lands in row r behind the node being visited. The row's columns
//    are marked; a new node is taken at once (node numbers follow the order of discovery, as
//    with an insert) and goes on a max-heap of columns; the walk merges the heap with the rest
//    of the list, so each new node is visited in its place.
//  - A parent beyond j (a pedigree out of order) goes into the part already visited.
// False when the pool filled.
template <class Real>
class DownwardListing {
 public:
  DownwardListing(RowLists<Real>& lists, int R, int maxequations, const Array1<int>& sire, const Array1<int>& dam)
      : lists_(lists), sire_(sire), dam_(dam) {
    cursor_.allocate(1, R > 0 ? R : 1);
    cursorcol_.allocate(1, R > 0 ? R : 1);
    mark_.allocate(0, maxequations);
  }

  bool list(int R) {
    for (int r = R; r >= 1; --r) {
      if (!walk_row(r)) return false;
      if (!enter_column_into_lower_rows(r)) return false;
    }
    return true;
  }

 private:
  // Walks row r in descending order, merging the nodes it adds, and leaves it ascending; the
  // parents below r met on the way are kept in `lower_`.
  bool walk_row(int r) {
    RowLists<Real>& L = lists_;
    for (u32 k = L.head(r); k != 0; k = L.node(k).next) mark_(L.node(k).jay) = r;
    heap_.clear();
    lower_.clear();
    u32 prev = 0;      // last node visited; the visited part is linked ascending from it
    u32 k = L.head(r);  // next listed node not yet visited
    for (;;) {
      u32 v;
      if (!heap_.empty() && (k == 0 || static_cast<int>(heap_.front() >> 32) > L.node(k).jay)) {
        std::pop_heap(heap_.begin(), heap_.end());
        v = static_cast<u32>(heap_.back() & 0xFFFFFFFFu);
        heap_.pop_back();
      } else if (k != 0) {
        v = k;
        k = L.node(k).next;
      } else {
        break;
      }
      L.node(v).next = prev;
      prev = v;
      const int j = L.node(v).jay;
      for (const int p : {sire_(j), dam_(j)}) {
        if (p == r || p < 1) continue;
        if (p < r) {
          lower_.push_back(p);
        } else if (mark_(p) == r) {
          // already in the row: accumulating 0 changes nothing
        } else if (p < j) {
          const u32 m = L.take(r, p);
          if (m == 0) return false;
          mark_(p) = r;
          heap_.push_back((static_cast<u64>(p) << 32) | static_cast<u32>(m));
          std::push_heap(heap_.begin(), heap_.end());
        } else {
          // beyond the visited node: only with parents numbered after their progeny
          u32 a = v;
          while (L.node(a).next != 0 && L.node(L.node(a).next).jay < p) a = L.node(a).next;
          const u32 m = L.take(r, p);
          if (m == 0) return false;
          L.node(m).next = L.node(a).next;
          L.node(a).next = m;
          mark_(p) = r;
        }
      }
    }
    L.head(r) = prev;
    return true;
  }

  // The entries of column r into the rows below r. They touch no list of row r, so they are
  // made after its walk, in the order they were met, with the rows they go to fetched ahead.
  bool enter_column_into_lower_rows(int r) {
    RowLists<Real>& L = lists_;
    constexpr std::size_t near = kLowerRowsAhead / 2;
    const std::size_t nl = lower_.size();
    for (std::size_t q = 0; q < nl && q < kLowerRowsAhead; ++q) {
      __builtin_prefetch(&cursor_(lower_[q]));
      __builtin_prefetch(&cursorcol_(lower_[q]));
    }
    for (std::size_t q = 0; q < nl; ++q) {
      if (q + kLowerRowsAhead < nl) {
        __builtin_prefetch(&cursor_(lower_[q + kLowerRowsAhead]));
        __builtin_prefetch(&cursorcol_(lower_[q + kLowerRowsAhead]));
      }
      if (q + near < nl) {
        const int pa = lower_[q + near];
        const u32 ca = cursor_(pa);
        __builtin_prefetch(L.nodes() + (ca != 0 ? ca : L.head(pa)));
        __builtin_prefetch(L.nodes() + L.next_slot(pa));
      }
      const int p = lower_[q];
      if (cursorcol_(p) == r) continue;  // the node of the last such entry: nothing to add
      const u32 m = L.find_or_add(p, r, 0, cursor_(p) != 0 ? cursor_(p) : L.head(p));
      if (m == 0) return false;
      cursor_(p) = m;
      cursorcol_(p) = r;
    }
    return true;
  }

  RowLists<Real>& lists_;
  const Array1<int>& sire_;
  const Array1<int>& dam_;
  Array1<u32> cursor_{"cursor"};
  Array1<int> cursorcol_{"cursorcol"};  // column of the cursor node, 0 = no cursor yet
  Array1<int> mark_{"mark"};
  std::vector<u64> heap_;  // column in the high half, node in the low half
  std::vector<int> lower_;  // parents below r met in the walk, in order of discovery
};

// Bottom-up computation; the nodes of row i move into the column lists of their columns.
//
// Column lists are read ahead: the list of animal c is walked by a reader started when row
// c - kColumnReaders begins, and the readers advance in turn, so their memory accesses overlap.
// Nodes added to a list after its reader started stand in front of the node the reader started
// from and are taken when the animal is reached. Lists never change otherwise, and each holds
// one node per row, so the order of reading does not matter.
template <class Real>
void compute_upwards(RowLists<Real>& L, Array1<Real>& wrk, int n, const Array1<int>& sire, const Array1<int>& dam,
                     Array1<Real>& diag, const Array1<u32>& pairnode) {
  constexpr int D = kColumnReaders;
  struct Reader {
    u32 start = 0;  // head of the list when the reader started
    u32 at = 0;     // next node to read, 0 = done
    std::vector<std::pair<int, Real>> got;
  };
  std::vector<Reader> readers(D);
  auto begin_reader = [&](int c) {
    Reader& w = readers[static_cast<std::size_t>(c % D)];
    w.start = L.colhead(c);
    w.at = w.start;
    w.got.clear();
  };
  for (int c = 1; c <= n && c <= D; ++c) begin_reader(c);
  for (int i = 1; i <= n; ++i) {
    Reader& w = readers[static_cast<std::size_t>(i % D)];
    while (w.at != 0) {
      for (Reader& x : readers) {
        if (x.at == 0) continue;
        const Node<Real>& e = L.node(x.at);
        x.got.emplace_back(e.jay, e.value);
        x.at = e.next;
      }
    }
    for (u32 k = L.colhead(i); k != w.start; k = L.node(k).next) wrk(L.node(k).jay) = L.node(k).value;
    for (const auto& [row, value] : w.got) wrk(row) = value;
    if (i + D <= n) begin_reader(i + D);
    const u32 pn = pairnode(i);
    if (pn > 0) diag(i) = Real(0.5) * L.node(pn).value + Real(1.0);
    wrk(i) = diag(i);
    u32 k = L.head(i);
    while (k != 0) {
      Node<Real>& e = L.node(k);
      const int j = e.jay;
      const Real v = static_cast<Real>((static_cast<long double>(wrk(dam(j))) + wrk(sire(j))) * 0.5L);
      wrk(j) = v;
      e.value = v;
      const u32 nx = e.next;
      e.next = L.colhead(j);
      L.colhead(j) = k;
      e.jay = i;
      k = nx;
    }
  }
}

template <class Real>
void build_on_row_lists(RowListCounts& st, const StoreReactions& on, Array1<Real>& wrk, int n,
                        const Array1<int>& sire, const Array1<int>& dam, Array1<Real>& diag) {
  RowLists<Real> lists(st, on);
  Array1<u32> pairnode{"pairnode"};
  pairnode.allocate_nofill(1, n);
  if (!enter_parent_pairs(lists, st, on, n, sire, dam, diag, pairnode)) return;
  {
    DownwardListing<Real> listing(lists, st.maxRow, st.maxequations, sire, dam);
    if (!listing.list(st.maxRow)) return;
  }
  compute_upwards(lists, wrk, n, sire, dam, diag, pairnode);
  st.nNodesUsed = lists.used();
}

// ---- the build on arrays, for a pedigree in order ----------------------------------------
//
// Every parent numbered before its progeny, no animal with the same known sire and dam. The
// listed relationships are then exactly the closure of the parents' pairs under
// a(r, c) -> a(r, sire(c)), a(r, dam(c)), and each value depends only on the pair, so any order
// of computation that takes a relationship after those it is formed from gives the same
// values, bit for bit.
//
// Listing, rows R..1. The seeds of row r are the larger parents of the pairs with r as the
// smaller one, and the rows above that need (r, c) (they wait in a bucket of row r). The walk
// takes columns from the highest down, merging the seeds with the parents above r that it
// adds (the parents of a column lie below it, so they are added before the walk reaches them),
// and keeps the row, ascending, in compact form. The parents p < r met on the walk are the
// rows that need (p, r): they are kept, ascending, as the row numbers of column r, and each
// goes into the bucket of row p.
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

// Flag of a stored column: the element came from the rows above (its value goes down a column).
constexpr u32 kEntered = u32{1} << 31;
// A stored column is its gap (below 2^31) shifted by one with the flag in the low bit.
constexpr std::size_t kRowGapBytes = varint_max_bytes(32);
// Row numbers of a column are gaps of 31 bits at most.
constexpr std::size_t kLowGapBytes = varint_max_bytes(31);
// Pedigree entries of the seeds of a row, fetched this many seeds ahead of the walk.
constexpr std::size_t kSeedsAhead = 40;
// Entries of a column into the rows below: the bucket of the row fetched twice this many
// entries ahead, the place of the entry in its last chunk this many.
constexpr std::size_t kBucketsAhead = 16;
// Computation of a row: the pedigree entry of a column (and the cursor of its column when the
// value goes down) fetched twice this many columns ahead, the place of the value this many.
constexpr std::size_t kRowAhead = 24;

struct Parents {
  int s, d;
};

// The pedigree in the form the build reads it: parents side by side, in large pages as they
// are read at random, and the pairs of parents grouped by their row (the smaller parent), in
// animal order.
class ParentPairs {
 public:
  // The pedigree, and the highest row of a pair.
  ParentPairs(int n, const Array1<int>& sire, const Array1<int>& dam)
      : par(static_cast<long long>(n) + 1, "pedigree"), n_(static_cast<std::size_t>(n)), start_(n_ + 2, 0) {
    for (int i = 1; i <= n; ++i) par[static_cast<std::size_t>(i)] = {sire(i), dam(i)};
    for (std::size_t i = 1; i <= n_; ++i) {
      const auto [s, d] = par[i];
      if (s == 0 || d == 0) continue;
      const int r = s < d ? s : d;
      ++start_[static_cast<std::size_t>(r) + 1];
      if (r > rows_) rows_ = r;
    }
  }

  // The pairs grouped by row.
  void group() {
    for (std::size_t r = 1; r <= n_; ++r) start_[r + 1] += start_[r];
    animal_.assign(static_cast<std::size_t>(start_[n_ + 1]), 0);
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 1; i <= n_; ++i) {
      const auto [s, d] = par[i];
      if (s == 0 || d == 0) continue;
      animal_[static_cast<std::size_t>(fill[static_cast<std::size_t>(s < d ? s : d)]++)] = static_cast<int>(i);
    }
  }

  int rows() const { return rows_; }
  // The animals whose pair lies in row r: animal(q) for q in first(r)..first(r + 1) - 1.
  int first(int r) const { return start_[static_cast<std::size_t>(r)]; }
  int animal(int q) const { return animal_[static_cast<std::size_t>(q)]; }
  // The larger parent of an animal with both parents.
  int column(int a) const {
    const auto [s, d] = par[static_cast<std::size_t>(a)];
    return s < d ? d : s;
  }

  MappedArray<Parents> par;

 private:
  std::size_t n_;
  int rows_ = 0;
  std::vector<int> start_, animal_;
};

// Distinct pairs of parents: the nodes the pairs alone take.
long long distinct_pairs(const ParentPairs& pairs) {
  std::vector<int> mark(pairs.par.size(), 0);
  long long count = 0;
  for (int r = 1; r <= pairs.rows(); ++r)
    for (int q = pairs.first(r); q < pairs.first(r + 1); ++q) {
      const std::size_t c = static_cast<std::size_t>(pairs.column(pairs.animal(q)));
      if (mark[c] != r) {
        mark[c] = r;
        ++count;
      }
    }
  return count;
}

// When the pairs alone overflow the pool, the row count the store keeps is that of the animal
// whose pair found the pool full.
int rows_at_full_pool(const ParentPairs& pairs, long long room) {
  std::unordered_set<u64> seen;
  int rows = 0;
  for (std::size_t i = 1; i < pairs.par.size(); ++i) {
    const auto [s, d] = pairs.par[i];
    if (s == 0 || d == 0) continue;
    const int r = s < d ? s : d, c = s < d ? d : s;
    if (r > rows) rows = r;
    const u64 key = (static_cast<u64>(r) << 32) | static_cast<u32>(c);
    if (seen.count(key) != 0) continue;
    if (static_cast<long long>(seen.size()) == room) break;
    seen.insert(key);
  }
  return rows;
}

// Entries waiting for the rows below: the bucket of row p holds the columns r that need
// (p, r), descending, as the rows above are listed downwards. Chunk k holds slots 64k..64k+62
// and the next chunk in slot 64k+63 (256 bytes); chunk 0 is never used; the chunks of a row
// are reused once the row is listed.
class Buckets {
 public:
  explicit Buckets(int R) : bucket_(static_cast<long long>(R) + 1, "node") {}

  void add(int p, int r) {
    Bucket& b = bucket_[static_cast<std::size_t>(p)];
    u32 t = b.end;
    if (t == 0) {
      t = kSlots * new_chunk();
      b.head = t;
    } else if ((t & (kSlots - 1)) == kSlots - 1) {
      const u32 k = new_chunk();
      chunk_[t] = k;
      t = kSlots * k;
    }
    chunk_[t] = static_cast<u32>(r);
    b.end = t + 1;
  }

  // Fetches the bucket of row p, and the place of its next entry.
  void fetch_bucket(int p) { __builtin_prefetch(&bucket_[static_cast<std::size_t>(p)]); }
  void fetch_end(int p) {
    const u32 t = bucket_[static_cast<std::size_t>(p)].end;
    if (t != 0) __builtin_prefetch(chunk_.data() + t, 1);
  }

  // Hands the entries of row r to each(c) in order and frees its chunks; returns their count.
  template <class Each>
  long long drain(int r, Each&& each) {
    u32 t = bucket_[static_cast<std::size_t>(r)].head;
    if (t == 0) return 0;
    const u32 end = bucket_[static_cast<std::size_t>(r)].end;
    // The chunk after the one being read is fetched while this one is read.
    auto fetch_next = [&](u32 at) {
      if (at / kSlots == (end - 1) / kSlots) return;
      const std::size_t k = chunk_[at | (kSlots - 1)];
      for (u32 b = 0; b < kSlots * sizeof(u32); b += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(chunk_.data() + kSlots * k) + b);
    };
    long long count = 0;
    fetch_next(t);
    for (;;) {
      each(chunk_[t]);
      ++count;
      if (++t == end) break;
      if ((t & (kSlots - 1)) == kSlots - 1) {
        const u32 k = chunk_[t];
        chunk_[t] = free_chunk_;
        free_chunk_ = t / kSlots;
        t = kSlots * k;
        fetch_next(t);
      }
    }
    const u32 last = (end - 1) / kSlots;
    chunk_[kSlots * std::size_t{last} + kSlots - 1] = free_chunk_;
    free_chunk_ = last;
    return count;
  }

 private:
  static constexpr u32 kSlots = 64;
  struct Bucket {
    u32 head, end;  // the first slot and the slot after the last entry, 0 = empty
  };

  u32 new_chunk() {
    if (free_chunk_ != 0) {
      const u32 k = free_chunk_;
      free_chunk_ = chunk_[kSlots * std::size_t{k} + kSlots - 1];
      return k;
    }
    if (chunk_top_ >= (u32{1} << 26) - 1) array_fatal("Allocation would exceed memory limit for variable", "node");
    ++chunk_top_;
    chunk_.reserve(kSlots * (std::size_t{chunk_top_} + 1));
    return chunk_top_;
  }

  GrowingArray<u32> chunk_{"node"};
  MappedArray<Bucket> bucket_;
  u32 free_chunk_ = 0, chunk_top_ = 0;
};

// The listed rows, R..1 one after the other, each ascending as the gaps from r with the flag
// kEntered in the low bit; the rows below column r that need (p, r), ascending as gaps from 0.
struct CompactRows {
  explicit CompactRows(int R)
      : rowbegin(static_cast<std::size_t>(R) + 1, 0),
        lowbegin(static_cast<std::size_t>(R) + 1, 0),
        lowbyte(static_cast<std::size_t>(R) + 1, 0) {}

  GrowingArray<std::uint8_t> colbytes{"node"}, lowbytes{"node"};
  // Row r at colbytes[rowbegin[r]..rowbegin[r - 1]); the entries of column r are numbered
  // lowbegin[r]..lowbegin[r - 1] - 1, their row numbers at lowbytes[lowbyte[r]..]. Element 0
  // closes row and column 1.
  std::vector<long long> rowbegin, lowbegin, lowbyte;
  long long ncolbytes = 0, nlowbytes = 0;
  long long nlow = 0;    // entries into lower rows
  long long listed = 0;  // relationships
};

// The listing: state kept from row to row.
class RowsDownward {
 public:
  RowsDownward(ParentPairs& pairs, int n, CompactRows& out)
      : pairs_(pairs), out_(out), buckets_(pairs.rows()), columns_(n), added_(n), below_(n) {}

  // Lists rows R..1 into `out`; false when the relationships and the entries waiting in buckets
  // (all distinct) exceed `room`, the nodes the pool can hand out.
  bool list(long long room) {
    long long live = 0;
    for (int r = pairs_.rows(); r >= 1; --r) {
      const std::size_t ur = static_cast<std::size_t>(r);
      out_.rowbegin[ur] = out_.ncolbytes;
      out_.lowbegin[ur] = out_.nlow;
      out_.lowbyte[ur] = out_.nlowbytes;
      live -= gather_seeds(r);
      if (seeds_.empty()) continue;
      walk_row(r);
      live += static_cast<long long>(rowbuf_.size());
      if (live > room) return false;
      out_.listed += static_cast<long long>(rowbuf_.size());
      store_row(r);
      lower_.clear();
      below_.drain_ascending(lower_);
      live += static_cast<long long>(lower_.size());
      if (live > room) return false;
      enter_column_into_lower_rows(r);
    }
    out_.rowbegin[0] = out_.ncolbytes;
    out_.lowbegin[0] = out_.nlow;
    return true;
  }

 private:
  // Seeds of row r, highest first: the pairs of parents with r as the smaller parent, and the
  // entries from the rows above, flagged. Returns the count of entries taken from the bucket.
  long long gather_seeds(int r) {
    pairseeds_.clear();
    for (int q = pairs_.first(r); q < pairs_.first(r + 1); ++q) pairseeds_.push_back(static_cast<u32>(pairs_.column(pairs_.animal(q))));
    std::sort(pairseeds_.begin(), pairseeds_.end(), std::greater<>());
    seeds_.clear();
    std::size_t a = 0;
    const std::size_t na = pairseeds_.size();
    auto take_pairs_above = [&](u32 c) {
      while (a < na && pairseeds_[a] > c) {
        const u32 x = pairseeds_[a++];
        if (seeds_.empty() || (seeds_.back() & ~kEntered) != x) seeds_.push_back(x);
      }
      while (a < na && pairseeds_[a] == c) ++a;
    };
    const long long entered = buckets_.drain(r, [&](u32 c) {
      take_pairs_above(c);
      seeds_.push_back(c | kEntered);
    });
    take_pairs_above(0);
    return entered;
  }

  // The walk merges the seeds with the columns the walk adds (parents of columns, held in
  // `added_`, fetched when added) and leaves the row, descending, in rowbuf_; the parents below
  // r go into `below_`.
  void walk_row(int r) {
    MappedArray<Parents>& par = pairs_.par;
    for (const u32 e : seeds_) columns_.add(static_cast<int>(e & ~kEntered));
    rowbuf_.clear();
    const std::size_t nseeds = seeds_.size();
    for (std::size_t k = 0; k < nseeds && k < kSeedsAhead; ++k) __builtin_prefetch(par.data() + (seeds_[k] & ~kEntered));
    std::size_t next = 0;  // next seed
    int top_added = -1;    // largest added column not yet taken, -1 = none
    for (;;) {
      u32 e;
      if (next < nseeds && static_cast<int>(seeds_[next] & ~kEntered) > top_added) {
        e = seeds_[next];
        if (next + kSeedsAhead < nseeds) __builtin_prefetch(par.data() + (seeds_[next + kSeedsAhead] & ~kEntered));
        ++next;
      } else if (top_added > 0) {
        e = static_cast<u32>(added_.take_largest(top_added));
        top_added = added_.largest_below(top_added, r);
      } else {
        break;
      }
      const int c = static_cast<int>(e & ~kEntered);
      columns_.take(c);
      rowbuf_.push_back(e);
      const Parents pc = par[static_cast<std::size_t>(c)];
      for (const int p : {pc.s, pc.d}) {
        if (p > r) {
          if (columns_.add(p)) {
            __builtin_prefetch(par.data() + p);
            added_.add(p);
            if (p > top_added) top_added = p;
          }
        } else if (p > 0 && p < r) {
          below_.add(p);
        }
      }
    }
  }

  // Row r, ascending, as gaps from r with the flag in the low bit.
  void store_row(int r) {
    out_.colbytes.reserve(static_cast<std::size_t>(out_.ncolbytes) + kRowGapBytes * rowbuf_.size());
    std::uint8_t* out = out_.colbytes.data() + out_.ncolbytes;
    u32 prev = static_cast<u32>(r);
    for (std::size_t k = rowbuf_.size(); k-- > 0;) {
      const u32 e = rowbuf_[k];
      const u32 c = e & ~kEntered;
      put_varint(out, (static_cast<u64>(c - prev) << 1) | (e >> 31));
      prev = c;
    }
    out_.ncolbytes = out - out_.colbytes.data();
  }

  // (p, r) for the parents p below r: the row numbers of column r, and entries into row p,
  // with the buckets they go to fetched ahead.
  void enter_column_into_lower_rows(int r) {
    const std::size_t nl = lower_.size();
    out_.lowbytes.reserve(static_cast<std::size_t>(out_.nlowbytes) + kLowGapBytes * nl);
    std::uint8_t* lowout = out_.lowbytes.data() + out_.nlowbytes;
    int lowprev = 0;
    for (std::size_t q = 0; q < nl; ++q) {
      if (q + 2 * kBucketsAhead < nl) buckets_.fetch_bucket(lower_[q + 2 * kBucketsAhead]);
      if (q + kBucketsAhead < nl) buckets_.fetch_end(lower_[q + kBucketsAhead]);
      const int p = lower_[q];
      put_varint(lowout, static_cast<u64>(p - lowprev));
      lowprev = p;
      buckets_.add(p, r);
    }
    out_.nlow += static_cast<long long>(nl);
    out_.nlowbytes = lowout - out_.lowbytes.data();
  }

  ParentPairs& pairs_;
  CompactRows& out_;
  Buckets buckets_;
  BitSet columns_, added_, below_;
  std::vector<u32> pairseeds_, seeds_, rowbuf_;
  std::vector<int> lower_;
};

// Animals 1..n: column i into the working row, then row i from its lowest column up, each
// value that a lower row needs written to its column, and the inbreeding of the progeny of the
// pairs of row i.
template <class Real>
void compute_in_order(ParentPairs& pairs, CompactRows& rows, Array1<Real>& wrk, int n, Array1<Real>& diag) {
  const int R = pairs.rows();
  MappedArray<Parents>& par = pairs.par;
  // Column c's values lie at lowbegin[c].. beside its row numbers; cursor[c] is the next place.
  MappedArray<u64> cursor(static_cast<long long>(R) + 1, "node");
  for (std::size_t c = 1; c <= static_cast<std::size_t>(R); ++c) cursor[c] = static_cast<u64>(rows.lowbegin[c]);
  MappedArray<Real> lowvalue(rows.nlow, "node");
  // The working row, from wrk and back; it covers the animals whatever wrk's bounds.
  const long long wlo = wrk.lbound() < 0 ? wrk.lbound() : 0;
  const long long whi = wrk.ubound() > n ? wrk.ubound() : n;
  MappedArray<Real> wbuf(whi - wlo + 1, "wrk");
  std::copy(wrk.data(), wrk.data() + wrk.size(), wbuf.data() + (wrk.lbound() - wlo));
  Real* w = wbuf.data() - wlo;
  std::vector<u32> row;
  for (int i = 1; i <= n; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    if (i <= R) {
      // column i, complete: its lower rows were all computed before i
      const std::uint8_t* in = rows.lowbytes.data() + rows.lowbyte[ui];
      int x = 0;
      for (long long q = rows.lowbegin[ui]; q < rows.lowbegin[ui - 1]; ++q) {
        x += static_cast<int>(get_varint(in));
        w[x] = lowvalue(q);
      }
    }
    // diag(i) of an animal with both parents was set when the row of its smaller parent was done
    if (par[ui].s == 0 || par[ui].d == 0) diag(i) = Real(1.0);
    w[i] = diag(i);
    if (i > R) continue;
    // Row i ascending: each column comes after its parents.
    row.clear();
    {
      const std::uint8_t* in = rows.colbytes.data() + rows.rowbegin[ui];
      const std::uint8_t* end = rows.colbytes.data() + rows.rowbegin[ui - 1];
      u32 c = static_cast<u32>(i);
      while (in < end) {
        const u64 v = get_varint(in);
        c += static_cast<u32>(v >> 1);
        row.push_back(c | (v & 1 ? kEntered : 0));
      }
    }
    const std::size_t len = row.size();
    for (std::size_t q = 0; q < len; ++q) {
      if (q + 2 * kRowAhead < len) {
        const u32 e2 = row[q + 2 * kRowAhead];
        __builtin_prefetch(par.data() + (e2 & ~kEntered));
        if (e2 & kEntered) __builtin_prefetch(cursor.data() + (e2 & ~kEntered));
      }
      if (q + kRowAhead < len) {
        const u32 e1 = row[q + kRowAhead];
        if (e1 & kEntered) __builtin_prefetch(lowvalue.data() + cursor[e1 & ~kEntered], 1);
      }
      const u32 e = row[q];
      const std::size_t c = e & ~kEntered;
      const Parents& pc = par[c];
      const Real v = static_cast<Real>((static_cast<long double>(w[pc.d]) + w[pc.s]) * 0.5L);
      w[c] = v;
      if (e & kEntered) lowvalue(static_cast<long long>(cursor[c]++)) = v;
    }
    for (int q = pairs.first(i); q < pairs.first(i + 1); ++q) {
      const int a = pairs.animal(q);
      diag(a) = Real(0.5) * w[pairs.column(a)] + Real(1.0);
    }
  }
  std::copy(wbuf.data() + (wrk.lbound() - wlo), wbuf.data() + (wrk.lbound() - wlo) + wrk.size(), wrk.data());
}

template <class Real>
void build_on_arrays(RowListCounts& st, const StoreReactions& on, Array1<Real>& wrk, int n, const Array1<int>& sire,
                     const Array1<int>& dam, Array1<Real>& diag) {
  // Nodes 3..Nels-1 can be handed out.
  const long long room = st.Nels > 3 ? static_cast<long long>(st.Nels) - 3 : 0;
  auto pool_full = [&] {
    st.nNodesUsed = st.Nels > 2 ? st.Nels : 2;
    st.nelsabort = 1;
    on.pool_full();
  };

  ParentPairs pairs(n, sire, dam);
  st.maxRow = pairs.rows();
  if (pairs.rows() > st.maxequations) rows_beyond_capacity(on);
  pairs.group();

  // The pool fills while the pairs are entered.
  if (distinct_pairs(pairs) > room) {
    st.maxRow = rows_at_full_pool(pairs, room);
    pool_full();
    return;
  }

  CompactRows rows(pairs.rows());
  {
    RowsDownward listing(pairs, n, rows);
    if (!listing.list(room)) {
      pool_full();
      return;
    }
  }  // the buckets are freed here
  st.nNodesUsed = static_cast<int>(2 + rows.listed);
  compute_in_order(pairs, rows, wrk, n, diag);
  st.LastNode = 0;
}

}  // namespace

template <class Real>
void needed_inbreeding(RowListCounts& st, const StoreReactions& on, Array1<Real>& wrk, int n, const Array1<int>& sire,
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
    build_on_arrays(st, on, wrk, n, sire, dam, diag);
  else
    build_on_row_lists(st, on, wrk, n, sire, dam, diag);
}

template void needed_inbreeding<float>(RowListCounts&, const StoreReactions&, Array1<float>&, int, const Array1<int>&,
                                       const Array1<int>&, Array1<float>&, bool);
template void needed_inbreeding<double>(RowListCounts&, const StoreReactions&, Array1<double>&, int,
                                        const Array1<int>&, const Array1<int>&, Array1<double>&, bool);

}  // namespace kv
