// Backup-sire scores. The literal scoring moves the mating to each eligible male and scores
// the whole plan with the fitness (flag 0). The updating scoring gets the same numbers from
// the plan's sums: merit x uses, the stored relationships x products of uses, and the progeny
// inbreeding of the matings. When every term of a sum is a multiple of one power of two and
// their magnitudes add up to less than 2^52 of it, no partial sum of the fitness's own
// additions is ever rounded, so the sum it forms equals the exact sum, whatever the order;
// the updating scoring then forms that exact sum in integers and converts it back exactly.
// Where a sum does not qualify (or the indirect coancestry or distribution controls are in
// use), every variation is scored literally.
#include "mate_selection/reports/backups.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "mate_selection/host_interface/state/commonbits.hpp"
#include "runtime/numeric.hpp"

namespace kv {

namespace {

// Exponent of the lowest set bit of a finite, non-zero value.
int lowest_bit(double v) {
  int e = 0;
  const double m = std::frexp(std::fabs(v), &e);
  const auto M = static_cast<uint64_t>(std::ldexp(m, 53));
  return e - 53 + std::countr_zero(M);
}

// Chooses the unit of one sum from its possible terms: each term with the largest multiple of
// its value that any variation can give it.
struct UnitChoice {
  bool finite = true;
  int L = std::numeric_limits<int>::max();
  double bound = 0;
  void add(double v, double multiple) {
    if (!std::isfinite(v)) {
      finite = false;
      return;
    }
    if (v == 0 || multiple == 0) return;
    L = std::min(L, lowest_bit(v));
    bound += std::fabs(v) * multiple;
  }
  bool exact() const { return finite && (bound == 0 || std::ldexp(bound, -L) < 0x1p52); }
  int unit() const { return bound == 0 ? 0 : L; }
};

inline int64_t units(double v, int L) { return static_cast<int64_t>(std::ldexp(v, -L)); }

}  // namespace

double BackupScoring::ExactSum::value(int64_t n) const { return std::ldexp(static_cast<double>(n), L); }

BackupScoring::BackupScoring(GeneView genes, bool literal) : genes_(genes) {
  if (!literal) prepare();
}

bool BackupScoring::eligible(int male, int s0) const {
  const auto& c = common;
  const int g = c.GroupBelongMale(male);
  return g >= 1 && g <= c.nGroupsMale && c.CanBeBackupMaleGroup(g) == 1 && g == c.GroupBelongMale(s0);
}

void BackupScoring::prepare() {
  const auto& c = common;
  const int nM = c.nMaleCands, nC = c.nCands;
  fast_ = false;
  if (c.xAxMethod == 1) return;
  progeny_on_ = c.InFrontier == 0;
  if (progeny_on_) {
    long long on = 0;
    for (long long k = c.TCinvoked.lbound(); k <= c.TCinvoked.ubound(); ++k) on += c.TCinvoked(k);
    if (on >= 1) return;
  }
  if (c.nUSE.size() < nC || c.Gcand.size() < nC) return;

  // Largest use a candidate can have in a variation (a male may gain one, a sire lose one).
  auto most = [&](int k) { return std::fabs(static_cast<double>(c.nUSE(k))) + (k <= nM ? 1 : 0); };

  // Merit x uses.
  UnitChoice g;
  for (int k = 1; k <= nC; ++k) g.add(c.Gcand(k), most(k));
  if (!g.exact()) return;
  gain_.L = g.unit();
  gainTerm_.assign(static_cast<size_t>(nC) + 1, 0);
  gain_.base = 0;
  for (int k = 1; k <= nC; ++k)
    if (most(k) > 0) {
      gainTerm_[k] = units(c.Gcand(k), gain_.L);
      gain_.base += gainTerm_[k] * c.nUSE(k);
    }

  // Stored relationships x products of uses.
  xaxStored_ = c.xAxMethod == 0;
  if (xaxStored_) {
    const long long nOff = c.nOffDiag;
    if (nOff < 0 || c.DenseNRM.size() < nOff + nC || c.ix.size() < nOff || c.jx.size() < nOff) return;
    const float* a = c.DenseNRM.data();
    const int* ix = c.ix.data();
    const int* jx = c.jx.data();
    UnitChoice off, diag;
    for (long long k = 0; k < nOff; ++k) {
      if (ix[k] < 1 || ix[k] > nC || jx[k] < 1 || jx[k] > nC) return;
      off.add(a[k], most(ix[k]) * most(jx[k]));
    }
    for (int k = 1; k <= nC; ++k) diag.add(a[nOff + k - 1], most(k) * most(k));
    if (!off.exact() || !diag.exact()) return;
    off_.L = off.unit();
    diag_.L = diag.unit();
    rowSum_.assign(static_cast<size_t>(nC) + 1, 0);
    maleStart_.assign(static_cast<size_t>(nM) + 2, 0);
    off_.base = 0;
    for (long long k = 0; k < nOff; ++k) {
      const int i = ix[k], j = jx[k];
      if (most(i) * most(j) == 0) continue;
      const int64_t A = units(a[k], off_.L);
      off_.base += A * c.nUSE(i) * c.nUSE(j);
      rowSum_[i] += A * c.nUSE(j);
      rowSum_[j] += A * c.nUSE(i);
      if (i <= nM && j <= nM) {
        ++maleStart_[i + 1];
        ++maleStart_[j + 1];
      }
    }
    for (int m = 1; m <= nM; ++m) maleStart_[m + 1] += maleStart_[m];
    malePartner_.assign(static_cast<size_t>(maleStart_[nM + 1]), 0);
    maleValue_.assign(malePartner_.size(), 0);
    std::vector<long long> fill(maleStart_.begin(), maleStart_.end() - 1);
    for (long long k = 0; k < nOff; ++k) {
      const int i = ix[k], j = jx[k];
      if (i > nM || j > nM) continue;
      const int64_t A = units(a[k], off_.L);
      malePartner_[fill[i]] = j;
      maleValue_[fill[i]++] = A;
      malePartner_[fill[j]] = i;
      maleValue_[fill[j]++] = A;
    }
    pairWith_.assign(static_cast<size_t>(nM) + 1, 0);
    chosen_ = 0;
    diagTerm_.assign(static_cast<size_t>(nC) + 1, 0);
    diag_.base = 0;
    for (int k = 1; k <= nC; ++k)
      if (most(k) > 0) {
        diagTerm_[k] = units(a[nOff + k - 1], diag_.L);
        diag_.base += diagTerm_[k] * c.nUSE(k) * c.nUSE(k);
      }
  }

  // Progeny inbreeding of the matings that enter the statistics, with every value a listed
  // mating can take.
  if (progeny_on_) {
    const int n = c.nMaleDoses;
    if (n < 0 || n > c.Matings) return;
    threshold_ = c.MaxFThreshold;
    F_.assign(static_cast<size_t>(n) + 2, 0);
    UnitChoice p;  // the bound takes the largest value of each mating
    std::vector<std::vector<int>> members(static_cast<size_t>(c.nGroupsMale) + 1);
    for (int m = 1; m <= nM; ++m) {
      const int grp = c.GroupBelongMale(m);
      if (grp >= 1 && grp <= c.nGroupsMale && c.CanBeBackupMaleGroup(grp) == 1) members[grp].push_back(m);
    }
    for (int i = 1; i <= n; ++i) {
      const int s0 = c.Selsire(i), f = c.Seldam(i);
      F_[i] = 0.5 * c.candNRM_MxF(s0, f);
      if (!std::isfinite(F_[i])) return;
      if (F_[i] != 0) p.L = std::min(p.L, lowest_bit(F_[i]));
      double largest = std::fabs(F_[i]);
      const int fg = c.GroupBelongFemale(f);
      const int sg = c.GroupBelongMale(s0);
      if (fg >= 1 && fg <= c.nGroupsFemale && c.PrintBackupsFemaleGroup(fg) == 1 && sg >= 1 && sg <= c.nGroupsMale)
        for (int m : members[sg]) {
          const double v = 0.5 * c.candNRM_MxF(m, f);
          if (!std::isfinite(v)) return;
          if (v != 0) p.L = std::min(p.L, lowest_bit(v));
          largest = std::max(largest, std::fabs(v));
        }
      p.bound += largest;
    }
    if (!p.exact()) return;
    progeny_.L = p.unit();
    progeny_.base = 0;
    for (int i = 1; i <= n; ++i) progeny_.base += units(F_[i], progeny_.L);
    maxBefore_.assign(static_cast<size_t>(n) + 2, 0);
    maxAfter_.assign(static_cast<size_t>(n) + 2, 0);
    for (int i = 1; i <= n; ++i) maxBefore_[i] = F_[i] > maxBefore_[i - 1] ? F_[i] : maxBefore_[i - 1];
    for (int i = n; i >= 1; --i) maxAfter_[i] = F_[i] > maxAfter_[i + 1] ? F_[i] : maxAfter_[i + 1];
    above_.clear();
    count_ = 0;
    sq_ = 0;
    for (int i = 1; i <= n; ++i)
      if (F_[i] > threshold_) {
        above_.push_back(i);
        ++count_;
        const double e = F_[i] - threshold_ / 2;
        sq_ += e * e;
      }
  }
  fast_ = true;
}

float BackupScoring::fast_score(int i, int s0, int cm) {
  auto& c = common;
  int64_t G = gain_.base, S1 = off_.base, S2 = diag_.base;
  if (cm != s0) {
    const int64_t us = c.nUSE(s0), uc = c.nUSE(cm);
    G += gainTerm_[cm] - gainTerm_[s0];
    if (xaxStored_) {
      if (chosen_ != s0) {
        if (chosen_ > 0)
          for (long long k = maleStart_[chosen_]; k < maleStart_[chosen_ + 1]; ++k) pairWith_[malePartner_[k]] = 0;
        for (long long k = maleStart_[s0]; k < maleStart_[s0 + 1]; ++k) pairWith_[malePartner_[k]] += maleValue_[k];
        chosen_ = s0;
      }
      S1 += rowSum_[cm] - rowSum_[s0] - pairWith_[cm];
      S2 += diagTerm_[s0] * (1 - 2 * us) + diagTerm_[cm] * (2 * uc + 1);
    }
  }
  c.xG = f4(gain_of_sum(gain_.value(G)));
  c.xAx = xaxStored_ ? f4(xax_of_sums(off_.value(S1), diag_.value(S2))) : 0.0f;
  double F = criterion_objective(0);
  if (progeny_on_) {
    const int n = static_cast<int>(F_.size()) - 2;
    if (cm == s0 || i > n) {
      set_progeny_statistics(progeny_.value(progeny_.base), maxBefore_[n], count_, sq_);
    } else {
      const double Fi = F_[i], Fn = 0.5 * c.candNRM_MxF(cm, c.Seldam(i));
      const int64_t sum = progeny_.base - units(Fi, progeny_.L) + units(Fn, progeny_.L);
      double maxF = maxBefore_[i - 1];
      if (maxAfter_[i + 1] > maxF) maxF = maxAfter_[i + 1];
      if (Fn > maxF) maxF = Fn;
      const bool wasAbove = Fi > threshold_, isAbove = Fn > threshold_;
      long long count = count_;
      double sq = sq_;
      if (wasAbove || isAbove) {
        count += (isAbove ? 1 : 0) - (wasAbove ? 1 : 0);
        // The squared excesses in the order of the matings, this one's replaced.
        sq = 0;
        bool placed = false;
        auto add = [&](double v) {
          const double e = v - threshold_ / 2;
          sq += e * e;
        };
        for (int j : above_) {
          if (!placed && j >= i) {
            if (isAbove) add(Fn);
            placed = true;
            if (j == i) continue;
          }
          add(F_[j]);
        }
        if (!placed && isAbove) add(Fn);
      }
      set_progeny_statistics(progeny_.value(sum), maxF, count, sq);
    }
    F = criterion_progeny_terms(F);
  }
  return f4(F);
}

void BackupScoring::score_mating(int i, std::vector<float>& score, std::vector<int>& overuse) {
  auto& c = common;
  const int nM = c.nMaleCands;
  const int s0 = c.Selsire(i);
  score.assign(static_cast<size_t>(nM) + 1, kNotListed);
  overuse.assign(static_cast<size_t>(nM) + 1, 0);
  score[0] = fast_ ? fast_score(i, s0, s0) : f4(criterion(0, genes_));
  for (int cm = 1; cm <= nM; ++cm) {
    if (!eligible(cm, s0)) continue;
    if (fast_) {
      overuse[cm] = (cm == s0 ? c.nUSE(cm) : c.nUSE(cm) + 1) > c.maxuse(cm) ? 1 : 0;
      score[cm] = fast_score(i, s0, cm);
    } else {
      c.nUSE(s0) -= 1;
      c.nUSE(cm) += 1;
      c.Selsire(i) = cm;
      overuse[cm] = c.nUSE(cm) > c.maxuse(cm) ? 1 : 0;
      score[cm] = f4(criterion(0, genes_));
      c.Selsire(i) = s0;
      c.nUSE(s0) += 1;
      c.nUSE(cm) -= 1;
    }
  }
}

}  // namespace kv
