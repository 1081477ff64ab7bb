// The group file of groups mode ("InpGroups.txt"), written from lists.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace kvtest {

// The group file of groups mode, written from lists (empty lists take defaults).
struct GroupsFile {
  std::vector<std::vector<int>> male_codes, female_codes;
  std::vector<float> mate_prop;
  int invoke = 1;
  std::vector<int> abs_male, min_male, max_male, abs_female, min_female, max_female, natural;
  std::vector<std::vector<int>> permit;  // default: all 1

  std::string text() const {
    const std::size_t nm = male_codes.size(), nf = female_codes.size();
    std::string s = std::to_string(nm) + " male groups\r\n";
    for (const auto& g : male_codes) {
      s += std::to_string(g.size());
      for (int c : g) {
        s += ' ';
        s += std::to_string(c);
      }
      s += "\r\n";
    }
    s += std::to_string(nf) + " female groups\r\n";
    for (const auto& g : female_codes) {
      s += std::to_string(g.size());
      for (int c : g) {
        s += ' ';
        s += std::to_string(c);
      }
      s += "\r\n";
    }
    auto ints = [&](const char* header, const std::vector<int>& v, std::size_t n, int dflt) {
      s += std::string(header) + "\r\n";
      for (std::size_t k = 0; k < n; ++k) {
        if (k) s += ' ';
        s += std::to_string(k < v.size() ? v[k] : dflt);
      }
      s += "\r\n";
    };
    auto reals = [&](const char* header, const std::vector<float>& v, std::size_t n, float dflt) {
      s += std::string(header) + "\r\n";
      for (std::size_t k = 0; k < n; ++k) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.9g", k ? " " : "", k < v.size() ? v[k] : dflt);
        s += buf;
      }
      s += "\r\n";
    };
    reals("MatePropFemale", mate_prop, nf, 1.0f);
    s += "InvokeMatePropFemale\r\n";
    s += std::to_string(invoke);
    s += "\r\n";
    ints("CanBeBackup", {}, nm, 1);
    ints("PrintBackups", {}, nf, 0);
    reals("PreselMale", {}, nm, 1.0f);
    reals("PreselFemale", {}, nf, 1.0f);
    ints("AbsMinMale", abs_male, nm, 0);
    ints("MinMale", min_male, nm, 0);
    ints("MaxMale", max_male, nm, 5);
    ints("AbsMinFemale", abs_female, nf, 0);
    ints("MinFemale", min_female, nf, 0);
    ints("MaxFemale", max_female, nf, 5);
    ints("Natural", natural, nm, 0);
    s += "Permissions\r\n";
    for (std::size_t g = 0; g < nm; ++g) {
      for (std::size_t k = 0; k < nf; ++k) {
        if (k) s += ' ';
        s += std::to_string(g < permit.size() ? permit[g][k] : 1);
      }
      s += "\r\n";
    }
    return s;
  }
  void write() const { write_file("InpGroups.txt", text()); }
};

}  // namespace kvtest
