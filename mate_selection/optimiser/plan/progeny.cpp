// Statistics of the plan that stands in nUSE, Selsire and Seldam: progeny inbreeding of the
// listed matings, inbreeding under random mating of the same parents, and the re-evaluation
// of gain, coancestry and angle.
#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "runtime/numeric.hpp"

namespace kv {

void getkovarinprogeny() {
  auto& c = common;
  const double threshold = c.MaxFThreshold;
  double sum = 0, maxF = 0, sq = 0;
  long long count = 0;
  // One relationship per mating, a column apart from the last: fetch a few matings ahead.
  const float* nrm = c.candNRM_MxF.data();
  const long long rows = c.candNRM_MxF.extent(1);
  const long long lo1 = c.candNRM_MxF.lbound(1), lo2 = c.candNRM_MxF.lbound(2);
  constexpr int ahead = 16;
  for (int i = 1; i <= c.nMaleDoses; ++i) {
    if (i + ahead <= c.nMaleDoses)
      __builtin_prefetch(nrm + (c.Selsire(i + ahead) - lo1) + rows * (c.Seldam(i + ahead) - lo2));
    const double F = 0.5 * c.candNRM_MxF(c.Selsire(i), c.Seldam(i));
    sum += F;
    if (F > maxF) maxF = F;
    if (F > threshold) {
      ++count;
      const double e = F - threshold / 2;
      sq += e * e;
    }
  }
  set_progeny_statistics(sum, maxF, count, sq);
}

void set_progeny_statistics(double sum, double maxF, long long count, double sq) {
  auto& c = common;
  const double M = c.Matings;
  c.MaxF = f4(maxF);
  c.MeanF = f4(sum / M);
  c.PropFAbove = f4(count / M);
  c.FExcess = f4((sq / M) * 100 * widen(99.99999f));
}

void getrandomprogeny() {
  auto& c = common;
  auto& w = opt_work;
  const int nM = c.nMaleCands, nF = c.nFemaleCands;
  if (w.usedFemales.size() < static_cast<size_t>(nF)) w.usedFemales.resize(nF);
  int nUsed = 0;
  for (int j = 1; j <= nF; ++j)
    if (c.nUSE(nM + j) != 0) w.usedFemales[nUsed++] = j;
  // Pairs with a use of 0 add exactly nothing, so they are skipped.
  double T = 0;
  for (int i = 1; i <= nM; ++i) {
    const long long ui = c.nUSE(i);
    if (ui == 0) continue;
    for (int k = 0; k < nUsed; ++k) {
      const int j = w.usedFemales[k];
      T += 0.5 * static_cast<double>(ui * c.nUSE(nM + j)) * c.candNRM_MxF(i, j);
    }
  }
  c.RandomMatingF = f4(T / (static_cast<double>(c.Matings) * c.nMaleDoses));
}

void results(bool randomMating) {
  auto& c = common;
  plan_gain_and_coancestry();
  c.Deg = plan_angle();
  if (randomMating) getrandomprogeny();
  getkovarinprogeny();
}

}  // namespace kv
