// Allocation of sires to dams: the pairing keys rank the sire slots; with mating groups every
// mating goes to the first dam slot that the permissions, the group-pair targets and the
// natural-mating rule allow, relaxed step by step at a penalty when nothing fits.
#include <algorithm>

#include "mate_selection/host_interface/state/console.hpp"
#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "runtime/fatal.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {

namespace {

template <class T>
inline T* sized(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

[[noreturn]] void bad_uses(const char* what, long long slots, long long wanted) {
  FreeRecord r;
  r << what << slots << wanted;
  fatal(r.str().substr(1));
}

// The group branch. Whether a slot fits depends on its female group only, so the first
// fitting slot of a scan is the earliest, over the groups that fit, of each group's first
// free slot. Dam slots are held per female group in slot order: during an attempt a group's
// slots are taken in scan order (a count says which), and for the repair passes a "next
// untaken" chain with path halving finds the first free slot at or after any position.
class GroupAllocator {
 public:
  GroupAllocator() : c_(common), w_(opt_work) {}

  void run() {
    M_ = c_.Matings;
    ngm_ = c_.nGroupsMale;
    ngf_ = c_.nGroupsFemale;
    prepare();
    int s = 0;
    if (c_.NatMatingUsed == 0) {
      begin_attempt(0);
      for (int j = 1; j <= M_; ++j) {
        c_.Selsire(j) = w_.SireList[c_.nrank(j)];
        const int q = first_fit(j, true, true);
        if (q > 0) place(j, q);
      }
      return;
    }
    int reached = 0;
    for (;;) {
      begin_attempt(s);
      bool failed = false;
      reached = M_;
      for (int j = 1; j <= M_; ++j) {
        c_.Selsire(j) = w_.SireList[c_.nrank(j)];
        const int q = first_fit(j, true, true);
        if (q == 0) {
          failed = true;
          reached = j;
          break;
        }
        place(j, q);
      }
      if (!failed) return;
      ++s;
      if (s >= M_) break;
    }
    for (int j = reached + 1; j <= M_; ++j) c_.Selsire(j) = w_.SireList[c_.nrank(j)];
    begin_repair();
    int left = repair_pass(true, true);
    if (left > 0) left = repair_pass(true, false);
    if (left > 0) {
      c_.MatingPenalty = -1000.0 * left;
      left = repair_pass(false, true);
    }
    if (left > 0) left = repair_pass(false, false);
    if (left > 0) {
      console_append(FreeRecord());
      FreeRecord r;
      r << "Dams cannot be found" << left;
      console_append(r);
      write_error_message("Dams cannot be found");
      stop("Dams cannot be found");
    }
  }

 private:
  int gm(int i) const { return c_.GroupBelongMale(i); }
  int& placed(int mg, int dg) { return w_.GrpGrpPlaced[mg + (ngm_ + 1) * static_cast<size_t>(dg)]; }
  int target(int mg, int dg) const { return w_.GrpGrpTarget[mg + (ngm_ + 1) * static_cast<size_t>(dg)]; }
  int& permit2(int i, int k) { return c_.MatePermit2(i, k); }

  void prepare() {
    const size_t cells = static_cast<size_t>(ngm_ + 1) * (ngf_ + 1);
    sized(w_.GrpGrpPlaced, cells);
    int* tg = sized(w_.GrpGrpTarget, cells);
    for (int dg = 0; dg <= ngf_; ++dg)
      for (int mg = 0; mg <= ngm_; ++mg)
        tg[mg + (ngm_ + 1) * static_cast<size_t>(dg)] =
            (mg >= 1 && dg >= 1) ? c_.GrpGrpTargetMatings(mg, dg) : 0;
    int* dgp = sized(w_.DamGroup, M_ + 1);
    sized(w_.DamTaken, M_ + 1);
    sized(w_.NatMaleFree, c_.nMaleCands + 1);
    // Slots grouped by female group (group 0 included), each group in slot order.
    int* start = sized(w_.slotStart, ngf_ + 2);
    std::fill(start, start + ngf_ + 2, 0);
    for (int q = 1; q <= M_; ++q) {
      const int g = c_.GroupBelongFemale(w_.DamList[q]);
      if (g < 0 || g > ngf_) {
        FreeRecord r;
        r << "Female group out of range in findmates:" << g;
        fatal(r.str().substr(1));
      }
      dgp[q] = g;
      ++start[g + 1];
    }
    for (int g = 1; g <= ngf_ + 1; ++g) start[g] += start[g - 1];
    int* pos = sized(w_.slotPos, M_ + 1);
    sized(w_.slotNext, M_ + ngf_ + 2);
    sized(w_.slotFirst, ngf_ + 1);
    sized(w_.slotTaken, ngf_ + 1);
    int* cur = sized(w_.slotCursor, ngf_ + 1);
    for (int g = 0; g <= ngf_; ++g) cur[g] = start[g];
    for (int q = 1; q <= M_; ++q) pos[cur[dgp[q]]++] = q;
    for (int i = 1; i <= c_.nMaleCands; ++i) {
      const int g = gm(i);
      if (g < 0 || g > ngm_) {
        FreeRecord r;
        r << "Male group out of range in findmates:" << g;
        fatal(r.str().substr(1));
      }
    }
  }

  void begin_attempt(int s) {
    std::fill(w_.DamTaken.begin(), w_.DamTaken.begin() + M_ + 1, 0);
    std::fill(w_.NatMaleFree.begin(), w_.NatMaleFree.begin() + c_.nMaleCands + 1, 1);
    for (int j = 1; j <= M_; ++j) c_.Selsire(j) = c_.Seldam(j) = 0;
    for (int i = 1; i <= c_.nMaleCands; ++i) {
      const int g = gm(i);
      permit2(i, 0) = 0;
      for (int k = 1; k <= ngf_; ++k) permit2(i, k) = g >= 1 ? c_.MatePermit(g, k) : 0;
    }
    std::fill(w_.GrpGrpPlaced.begin(), w_.GrpGrpPlaced.begin() + static_cast<size_t>(ngm_ + 1) * (ngf_ + 1), 0);
    // Within an attempt every mating placed in a group takes that group's first free slot in
    // scan order, so each group's slots go in scan order and a count per group says which.
    std::fill(w_.slotTaken.begin(), w_.slotTaken.begin() + ngf_ + 1, 0);
    rotated_ = true;
    begin_scan(s);
  }

  // The repair passes scan from slot 1 on the slots the last attempt left: each group's
  // chain has entries start[g]..start[g+1]-1 plus one end marker, stored at index entry + g
  // so that every group has its own end; a taken entry points to the next one.
  void begin_repair() {
    const int* start = w_.slotStart.data();
    const int* pos = w_.slotPos.data();
    int* next = w_.slotNext.data();
    for (int g = 0; g <= ngf_; ++g) {
      for (int e = start[g]; e < start[g + 1]; ++e) next[e + g] = w_.DamTaken[pos[e]] ? e + g + 1 : e + g;
      next[start[g + 1] + g] = start[g + 1] + g;
    }
    rotated_ = false;
    begin_scan(0);
  }

  // Scans start after slot s and wrap round.
  void begin_scan(int s) {
    s_ = s;
    const int* start = w_.slotStart.data();
    const int* pos = w_.slotPos.data();
    for (int g = 0; g <= ngf_; ++g)
      w_.slotFirst[g] = static_cast<int>(std::upper_bound(pos + start[g], pos + start[g + 1], s) - pos);
  }

  int find(int x) {
    int* next = w_.slotNext.data();
    while (next[x] != x) {
      next[x] = next[next[x]];
      x = next[x];
    }
    return x;
  }

  // First untaken slot of group g in scan order, 0 if none; order = its place in the scan,
  // entry = its place in the group's run.
  int first_free(int g, int& order, int& entry) {
    const int* start = w_.slotStart.data();
    const int* pos = w_.slotPos.data();
    const int lo = start[g], hi = start[g + 1];
    if (lo == hi) return 0;
    if (rotated_) {
      const int t = w_.slotTaken[g];
      if (t >= hi - lo) return 0;
      int e = w_.slotFirst[g] + t;
      if (e >= hi) e -= hi - lo;
      const int q = pos[e];
      order = q > s_ ? q - s_ : q - s_ + M_;
      entry = e;
      return q;
    }
    int e = find(w_.slotFirst[g] + g) - g;
    if (e >= hi) {
      e = find(lo + g) - g;
      if (e >= w_.slotFirst[g]) return 0;
    }
    const int q = pos[e];
    order = q > s_ ? q - s_ : q - s_ + M_;
    entry = e;
    return q;
  }

  int first_fit(int j, bool needPermit, bool needTarget) {
    const int i = c_.Selsire(j);
    const int mg = gm(i);
    int best = 0, bestOrder = 0;
    for (int g = 0; g <= ngf_; ++g) {
      if (needPermit && (g == 0 || permit2(i, g) != 1)) continue;
      if (needTarget && !(placed(mg, g) < target(mg, g))) continue;
      int order = 0, entry = 0;
      const int q = first_free(g, order, entry);
      if (q > 0 && (best == 0 || order < bestOrder)) {
        best = q;
        bestOrder = order;
        bestEntry_ = entry;
      }
    }
    return best;
  }

  void place(int j, int q) {
    const int i = c_.Selsire(j);
    const int mg = gm(i);
    const int dg = w_.DamGroup[q];
    if (mg >= 1 && c_.NatMatingMale(mg) == 1 && w_.NatMaleFree[i] == 1) {
      for (int k = 1; k <= ngf_; ++k) permit2(i, k) = 0;
      permit2(i, dg) = 1;
      w_.NatMaleFree[i] = 0;
    }
    c_.Seldam(j) = w_.DamList[q];
    w_.DamTaken[q] = 1;
    placed(mg, dg) += 1;
    // Take the slot out of its group (first_fit found its entry).
    if (rotated_) {
      w_.slotTaken[dg] += 1;
    } else {
      const int e = bestEntry_;
      w_.slotNext[e + dg] = e + dg + 1;
    }
  }

  int repair_pass(bool needPermit, bool needTarget) {
    int left = 0;
    for (int j = 1; j <= M_; ++j) {
      if (c_.Seldam(j) > 0) continue;
      const int q = first_fit(j, needPermit, needTarget);
      if (q > 0) place(j, q);
    }
    for (int j = 1; j <= M_; ++j)
      if (c_.Seldam(j) <= 0) ++left;
    return left;
  }

  commonbits& c_;
  optimiser_work& w_;
  int M_ = 0, ngm_ = 0, ngf_ = 0, s_ = 0, bestEntry_ = 0;
  bool rotated_ = true;
};

}  // namespace

namespace {

constexpr unsigned long long kLow = 0xFFFFFFFFull;

// Larger keys first: the signed key turned into an unsigned key that sorts ascending.
inline unsigned long long order_key(int v) {
  return static_cast<unsigned long long>(~(static_cast<unsigned int>(v) ^ 0x80000000u)) << 32;
}

// Stable radix sort of (order key, slot) on the order key; the result ends in a.
void radix_sort(unsigned long long*& a, unsigned long long*& b, int n) {
  for (int shift = 32; shift < 64; shift += 8) {
    int count[257] = {0};
    for (int k = 0; k < n; ++k) ++count[((a[k] >> shift) & 0xFF) + 1];
    if (count[((a[0] >> shift) & 0xFF) + 1] == n) continue;  // one digit: order kept
    for (int d = 1; d <= 256; ++d) count[d] += count[d - 1];
    for (int k = 0; k < n; ++k) b[count[(a[k] >> shift) & 0xFF]++] = a[k];
    std::swap(a, b);
  }
}

// The members of a set of equal keys, m[k] = (position from 0, slot), followed through the
// passes. Where every other key is larger (or every other key smaller), a pass puts the
// members of a chain after (before) all the others of the chain, in their order.
void follow_bound_ties(int n, unsigned long long* m, int t, bool smallest, int* count, int* within) {
  for (int gap = n / 2; gap > 0; gap /= 2) {
    std::sort(m, m + t);
    if (smallest)
      for (int k = 0; k < t; ++k) ++within[static_cast<int>(m[k] >> 32) % gap];
    for (int k = 0; k < t; ++k) {
      const int r = static_cast<int>(m[k] >> 32) % gap;
      int place = count[r]++;
      if (smallest) place += (n - 1 - r) / gap + 1 - within[r];
      m[k] = (static_cast<unsigned long long>(r + gap * place) << 32) | (m[k] & kLow);
    }
    for (int k = 0; k < t; ++k) {
      const int r = static_cast<int>(m[k] >> 32) % gap;
      count[r] = within[r] = 0;
    }
  }
  // The last pass (gap 1) leaves them in position order.
}

}  // namespace

// Distinct keys have one non-increasing order, which a stable radix sort finds directly.
// With equal keys the exchange passes with a halving gap decide the order. Each pass swaps
// only unequal neighbours `gap` apart and ends when no such pair is out of order, so it
// leaves every chain of positions `gap` apart in non-increasing order with equal keys as they
// came: a stable sort of each chain. Equal keys at the largest or the smallest value (keys
// held at a bound) are followed alone; other equal keys take the stable sort of every chain.
void rank(int n, int m, GeneView values, GeneView idx) {
  auto& w = opt_work;
  (void)m;
  if (n < 1) return;
  unsigned long long* a = sized(w.rankA, static_cast<size_t>(n));
  unsigned long long* b = sized(w.rankB, static_cast<size_t>(n));
  unsigned long long* cur = sized(w.rankC, static_cast<size_t>(n));
  int* count = sized(w.rankCount, static_cast<size_t>(n));
  int* within = sized(w.rankWithin, static_cast<size_t>(n));
  int lo = values(1), hi = values(1);
  for (int j = 1; j <= n; ++j) {
    lo = std::min(lo, values(j));
    hi = std::max(hi, values(j));
  }
  // cur: the largest keys, then the smallest ones, in slot order (= position order).
  int mid = 0, nHi = 0, nLo = 0;
  for (int j = 1; j <= n; ++j) {
    const int v = values(j);
    if (v == hi) ++nHi;
  }
  for (int j = 1, kh = 0, kl = nHi; j <= n; ++j) {
    const int v = values(j);
    const unsigned long long e = static_cast<unsigned long long>(j - 1) << 32 | static_cast<unsigned int>(j);
    if (v == hi)
      cur[kh++] = e;
    else if (v == lo)
      cur[kl++] = e, ++nLo;
    else
      a[mid++] = order_key(v) | static_cast<unsigned int>(j);
  }
  bool ties = false;
  if (mid > 0) {
    radix_sort(a, b, mid);
    for (int k = 1; k < mid && !ties; ++k) ties = (a[k] >> 32) == (a[k - 1] >> 32);
  }
  if (!ties) {
    follow_bound_ties(n, cur, nHi, false, count, within);
    follow_bound_ties(n, cur + nHi, nLo, true, count, within);
    int j = 1;
    for (int k = 0; k < nHi; ++k) idx(j++) = static_cast<int>(cur[k] & kLow);
    for (int k = 0; k < mid; ++k) idx(j++) = static_cast<int>(a[k] & kLow);
    for (int k = nHi; k < nHi + nLo; ++k) idx(j++) = static_cast<int>(cur[k] & kLow);
    return;
  }
  // cur[p] = (order key, slot) at position p + 1. Insertion into each chain moves an entry
  // past those with a larger order key only, which is that stable sort.
  for (int j = 1; j <= n; ++j) cur[j - 1] = order_key(values(j)) | static_cast<unsigned int>(j);
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int p = gap; p < n; ++p) {
      const unsigned long long x = cur[p];
      const unsigned long long above = x | kLow;  // cur[q] > above: a larger order key
      int q = p;
      while (q >= gap && cur[q - gap] > above) {
        cur[q] = cur[q - gap];
        q -= gap;
      }
      cur[q] = x;
    }
  }
  for (int j = 1; j <= n; ++j) idx(j) = static_cast<int>(cur[j - 1] & kLow);
}

void getmaledoses(GeneView femaleUses) {
  auto& c = common;
  c.nMaleDoses = c.Matings;
  if (c.UseMOET != 0) {
    int n = 0;
    for (int f = 1; f <= c.nFemaleCands; ++f)
      if (femaleUses(f) > 0) ++n;
    c.nMaleDoses = n;
  }
}

void findmates(GeneView genes) {
  auto& c = common;
  auto& w = opt_work;
  const int M = c.Matings, nM = c.nMaleCands, nC = c.nCands;
  if (genes.size() < static_cast<long long>(nC) + M) bad_uses("Gene vector too short in findmates:", genes.size(), static_cast<long long>(nC) + M);
  for (int k = 1; k <= M; ++k) c.xmateallocate(k) = genes(nC + k);
  if (c.UseGroups != 0 && c.UseMOET != 0) stop("Not yet ready for MOETing");
  getmaledoses(genes.segment(nM, c.nFemaleCands));
  if (c.nMaleDoses > M) bad_uses("Male doses exceed the matings in findmates:", c.nMaleDoses, M);
  rank(c.nMaleDoses, M, GeneView(c.xmateallocate), GeneView(c.nrank));

  int* dams = sized(w.DamList, static_cast<size_t>(M) + 1);
  int* sires = sized(w.SireList, static_cast<size_t>(M) + 1);
  long long nd = 0, ns = 0;
  for (int f = 1; f <= c.nFemaleCands; ++f) {
    const int u = genes(nM + f);
    if (u > 0) {
      if (nd + u > M) bad_uses("Dam slots exceed the matings in findmates:", nd + u, M);
      for (int k = 0; k < u; ++k) dams[++nd] = f;
    }
  }
  for (int i = 1; i <= nM; ++i) {
    const int u = genes(i);
    if (u > 0) {
      if (ns + u > M) bad_uses("Sire slots exceed the matings in findmates:", ns + u, M);
      for (int k = 0; k < u; ++k) sires[++ns] = i;
    }
  }
  if (nd != M) bad_uses("Dam slots differ from the matings in findmates:", nd, M);
  const long long wantSires = (c.UseGroups == 0 && c.UseMOET != 0) ? c.nMaleDoses : M;
  if (ns != wantSires) bad_uses("Sire slots differ from the male uses needed in findmates:", ns, wantSires);

  for (int k = 1; k <= nC; ++k) c.nUSE(k) = 0;
  for (int j = 1; j <= M; ++j) c.Selsire(j) = c.Seldam(j) = 0;
  c.MatingPenalty = 0;

  if (c.UseGroups == 0 && c.UseMOET == 0) {
    for (int j = 1; j <= M; ++j) {
      c.Selsire(j) = sires[c.nrank(j)];
      c.Seldam(j) = dams[j];
    }
    for (int k = 1; k <= nC; ++k) c.nUSE(k) = genes(k);
    return;
  }
  if (c.UseGroups == 0) {
    int j = 1;
    for (int r = 1; r <= c.nMaleDoses && j <= M; ++r) {
      const int d = dams[j];
      const int u = genes(nM + d);
      if (u > 0) {
        const int s = sires[c.nrank(r)];
        for (int k = j; k <= j + u - 1 && k <= M; ++k) {
          c.Selsire(k) = s;
          c.Seldam(k) = dams[k];
        }
        j += u;
      }
    }
    for (int k = 1; k <= M; ++k) {
      if (c.Selsire(k) <= 0 || c.Seldam(k) <= 0) continue;
      c.nUSE(c.Selsire(k)) += 1;
      c.nUSE(nM + c.Seldam(k)) += 1;
    }
    return;
  }

  GroupAllocator().run();
  int unplaced = 0;
  for (int j = 1; j <= M; ++j) {
    if (c.Seldam(j) <= 0) {
      ++unplaced;
      continue;
    }
    c.nUSE(c.Selsire(j)) += 1;
    c.nUSE(nM + c.Seldam(j)) += 1;
  }
  if (unplaced > 0) {
    console_append(FreeRecord());
    FreeRecord r;
    r << "Error in Findmates";
    console_append(r);
    write_error_message("Error in Findmates");
    stop("Error in Findmates");
  }
}

}  // namespace kv
