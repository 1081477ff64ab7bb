// Mating groups: the group files, the permission matrix, the assignment of candidates to
// groups, group targets and capacities, the use limits and the final number of matings.
#include "mate_selection/host_interface/groups.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mate_selection/host_interface/state/console.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {
namespace {

constexpr int kMaxSubGroups = 50;
// Lowering passes whose warnings are listed one by one.
constexpr int kListedLoweringPasses = 10;

// One group's record: its number of sub-group codes, then that many codes (over as many
// records as they take), in one read.
void read_group_codes(FreeReader& in, const char* sexname, int g, Array1<int>& count, Array2<int>& codes) {
  auto check = [&] {
    if (count(g) < 0 || count(g) > kMaxSubGroups)
      fatal("InpGroups.txt: " + std::string(sexname) + " group " + std::to_string(g) + " has " +
            std::to_string(count(g)) + " sub-group codes, at most 50 are allowed - Stopping now.");
  };
  std::vector<FreeItem> items;
  items.emplace_back(count(g));
  in.read(items, [&](std::size_t k, std::vector<FreeItem>& more) {
    if (k != 0) return;
    check();
    for (int j = 1; j <= count(g); ++j) more.emplace_back(codes(g, j));
  });
  check();
}

void group_line(const char* label, int g, const char* colon, const Array1<int>& count, const Array2<int>& codes,
                ConsoleCallback cb) {
  FreeRecord r;
  r << label << g << colon;
  for (int j = 1; j <= count(g); ++j) r << codes(g, j);
  send_line(r, cb);
}

// A header record (one text item into MsgLine), then a list of `n` values into a new array.
template <class T>
void read_list(FreeReader& in, Array1<T>& a, int n) {
  a.allocate(1, n);
  in(common.MsgLine);
  std::vector<FreeItem> items;
  FreeReader::add_range(items, a, 1, n);
  in.read(items);
}

// A use limit of the group file is a number of matings: 0 or more.
void check_limits(const char* file, bool groups) {
  auto& c = common;
  struct List {
    const char* name;
    const Array1<int>& a;
    const char* sex;
  };
  const List lists[] = {{"ABS_MinuseMale", c.ABS_MinuseMale, "male"},     {"MinuseMale", c.MinuseMale, "male"},
                        {"MaxuseMale", c.MaxuseMale, "male"},             {"ABS_MinuseFemale", c.ABS_MinuseFemale, "female"},
                        {"MinuseFemale", c.MinuseFemale, "female"},       {"MaxuseFemale", c.MaxuseFemale, "female"}};
  for (const List& l : lists)
    for (long long g = l.a.lbound(); g <= l.a.ubound(); ++g) {
      if (l.a(g) >= 0) continue;
      std::string what = std::string(file) + ": " + l.name;
      if (groups) what += " of " + std::string(l.sex) + " group " + std::to_string(g);
      fatal(what + " is " + std::to_string(l.a(g)) + ", a use limit must be 0 or more - Stopping now.");
    }
}

// The gene vector holds one use per candidate, one key per mating and one key per free group
// cell, counted in 4 bytes.
void check_matings_fit(long long matings) {
  auto& c = common;
  long long cells = 0;
  if (c.UseGroups != 0)
    for (int k = 1; k <= c.nGroupsFemale; ++k) {
      long long permitted = 0, outside_last = 0;
      for (int g = 1; g <= c.nGroupsMale; ++g) {
        permitted += c.MatePermit(g, k);
        if (g < c.nGroupsMale) outside_last += c.MatePermit(g, k);
      }
      if (permitted >= 2) cells += outside_last;
    }
  if (matings < 0)
    fatal("Matings (IntSet 8) is " + std::to_string(matings) + ", the number of matings must be 0 or more - Stopping now.");
  const long long genes = c.nCands + matings + cells;
  if (genes > std::numeric_limits<int>::max())
    fatal("Matings " + std::to_string(matings) + " do not fit: " + std::to_string(c.nCands) + " candidates, " +
          std::to_string(matings) + " matings and " + std::to_string(cells) + " group cells make " +
          std::to_string(genes) + " genes, at most 2147483647 are allowed - Stopping now.");
}

void read_groups_file(ConsoleCallback cb) {
  auto& c = common;
  const char* missing = "The InpGroups.txt file cannot be found - Stopping now.";
  if (!file_exists("InpGroups.txt")) fatal(missing);
  FreeReader in("InpGroups.txt");
  if (!in.is_open()) fatal(missing);

  in(c.nGroupsMale, c.MsgLine);
  c.nSubGroupsMale.allocate(1, c.nGroupsMale);
  c.GroupNameMale.allocate(1, c.nGroupsMale, 1, kMaxSubGroups);
  for (int g = 1; g <= c.nGroupsMale; ++g) {
    read_group_codes(in, "male", g, c.nSubGroupsMale, c.GroupNameMale);
    if (c.Verbosity > 1) group_line("         Male Group", g, "  :", c.nSubGroupsMale, c.GroupNameMale, cb);
  }
  in(c.nGroupsFemale, c.MsgLine);
  c.nSubGroupsFemale.allocate(1, c.nGroupsFemale);
  c.GroupNameFemale.allocate(1, c.nGroupsFemale, 1, kMaxSubGroups);
  for (int g = 1; g <= c.nGroupsFemale; ++g) {
    read_group_codes(in, "female", g, c.nSubGroupsFemale, c.GroupNameFemale);
    if (c.Verbosity > 1) group_line("         Female Group", g, ":", c.nSubGroupsFemale, c.GroupNameFemale, cb);
  }

  const int nm = c.nGroupsMale, nf = c.nGroupsFemale;
  read_list(in, c.MatePropFemale, nf);
  in(c.MsgLine);
  in(c.InvokeMatePropFemale);
  read_list(in, c.CanBeBackupMaleGroup, nm);
  read_list(in, c.PrintBackupsFemaleGroup, nf);
  read_list(in, c.PreselPropMale, nm);
  read_list(in, c.PreselPropFemale, nf);
  read_list(in, c.ABS_MinuseMale, nm);
  read_list(in, c.MinuseMale, nm);
  read_list(in, c.MaxuseMale, nm);
  read_list(in, c.ABS_MinuseFemale, nf);
  read_list(in, c.MinuseFemale, nf);
  read_list(in, c.MaxuseFemale, nf);
  read_list(in, c.NatMatingMale, nm);

  // Permission matrix, row by row, each row starting on a new record.
  c.MatePermit.allocate(1, nm, 1, nf);
  in(c.MsgLine);
  c.NatMatingUsed = 0;
  for (int g = 1; g <= nm; ++g) {
    if (c.NatMatingMale(g) > 0) c.NatMatingUsed = 1;
    std::vector<FreeItem> items;
    for (int k = 1; k <= nf; ++k) items.emplace_back(c.MatePermit(g, k));
    in.read(items);
    for (int k = 1; k <= nf; ++k) {
      const int e = c.MatePermit(g, k);
      if (e < 0 || e > 1) {
        FreeRecord r;
        r << "Mate permission matrix entries should be 0 or 1 only:" << g << k << e;
        console_append(r);
        stop("Mate permission matrix entries should be 0 or 1 only.  See Console.txt");
      }
    }
  }
  for (int g = 1; g <= nm; ++g) {
    int s = 0;
    for (int k = 1; k <= nf; ++k) s += c.MatePermit(g, k);
    if (s < 1) {
      FreeRecord r;
      r << "Mate prmission matrix entries all zero for male group" << g;
      console_append(r);
      stop("Mate permission matrix entries all zero for a male group.  See Console.txt");
    }
  }
  for (int k = 1; k <= nf; ++k) {
    int s = 0;
    for (int g = 1; g <= nm; ++g) s += c.MatePermit(g, k);
    if (s < 1) {
      FreeRecord r;
      r << "Mate permission matrix entries all zero for female group" << k;
      console_append(r);
      stop("Mate permission matrix entries all zero for a female group.  See Console.txt");
    }
  }
}

void read_one_group_file() {
  auto& c = common;
  const char* missing = "The InpOneGroup.txt file cannot be found - Stopping now.";
  if (!file_exists("InpOneGroup.txt")) fatal(missing);
  FreeReader in("InpOneGroup.txt");
  if (!in.is_open()) fatal(missing);

  c.nGroupsMale = 1;
  c.nGroupsFemale = 1;
  c.nSubGroupsMale.allocate(1, 1);
  c.nSubGroupsFemale.allocate(1, 1);
  c.GroupNameMale.allocate(1, 1, 1, 10);
  c.GroupNameFemale.allocate(1, 1, 1, 10);
  c.CanBeBackupMaleGroup.allocate(1, 1);
  c.PrintBackupsFemaleGroup.allocate(1, 1);
  c.PreselPropMale.allocate(1, 1);
  c.PreselPropFemale.allocate(1, 1);
  c.MatePropFemale.allocate(1, 1);  // not used in this mode
  c.nSubGroupsMale(1) = 0;
  c.nSubGroupsFemale(1) = 0;
  c.CanBeBackupMaleGroup(1) = 1;
  c.PrintBackupsFemaleGroup(1) = 0;
  c.PreselPropMale(1) = 1.0f;
  c.PreselPropFemale(1) = 1.0f;

  read_list(in, c.ABS_MinuseMale, 1);
  read_list(in, c.MinuseMale, 1);
  read_list(in, c.MaxuseMale, 1);
  read_list(in, c.ABS_MinuseFemale, 1);
  read_list(in, c.MinuseFemale, 1);
  read_list(in, c.MaxuseFemale, 1);
  c.NatMatingMale.allocate(1, 1);
  c.NatMatingMale(1) = 0;
  c.MatePermit.allocate(1, 1, 1, 1);
  c.MatePermit(1, 1) = 1;
}

void allocate_assignment_arrays() {
  auto& c = common;
  c.GroupBelongMale.allocate(0, c.nMaleCands);
  c.GroupBelongFemale.allocate(0, c.nFemaleCands);
  c.NumberInMaleGroup.allocate(1, c.nGroupsMale);
  c.NumberInFemaleGroup.allocate(1, c.nGroupsFemale);
  c.MaxuseMaleGroup.allocate(1, c.nGroupsMale);
  c.MaxuseFemaleGroup.allocate(1, c.nGroupsFemale);
  c.MaxuseGroupMale.allocate(1, c.nGroupsMale);
  c.GroupMatings.allocate(1, c.nGroupsFemale);
}

void assign_one_group(ConsoleCallback cb) {
  auto& c = common;
  const int nm = c.nMaleCands;
  c.GroupBelongMale.fill(1);
  c.GroupBelongFemale.fill(1);

  bool above = false;
  for (int i = 1; i <= nm; ++i) above = above || c.maxuse(i) > 1;
  if (above) {
    set_msgline("At least one male Cand value > 1. Using Maxuse values for males from the input data file");
  } else {
    for (int i = 1; i <= nm; ++i)
      if (c.maxuse(i) == 1) c.maxuse(i) = c.MaxuseMale(1);
    set_msgline("No male Cand value > 1 in data file. Using Maxuse values for males from file InpOneGroup.txt");
  }
  if (c.Verbosity > 1) send_msgline(cb);

  above = false;
  for (int k = nm + 1; k <= c.nCands; ++k) above = above || c.maxuse(k) > 1;
  if (above) {
    set_msgline("At least one female Cand value > 1. Using Maxuse values for females from the input data file");
  } else {
    for (int k = nm + 1; k <= c.nCands; ++k)
      if (c.maxuse(k) == 1) c.maxuse(k) = c.MaxuseFemale(1);
    set_msgline("No female Cand value > 1 in data file. Using Maxuse values for females from file InpOneGroup.txt");
  }
  if (c.Verbosity > 1) send_msgline(cb);

  c.NumberInMaleGroup(1) = c.nMaleCands;
  c.NumberInFemaleGroup(1) = c.nFemaleCands;
}

template <class T>
void array_line(const char* label, const Array1<T>& a, ConsoleCallback cb) {
  FreeRecord r;
  r << label;
  for (long long k = a.lbound(); k <= a.ubound(); ++k) r << a(k);
  send_line(r, cb);
}

void assign_groups(ConsoleCallback cb) {
  auto& c = common;
  const int nm = c.nMaleCands;
  bool male_above = false, female_above = false;
  for (int i = 1; i <= nm; ++i) male_above = male_above || c.maxuse(i) > 1;
  for (int f = 1; f <= c.nFemaleCands; ++f) female_above = female_above || c.maxuse(nm + f) > 1;

  // Every matching group counts the candidate; the last match is its group; a maximum of 1 is
  // replaced at the first match (and again only while the replacement is 1).
  for (int i = 1; i <= nm; ++i)
    for (int g = 1; g <= c.nGroupsMale; ++g)
      for (int j = 1; j <= c.nSubGroupsMale(g); ++j)
        if (c.Group(i) == c.GroupNameMale(g, j)) {
          c.GroupBelongMale(i) = g;
          c.NumberInMaleGroup(g) += 1;
          if (!male_above && c.maxuse(i) == 1) c.maxuse(i) = c.MaxuseMale(g);
          c.MaxuseMaleGroup(g) += c.maxuse(i);
        }
  for (int f = 1; f <= c.nFemaleCands; ++f) {
    const int k = nm + f;
    for (int g = 1; g <= c.nGroupsFemale; ++g)
      for (int j = 1; j <= c.nSubGroupsFemale(g); ++j)
        if (c.Group(k) == c.GroupNameFemale(g, j)) {
          c.GroupBelongFemale(f) = g;
          c.NumberInFemaleGroup(g) += 1;
          if (!female_above && c.maxuse(k) == 1) c.maxuse(k) = c.MaxuseFemale(g);
          c.MaxuseFemaleGroup(g) += c.maxuse(k);
        }
  }

  if (c.Verbosity > 0) {
    for (int i = 1; i <= nm; ++i)
      if (c.GroupBelongMale(i) == 0) {
        FreeRecord r;
        r << "Warning: Male subgroup" << c.Group(i) << "for candidate " << c.id(c.mcand(i)) << " position in file "
          << c.passedorder(c.mcand(i)) << "not in InpGroups.txt.";
        send_line(r, cb);
      }
    for (int f = 1; f <= c.nFemaleCands; ++f)
      if (c.GroupBelongFemale(f) == 0) {
        FreeRecord r;
        r << "Warning: Female subgroup" << c.Group(nm + f) << "for candidate " << c.id(c.fcand(f))
          << " position in file " << c.passedorder(c.fcand(f)) << "not in InpGroups.txt.";
        send_line(r, cb);
      }
  }
  // A candidate in no group would take the limits of a group 0 that does not exist.
  for (int i = 1; i <= nm; ++i)
    if (c.GroupBelongMale(i) == 0)
      fatal("Male candidate " + std::to_string(c.mcand(i)) + " with sub-group " + std::to_string(c.Group(i)) +
            " is in no group of InpGroups.txt - Stopping now.");
  for (int f = 1; f <= c.nFemaleCands; ++f)
    if (c.GroupBelongFemale(f) == 0)
      fatal("Female candidate " + std::to_string(c.fcand(f)) + " with sub-group " + std::to_string(c.Group(nm + f)) +
            " is in no group of InpGroups.txt - Stopping now.");

  if (c.Verbosity > 1) {
    array_line("Numbers in   male groups:", c.NumberInMaleGroup, cb);
    array_line("Numbers in female groups:", c.NumberInFemaleGroup, cb);
    array_line("Maxuses of   male groups:", c.MaxuseMaleGroup, cb);
    array_line("Maxuses of female groups:", c.MaxuseFemaleGroup, cb);
  }

  for (int g = 1; g <= c.nGroupsFemale; ++g) {
    const float p = c.MatePropFemale(g);
    if (!(p >= 0.0f))
      fatal("MatePropFemale of female group " + std::to_string(g) + " in InpGroups.txt is negative or not a number: " +
            format_real4(p) + " - Stopping now.");
    if (c.MatePropFemale(g) > 1.0f) c.MatePropFemale(g) = 1.0f;
    const float target = c.MatePropFemale(g) * static_cast<float>(c.NumberInFemaleGroup(g));
    c.GroupMatings(g) = nint(target);
  }
}

void group_limits_to_candidates() {
  auto& c = common;
  for (int i = 1; i <= c.nMaleCands; ++i) {
    c.abs_minuse(i) = c.ABS_MinuseMale(c.GroupBelongMale(i));
    c.minuse(i) = c.MinuseMale(c.GroupBelongMale(i));
  }
  for (int f = 1; f <= c.nFemaleCands; ++f) {
    c.abs_minuse(c.nMaleCands + f) = c.ABS_MinuseFemale(c.GroupBelongFemale(f));
    c.minuse(c.nMaleCands + f) = c.MinuseFemale(c.GroupBelongFemale(f));
  }
}

void cap_minima_at_maxima() {
  auto& c = common;
  for (int k = 1; k <= c.nCands; ++k) {
    c.minuse(k) = std::min(c.minuse(k), c.maxuse(k));
    c.abs_minuse(k) = std::min(c.abs_minuse(k), c.maxuse(k));
  }
}

void final_one_group(ConsoleCallback cb) {
  auto& c = common;
  long long males = 0, females = 0;
  for (int i = 1; i <= c.nMaleCands; ++i) males += c.maxuse(i);
  for (int k = c.nMaleCands + 1; k <= c.nCands; ++k) females += c.maxuse(k);
  const long long capacity = std::min(males, females);
  check_matings_fit(std::min<long long>(c.Matings, capacity));
  // Without a mating there is no plan to search for.
  if (c.Matings == 0 || capacity == 0)
    fatal("No matings to plan: Matings (IntSet 8) is " + std::to_string(c.Matings) +
          ", the maximum uses of the male candidates sum to " + std::to_string(males) +
          " and those of the female candidates to " + std::to_string(females) + " - Stopping now.");
  if (c.Matings > capacity) {
    c.Matings = static_cast<int>(capacity);
    FreeRecord r;
    r << "Matings: " << c.Matings;
    send_line(r, cb);
    if (c.Verbosity > 0) {
      FreeRecord w;
      w << "Warning: Due to low number of candidates, setting Matings to " << c.Matings;
      send_line(w, cb);
      send_line(FreeRecord(), cb);
    }
  }
  c.GroupMatings(1) = c.Matings;
  // A minimum above the maximum would have the candidate mated more often than it may be.
  cap_minima_at_maxima();
}

void final_groups(ConsoleCallback cb) {
  auto& c = common;
  const std::vector<int> lowered = lower_absolute_minima();
  if (c.Verbosity > 1) {
    // One warning per group and lowering pass for the first passes; the rest as one count.
    int passes = 0;
    for (int g = 1; g <= c.nGroupsFemale; ++g) passes = std::max(passes, lowered[g]);
    for (int p = 1; p <= std::min(passes, kListedLoweringPasses); ++p)
      for (int g = 1; g <= c.nGroupsFemale; ++g)
        if (lowered[g] >= p) {
          FreeRecord r;
          r << "**Warning**: Minuse reduced in Female group" << g << " ... too few matings targeted.";
          send_line(r, cb);
        }
    long long rest = 0;
    for (int g = 1; g <= c.nGroupsFemale; ++g) rest += std::max(lowered[g] - kListedLoweringPasses, 0);
    if (rest > 0) {
      FreeRecord r;
      r << "**Warning**: Minuse reduced" << rest << "more times in female groups after pass" << kListedLoweringPasses
        << "... too few matings targeted.";
      send_line(r, cb);
    }
  }

  const int nm = c.nGroupsMale, nf = c.nGroupsFemale;
  if (c.InvokeMatePropFemale == 1) {
    for (int m = 1; m <= nm; ++m) {
      long long s = 0;
      for (int k = 1; k <= nf; ++k) s += static_cast<long long>(c.GroupMatings(k)) * c.MatePermit(m, k);
      c.MaxuseGroupMale(m) = s;
    }
    for (int m = 1; m <= nm; ++m)
      if (c.NatMatingMale(m) == 1) c.MaxuseGroupMale(m) = nint_ll(1.1f * static_cast<float>(c.MaxuseGroupMale(m)));
  } else {
    long long s = 0;
    for (int k = 1; k <= nf; ++k) s += c.GroupMatings(k);
    for (int m = 1; m <= nm; ++m) c.MaxuseGroupMale(m) = s;
  }

  // A cap at or above a candidate's own maximum leaves it, so the result fits its 4 bytes.
  for (int i = 1; i <= c.nMaleCands; ++i)
    c.maxuse(i) = static_cast<int>(std::min<long long>(c.maxuse(i), c.MaxuseGroupMale(c.GroupBelongMale(i))));
  for (int f = 1; f <= c.nFemaleCands; ++f)
    c.maxuse(c.nMaleCands + f) = std::min(c.maxuse(c.nMaleCands + f), c.GroupMatings(c.GroupBelongFemale(f)));
  cap_minima_at_maxima();

  c.GroupVariablePointer.allocate(1, nm - 1, 1, nf);
  c.GroupParaFix2D.allocate(1, nm, 1, nf);

  long long total = 0;
  for (int g = 1; g <= nf; ++g) total += c.GroupMatings(g);
  check_matings_fit(total);
  if (total == 0)
    fatal("No matings to plan: the target matings of the female groups (MatePropFemale x the group's female "
          "candidates, rounded) sum to 0 - Stopping now.");
  c.Matings = static_cast<int>(total);
  FreeRecord r;
  r << "Matings: " << c.Matings;
  send_line(r, cb);
}

}  // namespace

std::vector<int> lower_absolute_minima() {
  auto& c = common;
  const int nf = c.nGroupsFemale;
  std::vector<int> lowered(static_cast<std::size_t>(std::max(nf, 0)) + 1, 0);
  // Female candidates of each group (a candidate belongs to one group).
  std::vector<std::vector<int>> members(lowered.size());
  for (int f = 1; f <= c.nFemaleCands; ++f) {
    const int g = c.GroupBelongFemale(f);
    if (g >= 1 && g <= nf) members[g].push_back(c.nMaleCands + f);
  }
  // Each pass lowers every positive minimum of an unsatisfied group by 1, and a satisfied group
  // stays satisfied, so a group is lowered k times for the smallest k whose sum fits.
  for (int g = 1; g <= nf; ++g) {
    const auto& mem = members[g];
    auto sum_after = [&](long long k) {
      long long s = 0;
      for (int x : mem) {
        const int v = c.abs_minuse(x);
        s += v > 0 ? std::max<long long>(v - k, 0) : v;
      }
      return s;
    };
    const long long target = c.GroupMatings(g);
    if (sum_after(0) <= target) continue;
    long long hi = 0;
    for (int x : mem) hi = std::max<long long>(hi, c.abs_minuse(x));
    long long lo = 0;  // sum_after(lo) > target, sum_after(hi) <= target (target >= 0)
    while (hi - lo > 1) {
      const long long mid = lo + (hi - lo) / 2;
      if (sum_after(mid) > target)
        lo = mid;
      else
        hi = mid;
    }
    lowered[g] = static_cast<int>(hi);
    for (int x : mem)
      if (c.abs_minuse(x) > 0) c.abs_minuse(x) = static_cast<int>(std::max<long long>(c.abs_minuse(x) - hi, 0));
  }
  return lowered;
}

void setupgroups(ConsoleCallback cb) {
  auto& c = common;
  const bool groups = c.UseGroups != 0;
  if (groups)
    read_groups_file(cb);
  else
    read_one_group_file();
  check_limits(groups ? "InpGroups.txt" : "InpOneGroup.txt", groups);

  allocate_assignment_arrays();
  if (groups)
    assign_groups(cb);
  else
    assign_one_group(cb);
  group_limits_to_candidates();
  if (groups)
    final_groups(cb);
  else
    final_one_group(cb);
  c.MatePermit2.allocate(1, c.nMaleCands, 0, c.nGroupsFemale);
  c.GrpGrpTargetMatings.allocate(1, c.nGroupsMale, 1, c.nGroupsFemale);

  if (c.Verbosity > 1) {
    FreeRecord r;
    r << "Total Matings:" << c.Matings << " By group:";
    for (int g = 1; g <= c.nGroupsFemale; ++g) r << c.GroupMatings(g);
    send_line(r, cb);
  }
}

}  // namespace kv
