// Candidate numbering, candidate tables, allele transmission probabilities and summary rows.
#include "mate_selection/host_interface/candidates.hpp"

#include <cfloat>
#include <cmath>
#include <vector>

#include "mate_selection/host_interface/state/console.hpp"
#include "runtime/fatal.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {

bool genotype_pairs(int A, int G, std::vector<int>& a1, std::vector<int>& a2) {
  if (A < 0 || G < 0) return false;
  const long long ordered = static_cast<long long>(A) * A;
  const long long unordered = static_cast<long long>(A) * (A + 1) / 2;
  a1.assign(static_cast<std::size_t>(G) + 1, 0);
  a2.assign(static_cast<std::size_t>(G) + 1, 0);
  if (G == ordered) {
    for (int g = 1; g <= G; ++g) {
      a1[g] = (g - 1) / A + 1;
      a2[g] = (g - 1) % A + 1;
    }
    return true;
  }
  if (G == unordered) {
    int g = 0;
    for (int x = 1; x <= A; ++x)
      for (int y = x; y <= A; ++y) {
        ++g;
        a1[g] = x;
        a2[g] = y;
      }
    return true;
  }
  return false;
}

namespace {

// Replaces an animal-indexed array (0..nAnimals) by the candidate-indexed one (0..nCands),
// through the copy buffer HoldIntVec.
void reindex(Array1<int>& a) {
  auto& c = common;
  for (int i = 0; i <= c.nAnimals; ++i) c.HoldIntVec(i) = a(i);
  a.deallocate();
  a.allocate(0, c.nCands);
  for (int m = 1; m <= c.nMaleCands; ++m) a(m) = c.HoldIntVec(c.mcand(m));
  for (int f = 1; f <= c.nFemaleCands; ++f) a(c.nMaleCands + f) = c.HoldIntVec(c.fcand(f));
}

void count_line(const char* label, int count, ConsoleCallback cb) {
  FixedRecord r;
  r.A(label, 27).I(count, 6);
  send_line(r, cb);
}

void allele_probabilities(const std::vector<int>& row, ConsoleCallback cb) {
  auto& c = common;
  std::vector<int> a1, a2;
  for (int m = 1; m <= c.nMarkers; ++m) {
    const int A = c.nAlleles(m);
    const int G = c.nGenotypes(m);
    if (!genotype_pairs(A, G, a1, a2)) {
      FreeRecord r;
      r << m << A << G;
      send_line(r, cb);
      stop("Should not get here,  Working out AlleleProb");
    }
    // Each element receives its additions in genotype order, as a genotype-outer loop gives.
    for (int k = 1; k <= c.nCands; ++k) {
      const int r = row[k];
      for (int g = 1; g <= G; ++g) {
        const float half = 0.5f * c.ReadGeneProb(r, m, g);
        c.AlleleProb(k, m, a1[g]) += half;
        c.AlleleProb(k, m, a2[g]) += half;
      }
    }
  }
}

void check_male_allele_sums() {
  auto& c = common;
  for (int k = 1; k <= c.nMaleCands; ++k)
    for (int m = 1; m <= c.nMarkers; ++m) {
      float s = 0.0f;
      for (int a = 1; a <= c.nAlleles(m); ++a) s += c.AlleleProb(k, m, a);
      if (std::fabs(s - 1.0f) > 1.0E-6f) {
        FreeRecord r;
        r << k << c.mcandID(k) << m << "Alleleprobs do not sum to 1 for this animal and marker: ";
        set_msgline(r);
        console_append_msgline();
      }
    }
}

// Sums and means are stored as 4-byte reals after every step; the half-sums are formed in
// double precision, so two large values do not overflow before they are halved.
void ebv_summary_rows() {
  auto& c = common;
  for (int t = 0; t <= c.nTraits; ++t)
    for (int row = -6; row <= 0; ++row) c.EBV(row, t) = 0.0f;
  const int nm = c.nMaleCands;
  for (int t = 1; t <= c.nTraits; ++t) {
    for (int k = 1; k <= nm; ++k)
      if (c.EBV(k, t) > -998.0f) {
        c.EBV(-3, t) += 1.0f;
        c.EBV(-1, t) += c.EBV(k, t);
      }
    for (int f = 1; f <= c.nFemaleCands; ++f)
      if (c.EBV(nm + f, t) > -998.0f) {
        c.EBV(-2, t) += 1.0f;
        c.EBV(0, t) += c.EBV(nm + f, t);
      }
  }
  for (int t = 1; t <= c.nTraits; ++t) {
    c.EBV(-1, t) = c.EBV(-1, t) / c.EBV(-3, t);  // 0/0 gives NaN when no value is known
    c.EBV(0, t) = c.EBV(0, t) / c.EBV(-2, t);
    c.EBV(-6, t) = f4((static_cast<double>(c.EBV(0, t)) + c.EBV(-1, t)) * 0.5);
  }
  for (int t = 1; t <= c.nTraits; ++t) {
    float mmin = FLT_MAX, fmin = FLT_MAX, mmax = -FLT_MAX, fmax = -FLT_MAX;
    for (int k = 1; k <= nm; ++k) {
      const float v = c.EBV(k, t);
      if (v < mmin) mmin = v;
      if (v > mmax) mmax = v;
    }
    for (int f = 1; f <= c.nFemaleCands; ++f) {
      const float v = c.EBV(nm + f, t);
      if (v < fmin) fmin = v;
      if (v > fmax) fmax = v;
    }
    c.EBV(-5, t) = f4((static_cast<double>(mmin) + fmin) * 0.5);
    c.EBV(-4, t) = f4((static_cast<double>(mmax) + fmax) * 0.5);
  }
}

void allele_summary_rows() {
  auto& c = common;
  const int nm = c.nMaleCands;
  if (nm > 0) {
    const double w = 1.0 / nm;
    for (int k = 1; k <= nm; ++k)
      for (int m = 1; m <= c.nMarkers; ++m)
        for (int a = 1; a <= c.nAlleles(m); ++a)
          c.AlleleProb(-1, m, a) = f4(c.AlleleProb(-1, m, a) + c.AlleleProb(k, m, a) * w);
  }
  if (c.nFemaleCands > 0) {
    const double w = 1.0 / c.nFemaleCands;
    for (int f = 1; f <= c.nFemaleCands; ++f)
      for (int m = 1; m <= c.nMarkers; ++m)
        for (int a = 1; a <= c.nAlleles(m); ++a)
          c.AlleleProb(-2, m, a) = f4(c.AlleleProb(-2, m, a) + c.AlleleProb(nm + f, m, a) * w);
  }
}

}  // namespace

void build_candidate_tables(ConsoleCallback cb) {
  auto& c = common;
  if (c.Verbosity > 1) consoleline("Order candidates ...", cb);

  const int n = c.nAnimals;
  int counted = 0, males = 0, females = 0;
  for (int i = 1; i <= n; ++i)
    if (c.CandStat(i) > 0) {
      ++counted;
      if (c.sex(i) == 1)
        ++males;
      else if (c.sex(i) == 2)
        ++females;
    }
  c.nCands = counted;
  c.nMaleCands = males;
  c.nFemaleCands = females;
  if (c.nCands != c.nMaleCands + c.nFemaleCands)
    consoleline("WARNING !!! :           Not all candidates are of sex 1 or 2", cb);
  if (c.Verbosity > 1) {
    count_line("         Male candidates: ", c.nMaleCands, cb);
    count_line("       Female candidates: ", c.nFemaleCands, cb);
    count_line("        Total candidates: ", c.nCands, cb);
  }
  // A candidate of another sex code has no male or female number; it is left out of the
  // candidate tables, so that every candidate row belongs to a numbered male or female.
  c.nCands = c.nMaleCands + c.nFemaleCands;

  c.mcand.allocate(1, c.nMaleCands);
  c.mcandID.allocate(1, c.nMaleCands);
  c.fcand.allocate(1, c.nFemaleCands);
  c.fcandID.allocate(1, c.nFemaleCands);
  c.abs_minuse.allocate(1, c.nCands);
  c.minuse.allocate(1, c.nCands);
  c.maxuse.allocate(1, c.nCands);
  c.nUSE.allocate(1, c.nCands);
  c.AlleleProb.allocate(-2, c.nCands, 1, c.nMarkers, 1, c.maxAlleles);

  // Numbering; row[k] is the buffer row of candidate k (rank among all candidate animals).
  std::vector<int> row(static_cast<std::size_t>(c.nCands) + 1, 0);
  {
    int m = 0, f = 0, r = 0;
    for (int i = 1; i <= n; ++i) {
      if (c.CandStat(i) <= 0) continue;
      ++r;
      if (c.sex(i) == 1) {
        ++m;
        c.mcand(m) = i;
        c.mcandID(m) = c.id(i);
        row[m] = r;
      } else if (c.sex(i) == 2) {
        ++f;
        c.fcand(f) = i;
        c.fcandID(f) = c.id(i);
        row[c.nMaleCands + f] = r;
      }
    }
  }

  c.Index.allocate(0, c.nCands, 0, c.nIndex);
  c.EBV.allocate(-6, c.nCands, 0, c.nTraits);
  reindex(c.sex);
  reindex(c.Group);
  reindex(c.CandStat);

  for (int k = 1; k <= c.nCands; ++k) {
    for (int x = 1; x <= c.nIndex; ++x) c.Index(k, x) = c.ReadIndex(row[k], x);
    for (int t = 1; t <= c.nTraits; ++t) c.EBV(k, t) = c.ReadEBV(row[k], t);
  }

  allele_probabilities(row, cb);
  check_male_allele_sums();

  c.ReadIndex.deallocate();
  c.ReadEBV.deallocate();
  c.HoldIntVec.deallocate();
  if (c.ReadGeneProb.allocated()) c.ReadGeneProb.deallocate();

  ebv_summary_rows();
  allele_summary_rows();
}

void set_use_limits(ConsoleCallback cb) {
  auto& c = common;
  const double missing = c.IndexMissing;
  for (int k = 1; k <= c.nCands; ++k) {
    c.maxuse(k) = c.CandStat(k);
    c.minuse(k) = 0;
    c.abs_minuse(k) = 0;
    for (int x = 1; x <= c.nIndex; ++x) {
      if (!(c.Index(k, x) - 1.0 < missing)) continue;  // not a number: no warning
      FreeRecord r;
      if (k > c.nMaleCands)
        r << "WARNING ... a female candidate has a missing Index value.  SeqID = " << c.fcandID(k - c.nMaleCands);
      else
        r << "WARNING ... a male candidate has a missing Index value  SeqID = " << c.mcandID(k);
      send_line(r, cb);
    }
  }
}

}  // namespace kv
