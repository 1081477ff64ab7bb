// Progeny histograms of the current plan: for every trait the mid-parent breeding values of
// the matings, for every marker the progeny's expected frequency of its first allele and, per
// ordered allele pair, the probability of that genotype. Classes and axes are fixed once per
// data set; the y-axis maxima change with hysteresis so that the host's plot does not rescale
// at every small change.
#include "mate_selection/reports/histograms.hpp"

#include <cmath>
#include <limits>

#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/reports/histobits.hpp"
#include "runtime/files.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {

namespace {

constexpr int kOldMaximum = 9999;  // y-axis maximum before the first call

// 10^k, negative powers as 1 / 10^|k|.
double power10(int k) {
  double p = 1;
  for (int j = 0; j < (k < 0 ? -k : k); ++j) p *= 10;
  return k < 0 ? 1 / p : p;
}

// Integer part of a non-negative quotient, held within the range of the trace's integers.
long long integer_part(double x) {
  if (!(x < 9.0e18)) return std::isnan(x) ? 0 : std::numeric_limits<long long>::max();
  return trunc_ll(x);
}

// Class of a value: the factor 0.999999 keeps the upper limit in the last class. A value off
// the axis (probabilities the host sent off 1, or a limit rounded past a value) is counted in
// the nearest end class.
inline int value_class(double v, double lo, double factor, double reciprocal, int nClass) {
  const double x = (v - lo) * factor * reciprocal;
  if (!(x >= 0)) return 1;
  if (x >= nClass) return nClass;
  return trunc_int(x) + 1;
}

// y-axis maximum with hysteresis: it stays when the tallest bar lies strictly between 80 %
// of it and it, otherwise it becomes the tallest bar.
inline int y_maximum(int tallest, int old) {
  if (widen(0.8f) * old < tallest && tallest < old) return old;
  return tallest;
}

template <class Value>
int count_classes(Array1<int>& counts, int nClass, float lo, float hi, Value value) {
  const auto& c = common;
  for (int k = 1; k <= nClass; ++k) counts(k) = 0;
  const double factor = widen(0.999999f) * nClass;
  const double reciprocal = 1 / (widen(hi) - lo);
  for (int i = 1; i <= c.Matings; ++i) counts(value_class(value(i), lo, factor, reciprocal, nClass)) += 1;
  int tallest = 0;
  for (int k = 1; k <= nClass; ++k)
    if (counts(k) > tallest) tallest = counts(k);
  return tallest;
}

FreeRecord histogram_record(float lo, float hi, int maximum, const Array1<int>& counts, int nClass, float reference) {
  FreeRecord r;
  r << lo << hi << maximum;
  for (int k = 1; k <= nClass; ++k) r << counts(k);
  r << reference;
  return r;
}

}  // namespace

int histogram_classes(int nTraits, int nMarkers) {
  const int n = nTraits > 0 ? nTraits : nMarkers;
  if (n <= 0) return 1;
  const float s = f4(std::sqrt(static_cast<double>(n)));
  const float q = f4(60 / widen(s));
  // Beyond 14,400 the rounded count would be 0 and the counting would have no class to use.
  const int classes = nint(q);
  return classes < 1 ? 1 : classes;
}

void scaleminmax(float& lo, float& hi) {
  const double lo0 = lo, hi0 = hi;
  const double tol = widen(0.2f) * (hi0 - lo0);

  // The scale: the largest power of ten at which the integer parts of the magnitudes differ.
  int K = 6;
  for (int k = 6; k >= -6; --k) {
    const double p = power10(k);
    const long long a = integer_part(std::fabs(lo0) / p), b = integer_part(std::fabs(hi0) / p);
    FreeRecord r;
    r << static_cast<long long>(k) << a << b;
    stdout_record(r);
    K = k;
    if (a != b) break;
  }

  // Both ends outward to multiples of that power.
  const double p = power10(K);
  lo = f4(std::floor(lo0 / p) * p);
  const double hiRaw = (std::floor(hi0 / p) + 1) * p;
  hi = f4(hiRaw);

  // An end more than a fifth of the range away moves back towards it in steps of the next
  // lower power.
  const double q = power10(K - 1);
  if (lo0 - lo > tol) lo = f4(lo + std::floor((lo0 - lo) / q) * q);
  if (hiRaw - hi0 > tol) hi = f4(hi - std::floor((hi - hi0) / q) * q);

  // A range of no width is opened around its value.
  if (std::fabs(widen(lo) - hi) < widen(1.0E-5f)) {
    lo = f4(lo - widen(0.001f));
    hi = f4(hi + widen(0.001f));
  }
}

void histogramsprepare() {
  const auto& c = common;
  auto& h = histob;
  h.nTraitClass = histogram_classes(c.nTraits, c.nMarkers);
  h.nMarkerClass = h.nTraitClass;

  h.minTrait.allocate(1, c.nTraits);
  h.maxTrait.allocate(1, c.nTraits);
  h.maxNTrait.allocate(1, c.nTraits);
  h.maxNTrait_old.allocate(1, c.nTraits);
  h.NinTraitClass.allocate(1, h.nTraitClass);
  const int A = c.nMarkers > 0 ? c.maxAlleles : 0;
  h.minMarker.allocate(1, c.nMarkers, 0, A, 0, A);
  h.maxMarker.allocate(1, c.nMarkers, 0, A, 0, A);
  h.maxNMarker.allocate(1, c.nMarkers, 0, A, 0, A);
  h.maxNMarker_old.allocate(1, c.nMarkers, 0, A, 0, A);
  h.NinMarkerClass.allocate(1, h.nMarkerClass);

  for (int t = 1; t <= c.nTraits; ++t) {
    h.minTrait(t) = c.EBV(-5, t);
    h.maxTrait(t) = c.EBV(-4, t);
    scaleminmax(h.minTrait(t), h.maxTrait(t));
  }
  for (int t = 1; t <= c.nTraits; ++t) h.maxNTrait_old(t) = kOldMaximum;
  for (int m = 1; m <= c.nMarkers; ++m) {
    h.minMarker(m, 0, 0) = 0;
    h.maxMarker(m, 0, 0) = 1;
    scaleminmax(h.minMarker(m, 0, 0), h.maxMarker(m, 0, 0));
    for (int j = 1; j <= c.nAlleles(m); ++j)
      for (int k = 1; k <= c.nAlleles(m); ++k) {
        h.minMarker(m, j, k) = 0;
        h.maxMarker(m, j, k) = 1;
        scaleminmax(h.minMarker(m, j, k), h.maxMarker(m, j, k));
      }
  }
  h.maxNMarker_old.fill(kOldMaximum);
}

void histograms() {
  const auto& c = common;
  auto& h = histob;
  const int nM = c.nMaleCands;

  std::vector<std::string> trait;
  trait.reserve(static_cast<size_t>(c.nTraits > 0 ? c.nTraits : 0));
  for (int t = 1; t <= c.nTraits; ++t) {
    const int tallest = count_classes(h.NinTraitClass, h.nTraitClass, h.minTrait(t), h.maxTrait(t), [&](int i) {
      return (widen(c.EBV(nM + c.Seldam(i), t)) + c.EBV(c.Selsire(i), t)) * 0.5;
    });
    h.maxNTrait(t) = y_maximum(tallest, h.maxNTrait_old(t));
    h.maxNTrait_old(t) = h.maxNTrait(t);
    trait.push_back(histogram_record(h.minTrait(t), h.maxTrait(t), h.maxNTrait(t), h.NinTraitClass, h.nTraitClass,
                                     c.EBV(-6, t))
                        .str());
  }
  rewrite_records("HistTraitData.txt", trait);

  std::vector<std::string> marker;
  auto one = [&](int m, int j, int k, float reference, auto value) {
    const int tallest =
        count_classes(h.NinMarkerClass, h.nMarkerClass, h.minMarker(m, j, k), h.maxMarker(m, j, k), value);
    h.maxNMarker(m, j, k) = y_maximum(tallest, h.maxNMarker_old(m, j, k));
    h.maxNMarker_old(m, j, k) = h.maxNMarker(m, j, k);
    marker.push_back(histogram_record(h.minMarker(m, j, k), h.maxMarker(m, j, k), h.maxNMarker(m, j, k),
                                      h.NinMarkerClass, h.nMarkerClass, reference)
                         .str());
  };
  for (int m = 1; m <= c.nMarkers; ++m) {
    one(m, 0, 0, f4((widen(c.AlleleProb(-2, m, 1)) + c.AlleleProb(-1, m, 1)) * 0.5), [&](int i) {
      return (widen(c.AlleleProb(nM + c.Seldam(i), m, 1)) + c.AlleleProb(c.Selsire(i), m, 1)) * 0.5;
    });
    for (int j = 1; j <= c.nAlleles(m); ++j)
      for (int k = 1; k <= c.nAlleles(m); ++k)
        one(m, j, k, f4(widen(c.AlleleProb(-1, m, j)) * c.AlleleProb(-2, m, k)), [&](int i) {
          return widen(c.AlleleProb(nM + c.Seldam(i), m, k)) * c.AlleleProb(c.Selsire(i), m, j);
        });
  }
  rewrite_records("HistMarkerData.txt", marker);
}

}  // namespace kv
