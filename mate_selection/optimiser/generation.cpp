// Differential evolution over gene vectors: the starting population and one generation of
// trial vectors built from three donors, bounded, repaired, scored and selected.
#include <algorithm>
#include <cstring>

#include "mate_selection/host_interface/state/console.hpp"
#include "mate_selection/optimiser/evolution.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"
#include "runtime/random.hpp"

namespace kv {

void Population::create(int genes, int targets) {
  nGenes = genes;
  nTargets = targets;
  x1.allocate(1, genes, 1, kPopSize);
  x2.allocate(1, genes, 1, kPopSize);
  trial.allocate(1, genes);
  value.allocate(1, kPopSize);
  GrpGrpTargetMatingsHold.allocate(1, targets, 1, kPopSize);
  trialTargets.assign(static_cast<size_t>(targets) * kPopSize, 0);
  aborted.fill(false);
  broken.fill(false);
  offset.fill(0);
  stagedPlan.fill(-1);
}

void Population::release() {
  x1.deallocate();
  x2.deallocate();
  trial.deallocate();
  value.deallocate();
  GrpGrpTargetMatingsHold.deallocate();
  trialTargets = {};
}

void Population::hold_targets(int i) {
  if (nTargets > 0)
    std::memcpy(GrpGrpTargetMatingsHold.column(i), common.GrpGrpTargetMatings.data(), sizeof(int) * nTargets);
}

void Population::hold_trial_targets(int i) {
  if (nTargets > 0)
    std::memcpy(trialTargets.data() + static_cast<size_t>(i - 1) * nTargets, common.GrpGrpTargetMatings.data(),
                sizeof(int) * nTargets);
}

void Population::targets_of_trial(int i) {
  if (nTargets > 0)
    std::memcpy(GrpGrpTargetMatingsHold.column(i), trialTargets.data() + static_cast<size_t>(i - 1) * nTargets,
                sizeof(int) * nTargets);
}

void Population::restore_targets(int i) {
  if (nTargets > 0)
    std::memcpy(common.GrpGrpTargetMatings.data(), GrpGrpTargetMatingsHold.column(i), sizeof(int) * nTargets);
}

void Population::trial_from(int i) {
  if (nGenes > 0) std::memcpy(trial.data(), member(i), sizeof(int) * nGenes);
}

int repair_vector(GeneView v) {
  auto& c = common;
  if (c.UseGroups == 0) {
    legaliseuse(v, c.nMaleCands, c.nFemaleCands, c.Matings, c.nGenes);
    getmaledoses(v.segment(c.nMaleCands, c.nFemaleCands));
    legaliseuse(v, 0, c.nMaleCands, c.nMaleDoses, c.nGenes);
    return 0;
  }
  int status = 0;
  legaliseusegrouping(v, c.nGenes, status);
  return status;
}

int bound_use_gene(long long v, int j) {
  const auto& c = common;
  const int lo = c.abs_minuse(j), mn = c.minuse(j);
  if (v < lo) v = lo;
  if (v > 0 && v < mn) {
    const float r = uniform();
    v = r <= static_cast<float>(v) / static_cast<float>(mn) ? mn : 0;
  }
  if (v < lo) v = lo;
  if (v > c.maxuse(j)) v = c.maxuse(j);
  return static_cast<int>(v);
}

void bound_keys(GeneView v) {
  const auto& c = common;
  const int first = c.nCands + 1, lastKey = c.nCands + c.Matings;
  for (int g = first; g <= lastKey; ++g) {
    int k = v(g);
    if (k > c.KeyWrap) k -= c.KeyWrap;
    if (k > c.KeyMax) k = c.KeyMax;
    if (k < c.KeyLow) k += c.KeyWrap;
    if (k < 0) k = 0;
    v(g) = k;
  }
  for (long long g = lastKey + 1; g <= v.size(); ++g) {
    if (v(g) > c.GroupKeyMax) v(g) = c.GroupKeyMax;
    if (v(g) < 1) v(g) = 1;
  }
}

namespace {

// Draw r and return trunc(r * x), the product in double precision.
inline int draw_times(double x) { return trunc_int(widen(uniform()) * x); }

// Member 1: equal uses; the others random. Built in `t` (gene k at t[k - 1]).
void build_member(int i, int* t) {
  const auto& c = common;
  const int nM = c.nMaleCands, nF = c.nFemaleCands, nC = c.nCands, M = c.Matings, nG = c.nGenes;
  if (i == 1) {
    for (int m = 1; m <= nM; ++m) t[m - 1] = std::max(std::min(c.maxuse(m), M / nM), c.abs_minuse(m));
    for (int f = 1; f <= nF; ++f) {
      const int k = nM + f;
      t[k - 1] = std::max(std::min(c.maxuse(k), M / nF), c.abs_minuse(k));
    }
    for (int k = nC + 1; k <= nC + M; ++k) t[k - 1] = draw_times(100000000.0);
    for (int k = nC + M + 1; k <= nG; ++k) t[k - 1] = 1 + draw_times(100000000.0);
    return;
  }
  for (int f = 1; f <= nF; ++f) {
    const int k = nM + f;
    int u = nint(widen(uniform()));
    if (u > c.maxuse(k)) u = c.maxuse(k);
    if (u < c.abs_minuse(k)) u = c.abs_minuse(k);
    t[k - 1] = u;
  }
  for (int m = 1; m <= nM; ++m) {
    int u = draw_times(4.0 * (M / nM));
    if (u > c.maxuse(m)) u = c.maxuse(m);
    if (u < c.abs_minuse(m)) u = c.abs_minuse(m);
    t[m - 1] = u;
  }
  for (int k = nC + 1; k <= nC + M; ++k) t[k - 1] = draw_times(c.KeyMax);
  for (int k = nC + M + 1; k <= nG; ++k) t[k - 1] = 1 + draw_times(c.GroupKeyMax - 1.0);
}

}  // namespace

void starting_population(RunState& st, bool goodFitKnown) {
  auto& c = common;
  auto& p = st.pop;
  const GeneView trial = p.trial_view();
  // Built and repaired in turn; the coancestry of all members in one pass; the rest of each
  // fitness in member order.
  int plan[kPopSize + 1];
  stage_begin();
  for (int i = 1; i <= kPopSize; ++i) {
    build_member(i, p.trial.data());
    const int status = repair_vector(trial);
    p.hold_targets(i);
    if (status == 0) {
      plan[i] = stage_plan(trial);
    } else {
      plan[i] = -1;
      p.set_standing(i, aborted_vector());
      ++st.AbortCount;
    }
    if (p.nGenes > 0) std::memcpy(p.member(i), p.trial.data(), sizeof(int) * p.nGenes);
  }
  staged_coancestry();
  for (int i = 1; i <= kPopSize; ++i) {
    p.stagedPlan[i] = plan[i];
    if (plan[i] >= 0) p.set_standing(i, scored(finish_plan(plan[i])));
  }
  // The intermediate frontier points start from the best vector of the previous point.
  if (c.BalanceStrategy == -1 && goodFitKnown) {
    if (p.nGenes > 0) std::memcpy(p.trial.data(), c.GoodFit.data(), sizeof(int) * p.nGenes);
    if (c.UseGroups != 0) {
      int status = 0;
      legaliseusegrouping(trial, c.nGenes, status);
      p.hold_targets(kPopSize);
    }
    if (p.nGenes > 0) std::memcpy(p.member(kPopSize), p.trial.data(), sizeof(int) * p.nGenes);
    p.stagedPlan[kPopSize] = -1;
    p.set_standing(kPopSize, scored(criterion(1, trial)));
  }
}

void best_member(Population& p) {
  auto& c = common;
  c.BestFitness = VeryLow;
  int top = 0;
  auto take = [&](int i) {
    top = c.ibest = i;
    c.BestFitness = p.value(i);
  };
  for (int i = 1; i <= kPopSize; ++i)
    if (top == 0 ? p.value(i) >= c.BestFitness : ranks_at_least(p.standing(i), p.standing(top))) take(i);
  // Repaired members whose fitness is not a number rank below nothing; an aborted vector is
  // still not the best while one of them exists.
  if (top != 0 && p.aborted[top])
    for (int i = kPopSize; i >= 1; --i)
      if (!p.aborted[i]) {
        take(i);
        break;
      }
  // No value compared (all not a number) and no best member from an earlier call.
  if (c.ibest < 1 || c.ibest > kPopSize) c.ibest = kPopSize;
}

void one_generation(RunState& st) {
  auto& c = common;
  auto& p = st.pop;
  const float CR = c.NewGen < 250 ? 0.2f : 0.125f;
  const bool every3 = c.Gen % 3 == 0;
  const long long K = c.Gen % 11 == 0 ? 3 : 1;
  c.BestChanged = 0;
  const int nC = c.nCands, nG = c.nGenes;
  const bool groups = c.UseGroups != 0;
  int* t = p.trial.data();  // gene k at t[k - 1]
  const GeneView trial = p.trial_view();
  bool replaced[kPopSize + 1] = {};
  int plan[kPopSize + 1];  // staged plan of each trial, -1 for an aborted one
  stage_begin();
  p.stagedPlan.fill(-1);

  for (int i = 1; i <= kPopSize; ++i) {
    // Donors, all different from i and from each other.
    int a, b, d;
    do a = 1 + draw_times(kPopSize);
    while (a == i);
    do b = 1 + draw_times(kPopSize);
    while (b == i || b == a);
    do d = 1 + draw_times(kPopSize);
    while (d == i || d == a || d == b);
    const int* xi = p.member(i);
    const int* xa = p.member(a);
    const int* xb = p.member(b);
    const int* xc = p.member(d);

    // Use genes, each bounded right after its mutation.
    for (int j = 1; j <= nC; ++j) {
      const int q = j - 1;
      long long v;
      if (uniform() >= CR) {
        v = xi[q];
      } else if (uniform() < 0.9f || every3) {
        v = xc[q] + (static_cast<long long>(xa[q]) - xb[q]) * K;
      } else {
        int step = 1 + trunc_int(3.0 * widen(uniform()));
        if (uniform() > 0.5f) step = -step;
        v = static_cast<long long>(xc[q]) + step;
      }
      t[q] = bound_use_gene(v, j);
    }

    // Pairing and group keys: a scaled difference, now and then a jump.
    const double F = 0.1 + 0.25 * widen(uniform());
    for (int g = nC + 1; g <= nG; ++g) {
      const int q = g - 1;
      long long v;
      if (uniform() >= CR) {
        v = xi[q];
      } else if (uniform() < 0.99f || every3) {
        v = xc[q] + nint_ll(widen(f4(F * (static_cast<double>(xa[q]) - xb[q]))));
      } else {
        v = xc[q] + nint_ll(widen(f4((widen(uniform()) - 0.5) * 0.1 * c.KeyMax)));
      }
      t[q] = static_cast<int>(std::clamp<long long>(v, -2000000000LL, 2000000000LL));
    }
    bound_keys(trial);

    // Repair; the fitness as far as the coancestry.
    if (repair_vector(trial) == 0) {
      plan[i] = stage_plan(trial);
    } else {
      plan[i] = -1;
      ++st.AbortCount;
      FreeRecord r;
      r << "Male deficieny abort No.: " << st.AbortCount;
      send_line(r, st.cb);
    }
    if (nG > 0) std::memcpy(p.built(i), t, sizeof(int) * nG);
    if (groups) p.hold_trial_targets(i);
  }

  // The coancestry of every trial in one pass over the stored relationships; the rest of each
  // fitness and the selection in trial order (ties go to the trial).
  staged_coancestry();
  for (int i = 1; i <= kPopSize; ++i) {
    const Standing s = plan[i] >= 0 ? scored(finish_plan(plan[i])) : aborted_vector();
    c.BestFitness = s.value;
    if (replaces(s, p.standing(i))) {
      replaced[i] = true;
      p.set_standing(i, s);
      p.stagedPlan[i] = plan[i];
      if (groups) p.targets_of_trial(i);
      if (i == c.ibest) c.BestChanged = 1;
    }
  }

  // The new population; members that kept their place are already in x1.
  for (int i = 1; i <= kPopSize; ++i)
    if (replaced[i] && nG > 0) std::memcpy(p.member(i), p.built(i), sizeof(int) * nG);

  const int before = c.ibest;
  best_member(p);
  if (c.ibest != before) c.BestChanged = 1;

  const int* best = p.member(c.ibest);
  st.usedSires = 0;
  for (int m = 1; m <= c.nMaleCands; ++m) st.usedSires += best[m - 1] > 0;

  long long females = 0;
  for (int f = 1; f <= c.nFemaleCands; ++f) females += best[c.nMaleCands + f - 1];
  if (females != c.Matings) {
    FreeRecord r;
    r << c.ibest << ":";
    for (int f = 1; f <= c.nFemaleCands; ++f) r << best[c.nMaleCands + f - 1];
    r << "***********!!!!!!!!!!!!!!!!***********";
    send_line(r, st.cb);
  }
}

}  // namespace kv
