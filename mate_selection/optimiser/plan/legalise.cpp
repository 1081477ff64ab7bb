// Repair of candidate uses to legal values: random walks of single steps that bring a segment
// of uses (or each mating group) to its target sum while every use stays within its limits.

#include "mate_selection/host_interface/state/console.hpp"
#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "runtime/fatal.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"
#include "runtime/random.hpp"

namespace kv {

namespace {

constexpr int kSegmentCycles = 10000000;
constexpr int kFemaleGroupCycles = 100000000;
constexpr int kCapacityTries = 1000000;
constexpr int kRoundingTurns = 10000000;

// Member k + 1 of a list of L, k = trunc(r * L - 0.0001).
inline int pick(int L) {
  const float r = uniform();
  return trunc_int(widen(r) * L - widen(0.0001f)) + 1;
}

// One step of direction d on the use of candidate cand; s is the running sum.
inline void walk_step(int& use, int cand, int d, long long& s) {
  const auto& c = common;
  const int v = use + d;
  use = v;
  s += d;
  if (v < c.abs_minuse(cand)) {
    use -= d;
    s -= d;
  } else if (v >= 1 && v < c.minuse(cand)) {
    const float r = uniform();
    if (widen(r) <= static_cast<double>(v) / c.minuse(cand)) {
      use = c.minuse(cand);
      s += c.minuse(cand) - v;
    } else {
      // Rounded down, to 0 or to the absolute minimum where there is one.
      const int low = c.abs_minuse(cand) > 0 ? c.abs_minuse(cand) : 0;
      use = low;
      s -= v - low;
    }
  } else if (v > c.maxuse(cand)) {
    use -= d;
    s -= d;
  }
}

void check_vector(GeneView genes, int nx, long long last, const char* who) {
  if (nx < last || genes.size() < last) {
    FreeRecord r;
    r << who << "gene vector too short:" << nx << static_cast<long long>(last);
    fatal(r.str().substr(1));
  }
}

// The use walk over a list of L candidates (member(k) is the candidate number of member k):
// single steps on randomly picked members, up when the sum s of their uses lies below the
// target and down when above, until s reaches the target or the walk has used max_cycles
// cycles. With the zero rule a member at use 0 is passed over with probability 0.8, which
// keeps unused candidates out of use. Returns the cycles counted, the one that ended the walk
// included (1 for an empty list, which is not walked).
template <class Member>
int walk_uses(GeneView genes, int L, Member member, long long target, long long& s, bool zero_rule, int max_cycles) {
  if (L <= 0) return 1;
  int cycles = 0;
  for (;;) {
    ++cycles;
    if (s == target || cycles > max_cycles) break;
    const int k = pick(L);
    int& use = genes(member(k));
    if (zero_rule && use == 0 && uniform() < 0.8f) continue;
    walk_step(use, member(k), s < target ? 1 : -1, s);
  }
  return cycles;
}

}  // namespace

void legaliseuse(GeneView genes, int offset, int n, int target, int nx) {
  const auto& c = common;
  if (offset < 0 || n < 0 || offset + n > c.nCands) {
    FreeRecord r;
    r << "legaliseuse: segment outside the candidates:" << offset << n;
    fatal(r.str().substr(1));
  }
  check_vector(genes, nx, static_cast<long long>(offset) + n, "legaliseuse:");
  auto candidate = [offset](int k) { return offset + k; };
  long long s = 0;
  for (int k = 1; k <= n; ++k) s += genes(candidate(k));
  // The zero rule for a segment of all the male candidates.
  const bool zero_rule = n == c.nMaleCands;
  const int cycles = walk_uses(genes, n, candidate, target, s, zero_rule, kSegmentCycles);
  long long sum = 0;
  for (int k = 1; k <= n; ++k) sum += genes(candidate(k));
  if (sum != target) {
    FreeRecord rc;
    rc << "Cycles: " << cycles;
    stdout_record(rc);
    console_append(rc);
    FreeRecord re;
    re << "Difficulty finding legal solution." << sum << target;
    append_error_message(re);
    stop("Difficulty finding legal solution.");
  }
}

namespace {

// The candidates of female group g into members[1..L]; returns L.
int female_group_members(int g, int* members) {
  const auto& c = common;
  int L = 0;
  for (int f = 1; f <= c.nFemaleCands; ++f)
    if (c.GroupBelongFemale(f) == g) members[++L] = c.nMaleCands + f;
  return L;
}

// The candidates of male group m into members[1..L]; returns L.
int male_group_members(int m, int* members) {
  const auto& c = common;
  int L = 0;
  for (int i = 1; i <= c.nMaleCands; ++i)
    if (c.GroupBelongMale(i) == m) members[++L] = i;
  return L;
}

// Female uses group by group to each group's matings; a group whose matings take every use it
// can give is set to its maxima before the walk.
void legalise_female_groups(GeneView genes, int* members) {
  const auto& c = common;
  const int nM = c.nMaleCands, nF = c.nFemaleCands;
  auto member = [members](int k) { return members[k]; };
  for (int g = 1; g <= c.nGroupsFemale; ++g) {
    const int L = female_group_members(g, members);
    if (c.MatePropFemale(g) > 0.999999f)
      for (int k = 1; k <= L; ++k) genes(members[k]) = c.maxuse(members[k]);
    long long s = 0;
    for (int k = 1; k <= L; ++k) s += genes(members[k]);
    if (c.NumberInFemaleGroup(g) != L) {
      FreeRecord r;
      r << g << L << c.NumberInFemaleGroup(g) << "counting error *******************";
      console_append(r);
    }
    const int target = c.GroupMatings(g);
    const int cycles = walk_uses(genes, L, member, target, s, false, kFemaleGroupCycles);
    if (s != target && cycles > kFemaleGroupCycles) {
      FreeRecord r;
      r << "Cycles exceeded: i, cycles, ntarget, nSUMm, Matings" << g << cycles << target << s << c.Matings;
      console_append(r);
    }
  }
  long long fsum = 0;
  for (int f = 1; f <= nF; ++f) fsum += genes(nM + f);
  if (fsum != c.Matings) {
    long long gsum = 0;
    for (int g = 1; g <= c.nGroupsFemale; ++g) gsum += c.GroupMatings(g);
    FreeRecord r;
    r << "nSUMm, sum(GroupMatings), Matings" << fsum << gsum << c.Matings;
    console_append(r);
    write_error_message("Females: Difficulty finding legal solution.");
    stop("Females: Difficulty finding legal solution.");
  }
}

// Share of male group m in the matings of female group k.
inline float& share(int m, int k) {
  return opt_work.GrpGrpProp[(m - 1) + static_cast<size_t>(common.nGroupsMale) * (k - 1)];
}

// The shares of the male groups in each female group, from the group genes of the free cells;
// the last male group's cell, when free, takes what the others leave.
void male_group_shares(GeneView genes) {
  const auto& c = common;
  const int ngm = c.nGroupsMale, ngf = c.nGroupsFemale;
  opt_work.GrpGrpProp.assign(static_cast<size_t>(ngm) * ngf, 0.0f);
  const int geneBase = c.nCands + c.Matings;
  for (int k = 1; k <= ngf; ++k) {
    double S = 0;
    int P = 0;
    for (int m = 1; m <= ngm - 1; ++m) {
      if (c.GroupParaFix2D(m, k) == 2) share(m, k) = static_cast<float>(genes(geneBase + c.GroupVariablePointer(m, k)));
      if (share(m, k) > 0) P += 1;
      share(m, k) = f4(widen(share(m, k)) * (1.0 / c.GroupKeyMax));
      S += share(m, k);
    }
    if (c.GroupParaFix2D(ngm, k) == 2) {
      P += 1;
      if (P == 1) P = 2;
      const double F = S * (P - 2) / (P - 1) + 1;
      for (int m = 1; m <= ngm - 1; ++m) share(m, k) = f4(share(m, k) / F);
      share(ngm, k) = f4((F - S) / F);
    } else if (S > 0) {
      for (int m = 1; m <= ngm - 1; ++m) share(m, k) = f4(share(m, k) / S);
    }
  }
}

// Targets of all group pairs together.
long long target_total() {
  const auto& c = common;
  long long s = 0;
  for (int k = 1; k <= c.nGroupsFemale; ++k)
    for (int m = 1; m <= c.nGroupsMale; ++m) s += c.GrpGrpTargetMatings(m, k);
  return s;
}

// Targets of male group m over all female groups.
long long row_target(int m) {
  const auto& c = common;
  long long s = 0;
  for (int k = 1; k <= c.nGroupsFemale; ++k) s += c.GrpGrpTargetMatings(m, k);
  return s;
}

// The targets of female group k's column, which must come to its nk matings: each cell's share
// rounded, then single matings added or taken at cells drawn by the shares, and what the
// shares cannot settle put on the column's permitted cells in order.
void column_targets(int k, long long nk) {
  auto& c = common;
  const int ngm = c.nGroupsMale;
  auto& T = c.GrpGrpTargetMatings;
  long long t = 0;
  for (int m = 1; m <= ngm; ++m) {
    T(m, k) = nint(f4(static_cast<double>(static_cast<float>(nk)) * share(m, k)));
    t += T(m, k);
  }
  int turns = 0;
  while (t != nk && turns < kRoundingTurns) {
    ++turns;
    const int d = t < nk ? 1 : -1;
    const float r = uniform();
    double run = 0;
    for (int m = 1; m <= ngm; ++m) {
      run += share(m, k);
      if (widen(r) < run) {
        const int before = T(m, k);
        T(m, k) += d;
        if (T(m, k) < 0) T(m, k) = 0;
        t += T(m, k) - before;
        break;
      }
    }
  }
  for (int m = 1; m <= ngm && t != nk; ++m) {
    if (c.GroupParaFix2D(m, k) == 0) continue;
    if (t < nk) {
      T(m, k) += static_cast<int>(nk - t);
      t = nk;
    } else {
      const int take = static_cast<int>(std::min<long long>(T(m, k), t - nk));
      T(m, k) -= take;
      t -= take;
    }
  }
}

// Targets per group pair from the female uses: a column with one permitted cell gives it all
// of the female group's matings, any other column is divided by the shares.
void set_group_pair_targets(GeneView genes) {
  auto& c = common;
  const int nM = c.nMaleCands, nF = c.nFemaleCands;
  const int ngm = c.nGroupsMale, ngf = c.nGroupsFemale;
  auto& T = c.GrpGrpTargetMatings;
  for (int k = 1; k <= ngf; ++k)
    for (int m = 1; m <= ngm; ++m) T(m, k) = 0;
  long long fsum = 0;
  for (int k = 1; k <= ngf; ++k) {
    long long nk = 0;
    for (int f = 1; f <= nF; ++f)
      if (c.GroupBelongFemale(f) == k) nk += genes(nM + f);
    fsum += nk;
    int codes = 0;
    for (int m = 1; m <= ngm; ++m) codes += c.GroupParaFix2D(m, k);
    if (codes < 2) {
      for (int m = 1; m <= ngm; ++m)
        if (c.GroupParaFix2D(m, k) == 1) {
          T(m, k) = static_cast<int>(nk);
          break;
        }
      continue;
    }
    column_targets(k, nk);
  }
  if (target_total() != c.Matings) {
    FreeRecord r;
    r << "sum(GrpGrpTargetMatings)<> Matings" << target_total() << c.Matings << fsum;
    console_append(r);
  }
}

// Moves the excess e of full male group m, one mating at a time, to other free cells of its
// columns whose male groups have room. False when it gives up.
bool move_row_excess(int m, long long e) {
  auto& c = common;
  const int ngm = c.nGroupsMale, ngf = c.nGroupsFemale;
  auto& T = c.GrpGrpTargetMatings;
  int t = 0;
  for (;;) {
    int k;
    do {
      k = trunc_int(ngf * widen(uniform()) - widen(0.0001f)) + 1;
    } while (c.GroupParaFix2D(m, k) != 2);
    if (t > kCapacityTries) return false;
    int m2;
    do {
      m2 = trunc_int(widen(uniform()) * ngm - widen(0.0001f)) + 1;
    } while (m2 == m || c.GroupParaFix2D(m2, k) != 2);
    if (row_target(m2) >= c.MaxuseMaleGroup(m2) || T(m, k) < 1) {
      ++t;
      continue;
    }
    T(m2, k) += 1;
    T(m, k) -= 1;
    e -= 1;
    if (e <= 0) return true;
    ++t;
  }
}

// Male group capacities: the excess of a group over its maximum use moves to other groups.
// Returns the groups whose excess could not be moved (wholly in fixed cells, or no room found).
int move_capacity_excess() {
  const auto& c = common;
  int failures = 0;
  for (int m = 1; m <= c.nGroupsMale; ++m) {
    const long long R = row_target(m);
    if (R <= c.MaxuseMaleGroup(m)) continue;
    bool anyFree = false;
    for (int k = 1; k <= c.nGroupsFemale; ++k) anyFree = anyFree || c.GroupParaFix2D(m, k) == 2;
    if (!anyFree || !move_row_excess(m, R - c.MaxuseMaleGroup(m))) ++failures;
  }
  return failures;
}

// Male uses, group by group, to the rows of targets.
void legalise_male_groups(GeneView genes, int* members) {
  const auto& c = common;
  auto member = [members](int k) { return members[k]; };
  for (int m = 1; m <= c.nGroupsMale; ++m) {
    if (c.NumberInMaleGroup(m) == 0) continue;
    const int L = male_group_members(m, members);
    long long s = 0;
    for (int k = 1; k <= L; ++k) s += genes(members[k]);
    const long long target = row_target(m);
    walk_uses(genes, L, member, target, s, true, kSegmentCycles);
    if (s != target) {
      FreeRecord r;
      r << target << s << "nTarget/=nSUMm.  Male group:" << m;
      console_append(r);
      write_error_message("Males: Difficulty finding legal solution.");
      stop("Males: Difficulty finding legal solution.");
    }
  }
}

}  // namespace

void legaliseusegrouping(GeneView genes, int nx, int& status) {
  const auto& c = common;
  auto& w = opt_work;
  status = 0;
  check_vector(genes, nx, static_cast<long long>(c.nCands) + c.Matings + c.nGroupGenes, "legaliseusegrouping:");
  if (w.GroupMembers.size() < static_cast<size_t>(c.nCands) + 1) w.GroupMembers.resize(c.nCands + 1);
  int* members = w.GroupMembers.data();

  // Female uses, as one block or group by group.
  if (c.InvokeMatePropFemale == 0)
    legaliseuse(genes, c.nMaleCands, c.nFemaleCands, c.Matings, nx);
  else
    legalise_female_groups(genes, members);

  male_group_shares(genes);
  set_group_pair_targets(genes);
  if (move_capacity_excess() > 0) {
    status = 1;
    return;
  }
  if (target_total() != c.Matings) {
    FreeRecord r;
    r << "sum(GrpGrpTargetMatings)<> Matings" << target_total() << c.Matings;
    console_append(r);
  }
  legalise_male_groups(genes, members);
}

}  // namespace kv
