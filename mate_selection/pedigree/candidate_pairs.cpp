// The candidates' relationships on the truncated pedigree, listed and computed bottom-up.
//
// With parents numbered before their progeny, a pair's value by the recursion is a function of
// the pair alone, as long as no evaluation of it is cut short: 0 with a missing animal; the
// memo's value for two animals of the memo range; 1 + a(sire(a), dam(a)) / 2 for a = b;
// (a(lo, sire(hi)) + a(lo, dam(hi))) / 2 otherwise, each rounded to a 4-byte real. The pairs
// the candidates need are the closure of the candidate pairs under these rules, and they are
// listed and computed like the needed relationships of the inbreeding: row r holds the pairs
// (r, c), c > r; rows are listed from the highest down, each walked from its highest column
// down, and computed from the lowest row up, each from its lowest column up.
//
// The evaluations the recursion spends on a pair are then known as well: a missing animal 1,
// a pair of the memo range 2 once its entry is known, any other pair 1 plus its terms', and 2
// for each memo entry the pair is the first to need (it asks for its own two terms). As long
// as no pair can exceed its budget the listed values are the recursion's, and the memo ends
// with the listed pairs of the memo range. Otherwise each pair's count decides: a pair within
// its budget that needs no memo entry beyond the memo's diagonal takes the listed value; every
// other pair is left to the recursion, which then finds the memo as it would have left it.
#include "mate_selection/pedigree/candidate_pairs.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/pedigree/nrmmemory.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "runtime/bit_set.hpp"
#include "runtime/mapped_array.hpp"
#include "runtime/varint.hpp"

namespace kv {

namespace {

using AnimalBits = BitSet;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// A listed pair whose value a higher row needs (flag of a column in a row list and in a bucket).
constexpr u32 entered = u32{1} << 31;
// Evaluation counts: the count, held at its cap, and a flag for a pair that needs a memo entry
// of two different animals (its count then depends on what the memo holds).
constexpr u32 needs_memo = u32{1} << 31;
constexpr u32 count_cap = needs_memo - 1;

inline u32 count_of_terms(u32 t1, u32 t2) {
  const u64 t = 1 + static_cast<u64>(t1 & count_cap) + static_cast<u64>(t2 & count_cap);
  return ((t1 | t2) & needs_memo) | (t > count_cap ? count_cap : static_cast<u32>(t));
}

inline long long memo_pos(long long lo, long long hi, long long N) { return (lo - 1) * N - lo * (lo - 1) / 2 + hi; }

// Above this many bytes of lists and values the pairs are left to the recursion.
constexpr long long max_listing_bytes = 4LL << 30;

struct Parents {
  int s, d;
};

// The listed pairs: rows R..1 one after the other, each ascending as gaps from r with the
// `entered` flag in the low bit; for each column c, the rows below it that need (p, c),
// ascending as gaps from 0. Both in variable-length numbers.
struct Listing {
  int n = 0, R = 0, N = 0;
  std::vector<Parents> par;
  GrowingArray<u8> colbytes{"node"}, lowbytes{"node"};
  std::vector<long long> rowbegin, lowbegin, lowbyte;
  std::vector<u8> diag_needed;  // the pair (a, a) is listed
  long long listed = 0, nlow = 0, nlowbytes = 0, memo_pairs = 0;
};

// Buckets of the pairs waiting for their row: chunk k holds slots 64k..64k+62 and the next
// chunk in slot 64k+63; chunk 0 is never used; chunks are reused once read.
class PairBuckets {
 public:
  explicit PairBuckets(std::size_t rows) : bucket_(rows + 1, Bucket{0, 0}) {}

  // Appends e to the bucket of row p; once the chunk numbers run out nothing more is kept and
  // too_big() says so.
  void add(int p, u32 e) {
    Bucket& b = bucket_[static_cast<std::size_t>(p)];
    u32 t = b.end;
    if (t == 0) {
      const u32 k = new_chunk();
      if (k == 0) return;
      t = chunk_slots * k;
      b.head = t;
    } else if ((t & (chunk_slots - 1)) == chunk_slots - 1) {
      const u32 k = new_chunk();
      if (k == 0) return;
      chunk_[t] = k;
      t = chunk_slots * k;
    }
    chunk_[t] = e;
    b.end = t + 1;
  }

  // Hands each entry of row r's bucket to take(e), in the order they were added, then empties
  // the bucket and frees its chunks.
  template <class Take>
  void drain(std::size_t r, Take take) {
    u32 t = bucket_[r].head;
    if (t == 0) return;
    const u32 end = bucket_[r].end;
    for (;;) {
      take(chunk_[t]);
      if (++t == end) break;
      if ((t & (chunk_slots - 1)) == chunk_slots - 1) {
        const u32 k = chunk_[t];
        chunk_[t] = free_chunk_;
        free_chunk_ = t / chunk_slots;
        t = chunk_slots * k;
      }
    }
    const u32 last = (end - 1) / chunk_slots;
    chunk_[chunk_slots * std::size_t{last} + chunk_slots - 1] = free_chunk_;
    free_chunk_ = last;
    bucket_[r] = Bucket{0, 0};
  }

  bool too_big() const { return too_big_; }
  long long bytes() const { return chunk_bytes_; }

 private:
  struct Bucket {
    u32 head, end;
  };
  static constexpr u32 chunk_slots = 64;

  u32 new_chunk() {
    if (free_chunk_ != 0) {
      const u32 k = free_chunk_;
      free_chunk_ = chunk_[chunk_slots * std::size_t{k} + chunk_slots - 1];
      return k;
    }
    if (chunk_top_ >= (u32{1} << 26) - 1) {
      too_big_ = true;
      return 0;
    }
    ++chunk_top_;
    chunk_.reserve(chunk_slots * (std::size_t{chunk_top_} + 1));
    chunk_bytes_ = 4LL * chunk_slots * (chunk_top_ + 1);
    return chunk_top_;
  }

  GrowingArray<u32> chunk_{"node"};
  std::vector<Bucket> bucket_;
  u32 free_chunk_ = 0, chunk_top_ = 0;
  long long chunk_bytes_ = 0;
  bool too_big_ = false;
};

// The listing of rows R down to 1 into a Listing, with the working sets of the row at hand.
class RowLister {
 public:
  RowLister(Listing& L, const std::vector<int>& cands, const std::vector<int>& cand_of)
      : L_(L), cands_(cands), cand_of_(cand_of), buckets_(static_cast<std::size_t>(L.R)), columns_(L.n),
        flagged_(L.n), below_(L.n), above_(cands.size()) {}

  // Lists row r. False when the lists and the values of the entries into lower rows
  // (bytes_per_value each) would take more than max_listing_bytes.
  bool list_row(int r, long long bytes_per_value) {
    const std::size_t ur = static_cast<std::size_t>(r);
    L_.rowbegin[ur] = ncolbytes_;
    L_.lowbegin[ur] = L_.nlow;
    L_.lowbyte[ur] = nlowbytes_;
    bool diag = false;
    const bool any = gather_columns(r, diag);
    rowbuf_.clear();
    if (any) walk_columns(r, diag);
    store_row(r);
    if (diag) enter_diagonal(r);
    enter_lower_terms(r);
    return !(buckets_.too_big() || ncolbytes_ + nlowbytes_ + buckets_.bytes() + bytes_per_value * L_.nlow > max_listing_bytes);
  }

  // The ends of the lists, once row 1 is listed.
  void finish() {
    L_.rowbegin[0] = ncolbytes_;
    L_.lowbegin[0] = L_.nlow;
    L_.nlowbytes = nlowbytes_;
  }

 private:
  // The columns row r starts with: the candidates above r when r is a candidate, and the
  // pairs waiting in r's bucket (flagged when a lower row needs them); (r, r) sets diag.
  // Whether there is any column.
  bool gather_columns(int r, bool& diag) {
    const std::size_t ur = static_cast<std::size_t>(r);
    bool any = false;
    while (above_ > 0 && cands_[above_ - 1] > r) --above_;
    if (cand_of_[ur] != 0) {
      diag = true;
      for (std::size_t k = above_; k < cands_.size(); ++k) columns_.add(cands_[k]);
      any = above_ < cands_.size();
    }
    buckets_.drain(ur, [&](u32 e) {
      const int c = static_cast<int>(e & ~entered);
      if (c == r) {
        diag = true;
      } else {
        columns_.add(c);
        if (e & entered) flagged_.add(c);
        any = true;
      }
    });
    return any;
  }

  // The walk, highest column first: the terms (r, q) of a column lie below it. A term above r
  // joins the walk, (r, r) sets diag, and a term below r waits for the lower terms.
  void walk_columns(int r, bool& diag) {
    int bound = L_.n;
    for (;;) {
      const int c = columns_.take_largest(bound);
      if (c < 0) break;
      bound = c;
      rowbuf_.push_back(static_cast<u32>(c) | (flagged_.take(c) ? entered : 0));
      if (c <= L_.N) ++L_.memo_pairs;
      const Parents pc = L_.par[static_cast<std::size_t>(c)];
      for (const int q : {pc.s, pc.d}) {
        if (q > r)
          columns_.add(q);
        else if (q == r)
          diag = true;
        else if (q > 0)
          below_.add(q);
      }
    }
  }

  // The walked row, ascending as gaps from r with the `entered` flag in the low bit.
  void store_row(int r) {
    L_.colbytes.reserve(static_cast<std::size_t>(ncolbytes_) + 5 * rowbuf_.size());
    u8* out = L_.colbytes.data() + ncolbytes_;
    u32 prev = static_cast<u32>(r);
    for (std::size_t k = rowbuf_.size(); k-- > 0;) {
      const u32 e = rowbuf_[k];
      const u32 c = e & ~entered;
      put_varint(out, (static_cast<u64>(c - prev) << 1) | (e >> 31));
      prev = c;
    }
    ncolbytes_ = out - L_.colbytes.data();
    L_.listed += static_cast<long long>(rowbuf_.size());
  }

  // (r, r) is listed; outside the memo range it asks for its parents' pair.
  void enter_diagonal(int r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    L_.diag_needed[ur] = 1;
    const Parents pr = L_.par[ur];
    if (r > L_.N && pr.s > 0 && pr.d > 0) buckets_.add(std::min(pr.s, pr.d), static_cast<u32>(std::max(pr.s, pr.d)));
  }

  // (p, r) for the terms p below r: the rows of column r, and pairs waiting in row p.
  void enter_lower_terms(int r) {
    lower_.clear();
    below_.drain_ascending(lower_);
    L_.lowbytes.reserve(static_cast<std::size_t>(nlowbytes_) + 5 * lower_.size());
    u8* lowout = L_.lowbytes.data() + nlowbytes_;
    int lowprev = 0;
    for (const int p : lower_) {
      put_varint(lowout, static_cast<u64>(p - lowprev));
      lowprev = p;
      buckets_.add(p, static_cast<u32>(r) | entered);
    }
    nlowbytes_ = lowout - L_.lowbytes.data();
    L_.nlow += static_cast<long long>(lower_.size());
  }

  Listing& L_;
  const std::vector<int>& cands_;
  const std::vector<int>& cand_of_;
  PairBuckets buckets_;
  AnimalBits columns_, flagged_, below_;
  std::vector<u32> rowbuf_;
  std::vector<int> lower_;
  long long ncolbytes_ = 0, nlowbytes_ = 0;
  std::size_t above_;  // cands[above_..] are the candidates above the row at hand
};

// Lists the closure of the pairs of the candidate animals `cands` (ascending; cand_of gives
// each animal's candidate number, 0 for none). False when the lists and the values of the
// entries into lower rows (bytes_per_value each) would take more than max_listing_bytes.
bool list_pairs(Listing& L, const std::vector<int>& cands, const std::vector<int>& cand_of, long long bytes_per_value) {
  L.R = cands.back();
  const std::size_t uR = static_cast<std::size_t>(L.R);
  L.rowbegin.assign(uR + 1, 0);
  L.lowbegin.assign(uR + 1, 0);
  L.lowbyte.assign(uR + 1, 0);
  L.diag_needed.assign(static_cast<std::size_t>(L.n) + 1, 0);
  RowLister lister(L, cands, cand_of);
  for (int r = L.R; r >= 1; --r)
    if (!lister.list_row(r, bytes_per_value)) return false;
  lister.finish();
  return true;
}

// Place of the candidate pair (i, j), 1 <= i <= j <= nC, in a packed upper triangle from 0.
inline long long tri_pos(long long i, long long j, long long nC) { return (i - 1) * nC - (i - 1) * (i - 2) / 2 + (j - i); }

inline u32 count_of_term(u32 t) {
  const u64 c = 1 + static_cast<u64>(t & count_cap);
  return (t & needs_memo) | (c > count_cap ? count_cap : static_cast<u32>(c));
}

// Row r of the listing, ascending, into `row`.
void read_row(Listing& L, int r, std::vector<u32>& row) {
  row.clear();
  const u8* in = L.colbytes.data() + L.rowbegin[static_cast<std::size_t>(r)];
  const u8* end = L.colbytes.data() + L.rowbegin[static_cast<std::size_t>(r) - 1];
  u32 c = static_cast<u32>(r);
  while (in < end) {
    const u64 v = get_varint(in);
    c += static_cast<u32>(v >> 1);
    row.push_back(c | (v & 1 ? entered : 0));
  }
}

// Computes the listed pairs from the lowest row up: the value of every candidate pair goes to
// its place in `value` (with Counts its evaluation count to `count`), and the value of every
// listed pair of the memo range into the memo table. Returns the largest count of a candidate
// pair (with Counts).
template <bool Counts>
u32 compute_pairs(Listing& L, const std::vector<int>& cands, const std::vector<int>& cand_of, int nC, float* value,
                  u32* count) {
  const int N = L.N, R = L.R;
  const std::size_t uR = static_cast<std::size_t>(R);
  auto& memo = nrmmem.xnumrelmatHold;

  // The animals whose (a, a) is listed outside the memo range with both parents known, grouped
  // by the row of their parents' pair, the smaller parent.
  std::vector<int> pairstart(uR + 2, 0);
  for (std::size_t x = 1; x <= uR; ++x) {
    const Parents px = L.par[x];
    if (L.diag_needed[x] && static_cast<int>(x) > N && px.s > 0 && px.d > 0)
      ++pairstart[static_cast<std::size_t>(std::min(px.s, px.d)) + 1];
  }
  for (std::size_t r = 1; r <= uR; ++r) pairstart[r + 1] += pairstart[r];
  std::vector<int> pairanimal(static_cast<std::size_t>(pairstart[uR + 1]));
  {
    std::vector<int> fill(pairstart.begin(), pairstart.end() - 1);
    for (std::size_t x = 1; x <= uR; ++x) {
      const Parents px = L.par[x];
      if (L.diag_needed[x] && static_cast<int>(x) > N && px.s > 0 && px.d > 0)
        pairanimal[static_cast<std::size_t>(fill[static_cast<std::size_t>(std::min(px.s, px.d))]++)] = static_cast<int>(x);
    }
  }
  std::vector<float> parentvalue(uR + 1, 0.0f);
  std::vector<u32> parentcount(Counts ? uR + 1 : 0, 0);

  // Column c's values lie at lowbegin[c].. in the order of their rows; cursor[c] is the next.
  MappedArray<float> lowvalue(L.nlow, "node");
  MappedArray<u32> lowcount(Counts ? L.nlow : 0, "node");
  std::vector<long long> cursor(uR + 1, 0);
  for (std::size_t c = 1; c <= uR; ++c) cursor[c] = L.lowbegin[c];
  // The working row: the pairs (r, x) of the row being computed, and 0 for a missing animal.
  std::vector<float> w(uR + 1, 0.0f);
  std::vector<u32> wc(Counts ? uR + 1 : 0, 1);

  std::vector<u32> row;
  u32 largest = 0;
  std::size_t next_cand = 0;
  for (int r = 1; r <= R; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    {
      const u8* in = L.lowbytes.data() + L.lowbyte[ur];
      std::size_t x = 0;
      for (long long q = L.lowbegin[ur]; q < L.lowbegin[ur - 1]; ++q) {
        x += static_cast<std::size_t>(get_varint(in));
        w[x] = lowvalue(q);
        if constexpr (Counts) wc[x] = lowcount(q);
      }
    }
    if (r <= N) {
      w[ur] = memo(memo_pos(r, r, N));
      if constexpr (Counts) wc[ur] = 2;
    } else if (L.diag_needed[ur]) {
      const Parents pr = L.par[ur];
      if (pr.s > 0 && pr.d > 0) {
        w[ur] = static_cast<float>(1.0 + 0.5 * static_cast<double>(parentvalue[ur]));
        if constexpr (Counts) wc[ur] = count_of_term(parentcount[ur]);
      } else {
        w[ur] = 1.0f;
        if constexpr (Counts) wc[ur] = 2;
      }
    }
    read_row(L, r, row);
    for (const u32 e : row) {
      const std::size_t c = e & ~entered;
      const Parents pc = L.par[c];
      const std::size_t s = static_cast<std::size_t>(pc.s), d = static_cast<std::size_t>(pc.d);
      const float v = static_cast<float>(0.5 * (static_cast<double>(w[s]) + static_cast<double>(w[d])));
      w[c] = v;
      if (static_cast<int>(c) <= N) {
        memo(memo_pos(r, static_cast<long long>(c), N)) = v;
        if constexpr (Counts) wc[c] = 2 | needs_memo;
      } else if constexpr (Counts) {
        wc[c] = count_of_terms(wc[s], wc[d]);
      }
      if (e & entered) {
        long long& q = cursor[c];
        lowvalue(q) = v;
        if constexpr (Counts) lowcount(q) = wc[c];
        ++q;
      }
    }
    for (int q = pairstart[ur]; q < pairstart[ur + 1]; ++q) {
      const std::size_t x = static_cast<std::size_t>(pairanimal[static_cast<std::size_t>(q)]);
      const std::size_t hi = static_cast<std::size_t>(std::max(L.par[x].s, L.par[x].d));
      parentvalue[x] = w[hi];
      if constexpr (Counts) parentcount[x] = wc[hi];
    }
    if (const int i = cand_of[ur]; i != 0) {
      for (std::size_t k = next_cand; k < cands.size(); ++k) {
        const std::size_t a = static_cast<std::size_t>(cands[k]);
        const int j = cand_of[a];
        const long long pos = tri_pos(std::min(i, j), std::max(i, j), nC);
        value[pos] = w[a];
        if constexpr (Counts) {
          count[pos] = wc[a];
          largest = std::max(largest, wc[a] & count_cap);
        }
      }
      ++next_cand;
    }
  }
  return largest;
}

// Leaves the memo as prepared again: the listed pairs of the memo range not yet known.
void forget_memo_pairs(Listing& L) {
  std::vector<u32> row;
  for (int r = 1; r <= std::min(L.N, L.R); ++r) {
    read_row(L, r, row);
    for (const u32 e : row) {
      const long long c = e & ~entered;
      if (c <= L.N) nrmmem.xnumrelmatHold(memo_pos(r, c, L.N)) = -9.0f;
    }
  }
}

}  // namespace

struct CandidatePairRelationships::Impl {
  Mode mode = Mode::Recursion;
  int nC = 0;
  long long limit = 0;
  long long recursed = 0;
  std::vector<int> animal;  // 1..nC
  std::unique_ptr<float[]> value;
  std::unique_ptr<u32[]> count;
};

CandidatePairRelationships::CandidatePairRelationships() : impl_(std::make_unique<Impl>()) {
  Impl& z = *impl_;
  const auto& c = common;
  const auto& m = nrmmem;
  const int n = c.nAnimals;
  z.nC = c.nCands;
  z.limit = m.RecursionLimit;
  z.animal.assign(static_cast<std::size_t>(z.nC) + 1, 0);
  for (int k = 1; k <= z.nC; ++k) z.animal[static_cast<std::size_t>(k)] = k <= c.nMaleCands ? c.mcand(k) : c.fcand(k - c.nMaleCands);
  if (z.nC < 1 || n < 1) return;

  // The listing needs parents numbered before their progeny, candidates that are distinct
  // animals, and the memo's diagonal known.
  std::vector<int> cand_of(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 1; k <= z.nC; ++k) {
    const int a = z.animal[static_cast<std::size_t>(k)];
    if (a < 1 || a > n || cand_of[static_cast<std::size_t>(a)] != 0) return;
    cand_of[static_cast<std::size_t>(a)] = k;
  }
  Listing L;
  L.n = n;
  L.N = m.nNRMmem > 0 ? m.nNRMmem : 0;
  L.par.resize(static_cast<std::size_t>(n) + 1, Parents{0, 0});
  for (int i = 1; i <= n; ++i) {
    const int s = c.seqsireFewGens(i), d = c.seqdamFewGens(i);
    if (s < 0 || d < 0 || s >= i || d >= i) return;
    L.par[static_cast<std::size_t>(i)] = Parents{s, d};
  }
  for (int x = 1; x <= std::min(L.N, n); ++x)
    if (!(m.xnumrelmatHold(memo_pos(x, x, L.N)) > -1.0f)) return;

  // No pair of candidates of heights h1, h2 in the truncated pedigree (founders 0) takes more
  // than 2^(h1 + h2 + 2) - 1 evaluations with the memo entries known.
  std::vector<int> height(static_cast<std::size_t>(n) + 1, 0);
  int top = 0;
  for (std::size_t i = 1; i <= static_cast<std::size_t>(n); ++i) {
    const Parents p = L.par[i];
    if (p.s > 0 || p.d > 0) height[i] = 1 + std::max(p.s > 0 ? height[static_cast<std::size_t>(p.s)] : 0, p.d > 0 ? height[static_cast<std::size_t>(p.d)] : 0);
  }
  for (int k = 1; k <= z.nC; ++k) top = std::max(top, height[static_cast<std::size_t>(z.animal[static_cast<std::size_t>(k)])]);
  const long long bound = 2 * top + 2 < 62 ? (1LL << (2 * top + 2)) - 1 : -1;  // -1: none that helps

  std::vector<int> cands(z.animal.begin() + 1, z.animal.end());
  std::sort(cands.begin(), cands.end());
  const bool surely = bound >= 0 && bound <= z.limit;
  if (!list_pairs(L, cands, cand_of, surely ? 4 : 8)) return;
  // Every count within the budget however many memo entries a pair is the first to need.
  const bool counts = !(surely && bound + 2 * L.memo_pairs <= z.limit);
  if (counts && L.rowbegin[0] + L.nlowbytes + 8 * L.nlow > max_listing_bytes) return;

  const long long cells = static_cast<long long>(z.nC) * (z.nC + 1) / 2;
  // Without room for the values the recursion takes every pair, as it would have anyway.
  z.value.reset(new (std::nothrow) float[static_cast<std::size_t>(cells)]);
  if (counts) z.count.reset(new (std::nothrow) u32[static_cast<std::size_t>(cells)]);
  if (!z.value || (counts && !z.count)) {
    z.value.reset();
    z.count.reset();
    return;
  }
  if (counts) {
    const u32 largest = compute_pairs<true>(L, cands, cand_of, z.nC, z.value.get(), z.count.get());
    if (largest < count_cap && static_cast<long long>(largest) + 2 * L.memo_pairs <= z.limit) {
      z.mode = Mode::Listed;
      z.count.reset();
    } else {
      z.mode = Mode::Budgeted;
      forget_memo_pairs(L);
    }
  } else {
    compute_pairs<false>(L, cands, cand_of, z.nC, z.value.get(), nullptr);
    z.mode = Mode::Listed;
  }
}

CandidatePairRelationships::~CandidatePairRelationships() = default;

CandidatePairRelationships::Mode CandidatePairRelationships::mode() const { return impl_->mode; }

long long CandidatePairRelationships::left_to_recursion() const { return impl_->recursed; }

float CandidatePairRelationships::operator()(int i, int j) {
  Impl& z = *impl_;
  if (z.mode != Mode::Recursion) {
    const long long pos = tri_pos(i, j, z.nC);
    if (z.mode == Mode::Listed) return z.value[static_cast<std::size_t>(pos)];
    const u32 t = z.count[static_cast<std::size_t>(pos)];
    if (!(t & needs_memo) && t < count_cap && static_cast<long long>(t) <= z.limit) {
      nrmmem.nRecursion = t;
      return z.value[static_cast<std::size_t>(pos)];
    }
  }
  ++z.recursed;
  nrmmem.nRecursion = 0;
  return xnumrelmat(z.animal[static_cast<std::size_t>(i)], z.animal[static_cast<std::size_t>(j)]);
}

}  // namespace kv
