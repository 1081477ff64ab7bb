// Fixed part of the model: overall mean, class effects with sum-to-zero columns (the last class
// in byte order is minus the sum of the others) and centred covariates.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "blup_evaluation/resources.hpp"
#include "runtime/fatal.hpp"

namespace kv {

namespace {

bool byte_less(const Name14& a, const Name14& b) { return std::memcmp(a.c.data(), b.c.data(), 14) < 0; }

const Name14& missing_code() {
  static const Name14 t("missing");
  return t;
}

}  // namespace

// Classes of class effect j: the distinct codes of the records, in byte order, without the
// code "missing" (and without "Oh no!" when nothing sorts before it). pass 1 also records
// each record's class and the effect's first column.
void classx(int j, int pass) {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  const int n = res.n;
  const Name14& miss = missing_code();
  for (int i = 1; i <= n; ++i) xm.hold(i) = phenotype_missing(res.y(i), res.xmiss) ? miss : res.fix(j, i);

  // Equal codes are identical bytes, so any ascending sort gives the order of the plain
  // diminishing-gap sort.
  Name14* h = &xm.hold(1);
  std::sort(h, h + n, byte_less);

  const Name14 ohno("Oh no!");
  const Name14* p = &ohno;
  int c = 0;
  for (int i = 1; i <= n; ++i) {
    const Name14& code = xm.hold(i);
    if (!(code == *p) && !(code == miss)) {
      ++c;
      if (c > resources::neff_grp)
        stop("Too many classes in class effect " + std::string(res.fixname(j).trimmed()) +
             ": more than 5000");
      xm.effect(c) = code;
      p = &xm.effect(c);
    }
  }
  // An effect without any class lists a blank class name rather than a stale one.
  if (c == 0) xm.effect(1) = Name14();

  if (c > 0 && pass == 1) {
    const Name14* first = &xm.effect(1);
    const Name14* last = first + c;
    for (int i = 1; i <= n; ++i) {
      const Name14& code = res.fix(j, i);
      const Name14* at = std::lower_bound(first, last, code, byte_less);
      xm.xclass(j, i) = (at != last && *at == code) ? static_cast<int>(at - first) + 1 : 0;
    }
  }
  if (pass == 1) {
    xm.xfirstcol(j) = xm.ncolx;
    xm.xnclass(j) = c;
  }
  if (c > 1) xm.ncolx += c - 1;
}

namespace {

// Fit flags as 0 or 1; the fitted covariates counted and centred on the records with a
// phenotype.
void set_fit_flags_and_centre(resources& res, xmatrix& xm, int nfix, int ncov) {
  const int n = res.n;
  for (int k = 1; k <= nfix; ++k)
    if (res.fixfit(k) != 0) res.fixfit(k) = 1;
  xm.ncovfit = 0;
  for (int k = 1; k <= ncov; ++k) {
    if (res.covfit(k) != 0) res.covfit(k) = 1;
    xm.ncovfit += res.covfit(k);
  }
  for (int k = 1; k <= ncov; ++k) {
    if (res.covfit(k) != 1) continue;
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
      if (!phenotype_missing(res.y(i), res.xmiss)) sum = sum + res.cov(k, i);
    const double m = sum / res.nrec;
    for (int i = 1; i <= n; ++i)
      if (!phenotype_missing(res.y(i), res.xmiss)) res.cov(k, i) = res.cov(k, i) - m;
  }
}

// The groups of solutions that the result file lists: the mean (group 1), then each fitted
// class effect with its classes; each class effect's records coded on the way. Returns the
// last group.
int class_effect_groups(resources& res, xmatrix& xm, int nfix) {
  xm.alleffects.assign(resources::nfixgrp + 1, {});
  xm.ncolx = 1;
  int g = 1;
  xm.numeffects(1) = 1;
  xm.effectname(1) = Name14("MEAN");
  xm.alleffects[1] = {Name14(), Name14("Mean")};
  for (int k = 1; k <= nfix; ++k) {
    if (res.fixfit(k) != 1) continue;
    ++g;
    if (g > resources::nfixgrp) stop("Increase nfixgrp");
    const int b = xm.ncolx;
    classx(k, 1);
    xm.numeffects(g) = xm.ncolx - b + 1;
    auto& names = xm.alleffects[static_cast<std::size_t>(g)];
    names.assign(static_cast<std::size_t>(xm.numeffects(g)) + 1, Name14());
    for (int m = 1; m <= xm.numeffects(g); ++m) names[static_cast<std::size_t>(m)] = xm.effect(m);
    xm.effectname(g) = res.fixname(k);
  }
  return g;
}

// A group of one column for each fitted covariate after group g. Returns the last group.
int covariate_groups(resources& res, xmatrix& xm, int ncov, int g) {
  for (int k = 1; k <= ncov; ++k) {
    if (res.covfit(k) != 1) continue;
    ++xm.ncolx;
    ++g;
    if (g > resources::nfixgrp) stop("Increase nfixgrp");
    xm.numeffects(g) = 1;
    xm.alleffects[static_cast<std::size_t>(g)] = {Name14(), res.covname(k)};
    xm.effectname(g) = res.covname(k);
  }
  return g;
}

// The design by its non-zeros, record by record in ascending column order: the mean, the
// class columns of each effect (class m < c: +1 in its column; the last class c: -1 in all
// c - 1 columns), the covariates that are not 0 (the first of them in column firstcov).
void design(resources& res, xmatrix& xm, int nfix, int ncov, int firstcov) {
  const int n = res.n;
  auto row_count = [&](int i) {
    long long cnt = 1;
    for (int k = 1; k <= nfix; ++k) {
      const int c = xm.xnclass(k), m = xm.xclass(k, i);
      if (c > 1 && m > 0) cnt += m < c ? 1 : c - 1;
    }
    for (int k = 1; k <= ncov; ++k)
      if (res.covfit(k) == 1 && res.cov(k, i) != 0.0) ++cnt;
    return cnt;
  };
  try {
    xm.xbeg.assign(static_cast<std::size_t>(n) + 2, 0);
    long long total = 0;
    for (int i = 1; i <= n; ++i) {
      xm.xbeg[static_cast<std::size_t>(i)] = total;
      total += row_count(i);
    }
    xm.xbeg[static_cast<std::size_t>(n) + 1] = total;
    xm.xcol.assign(static_cast<std::size_t>(total), 0);
    xm.xval.assign(static_cast<std::size_t>(total), 0.0);
  } catch (const std::bad_alloc&) {
    stop("allocation error in makex ");
  }
  for (int i = 1; i <= n; ++i) {
    std::size_t q = static_cast<std::size_t>(xm.xbeg[static_cast<std::size_t>(i)]);
    xm.xcol[q] = 1;
    xm.xval[q] = 1.0;
    ++q;
    for (int k = 1; k <= nfix; ++k) {
      const int c = xm.xnclass(k), m = xm.xclass(k, i), base = xm.xfirstcol(k);
      if (c <= 1 || m == 0) continue;
      if (m < c) {
        xm.xcol[q] = base + m;
        xm.xval[q] = 1.0;
        ++q;
      } else {
        for (int l = 1; l < c; ++l, ++q) {
          xm.xcol[q] = base + l;
          xm.xval[q] = -1.0;
        }
      }
    }
    int col = firstcov;
    for (int k = 1; k <= ncov; ++k) {
      if (res.covfit(k) != 1) continue;
      if (res.cov(k, i) != 0.0) {
        xm.xcol[q] = col;
        xm.xval[q] = res.cov(k, i);
        ++q;
      }
      ++col;
    }
  }
}

}  // namespace

void makex(int& nfix, int& ncov) {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  set_fit_flags_and_centre(res, xm, nfix, ncov);

  // The columns of the class effects, counted before anything is sized by them.
  xm.ncolx = 1;
  for (int k = 1; k <= nfix; ++k)
    if (res.fixfit(k) == 1) classx(k, 0);
  const int nfixeq = xm.ncolx + xm.ncovfit;
  if (nfixeq + res.n > res.maxequations) stop("Increase Maxequations");

  xm.xclass.allocate(1, nfix, 1, res.n);
  xm.xfirstcol.allocate(1, nfix > 0 ? nfix : 1);
  xm.xnclass.allocate(1, nfix > 0 ? nfix : 1);
  int g = class_effect_groups(res, xm, nfix);
  const int firstcov = xm.ncolx + 1;
  g = covariate_groups(res, xm, ncov, g);
  design(res, xm, nfix, ncov, firstcov);

  nfix = nfixeq;
  xm.ngroups = g;
}

}  // namespace kv
