// Fitness of a mating plan: genetic gain and coancestry of the plan, its place in the
// frontier box, the objective of the balance strategy with its limits and penalties, and
// outside frontier construction the progeny-inbreeding terms and the distribution controls.
#include <algorithm>
#include <cmath>

#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "runtime/fatal.hpp"
#include "runtime/numeric.hpp"





namespace kv {

namespace {

constexpr float kDegPerRad = 57.2957726f;
constexpr float kRadPerDeg = 0.0174532942f;

template <class T>
inline T* sized(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// Row starts of the stored relationships, when the list is held row by row (ascending ix, as
// the relationship computation finds them). Rebuilt when the list changes; checked at every
// call at the row boundaries, which for a list in row order fix the grouping. Whether every row
// also lists its partners after its candidate in ascending order (as the relationship
// computation does) is found when the starts are built, and checked at every call at the first
// entry of each row.
bool stored_rows(const int* ix, const int* jx, long long nOff, int nC) {
  auto& w = opt_work;
  auto& st = w.nrmRowStart;
  bool valid = w.nrmRowIx == ix && w.nrmRowCount == nOff && w.nrmRowCands == nC;
  if (valid && w.nrmRowsSorted) {
    for (int i = 1; i <= nC && valid; ++i) {
      const long long a = st[i], b = st[i + 1];
      if (a < b && (ix[a] != i || ix[b - 1] != i)) valid = false;
      if (a < b && w.nrmRowsAscending && jx[a] <= i) valid = false;
    }
  }
  if (valid) return w.nrmRowsSorted;
  w.nrmRowIx = ix;
  w.nrmRowCount = nOff;
  w.nrmRowCands = nC;
  st.assign(static_cast<size_t>(nC) + 2, 0);
  w.nrmRowsSorted = true;
  w.nrmRowsAscending = false;
  for (long long k = 0; k < nOff; ++k) {
    if (ix[k] < 1 || ix[k] > nC || (k > 0 && ix[k] < ix[k - 1])) {
      w.nrmRowsSorted = false;
      break;
    }
  }
  if (!w.nrmRowsSorted) return false;
  long long k = 0;
  for (int i = 1; i <= nC + 1; ++i) {
    while (k < nOff && ix[k] < i) ++k;
    st[i] = k;
  }
  bool ascending = true;
  for (long long q = 0; q < nOff && ascending; ++q)
    ascending = jx[q] > ix[q] && jx[q] <= nC && (q == 0 || ix[q - 1] != ix[q] || jx[q - 1] < jx[q]);
  w.nrmRowsAscending = ascending;
  return true;
}

void check_stored_list() {
  const auto& c = common;
  if (c.nOffDiag < 0 || c.DenseNRM.size() < c.nOffDiag + c.nCands || c.ix.size() < c.nOffDiag ||
      c.jx.size() < c.nOffDiag || c.nUSE.size() < c.nCands)
    fatal("Stored candidate relationships are incomplete");
}

// x'Ax from the stored candidate relationships for the uses use[c - 1]: the terms whose product
// of uses is not 0, in list order (the others add exactly nothing, whatever the relationship);
// rows of unused candidates are skipped as a whole when the list is held row by row.
double xax_stored(const int* use) {
  const auto& c = common;
  const float* a = c.DenseNRM.data();
  const int* ix = c.ix.data();
  const int* jx = c.jx.data();
  const long long nOff = c.nOffDiag;
  const int nC = c.nCands;
  double s1 = 0;
  if (stored_rows(ix, jx, nOff, nC)) {
    const long long* st = opt_work.nrmRowStart.data();
    for (int i = 1; i <= nC; ++i) {
      const long long ui = use[i - 1];
      if (ui == 0) continue;
      // A term with a partner of use 0 is +0.0 in the sum, which leaves it as it is.
      for (long long k = st[i]; k < st[i + 1]; ++k) {
        const double p = static_cast<double>(ui * use[jx[k] - 1]);
        s1 += p != 0 ? a[k] * p : 0.0;
      }
    }
  } else {
    for (long long k = 0; k < nOff; ++k) {
      const long long p = static_cast<long long>(use[ix[k] - 1]) * use[jx[k] - 1];
      if (p != 0) s1 += a[k] * static_cast<double>(p);
    }
  }
  double s2 = 0;
  for (int k = 1; k <= nC; ++k) {
    const long long u = use[k - 1];
    if (u != 0) s2 += a[nOff + k - 1] * static_cast<double>(u * u);
  }
  return xax_of_sums(s1, s2);
}

// x'Ax by a backward and a forward pass over the truncated pedigree.
double xax_indirect() {
  auto& c = common;
  auto& w = opt_work;
  const int n = c.nAnimals;
  if (c.nProg.size() < n + 1LL || c.ProgPoint.size() < n + 1LL || c.seqsireFewGens.size() < n + 1LL ||
      c.seqdamFewGens.size() < n + 1LL || c.d.size() < n + 1LL)
    fatal("Truncated pedigree is incomplete");
  float* x = sized(w.xa, static_cast<size_t>(n) + 1);
  float* q = sized(w.qa, static_cast<size_t>(n) + 1);
  float* r = sized(w.ra, static_cast<size_t>(n) + 1);
  std::fill(x, x + n + 1, 0.0f);
  const double twoM = 2.0 * c.Matings;
  for (int m = 1; m <= c.nMaleCands; ++m) x[c.mcand(m)] = f4(c.nUSE(m) / twoM);
  for (int f = 1; f <= c.nFemaleCands; ++f) x[c.fcand(f)] = f4(c.nUSE(c.nMaleCands + f) / twoM);
  const int* nProg = c.nProg.data() - c.nProg.lbound();
  const int* point = c.ProgPoint.data() - c.ProgPoint.lbound();
  const int* prog = c.ProgVector.data() - c.ProgVector.lbound();
  q[0] = 0;
  for (int a = n; a >= 1; --a) {
    double s = 0;
    const int p0 = point[a];
    for (int k = 0; k < nProg[a]; ++k) s += q[prog[p0 + k]];
    q[a] = f4(0.5 * s + x[a]);
  }
  const int* sire = c.seqsireFewGens.data() - c.seqsireFewGens.lbound();
  const int* dam = c.seqdamFewGens.data() - c.seqdamFewGens.lbound();
  const float* d = c.d.data() - c.d.lbound();
  r[0] = 0;
  double xax = 0;
  for (int a = 1; a <= n; ++a) {
    r[a] = f4(widen(q[a]) * d[a] + 0.5 * (widen(r[sire[a]]) + r[dam[a]]));
    xax += widen(r[a]) * x[a];
  }
  return xax;
}

}  // namespace

namespace {

// The coancestry of the uses use[c - 1] when they are those of staged plan `plan` of the last
// sum (for the same list and counts), else null.
const float* staged_xax(int plan, const int* use) {
  const auto& c = common;
  const auto& b = opt_work.staged;
  if (plan < 0 || plan >= b.n || !b.summed || b.summedList != c.DenseNRM.data() || b.summedPairs != c.nOffDiag ||
      b.summedCands != c.nCands || b.summedMatings != c.Matings)
    return nullptr;
  for (int k = 0; k < c.nCands; ++k)
    if (b.uses[static_cast<size_t>(k) * optimiser_work::kStagedLanes + plan] != use[k]) return nullptr;
  return &b.xAx[plan];
}

}  // namespace

void staged_forget() { opt_work.staged.summed = false; }

void staged_hint(int plan) { opt_work.staged.hint = plan; }

double gain_of_sum(double g) { return g / (2.0 * common.Matings); }

double xax_of_sums(double s1, double s2) {
  const double twoM = 2.0 * common.Matings;
  return (2 * s1 + s2) / (twoM * twoM);
}

void plan_gain_and_coancestry() {
  auto& c = common;
  struct HintSpent {
    ~HintSpent() { opt_work.staged.hint = -1; }
  } spent;
  double g = 0;
  for (int k = 1; k <= c.nCands; ++k) g += widen(c.Gcand(k)) * c.nUSE(k);
  c.xG = f4(gain_of_sum(g));
  if (c.xAxMethod == 0) {
    check_stored_list();
    const float* known = staged_xax(opt_work.staged.hint, c.nUSE.data());
    c.xAx = known ? *known : f4(xax_stored(c.nUSE.data()));
  }
  else if (c.xAxMethod == 1)
    c.xAx = f4(xax_indirect());
  else
    c.xAx = 0;
}

float plan_angle() {
  const auto& c = common;
  if (c.xG <= c.FrGLo) return 89.9f;
  if (c.xAx >= c.FrAxHi) return 0.0f;
  const double A = (widen(c.FrAxHi) - c.xAx) / (widen(c.FrAxHi) - c.FrAxLo);
  const double B = (widen(c.xG) - c.FrGLo) / (widen(c.FrGHi) - c.FrGLo);
  return f4(widen(kDegPerRad) * std::atan(A / B));
}

double criterion(int flag, GeneView genes) {
  auto& c = common;
  auto& w = opt_work;

  // A private copy of the genes; the matings allocated.
  if (flag == 1) {
    const size_t n = static_cast<size_t>(genes.size());
    int* copy = sized(w.genes, n);
    std::copy(genes.data(), genes.data() + n, copy);
    findmates(GeneView(copy, static_cast<long long>(n)));
  }

  // Gain and coancestry.
  plan_gain_and_coancestry();
  double F = criterion_objective(flag);

  // Progeny inbreeding and distribution controls, outside frontier construction.
  if (c.InFrontier == 0) {
    getkovarinprogeny();
    F = criterion_progeny_terms(F);
  }
  return F;
}

double criterion_objective(int flag) {
  auto& c = common;

  // Start value (the allocation penalty), records of the box, angle.
  double F = c.MatingPenalty;
  last_limit_break = LimitBreak{};
  const double xG = c.xG, xAx = c.xAx, half = 0.5 * xAx;
  if (c.xAx < c.FrAxLo) {
    c.NewAxLo = c.xAx;
    if (c.xG < c.FrGLo) c.NewGLo = c.xG;
  }
  if (c.xG > c.FrGHi) {
    c.NewGHi = c.xG;
    if (c.xAx > c.FrAxHi) c.NewAxHi = c.xAx;
  }
  c.Deg = plan_angle();
  const double Deg = c.Deg;

  // Objective of the balance strategy.
  const double dG = widen(c.FrGHi) - c.FrGLo;
  const double dA = widen(c.FrAxHi) - c.FrAxLo;
  const double target = c.TargetDegrees;
  const double t = target * widen(kRadPerDeg);
  const double C = std::cos(t) * dG;
  const double illegal = widen(IllegalFitness) - half;
  auto infeasible = [&] {
    last_limit_break = LimitBreak{true, -half};
    return illegal;
  };
  auto gain_term = [&]() { return (xG - c.FrGLo) / C; };
  auto coan_term = [&]() { return (widen(c.FrAxLo) - xAx) / (std::sin(t) * dA); };
  auto projection = [&]() {
    double T = widen(f4(std::tan(t)));
    if (std::fabs(target) < 1.0E-6) T = widen(f4(std::tan(widen(1.7453294E-8f))));
    const double r = dG * T / (dA / 2);
    const double s = -(1 / T) * dG / (dA / 2);
    const double b1 = xG - r * half;
    const double b2 = widen(c.FrGLo) - s * (widen(c.FrAxHi) / 2);
    const double X = (b1 - b2) / (s - r);
    const double Y = s * X + b2;
    return (Y - c.FrGLo) / C;
  };
  const int bs = c.BalanceStrategy;
  if (bs == -3) {
    F += xG;
  } else if (bs == -2) {
    F -= half;
  } else if (bs == -1) {
    const double eg = (widen(c.PointG) - xG) / dG, ea = (widen(c.PointAx) - xAx) / dA;
    F = F - eg * eg - ea * ea;
  } else if (bs == 0) {
    F = F + xG + widen(c.WtCoancestry) * half;
  } else if (bs == 1) {
    if (flag * half > c.TargetCoancestry)
      F = infeasible();
    else
      F += gain_term();
  } else if (bs == 2) {
    F += gain_term();
    const double u = 1 + 100 * (half - c.TargetCoancestry) / (dA / 2);
    if (flag * u > 0) F -= (0.005 / widen(f4(std::cos(t)))) * (u * u);
  } else if (bs == 3) {
    if (target <= 45) {
      if (Deg < flag * target)
        F = infeasible();
      else
        F += gain_term();
    } else {
      if (flag * Deg > target)
        F = infeasible();
      else
        F += coan_term();
    }
  } else if (bs == 4) {
    if (target <= 45) {
      F += gain_term();
      const double u = target - Deg + 2;
      if (flag * u > 0) F -= (0.01 / widen(f4(std::cos(t)))) * (u * u);
    } else {
      F += coan_term();
      const double u = Deg - target + 2;
      if (flag * u > 0) F -= (0.01 / widen(f4(std::sin(t)))) * (u * u);
    }
  } else if (bs == 5 || bs > 6) {
    F += projection();
  } else if (bs == 6) {
    F += projection();
    const double a = std::fabs(Deg - target);
    if (flag * a > 5) F -= 0.001 * ((a - 5) * widen(f4(std::sqrt(a - 5))));
  }

  return F;
}

namespace {

// Whether any distribution-control row is switched on.
bool controls_on() {
  const auto& c = common;
  long long on = 0;
  for (long long k = c.TCinvoked.lbound(); k <= c.TCinvoked.ubound(); ++k) on += c.TCinvoked(k);
  return on >= 1;
}

// F plus the progeny-inbreeding terms and, when `withControls`, the control term, in this order.
double add_progeny_terms(double F, bool withControls, double control) {
  const auto& c = common;
  auto& lb = last_limit_break;
  const double meanF = widen(c.WtProgenyMeanF) * c.MeanF, excess = widen(c.MaxFWeight) * c.FExcess;
  F += meanF;
  F += excess;
  if (lb.broken) {
    lb.offset += meanF;
    lb.offset += excess;
  }
  if (withControls) {
    F += control;
    if (lb.broken) lb.offset += control;
  }
  return F;
}

}  // namespace

double criterion_progeny_terms(double F) {
  const bool on = controls_on();
  return add_progeny_terms(F, on, on ? controlterm() : 0.0);
}

// ---- plans staged for one pass over the stored relationships ---------------------------------

namespace {

constexpr int kLanes = optimiser_work::kStagedLanes;
constexpr int kVectors = kLanes / 4;
constexpr int kChunk = 6;  // vectors of a row's own plans kept together (with their uses)
static_assert(kLanes <= 64, "one bit per plan");
constexpr int kStep = 4;           // plans summed in step, plan by plan
constexpr long long kByPlans = 2;  // plan-by-plan terms worth one vector step of a row

using v4d = double __attribute__((vector_size(32)));
using v8d = double __attribute__((vector_size(64)));
constexpr int kWide = kLanes / 8;  // whole eights of lanes; one four after them
static_assert(kLanes == 8 * kWide + 4, "eights and one four of lanes");

// Vectors are passed by reference only: these helpers are inlined into the vector code.
#define KV_SPLAT(x) (v4d{(x), (x), (x), (x)})
__attribute__((always_inline)) inline void load4(v4d& v, const double* p) { __builtin_memcpy(&v, p, sizeof v); }
__attribute__((always_inline)) inline void store4(double* p, const v4d& v) { __builtin_memcpy(p, &v, sizeof v); }
__attribute__((always_inline)) inline void widen4(v4d& v, const int* p) {
  v = v4d{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]), static_cast<double>(p[3])};
}

// The sums of all staged plans, each in its own chain in list order: s1 over the off-diagonal
// entries, s2 over the diagonals. A term is a(k) x (use of i x use of j), the product of the
// uses rounded to a double once, as in the one-plan sum. Where a row or a partner is summed
// for plans that do not use both, such a plan adds +0 or -0 in place of the term, which leaves
// a finite sum as it is (the caller sums a plan whose sum is not finite again on its own).
// Rows list their partners in ascending order, after the row's candidate; from the first
// partner at or after P every partner has use 1 in every plan. A row that lists every
// candidate after its own is complete: partner j stands at st(i) + j - i - 1.
struct StagedSums {
  const float* a;
  const int* jx;
  const long long* st;  // row starts, 1..nC + 1
  const int* u;         // use of candidate c in plan t at u[(c - 1) * kLanes + t]
  const char* used;
  const char* same;
  const unsigned long long* plans;  // bit t: plan t uses the candidate
  // Per plan, its candidates before P with their uses, ascending (list[first[t] .. last[t])),
  // and the position of the row's candidate in it (cursor).
  const optimiser_work::staged_plans::used_candidate* list;
  const long long* first;
  const long long* last;
  long long* cursor;
  double* rowA;  // nC + 1 entries
  long long nOff;
  int nC, n;
  int P;
  const int* uses(int c) const { return u + static_cast<long long>(c - 1) * kLanes; }
  bool complete(int i) const { return st[i + 1] - st[i] == nC - i; }
  // The first entry of row i whose partner is P or later.
  long long tail(int i) const {
    const long long b = st[i], e = st[i + 1];
    if (i + 1 >= P) return b;
    if (complete(i)) return b + (P - i - 1);
    return std::lower_bound(jx + b, jx + e, P) - jx;
  }
};

// The partners before P of a row, plan by plan: each plan that uses candidate i adds the terms
// of its own candidates after i. The row's entries go by partner into rowA as doubles (0 for a
// partner the row does not list: its term adds +0). Four plans at a time, in step.
__attribute__((always_inline)) inline void prefix_by_plans(const StagedSums& in, int i, double* s1) {
  const int* ui = in.uses(i);
  const long long b = in.st[i], q = in.tail(i);
  double* row = in.rowA;  // row[j]: the entry of partner j
  if (q - b == in.P - i - 1) {
    const float* a = in.a + b - i - 1;
    for (int j = i + 1; j < in.P; ++j) row[j] = a[j];
  } else {
    // Partners missing before P.
    std::fill(row + i + 1, row + in.P, 0.0);
    for (long long k = b; k < q; ++k) row[in.jx[k]] = in.a[k];
  }
  unsigned long long bits = in.plans[i];
  constexpr int W = kStep;
  while (bits) {
    int t[W], r = 0;
    const optimiser_work::staged_plans::used_candidate* p[W];
    const optimiser_work::staged_plans::used_candidate* e[W];
    double s[W], du[W];
    for (; r < W && bits; ++r) {
      t[r] = __builtin_ctzll(bits);
      bits &= bits - 1;
      const long long c = in.cursor[t[r]];  // the entry of candidate i
      p[r] = in.list + (c + 1);
      e[r] = in.list + in.last[t[r]];
      s[r] = s1[t[r]];
      du[r] = static_cast<double>(ui[t[r]]);
    }
    if (r == W) {
      long long steps = e[0] - p[0];
      for (int q = 1; q < W; ++q) steps = std::min<long long>(steps, e[q] - p[q]);
      for (; steps > 0; --steps) {
        for (int q = 0; q < W; ++q) {
          s[q] += row[p[q]->c] * (du[q] * p[q]->u);
          ++p[q];
        }
      }
    }
    for (int q = 0; q < r; ++q) {
      for (; p[q] < e[q]; ++p[q]) s[q] += row[p[q]->c] * (du[q] * p[q]->u);
      s1[t[q]] = s[q];
    }
  }
}

// Whether the partners before P are summed plan by plan: the terms of the plans against the
// lane work of summing the entries by vectors. Moves each plan's cursor to candidate i.
inline bool by_plans(const StagedSums& in, int i, long long vectorWork) {
  long long work = 0;
  unsigned long long bits = in.plans[i];
  while (bits) {
    const int t = __builtin_ctzll(bits);
    bits &= bits - 1;
    long long c = in.cursor[t];
    while (in.list[c].c < i) ++c;
    in.cursor[t] = c;
    work += in.last[t] - c - 1;
  }
  return work <= kByPlans * vectorWork;
}

// A row whose candidate has the same use ui in every plan: every lane; entries [from, q) with
// their partners' uses, [q, e) with partners of use 1 in every plan.
template <bool Wide>
__attribute__((always_inline)) inline void row_alike(const StagedSums& in, int i, long long from, double* s1) {
  const long long ui = in.uses(i)[0];
  const double dui = static_cast<double>(ui);
  v4d acc[kVectors];
  for (int v = 0; v < kVectors; ++v) load4(acc[v], s1 + 4 * v);
  const long long q = in.tail(i), e = in.st[i + 1];
  for (long long k = from; k < q; ++k) {
    const int j = in.jx[k];
    if (!in.used[j]) continue;
    const int* uj = in.uses(j);
    if (in.same[j]) {
      const v4d t = KV_SPLAT(static_cast<double>(in.a[k]) * static_cast<double>(ui * uj[0]));
      for (int v = 0; v < kVectors; ++v) acc[v] += t;
    } else {
      const v4d av = KV_SPLAT(static_cast<double>(in.a[k]));
      const v4d du = KV_SPLAT(dui);
      for (int v = 0; v < kVectors; ++v) {
        v4d x;
        widen4(x, uj + 4 * v);
        acc[v] += av * (x * du);
      }
    }
  }
  // One term for all plans: four or eight plans a step.
  if constexpr (!Wide) {
    for (long long k = q; k < e; ++k) {
      const v4d t = KV_SPLAT(static_cast<double>(in.a[k]) * dui);
      for (int v = 0; v < kVectors; ++v) acc[v] += t;
    }
    for (int v = 0; v < kVectors; ++v) store4(s1 + 4 * v, acc[v]);
  } else {
    for (int v = 0; v < kVectors; ++v) store4(s1 + 4 * v, acc[v]);
    v8d wide[kWide];
    for (int v = 0; v < kWide; ++v) __builtin_memcpy(&wide[v], s1 + 8 * v, sizeof(v8d));
    v4d rest;
    load4(rest, s1 + 8 * kWide);
    for (long long k = q; k < e; ++k) {
      const double x = static_cast<double>(in.a[k]) * dui;
      const v8d t8 = v8d{x, x, x, x, x, x, x, x};
      for (int v = 0; v < kWide; ++v) wide[v] += t8;
      rest += KV_SPLAT(x);
    }
    for (int v = 0; v < kWide; ++v) __builtin_memcpy(s1 + 8 * v, &wide[v], sizeof(v8d));
    store4(s1 + 8 * kWide, rest);
  }
}

// A row that few plans use: the NV vectors of plans that use the row's candidate (lanes idx,
// the last ones padded with -1, which take plan 0 with a use of 0).
template <int NV, bool Wide>
__attribute__((always_inline)) inline void row_few(const StagedSums& in, int i, const int* idx, long long from,
                                                   double* s1) {
  const int* ui = in.uses(i);
  double du_[4 * NV], acc_[4 * NV];
  int q_[4 * NV];
  for (int r = 0; r < 4 * NV; ++r) {
    du_[r] = idx[r] < 0 ? 0.0 : static_cast<double>(ui[idx[r]]);
    acc_[r] = idx[r] < 0 ? 0.0 : s1[idx[r]];
    q_[r] = idx[r] < 0 ? 0 : idx[r];
  }
  v4d du[NV], acc[NV];
  for (int v = 0; v < NV; ++v) {
    load4(du[v], du_ + 4 * v);
    load4(acc[v], acc_ + 4 * v);
  }
  const long long q = in.tail(i), e = in.st[i + 1];
  const unsigned long long mi = in.plans[i];
  for (long long k = from; k < q; ++k) {
    const int j = in.jx[k];
    if (!(mi & in.plans[j])) continue;
    const int* uj = in.uses(j);
    const v4d av = KV_SPLAT(static_cast<double>(in.a[k]));
    if (in.same[j]) {
      const v4d dv = KV_SPLAT(static_cast<double>(uj[0]));
      for (int v = 0; v < NV; ++v) acc[v] += av * (du[v] * dv);
    } else {
      for (int v = 0; v < NV; ++v) {
        const int* r = q_ + 4 * v;
        const v4d dv{static_cast<double>(uj[r[0]]), static_cast<double>(uj[r[1]]), static_cast<double>(uj[r[2]]),
                     static_cast<double>(uj[r[3]])};
        acc[v] += av * (du[v] * dv);
      }
    }
  }
  // The partners of use 1 in every plan: four plans a step, or eight (the pairs of vectors,
  // then the odd one).
  if constexpr (!Wide) {
    for (long long k = q; k < e; ++k) {
      const v4d av = KV_SPLAT(static_cast<double>(in.a[k]));
      for (int v = 0; v < NV; ++v) acc[v] += av * du[v];
    }
  }
  for (int v = 0; v < NV; ++v) store4(acc_ + 4 * v, acc[v]);
  constexpr int N8 = Wide ? NV / 2 : 0;
  if constexpr (N8 > 0) {
    v8d du8[N8], acc8[N8];
    for (int v = 0; v < N8; ++v) {
      __builtin_memcpy(&du8[v], du_ + 8 * v, sizeof(v8d));
      __builtin_memcpy(&acc8[v], acc_ + 8 * v, sizeof(v8d));
    }
    for (long long k = q; k < e; ++k) {
      const double x = static_cast<double>(in.a[k]);
      const v8d av = v8d{x, x, x, x, x, x, x, x};
      for (int v = 0; v < N8; ++v) acc8[v] += av * du8[v];
    }
    for (int v = 0; v < N8; ++v) __builtin_memcpy(acc_ + 8 * v, &acc8[v], sizeof(v8d));
  }
  if constexpr (Wide && NV % 2 != 0) {
    v4d last = acc[NV - 1];
    for (long long k = q; k < e; ++k) last += KV_SPLAT(static_cast<double>(in.a[k])) * du[NV - 1];
    store4(acc_ + 4 * (NV - 1), last);
  }
  for (int r = 0; r < 4 * NV; ++r)
    if (idx[r] >= 0) s1[idx[r]] = acc_[r];
}

// The pass, built for each instruction set it may meet: eight plans a step where the
// processor has the instructions for them, four elsewhere (the same operations in the same
// order either way).
template <bool Wide>
__attribute__((always_inline)) inline void staged_pass(const StagedSums& in, double* s1, double* s2) {
  for (int t = 0; t < kLanes; ++t) s1[t] = s2[t] = 0;
  for (int t = 0; t < in.n; ++t) in.cursor[t] = in.first[t];
  for (int i = 1; i <= in.nC; ++i) {
    if (!in.used[i] || in.st[i] == in.st[i + 1]) continue;
    const int m = __builtin_popcountll(in.plans[i]);
    // The plans that use candidate i, a chunk at a time (or all lanes when every plan uses it
    // alike).
    const int chunks = in.same[i] ? 1 : (m + 4 * kChunk - 1) / (4 * kChunk);
    const int nv = in.same[i] ? kVectors : std::min(kChunk, (m + 3) / 4);
    long long from = in.st[i];
    const long long q = in.tail(i);
    if (q > from && by_plans(in, i, (q - from) * nv * chunks)) {
      prefix_by_plans(in, i, s1);
      from = q;
    }
    if (in.same[i]) {
      row_alike<Wide>(in, i, from, s1);
      continue;
    }
    unsigned long long bits = in.plans[i];
    for (int first = 0; first < m; first += 4 * kChunk) {
      int idx[4 * kChunk];
      const int count = std::min(m - first, 4 * kChunk);
      for (int r = 0; r < 4 * kChunk; ++r) {
        idx[r] = r < count ? __builtin_ctzll(bits) : -1;
        if (r < count) bits &= bits - 1;
      }
      switch ((count + 3) / 4) {
        case 1: row_few<1, Wide>(in, i, idx, from, s1); break;
        case 2: row_few<2, Wide>(in, i, idx, from, s1); break;
        case 3: row_few<3, Wide>(in, i, idx, from, s1); break;
        case 4: row_few<4, Wide>(in, i, idx, from, s1); break;
        case 5: row_few<5, Wide>(in, i, idx, from, s1); break;
        default: row_few<6, Wide>(in, i, idx, from, s1); break;
      }
    }
  }
  // The diagonals.
  v4d acc[kVectors];
  for (int v = 0; v < kVectors; ++v) acc[v] = KV_SPLAT(0.0);
  for (int c = 1; c <= in.nC; ++c) {
    if (!in.used[c]) continue;
    const int* uc = in.uses(c);
    const v4d d = KV_SPLAT(static_cast<double>(in.a[in.nOff + c - 1]));
    for (int v = 0; v < kVectors; ++v) {
      v4d x;
      widen4(x, uc + 4 * v);
      acc[v] += d * (x * x);
    }
  }
  for (int v = 0; v < kVectors; ++v) store4(s2 + 4 * v, acc[v]);
}

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target("avx512f"))) void staged_pass_wide(const StagedSums& in, double* s1, double* s2) {
  staged_pass<true>(in, s1, s2);
}
__attribute__((target_clones("avx2", "default"))) void staged_pass_narrow(const StagedSums& in, double* s1,
                                                                          double* s2) {
  staged_pass<false>(in, s1, s2);
}
void staged_sums(const StagedSums& in, double* s1, double* s2) {
  static const bool wide = __builtin_cpu_supports("avx512f");
  if (wide && !opt_work.staged.narrow)
    staged_pass_wide(in, s1, s2);
  else
    staged_pass_narrow(in, s1, s2);
}
#else
void staged_sums(const StagedSums& in, double* s1, double* s2) { staged_pass<false>(in, s1, s2); }
#endif

}  // namespace

void stage_begin() {
  auto& c = common;
  auto& w = opt_work;
  auto& b = w.staged;
  b.n = 0;
  b.batched = false;
  b.summed = false;
  if (c.xAxMethod == 0) {
    check_stored_list();
    b.batched = stored_rows(c.ix.data(), c.jx.data(), c.nOffDiag, c.nCands) && w.nrmRowsAscending;
  }
  const size_t lanes = kLanes;
  if (b.xG.size() < lanes) {
    for (auto* v : {&b.xG, &b.xAx, &b.MeanF, &b.MaxF, &b.PropFAbove, &b.FExcess}) v->resize(lanes);
    for (auto* v : {&b.penalty, &b.control, &b.s1, &b.s2}) v->resize(lanes);
    b.controls.resize(lanes);
  }
  const size_t cells = static_cast<size_t>(c.nCands) * lanes;
  if (b.uses.size() < cells) b.uses.resize(cells);
  if (b.list.size() < cells + lanes) b.list.resize(cells + lanes);
  if (b.first.size() < lanes) {
    b.first.resize(lanes);
    b.last.resize(lanes);
    b.cursor.resize(lanes);
  }
  if (b.used.size() < static_cast<size_t>(c.nCands) + 2) {
    b.used.resize(static_cast<size_t>(c.nCands) + 2);
    b.same.resize(static_cast<size_t>(c.nCands) + 2);
    b.plans.resize(static_cast<size_t>(c.nCands) + 2);
    b.rowA.resize(static_cast<size_t>(c.nCands) + 2);
  }
}

int stage_plan(GeneView genes) {
  auto& c = common;
  auto& w = opt_work;
  auto& b = w.staged;
  if (b.n >= kLanes) fatal("Too many plans staged");
  const int t = b.n++;

  // A private copy of the genes; the matings allocated.
  const size_t n = static_cast<size_t>(genes.size());
  int* copy = sized(w.genes, n);
  std::copy(genes.data(), genes.data() + n, copy);
  findmates(GeneView(copy, static_cast<long long>(n)));
  b.penalty[t] = c.MatingPenalty;

  // Gain; the uses for the coancestry, or the coancestry itself when it is not summed for
  // all plans together.
  double g = 0;
  for (int k = 1; k <= c.nCands; ++k) g += widen(c.Gcand(k)) * c.nUSE(k);
  b.xG[t] = f4(gain_of_sum(g));
  const int* use = c.nUSE.data();
  int* lane = b.uses.data() + t;
  for (int k = 0; k < c.nCands; ++k) lane[static_cast<long long>(k) * kLanes] = use[k];
  if (!b.batched) {
    plan_gain_and_coancestry();
    b.xAx[t] = c.xAx;
  }

  // Progeny inbreeding and the controls, outside frontier construction.
  b.controls[t] = 0;
  if (c.InFrontier == 0) {
    getkovarinprogeny();
    b.MeanF[t] = c.MeanF;
    b.MaxF[t] = c.MaxF;
    b.PropFAbove[t] = c.PropFAbove;
    b.FExcess[t] = c.FExcess;
    if (controls_on()) {
      b.controls[t] = 1;
      b.control[t] = controlterm();
    }
  }
  return t;
}

void staged_coancestry() {
  auto& c = common;
  auto& w = opt_work;
  auto& b = w.staged;
  if (!b.batched || b.n == 0) return;
  const int nC = c.nCands, n = b.n;
  int* u = b.uses.data();
  // Unused lanes hold no plan: uses of 0.
  for (int k = 0; k < nC; ++k)
    for (int t = n; t < kLanes; ++t) u[static_cast<long long>(k) * kLanes + t] = 0;
  int P = nC + 1;
  for (int k = 1; k <= nC; ++k) {
    const int* uk = u + static_cast<long long>(k - 1) * kLanes;
    bool same = true;
    unsigned long long plans = 0;
    for (int t = 0; t < n; ++t) {
      plans |= static_cast<unsigned long long>(uk[t] != 0) << t;
      same = same && uk[t] == uk[0];
    }
    b.used[k] = plans != 0;
    b.same[k] = same;
    b.plans[k] = plans;
  }
  while (P > 1 && b.same[P - 1] && u[static_cast<long long>(P - 2) * kLanes] == 1) --P;
  // Each plan's candidates before P, ascending, with a last pair past them all.
  long long pos = 0;
  auto* list = b.list.data();
  for (int t = 0; t < n; ++t) {
    b.first[t] = pos;
    for (int k = 1; k < P; ++k) {
      const int x = u[static_cast<long long>(k - 1) * kLanes + t];
      if (x == 0) continue;
      list[pos] = {k, static_cast<double>(x)};
      ++pos;
    }
    b.last[t] = pos;
    list[pos] = {nC + 1, 0.0};
    ++pos;
  }
  StagedSums in{c.DenseNRM.data(), c.jx.data(), w.nrmRowStart.data(), u, b.used.data(), b.same.data(), b.plans.data(),
                list, b.first.data(), b.last.data(), b.cursor.data(), b.rowA.data(), c.nOffDiag, nC, n, P};
  staged_sums(in, b.s1.data(), b.s2.data());
  for (int t = 0; t < n; ++t) {
    if (std::isfinite(b.s1[t]) && std::isfinite(b.s2[t])) {
      b.xAx[t] = f4(xax_of_sums(b.s1[t], b.s2[t]));
    } else {
      // A term that is not finite: the plan's own sum, which skips the products of 0.
      int* use = sized(w.genes, static_cast<size_t>(nC));
      for (int k = 0; k < nC; ++k) use[k] = u[static_cast<long long>(k) * kLanes + t];
      b.xAx[t] = f4(xax_stored(use));
    }
  }
  b.summed = true;
  b.summedList = c.DenseNRM.data();
  b.summedPairs = c.nOffDiag;
  b.summedCands = nC;
  b.summedMatings = c.Matings;
}

double finish_plan(int t) {
  auto& c = common;
  auto& b = opt_work.staged;
  c.xG = b.xG[t];
  c.xAx = b.xAx[t];
  c.MatingPenalty = b.penalty[t];
  double F = criterion_objective(1);
  if (c.InFrontier == 0) {
    c.MeanF = b.MeanF[t];
    c.MaxF = b.MaxF[t];
    c.PropFAbove = b.PropFAbove[t];
    c.FExcess = b.FExcess[t];
    F = add_progeny_terms(F, b.controls[t] != 0, b.control[t]);
  }
  return F;
}

}  // namespace kv
