// Differential evolution: the starting population and one generation against a literal
// reference that draws, mutates, bounds, repairs, scores and selects as described, bit for bit;
// the key wraps, the use-gene bounds, the best member among ties, embryo-transfer uses and
// the best vector of an earlier call as member 50.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "heap_count.hpp"
#include "mate_selection/host_interface/state/console.hpp"
#include "mate_selection/optimiser/evolution.hpp"
#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "optimiser_fixture.hpp"
#include "run_support.hpp"

namespace {

using Vec = std::vector<int>;  // a gene vector, gene k at [k]; [0] unused

bool same_state(const kv::RandomState& a, const kv::RandomState& b) { return a.s == b.s; }

// A data set with limits of every kind: absolute minima, minima above them, maxima from 1,
// random merits and relationships; optional embryo transfer, and optional mating groups: three
// male and two female groups, every pair but one permitted; or, when `tight`, female group 1
// fixed on male group 1, whose capacity of Matings / 2 makes about half of all repairs fail.
void random_setup(std::mt19937& gen, bool groups, bool moet, bool tight = false) {
  kv::release_shared_arrays();
  const int nM = 4 + static_cast<int>(gen() % 4), nF = 8 + static_cast<int>(gen() % 6);
  const int M = nF + static_cast<int>(gen() % 4);
  kvtest::make_candidates(nM, nF, M);
  auto& c = kv::common;
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int m = 1; m <= nM; ++m) {
    c.maxuse(m) = M;  // room for every mating on any sire
    // One male of each group steps by one and none has to be used, so that every group
    // target can be met.
    c.minuse(m) = m <= 3 ? 0 : static_cast<int>(gen() % 3);
    c.abs_minuse(m) = m == 1 && !groups ? 1 : 0;
  }
  for (int f = 1; f <= nF; ++f) {
    const int k = nM + f;
    c.maxuse(k) = 1 + static_cast<int>(gen() % 2);
    c.minuse(k) = 0;
    c.abs_minuse(k) = f == 1 ? 1 : 0;
  }
  for (int k = 1; k <= c.nCands; ++k) c.Gcand(k) = 10 * u(gen);
  std::vector<kvtest::Relationship> rel;
  for (int i = 1; i <= c.nCands; ++i)
    for (int j = i + 1; j <= c.nCands; ++j)
      if (gen() % 3 == 0) rel.emplace_back(i, j, 0.5f * u(gen));
  kvtest::set_relationships(rel, std::vector<float>(c.nCands, 1.0f));
  c.WtCoancestry = -8;
  c.UseMOET = moet ? 1 : 0;
  if (groups) {
    std::vector<int> gm(nM), gf(nF);
    for (int m = 0; m < nM; ++m) gm[m] = 1 + m % 3;
    for (int f = 0; f < nF; ++f) gf[f] = 1 + f % 2;
    if (tight) {
      kvtest::make_groups(3, 2, gm, gf, {{1, 0}, {0, 1}, {0, 1}});
      c.MaxuseMaleGroup(1) = M / 2;
    } else {
      kvtest::make_groups(3, 2, gm, gf, {{1, 1}, {0, 1}, {1, 1}});
    }
  }
  kv::setupgenelayout();
}

bool dams_take_every_mating() {
  const auto& c = kv::common;
  long long room = 0;
  for (int k = c.nMaleCands + 1; k <= c.nCands; ++k) room += c.maxuse(k);
  return room >= c.Matings;
}

// ---- the literal reference -------------------------------------------------------------------

struct RefPopulation {
  std::vector<Vec> x = std::vector<Vec>(51);
  std::vector<double> value = std::vector<double>(51);
  std::vector<Vec> hold = std::vector<Vec>(51);
  std::vector<bool> aborted = std::vector<bool>(51);
  // Plans that break a hard limit, and -xAx/2 plus the terms after the objective.
  std::vector<bool> broken = std::vector<bool>(51);
  std::vector<double> offset = std::vector<double>(51);
  int ibest = 0, abortCount = 0;
  bool bestChanged = false;
  int disagreements = 0;  // selections and best scans where the ranking and plain values differ
};

Vec targets() {
  const auto& T = kv::common.GrpGrpTargetMatings;
  return Vec(T.data(), T.data() + T.size());
}

void set_targets(const Vec& t) { std::copy(t.begin(), t.end(), kv::common.GrpGrpTargetMatings.data()); }

// Repair of v (1-based) by the library's legalisers; status 1 when the group repair fails.
int ref_repair(Vec& v) {
  auto& c = kv::common;
  kv::GeneView g(v.data() + 1, c.nGenes);
  if (c.UseGroups == 0) {
    kv::legaliseuse(g, c.nMaleCands, c.nFemaleCands, c.Matings, c.nGenes);
    kv::getmaledoses(g.segment(c.nMaleCands, c.nFemaleCands));
    kv::legaliseuse(g, 0, c.nMaleCands, c.nMaleDoses, c.nGenes);
    return 0;
  }
  int status = 0;
  kv::legaliseusegrouping(g, c.nGenes, status);
  return status;
}

double ref_score(Vec& v) { return kv::criterion(1, kv::GeneView(v.data() + 1, kv::common.nGenes)); }

// Whether the plan just scored breaks the hard limit of strategy 1 or 3, from the xAx and Deg
// it left, and its value without the base IllegalFitness.
struct RefLimit {
  bool broken = false;
  double offset = 0;
};
RefLimit ref_limit() {
  const auto& c = kv::common;
  const double half = 0.5 * static_cast<double>(c.xAx);
  const double deg = c.Deg, target = c.TargetDegrees;
  bool broken = false;
  if (c.BalanceStrategy == 1) broken = half > c.TargetCoancestry;
  if (c.BalanceStrategy == 3) broken = target <= 45 ? deg < target : deg > target;
  if (!broken) return {};
  double offset = -half;
  offset += static_cast<double>(c.WtProgenyMeanF) * c.MeanF;
  offset += static_cast<double>(c.MaxFWeight) * c.FExcess;
  return {true, offset};
}

// Member i is kept against the trial (value, aborted, broken, offset): a repaired plan is kept
// against an aborted trial, a plan that breaks a limit against a broken trial of lower offset,
// any other pair by value; with `ranked` false by value alone.
bool ref_keeps(const RefPopulation& p, int i, double value, bool aborted, bool broken, double offset, bool ranked) {
  if (!ranked) return value < p.value[i];
  if (!p.aborted[i] && aborted) return true;
  if (p.aborted[i] && !aborted) return false;
  if (p.broken[i] && broken) return offset < p.offset[i];
  return value < p.value[i];
}

// The best member: the last of the members that rank highest, looked for among the repaired
// members when there are any; with `ranked` false the last member of the highest value.
int ref_best(const RefPopulation& p, bool ranked) {
  bool anyRepaired = false;
  for (int i = 1; i <= 50; ++i) anyRepaired = anyRepaired || !p.aborted[i];
  int best = 0;
  for (int i = 1; i <= 50; ++i) {
    if (ranked && anyRepaired && p.aborted[i]) continue;
    if (best == 0) {
      best = i;
      continue;
    }
    const bool byOffset = ranked && p.broken[i] && p.broken[best];
    if (byOffset ? p.offset[i] >= p.offset[best] : p.value[i] >= p.value[best]) best = i;
  }
  return best;
}

// Members 1..50 as written: equal uses, then random ones, repaired and scored.
void ref_start(RefPopulation& p) {
  const auto& c = kv::common;
  const int nM = c.nMaleCands, nF = c.nFemaleCands, nC = c.nCands, M = c.Matings;
  for (int i = 1; i <= 50; ++i) {
    Vec t(c.nGenes + 1, 0);
    if (i == 1) {
      for (int m = 1; m <= nM; ++m) t[m] = std::max(std::min(c.maxuse(m), M / nM), c.abs_minuse(m));
      for (int f = 1; f <= nF; ++f) t[nM + f] = std::max(std::min(c.maxuse(nM + f), M / nF), c.abs_minuse(nM + f));
      for (int k = nC + 1; k <= nC + M; ++k) t[k] = static_cast<int>(static_cast<double>(kv::uniform()) * 1e8);
      for (int k = nC + M + 1; k <= c.nGenes; ++k) t[k] = 1 + static_cast<int>(static_cast<double>(kv::uniform()) * 1e8);
    } else {
      for (int f = 1; f <= nF; ++f) {
        int u = kv::uniform() >= 0.5f ? 1 : 0;
        u = std::min(u, c.maxuse(nM + f));
        t[nM + f] = std::max(u, c.abs_minuse(nM + f));
      }
      for (int m = 1; m <= nM; ++m) {
        int u = static_cast<int>(static_cast<double>(kv::uniform()) * 4 * (M / nM));
        u = std::min(u, c.maxuse(m));
        t[m] = std::max(u, c.abs_minuse(m));
      }
      for (int k = nC + 1; k <= nC + M; ++k) t[k] = static_cast<int>(static_cast<double>(kv::uniform()) * 100000000);
      for (int k = nC + M + 1; k <= c.nGenes; ++k)
        t[k] = 1 + static_cast<int>(static_cast<double>(kv::uniform()) * 99999999);
    }
    const int status = ref_repair(t);
    if (c.UseGroups) p.hold[i] = targets();
    p.aborted[i] = status != 0;
    p.broken[i] = false;
    p.offset[i] = 0;
    if (status == 0) {
      p.value[i] = ref_score(t);
      const RefLimit l = ref_limit();
      p.broken[i] = l.broken;
      p.offset[i] = l.offset;
    } else {
      p.value[i] = static_cast<double>(kv::IllegalFitness);
      ++p.abortCount;
    }
    p.x[i] = t;
  }
}

int ref_bound_use(long long v, int j) {
  const auto& c = kv::common;
  if (v < c.abs_minuse(j)) v = c.abs_minuse(j);
  if (v > 0 && v < c.minuse(j)) {
    const float r = kv::uniform();
    v = r <= static_cast<float>(v) / static_cast<float>(c.minuse(j)) ? c.minuse(j) : 0;
  }
  if (v < c.abs_minuse(j)) v = c.abs_minuse(j);
  if (v > c.maxuse(j)) v = c.maxuse(j);
  return static_cast<int>(v);
}

// One generation as written, one trial after the other, with the whole population copied into
// a second set and back; with `ranked` false members and trials compare by their values alone.
void ref_generation(RefPopulation& p, int Gen, int NewGen, bool ranked) {
  auto& c = kv::common;
  const float CR = NewGen < 250 ? 0.2f : 0.125f;
  const bool every3 = Gen % 3 == 0;
  const int K = Gen % 11 == 0 ? 3 : 1;
  const int nC = c.nCands, M = c.Matings;
  p.bestChanged = false;
  std::vector<Vec> x2(51);
  auto donor = [] { return 1 + static_cast<int>(static_cast<double>(kv::uniform()) * 50); };
  for (int i = 1; i <= 50; ++i) {
    int a = donor();
    while (a == i) a = donor();
    int b = donor();
    while (b == i || b == a) b = donor();
    int d = donor();
    while (d == i || d == a || d == b) d = donor();
    const Vec &xi = p.x[i], &xa = p.x[a], &xb = p.x[b], &xd = p.x[d];
    Vec t(c.nGenes + 1, 0);
    for (int j = 1; j <= nC; ++j) {
      long long v;
      const float r = kv::uniform();
      if (r >= CR) {
        v = xi[j];
      } else {
        const float r1 = kv::uniform();
        if (r1 < 0.9f || every3) {
          v = xd[j] + static_cast<long long>(xa[j] - xb[j]) * K;
        } else {
          const float r2 = kv::uniform();
          const float r3 = kv::uniform();
          int step = 1 + static_cast<int>(3 * static_cast<double>(r2));
          if (r3 > 0.5f) step = -step;
          v = xd[j] + step;
        }
      }
      t[j] = ref_bound_use(v, j);
    }
    const double F = 0.1 + 0.25 * static_cast<double>(kv::uniform());
    for (int g = nC + 1; g <= c.nGenes; ++g) {
      const float r = kv::uniform();
      if (r >= CR) {
        t[g] = xi[g];
        continue;
      }
      const float r1 = kv::uniform();
      if (r1 < 0.99f || every3) {
        const float prod = static_cast<float>(F * (xa[g] - xb[g]));
        t[g] = xd[g] + static_cast<int>(std::lround(prod));
      } else {
        const float r2 = kv::uniform();
        const float jump = static_cast<float>((static_cast<double>(r2) - 0.5) * 0.1 * 100000000);
        t[g] = xd[g] + static_cast<int>(std::lround(jump));
      }
    }
    for (int g = nC + 1; g <= nC + M; ++g) {
      if (t[g] > 105000000) t[g] -= 105000000;
      if (t[g] > 100000000) t[g] = 100000000;
      if (t[g] < -5000000) t[g] += 105000000;
      if (t[g] < 0) t[g] = 0;
    }
    for (int g = nC + M + 1; g <= c.nGenes; ++g) t[g] = std::clamp(t[g], 1, 100000000);
    const int status = ref_repair(t);
    double score;
    RefLimit l;
    if (status == 0) {
      score = ref_score(t);
      l = ref_limit();
    } else {
      ++p.abortCount;
      kv::FreeRecord r;
      r << "Male deficieny abort No.: " << p.abortCount;
      kv::send_line(r, nullptr);
      score = static_cast<double>(kv::IllegalFitness);
    }
    const bool keep = ref_keeps(p, i, score, status != 0, l.broken, l.offset, ranked);
    if (keep != ref_keeps(p, i, score, status != 0, l.broken, l.offset, false)) ++p.disagreements;
    if (keep) {
      x2[i] = p.x[i];
    } else {
      x2[i] = t;
      p.value[i] = score;
      p.aborted[i] = status != 0;
      p.broken[i] = l.broken;
      p.offset[i] = l.offset;
      if (c.UseGroups) p.hold[i] = targets();
      if (i == p.ibest) p.bestChanged = true;
    }
  }
  p.x = x2;
  const int before = p.ibest;
  p.ibest = ref_best(p, ranked);
  if (p.ibest != ref_best(p, false)) ++p.disagreements;
  if (p.ibest != before) p.bestChanged = true;
  long long females = 0;
  for (int f = 1; f <= c.nFemaleCands; ++f) females += p.x[p.ibest][c.nMaleCands + f];
  if (females != c.Matings) {
    kv::FreeRecord r;
    r << p.ibest << ":";
    for (int f = 1; f <= c.nFemaleCands; ++f) r << p.x[p.ibest][c.nMaleCands + f];
    r << "***********!!!!!!!!!!!!!!!!***********";
    kv::send_line(r, nullptr);
  }
}

// "Console.txt" from byte `from` on, and its size.
long long console_size() {
  std::error_code ec;
  const auto n = std::filesystem::file_size("Console.txt", ec);
  return ec ? 0 : static_cast<long long>(n);
}
std::string console_from(long long from) {
  std::ifstream in("Console.txt", std::ios::binary);
  if (!in) return {};
  in.seekg(from);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a generation leaves in the shared state besides the population: the plan last
// allocated, its statistics, the box records, the group-pair targets of the last repair.
struct SharedState {
  Vec selsire, seldam, nuse, keys, ranks, pairTargets;
  float xG, xAx, Deg, MeanF, MaxF, PropFAbove, FExcess, NewGLo, NewGHi, NewAxLo, NewAxHi;
  double penalty;
  int maleDoses;
  static SharedState now() {
    const auto& c = kv::common;
    SharedState s;
    for (int j = 1; j <= c.Matings; ++j) {
      s.selsire.push_back(c.Selsire(j));
      s.seldam.push_back(c.Seldam(j));
      s.keys.push_back(c.xmateallocate(j));
    }
    for (int j = 1; j <= c.nMaleDoses; ++j) s.ranks.push_back(c.nrank(j));
    for (int k = 1; k <= c.nCands; ++k) s.nuse.push_back(c.nUSE(k));
    s.pairTargets = targets();
    s.xG = c.xG;
    s.xAx = c.xAx;
    s.Deg = c.Deg;
    s.MeanF = c.MeanF;
    s.MaxF = c.MaxF;
    s.PropFAbove = c.PropFAbove;
    s.FExcess = c.FExcess;
    s.NewGLo = c.NewGLo;
    s.NewGHi = c.NewGHi;
    s.NewAxLo = c.NewAxLo;
    s.NewAxHi = c.NewAxHi;
    s.penalty = c.MatingPenalty;
    s.maleDoses = c.nMaleDoses;
    return s;
  }
  void expect_equal(const SharedState& o, const std::string& where) const {
    EXPECT_EQ(selsire, o.selsire) << where;
    EXPECT_EQ(seldam, o.seldam) << where;
    EXPECT_EQ(nuse, o.nuse) << where;
    EXPECT_EQ(keys, o.keys) << where;
    EXPECT_EQ(ranks, o.ranks) << where;
    EXPECT_EQ(pairTargets, o.pairTargets) << where;
    const float mine[] = {xG, xAx, Deg, MeanF, MaxF, PropFAbove, FExcess, NewGLo, NewGHi, NewAxLo, NewAxHi};
    const float theirs[] = {o.xG, o.xAx, o.Deg, o.MeanF, o.MaxF, o.PropFAbove, o.FExcess, o.NewGLo, o.NewGHi, o.NewAxLo, o.NewAxHi};
    for (int k = 0; k < 11; ++k) EXPECT_EQ(mine[k], theirs[k]) << where << " statistic " << k;
    EXPECT_EQ(penalty, o.penalty) << where;
    EXPECT_EQ(maleDoses, o.maleDoses) << where;
  }
};

// ---- fixture -----------------------------------------------------------------------------

class Generation : public kvtest::OptimiserTest {
 protected:
  kv::RunState st;
  void create() {
    auto& c = kv::common;
    st.pop.create(c.nGenes, c.UseGroups ? static_cast<int>(c.GrpGrpTargetMatings.size()) : 0);
  }
  enum class Limit { none, coancestry, belowAll, lowAngle, highAngle };
  // A hard limit of strategy 1 or 3 with a progeny-inbreeding weight in the fitness, set at the
  // median of the starting population's coancestry or angle, so that about half of all plans
  // break it, or (belowAll) a coancestry limit below every member of it.
  void set_limit(Limit limit) {
    auto& c = kv::common;
    if (limit == Limit::none) return;
    c.FrGLo = 0;
    c.FrGHi = 10;
    c.FrAxLo = 0;
    c.FrAxHi = limit == Limit::lowAngle ? 0.3f : 1.0f;
    c.WtProgenyMeanF = -3;
    c.MaxFWeight = -1;
    c.MaxFThreshold = 0.05f;
    const bool coancestry = limit == Limit::coancestry || limit == Limit::belowAll;
    c.BalanceStrategy = coancestry ? 1 : 3;
    c.TargetCoancestry = 1e9f;
    c.TargetDegrees = limit == Limit::lowAngle ? 0.0f : 89.0f;
    kv::random_seed_all(1);
    kv::starting_population(st, false);
    std::vector<float> seen;
    for (int i = 1; i <= 50; ++i) {
      if (st.pop.aborted[i]) continue;
      st.pop.restore_targets(i);
      kv::criterion(1, st.pop.member_view(i));
      seen.push_back(coancestry ? 0.5f * c.xAx : c.Deg);
    }
    std::sort(seen.begin(), seen.end());
    const float median = seen[seen.size() / 2];
    if (limit == Limit::coancestry)
      c.TargetCoancestry = median;
    else if (limit == Limit::belowAll)
      c.TargetCoancestry = 0.9f * seen.front();
    else
      c.TargetDegrees = median;
    ASSERT_EQ(limit == Limit::lowAngle, c.TargetDegrees <= 45) << c.TargetDegrees;
    st.AbortCount = 0;
  }
  void expect_same(const RefPopulation& ref, const std::string& where) {
    auto& c = kv::common;
    for (int i = 1; i <= 50; ++i) {
      const Vec got(st.pop.member(i), st.pop.member(i) + c.nGenes);
      ASSERT_EQ(got, Vec(ref.x[i].begin() + 1, ref.x[i].end())) << where << " member " << i;
      ASSERT_EQ(st.pop.value(i), ref.value[i]) << where << " member " << i;
      ASSERT_EQ(st.pop.aborted[i], ref.aborted[i]) << where << " member " << i;
      ASSERT_EQ(st.pop.broken[i], ref.broken[i]) << where << " member " << i;
      ASSERT_EQ(st.pop.offset[i], ref.offset[i]) << where << " member " << i;
      if (c.UseGroups) {
        const Vec hold(st.pop.GrpGrpTargetMatingsHold.column(i), st.pop.GrpGrpTargetMatingsHold.column(i) + ref.hold[i].size());
        ASSERT_EQ(hold, ref.hold[i]) << where << " member " << i;
      }
    }
    ASSERT_EQ(st.AbortCount, ref.abortCount) << where;
  }
};

TEST_F(Generation, StartingPopulationAndGenerationsMatchTheLiteralReference) {
  // Without a hard limit and with every repair legal, the ranking is that of the values alone:
  // those cases are compared with the reference that ranks by value.
  struct Case {
    const char* name;
    bool groups, moet, tight;
    Limit limit;
    bool natural = false;  // male group 1 mates naturally: some plans are placed at a penalty
  } cases[] = {{"plain", false, false, false, Limit::none},
               {"embryo transfer", false, true, false, Limit::none},
               {"groups", true, false, false, Limit::none},
               {"groups, tight male capacity", true, false, true, Limit::none},
               {"coancestry limit", false, false, false, Limit::coancestry},
               {"angle limit at or below 45 degrees", false, false, false, Limit::lowAngle},
               {"angle limit above 45 degrees", true, false, false, Limit::highAngle},
               {"coancestry limit, tight male capacity", true, false, true, Limit::coancestry},
               {"coancestry limit below every starting plan", false, false, false, Limit::belowAll},
               {"coancestry limit below every starting plan, tight male capacity", true, false, true, Limit::belowAll},
               {"groups, natural mating", true, false, false, Limit::none, true},
               {"coancestry limit, natural mating", true, false, false, Limit::coancestry, true}};
  std::mt19937 gen(17);
  for (const auto& k : cases) {
    for (int rep = 0; rep < 2; ++rep) {
      SCOPED_TRACE(std::string(k.name) + " rep " + std::to_string(rep));
      // A draw whose dams cannot take every mating is drawn again.
      do random_setup(gen, k.groups, k.moet, k.tight);
      while (!dams_take_every_mating());
      auto& c = kv::common;
      if (k.natural) {
        c.NatMatingMale(1) = 1;
        c.NatMatingUsed = 1;
      }
      st.pop.release();
      st.AbortCount = 0;
      create();
      set_limit(k.limit);
      const bool ranked = k.limit != Limit::none || k.tight;
      kv::random_seed_all(100 + rep);
      kv::starting_population(st, false);
      const auto afterLib = kv::random_state();
      const SharedState startLeft = SharedState::now();
      RefPopulation ref;
      kv::random_seed_all(100 + rep);
      ref_start(ref);
      ASSERT_TRUE(same_state(afterLib, kv::random_state()));
      startLeft.expect_equal(SharedState::now(), "start");
      expect_same(ref, "start");
      c.ibest = ref.ibest = 7;  // a stale best from an earlier call
      int penalised = 0;
      for (int Gen = 1; Gen <= 24; ++Gen) {
        // NewGen past 250 in the second half: the smaller crossover probability.
        c.Gen = Gen;
        c.NewGen = Gen <= 12 ? Gen : 240 + Gen;
        const auto start = kv::random_state();
        const long long before = console_size();
        kv::one_generation(st);
        const auto end = kv::random_state();
        const SharedState left = SharedState::now();
        const std::string lines = console_from(before);
        kv::set_random_state(start);
        ref_generation(ref, c.Gen, c.NewGen, ranked);
        ASSERT_TRUE(same_state(end, kv::random_state())) << "generation " << Gen;
        penalised += c.MatingPenalty != 0;
        left.expect_equal(SharedState::now(), "generation " + std::to_string(Gen));
        EXPECT_EQ(lines, console_from(before + static_cast<long long>(lines.size()))) << "generation " << Gen;
        expect_same(ref, "generation " + std::to_string(Gen));
        ASSERT_EQ(c.ibest, ref.ibest) << "generation " << Gen;
        ASSERT_EQ(c.BestFitness, ref.value[ref.ibest]) << "generation " << Gen;
        ASSERT_EQ(c.BestChanged == 1, ref.bestChanged) << "generation " << Gen;
        int sires = 0;
        for (int m = 1; m <= c.nMaleCands; ++m) sires += ref.x[ref.ibest][m] > 0;
        ASSERT_EQ(st.usedSires, sires);
      }
      if (k.tight) {
        EXPECT_GT(st.AbortCount, 0) << "the tight case aborts";
      }
      if (k.limit != Limit::none) {
        EXPECT_GT(ref.disagreements, 0) << "the ranking decided some selections";
      }
      if (k.natural) {
        EXPECT_GT(penalised, 0) << "some plans were placed at a penalty";
      }
    }
  }
}

// A member evaluated again after its generation takes its coancestry from the generation's sum
// when told which staged plan it holds; told another plan it sums its own, and once the sum is
// forgotten the plan is summed again from the stored relationships as they stand.
TEST_F(Generation, MemberEvaluatedAgainTakesTheCoancestryOfItsStagedPlan) {
  std::mt19937 gen(5);
  for (bool groups : {false, true}) {
    SCOPED_TRACE(groups ? "groups" : "plain");
    do random_setup(gen, groups, false);
    while (!dams_take_every_mating());
    st.pop.release();
    create();
    auto& c = kv::common;
    kv::starting_population(st, false);
    for (c.Gen = 1; c.Gen <= 4; ++c.Gen) {
      c.NewGen = c.Gen;
      kv::one_generation(st);
    }
    auto evaluate = [&](int i, int hint) {
      if (groups) st.pop.restore_targets(i);
      st.pop.trial_from(i);
      kv::findmates(st.pop.trial_view());
      kv::staged_hint(hint);
      kv::results();
      return c.xAx;
    };
    int checked = 0;
    for (int i = 1; i <= 50; ++i) {
      const int plan = st.pop.stagedPlan[i];
      if (plan < 0) continue;
      const float told = evaluate(i, plan);
      EXPECT_EQ(told, kvtest::xax_literal()) << "member " << i;
      const float other = evaluate(i, (plan + 1) % kv::opt_work.staged.n);
      EXPECT_EQ(other, kvtest::xax_literal()) << "member " << i << ", another plan";
      ++checked;
    }
    ASSERT_GT(checked, 0);
    // The relationships change in place: a forgotten sum, or a hint already spent, is not used.
    int i = 1;
    while (st.pop.stagedPlan[i] < 0) ++i;
    for (long long k = 1; k <= c.nOffDiag + c.nCands; ++k) c.DenseNRM(k) *= 1.5f;
    const float before = evaluate(i, st.pop.stagedPlan[i]);
    kv::results();
    EXPECT_EQ(c.xAx, kvtest::xax_literal()) << "the hint is spent";
    EXPECT_NE(before, c.xAx) << "the sum was still known before the change was forgotten";
    kv::staged_forget();
    const float forgotten = evaluate(i, st.pop.stagedPlan[i]);
    EXPECT_EQ(forgotten, kvtest::xax_literal());
  }
}

// Every vector of the population and of each generation, member 1 included, has male uses
// that add up to the dams used.
TEST_F(Generation, EmbryoTransferMaleUsesAddUpToTheDamsUsed) {
  std::mt19937 gen(3);
  random_setup(gen, false, true);
  auto& c = kv::common;
  create();
  auto check = [&](const char* where) {
    for (int i = 1; i <= 50; ++i) {
      const int* v = st.pop.member(i);
      int sires = 0, dams = 0;
      for (int m = 0; m < c.nMaleCands; ++m) sires += v[m];
      for (int f = 0; f < c.nFemaleCands; ++f) dams += v[c.nMaleCands + f] > 0;
      EXPECT_EQ(sires, dams) << where << " member " << i;
    }
  };
  kv::starting_population(st, false);
  check("start");
  for (c.Gen = 1; c.Gen <= 5; ++c.Gen) {
    c.NewGen = c.Gen;
    kv::one_generation(st);
    check("generation");
  }
}

TEST_F(Generation, AmongEqualValuesTheLastMemberIsTheBest) {
  // No merit, no relationship: every plan scores 0.
  kvtest::make_candidates(3, 6, 6, 3);
  kv::setupgenelayout();
  create();
  kv::starting_population(st, false);
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(st.pop.value(i), 0.0);
  auto& c = kv::common;
  c.ibest = 50;
  c.Gen = c.NewGen = 1;
  kv::one_generation(st);
  EXPECT_EQ(c.ibest, 50);
  EXPECT_EQ(c.BestFitness, 0.0);
  EXPECT_EQ(c.BestChanged, 1) << "member 50 was replaced by an equal trial";
  c.ibest = 3;
  c.Gen = c.NewGen = 2;
  kv::one_generation(st);
  EXPECT_EQ(c.ibest, 50);
  EXPECT_EQ(c.BestChanged, 1) << "the best moved to another member";
}

TEST_F(Generation, BestVectorOfTheLastCallIsMemberFiftyOfAnIntermediateFrontierPoint) {
  std::mt19937 gen(8);
  for (bool groups : {false, true}) {
    SCOPED_TRACE(groups ? "groups" : "plain");
    random_setup(gen, groups, false);
    st.pop.release();
    create();
    auto& c = kv::common;
    c.FrGLo = 0;
    c.FrGHi = 10;
    c.FrAxLo = 0;
    c.FrAxHi = 1;
    c.PointG = 9;
    c.PointAx = 0.2f;
    // A legal vector from an earlier population.
    kv::starting_population(st, false);
    c.GoodFit.allocate(1, c.nGenes);
    std::memcpy(c.GoodFit.data(), st.pop.member(23), sizeof(int) * c.nGenes);
    const Vec good(st.pop.member(23), st.pop.member(23) + c.nGenes);
    for (int strategy : {-1, -2}) {
      c.BalanceStrategy = strategy;
      st.AbortCount = 0;
      kv::starting_population(st, true);
      const Vec m50(st.pop.member(50), st.pop.member(50) + c.nGenes);
      if (strategy == -1) {
        // With groups the vector is repaired again: its group-pair targets are drawn afresh
        // and the male uses follow them; the female uses and every key stay.
        const int nM = c.nMaleCands;
        if (!groups) {
          EXPECT_EQ(m50, good);
        } else {
          EXPECT_EQ(Vec(m50.begin() + nM, m50.end()), Vec(good.begin() + nM, good.end()));
          const Vec hold(st.pop.GrpGrpTargetMatingsHold.column(50), st.pop.GrpGrpTargetMatingsHold.column(50) + 6);
          for (int g = 1; g <= 3; ++g) {
            int uses = 0;
            for (int m = 1; m <= nM; ++m) uses += c.GroupBelongMale(m) == g ? m50[m - 1] : 0;
            EXPECT_EQ(uses, hold[g - 1] + hold[3 + g - 1]) << "male group " << g;
          }
          set_targets(hold);
        }
        EXPECT_FALSE(st.pop.aborted[50]);
        Vec copy = m50;
        EXPECT_EQ(st.pop.value(50), kv::criterion(1, kv::GeneView(copy.data(), c.nGenes)));
      } else {
        EXPECT_NE(m50, good) << "only strategy -1 starts from the last best";
      }
    }
    // Without a best vector of an earlier call member 50 stays a random one.
    c.BalanceStrategy = -1;
    kv::starting_population(st, false);
    EXPECT_NE(Vec(st.pop.member(50), st.pop.member(50) + c.nGenes), good);
    c.GoodFit.deallocate();
  }
}

// ---- bounds ------------------------------------------------------------------------------

TEST_F(Generation, PairingAndGroupKeysWrapAndBound) {
  kvtest::make_candidates(1, 1, 9);
  kv::setupgenelayout();
  // Two candidates, nine pairing keys, four group keys.
  Vec v = {0, 0, 106000000, 104000000, -6000000, -1, 105000000, -5000000, 50000000, 100000000, 0,
           0, 100000001, -3, 7};
  const Vec want = {0, 0, 1000000, 100000000, 99000000, 0, 100000000, 0, 50000000, 100000000, 0,
                    1, 100000000, 1, 7};
  kv::bound_keys(kv::GeneView(v.data(), static_cast<long long>(v.size())));
  EXPECT_EQ(v, want);
}

// Each case: a mutated use v, the limits, and what follows from the rounding draw r.
TEST_F(Generation, UseGeneBoundsWithTheirOneDraw) {
  struct Case {
    long long v;
    int abs_minuse, minuse, maxuse;
    bool draws;
    int ifUp, ifDown;  // r <= v' / minuse, and otherwise (v' the use after the first bound)
    int vAfterFirstBound;
  } cases[] = {
      {3, 0, 5, 9, true, 5, 0, 3},    // 5 with probability 0.6, else 0
      {3, 2, 5, 9, true, 5, 2, 3},    // 0 raised back to the absolute minimum
      {1, 2, 5, 9, true, 5, 2, 2},    // raised to 2 first, then 2 / 5
      {-4, 0, 5, 9, false, 0, 0, 0},  // 0 needs no draw
      {0, 0, 5, 9, false, 0, 0, 0},
      {7, 0, 5, 9, false, 7, 7, 7},
      {12, 0, 5, 9, false, 9, 9, 9},
      {3000000000LL, 0, 5, 9, false, 9, 9, 9},
      {3, 0, 0, 9, false, 3, 3, 3},
      {2, 4, 5, 3, true, 3, 3, 4},  // an absolute minimum above the maximum: the maximum wins
  };
  kvtest::make_candidates(1, 1, 1);
  auto& c = kv::common;
  for (const auto& k : cases) {
    c.abs_minuse(1) = k.abs_minuse;
    c.minuse(1) = k.minuse;
    c.maxuse(1) = k.maxuse;
    for (int seed = 1; seed <= 30; ++seed) {
      kv::random_seed_all(seed);
      const float r = kv::uniform();
      const auto afterOne = kv::random_state();
      kv::random_seed_all(seed);
      const auto start = kv::random_state();
      const int got = kv::bound_use_gene(k.v, 1);
      const bool up = r <= static_cast<float>(k.vAfterFirstBound) / static_cast<float>(k.minuse);
      EXPECT_EQ(got, !k.draws || up ? k.ifUp : k.ifDown) << "v " << k.v << " seed " << seed;
      EXPECT_TRUE(same_state(kv::random_state(), k.draws ? afterOne : start)) << "v " << k.v;
    }
  }
}

// Generations take no memory from the heap: the population, the trial and the work arrays of
// the repair, the allocation and the fitness are made before the first trial.
TEST_F(Generation, GenerationsAllocateNothing) {
  if (kvtest::heap_allocations() < 0) GTEST_SKIP() << "allocations are not counted in this build";
  struct Case {
    const char* name;
    bool groups, moet;
  } cases[] = {{"plain", false, false}, {"embryo transfer", false, true}, {"groups", true, false}};
  std::mt19937 gen(29);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    random_setup(gen, k.groups, k.moet);
    st.pop.release();
    st.AbortCount = 0;
    create();
    auto& c = kv::common;
    kv::starting_population(st, false);
    c.Gen = c.NewGen = 1;
    kv::one_generation(st);
    const long long before = kvtest::heap_allocations();
    for (int g = 2; g <= 20; ++g) {
      c.Gen = c.NewGen = g;
      kv::one_generation(st);
    }
    EXPECT_EQ(kvtest::heap_allocations() - before, 0);
    EXPECT_EQ(st.AbortCount, 0) << "no abort line was needed";
  }
}

TEST_F(Generation, FemaleCheckLineForABestMemberOffTheMatings) {
  kvtest::make_candidates(2, 3, 3, 3);
  kv::setupgenelayout();
  create();
  kv::starting_population(st, false);
  // Member 50 holds female uses (2, 0, 2) and a value no trial reaches.
  int* m50 = st.pop.member(50);
  m50[2] = 2;
  m50[3] = 0;
  m50[4] = 2;
  st.pop.value(50) = 1.0e10;
  auto& c = kv::common;
  c.Gen = c.NewGen = 1;
  kv::one_generation(st);
  EXPECT_EQ(c.ibest, 50);
  EXPECT_EQ(kvtest::records("Console.txt"),
            (std::vector<std::string>{kvtest::msg_record(" 50 : 2 0 2 ***********!!!!!!!!!!!!!!!!***********")}));
}

}  // namespace
