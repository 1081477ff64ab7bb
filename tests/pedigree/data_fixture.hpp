// A data set in the shared state, filled directly (as the intake would leave it) for the
// routines that read it; released again after every test.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "shared_pedigree/inbreeding_reference.hpp"
#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/pedigree/nrmmemory.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "runtime/files.hpp"
#include "support/dataset_builder.hpp"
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
    kvtest::load_pedigree(p.sire, p.dam);
    if (inbreeding) kv::vask();
    c.diag(0) = 0.0f;
    kvtest::set_candidate_animals(males, females);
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

// Console records with the trailing blanks of the 2048-character MsgLine dropped.
inline std::vector<std::string> console() {
  auto recs = kvtest::records("Console.txt");
  for (auto& r : recs) {
    const auto e = r.find_last_not_of(' ');
    r.resize(e == std::string::npos ? 0 : e + 1);
  }
  return recs;
}

}  // namespace pedtest
