// Two traits and two markers of two and three alleles, every value different: each trait and
// each marker in its own place in the histograms, the sire-use table, the group statistics, the
// mating list and the marker frequencies, against values worked out here from the plan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "reports/reports_fixture.hpp"
#include "runtime/numeric.hpp"

namespace {

using kv::widen;
using rptest::PlanSpec;

// Three sires (animals 1..3) and four dams (4..7), seven matings, one group of each sex.
PlanSpec two_by_two() {
  PlanSpec s;
  s.nAnimals = 7;
  s.sire.assign(8, 0);
  s.dam.assign(8, 0);
  s.males = {1, 2, 3};
  s.females = {4, 5, 6, 7};
  s.index = {3.5f, 1.25f, 2.75f, 4.5f, 0.5f, 2.25f, 3.0f};
  s.maxuse = {3, 3, 3, 2, 2, 2, 2};
  s.matings = {{1, 1}, {2, 2}, {3, 3}, {1, 4}, {2, 1}, {3, 2}, {1, 3}};
  s.traitNames = {"Weight", "Fertility"};
  s.ebv = {{13.0f, -2.0f}, {16.5f, 6.0f}, {14.25f, 1.5f}, {12.5f, -3.0f}, {17.5f, 7.5f}, {15.0f, 0.25f}, {13.75f, 4.0f}};
  s.markers = {{"Mk1", {"A", "B"}}, {"LongMarkerName", {"x", "yy", "zzzzzzzz"}}};
  s.prob = {{{0.9f, 0.1f}, {0.1f, 0.3f, 0.6f}},   {{0.2f, 0.8f}, {0.7f, 0.2f, 0.1f}},    {{0.6f, 0.4f}, {0.25f, 0.25f, 0.5f}},
            {{0.3f, 0.7f}, {0.4f, 0.4f, 0.2f}},   {{1.0f, 0.0f}, {0.0f, 0.5f, 0.5f}},    {{0.45f, 0.55f}, {0.8f, 0.15f, 0.05f}},
            {{0.05f, 0.95f}, {0.35f, 0.6f, 0.05f}}};
  s.rel = {{1, 4, 0.25f}, {2, 5, 0.125f}, {3, 6, 0.5f}, {1, 7, 0.0625f}};
  return s;
}

// Summary rows as an intake would leave them: trait axes [12.3, 17.8] and [-3.2, 7.9], which
// round out to [12, 18] and [-4, 8]; reference values; male and female allele means.
void summary_rows() {
  auto& c = kv::common;
  c.EBV(-6, 1) = 15.25f;
  c.EBV(-5, 1) = 12.3f;
  c.EBV(-4, 1) = 17.8f;
  c.EBV(-6, 2) = 2.5f;
  c.EBV(-5, 2) = -3.2f;
  c.EBV(-4, 2) = 7.9f;
  const float male[2][3] = {{0.55f, 0.45f, 0}, {0.3f, 0.25f, 0.45f}}, female[2][3] = {{0.35f, 0.65f, 0}, {0.4f, 0.45f, 0.15f}};
  for (int m = 1; m <= 2; ++m)
    for (int a = 1; a <= c.nAlleles(m); ++a) {
      c.AlleleProb(-1, m, a) = male[m - 1][a - 1];
      c.AlleleProb(-2, m, a) = female[m - 1][a - 1];
    }
}

// One histogram record read back: limits, maximum, class counts, reference value.
struct Histogram {
  float lo = 0, hi = 0;
  int maximum = 0;
  std::vector<int> counts;
  float reference = 0;
};

std::vector<Histogram> read_histograms(const char* file, int nClass) {
  std::vector<Histogram> out;
  for (const auto& r : kvtest::records(file)) {
    std::istringstream in(r);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    EXPECT_EQ(static_cast<int>(t.size()), nClass + 4) << r;
    if (static_cast<int>(t.size()) != nClass + 4) continue;
    Histogram h;
    h.lo = std::strtof(t[0].c_str(), nullptr);
    h.hi = std::strtof(t[1].c_str(), nullptr);
    h.maximum = std::stoi(t[2]);
    for (int k = 0; k < nClass; ++k) h.counts.push_back(std::stoi(t[3 + k]));
    h.reference = std::strtof(t.back().c_str(), nullptr);
    out.push_back(h);
  }
  return out;
}

// The histogram of values on [lo, hi] as the counting rule states it.
Histogram literal_histogram(float lo, float hi, int nClass, const std::vector<double>& values, float reference) {
  Histogram h;
  h.lo = lo;
  h.hi = hi;
  h.counts.assign(nClass, 0);
  for (double v : values) {
    const long long k = static_cast<long long>((v - lo) * (widen(0.999999f) * nClass) * (1 / (widen(hi) - lo))) + 1;
    EXPECT_GE(k, 1);
    EXPECT_LE(k, nClass);
    h.counts[std::clamp<long long>(k, 1, nClass) - 1] += 1;
  }
  for (int n : h.counts) h.maximum = std::max(h.maximum, n);
  h.reference = reference;
  return h;
}

void expect_same(const Histogram& got, const Histogram& want, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.lo, want.lo);
  EXPECT_EQ(got.hi, want.hi);
  EXPECT_EQ(got.maximum, want.maximum);
  EXPECT_EQ(got.counts, want.counts);
  EXPECT_EQ(got.reference, want.reference);
}

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

class TraitsAndMarkers : public rptest::ReportsTest {
 protected:
  PlanSpec s = two_by_two();
  void SetUp() override {
    ReportsTest::SetUp();
    rptest::build(s);
    summary_rows();
    rptest::hand_settings();
    ::testing::internal::CaptureStdout();
    kv::histogramsprepare();
    ::testing::internal::GetCapturedStdout();
  }
  int sire(size_t i) const { return s.matings[i].first; }
  int dam(size_t i) const { return static_cast<int>(s.males.size()) + s.matings[i].second; }
  float ebv(int cand, int t) const { return s.ebv[cand - 1][t - 1]; }
  float prob(int cand, int m, int a) const { return s.prob[cand - 1][m - 1][a - 1]; }
};

TEST_F(TraitsAndMarkers, HistogramsOfEveryTraitAndMarker) {
  auto& c = kv::common;
  const int nClass = 42;  // 60 / sqrt(2) rounded
  ASSERT_EQ(kv::histob.nTraitClass, nClass);
  kv::histograms();

  const float axis[2][2] = {{12, 18}, {-4, 8}};
  const auto trait = read_histograms("HistTraitData.txt", nClass);
  ASSERT_EQ(trait.size(), 2u);
  for (int t = 1; t <= 2; ++t) {
    std::vector<double> v;
    for (size_t i = 0; i < s.matings.size(); ++i) v.push_back((widen(ebv(dam(i), t)) + ebv(sire(i), t)) * 0.5);
    expect_same(trait[t - 1], literal_histogram(axis[t - 1][0], axis[t - 1][1], nClass, v, c.EBV(-6, t)),
                "trait " + std::to_string(t));
  }

  const auto marker = read_histograms("HistMarkerData.txt", nClass);
  ASSERT_EQ(marker.size(), 5u + 10u);  // per marker the whole marker, then every allele pair
  size_t r = 0;
  for (int m = 1; m <= 2; ++m) {
    const int A = static_cast<int>(s.markers[m - 1].alleles.size());
    std::vector<double> v;
    for (size_t i = 0; i < s.matings.size(); ++i) v.push_back((widen(prob(dam(i), m, 1)) + prob(sire(i), m, 1)) * 0.5);
    const float whole = static_cast<float>((widen(c.AlleleProb(-2, m, 1)) + c.AlleleProb(-1, m, 1)) * 0.5);
    expect_same(marker[r++], literal_histogram(0, 1, nClass, v, whole), "marker " + std::to_string(m));
    for (int j = 1; j <= A; ++j)
      for (int k = 1; k <= A; ++k) {
        v.clear();
        for (size_t i = 0; i < s.matings.size(); ++i) v.push_back(widen(prob(dam(i), m, k)) * prob(sire(i), m, j));
        const float ref = static_cast<float>(widen(c.AlleleProb(-1, m, j)) * c.AlleleProb(-2, m, k));
        expect_same(marker[r++], literal_histogram(0, 1, nClass, v, ref),
                    "marker " + std::to_string(m) + " pair " + std::to_string(j) + std::to_string(k));
      }
  }
}

TEST_F(TraitsAndMarkers, ReportsPlaceEveryTraitAndMarker) {
  // A value missing for a sire in the first trait and for a dam in the second only.
  s.ebv[1][0] = -999.0f;
  s.ebv[5][1] = -999.0f;
  kv::common.EBV(2, 1) = -999.0f;
  kv::common.EBV(6, 2) = -999.0f;
  kv::printmatings(genes());
  const size_t M = s.matings.size();
  const int nM = static_cast<int>(s.males.size()), nF = static_cast<int>(s.females.size());

  // "OutSireUse.txt": a row per trait with the means of the plan's sires and dams that have a
  // value in that trait, each mating counting its parents once; allele headings and each sire's
  // allele probabilities by marker.
  const auto use = kvtest::records("OutSireUse.txt");
  ASSERT_EQ(use.size(), 1 + 2 + 1 + 3 + 1u);
  const char* names[] = {"Weight  ", "Fertilit"};  // names are held blank-filled
  for (int t = 1; t <= 2; ++t) {
    float sires = 0, dams = 0;
    int nSires = 0, nDams = 0;
    for (size_t i = 0; i < M; ++i) {
      if (ebv(sire(i), t) > -998.0f) sires += ebv(sire(i), t), ++nSires;
      if (ebv(dam(i), t) > -998.0f) dams += ebv(dam(i), t), ++nDams;
    }
    EXPECT_EQ(nSires, t == 1 ? 5 : 7);
    EXPECT_EQ(nDams, t == 2 ? 5 : 7);
    const float sm = sires / static_cast<float>(nSires), dm = dams / static_cast<float>(nDams);
    EXPECT_EQ(use[t], std::string(26, ' ') + names[t - 1] + ": " + fmt("%10.3f", sm) + fmt("%10.3f", dm) +
                          fmt("%10.3f", 0.5 * (widen(sm) + dm)));
  }
  EXPECT_EQ(use[3].substr(use[3].size() - 30), "A     B     x     yy    zzzzzz");
  for (int m = 1; m <= nM; ++m) {
    const std::string& row = use[3 + m];
    std::string want;
    for (int mk = 1; mk <= 2; ++mk)
      for (size_t a = 1; a <= s.markers[mk - 1].alleles.size(); ++a) want += fmt("%6.2f", prob(m, mk, static_cast<int>(a)));
    ASSERT_GE(row.size(), 30u);
    EXPECT_EQ(row.substr(row.size() - 30), want) << "sire " << m;
  }

  // "OutGroups.txt": a block per marker of the candidates' and the selected parents' first
  // allele in percent, after the index block.
  const auto groups = kvtest::records("OutGroups.txt");
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].substr(76), "   ------------- p1(Mk1      ) as % --------   ------------- p1(LongMarke) as % --------");
  for (int sex = 1; sex <= 2; ++sex) {
    const std::string& row = groups[1 + sex];
    ASSERT_EQ(row.size(), 76u + 2 * 48u + 3u) << row;
    for (int mk = 1; mk <= 2; ++mk) {
      const int first = sex == 1 ? 1 : nM + 1, n = sex == 1 ? nM : nF;
      double sx = 0, sxx = 0, sel = 0;
      for (int k = first; k < first + n; ++k) {
        const double x = 100 * widen(prob(k, mk, 1));
        sx += x;
        sxx += x * x;
      }
      for (size_t i = 0; i < M; ++i) sel += 100 * widen(prob(sex == 1 ? sire(i) : dam(i), mk, 1));
      const double mean = sx / n, selMean = sel / M;
      const float sd = static_cast<float>(std::sqrt((sxx - sx * sx / n) / (n - 1)));
      const std::string want = fmt("%12.4f", mean) + fmt("%12.4f", selMean) + fmt("%12.4f", sd) + fmt("%12.4f", selMean - mean);
      EXPECT_EQ(row.substr(76 + 48 * (mk - 1), 48), want) << "sex " << sex << " marker " << mk;
    }
  }

  // "OutMatingsDLL.txt": per mating the progeny's genotype probabilities, marker by marker.
  const auto list = kvtest::records("OutMatingsDLL.txt");
  ASSERT_EQ(list.size(), 1 + M);
  EXPECT_EQ(list[0].substr(57), " Mk1     A   A    Mk1     A   B    Mk1     B   A    Mk1     B   B   "
                                " LongMarkx   x    LongMarkx   yy   LongMarkx   zzzz LongMarkyy  x   "
                                " LongMarkyy  yy   LongMarkyy  zzzz LongMarkzzzzx    LongMarkzzzzyy  "
                                " LongMarkzzzzzzzz");
  // The list is sorted by sire, then dam.
  std::vector<size_t> order(M);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.matings[a] < s.matings[b]; });
  for (size_t r = 0; r < M; ++r) {
    const size_t i = order[r];
    std::string want;
    for (int mk = 1; mk <= 2; ++mk) {
      const int A = static_cast<int>(s.markers[mk - 1].alleles.size());
      for (int j = 1; j <= A; ++j)
        for (int k = 1; k <= A; ++k) want += fmt("%6.3f", widen(prob(sire(i), mk, j)) * prob(dam(i), mk, k)) + " ";
    }
    EXPECT_EQ(list[1 + r].substr(59), want) << "mating " << i + 1;
  }

  // "OutMarkers.txt": genotype and allele frequencies of the progeny, summed as 4-byte reals.
  const auto freq = kvtest::records("OutMarkers.txt");
  ASSERT_EQ(freq.size(), 3 + 13 + 2 + 5u);
  size_t r = 3;
  for (int mk = 1; mk <= 2; ++mk) {
    const int A = static_cast<int>(s.markers[mk - 1].alleles.size());
    for (int j = 1; j <= A; ++j)
      for (int k = 1; k <= A; ++k) {
        float sum = 0;
        for (size_t i = 0; i < M; ++i) sum = static_cast<float>(sum + widen(prob(sire(i), mk, j)) * prob(dam(i), mk, k));
        EXPECT_EQ(freq[r++].substr(18), fmt("%10.4f", static_cast<float>(widen(sum) * (1.0 / M))))
            << mk << " " << j << " " << k;
      }
  }
  r += 2;
  for (int mk = 1; mk <= 2; ++mk)
    for (size_t j = 1; j <= s.markers[mk - 1].alleles.size(); ++j) {
      float sum = 0;
      for (size_t i = 0; i < M; ++i)
        sum = static_cast<float>(sum + 0.5 * (widen(prob(dam(i), mk, static_cast<int>(j))) + prob(sire(i), mk, static_cast<int>(j))));
      EXPECT_EQ(freq[r++].substr(18), fmt("%10.4f", static_cast<float>(widen(sum) * (1.0 / M)))) << mk << " " << j;
    }
}

}  // namespace
