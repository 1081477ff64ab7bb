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
#include <string>
#include <utility>
#include <vector>

#include "mate_selection/host_interface/state/commonbits.hpp"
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
inline std::uint64_t add_cost(std::uint64_t a, std::uint64_t b) { return a + b > cost_cap ? cost_cap : a + b; }

// The recursion, with its calls kept on a stack of its own, so that any depth of pedigree is
// safe. A call of the plain routine (`mem` 0) or of the memoised one (`mem` 1) that cannot be
// answered at once becomes a frame; its terms are the calls of the same routine on
// (sire(a), dam(a)) when a = b, else on (lo, sire(hi)) and then (lo, dam(hi)).
struct Frame {
  int a, b;
  bool mem;
  std::uint8_t terms;      // terms asked for so far
  float t1;                // the first term
  std::uint64_t total;     // plain routine: evaluations a repeat would spend
  long long cuts_before;   // plain routine: nCutShort when the frame began
  std::uint64_t key;       // plain routine: pair-cache key to keep the result under, 0 = none
  long long memo_k;        // memoised routine: position to store the result at, 0 = none
};
std::vector<Frame> frames;

// Result of a call answered at once (or of a finished frame): its value and, for the plain
// routine, the evaluations a repeat would spend.
struct Answer {
  float value;
  std::uint64_t cost;
};

// Starts a call: true with the answer when it needs no terms, false after pushing its frame.
bool begin_mem(int a, int b, Answer& out) {
  auto& m = nrmmem;
  m.nRecursion += 1;
  out = {0.0f, 2};
  if (a == 0 || b == 0 || m.nRecursion > m.RecursionLimit) {
    if (m.nRecursion > m.RecursionLimit) m.nCutShort += 1;
    return true;
  }
  const int lo = a < b ? a : b, hi = a < b ? b : a;
  long long k = 0;
  // A pair that leaves the memo range (only with parents numbered after their progeny) is
  // computed without the table.
  if (lo >= 1 && hi <= m.nNRMmem) {
    k = memo_pos(lo, hi, m.nNRMmem);
    const float entry = m.xnumrelmatHold(k);
    if (entry > -1.0f) {
      out.value = entry;
      return true;
    }
  }
  frames.push_back(Frame{a, b, true, 0, 0.0f, 0, 0, 0, k});
  return false;
}

bool begin_rel(int a, int b, bool top, Answer& out) {
  auto& m = nrmmem;
  out = {0.0f, 1};
  if (a == 0 || b == 0) {
    m.nRecursion += 1;
    if (m.nRecursion > m.RecursionLimit) m.nCutShort += 1;
    return true;
  }
  if (a <= m.nNRMmem && b <= m.nNRMmem) {
    m.nRecursion += 1;
    if (m.nRecursion > m.RecursionLimit) {
      m.nCutShort += 1;
      return true;
    }
    // Once the memo entry is known, a repeat costs these two evaluations.
    return begin_mem(a, b, out);
  }
  const int lo = a < b ? a : b, hi = a < b ? b : a;
  std::uint64_t key = 0;
  if (pair_cache_on) {
    key = pair_cache.key_of(lo, hi);
    if (const auto* e = pair_cache.find(key)) {
      if (m.nRecursion + static_cast<long long>(e->cost) <= m.RecursionLimit) {
        m.nRecursion += e->cost;
        out = {e->value, e->cost};
        return true;
      }
    }
  }
  m.nRecursion += 1;
  if (m.nRecursion > m.RecursionLimit) {
    m.nCutShort += 1;
    return true;
  }
  // A candidate pair is asked for once: not worth keeping.
  frames.push_back(Frame{a, b, false, 0, 0.0f, 1, m.nCutShort, top ? 0 : key, 0});
  return false;
}

float run(int a, int b, bool mem) {
  const auto& c = common;
  Answer ans;
  frames.clear();
  if (mem ? begin_mem(a, b, ans) : begin_rel(a, b, true, ans)) return ans.value;
  bool answered = false;  // `ans` holds the result of the top frame's last term
  for (;;) {
    Frame& f = frames.back();
    if (answered) {
      if (!f.mem) f.total = add_cost(f.total, ans.cost);
      if (f.a != f.b && f.terms == 1) {
        f.t1 = ans.value;
      } else {
        // All terms in: the frame's own result.
        const float r = f.a == f.b ? static_cast<float>(1.0 + 0.5 * static_cast<double>(ans.value))
                                   : static_cast<float>(0.5 * (static_cast<double>(f.t1) + static_cast<double>(ans.value)));
        if (f.mem) {
          // A result completed while the budget ran out is stored as computed.
          if (f.memo_k > 0) nrmmem.xnumrelmatHold(f.memo_k) = r;
          ans = {r, 2};
        } else {
          if (f.key != 0 && nrmmem.nCutShort == f.cuts_before)
            pair_cache.insert(f.key, r, static_cast<std::uint32_t>(f.total));
          ans = {r, f.total};
        }
        frames.pop_back();
        if (frames.empty()) return r;
        continue;  // answered stays true: the result goes to the frame below
      }
    }
    // The next term of the top frame.
    int x, y;
    if (f.a == f.b) {
      x = c.seqsireFewGens(f.a);
      y = c.seqdamFewGens(f.a);
    } else {
      const int lo = f.a < f.b ? f.a : f.b, hi = f.a < f.b ? f.b : f.a;
      x = lo;
      y = f.terms == 0 ? c.seqsireFewGens(hi) : c.seqdamFewGens(hi);
    }
    f.terms += 1;
    const bool mem_term = f.mem;  // `f` may move when a frame is pushed
    answered = mem_term ? begin_mem(x, y, ans) : begin_rel(x, y, false, ans);
  }
}

}  // namespace

namespace {

// With parents numbered after their progeny the recursion still ends unless some animal is
// among its own ancestors: the parent links, followed from every animal, must not come back
// to an animal on the way. A stack of its own keeps any depth safe.
void stop_on_pedigree_loop() {
  const auto& c = common;
  const int n = c.nAnimals;
  std::vector<std::uint8_t> state(static_cast<std::size_t>(n) + 1, 0);  // 1 on the way, 2 done
  std::vector<std::pair<int, int>> path;                                  // animal, parents taken
  for (int start = 1; start <= n; ++start) {
    if (state[static_cast<std::size_t>(start)] != 0) continue;
    state[static_cast<std::size_t>(start)] = 1;
    path.emplace_back(start, 0);
    while (!path.empty()) {
      auto& [x, taken] = path.back();
      if (taken == 2) {
        state[static_cast<std::size_t>(x)] = 2;
        path.pop_back();
        continue;
      }
      const int p = taken == 0 ? c.seqsireFewGens(x) : c.seqdamFewGens(x);
      ++taken;
      if (p < 1 || p > n) continue;
      if (state[static_cast<std::size_t>(p)] == 1)
        fatal("Pedigree loop: animal " + std::to_string(p) + " is among its own ancestors - Stopping now.");
      if (state[static_cast<std::size_t>(p)] == 0) {
        state[static_cast<std::size_t>(p)] = 1;
        path.emplace_back(p, 0);
      }
    }
  }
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
  if (!ordered) stop_on_pedigree_loop();
  pair_cache_on = ordered;
  if (ordered) pair_cache.reset(common.nAnimals);
}

void free_relationship_memo() {
  nrmmem.xnumrelmatHold.deallocate();
  pair_cache.release();
  pair_cache_on = false;
}

float xnumrelmat(int a, int b) { return run(a, b, false); }

float xnumrelmat_mem(int a, int b) { return run(a, b, true); }

}  // namespace kv
