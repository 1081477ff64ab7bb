// Progeny histograms: class counts, the rounding of the axes with its trace, the class of a
// value, the y-axis hysteresis and both files byte for byte.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

#include "reports/reports_fixture.hpp"

namespace {

using rptest::file_of;
using rptest::PlanSpec;

class Histograms : public rptest::ReportsTest {};

// ---------------------------------------------------------------- class counts

TEST(HistogramClasses, FromTheSquareRootOfTheCount) {
  const std::tuple<int, int, int> cases[] = {
      {1, 0, 60},    {2, 0, 42},     {3, 0, 35},     {4, 0, 30}, {5, 0, 27}, {10, 0, 19},
      {20, 0, 13},   {100, 0, 6},    {3600, 0, 1},   {14400, 0, 1},
      {14401, 0, 1},  // 60 / 120.004 rounds to 0: at least one class
      {1000000, 0, 1}, {0, 4, 30},   {0, 1, 60},     {2, 7, 42},  // traits decide when present
      {0, 0, 1}};
  for (const auto& [t, m, want] : cases) EXPECT_EQ(kv::histogram_classes(t, m), want) << t << " traits, " << m << " markers";
}

// ---------------------------------------------------------------- axes

struct Scale {
  float lo, hi, wantLo, wantHi;
  const char* trace;  // standard output
};

TEST(ScaleMinMax, RoundsOutwardWithItsTrace) {
  const Scale cases[] = {
      {0, 1, 0, 1, " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 0 0\n 0 0 1\n"},
      {12.3f, 17.8f, 12, 18, " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 1 1\n 0 12 17\n"},
      {-3.2f, 7.9f, -4, 8, " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 0 0\n 0 3 7\n"},
      {100, 245, 100, 250, " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 1 2\n"},
      {-1.234f, -0.56f, -1.3f, -0.5f, " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 0 0\n 0 1 0\n"},
      // no power separates equal ends: down to 10^-6, where 5 / (1 / 10^5) is 499999.99...
      {5, 5, 4.999f, 5.001f,
       " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 0 0\n 0 5 5\n -1 50 50\n -2 500 500\n -3 5000 5000\n"
       " -4 50000 50000\n -5 499999 499999\n -6 5000000 5000000\n"},
      {0, 0, -0.001f, 0.0010001f,
       " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 0 0\n 0 0 0\n -1 0 0\n -2 0 0\n -3 0 0\n -4 0 0\n -5 0 0\n"
       " -6 0 0\n"},
      // the test of step 4 takes the upper end before it is rounded to 4 bytes: 0.3 + 4E-17 is
      // within the tolerance of 0.25, its 4-byte value would not be
      {0, 0.25f, 0, 0.3f, " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 0 0\n 0 0 0\n -1 0 2\n"},
      // ends 3.8E-6 apart after rounding: opened by 0.001 (the limit is 1.0E-5)
      {5, 5.000004f, 4.999f, 5.00100374f,
       " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 0 0\n 0 5 5\n -1 50 50\n -2 500 500\n -3 5000 5000\n"
       " -4 50000 50000\n -5 499999 500000\n"},
      // only magnitudes are compared: [-5, 5] runs to 10^-6 as well
      {-5, 5, -5, 5.000001f,
       " 6 0 0\n 5 0 0\n 4 0 0\n 3 0 0\n 2 0 0\n 1 0 0\n 0 5 5\n -1 50 50\n -2 500 500\n -3 5000 5000\n"
       " -4 50000 50000\n -5 499999 499999\n -6 5000000 5000000\n"},
  };
  for (const auto& s : cases) {
    float lo = s.lo, hi = s.hi;
    ::testing::internal::CaptureStdout();
    kv::scaleminmax(lo, hi);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lo, s.wantLo) << s.lo << " " << s.hi;
    EXPECT_EQ(hi, s.wantHi) << s.lo << " " << s.hi;
    EXPECT_EQ(out, s.trace) << s.lo << " " << s.hi;
  }
}

// ---------------------------------------------------------------- plans

// Two sires and two dams, one trait whose values span [0, 1] and one two-allele marker:
// sire 1 passes allele 1 with probability 1, sire 2 0.5; dam 1 0.25, dam 2 0.
PlanSpec small_plan(std::vector<std::pair<int, int>> matings) {
  PlanSpec s;
  s.nAnimals = 4;
  s.sire.assign(5, 0);
  s.dam.assign(5, 0);
  s.males = {1, 2};
  s.females = {3, 4};
  s.index = {1, 2, 3, 4};
  s.matings = std::move(matings);
  s.traitNames = {"T"};
  s.ebv = {{0}, {1}, {0}, {1}};
  s.markers = {{"M", {"a", "b"}}};
  s.prob = {{{1.0f, 0.0f}}, {{0.5f, 0.5f}}, {{0.25f, 0.75f}}, {{0.0f, 1.0f}}};
  return s;
}

// Summary rows as the intake leaves them for small_plan.
void summary_rows() {
  auto& c = kv::common;
  c.EBV(-6, 1) = 0.5f;
  c.EBV(-5, 1) = 0.0f;
  c.EBV(-4, 1) = 1.0f;
  c.AlleleProb(-1, 1, 1) = 0.75f;
  c.AlleleProb(-1, 1, 2) = 0.25f;
  c.AlleleProb(-2, 1, 1) = 0.125f;
  c.AlleleProb(-2, 1, 2) = 0.875f;
}

// One free-format record: limits, maximum, the class counts (class -> count), reference.
std::string record(const char* limits, int maximum, std::vector<std::pair<int, int>> counts, int nClass,
                   const char* reference) {
  std::vector<int> n(nClass + 1, 0);
  for (auto [k, v] : counts) n[k] = v;
  std::ostringstream r;
  r << " " << limits << " " << maximum;
  for (int k = 1; k <= nClass; ++k) r << " " << n[k];
  r << " " << reference;
  return r.str();
}

constexpr const char* kUnit = "0.00000000E+00 1.00000000";

// Matings (1,1), (2,2), (1,2): trait values 0, 1 and 0.5 in classes 1, 60 and 30 (the upper
// limit in the last class); whole marker 0.625, 0.25, 0.5 in classes 38, 15, 30; genotype
// (j, k) = dam's k x sire's j.
TEST_F(Histograms, FilesOfASmallPlan) {
  rptest::build(small_plan({{1, 1}, {2, 2}, {1, 2}}));
  summary_rows();
  ::testing::internal::CaptureStdout();
  kv::histogramsprepare();
  const std::string trace = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(kv::histob.nTraitClass, 60);
  EXPECT_EQ(kv::histob.nMarkerClass, 60);
  // every axis is [0, 1]: seven trace records per axis, one trait and five marker axes
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 6 * 7);

  kvtest::write_file("HistMarkerData.txt", "an earlier file that is longer than the new one\r\n");
  kv::histograms();
  EXPECT_EQ(kvtest::slurp("HistTraitData.txt"), file_of({record(kUnit, 1, {{1, 1}, {30, 1}, {60, 1}}, 60, "0.500000000")}));
  EXPECT_EQ(kvtest::slurp("HistMarkerData.txt"),
            file_of({record(kUnit, 1, {{38, 1}, {15, 1}, {30, 1}}, 60, "0.437500000"),
                     record(kUnit, 2, {{15, 1}, {1, 2}}, 60, "9.37500000E-02"),
                     record(kUnit, 1, {{45, 1}, {30, 1}, {60, 1}}, 60, "0.656250000"),
                     record(kUnit, 3, {{1, 3}}, 60, "3.12500000E-02"),
                     record(kUnit, 2, {{1, 2}, {30, 1}}, 60, "0.218750000")}));
}

// The y-axis maximum of a histogram whose tallest bar is n, after an old maximum: it stays
// while the bar lies strictly between 80 % of it and it.
struct Hysteresis {
  int old, tallest, want;
};

TEST_F(Histograms, YAxisHysteresis) {
  const Hysteresis cases[] = {{10, 9, 10},       {10, 8, 8},         {10, 12, 12},     {10, 10, 10},
                              {9999, 8000, 9999}, {9999, 9998, 9999}, {9999, 7999, 7999}, {9999, 10000, 10000},
                              {9999, 1, 1},       {5, 0, 0}};
  for (const auto& h : cases) {
    kv::release_shared_arrays();
    // every mating the same pair: one class holds them all
    rptest::build(small_plan(std::vector<std::pair<int, int>>(h.tallest, {1, 1})));
    kv::common.nMarkers = 0;
    summary_rows();
    ::testing::internal::CaptureStdout();
    kv::histogramsprepare();
    ::testing::internal::GetCapturedStdout();
    kv::histob.maxNTrait_old(1) = h.old;
    kv::histograms();
    EXPECT_EQ(kv::histob.maxNTrait(1), h.want) << h.old << " " << h.tallest;
    EXPECT_EQ(kv::histob.maxNTrait_old(1), h.want);
    const auto rec = kvtest::records("HistTraitData.txt");
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].substr(0, 27), std::string(" ") + kUnit + " ");
    EXPECT_EQ(rec[0].substr(27, std::to_string(h.want).size() + 1), std::to_string(h.want) + " ");
  }
}

// The old maxima carry from one call to the next: 3 matings in one class, then 2 (not above
// 80 % of 3, so the maximum falls to 2), then 3 again.
TEST_F(Histograms, MaximaCarryOver) {
  rptest::build(small_plan({{1, 1}, {1, 1}, {1, 1}}));
  summary_rows();
  ::testing::internal::CaptureStdout();
  kv::histogramsprepare();
  ::testing::internal::GetCapturedStdout();
  kv::histograms();
  EXPECT_EQ(kv::histob.maxNTrait(1), 3);
  EXPECT_EQ(kv::histob.maxNMarker(1, 0, 0), 3);
  kv::common.Seldam(3) = 2;  // (1,2): trait 0.5, the class of 0 keeps 2
  kv::histograms();
  EXPECT_EQ(kv::histob.maxNTrait(1), 2);
  kv::common.Seldam(3) = 1;
  kv::histograms();
  EXPECT_EQ(kv::histob.maxNTrait(1), 3);
}

// Without matings every count and maximum is 0; with traits but no markers the marker file is
// rewritten empty, and the other way round.
TEST_F(Histograms, EmptyPlanAndEmptyFiles) {
  rptest::build(small_plan({}));
  summary_rows();
  ::testing::internal::CaptureStdout();
  kv::histogramsprepare();
  ::testing::internal::GetCapturedStdout();
  kv::histograms();
  EXPECT_EQ(kvtest::slurp("HistTraitData.txt"), file_of({record(kUnit, 0, {}, 60, "0.500000000")}));
  EXPECT_EQ(kvtest::records("HistMarkerData.txt").size(), 5u);

  for (int traits : {0, 1}) {
    kv::release_shared_arrays();
    PlanSpec s = small_plan({{1, 1}});
    if (traits == 0) {
      s.traitNames.clear();
      for (auto& e : s.ebv) e.clear();
    } else {
      s.markers.clear();
      for (auto& p : s.prob) p.clear();
    }
    rptest::build(s);
    if (traits) kv::common.EBV(-4, 1) = 1.0f;
    kvtest::write_file("HistTraitData.txt", "old\r\n");
    kvtest::write_file("HistMarkerData.txt", "old\r\n");
    ::testing::internal::CaptureStdout();
    kv::histogramsprepare();
    ::testing::internal::GetCapturedStdout();
    kv::histograms();
    EXPECT_EQ(kvtest::slurp(traits ? "HistMarkerData.txt" : "HistTraitData.txt"), "");
    EXPECT_EQ(kvtest::records(traits ? "HistTraitData.txt" : "HistMarkerData.txt").size(), traits ? 1u : 5u);
    // with markers only, 60 classes from the one marker
    EXPECT_EQ(kv::histob.nMarkerClass, 60);
  }
}

// A trait whose candidates all have the same value gets limits 0.001 around it.
TEST_F(Histograms, ConstantTrait) {
  PlanSpec s = small_plan({{1, 1}, {2, 2}});
  s.ebv = {{5}, {5}, {5}, {5}};
  rptest::build(s);
  kv::common.EBV(-5, 1) = 5;
  kv::common.EBV(-4, 1) = 5;
  ::testing::internal::CaptureStdout();
  kv::histogramsprepare();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(kv::histob.minTrait(1), 4.999f);
  EXPECT_EQ(kv::histob.maxTrait(1), 5.001f);
  kv::histograms();
  // 5 lies in the middle: (5 - 4.999) x 0.999999 x 60 / 0.002 -> class 30 (31 before rounding)
  const auto rec = kvtest::records("HistTraitData.txt");
  std::istringstream in(rec[0]);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  ASSERT_EQ(v.size(), 3u + 60 + 1);
  int cls = 0;
  for (int k = 1; k <= 60; ++k)
    if (v[2 + k] != 0) cls = k;
  const double lo = 4.999f, hi = 5.001f;
  EXPECT_EQ(cls, static_cast<int>((5 - lo) * (0.999999f * 60.0) * (1 / (hi - lo))) + 1);
  EXPECT_EQ(v[2 + cls], 2);
}

// Probabilities the host sent off 1 give values off the [0, 1] axis: counted in the end
// classes, never outside the class counts.
TEST_F(Histograms, ValuesOffTheAxisInTheEndClasses) {
  PlanSpec s = small_plan({{1, 1}, {2, 2}, {1, 2}});
  s.prob = {{{1.5f, -0.5f}}, {{0.5f, 0.5f}}, {{1.5f, -0.5f}}, {{0.0f, 1.0f}}};
  rptest::build(s);
  summary_rows();
  ::testing::internal::CaptureStdout();
  kv::histogramsprepare();
  ::testing::internal::GetCapturedStdout();
  kv::histograms();
  const auto rec = kvtest::records("HistMarkerData.txt");
  ASSERT_EQ(rec.size(), 5u);
  // whole marker: 1.5 (class 60), 0.25 (15), 0.75 (45)
  EXPECT_EQ(rec[0], record(kUnit, 1, {{60, 1}, {15, 1}, {45, 1}}, 60, "0.437500000"));
  // genotype (2,1), dam's allele 1 x sire's allele 2: -0.75, 0 and -0: all in class 1
  const std::string g21 = rec[3];
  EXPECT_EQ(g21.substr(0, 29), std::string(" ") + kUnit + " 3 ");
}

}  // namespace
