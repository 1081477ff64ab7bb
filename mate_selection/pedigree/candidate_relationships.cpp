// Export CalcNRM_: the candidates' relationships on the truncated pedigree, stored as a list of
// the off-diagonals above xNRMlimit followed by the diagonal, the male x female matrix and its
// file, and each candidate's coancestry with the candidate group.
#include <cmath>

#include "kovarin.h"
#include "mate_selection/host_interface/state/console.hpp"
#include "runtime/export.hpp"
#include "mate_selection/pedigree/candidate_pairs.hpp"
#include "mate_selection/pedigree/nrmmemory.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"
#include "runtime/platform.hpp"

namespace kv {

namespace {

// Largest memo range: its packed triangle must stay addressable by a 4-byte byte count.
constexpr int max_nrm_mem = 32766;

[[noreturn]] void list_full() { fatal("Increase NRMfillProp and/or xNRMlimit."); }

// "InpNRMmem.txt": the size of the memo range, held within the animals and max_nrm_mem, and
// the fill proportion of the relationship list, which it returns held within 0 and 1.
float read_memory_settings(ConsoleCallback cb) {
  const auto& c = common;
  auto& m = nrmmem;
  if (!file_exists("InpNRMmem.txt")) fatal("The InpNRMmem.txt file cannot be found - Stopping now.");
  float NRMfillProp = 0.0f;
  {
    FreeReader in("InpNRMmem.txt");
    in(m.nNRMmem);
    in(NRMfillProp);
  }
  // The share of the triangle: above 1 it would ask for more than the whole triangle (and
  // beyond about 1e16 for more elements than a count holds), below 0 for nothing.
  if (std::isnan(NRMfillProp))
    fatal("NRMfillProp in InpNRMmem.txt is not a number: " + format_real4(NRMfillProp) +
          " (a proportion from 0 to 1 is allowed) - Stopping now.");
  if (NRMfillProp > 1.0f) NRMfillProp = 1.0f;
  if (NRMfillProp < 0.0f) NRMfillProp = 0.0f;
  if (m.nNRMmem > c.nAnimals) m.nNRMmem = c.nAnimals;
  if (m.nNRMmem > max_nrm_mem) {
    if (c.Verbosity > 0) {
      FreeRecord r;
      r << "  Warning: nNRMmem lowered from" << m.nNRMmem << "to" << max_nrm_mem;
      send_line(r, cb);
    }
    m.nNRMmem = max_nrm_mem;
  }
  if (c.Verbosity > 1) {
    FreeRecord r;
    r << m.nNRMmem << " out of " << c.nAnimals << " animals in NRMmem";
    send_line(r, cb);
  }
  return NRMfillProp;
}

// The relationship list: that share of the candidates' triangle.
void reserve_relationship_list(float NRMfillProp, ConsoleCallback cb) {
  auto& c = common;
  const int nC = c.nCands;
  c.nReserve = trunc_ll(static_cast<double>(NRMfillProp) * 0.5 * static_cast<double>(nC) * (static_cast<double>(nC) + 1.0));
  if (c.Verbosity > 1) {
    FreeRecord r;
    r << nint(100.0 * static_cast<double>(NRMfillProp)) << c.nReserve << " percent, elements reserved for DenseNRM";
    send_line(r, cb);
  }
  c.DenseNRM.allocate(1, c.nReserve);
  c.ix.allocate(1, c.nReserve);
  c.jx.allocate(1, c.nReserve);
}

// Every pair of distinct candidates: male x female pairs into the matrix, values above
// xNRMlimit into the list; a progress line every 500 candidates once a minute has passed.
void list_off_diagonals(CandidatePairRelationships& relationship, float t0, ConsoleCallback cb) {
  auto& c = common;
  const int nM = c.nMaleCands, nC = c.nCands;
  float tLast = t0;
  for (int i = 1; i <= nC; ++i) {
    if (i % 500 == 0) {
      const float t = cpu_seconds();
      if (t - tLast > 60.0f) {
        FreeRecord r;
        r << "Candidates: " << i << "  CPU seconds elapsed: " << static_cast<float>(t - t0);
        send_line(r, cb);
        tLast = t;
      }
    }
    for (int j = i + 1; j <= nC; ++j) {
      const float r = relationship(i, j);
      if (i <= nM && j > nM) c.candNRM_MxF(i, j - nM) = r;
      if (r > c.xNRMlimit) {
        c.nOffDiag += 1;
        if (c.nOffDiag > c.nReserve - nC) list_full();
        c.ix(c.nOffDiag) = i;
        c.jx(c.nOffDiag) = j;
        c.DenseNRM(c.nOffDiag) = r;
      }
    }
  }
}

// The diagonal after the off-diagonals.
void list_diagonal(CandidatePairRelationships& relationship) {
  auto& c = common;
  for (int k = 1; k <= c.nCands; ++k) {
    const float r = relationship(k, k);
    if (c.nOffDiag + k > c.nReserve) list_full();
    c.DenseNRM(c.nOffDiag + k) = r;
  }
}

// Size and fill of the list, and the evaluations cut short at the recursion limit.
void report_list(float t0, ConsoleCallback cb) {
  const auto& c = common;
  const int nC = c.nCands;
  const float t = cpu_seconds();
  if (c.Verbosity > 1) {
    FixedRecord f1;
    f1.I(c.nOffDiag, 10).A(" Non-zero off diagonals.", 25).F(t - t0, 15, 5).A(" CPU seconds", 15);
    send_line(f1, cb);
    const double cells = static_cast<double>(nC) * static_cast<double>(nC);
    const float fill = f4(100.0 * (2.0 * static_cast<double>(c.nOffDiag) + nC) / cells);
    FixedRecord f2;
    f2.A("  Percent fill of candNRM ...", 30).F(fill, 12, 8);
    send_line(f2, cb);
  }
  if (c.Verbosity > 0 && nrmmem.nCutShort > 0) {
    FreeRecord r;
    r << "  Warning: " << nrmmem.nCutShort << " calculations cut short at recursion limit.";
    send_line(r, cb);
  }
}

// "CandNRM_MxF.txt": the male x female matrix, one value a line, unless it is too large.
void write_male_female_file(ConsoleCallback cb) {
  const auto& c = common;
  const int nM = c.nMaleCands, nF = c.nFemaleCands;
  if (static_cast<long long>(nM) * nF < 6000000LL) {
    RecordFile out("CandNRM_MxF.txt", RecordFile::Mode::Rewrite);
    for (int i = 1; i <= nM; ++i) {
      for (int j = 1; j <= nF; ++j) {
        FreeRecord r;
        r << c.candNRM_MxF(i, j);
        out.write(r.str());
      }
    }
    out.close();
  } else if (c.Verbosity > 0) {
    consoleline("  Warning:  Too many candidates ... CandNRM_MxF.txt not written to disk", cb);
  }
}

// Coancestries at equal use: every male contributes 1/(2 nMaleCands), every female
// 1/(2 nFemaleCands) of the genes.
void candidate_coancestries() {
  auto& c = common;
  const int nM = c.nMaleCands, nF = c.nFemaleCands, nC = c.nCands;
  Array1<float> xuse2{"xuse2"};
  xuse2.allocate(1, nC);
  c.Coan_Cands.allocate(0, nC);
  for (int k = 1; k <= nC; ++k)
    xuse2(k) = static_cast<float>(k <= nM ? 1.0 / (2.0 * nM) : 1.0 / (2.0 * nF));
  // Each product and sum in double precision, stored as a 4-byte real after every addition.
  auto add = [](float& to, float a, float b) {
    to = static_cast<float>(static_cast<double>(to) + static_cast<double>(a) * static_cast<double>(b));
  };
  for (long long k = 1; k <= c.nOffDiag; ++k) {
    add(c.Coan_Cands(c.ix(k)), xuse2(c.jx(k)), c.DenseNRM(k));
    add(c.Coan_Cands(c.jx(k)), c.DenseNRM(k), xuse2(c.ix(k)));
  }
  for (int k = 1; k <= nC; ++k) add(c.Coan_Cands(k), xuse2(k), c.DenseNRM(c.nOffDiag + k));
  for (int k = 0; k <= nC; ++k) c.Coan_Cands(k) = c.Coan_Cands(k) * 0.5f;
  // The group's value: one sum over the candidates, stored once.
  double total = 0.0;
  for (int k = 1; k <= nC; ++k) total = total + static_cast<double>(xuse2(k)) * static_cast<double>(c.Coan_Cands(k));
  c.Coan_Cands(0) = static_cast<float>(total);
}

}  // namespace

void calc_nrm(ConsoleCallback cb) {
  auto& c = common;
  auto& m = nrmmem;

  c.candNRM_MxF.allocate(0, c.nMaleCands, 0, c.nFemaleCands);
  c.seqsireFewGens.allocate(0, c.nAnimalsHost);
  c.seqdamFewGens.allocate(0, c.nAnimalsHost);
  if (c.xNRMlimit < 1.0E-5f) c.xNRMlimit = 1.0E-5f;
  const float NRMfillProp = read_memory_settings(cb);

  // The truncated pedigree and the memo of its relationships.
  m.RecursionLimit = 5000000;
  fillseqfewgens(c.nFewGens);
  create_relationship_memo();
  fill_mendelian_terms();

  reserve_relationship_list(NRMfillProp, cb);
  if (c.Verbosity > 2) {
    FreeRecord r;
    r << "CandNRM generating off-diagonals: Pass" << 1 << " ...";
    send_line(r, cb);
  }
  const float t0 = cpu_seconds();
  c.nOffDiag = 0;
  m.nCutShort = 0;
  CandidatePairRelationships relationship;
  list_off_diagonals(relationship, t0, cb);
  if (c.Verbosity > 2) {
    FreeRecord r;
    r << "CandNRM generating diagonals ...";
    send_line(r, cb);
  }
  list_diagonal(relationship);
  report_list(t0, cb);

  write_male_female_file(cb);
  free_relationship_memo();
  candidate_coancestries();
}

}  // namespace kv

KV_EXPORT void CalcNRM_(kovarin_callback ConsoleCallback) {
  kv::require_data_set("CalcNRM_");
  kv::calc_nrm(ConsoleCallback);
}
