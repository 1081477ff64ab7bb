// Backup-sire scores: the library's scoring (by updated sums, and literal) against the scoring
// as written, computed here by moving each mating to each eligible male and calling the
// fitness with flag 0, bit for bit; and the slots of the mating list that the scores fill.
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <tuple>

#include "reports/reports_fixture.hpp"

namespace {

using rptest::PlanSpec;

// The scoring as written: score(0) for the unchanged plan, then every eligible male in turn
// with mating i moved to him and back.
struct Reference {
  std::vector<float> score;
  std::vector<int> overuse;
};

Reference reference_scores(int i, kv::GeneView genes) {
  auto& c = kv::common;
  const int nM = c.nMaleCands, s0 = c.Selsire(i);
  Reference r;
  r.score.assign(nM + 1, -999999.0f);
  r.overuse.assign(nM + 1, 0);
  r.score[0] = static_cast<float>(kv::criterion(0, genes));
  for (int m = 1; m <= nM; ++m) {
    const int g = c.GroupBelongMale(m);
    if (!(g >= 1 && c.CanBeBackupMaleGroup(g) == 1 && g == c.GroupBelongMale(s0))) continue;
    c.nUSE(s0) -= 1;
    c.nUSE(m) += 1;
    c.Selsire(i) = m;
    r.overuse[m] = c.nUSE(m) > c.maxuse(m) ? 1 : 0;
    r.score[m] = static_cast<float>(kv::criterion(0, genes));
    c.Selsire(i) = s0;
    c.nUSE(s0) += 1;
    c.nUSE(m) -= 1;
  }
  return r;
}

// What the fitness leaves in the shared data.
struct Statistics {
  std::vector<uint32_t> bits;
  static Statistics now() {
    const auto& c = kv::common;
    Statistics s;
    for (float v : {c.xG, c.xAx, c.Deg, c.MeanF, c.MaxF, c.PropFAbove, c.FExcess, c.NewAxLo, c.NewGLo, c.NewGHi,
                    c.NewAxHi})
      s.bits.push_back(std::bit_cast<uint32_t>(v));
    return s;
  }
  bool operator==(const Statistics&) const = default;
};

struct Options {
  int nM = 14, nF = 10, M = 24, ngm = 3, ngf = 3;
  int relationships = 0;  // 0 short binary fractions, 1 full 4-byte values, 2 with one tiny value
  int strategy = 0;
  int xAxMethod = 0;
  int inFrontier = 0;
  int doses = 0;          // matings entering the progeny statistics; 0 = all
  float threshold = 0.1f;
  double penalty = 0;
  bool controls = false;
  unsigned seed = 1;
};

void PrintTo(const Options& o, std::ostream* os) {
  *os << "seed " << o.seed << ", strategy " << o.strategy << ", relationships " << o.relationships;
}

PlanSpec random_plan(const Options& o) {
  std::mt19937 rng(o.seed);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  PlanSpec s;
  const int nC = o.nM + o.nF;
  s.nAnimals = nC;
  s.sire.assign(nC + 1, 0);
  s.dam.assign(nC + 1, 0);
  for (int k = 1; k <= o.nM; ++k) s.males.push_back(k);
  for (int k = 1; k <= o.nF; ++k) s.females.push_back(o.nM + k);
  for (int k = 1; k <= nC; ++k) {
    s.index.push_back(static_cast<float>(uni(80, 120)));
    s.maxuse.push_back(pick(1, 4));
  }
  for (int i = 0; i < o.M; ++i) s.matings.push_back({pick(1, o.nM), pick(1, o.nF)});
  s.groups = true;
  for (int m = 0; m < o.nM; ++m) s.gm.push_back(pick(1, o.ngm));
  for (int f = 0; f < o.nF; ++f) s.gf.push_back(f % 3 == 0 ? 1 : pick(1, o.ngf));
  for (int g = 0; g < o.ngm; ++g) s.canBackup.push_back(g == 0 ? 1 : pick(0, 1));
  for (int g = 0; g < o.ngf; ++g) s.printBackups.push_back(g == 0 ? 1 : pick(0, 2));
  for (int k = 1; k <= nC; ++k) s.code.push_back(k <= o.nM ? s.gm[k - 1] : 20 + s.gf[k - o.nM - 1]);
  s.traitNames = {"T1"};
  s.markers = {{"M", {"a", "b"}}};
  for (int k = 1; k <= nC; ++k) {
    s.ebv.push_back({static_cast<float>(uni(-2, 2))});
    const float p = static_cast<float>(pick(0, 4)) / 4;
    s.prob.push_back({{p, 1 - p}});
  }
  for (int i = 1; i <= nC; ++i)
    for (int j = i + 1; j <= nC; ++j) {
      if (uni(0, 1) > 0.4) continue;
      float a = static_cast<float>(pick(1, 40)) / 64;
      if (o.relationships >= 1) a = static_cast<float>(uni(0.001, 0.6));
      s.rel.push_back({i, j, a});
    }
  if (o.relationships == 2) std::get<2>(s.rel[s.rel.size() / 2]) = 3.3e-8f;
  for (int k = 1; k <= nC; ++k) s.diagonal.push_back(1 + static_cast<float>(pick(0, 16)) / 128);
  return s;
}

void settings(const Options& o) {
  auto& c = kv::common;
  c.BalanceStrategy = o.strategy;
  c.xAxMethod = o.xAxMethod;
  c.InFrontier = o.inFrontier;
  c.WtCoancestry = -3.0f;
  c.TargetCoancestry = 0.05f;
  c.TargetDegrees = o.strategy == 3 || o.strategy == 4 ? 60.0f : 40.0f;
  c.WtProgenyMeanF = -2.0f;
  c.MaxFWeight = -1.5f;
  c.MaxFThreshold = o.threshold;
  c.MatingPenalty = o.penalty;
  if (o.doses > 0) c.nMaleDoses = o.doses;
  if (o.xAxMethod == 1) {
    std::vector<int> none(c.nAnimals + 1, 0);
    kvtest::set_truncated_pedigree(none, none);
    for (int a = 1; a <= c.nAnimals; ++a) c.d(a) = 1.0f;
  }
  c.FrGLo = 99.0f;
  c.FrGHi = 101.0f;
  c.FrAxLo = 0.05f;
  c.FrAxHi = 0.12f;
  c.NewAxLo = c.NewGLo = c.NewGHi = c.NewAxHi = 0;
  if (o.controls) {
    for (auto* a : {&c.TCinvoked, &c.TCtype}) {
      a->deallocate();
      a->allocate(1, 1);
    }
    for (auto* a : {&c.TCweight, &c.TCvalue1, &c.TCvalue2, &c.TCvalue3}) {
      a->deallocate();
      a->allocate(1, 1);
    }
    c.TCinvoked(1) = 1;
    c.TCtype(1) = 3;
    c.TCweight(1) = 0.5f;
    c.EBV(-5, 1) = -2;
    c.EBV(-4, 1) = 2;
  }
}

bool listed(int i) {
  const auto& c = kv::common;
  const int g = c.GroupBelongFemale(c.Seldam(i));
  return c.PrintBackupsFemaleGroup(g) == 1;
}

class BackupScores : public rptest::ReportsTest,
                     public ::testing::WithParamInterface<std::tuple<Options, bool>> {};

// Every listed mating in turn, as the mating list scores them: the scores and over-use flags
// of the library equal the reference bit for bit, and so do the statistics left behind.
TEST_P(BackupScores, EqualTheScoringAsWritten) {
  const auto [o, updating] = GetParam();
  rptest::build(random_plan(o));
  settings(o);
  std::vector<Reference> want;
  for (int i = 1; i <= kv::common.Matings; ++i)
    if (listed(i)) want.push_back(reference_scores(i, genes()));
  ASSERT_GT(want.size(), 3u);
  const Statistics after = Statistics::now();

  for (bool literal : {false, true}) {
    SCOPED_TRACE(literal ? "literal" : "updating");
    settings(o);
    kv::BackupScoring scoring(genes(), literal);
    EXPECT_EQ(scoring.updating(), !literal && updating);
    std::vector<float> score;
    std::vector<int> overuse;
    size_t k = 0;
    for (int i = 1; i <= kv::common.Matings; ++i) {
      if (!listed(i)) continue;
      scoring.score_mating(i, score, overuse);
      const auto& r = want[k++];
      for (int m = 0; m <= kv::common.nMaleCands; ++m) {
        ASSERT_EQ(std::bit_cast<uint32_t>(score[m]), std::bit_cast<uint32_t>(r.score[m]))
            << "mating " << i << " male " << m << ": " << score[m] << " vs " << r.score[m];
        if (m > 0 && r.score[m] != -999999.0f) {
          ASSERT_EQ(overuse[m], r.overuse[m]) << i << " " << m;
        }
      }
    }
    EXPECT_TRUE(Statistics::now() == after);
  }
}

Options with(std::function<void(Options&)> f) {
  Options o;
  f(o);
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, BackupScores,
    ::testing::Values(
        std::make_tuple(Options{}, true),
        std::make_tuple(with([](Options& o) { o.seed = 2, o.threshold = 0.02f; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 3, o.strategy = 1, o.threshold = 0.0f; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 4, o.strategy = 2; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 5, o.strategy = 3, o.penalty = -1000; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 6, o.strategy = 4; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 7, o.strategy = 5; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 8, o.strategy = 6, o.threshold = 0.05f; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 9, o.relationships = 1; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 10, o.relationships = 2; }), false),
        std::make_tuple(with([](Options& o) { o.seed = 11, o.xAxMethod = 2; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 17, o.xAxMethod = 1; }), false),
        std::make_tuple(with([](Options& o) { o.seed = 12, o.inFrontier = 1; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 13, o.doses = 15, o.threshold = 0.03f; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 14, o.controls = true; }), false),
        std::make_tuple(with([](Options& o) { o.seed = 15, o.nM = 40, o.nF = 30, o.M = 60, o.ngm = 2; }), true),
        std::make_tuple(with([](Options& o) { o.seed = 16, o.nM = 6, o.nF = 40, o.M = 50, o.ngm = 1; }), true)));

class LargerPlan : public rptest::ReportsTest {};

// A larger plan through the whole report writer: the mating list with its backups, and what
// the scoring leaves behind, are the same by updated sums and by literal scoring.
TEST_F(LargerPlan, SameFilesByUpdatedSumsAndLiterally) {
  Options o;
  o.seed = 21, o.nM = 120, o.nF = 150, o.M = 200, o.ngm = 2, o.ngf = 2, o.relationships = 1, o.threshold = 0.2f;
  const PlanSpec s = random_plan(o);
  std::string files[2];
  Statistics after[2];
  for (int literal : {0, 1}) {
    kv::release_shared_arrays();
    rptest::build(s);
    settings(o);
    kv::fast_backup_scoring = literal == 0;
    EXPECT_EQ(kv::BackupScoring(genes(), false).updating(), true);
    kv::printmatings(genes());
    files[literal] = kvtest::slurp("OutMatingsDLL.txt");
    after[literal] = Statistics::now();
  }
  EXPECT_GT(files[0].size(), 200u * 300);  // most rows list backups
  EXPECT_TRUE(files[0] == files[1]);
  EXPECT_TRUE(after[0] == after[1]);
}

}  // namespace
