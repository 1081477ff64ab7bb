// A data set in the shared state, filled directly (as the intake would leave it) for the
// routines that read it; released again after every test.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "shared_pedigree/inbreeding_reference.hpp"
#include "mate_selection/commonbits.hpp"
#include "mate_selection/pedigree/nrmmemory.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "runtime/files.hpp"
#include "support/test_support.hpp"

namespace pedtest {


class DataSetTest : public kvtest::TempDirTest {
 protected:
  void SetUp() override {
    kvtest::TempDirTest::SetUp();
    auto& c = kv::common;
    c.Verbosity = 0;
    c.ConsoleLineMode = false;
    c.nFewGens = 0;
    c.xNRMlimit = 0.0f;
    c.nMarkers = 0;
    c.maxAlleles = 0;
    c.nFSgroups = 0;
    kv::nrmmem.nNRMmem = 0;
  }
  void TearDown() override {
    kv::release_shared_arrays();
    kv::nrmmem.xnumrelmatHold.deallocate();
    kv::common.nFSgroups = 0;
    kvtest::TempDirTest::TearDown();
  }

  // Pedigree, identifiers, the per-animal arrays and diag (by ancestor tracing), and the
  // candidates: males then females, given as animal numbers.
  void load(const Pedigree& p, const std::vector<int>& males, const std::vector<int>& females,
            bool inbreeding = true) {
    auto& c = kv::common;
    const int n = p.n;
    c.nAnimalsHost = c.nAnimals = n;
    c.seqsire.allocate(0, n);
    c.seqdam.allocate(0, n);
    c.id.allocate(0, n);
    c.id(0) = "?";
    for (int i = 1; i <= n; ++i) {
      c.seqsire(i) = p.sire[i];
      c.seqdam(i) = p.dam[i];
      char buf[16];
      std::snprintf(buf, sizeof buf, "%10d", i);
      c.id(i) = buf;
    }
    c.nProg.allocate(0, n);
    c.ProgPoint.allocate(0, n);
    c.ProgVector.allocate(0, 2LL * n);
    c.diag.allocate(0, n);
    c.d.allocate(0, n);
    if (inbreeding) kv::vask();
    c.diag(0) = 0.0f;
    c.nMaleCands = static_cast<int>(males.size());
    c.nFemaleCands = static_cast<int>(females.size());
    c.nCands = c.nMaleCands + c.nFemaleCands;
    c.mcand.allocate(1, c.nMaleCands);
    c.fcand.allocate(1, c.nFemaleCands);
    for (int k = 1; k <= c.nMaleCands; ++k) c.mcand(k) = males[k - 1];
    for (int k = 1; k <= c.nFemaleCands; ++k) c.fcand(k) = females[k - 1];
    c.Index.allocate(0, c.nCands, 0, 1);
    c.GroupBelongMale.allocate(0, c.nMaleCands);
    for (int k = 1; k <= c.nMaleCands; ++k) c.GroupBelongMale(k) = 1;
  }

  // Allele probabilities for nMarkers markers with the given allele counts, all 0.
  void markers(const std::vector<int>& alleles) {
    auto& c = kv::common;
    c.nMarkers = static_cast<int>(alleles.size());
    c.maxAlleles = 0;
    for (int a : alleles) c.maxAlleles = std::max(c.maxAlleles, a);
    c.nAlleles.allocate(1, c.nMarkers);
    for (int m = 1; m <= c.nMarkers; ++m) c.nAlleles(m) = alleles[m - 1];
    c.AlleleProb.allocate(-2, c.nCands, 1, c.nMarkers, 1, c.maxAlleles);
  }

  static void nrm_file(int nNRMmem, double fill) {
    kvtest::write_file("InpNRMmem.txt", std::to_string(nNRMmem) + "\r\n" + std::to_string(fill) + "\r\n");
  }
};

// Animal numbers of the candidates, candidate order.
inline int cand_animal(int c) {
  return c <= kv::common.nMaleCands ? kv::common.mcand(c) : kv::common.fcand(c - kv::common.nMaleCands);
}

}  // namespace pedtest
