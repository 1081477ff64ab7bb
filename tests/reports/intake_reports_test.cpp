// The reports of a data set loaded through the intake and the relationship export, checked
// against what the other files say: the mating list has one row per mating, no sire or dam
// beyond its maxuse, the F column is half the relationship that "CandNRM_MxF.txt" lists for
// the pair, and every histogram counts every mating once.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "kovarin.h"
#include "reports/reports_fixture.hpp"

namespace {

constexpr int kAnimals = 60, kFounders = 10, kMatings = 24;

class IntakeReports : public rptest::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    kvtest::write_file("InpOneGroup.txt",
                       "ABS_MinuseMale\r\n0\r\nMinuseMale\r\n0\r\nMaxuseMale\r\n4\r\n"
                       "ABS_MinuseFemale\r\n0\r\nMinuseFemale\r\n0\r\nMaxuseFemale\r\n2\r\n");
    std::mt19937 rng(99);
    const int n = kAnimals;
    sire_.assign(n + 1, 0);
    dam_.assign(n + 1, 0);
    sex_.assign(n + 1, 0);
    status_.assign(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
      sex_[i] = 1 + (i % 2);
      if (i > kFounders) {
        do sire_[i] = 1 + static_cast<int>(rng() % (i - 1));
        while (sex_[sire_[i]] != 1);
        do dam_[i] = 1 + static_cast<int>(rng() % (i - 1));
        while (sex_[dam_[i]] != 2);
      }
      if (i > n - 30) status_[i] = 1 + static_cast<int>(rng() % 3);
    }
    std::vector<int> is(28, 0);
    is[8] = kMatings;
    is[9] = 1;
    is[14] = 17;
    is[18] = 4;  // nFewGens
    is[22] = n;
    is[23] = 1;  // nTraits
    is[24] = 1;  // nIndex
    is[25] = 1;  // nMarkers
    is[26] = 12;
    is[27] = 12345;
    std::vector<float> rs(13, 0.0f);
    rs[5] = 0.1f;
    rs[12] = -999.0f;
    std::vector<int> id(5 * n + 1, 0);
    for (int i = 1; i <= n; ++i) {
      id[i] = sire_[i];
      id[n + i] = dam_[i];
      id[2 * n + i] = sex_[i];
      id[3 * n + i] = 1;
      id[4 * n + i] = status_[i];
    }
    for (int v : {2, 3, 2, 3, 67890}) id.push_back(v);  // maxAlleles, maxGenotypes, marker 1
    std::vector<float> rd(1, 0.0f);
    for (int i = 1; i <= n; ++i) rd.push_back(static_cast<float>(rng() % 400) / 8);
    for (int i = 1; i <= n; ++i) rd.push_back(static_cast<float>(static_cast<int>(rng() % 64) - 32) / 16);
    for (int k = 0; k < 4; ++k) rd.push_back(0.0f);
    const float genotypes[4][3] = {{1, 0, 0}, {0.25f, 0.5f, 0.25f}, {0, 0.5f, 0.5f}, {0, 0, 1}};
    for (int i = 1; i <= n; ++i)
      if (status_[i] > 0)
        for (float p : genotypes[rng() % 4]) rd.push_back(p);
    std::vector<int> names;
    for (const char* s : {"Index", "Weight", "Locus1", "A", "B"})
      for (int k = 0; k < 12; ++k) names.push_back(k < static_cast<int>(std::strlen(s)) ? s[k] : ' ');
    is_ = std::move(is);
    rs_ = std::move(rs);
    id_ = std::move(id);
    rd_ = std::move(rd);
    names_ = std::move(names);
    load();
  }

  // The intake of the data set and its relationships; the axis trace kept.
  void load() {
    const int nIntSet = 27, nRealSet = 12, nIData = static_cast<int>(id_.size()) - 1;
    const int nRData = static_cast<int>(rd_.size()) - 1, nNames = static_cast<int>(names_.size()), flag = 0;
    ::testing::internal::CaptureStdout();
    VB_to_For_data_(&nIntSet, is_.data(), &nRealSet, rs_.data(), &nIData, id_.data(), &nRData, rd_.data(), &nNames,
                    names_.data(), &flag, nullptr);
    trace_ = ::testing::internal::GetCapturedStdout();
    kvtest::write_file("InpNRMmem.txt", " 60\r\n 1.0\r\n");
    CalcNRM_(nullptr);
  }
  void TearDown() override {
    DeAllocate_();
    ReportsTest::TearDown();
  }

  // A plan within the use limits: sires and dams taken in turn while they have room.
  void plan() {
    auto& c = kv::common;
    std::vector<int> left(c.nCands + 1);
    for (int k = 1; k <= c.nCands; ++k) left[k] = c.maxuse(k), c.nUSE(k) = 0;
    int s = 0, d = 0;
    for (int i = 1; i <= c.Matings; ++i) {
      do s = s % c.nMaleCands + 1;
      while (left[s] == 0);
      do d = d % c.nFemaleCands + 1;
      while (left[c.nMaleCands + d] == 0);
      c.Selsire(i) = s;
      c.Seldam(i) = d;
      --left[s];
      --left[c.nMaleCands + d];
      ++c.nUSE(s);
      ++c.nUSE(c.nMaleCands + d);
    }
  }

  std::vector<int> sire_, dam_, sex_, status_;
  std::vector<int> is_, id_, names_;
  std::vector<float> rs_, rd_;
  std::string trace_;
};

TEST_F(IntakeReports, FilesAgreeWithThePlanAndTheRelationships) {
  auto& c = kv::common;
  ASSERT_EQ(c.Matings, kMatings);
  plan();
  std::map<std::string, int> maleOf, femaleOf;
  for (int m = 1; m <= c.nMaleCands; ++m) maleOf[std::string(c.mcandID(m).view())] = m;
  for (int f = 1; f <= c.nFemaleCands; ++f) femaleOf[std::string(c.fcandID(f).view())] = f;
  kv::printmatings(genes());

  const auto nrm = kvtest::records("CandNRM_MxF.txt");
  ASSERT_EQ(static_cast<int>(nrm.size()), c.nMaleCands * c.nFemaleCands);
  const auto rows = kvtest::records("OutMatingsDLL.txt");
  ASSERT_EQ(static_cast<int>(rows.size()), 1 + kMatings);
  std::map<int, int> sireUses, damUses;
  for (size_t r = 1; r < rows.size(); ++r) {
    const int s = maleOf.at(rows[r].substr(0, 10)), f = femaleOf.at(rows[r].substr(11, 10));
    ++sireUses[s];
    ++damUses[f];
    const double a = std::stod(nrm[(s - 1) * c.nFemaleCands + (f - 1)]);
    char want[16];
    std::snprintf(want, sizeof want, "%7.4f", 0.5 * a);
    EXPECT_EQ(rows[r].substr(51, 7), want) << rows[r];
  }
  int total = 0;
  for (auto [s, n] : sireUses) {
    EXPECT_LE(n, c.maxuse(s));
    total += n;
  }
  for (auto [f, n] : damUses) EXPECT_LE(n, c.maxuse(c.nMaleCands + f));
  EXPECT_EQ(total, kMatings);

  // the sire-use total and the per-sire rows count the same matings
  const auto use = kvtest::records("OutSireUse.txt");
  int sum = 0;
  for (size_t r = 3; r + 1 < use.size(); ++r) sum += std::stoi(use[r].substr(39, 6));
  EXPECT_EQ(sum, kMatings);
  EXPECT_EQ(use.back(), rptest::blanks(24) + "   TOTAL:" + rptest::blanks(6) + "    24     24");
}

TEST_F(IntakeReports, HistogramsCountEveryMating) {
  auto& c = kv::common;
  EXPECT_EQ(kv::histob.nTraitClass, 60);
  // axes from the summary rows: one trait and 1 + 2 x 2 marker histograms
  EXPECT_GE(std::count(trace_.begin(), trace_.end(), '\n'), 6 * 7);
  plan();
  kv::histograms();
  int records = 0;
  for (const char* file : {"HistTraitData.txt", "HistMarkerData.txt"})
    for (const auto& rec : kvtest::records(file)) {
      ++records;
      std::istringstream in(rec);
      std::vector<double> v;
      for (double x; in >> x;) v.push_back(x);
      ASSERT_EQ(v.size(), 3u + 60 + 1);
      long long n = 0, tallest = 0;
      for (int k = 1; k <= 60; ++k) {
        n += static_cast<long long>(v[2 + k]);
        tallest = std::max(tallest, static_cast<long long>(v[2 + k]));
      }
      EXPECT_EQ(n, c.Matings) << file;
      EXPECT_EQ(v[2], tallest);
      EXPECT_LE(v[0], v[1]);
    }
  EXPECT_EQ(records, 1 + 5);
  EXPECT_LE(kv::histob.minTrait(1), c.EBV(-5, 1));
  EXPECT_LE(c.EBV(-4, 1), kv::histob.maxTrait(1));
}

// The axes are the rounded summary rows, and the old maxima carry from one call of the
// histograms to the next until a new intake of the data set sets them back to 9999.
TEST_F(IntakeReports, NewIntakeResetsTheOldMaxima) {
  auto& c = kv::common;
  auto& h = kv::histob;
  float lo = c.EBV(-5, 1), hi = c.EBV(-4, 1);
  ::testing::internal::CaptureStdout();
  kv::scaleminmax(lo, hi);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.minTrait(1), lo);
  EXPECT_EQ(h.maxTrait(1), hi);
  auto all_old = [&](int want) {
    EXPECT_EQ(h.maxNTrait_old(1), want);
    EXPECT_EQ(h.maxNMarker_old(1, 0, 0), want);
    for (int j = 1; j <= c.nAlleles(1); ++j)
      for (int k = 1; k <= c.nAlleles(1); ++k) EXPECT_EQ(h.maxNMarker_old(1, j, k), want) << j << " " << k;
  };
  all_old(9999);
  plan();
  // every mating with the same parents: one class of each histogram holds them all
  for (int i = 1; i <= c.Matings; ++i) {
    c.Selsire(i) = 1;
    c.Seldam(i) = 1;
  }
  kv::histograms();
  all_old(kMatings);
  kv::histograms();
  all_old(kMatings);
  DeAllocate_();
  load();
  all_old(9999);
}

// DeAllocate_ frees the histogram arrays with the rest of the data set.
TEST_F(IntakeReports, ReleasedWithTheDataSet) {
  EXPECT_TRUE(kv::histob.minTrait.allocated());
  EXPECT_TRUE(kv::histob.maxNMarker_old.allocated());
  DeAllocate_();
  for (const kv::ArrayBase* a : std::initializer_list<const kv::ArrayBase*>{
           &kv::histob.minTrait, &kv::histob.maxTrait, &kv::histob.maxNTrait, &kv::histob.maxNTrait_old,
           &kv::histob.NinTraitClass, &kv::histob.minMarker, &kv::histob.maxMarker, &kv::histob.maxNMarker,
           &kv::histob.maxNMarker_old, &kv::histob.NinMarkerClass})
    EXPECT_FALSE(a->allocated()) << a->name();
}

}  // namespace
