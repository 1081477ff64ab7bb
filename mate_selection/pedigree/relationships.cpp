// Truncated pedigree, Mendelian sampling terms, and the recursive relationship of two animals on
// the truncated pedigree with its memo table of the oldest animals and its evaluation budget.
//
// Beside the memo table, pairs outside the memo range that were computed without any cut-off
// are kept in a pair cache with their value and the number of evaluations a repeated
// computation would spend (by then every memo entry below them is known). A hit adds that
// number to the evaluation count and is used only when the budget would not run out within
// it, so values, counts, cut-offs and memo contents are exactly those of the plain recursion.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "mate_selection/commonbits.hpp"
#include "mate_selection/pedigree/nrmmemory.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "runtime/fatal.hpp"

namespace kv {

void fillseqfewgens(int nGens) {
  auto& c = common;
  const int n = c.nAnimals;
  c.seqsireFewGens.fill(0);
  c.seqdamFewGens.fill(0);
  Array1<unsigned char> InWindow{"InWindow"};
  InWindow.allocate(0, n);
  for (int k = 1; k <= c.nMaleCands; ++k) InWindow(c.mcand(k)) = 1;
  for (int k = 1; k <= c.nFemaleCands; ++k) InWindow(c.fcand(k)) = 1;
  // A pass that marks nothing new leaves the marks as they were, and so would every later
  // pass: the window is complete.
  for (int g = 1; g <= nGens; ++g) {
    bool grew = false;
    for (int i = 1; i <= n; ++i) {
      if (InWindow(i)) {
        for (const int p : {c.seqsire(i), c.seqdam(i)}) {
          if (p != 0 && !InWindow(p)) {
            InWindow(p) = 1;
            grew = true;
          }
        }
      }
    }
    if (!grew) break;
  }
  for (int i = 1; i <= n; ++i) {
    if (InWindow(i)) {
      c.seqsireFewGens(i) = c.seqsire(i);
      c.seqdamFewGens(i) = c.seqdam(i);
    }
  }

  // Progeny lists: a counting pass and a placing pass (sire part first, then dam part).
  c.nProg.fill(0);
  Array1<int> nAsSire{"nAsSire"};
  nAsSire.allocate(0, n);
  for (int i = 1; i <= n; ++i) {
    c.nProg(c.seqsireFewGens(i)) += 1;
    c.nProg(c.seqdamFewGens(i)) += 1;
    nAsSire(c.seqsireFewGens(i)) += 1;
  }
  c.ProgPoint.fill(0);
  Array1<int> nextSire{"nextSire"}, nextDam{"nextDam"};
  nextSire.allocate_nofill(0, n);
  nextDam.allocate_nofill(0, n);
  long long pos = 1;
  for (int p = 1; p <= n; ++p) {
    if (c.nProg(p) > 0) {
      c.ProgPoint(p) = static_cast<int>(pos);
      nextSire(p) = static_cast<int>(pos);
      nextDam(p) = static_cast<int>(pos + nAsSire(p));
      pos += c.nProg(p);
    }
  }
  for (int j = 1; j <= n; ++j) {
    const int s = c.seqsireFewGens(j), d = c.seqdamFewGens(j);
    if (s > 0) c.ProgVector(nextSire(s)++) = j;
    if (d > 0) c.ProgVector(nextDam(d)++) = j;
  }
}

// Formed in double precision, stored as 4-byte reals.
void fill_mendelian_terms() {
  auto& c = common;
  for (int i = 1; i <= c.nAnimals; ++i) {
    const int s = c.seqsireFewGens(i), m = c.seqdamFewGens(i);
    if (s == 0 && m == 0) {
      c.d(i) = 1.0f;
    } else if (s == 0 || m == 0) {
      const int p = s != 0 ? s : m;
      c.d(i) = static_cast<float>(0.75 - 0.25 * (static_cast<double>(c.diag(p)) - 1.0));
    } else {
      c.d(i) = static_cast<float>(0.5 - 0.25 * (static_cast<double>(c.diag(s)) + static_cast<double>(c.diag(m)) - 2.0));
    }
  }
}

namespace {

// Position of the pair (lo, hi), 1 <= lo <= hi <= N, in the packed upper triangle.
inline long long memo_pos(long long lo, long long hi, long long N) { return (lo - 1) * N - lo * (lo - 1) / 2 + hi; }

// Cache of pairs outside the memo range: open addressing over 64-bit keys.
struct PairCache {
  struct Entry {
    std::uint64_t key;
    float value;
    std::uint32_t cost;
  };
  std::vector<Entry> slots;
  std::size_t used = 0;
  std::size_t mask = 0;
  std::uint64_t width = 1;
  static constexpr std::size_t max_slots = std::size_t{1} << 25;

  void reset(int nAnimals) {
    slots.assign(std::size_t{1} << 16, Entry{0, 0.0f, 0});
    mask = slots.size() - 1;
    used = 0;
    width = static_cast<std::uint64_t>(nAnimals) + 1;
  }
  void release() {
    std::vector<Entry>().swap(slots);
    used = 0;
  }
  std::uint64_t key_of(int lo, int hi) const {
    return static_cast<std::uint64_t>(lo) * width + static_cast<std::uint64_t>(hi) + 1;
  }
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & mask;
  }
  const Entry* find(std::uint64_t key) const {
    if (slots.empty()) return nullptr;
    for (std::size_t h = home(key);; h = (h + 1) & mask) {
      if (slots[h].key == key) return &slots[h];
      if (slots[h].key == 0) return nullptr;
    }
  }
  void insert(std::uint64_t key, float value, std::uint32_t cost) {
    if (slots.empty()) return;
    if (2 * (used + 1) > slots.size()) {
      if (slots.size() >= max_slots) {
        // Full: start afresh, keeping the pairs of the candidates now being computed.
        std::fill(slots.begin(), slots.end(), Entry{0, 0.0f, 0});
        used = 0;
      } else {
        std::vector<Entry> old;
        old.swap(slots);
        slots.assign(old.size() * 2, Entry{0, 0.0f, 0});
        mask = slots.size() - 1;
        for (const Entry& e : old)
          if (e.key != 0) place(e);
      }
    }
    if (place(Entry{key, value, cost})) ++used;
  }

 private:
  // True when the key was not there before.
  bool place(const Entry& e) {
    std::size_t h = home(e.key);
    while (slots[h].key != 0 && slots[h].key != e.key) h = (h + 1) & mask;
    const bool fresh = slots[h].key == 0;
    slots[h] = e;
    return fresh;
  }
};

PairCache pair_cache;
bool pair_cache_on = false;

constexpr std::uint64_t cost_cap = 0xFFFFFFFFull;

// Depth of the recursion: each level takes one parent step from one of the two animals, so with
// parents numbered before their progeny it stays below twice the longest line of descent in
// the window (a few hundred steps in real pedigrees). Only a pedigree loop drives it further,
// and the stack would not hold it.
constexpr int max_depth = 2000;
int depth = 0;
struct Deeper {
  Deeper() {
    if (++depth > max_depth) {
      depth = 0;
      fatal("Pedigree loop: the relationship recursion went beyond 2000 parent steps - Stopping now.");
    }
  }
  ~Deeper() { --depth; }
};
inline std::uint64_t add_cost(std::uint64_t a, std::uint64_t b) { return a + b > cost_cap ? cost_cap : a + b; }

float rel(int a, int b, std::uint64_t& cost);
float rel_mem(int a, int b);

// The body shared by both routines: a = b, a < b or b < a, the sire term first. `Rec` is the
// routine the terms go through.
template <class Rec>
inline float expand(int a, int b, Rec&& rec) {
  const auto& c = common;
  if (a == b) return static_cast<float>(1.0 + 0.5 * static_cast<double>(rec(c.seqsireFewGens(a), c.seqdamFewGens(a))));
  const int lo = a < b ? a : b, hi = a < b ? b : a;
  const double t1 = rec(lo, c.seqsireFewGens(hi));
  const double t2 = rec(lo, c.seqdamFewGens(hi));
  return static_cast<float>(0.5 * (t1 + t2));
}

// Relationship on the truncated pedigree; `cost` receives the evaluations a repeated
// computation of this pair would spend once every memo entry below it is known.
float rel(int a, int b, std::uint64_t& cost) {
  auto& m = nrmmem;
  const bool top = depth == 0;  // a candidate pair: asked for once, not worth keeping
  cost = 1;
  if (a == 0 || b == 0) {
    m.nRecursion += 1;
    if (m.nRecursion > m.RecursionLimit) m.nCutShort += 1;
    return 0.0f;
  }
  if (a <= m.nNRMmem && b <= m.nNRMmem) {
    m.nRecursion += 1;
    if (m.nRecursion > m.RecursionLimit) {
      m.nCutShort += 1;
      return 0.0f;
    }
    cost = 2;
    return rel_mem(a, b);
  }
  const int lo = a < b ? a : b, hi = a < b ? b : a;
  std::uint64_t key = 0;
  if (pair_cache_on) {
    key = pair_cache.key_of(lo, hi);
    if (const auto* e = pair_cache.find(key)) {
      if (m.nRecursion + static_cast<long long>(e->cost) <= m.RecursionLimit) {
        m.nRecursion += e->cost;
        cost = e->cost;
        return e->value;
      }
    }
  }
  m.nRecursion += 1;
  if (m.nRecursion > m.RecursionLimit) {
    m.nCutShort += 1;
    return 0.0f;
  }
  const long long cuts_before = m.nCutShort;
  std::uint64_t total = 1;
  const Deeper deeper;
  const float r = expand(a, b, [&](int x, int y) {
    std::uint64_t sub = 0;
    const float v = rel(x, y, sub);
    total = add_cost(total, sub);
    return v;
  });
  cost = total;
  if (pair_cache_on && !top && m.nCutShort == cuts_before) pair_cache.insert(key, r, static_cast<std::uint32_t>(total));
  return r;
}

// Memoised relationship of two animals of the memo range (the evaluation is counted by the
// caller's entry and once more here). Pairs that leave the memo range (only possible when
// parents are numbered after their progeny) are computed without the table.
float rel_mem(int a, int b) {
  auto& m = nrmmem;
  m.nRecursion += 1;
  if (a == 0 || b == 0 || m.nRecursion > m.RecursionLimit) {
    if (m.nRecursion > m.RecursionLimit) m.nCutShort += 1;
    return 0.0f;
  }
  const int lo = a < b ? a : b, hi = a < b ? b : a;
  const Deeper deeper;
  if (lo < 1 || hi > m.nNRMmem) return expand(a, b, [](int x, int y) { return rel_mem(x, y); });
  float& entry = m.xnumrelmatHold(memo_pos(lo, hi, m.nNRMmem));
  if (entry > -1.0f) return entry;
  const float r = expand(a, b, [](int x, int y) { return rel_mem(x, y); });
  // The recursion below never resizes the table, so the reference stays valid.
  entry = r;
  return r;
}

}  // namespace

void create_relationship_memo() {
  auto& m = nrmmem;
  const long long N = m.nNRMmem > 0 ? m.nNRMmem : 0;
  m.xnumrelmatHold.allocate_nofill(1, N * (N + 1) / 2);
  m.xnumrelmatHold.fill(-9.0f);
  for (long long i = 1; i <= N; ++i) m.xnumrelmatHold(memo_pos(i, i, N)) = common.diag(i);
  // The cache relies on every pair below a memo pair staying in the memo range, which holds
  // when parents are numbered before their progeny in the truncated pedigree.
  bool ordered = true;
  for (int i = 1; i <= common.nAnimals && ordered; ++i)
    ordered = common.seqsireFewGens(i) < i && common.seqdamFewGens(i) < i;
  pair_cache_on = ordered;
  if (ordered) pair_cache.reset(common.nAnimals);
}

void free_relationship_memo() {
  nrmmem.xnumrelmatHold.deallocate();
  pair_cache.release();
  pair_cache_on = false;
}

float xnumrelmat(int a, int b) {
  std::uint64_t cost = 0;
  return rel(a, b, cost);
}

float xnumrelmat_mem(int a, int b) { return rel_mem(a, b); }

}  // namespace kv
