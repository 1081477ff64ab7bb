// The export: one whole BLUP evaluation from "blup.tmp" to "blup.out". The pass loop rebuilds
// everything with twice the store capacity whenever the store proves too small.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "blup_evaluation/resources.hpp"
#include "quindrel.h"
#include "runtime/export.hpp"
#include "shared_pedigree/inbreeding_meuwissen.hpp"
#include "shared_pedigree/inbreeding_needed.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/free_format.hpp"

namespace kv {

namespace {

constexpr const char* kDataFile = "blup.tmp";
constexpr const char* kResultFile = "blup.out";
constexpr int kMaxNodes = std::numeric_limits<int>::max();

[[noreturn]] void data_stop(const std::string& why) { stop("blup.tmp: " + why); }

// One read statement; the end of the file is fatal, a malformed value is reported by the
// reader and the read's remaining items keep their values.
void read_or_stop(FreeReader& in, const std::vector<FreeItem>& items, const std::string& what) {
  if (in.read(items) == ReadStatus::End) data_stop("the file ends before " + what);
}

// The header: the numbers of animals, class effects and covariates (n, nfix, ncov), checked
// against the fixed tables.
void read_header(FreeReader& in, resources& res) {
  res.n = 0;
  res.nfix = 0;
  res.ncov = 0;
  read_or_stop(in, {FreeItem(res.n), FreeItem(res.nfix), FreeItem(res.ncov)}, "its first record");
  if (res.n < 1) data_stop("the number of animals " + std::to_string(res.n) + " is below 1");
  // Rows n + nfix + ncov + 100 must stay within the 4-byte count.
  if (res.n > std::numeric_limits<int>::max() - (resources::maxfix + resources::maxcov + 100))
    data_stop("the number of animals " + std::to_string(res.n) + " is too large");
  if (res.nfix < 0 || res.nfix > resources::maxfix)
    data_stop("the number of class effects " + std::to_string(res.nfix) + " is outside 0..50");
  if (res.ncov < 0 || res.ncov > resources::maxcov)
    data_stop("the number of covariates " + std::to_string(res.ncov) + " is outside 0..1100");
}

// The effect tables: names and fit flags of the class effects, then of the covariates (one
// placeholder pair for an empty table), then the variance ratio and the missing-value mark.
void read_tables(FreeReader& in, resources& res) {
  std::vector<FreeItem> items;
  const int nf = res.nfix > 1 ? res.nfix : 1;
  for (int k = 1; k <= nf; ++k) {
    items.emplace_back(res.fixname(k));
    items.emplace_back(res.fixfit(k));
  }
  read_or_stop(in, items, "the names of the class effects");
  items.clear();
  const int nc = res.ncov > 1 ? res.ncov : 1;
  for (int k = 1; k <= nc; ++k) {
    items.emplace_back(res.covname(k));
    items.emplace_back(res.covfit(k));
  }
  read_or_stop(in, items, "the names of the covariates");
  read_or_stop(in, {FreeItem(res.vratio), FreeItem(res.xmiss)}, "the variance ratio");
  const std::string record = std::to_string(in.next_record() - 1);
  if (std::isnan(res.vratio))
    data_stop("the variance ratio (record " + record + ") is NaN; it must be a number (held to 1.0E-8..1.0E+8)");
  if (!std::isfinite(res.xmiss))
    data_stop("the missing-value mark (record " + record + ") is " + format_real8(res.xmiss) +
              "; it must be a finite number");
  const double lo = static_cast<double>(1.0E-8f);
  if (res.vratio < lo) res.vratio = lo;
  if (res.vratio > 1.0E8) res.vratio = 1.0E8;
}

// Phenotypes and covariates enter sums of squares and products over all records: each must be
// finite and small enough that those stay finite.
constexpr double kLargestValue = 1.0E+100;

void check_value(double v, const char* what, int i, std::size_t record) {
  if (std::isfinite(v) && std::fabs(v) <= kLargestValue) return;
  data_stop(std::string("the ") + what + " of animal " + std::to_string(i) + " (record " + std::to_string(record) +
            ") is " + format_real8(v) + "; it must be a number within -1.0E+100..1.0E+100");
}

// The animal records: one per animal after the effect tables, read into a reused buffer.
void read_records(FreeReader& in, resources& res) {
  const int n = res.n, nfix = res.nfix, ncov = res.ncov;
  int number = 0, sire = 0, dam = 0;
  double pheno = 0.0;
  std::vector<Name14> codes(static_cast<std::size_t>(nfix));
  std::vector<double> covs(static_cast<std::size_t>(ncov));
  std::vector<FreeItem> items;
  items.reserve(static_cast<std::size_t>(4 + nfix + ncov));
  items.emplace_back(number);
  items.emplace_back(sire);
  items.emplace_back(dam);
  for (auto& c : codes) items.emplace_back(c);
  for (auto& c : covs) items.emplace_back(c);
  items.emplace_back(pheno);
  const Name14 blank;
  const Name14 zero("0");
  res.nrec = 0;
  for (int i = 1; i <= n; ++i) {
    number = 0;
    sire = 0;
    dam = 0;
    pheno = 0.0;
    for (auto& c : codes) c = blank;
    for (auto& c : covs) c = 0.0;
    read_or_stop(in, items, "the record of animal " + std::to_string(i));
    if (number != i)
      data_stop("record " + std::to_string(i) + " carries animal number " + std::to_string(number) +
                " (records must be numbered 1.." + std::to_string(n) + " in order)");
    if (sire < 0 || sire >= i)
      data_stop("the sire " + std::to_string(sire) + " of animal " + std::to_string(i) +
                " is not 0 or an animal numbered before it");
    if (dam < 0 || dam >= i)
      data_stop("the dam " + std::to_string(dam) + " of animal " + std::to_string(i) +
                " is not 0 or an animal numbered before it");
    res.p1(i) = sire;
    res.p2(i) = dam;
    res.y(i) = pheno;
    const bool missing = phenotype_missing(pheno, res.xmiss);
    // A missing record's covariates are cleared below and an unfitted covariate is never
    // used, so only the values that enter the equations are checked.
    if (!missing) {
      const std::size_t record = in.next_record() - 1;
      check_value(pheno, "phenotype", i, record);
      for (int k = 1; k <= ncov; ++k)
        if (res.covfit(k) != 0) check_value(covs[static_cast<std::size_t>(k - 1)], "covariate", i, record);
    }
    for (int k = 1; k <= nfix; ++k) {
      Name14 code = codes[static_cast<std::size_t>(k - 1)];
      if (res.fixfit(k) == 0) code = zero;
      if (missing) code = blank;
      res.fix(k, i) = code;
    }
    for (int k = 1; k <= ncov; ++k) res.cov(k, i) = missing ? 0.0 : covs[static_cast<std::size_t>(k - 1)];
    if (!missing) ++res.nrec;
  }
}

void create_pass_arrays(resources& res, xmatrix& xm) {
  const int n = res.n, me = res.maxequations;
  res.p1.allocate(1, n);
  res.p2.allocate(1, n);
  res.y.allocate(1, n);
  res.fix.allocate(1, res.nfix, 1, n);
  res.cov.allocate(1, res.ncov, 1, n);
  res.jx.allocate(1, me);
  res.ipos.allocate(1, me);
  res.iback.allocate(1, me);
  res.diag.allocate(0, me);
  res.wrk.allocate(0, me);
  res.rhs.allocate(1, me);
  res.sol.allocate(1, me);
  res.ebv.allocate(0, n);
  res.st.maxequations = me;
  // Freshly created: all 0 (pages are zeroed lazily, so unused capacity costs no memory).
  res.st.create(0);
  res.st.LastNode = 0;
  res.st.nelsabort = 0;
  res.compacted = false;
  xm.hold.allocate(1, me);
}

// One pass's reading of "blup.tmp": the header again, the arrays of the pass sized by it, the
// effect tables and the animal records. The file is closed (and its text freed) on return.
void read_data_file(resources& res, xmatrix& xm) {
  FreeReader in(kDataFile);
  if (!in.is_open()) stop("Cannot open blup.tmp");
  read_header(in, res);
  res.maxequations = res.n + res.nfix + res.ncov + 100;
  // Effect tables keep their fixed size for the whole call.
  if (!res.fixname.allocated()) {
    res.fixname.allocate(1, resources::maxfix);
    res.fixfit.allocate(1, resources::maxfix);
    res.covname.allocate(1, resources::maxcov);
    res.covfit.allocate(1, resources::maxcov);
    xm.numeffects.allocate(1, resources::nfixgrp);
    xm.effectname.allocate(1, resources::nfixgrp);
  }
  create_pass_arrays(res, xm);
  read_tables(in, res);
  read_records(in, res);
}

// The phenotype -0.12345 (a 4-byte constant, within the 4-byte 1.0E-8) on the first and the
// last record asks for the inbreeding coefficients alone.
bool inbreeding_only_requested(const resources& res) {
  const float tol = 1.0E-8f;
  const double request = static_cast<double>(0.12345f);
  return std::fabs(res.y(1) + request) < static_cast<double>(tol) &&
         std::fabs(res.y(res.n) + request) < static_cast<double>(tol);
}

bool some_selfing(const resources& res) {
  for (int i = 1; i <= res.n; ++i)
    if (res.p1(i) != 0 && res.p1(i) == res.p2(i)) return true;
  return false;
}

void number_parents(resources& res) {
  res.nparents = 0;
  for (int i = 1; i <= res.n; ++i) {
    if (res.p1(i) != 0) res.jx(res.p1(i)) = 1;
    if (res.p2(i) != 0) res.jx(res.p2(i)) = 1;
  }
  for (int i = 1; i <= res.n; ++i) {
    if (res.jx(i) == 1) {
      ++res.nparents;
      res.ipos(i) = res.nparents;
      res.iback(res.nparents) = i;
    }
  }
}

// Every animal's 1 + F into diag: by the Meuwissen-Luo method when some animal has the same
// parent as sire and dam, otherwise by the needed relationships in the store; false when the
// store proved too small.
bool compute_inbreeding(resources& res) {
  if (some_selfing(res)) {
    inbreeding_meuwissen<double>(res.n, res.p1, res.p2, res.diag);
    return true;
  }
  res.st.nelsabort = 0;
  xnrm_compute(res.st, res.wrk, res.n, res.p1, res.p2, res.diag, /*clear=*/false);
  return res.st.nelsabort != 1;
}

// First node capacity: n * sqrt(n) (root rounded to a 4-byte real, product truncated) plus the
// square of the number of effects.
long long first_capacity_estimate(const resources& res) {
  const float s = std::sqrt(static_cast<float>(res.n));
  const long long ne = static_cast<long long>(res.nfix) + res.ncov;
  return static_cast<long long>(static_cast<long double>(res.n) * static_cast<long double>(s)) + ne * ne;
}

// Every scalar is set again by each call.
void reset_scalars(resources& res, xmatrix& xm) {
  res.n = res.nfix = res.ncov = res.nfixeq = res.maxequations = 0;
  res.vratio = res.rvratio = res.xmiss = res.mse = 0.0;
  res.nrec = res.fonly = res.nparents = 0;
  res.st.maxequations = res.st.Nels = 0;
  res.st.nNodesUsed = res.st.maxRow = res.st.LastNode = res.st.nelsabort = 0;
  res.compacted = false;
  res.nsweeps = 0;
  res.restarted = false;
  res.lastnorm = 0.0;
  res.npasses = 0;
  xm.ncolx = xm.ncovfit = xm.ngroups = 0;
}

}  // namespace

Evaluation& evaluation() {
  static Evaluation current;
  return current;
}

void free_effect_tables() {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  res.fixname.deallocate();
  res.fixfit.deallocate();
  res.covname.deallocate();
  res.covfit.deallocate();
  xm.effect.deallocate();
  xm.numeffects.deallocate();
  xm.effectname.deallocate();
  xm.alleffects.clear();
  xm.alleffects.shrink_to_fit();
}

void release_all_arrays() {
  release_pass_arrays();
  free_effect_tables();
}

void release_pass_arrays() {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  res.p1.deallocate();
  res.p2.deallocate();
  res.y.deallocate();
  res.fix.deallocate();
  res.cov.deallocate();
  res.jx.deallocate();
  res.ipos.deallocate();
  res.iback.deallocate();
  res.diag.deallocate();
  res.wrk.deallocate();
  res.rhs.deallocate();
  res.sol.deallocate();
  res.ebv.deallocate();
  res.st.release();
  res.compacted = false;
  xm.hold.deallocate();
  std::vector<long long>().swap(xm.xbeg);
  std::vector<int>().swap(xm.xcol);
  std::vector<double>().swap(xm.xval);
  xm.xclass.deallocate();
  xm.xfirstcol.deallocate();
  xm.xnclass.deallocate();
}

void quindrel_run(long long first_capacity, bool keep) {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  // "Error" first: every later stop, those of the shared layers included (the library installs
  // no recorder for them), leaves it as the record of a failed evaluation.
  rewrite_record(kResultFile, FreeRecord().text("Error").str());
  release_all_arrays();
  reset_scalars(res, xm);
  xm.effect.allocate(1, resources::neff_grp);

  {
    FreeReader in(kDataFile);
    if (!in.is_open()) stop("Cannot open blup.tmp");
    read_header(in, res);
  }
  long long nels = first_capacity > 0 ? first_capacity : first_capacity_estimate(res);
  if (nels > kMaxNodes) nels = kMaxNodes;

  for (;;) {
    // Each pass doubles the capacity; beyond the 4-byte node count the store cannot grow.
    if (res.npasses > 0 && nels >= kMaxNodes) stop("The row-list store would need more than 2147483647 nodes");
    if (!(first_capacity > 0 && res.npasses == 0)) nels = 2 * nels;
    if (nels > kMaxNodes) nels = kMaxNodes;
    ++res.npasses;
    res.st.Nels = static_cast<int>(nels);

    read_data_file(res, xm);
    res.fonly = inbreeding_only_requested(res) ? 1 : 0;
    for (int k = 1; k <= resources::maxfix; ++k) res.fixfit(k) = 1;
    res.rvratio = 1.0 / res.vratio;

    int nf = res.nfix, nc = res.ncov;
    makex(nf, nc);
    res.nfixeq = nf;

    number_parents(res);
    const bool stored = compute_inbreeding(res);

    bool complete = false;
    if (stored && res.fonly == 1) {
      inbreeding_listing();
      complete = true;
    } else if (stored && setup_equations()) {
      iter8u();
      backsolve();
      meansquarederror();
      blupout();
      complete = true;
    }
    if (complete) {
      if (!keep) {
        release_pass_arrays();
        free_effect_tables();
      }
      return;
    }
    release_pass_arrays();
  }
}

}  // namespace kv

KV_EXPORT void quindrel(void) { kv::quindrel_run(0); }
