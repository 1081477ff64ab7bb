// A stand-in host for the intake tests: lays out IntSet, RealSet, IData, RData and NameCodes
// for a small pedigree exactly as the host interface expects, and calls the exports through
// the C header.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kovarin.h"

namespace kvtest {

struct HostAnimal {
  int sire = 0, dam = 0, sex = 1, subgroup = 0, status = 0;
  float index = 0.0f;
  std::vector<float> ebv;                 // per trait; missing traits send 0
  std::vector<std::vector<float>> probs;  // per marker, nGenotypes values (candidates only);
                                          // empty: genotype 1 has probability 1
};

struct HostMarker {
  int alleles = 2;
  int genotypes = 3;
  std::vector<float> weights;  // alleles*alleles values, a outer, b inner; empty: all 0
  std::string name = "Mk";
  std::vector<std::string> allele_names;
};

class HostData {
 public:
  HostData();
  // IntSet slots 1..26 and RealSet slots 1..12 (element 0 unused).
  std::array<int, 27> ints{};
  std::array<float, 13> reals{};
  std::vector<HostAnimal> animals;  // animal i is animals[i - 1]
  std::vector<HostMarker> markers;
  int traits = 0;
  std::string index_name = "Index";
  std::vector<std::string> trait_names;
  int max_alleles = -1, max_genotypes = -1;  // -1: the largest of the markers
  int int_check = 12345, data_check = 67890;
  int console_flag = 0;
  kovarin_callback callback = nullptr;
  // When false, IntSet 22, 23 and 25 are taken from the vectors; when true, `ints` is sent as set.
  bool raw_counts = false;

  int& setting(int slot) { return ints[slot]; }
  // Adds an animal and returns its number.
  int add(int sire, int dam, int sex, int status = 0, float index = 0.0f, int subgroup = 0);
  // Fills the host arrays from the fields above.
  void layout();
  // layout() and the intake export.
  void load();

  std::vector<int> IntSet, IData, NameCodes;
  std::vector<float> RealSet, RData;
  int nIntSet = 0, nRealSet = 12, nIData = 0, nRData = 0, nNameCodes = 0;
};

// The one-group file: six headers, each followed by one value.
void write_one_group(int abs_male, int min_male, int max_male, int abs_female, int min_female, int max_female);

// Console.txt record of a 2048-character MsgLine holding `text` (free-format compositions
// start with a blank themselves).
std::string msg_record(const std::string& text);
// Console record of a literal line.
inline std::string literal_record(const std::string& text) { return " " + text; }

}  // namespace kvtest
