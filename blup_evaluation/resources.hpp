// Data of the BLUP evaluation: the groups `resources` (pedigree, store, equations, data) and
// `xmatrix` (design of the fixed part and the effect bookkeeping), held together as the
// `Evaluation` of a call. Nothing survives a call of the export: `effect` lives for the whole
// call, every other array for one pass.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shared_pedigree/rowlist_store.hpp"
#include "runtime/bounded_array.hpp"
#include "runtime/fatal.hpp"

namespace kv {

// Policy of a library that writes nothing: a full pool is only flagged, and a row beyond
// capacity ends the process with the stop message alone.
struct QuietStorePolicy {
  static void pool_full() {}
  [[noreturn]] static void too_many_rows() {
    stop("Too many equations. Increase maxequations in QUINDREL.par and recompile");
  }
};

using Name14 = Text<14>;
using BlupStore = RowListStore<double, QuietStorePolicy>;

struct resources {
  static constexpr int nfixgrp = 1100;   // capacity of the effect-group tables
  static constexpr int neff_grp = 5000;  // capacity of the class list of one effect
  static constexpr int maxfix = 50;      // class effects in the file at most
  static constexpr int maxcov = 1100;    // covariates in the file at most

  int n = 0;        // animals = data records
  int nfix = 0;     // class effects in the file
  int ncov = 0;     // covariates in the file
  int nfixeq = 0;   // fixed equations (mean, class columns, fitted covariates)
  int maxequations = 0;
  double vratio = 0.0;   // residual / additive genetic variance, clamped
  double rvratio = 0.0;  // 1 / vratio
  double xmiss = 0.0;    // phenotype that marks a missing record
  int nrec = 0;          // records with a phenotype
  int fonly = 0;         // 1: inbreeding coefficients only
  double mse = 0.0;
  int nparents = 0;

  // The row-list store (8-byte values): maxequations, Nels, IFIRST, JAY, NEXT, value, ib4,
  // nNodesUsed, maxRow, LastNode, nelsabort.
  BlupStore st;
  // True once the store holds the equations in row-contiguous form.
  bool compacted = false;

  // Per-effect tables as read from the file.
  Array1<Name14> fixname{"fixname"};  // 1..50
  Array1<int> fixfit{"fixfit"};       // 1..50
  Array1<Name14> covname{"covname"};  // 1..1100
  Array1<int> covfit{"covfit"};       // 1..1100

  // Per pass.
  Array1<int> p1{"p1"}, p2{"p2"};  // 1..n
  Array1<double> y{"y"};           // 1..n
  Array2<Name14> fix{"fix"};       // (1..nfix, 1..n)
  Array2<double> cov{"cov"};       // (1..ncov, 1..n)
  Array1<int> jx{"jx"};            // 1..maxequations: 1 when the animal is a parent
  Array1<int> ipos{"ipos"};        // 1..maxequations: parent number, 0 otherwise
  Array1<int> iback{"iback"};      // 1..maxequations: animal of parent number p
  Array1<double> diag{"diag"};     // 0..maxequations: 1 + F
  Array1<double> wrk{"wrk"};       // 0..maxequations: working row of the inbreeding
  Array1<double> rhs{"rhs"}, sol{"sol"};  // 1..maxequations
  Array1<double> ebv{"ebv"};       // 0..n

  // Solver statistics of the last solve: sweeps done in all runs, and whether it restarted.
  int nsweeps = 0;
  bool restarted = false;
  double lastnorm = 0.0;
  // Passes of the last call (each abandoned pass doubles the store).
  int npasses = 0;
};

// Design of the fixed part. `x` is kept by its non-zeros only: record i owns the entries
// xbeg(i)..xbeg(i + 1) - 1 of `xcol` (ascending column) and `xval`; every other element of the
// record's row is 0. The dense matrix (1..n, 1..nfixeq) is never formed.
struct xmatrix {
  int ncolx = 0;    // columns assigned so far
  int ncovfit = 0;  // fitted covariates
  int ngroups = 0;  // 1 (mean) + class effects + fitted covariates
  Array1<int> numeffects{"numeffects"};     // 1..nfixgrp
  Array1<Name14> effectname{"effectname"};  // 1..nfixgrp
  // Class names of group g in sorted order (index 1..numeffects(g)); element 0 unused.
  std::vector<std::vector<Name14>> alleffects;
  Array1<Name14> effect{"effect"};  // 1..neff_grp: classes of the effect last coded
  Array1<Name14> hold{"hold"};      // 1..maxequations: codes of one class effect

  std::vector<long long> xbeg;  // index 1..n + 1 (element 0 unused)
  std::vector<int> xcol;
  std::vector<double> xval;
  // Class of each record in each coded effect (0 = none), effect slot by file order.
  Array2<int> xclass{"xclass"};  // (1..nfix, 1..n)
  Array1<int> xfirstcol{"xfirstcol"};  // 1..nfix: first column - 1 of each class effect
  Array1<int> xnclass{"xnclass"};      // 1..nfix: classes of each class effect

  const Name14& alleffect(int g, int m) const { return alleffects[g][m]; }
};

// What one evaluation works on. Each call of the export is self-contained: it starts them
// afresh and leaves nothing behind but the result file. The export owns them (quindrel.cpp);
// the routines, and the tests that look into an evaluation, reach them through evaluation().
struct Evaluation {
  resources res;
  xmatrix xm;
};
Evaluation& evaluation();

// Missing phenotype: within 1.0E-7 (a 4-byte constant) of xmiss.
inline constexpr double missing_tolerance = static_cast<double>(1.0E-7f);
inline bool phenotype_missing(double yi, double xmiss) {
  double d = yi - xmiss;
  if (d < 0) d = -d;
  return d <= missing_tolerance;
}

// Export body; `first_capacity` > 0 replaces the first pass's node capacity, and `keep`
// leaves the last pass's arrays allocated (both for tests; release with release_pass_arrays).
void quindrel_run(long long first_capacity = 0, bool keep = false);

// Fixed part: codes the class effects and covariates (nfix in, nfixeq out).
void makex(int& nfix, int& ncov);
void classx(int j, int pass);

// Mixed-model equations of the reduced animal model, directly in row-contiguous form; false
// when the store's capacity is exceeded (nelsabort = 1).
bool setup_equations();
// Compaction of the store's row lists into row-contiguous form.
void lnksrt();
// Gauss-Seidel solver in residual form; compacts the store first when needed.
void iter8u();
// Breeding values of the non-parents and the mean squared error.
void backsolve();
void meansquarederror();

// Result files.
void blupout();
void inbreeding_listing();

// Frees every per-pass array (not `effect`); the second also the tables of the whole call.
void release_pass_arrays();
void free_effect_tables();
void release_all_arrays();

}  // namespace kv
