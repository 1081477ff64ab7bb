// Trait and marker distribution controls: one progeny value per mating for every switched-on
// control row, summarised by the row's type into a weighted term of the fitness.
#include <cmath>

#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "runtime/numeric.hpp"

namespace kv {

namespace {

constexpr float kMissing = -998.0f;

}  // namespace

double controlterm() {
  auto& c = common;
  auto& w = opt_work;
  const int M = c.Matings, nM = c.nMaleCands;
  if (w.progeny.size() < static_cast<size_t>(M) + 1) w.progeny.resize(M + 1);
  float* v = w.progeny.data();
  int rows = c.nTraits;
  if (c.nMarkers > 0 && c.NoMarkerWts == 0) rows = c.nTraits + c.nMarkerTerms;
  double T = 0;
  for (int k = 1; k <= rows; ++k) {
    if (c.TCinvoked(k) != 1) continue;
    const double wt = c.TCweight(k);
    if (!(std::fabs(wt) > 1.0E-5)) continue;
    const int type = c.TCtype(k);
    if (type < 1 || type > 9) continue;
    const double V1 = c.TCvalue1(k), V2 = c.TCvalue2(k), V3 = c.TCvalue3(k);

    // Progeny values, the count of valid ones, the scale and the range of the row.
    int n = 0;
    double sigmaS = 10, R = 1;
    if (k <= c.nTraits) {
      for (int i = 1; i <= M; ++i) {
        const float a = c.EBV(c.Selsire(i), k), b = c.EBV(nM + c.Seldam(i), k);
        if (a > kMissing && b > kMissing) {
          v[i] = f4((widen(a) + b) / 2);
          ++n;
        } else {
          v[i] = -999.0f;
        }
      }
      R = widen(c.EBV(-4, k)) - c.EBV(-5, k);
      sigmaS = 1 / (0.1 * R);
    } else {
      const int m = c.M_A(0, k), a = c.M_A(1, k), b = c.M_A(2, k);
      if (m < 1 || m > c.nMarkers || a < 1 || a > c.maxAlleles || (b != 999 && (b < 1 || b > c.maxAlleles))) continue;
      if (b == 999) {
        for (int i = 1; i <= M; ++i)
          v[i] = f4((widen(c.AlleleProb(c.Selsire(i), m, a)) + c.AlleleProb(nM + c.Seldam(i), m, a)) / 2);
      } else {
        for (int i = 1; i <= M; ++i)
          v[i] = f4(widen(c.AlleleProb(c.Selsire(i), m, a)) * c.AlleleProb(nM + c.Seldam(i), m, b));
      }
      n = M;
    }

    // Mean and spread.
    float mu = 0, sigma = 0;
    if (type <= 4) {
      double s = 0;
      for (int i = 1; i <= M; ++i)
        if (v[i] > kMissing) s += v[i];
      mu = f4(s / n);
    } else if (type <= 6) {
      mu = f4(V1);
    }
    if (type >= 3 && type <= 6) {
      double s = 0;
      for (int i = 1; i <= M; ++i)
        if (v[i] > kMissing) {
          const double e = widen(v[i]) - mu;
          s += e * e;
        }
      sigma = f4(std::sqrt(s / (n - 1)));
    }

    switch (type) {
      case 1: T += wt * sigmaS * mu; break;
      case 2: T -= wt * sigmaS * mu; break;
      case 3: T += wt * sigmaS * sigma; break;
      case 4: T -= wt * sigmaS * sigma; break;
      case 5: T += wt * sigmaS * sigma; break;
      case 6: T -= wt * sigmaS * sigma; break;
      case 7: {
        float S7 = 0;
        for (int i = 1; i <= M; ++i)
          if (v[i] > kMissing && v[i] < V1) S7 = f4(S7 + (0.25 + (V1 - v[i]) / R));
        T -= wt * S7 / n;
        break;
      }
      case 8: {
        float S8 = 0;
        for (int i = 1; i <= M; ++i)
          if (v[i] > kMissing && v[i] > V1) S8 = f4(S8 + (0.25 + (v[i] - V1) / R));
        T -= wt * S8 / n;
        break;
      }
      case 9: {
        float S9 = 0;
        long long q = 0;
        for (int i = 1; i <= M; ++i) {
          if (!(v[i] > kMissing)) continue;
          const double e1 = v[i] - V1, e2 = v[i] - V2;
          if (std::fabs(e1) < std::fabs(e2)) {
            S9 = f4(S9 + e1 * e1);
          } else {
            S9 = f4(S9 + e2 * e2);
            ++q;
          }
        }
        const double pct = 100.0 * q / n - V3;
        T -= wt * (sigmaS * std::sqrt(widen(S9) / (n - 1)) + 0.001 * (pct * pct));
        break;
      }
      default: break;
    }
  }
  return T;
}

}  // namespace kv
