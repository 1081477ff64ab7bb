// Report files of a mating plan: the summary of the plan and its settings, the use of every
// chosen sire by female group, statistics of every mating group before and after selection,
// the mating list sorted by sire and dam with backup sires and progeny genotype
// probabilities, and the progeny's marker frequencies. Before writing, the matings of
// equivalent full brothers are re-dealt so that the better-indexed brother gets the larger
// share.
#include "mate_selection/reports/reports.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/reports/backups.hpp"
#include "runtime/files.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {

namespace {

constexpr const char* kPlaceholder = " 0 0 0 0 0 0 ";  // an empty backup slot
constexpr int kBackupSlots = 9;
constexpr float kLowestStart = 9999.0f;
constexpr float kWorstStart = 999999.0f;
constexpr float kNeverListed = -999990.0f;

using Key = std::array<char, 21>;  // sire identifier, one blank, dam identifier

// Digits of a group number in the sire-use heading: one below 10, two below 100, and as many
// as it needs beyond.
int group_digits(int g) {
  int w = 1;
  for (int v = g; v >= 10; v /= 10) ++w;
  return w;
}

// Female group column of a dam in the sire-use table; 0 when she has none.
int group_column(int dam) {
  const auto& c = common;
  if (c.UseGroups == 0) return 1;
  const int g = c.GroupBelongFemale(dam);
  return g >= 1 && g <= c.nGroupsFemale ? g : 0;
}

// Whether the dams of a female group list backup sires.
bool lists_backups(int g) {
  const auto& c = common;
  return g >= 1 && g <= c.nGroupsFemale && c.PrintBackupsFemaleGroup(g) == 1;
}

// Marker frequency sums of the mating list: genotype (m, j, k) and allele (m, j).
struct MarkerSums {
  int A = 0;
  std::vector<float> genotype, allele;
  void clear() {
    const auto& c = common;
    A = c.nMarkers > 0 ? c.maxAlleles : 0;
    genotype.assign(static_cast<size_t>(c.nMarkers) * (A + 1) * (A + 1), 0.0f);
    allele.assign(static_cast<size_t>(c.nMarkers) * (A + 1), 0.0f);
  }
  float& g(int m, int j, int k) { return genotype[(static_cast<size_t>(m - 1) * (A + 1) + j) * (A + 1) + k]; }
  float& a(int m, int j) { return allele[static_cast<size_t>(m - 1) * (A + 1) + j]; }
};

struct PlanFacts {
  std::vector<Key> key;    // 1..Matings
  std::vector<int> order;  // 1..Matings
  int sires = 0, dams = 0;
  float sdProgeny = 0;
  float lowestSire = kLowestStart, lowestDam = kLowestStart;
};

Key mating_key(int i) {
  const auto& c = common;
  Key k;
  std::memcpy(k.data(), c.mcandID(c.Selsire(i)).c.data(), 10);
  k[10] = ' ';
  std::memcpy(k.data() + 11, c.fcandID(c.Seldam(i)).c.data(), 10);
  return k;
}

void mating_order(PlanFacts& p) {
  const int M = common.Matings;
  p.key.assign(static_cast<size_t>(M) + 1, Key{});
  p.order.assign(static_cast<size_t>(M) + 1, 0);
  for (int i = 1; i <= M; ++i) {
    p.key[i] = mating_key(i);
    p.order[i] = i;
  }
  gap_sort(
      M, [&](long long a, long long b) { return std::memcmp(p.key[p.order[a]].data(), p.key[p.order[b]].data(), 21) > 0; },
      [&](long long a, long long b) { std::swap(p.order[a], p.order[b]); });
}

void plan_counts(PlanFacts& p) {
  const auto& c = common;
  const int M = c.Matings, nM = c.nMaleCands;
  for (int m = 1; m <= nM; ++m) p.sires += c.nUSE(m) > 0 ? 1 : 0;
  for (int d = nM + 1; d <= c.nCands; ++d) p.dams += c.nUSE(d) > 0 ? 1 : 0;
  double s = 0, s2 = 0;
  for (int i = 1; i <= M; ++i) {
    const float is = c.Index(c.Selsire(i), 1), id = c.Index(nM + c.Seldam(i), 1);
    const double m = 0.5 * (widen(is) + id);
    s += m;
    s2 += m * m;
    if (is < p.lowestSire) p.lowestSire = is;
    if (id < p.lowestDam) p.lowestDam = id;
  }
  p.sdProgeny = f4(std::sqrt((s2 - s * s / M) / (M - 1)));
}

// EBV rows -3..0: counts and means of the plan's sires and dams, each mating counting its
// parents once.
void parent_summary_rows() {
  auto& c = common;
  const int nM = c.nMaleCands;
  for (int r = -3; r <= 0; ++r)
    for (int t = 0; t <= c.nTraits; ++t) c.EBV(r, t) = 0;
  for (int i = 1; i <= c.Matings; ++i) {
    const int s = c.Selsire(i), d = nM + c.Seldam(i);
    for (int t = 1; t <= c.nTraits; ++t) {
      if (c.EBV(s, t) > -998.0f) {
        c.EBV(-3, t) += 1.0f;
        c.EBV(-1, t) += c.EBV(s, t);
      }
      if (c.EBV(d, t) > -998.0f) {
        c.EBV(-2, t) += 1.0f;
        c.EBV(0, t) += c.EBV(d, t);
      }
    }
  }
  for (int t = 1; t <= c.nTraits; ++t) {
    c.EBV(-1, t) = c.EBV(-1, t) / c.EBV(-3, t);  // no value: 0/0
    c.EBV(0, t) = c.EBV(0, t) / c.EBV(-2, t);
  }
}

void write_summary(const PlanFacts& p, double fitness) {
  const auto& c = common;
  std::vector<std::string> r;
  auto I = [&](const char* label, long long v) { r.push_back(FixedRecord().A(label, 33).I(v, 6).str()); };
  auto F = [&](const char* label, double v) { r.push_back(FixedRecord().A(label, 33).F(v, 14, 6).str()); };
  I("Male candidates:", c.nMaleCands);
  I("Female candidates:", c.nFemaleCands);
  I("Selected sires:", p.sires);
  I("Selected dams:", p.dams);
  I("Matings used:", c.Matings);
  I("Balance Strategy:", c.BalanceStrategy);
  I("DE Generations:", c.Gen);
  I("Generations since last change:", c.NewGen);
  r.push_back(FixedRecord().A("Fitness:", 33).F(fitness, 17, 10).str());
  F("Target degrees:", c.TargetDegrees);
  F("Achieved degrees:", c.Deg);
  r.push_back(FixedRecord().A("Effective weight on Coancestry:", 33).X(1).F(c.WtCoancestry, 24, 6).str());
  F("Target Coancestry:", c.TargetCoancestry);
  F("Achieved Coancestry:", 0.5 * c.xAx);
  F("Weighting on Mean Progeny Index:", 1.0);
  F("Achieved Mean Progeny Index:", c.xG);
  F("Achieved Std Dev Progeny Index:", p.sdProgeny);
  F("Lowest selected male index:", p.lowestSire);
  F("Lowest selected female index:", p.lowestDam);
  F("Weighting on Progeny Mean F:", c.WtProgenyMeanF);
  F("Achieved Progeny Mean F:", c.MeanF);
  F("Random mating F:", c.RandomMatingF);
  F("MaxF weight:", c.MaxFWeight);
  F("MaxF threshold:", c.MaxFThreshold);
  F("Maximum F achieved:", c.MaxF);
  F("Proportion of matings over MaxF:", c.PropFAbove);
  F("MaxF component criterion:", c.FExcess);
  rewrite_records("OutSummary.txt", r);
}

void write_sire_use(const PlanFacts& p) {
  const auto& c = common;
  const int M = c.Matings;
  const int nCols = c.UseGroups == 0 ? 1 : c.nGroupsFemale;
  RecordFile out("OutSireUse.txt", RecordFile::Mode::Rewrite);

  if (c.nTraits > 0) {
    out.write(FixedRecord().T(27).A("trait", 9).A(" ", 1).A("sire mean", 10).A("dam mean", 10).A("prog mean", 10).str());
    for (int t = 1; t <= c.nTraits; ++t)
      out.write(FixedRecord()
                    .T(27)
                    .A(c.TraitName(t), 8)
                    .A(": ", 2)
                    .F(c.EBV(-1, t), 10, 3)
                    .F(c.EBV(0, t), 10, 3)
                    .F(0.5 * (widen(c.EBV(-1, t)) + c.EBV(0, t)), 10, 3)
                    .str());
  }

  FixedRecord h;
  h.A("  Sire     Grp ", 15).A("index", 6).A("grandsire", 10).A("maxuse", 8).A("uses ", 6);
  if (c.UseGroups == 0) {
    h.A("Group 1", 7);
  } else {
    for (int g = 1; g <= c.nGroupsFemale; ++g) h.X(1).A("Group").I(g, group_digits(g));
  }
  h.X(1);
  for (int m = 1; m <= c.nMarkers; ++m)
    for (int a = 1; a <= c.nAlleles(m); ++a) h.A(c.AlleleName(m, a), 6);
  out.write(h.str());

  // One row per sire in the mating order; a dam in no female group counts in the sire's total
  // only.
  std::vector<int> inGroup(static_cast<size_t>(nCols) + 1, 0), total(static_cast<size_t>(nCols) + 1, 0);
  int uses = 0, all = 0;
  for (int r = 1; r <= M; ++r) {
    const int i = p.order[r], s = c.Selsire(i);
    ++uses;
    ++all;
    const int col = group_column(c.Seldam(i));
    if (col > 0) ++inGroup[col];
    if (r < M && c.Selsire(p.order[r + 1]) == s) continue;
    FixedRecord row;
    row.A(c.mcandID(s), 10).I(c.Group(s), 4);
    row.F(c.Index(s, 1), 7, 2).X(2).A(c.id(c.seqsire(c.mcand(s))), 10).I(c.maxuse(s), 6).I(uses, 6);
    for (int g = 1; g <= nCols; ++g) {
      row.I(inGroup[g], 7);
      total[g] += inGroup[g];
      inGroup[g] = 0;
    }
    for (int m = 1; m <= c.nMarkers; ++m)
      for (int a = 1; a <= c.nAlleles(m); ++a) row.F(c.AlleleProb(s, m, a), 6, 2);
    out.write(row.str());
    uses = 0;
  }
  FixedRecord t;
  t.A("   TOTAL:", 33).X(6).I(all, 6);
  for (int g = 1; g <= nCols; ++g) t.I(total[g], 7);
  out.write(t.str());
  out.close();
}

// Statistics of one block (index, or one marker's first allele in percent) of the groups of one
// sex.
struct GroupBlock {
  std::vector<long long> n, k;
  std::vector<double> sx, sxx, sel;
};

void write_groups() {
  const auto& c = common;
  const int nM = c.nMaleCands, M = c.Matings;
  std::vector<std::string> r;
  {
    FixedRecord h;
    h.A("                                --------------------Index-------------------", 76);
    for (int m = 1; m <= c.nMarkers; ++m) h.A("  ------------- p1(", 20).A(c.MarkerName(m), 9).A(") as % -------------", 15);
    r.push_back(h.str());
  }
  {
    FixedRecord h;
    h.A(" Sex   Group   nCands nMatings  CandMean     SelMean       StDev         GSD", 76);
    for (int m = 1; m <= c.nMarkers; ++m) h.A("  CandMean     SelMean       StDev   Delta(p1)", 48);
    FreeRecord sub;
    sub << "        SubGroups";
    r.push_back(h.str() + sub.str());
  }

  for (int sex = 1; sex <= 2; ++sex) {
    const bool male = sex == 1;
    const int nG = male ? c.nGroupsMale : c.nGroupsFemale;
    std::vector<GroupBlock> blocks(static_cast<size_t>(c.nMarkers) + 1);
    for (int b = 0; b <= c.nMarkers; ++b) {
      auto& B = blocks[b];
      B.n.assign(static_cast<size_t>(nG) + 1, 0);
      B.k.assign(static_cast<size_t>(nG) + 1, 0);
      B.sx.assign(static_cast<size_t>(nG) + 1, 0);
      B.sxx.assign(static_cast<size_t>(nG) + 1, 0);
      B.sel.assign(static_cast<size_t>(nG) + 1, 0);
      auto value = [&](int cand) { return b == 0 ? widen(c.Index(cand, 1)) : 100 * widen(c.AlleleProb(cand, b, 1)); };
      const int count = male ? nM : c.nFemaleCands;
      for (int x = 1; x <= count; ++x) {
        const int g = male ? c.GroupBelongMale(x) : c.GroupBelongFemale(x);
        if (g < 1 || g > nG) continue;
        const double v = value(male ? x : nM + x);
        ++B.n[g];
        B.sx[g] += v;
        B.sxx[g] += v * v;
      }
      for (int i = 1; i <= M; ++i) {
        const int x = male ? c.Selsire(i) : c.Seldam(i);
        const int g = male ? c.GroupBelongMale(x) : c.GroupBelongFemale(x);
        if (g < 1 || g > nG) continue;
        ++B.k[g];
        B.sel[g] += value(male ? x : nM + x);
      }
    }
    for (int g = 1; g <= nG; ++g) {
      FixedRecord row;
      for (int b = 0; b <= c.nMarkers; ++b) {
        const auto& B = blocks[b];
        const double n = static_cast<double>(B.n[g]);
        const double mean = B.sx[g] / n;
        const float sd = B.n[g] < 2 ? 0.0f : f4(std::sqrt((B.sxx[g] - B.sx[g] * B.sx[g] / n) / (n - 1)));
        const double sel = B.k[g] == 0 ? 0.0 : B.sel[g] / static_cast<double>(B.k[g]);
        double delta = 0;
        if (B.k[g] != 0 && !(sd < 1.0E-6)) delta = b == 0 ? (sel - mean) / sd : sel - mean;
        if (b == 0)
          row.I(sex, 4).I(g, 8).I(male ? c.NumberInMaleGroup(g) : c.NumberInFemaleGroup(g), 8).I(B.k[g], 8);
        row.F(mean, 12, 4).F(sel, 12, 4).F(sd, 12, 4).F(delta, 12, 4);
        if (male && B.n[g] != c.NumberInMaleGroup(g)) {
          FreeRecord e;
          e << "Error here";
          stdout_record(e);
          append_record("Console.txt", e.str());
        }
      }
      const auto& names = male ? c.GroupNameMale : c.GroupNameFemale;
      int nSub = male ? c.nSubGroupsMale(g) : c.nSubGroupsFemale(g);
      if (nSub > names.extent(2)) nSub = static_cast<int>(names.extent(2));
      row.X(3);
      for (int k = 1; k <= nSub; ++k) {
        if (k > 1 && (k - 1) % 20 == 0) {
          r.push_back(row.str());
          row = FixedRecord();
          row.X(3);
        }
        row.I(names(g, k), 5);
      }
      r.push_back(row.str());
    }
  }
  rewrite_records("OutGroups.txt", r);
}

void write_matings(const PlanFacts& p, GeneView genes, MarkerSums& sums) {
  auto& c = common;
  const int nM = c.nMaleCands, M = c.Matings;
  bool anyBackups = false;
  for (int g = 1; g <= c.nGroupsFemale; ++g) anyBackups = anyBackups || c.PrintBackupsFemaleGroup(g) > 0;

  RecordFile out("OutMatingsDLL.txt", RecordFile::Mode::Rewrite);
  {
    FixedRecord h;
    h.A("  SireID     DamID    GrpS GrpD    IndexS    IndexD    F  ", 56).X(1);
    if (anyBackups) {
      static constexpr const char* kLabels[] = {"-ID", "-HS", "-In", "-Cr", "-Pc", "-Br"};
      for (int r = 2; r <= 10; ++r) {
        for (const char* l : kLabels) h.I(r, 3).A(l, 3);
        h.X(1);
      }
    }
    for (int m = 1; m <= c.nMarkers; ++m)
      for (int j = 1; j <= c.nAlleles(m); ++j)
        for (int k = 1; k <= c.nAlleles(m); ++k) h.X(1).A(c.MarkerName(m), 8).A(c.AlleleName(m, j), 4).A(c.AlleleName(m, k), 4);
    out.write(h.str());
  }

  std::optional<BackupScoring> scoring;  // set up at the first mating that lists backups
  std::vector<float> score;
  std::vector<int> overuse;
  for (int r = 1; r <= M; ++r) {
    const int i = p.order[r], s = c.Selsire(i), f = c.Seldam(i), d = nM + f;
    FixedRecord row;
    row.A(std::string_view(p.key[i].data(), 21), 21).I(c.Group(s), 5).I(c.Group(d), 5);
    row.F(c.Index(s, 1), 10, 4).F(c.Index(d, 1), 10, 4).F(0.5 * c.candNRM_MxF(s, f), 7, 4).X(1);

    if (lists_backups(c.GroupBelongFemale(f))) {
      if (!scoring) scoring.emplace(genes, !fast_backup_scoring);
      scoring->score_mating(i, score, overuse);
      float worst = kWorstStart;
      for (int m = 1; m <= nM; ++m)
        if (score[m] != kNotListed && score[m] < worst) worst = score[m];
      score[s] = kNotListed;
      const double span = widen(score[0]) - worst;
      int slot = 0;
      for (; slot < kBackupSlots; ++slot) {
        int pick = 0;
        float best = kNotListed;
        for (int m = 1; m <= nM; ++m)
          if (score[m] > best) {
            best = score[m];
            pick = m;
          }
        if (pick == 0 || best < kNeverListed) break;
        const double pc = span < 1.0E-8 ? 100.0 : 100 * (widen(best) - worst) / span;
        row.A(c.mcandID(pick), 10).I(c.Group(pick), 4).F(c.Index(pick, 1), 9, 4).F(best, 12, 4).F(pc, 8, 1);
        row.I(overuse[pick], 2).X(3);
        score[pick] = kNotListed;
      }
      for (; slot < kBackupSlots; ++slot) row.A(kPlaceholder);
    } else if (anyBackups) {
      for (int slot = 0; slot < kBackupSlots; ++slot) row.A(kPlaceholder);
    }

    for (int m = 1; m <= c.nMarkers; ++m)
      for (int j = 1; j <= c.nAlleles(m); ++j) {
        for (int k = 1; k <= c.nAlleles(m); ++k) {
          const double prob = widen(c.AlleleProb(s, m, j)) * c.AlleleProb(d, m, k);
          row.F(std::fabs(prob), 6, 3).X(1);
          sums.g(m, j, k) = f4(sums.g(m, j, k) + prob);
        }
        sums.a(m, j) = f4(sums.a(m, j) + 0.5 * (widen(c.AlleleProb(d, m, j)) + c.AlleleProb(s, m, j)));
      }
    out.write(row.str());
  }
  out.close();
}

void write_markers(MarkerSums& sums) {
  const auto& c = common;
  const double per = 1.0 / c.Matings;
  std::vector<std::string> r;
  r.push_back(FixedRecord().A("Number of Biallelic Markers: ", 30).I(c.nMarkers, 6).str());
  r.push_back((FreeRecord() << "").str());
  r.push_back((FreeRecord() << "Marker   Genotype   Frequency").str());
  for (int m = 1; m <= c.nMarkers; ++m)
    for (int j = 1; j <= c.nAlleles(m); ++j)
      for (int k = 1; k <= c.nAlleles(m); ++k)
        r.push_back(FixedRecord()
                        .I(m, 5)
                        .X(4)
                        .A(c.AlleleName(m, j), 4)
                        .A(c.AlleleName(m, k), 4)
                        .X(1)
                        .F(f4(widen(sums.g(m, j, k)) * per), 10, 4)
                        .str());
  r.push_back(FreeRecord().str());
  r.push_back((FreeRecord() << "Marker    Allele    Frequency").str());
  for (int m = 1; m <= c.nMarkers; ++m)
    for (int j = 1; j <= c.nAlleles(m); ++j)
      r.push_back(FixedRecord().I(m, 5).X(6).A(c.AlleleName(m, j), 6).X(1).F(f4(widen(sums.a(m, j)) * per), 10, 4).str());
  rewrite_records("OutMarkers.txt", r);
}

}  // namespace

bool ranksibstoprint() {
  auto& c = common;
  if (c.nFSgroups <= 0) return false;
  const int M = c.Matings, nM = c.nMaleCands;

  // Matings of each sire in the plan before re-dealing, in mating order.
  std::vector<int> start(static_cast<size_t>(nM) + 2, 0), list(static_cast<size_t>(M));
  for (int i = 1; i <= M; ++i) ++start[c.Selsire(i) + 1];
  for (int m = 1; m <= nM; ++m) start[m + 1] += start[m];
  {
    std::vector<int> at(start.begin(), start.end() - 1);
    for (int i = 1; i <= M; ++i) list[at[c.Selsire(i)]++] = i;
  }

  // Each group re-deals the plan as the groups before it left it: the member listed p-th
  // takes the matings and the use of the member with the p-th largest use. A brother in two
  // groups (the tolerance on allele probabilities is not transitive) is re-dealt again in the
  // second, so every sire's use stays the number of his matings. owner[m]: whose matings of
  // the plan before re-dealing sire m holds now.
  std::vector<int> owner(static_cast<size_t>(nM) + 1), next(static_cast<size_t>(nM) + 1), U(static_cast<size_t>(nM) + 1);
  std::vector<int> seen(static_cast<size_t>(nM) + 1, 0);
  for (int m = 1; m <= nM; ++m) owner[m] = m;
  for (int g = 1; g <= c.nFSgroups; ++g) {
    const int size = c.FSgroupSize(g);
    for (int q = 1; q <= size; ++q) U[c.FSgroupMember(g, q)] = c.nUSE(c.FSgroupMember(g, q));
    for (int p = 1; p <= size; ++p) {
      const int member = c.FSgroupMember(g, p);
      if (seen[member] == g) continue;  // listed twice in one group: placed already
      seen[member] = g;
      // The member with the largest remaining use, the first on ties; placed donors are -1.
      int donor = 0, best = -1;
      for (int q = 1; q <= size; ++q) {
        const int m = c.FSgroupMember(g, q);
        if (U[m] > best) {
          best = U[m];
          donor = m;
        }
      }
      next[member] = owner[donor];
      c.nUSE(member) = U[donor];
      U[donor] = -1;
    }
    for (int q = 1; q <= size; ++q) owner[c.FSgroupMember(g, q)] = next[c.FSgroupMember(g, q)];
  }

  bool moved = false;
  for (int m = 1; m <= nM; ++m)
    for (int k = start[owner[m]]; k < start[owner[m] + 1]; ++k) {
      const int i = list[k];
      moved = moved || c.Selsire(i) != m;
      c.Selsire(i) = m;
    }
  return moved;
}

namespace {

// The re-dealt plan's statistics, and its fitness as the optimiser scores a plan: limits and
// penalties on, and the allocation's penalty kept, since matings move only between brothers
// of one male group and keep their dams. The records of values met outside the frontier box
// stay as the run left them.
double evaluate_redealt_plan() {
  auto& c = common;
  results();
  const float box[] = {c.NewGLo, c.NewAxLo, c.NewGHi, c.NewAxHi};
  double F = criterion_objective(1);
  if (c.InFrontier == 0) F = criterion_progeny_terms(F);
  c.NewGLo = box[0];
  c.NewAxLo = box[1];
  c.NewGHi = box[2];
  c.NewAxHi = box[3];
  return F;
}

}  // namespace

void printmatings(GeneView genes) {
  auto& c = common;
  MarkerSums sums;
  sums.clear();
  // Every figure of the summary describes the printed plan: what the re-dealing changed is
  // evaluated again.
  double fitness = c.BestFitness;
  if (ranksibstoprint()) fitness = evaluate_redealt_plan();

  PlanFacts p;
  mating_order(p);
  if (c.Matings == 0) append_record("Console.txt", (FreeRecord() << c.Matings << " matings used !!!").str());
  plan_counts(p);
  parent_summary_rows();
  if (c.BalanceStrategy > 0) findweightonxax2();

  write_summary(p, fitness);
  write_sire_use(p);
  write_groups();
  write_matings(p, genes, sums);
  if (c.nMarkers > 0) write_markers(sums);
}

}  // namespace kv
