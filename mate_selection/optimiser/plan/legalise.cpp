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

}  // namespace

void legaliseuse(GeneView genes, int offset, int n, int target, int nx) {
  const auto& c = common;
  if (offset < 0 || n < 0 || offset + n > c.nCands) {
    FreeRecord r;
    r << "legaliseuse: segment outside the candidates:" << offset << n;
    fatal(r.str().substr(1));
  }
  check_vector(genes, nx, static_cast<long long>(offset) + n, "legaliseuse:");
  int* u = genes.data() + offset - 1;  // u[k] = use of candidate offset + k
  long long s = 0;
  for (int k = 1; k <= n; ++k) s += u[k];
  const bool zero_rule = n == c.nMaleCands;
  int cycles = 0;
  if (n > 0) {
    for (;;) {
      ++cycles;
      if (s == target || cycles > kSegmentCycles) break;
      const int k = pick(n);
      if (zero_rule && u[k] == 0) {
        if (uniform() < 0.8f) continue;
      }
      walk_step(u[k], offset + k, s < target ? 1 : -1, s);
    }
  } else {
    cycles = 1;
  }
  long long sum = 0;
  for (int k = 1; k <= n; ++k) sum += u[k];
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

void legaliseusegrouping(GeneView genes, int nx, int& status) {
  auto& c = common;
  auto& w = opt_work;
  const int nM = c.nMaleCands, nF = c.nFemaleCands;
  const int ngm = c.nGroupsMale, ngf = c.nGroupsFemale;
  status = 0;
  check_vector(genes, nx, static_cast<long long>(c.nCands) + c.Matings + c.nGroupGenes,
               "legaliseusegrouping:");
  if (w.GroupMembers.size() < static_cast<size_t>(c.nCands) + 1) w.GroupMembers.resize(c.nCands + 1);
  int* members = w.GroupMembers.data();

  // Female uses, as one block or group by group.
  if (c.InvokeMatePropFemale == 0) {
    legaliseuse(genes, nM, nF, c.Matings, nx);
  } else {
    for (int g = 1; g <= ngf; ++g) {
      int L = 0;
      for (int f = 1; f <= nF; ++f)
        if (c.GroupBelongFemale(f) == g) members[++L] = nM + f;
      if (c.MatePropFemale(g) > 0.999999f)
        for (int k = 1; k <= L; ++k) genes(members[k]) = c.maxuse(members[k]);
      long long s = 0;
      for (int k = 1; k <= L; ++k) s += genes(members[k]);
      if (c.NumberInFemaleGroup(g) != L) {
        FreeRecord r;
        r << g << L << c.NumberInFemaleGroup(g) << "counting error *******************";
        console_append(r);
      }
      if (L > 0) {
        const int target = c.GroupMatings(g);
        int cycles = 0;
        for (;;) {
          ++cycles;
          if (s == target) break;
          if (cycles > kFemaleGroupCycles) {
            FreeRecord r;
            r << "Cycles exceeded: i, cycles, ntarget, nSUMm, Matings" << g << cycles << target << s
              << c.Matings;
            console_append(r);
            break;
          }
          const int k = pick(L);
          walk_step(genes(members[k]), members[k], s < target ? 1 : -1, s);
        }
      }
    }
    long long fsum = 0;
    for (int f = 1; f <= nF; ++f) fsum += genes(nM + f);
    if (fsum != c.Matings) {
      long long gsum = 0;
      for (int g = 1; g <= ngf; ++g) gsum += c.GroupMatings(g);
      FreeRecord r;
      r << "nSUMm, sum(GroupMatings), Matings" << fsum << gsum << c.Matings;
      console_append(r);
      write_error_message("Females: Difficulty finding legal solution.");
      stop("Females: Difficulty finding legal solution.");
    }
  }

  // Shares of the male groups in each female group.
  w.GrpGrpProp.assign(static_cast<size_t>(ngm) * ngf, 0.0f);
  auto prop = [&](int m, int k) -> float& { return w.GrpGrpProp[(m - 1) + static_cast<size_t>(ngm) * (k - 1)]; };
  const int geneBase = c.nCands + c.Matings;
  for (int k = 1; k <= ngf; ++k) {
    double S = 0;
    int P = 0;
    for (int m = 1; m <= ngm - 1; ++m) {
      if (c.GroupParaFix2D(m, k) == 2) prop(m, k) = static_cast<float>(genes(geneBase + c.GroupVariablePointer(m, k)));
      if (prop(m, k) > 0) P += 1;
      prop(m, k) = f4(widen(prop(m, k)) * (1.0 / c.GroupKeyMax));
      S += prop(m, k);
    }
    if (c.GroupParaFix2D(ngm, k) == 2) {
      P += 1;
      if (P == 1) P = 2;
      const double F = S * (P - 2) / (P - 1) + 1;
      for (int m = 1; m <= ngm - 1; ++m) prop(m, k) = f4(prop(m, k) / F);
      prop(ngm, k) = f4((F - S) / F);
    } else if (S > 0) {
      for (int m = 1; m <= ngm - 1; ++m) prop(m, k) = f4(prop(m, k) / S);
    }
  }

  // Targets per group pair.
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
    long long t = 0;
    for (int m = 1; m <= ngm; ++m) {
      T(m, k) = nint(f4(static_cast<double>(static_cast<float>(nk)) * prop(m, k)));
      t += T(m, k);
    }
    int turns = 0;
    while (t != nk && turns < kRoundingTurns) {
      ++turns;
      const int d = t < nk ? 1 : -1;
      const float r = uniform();
      double run = 0;
      for (int m = 1; m <= ngm; ++m) {
        run += prop(m, k);
        if (widen(r) < run) {
          const int before = T(m, k);
          T(m, k) += d;
          if (T(m, k) < 0) T(m, k) = 0;
          t += T(m, k) - before;
          break;
        }
      }
    }
    // A column whose shares cannot settle it: put the rest on its permitted cells in order.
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
  auto total_targets = [&]() {
    long long s = 0;
    for (int k = 1; k <= ngf; ++k)
      for (int m = 1; m <= ngm; ++m) s += T(m, k);
    return s;
  };
  if (total_targets() != c.Matings) {
    FreeRecord r;
    r << "sum(GrpGrpTargetMatings)<> Matings" << total_targets() << c.Matings << fsum;
    console_append(r);
  }

  // Male group capacities: move the excess of a full group to other free cells of its columns.
  auto row_sum = [&](int m) {
    long long s = 0;
    for (int k = 1; k <= ngf; ++k) s += T(m, k);
    return s;
  };
  int failures = 0;
  for (int m = 1; m <= ngm; ++m) {
    const long long R = row_sum(m);
    if (R <= c.MaxuseMaleGroup(m)) continue;
    long long e = R - c.MaxuseMaleGroup(m);
    bool anyFree = false;
    for (int k = 1; k <= ngf; ++k) anyFree = anyFree || c.GroupParaFix2D(m, k) == 2;
    if (!anyFree) {  // the excess lies wholly in fixed cells
      ++failures;
      continue;
    }
    int t = 0;
    for (;;) {
      int k;
      do {
        k = trunc_int(ngf * widen(uniform()) - widen(0.0001f)) + 1;
      } while (c.GroupParaFix2D(m, k) != 2);
      if (t > kCapacityTries) {
        ++failures;
        break;
      }
      int m2;
      do {
        m2 = trunc_int(widen(uniform()) * ngm - widen(0.0001f)) + 1;
      } while (m2 == m || c.GroupParaFix2D(m2, k) != 2);
      if (row_sum(m2) >= c.MaxuseMaleGroup(m2) || T(m, k) < 1) {
        ++t;
        continue;
      }
      T(m2, k) += 1;
      T(m, k) -= 1;
      e -= 1;
      if (e <= 0) break;
      ++t;
    }
  }
  if (failures > 0) {
    status = 1;
    return;
  }
  if (total_targets() != c.Matings) {
    FreeRecord r;
    r << "sum(GrpGrpTargetMatings)<> Matings" << total_targets() << c.Matings;
    console_append(r);
  }

  // Male uses, group by group, to the rows of targets.
  for (int m = 1; m <= ngm; ++m) {
    if (c.NumberInMaleGroup(m) == 0) continue;
    int L = 0;
    for (int i = 1; i <= nM; ++i)
      if (c.GroupBelongMale(i) == m) members[++L] = i;
    long long s = 0;
    for (int k = 1; k <= L; ++k) s += genes(members[k]);
    const long long target = row_sum(m);
    if (L > 0) {
      int cycles = 0;
      for (;;) {
        ++cycles;
        if (s == target || cycles > kSegmentCycles) break;
        const int k = pick(L);
        int& use = genes(members[k]);
        if (use == 0 && uniform() < 0.8f) continue;
        walk_step(use, members[k], s < target ? 1 : -1, s);
      }
    }
    if (s != target) {
      FreeRecord r;
      r << target << s << "nTarget/=nSUMm.  Male group:" << m;
      console_append(r);
      write_error_message("Males: Difficulty finding legal solution.");
      stop("Males: Difficulty finding legal solution.");
    }
  }
}

}  // namespace kv
