// Fitness of a mating plan: genetic gain and coancestry of the plan, its place in the
// frontier box, the objective of the balance strategy with its limits and penalties, and
// outside frontier construction the progeny-inbreeding terms and the distribution controls.
#include <algorithm>
#include <cmath>

#include "mate_selection/optimiser/optimiser.hpp"
#include "mate_selection/optimiser/optimiser_work.hpp"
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
// call at the row boundaries, which for a list in row order fix the grouping.
bool stored_rows(const int* ix, long long nOff, int nC) {
  auto& w = opt_work;
  auto& st = w.nrmRowStart;
  bool valid = w.nrmRowIx == ix && w.nrmRowCount == nOff && w.nrmRowCands == nC;
  if (valid && w.nrmRowsSorted) {
    for (int i = 1; i <= nC && valid; ++i) {
      const long long a = st[i], b = st[i + 1];
      if (a < b && (ix[a] != i || ix[b - 1] != i)) valid = false;
    }
  }
  if (valid) return w.nrmRowsSorted;
  w.nrmRowIx = ix;
  w.nrmRowCount = nOff;
  w.nrmRowCands = nC;
  st.assign(static_cast<size_t>(nC) + 2, 0);
  w.nrmRowsSorted = true;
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
  return true;
}

// x'Ax from the stored candidate relationships. Terms with a use of 0 are exactly 0 and are
// skipped, rows of unused candidates as a whole when the list is held row by row; the other
// terms are added in list order.
double xax_stored() {
  const auto& c = common;
  if (c.nOffDiag < 0 || c.DenseNRM.size() < c.nOffDiag + c.nCands || c.ix.size() < c.nOffDiag ||
      c.jx.size() < c.nOffDiag || c.nUSE.size() < c.nCands)
    fatal("Stored candidate relationships are incomplete");
  const int* use = c.nUSE.data();  // use[k - 1] = nUSE(k)
  const float* a = c.DenseNRM.data();
  const int* ix = c.ix.data();
  const int* jx = c.jx.data();
  const long long nOff = c.nOffDiag;
  const int nC = c.nCands;
  double s1 = 0;
  if (stored_rows(ix, nOff, nC)) {
    const long long* st = opt_work.nrmRowStart.data();
    for (int i = 1; i <= nC; ++i) {
      const long long ui = use[i - 1];
      if (ui == 0) continue;
      // A term with a partner of use 0 adds +0.0, which leaves the sum as it is.
      for (long long k = st[i]; k < st[i + 1]; ++k) s1 += a[k] * static_cast<double>(ui * use[jx[k] - 1]);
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

double gain_of_sum(double g) { return g / (2.0 * common.Matings); }

double xax_of_sums(double s1, double s2) {
  const double twoM = 2.0 * common.Matings;
  return (2 * s1 + s2) / (twoM * twoM);
}

void plan_gain_and_coancestry() {
  auto& c = common;
  double g = 0;
  for (int k = 1; k <= c.nCands; ++k) g += widen(c.Gcand(k)) * c.nUSE(k);
  c.xG = f4(gain_of_sum(g));
  if (c.xAxMethod == 0)
    c.xAx = f4(xax_stored());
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

  // 1. Private copy; allocation.
  if (flag == 1) {
    const size_t n = static_cast<size_t>(genes.size());
    int* copy = sized(w.genes, n);
    std::copy(genes.data(), genes.data() + n, copy);
    findmates(GeneView(copy, static_cast<long long>(n)));
  }

  // 2.-4. Gain and coancestry.
  plan_gain_and_coancestry();
  double F = criterion_objective(flag);

  // 8. Progeny inbreeding and distribution controls, outside frontier construction.
  if (c.InFrontier == 0) {
    getkovarinprogeny();
    F = criterion_progeny_terms(F);
  }
  return F;
}

double criterion_objective(int flag) {
  auto& c = common;

  // 2., 5., 6. Start value, box records, angle.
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

  // 7. Objective of the balance strategy.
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

double criterion_progeny_terms(double F) {
  const auto& c = common;
  auto& lb = last_limit_break;
  const double meanF = widen(c.WtProgenyMeanF) * c.MeanF, excess = widen(c.MaxFWeight) * c.FExcess;
  F += meanF;
  F += excess;
  if (lb.broken) {
    lb.offset += meanF;
    lb.offset += excess;
  }
  long long on = 0;
  for (long long k = c.TCinvoked.lbound(); k <= c.TCinvoked.ubound(); ++k) on += c.TCinvoked(k);
  if (on >= 1) {
    const double term = controlterm();
    F += term;
    if (lb.broken) lb.offset += term;
  }
  return F;
}

}  // namespace kv
