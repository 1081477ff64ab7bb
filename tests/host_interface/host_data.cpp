#include "host_interface/host_data.hpp"

#include "support/test_support.hpp"

namespace kvtest {

HostData::HostData() {
  ints[7] = 0;      // UseGroups
  ints[8] = 10;     // Matings
  ints[14] = 1234;  // RandomSeed
  ints[15] = 0;     // Verbosity
  ints[24] = 1;     // nIndex
  ints[26] = 12;    // NameLen
  reals[12] = -999.0f;  // IndexMissing
}

int HostData::add(int sire, int dam, int sex, int status, float index, int subgroup) {
  HostAnimal a;
  a.sire = sire;
  a.dam = dam;
  a.sex = sex;
  a.status = status;
  a.index = index;
  a.subgroup = subgroup;
  animals.push_back(a);
  return static_cast<int>(animals.size());
}

void HostData::layout() {
  const int n = static_cast<int>(animals.size());
  const int M = static_cast<int>(markers.size());
  if (!raw_counts) {
    ints[22] = n;
    ints[23] = traits;
    ints[25] = M;
  }
  IntSet.assign(ints.begin(), ints.end());
  IntSet.push_back(int_check);
  nIntSet = static_cast<int>(IntSet.size()) - 1;
  RealSet.assign(reals.begin(), reals.end());

  int maxA = 0, maxG = 0;
  for (const auto& m : markers) {
    maxA = std::max(maxA, m.alleles);
    maxG = std::max(maxG, m.genotypes);
  }
  if (max_alleles >= 0) maxA = max_alleles;
  if (max_genotypes >= 0) maxG = max_genotypes;

  IData.assign(1, 0);
  for (const auto& a : animals) IData.push_back(a.sire);
  for (const auto& a : animals) IData.push_back(a.dam);
  for (const auto& a : animals) IData.push_back(a.sex);
  for (const auto& a : animals) IData.push_back(a.subgroup);
  for (const auto& a : animals) IData.push_back(a.status);
  if (M > 0) {
    IData.push_back(maxA);
    IData.push_back(maxG);
    for (const auto& m : markers) {
      IData.push_back(m.alleles);
      IData.push_back(m.genotypes);
    }
  }
  IData.push_back(data_check);
  nIData = static_cast<int>(IData.size()) - 1;

  RData.assign(1, 0.0f);
  for (const auto& a : animals) RData.push_back(a.index);
  for (int t = 0; t < traits; ++t)
    for (const auto& a : animals) RData.push_back(t < static_cast<int>(a.ebv.size()) ? a.ebv[t] : 0.0f);
  for (const auto& m : markers)
    for (int k = 0; k < m.alleles * m.alleles; ++k)
      RData.push_back(k < static_cast<int>(m.weights.size()) ? m.weights[k] : 0.0f);
  for (const auto& a : animals) {
    if (a.status <= 0) continue;
    for (int m = 0; m < M; ++m)
      for (int g = 0; g < markers[m].genotypes; ++g) {
        float p = g == 0 ? 1.0f : 0.0f;
        if (m < static_cast<int>(a.probs.size())) p = g < static_cast<int>(a.probs[m].size()) ? a.probs[m][g] : 0.0f;
        RData.push_back(p);
      }
  }
  nRData = static_cast<int>(RData.size()) - 1;

  NameCodes.clear();
  auto name = [&](const std::string& s) {
    for (int k = 0; k < ints[26]; ++k) NameCodes.push_back(k < static_cast<int>(s.size()) ? s[k] : ' ');
  };
  name(index_name);
  auto numbered = [](char c, int k) {
    std::string s(1, c);
    s += std::to_string(k);
    return s;
  };
  for (int t = 0; t < traits; ++t) name(t < static_cast<int>(trait_names.size()) ? trait_names[t] : numbered('T', t + 1));
  for (const auto& m : markers) {
    name(m.name);
    for (int a = 0; a < m.alleles; ++a)
      name(a < static_cast<int>(m.allele_names.size()) ? m.allele_names[a] : numbered('A', a + 1));
  }
  NameCodes.push_back(0);  // never read; keeps the array non-empty
  nNameCodes = static_cast<int>(NameCodes.size());
}

void HostData::load() {
  layout();
  VB_to_For_data_(&nIntSet, IntSet.data(), &nRealSet, RealSet.data(), &nIData, IData.data(), &nRData, RData.data(),
                  &nNameCodes, NameCodes.data(), &console_flag, callback);
}

void write_one_group(int abs_male, int min_male, int max_male, int abs_female, int min_female, int max_female) {
  std::string s;
  auto rec = [&](const char* header, int v) { s += std::string(header) + "\r\n" + std::to_string(v) + "\r\n"; };
  rec("AbsMinuseMale", abs_male);
  rec("MinuseMale", min_male);
  rec("MaxuseMale", max_male);
  rec("AbsMinuseFemale", abs_female);
  rec("MinuseFemale", min_female);
  rec("MaxuseFemale", max_female);
  write_file("InpOneGroup.txt", s);
}

std::string msg_record(const std::string& text) {
  std::string m = text.substr(0, 2048);
  m.resize(2048, ' ');
  return " " + m;
}

}  // namespace kvtest
