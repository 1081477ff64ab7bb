// Allocation of sires to dams: the pairing keys rank the sire slots; with mating groups every
// mating goes to the first dam slot that the permissions, the group-pair targets and the
// natural-mating rule allow, relaxed step by step at a penalty when nothing fits.
#include <algorithm>
#include <limits>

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
// free slot. Dam slots are held per female group in slot order. During an attempt a group's
// slots are taken in scan order, so a count per group says which are taken; an attempt keeps
// its state in those counts, in counts per group pair and in stamped ties of the
// natural-mating sires, none of which costs more than the group pairs to clear. The plan, the
// ties and the taken slots are written out once, for the attempt that ends the search. For the
// repair passes a "next untaken" chain with path halving finds the first free slot at or after
// any position.
//
// An attempt that cannot place every mating is abandoned as soon as that is certain: a sire
// tied to a female group has all his matings to place there, so once the uses of the sires
// tied to a group pair exceed its target, one of them will find no slot. Only the last
// attempt, whose plan the repair passes take over, runs on to the mating that fails.
class GroupAllocator {
 public:
  GroupAllocator() : c_(common), w_(opt_work) {}

  void run() {
    M_ = c_.Matings;
    ngm_ = c_.nGroupsMale;
    ngf_ = c_.nGroupsFemale;
    prepare();
    // Every mating's sire is fixed by the ranking, whatever slot it gets.
    for (int j = 1; j <= M_; ++j) c_.Selsire(j) = w_.SireList[c_.nrank(j)];
    if (c_.NatMatingUsed == 0) {
      settle(attempt(0, false, false));
      return;
    }
    int reached = 0;
    for (int s = 0;; ++s) {
      const bool last = s + 1 >= M_;
      reached = attempt(s, true, !last);
      if (reached > M_) {
        settle(reached);
        return;
      }
      if (last) break;
    }
    settle(reached);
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
  size_t cell(int mg, int dg) const { return mg + (ngm_ + 1) * static_cast<size_t>(dg); }
  size_t pair(int mg, int dg) const { return static_cast<size_t>(mg) * (ngf_ + 1) + dg; }
  int& placed(int mg, int dg) { return w_.GrpGrpPlaced[cell(mg, dg)]; }
  int target(int mg, int dg) const { return w_.GrpGrpTarget[cell(mg, dg)]; }
  int& permit2(int i, int k) { return c_.MatePermit2(i, k); }
  bool natural(int mg) const { return mg >= 1 && c_.NatMatingMale(mg) == 1; }
  bool two() const { return ngf_ == 2; }

  void prepare() {
    const size_t cells = static_cast<size_t>(ngm_ + 1) * (ngf_ + 1);
    sized(w_.GrpGrpPlaced, cells);
    int* tg = sized(w_.GrpGrpTarget, cells);
    int* pt = sized(w_.pairTarget, cells);
    for (int dg = 0; dg <= ngf_; ++dg)
      for (int mg = 0; mg <= ngm_; ++mg) pt[pair(mg, dg)] = tg[cell(mg, dg)] = (mg >= 1 && dg >= 1) ? c_.GrpGrpTargetMatings(mg, dg) : 0;
    sized(w_.pairRoom, cells);
    sized(w_.pairUncommitted, cells);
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
    // Male groups: the natural-mating rule and the female groups each may mate.
    char* nat = sized(w_.groupNatural, ngm_ + 1);
    char* permit = sized(w_.groupPermit, cells);
    for (int mg = 0; mg <= ngm_; ++mg) {
      nat[mg] = natural(mg) ? 1 : 0;
      for (int k = 0; k <= ngf_; ++k) permit[pair(mg, k)] = mg >= 1 && k >= 1 && c_.MatePermit(mg, k) == 1;
    }
    // Matings of each sire, and the words that mark the ties of one attempt.
    int* use = sized(w_.sireUse, c_.nMaleCands + 1);
    std::fill(use, use + c_.nMaleCands + 1, 0);
    for (int q = 1; q <= M_; ++q) ++use[w_.SireList[q]];
    sized(w_.tieWord, c_.nMaleCands + 1);
    sized(w_.tieGroup, c_.nMaleCands + 1);
    if (two()) {
      prepare_two();
    } else {
      // Each group's scan keys twice over, the second time past Matings, and one spare entry
      // for the end mark of an attempt: entries 2 start[g] + g to 2 start[g + 1] + g.
      int* keys = sized(w_.slotKeys, 2 * static_cast<size_t>(M_) + ngf_ + 1);
      for (int g = 0; g <= ngf_; ++g) {
        const int n = start[g + 1] - start[g];
        int* k = keys + 2 * start[g] + g;
        for (int t = 0; t < n; ++t) {
          k[t] = pos[start[g] + t];
          k[n + t] = pos[start[g] + t] + M_;
        }
        k[2 * n] = 0;
      }
      sized(w_.slotBase, ngf_ + 1);
      sized(w_.slotSaved, ngf_ + 1);
      sized(w_.mateKey, M_ + 1);
    }
  }

  // Two female groups. Slots of group 0 fit no attempt, so an attempt reads the slots of
  // groups 1 and 2 alone, in slot order: `slotLabel` holds 1 for a slot of group 1 and 0 for
  // one of group 2, twice over so that a scan from any start reads on without wrapping.
  // Per mating in rank order `mateInfo` holds the sire, where his male group's block starts,
  // the group's rule and permissions (bit 0 natural mating, bits 1 and 2 female groups 1 and
  // 2) and, under the rule, his matings.
  void prepare_two() {
    const int* start = w_.slotStart.data();
    const int* dgp = w_.DamGroup.data();
    const int n = start[3] - start[1];
    char* label = sized(w_.slotLabel, 2 * static_cast<size_t>(n) + 1);
    int x = 0;
    for (int q = 1; q <= M_; ++q)
      if (dgp[q] != 0) label[x++] = dgp[q] == 1 ? 1 : 0;
    std::copy(label, label + n, label + n);
    label[2 * n] = 0;
    sized(w_.groupBlock, 8 * static_cast<size_t>(ngm_ + 1));
    sized(w_.mateChoice, M_ + 1);
    int* info = sized(w_.mateInfo, 4 * static_cast<size_t>(M_) + 4);
    const char* nat = w_.groupNatural.data();
    const char* permit = w_.groupPermit.data();
    for (int j = 1; j <= M_; ++j) {
      const int i = w_.SireList[c_.nrank(j)], mg = gm(i);
      int* m = info + 4 * static_cast<size_t>(j - 1);
      m[0] = i;
      m[1] = 8 * mg;
      m[2] = nat[mg] | (permit[pair(mg, 1)] << 1) | (permit[pair(mg, 2)] << 2);
      m[3] = nat[mg] ? w_.sireUse[i] : 0;
    }
  }

  // One pass over the matings in rank order with scans that start after slot s. With
  // `stopAtFailure` it ends at the first mating that finds no slot and returns its number;
  // otherwise such a mating stays unplaced. With `mayAbandon` it also ends, at the tie that
  // makes it certain, when the attempt cannot place every mating. Returns Matings + 1 when no
  // mating failed. Group 0 takes no part: its slots fit no permission.
  int attempt(int s, bool stopAtFailure, bool mayAbandon) {
    if (w_.tieClock == (1u << 30) - 1) {  // the stamp takes the top 30 bits of a tie word
      std::fill(w_.tieWord.begin(), w_.tieWord.end(), 0);
      w_.tieClock = 0;
    }
    stamp_ = ++w_.tieClock;
    begin_scan(s);
    if (two()) {
      if (!stopAtFailure) return attempt_two<false, false>();
      return mayAbandon ? attempt_two<true, true>() : attempt_two<true, false>();
    }
    return attempt_any(stopAtFailure, mayAbandon);
  }

  // The attempt for two female groups, without a branch on the group chosen. The next free
  // slot of group 1 comes before that of group 2 in the scan exactly when the first
  // `placed` + 1 slots of the scan (groups 1 and 2 alone) hold more slots of group 1 than the
  // `taken1` already taken: the choice needs no slot positions. Per male group a block holds
  // the mask of its pairs not yet full, then room and uncommitted use of its two pairs.
  template <bool stopAtFailure, bool mayAbandon>
  int attempt_two() {
    int* blocks = w_.groupBlock.data();
    for (int mg = 0; mg <= ngm_; ++mg) {
      int* b = blocks + 8 * mg;
      for (int g = 1; g <= 2; ++g) b[2 * g] = b[2 * g + 1] = w_.pairTarget[pair(mg, g)];
      b[0] = (b[2] > 0 ? 1 : 0) | (b[4] > 0 ? 2 : 0);
    }
    const int* start = w_.slotStart.data();
    const int n1 = start[2] - start[1], n2 = start[3] - start[2];
    int avail = (n1 > 0 ? 1 : 0) | (n2 > 0 ? 2 : 0);  // groups with a slot left
    // The scan of groups 1 and 2 starts after their slots up to s.
    const char* label = w_.slotLabel.data() + (w_.slotFirst[1] - start[1]) + (w_.slotFirst[2] - start[2]);
    const int* info = w_.mateInfo.data();
    const int* const end = info + 4 * static_cast<size_t>(M_);
    unsigned* tie = w_.tieWord.data();
    char* choice = w_.mateChoice.data() + 1;
    const unsigned stamp = stamp_;
    int taken1 = 0, placed = 0, ahead1 = 0;  // ahead1: slots of group 1 among the first `placed`
    const int* m = info;
    for (; m != end; m += 4, ++choice) {
      const int i = m[0], flags = m[2];
      int* b = blocks + m[1];
      const unsigned word = tie[i];
      const int tied = flags & static_cast<int>(word >> 2 == stamp);
      const int allow = (tied ? static_cast<int>(word & 3) : flags >> 1) & b[0] & avail;  // bit 0 group 1, bit 1 group 2
      if (allow == 0) {
        if (stopAtFailure) break;
        *choice = 0;
        continue;
      }
      // The choice follows no pattern: arithmetic rather than branches.
      const int here1 = label[placed];
      const int to1 = (allow & 1) & ((allow >> 1 ^ 1) | static_cast<int>(ahead1 + here1 > taken1));
      const int g = 2 - to1;
      *choice = static_cast<char>(g);
      taken1 += to1;
      ahead1 += here1;
      ++placed;
      if (taken1 == n1) avail &= ~1;
      if (placed - taken1 == n2) avail &= ~2;
      int* c = b + 2 * g;
      if (--c[0] == 0) b[0] &= ~g;
      // A natural-mating sire placed for the first time is tied to the group (rewriting the
      // tie of a tied sire, or the word of any other, changes nothing). Only such a tie lowers
      // the pair's uncommitted use, which then falls below 0 only when the attempt cannot
      // place every mating (no mating is placed where the target is below 1).
      tie[i] = stamp << 2 | static_cast<unsigned>(g);
      c[1] -= tied ? 0 : m[3];
      if (mayAbandon && c[1] < 0) break;
    }
    for (int mg = 0; mg <= ngm_; ++mg)
      for (int g = 0; g <= 2; ++g) w_.pairRoom[pair(mg, g)] = g == 0 ? w_.pairTarget[pair(mg, 0)] : blocks[8 * mg + 2 * g];
    w_.slotTaken[0] = 0;
    w_.slotTaken[1] = taken1;
    w_.slotTaken[2] = placed - taken1;
    return static_cast<int>((m - info) / 4) + 1;
  }

  // The attempt for any number of female groups. A group's next slot is keyed by its place in
  // the scan: slot q > s by q, slot q <= s by q + Matings. The group's keys in scan order run
  // from its first slot after s on in its doubled list; the entry after its last slot in scan
  // order holds `none` while the attempt runs, and a key of a group that does not fit is
  // masked to `none` too.
  int attempt_any(bool stopAtFailure, bool mayAbandon) {
    const int K = ngf_ + 1;  // row length of the per-pair counts, female group fastest
    const int none = std::numeric_limits<int>::max();
    int* base = w_.slotBase.data();
    int* keys = w_.slotKeys.data();
    int* taken = w_.slotTaken.data();
    const int* start = w_.slotStart.data();
    for (int k = 0; k <= ngf_; ++k) {
      taken[k] = 0;
      base[k] = 2 * start[k] + k + (w_.slotFirst[k] - start[k]);
    }
    const size_t cells = static_cast<size_t>(ngm_ + 1) * K;
    int* room = w_.pairRoom.data();
    int* uncommitted = w_.pairUncommitted.data();
    std::copy(w_.pairTarget.begin(), w_.pairTarget.begin() + cells, room);
    std::copy(w_.pairTarget.begin(), w_.pairTarget.begin() + cells, uncommitted);
    const int* sire = M_ > 0 ? &c_.Selsire(1) : nullptr;  // sire[j - 1] for mating j
    const int* group = &c_.GroupBelongMale(0);
    const char* nat = w_.groupNatural.data();
    const char* permit = w_.groupPermit.data();
    const int* use = w_.sireUse.data();
    unsigned* tie = w_.tieWord.data();
    int* tieGroup = w_.tieGroup.data();
    int* placedKey = w_.mateKey.data();
    const int M = M_, nf = ngf_;
    const unsigned stamp = stamp_;
    int* saved = w_.slotSaved.data();
    for (int k = 0; k <= nf; ++k) {
      saved[k] = keys[base[k] + start[k + 1] - start[k]];
      keys[base[k] + start[k + 1] - start[k]] = none;
    }
    int j = 1;
    for (; j <= M; ++j) {
      const int i = sire[j - 1];
      const int mg = group[i];
      const int row = mg * K;
      const bool natural = nat[mg] != 0;
      const bool tied = natural & (tie[i] >> 2 == stamp);
      const int tg = tied ? tieGroup[i] : -1;
      const bool open = !tied;
      int best = none, g = -1;
      for (int k = 1; k <= nf; ++k) {
        const bool fits = ((k == tg) | (open & (permit[row + k] != 0))) & (room[row + k] > 0);
        const int key = keys[base[k] + taken[k]] | ((static_cast<int>(fits) - 1) & none);
        g = key < best ? k : g;
        best = key < best ? key : best;
      }
      if (best == none) {
        if (stopAtFailure) break;
        placedKey[j] = 0;
        continue;
      }
      placedKey[j] = best;
      ++taken[g];
      --room[row + g];
      const bool fresh = natural & !tied;
      tie[i] = stamp << 2;
      tieGroup[i] = g;
      uncommitted[row + g] -= fresh ? use[i] : 0;
      if (fresh & mayAbandon && uncommitted[row + g] < 0) break;
    }
    for (int k = 0; k <= nf; ++k) keys[base[k] + start[k + 1] - start[k]] = saved[k];
    return j;
  }

  // The plan, the ties and the taken slots that the attempt which ends the search leaves,
  // written out: matings 1..reached-1 (all when reached > Matings) placed as it placed them.
  void settle(int reached) {
    const int upto = std::min(reached - 1, M_);
    const int* start = w_.slotStart.data();
    const int* pos = w_.slotPos.data();
    if (two()) {
      int t[3] = {0, 0, 0};
      const char* choice = w_.mateChoice.data();
      for (int j = 1; j <= upto; ++j) {
        const int g = choice[j];
        if (g == 0) continue;
        int e = w_.slotFirst[g] + t[g]++;
        if (e >= start[g + 1]) e -= start[g + 1] - start[g];
        c_.Seldam(j) = w_.DamList[pos[e]];
      }
    } else {
      const int* key = w_.mateKey.data();
      for (int j = 1; j <= upto; ++j)
        if (key[j] > 0) c_.Seldam(j) = w_.DamList[key[j] > M_ ? key[j] - M_ : key[j]];
    }
    for (int i = 1; i <= c_.nMaleCands; ++i) {
      const int g = gm(i);
      const bool tied = w_.groupNatural[g] && w_.tieWord[i] >> 2 == stamp_;
      w_.NatMaleFree[i] = tied ? 0 : 1;
      permit2(i, 0) = 0;
      if (tied) {
        for (int k = 1; k <= ngf_; ++k) permit2(i, k) = 0;
        permit2(i, two() ? static_cast<int>(w_.tieWord[i] & 3) : w_.tieGroup[i]) = 1;
      } else {
        for (int k = 1; k <= ngf_; ++k) permit2(i, k) = g >= 1 ? c_.MatePermit(g, k) : 0;
      }
    }
    for (int mg = 0; mg <= ngm_; ++mg)
      for (int dg = 0; dg <= ngf_; ++dg) placed(mg, dg) = w_.pairTarget[pair(mg, dg)] - w_.pairRoom[pair(mg, dg)];
    std::fill(w_.DamTaken.begin(), w_.DamTaken.begin() + M_ + 1, 0);
    for (int g = 0; g <= ngf_; ++g) {
      const int n = start[g + 1] - start[g];
      for (int t = 0, e = w_.slotFirst[g]; t < w_.slotTaken[g]; ++t, ++e) {
        if (e >= start[g + 1]) e -= n;
        w_.DamTaken[pos[e]] = 1;
      }
    }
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
  }

  // Scans start after slot s and wrap round.
  void begin_scan(int s) {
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

  // First untaken slot of group g from slot 1 on, 0 if none; entry = its place in the
  // group's run.
  int first_free(int g, int& entry) {
    const int* start = w_.slotStart.data();
    const int lo = start[g], hi = start[g + 1];
    if (lo == hi) return 0;
    const int e = find(lo + g) - g;
    if (e >= hi) return 0;
    entry = e;
    return w_.slotPos[e];
  }

  int first_fit(int j, bool needPermit, bool needTarget) {
    const int i = c_.Selsire(j);
    const int mg = gm(i);
    int best = 0;
    for (int g = 0; g <= ngf_; ++g) {
      if (needPermit && (g == 0 || permit2(i, g) != 1)) continue;
      if (needTarget && !(placed(mg, g) < target(mg, g))) continue;
      int entry = 0;
      const int q = first_free(g, entry);
      if (q > 0 && (best == 0 || q < best)) {
        best = q;
        bestEntry_ = entry;
      }
    }
    return best;
  }

  void place(int j, int q) {
    const int i = c_.Selsire(j);
    const int mg = gm(i);
    const int dg = w_.DamGroup[q];
    if (natural(mg) && w_.NatMaleFree[i] == 1) {
      for (int k = 1; k <= ngf_; ++k) permit2(i, k) = 0;
      permit2(i, dg) = 1;
      w_.NatMaleFree[i] = 0;
    }
    c_.Seldam(j) = w_.DamList[q];
    w_.DamTaken[q] = 1;
    placed(mg, dg) += 1;
    const int e = bestEntry_;  // first_fit found the slot's entry
    w_.slotNext[e + dg] = e + dg + 1;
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
  int M_ = 0, ngm_ = 0, ngf_ = 0, bestEntry_ = 0;
  unsigned stamp_ = 0;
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
