// Full-sib families: the pedigree statistics of the intake (largest family, most mates of one
// sire and of one dam) and the export GetSibGroups_, which groups male full sibs that the
// optimiser cannot tell apart but whose index values differ.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kovarin.h"
#include "mate_selection/host_interface/state/console.hpp"
#include "runtime/export.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "runtime/fatal.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {

namespace {

constexpr long long key_base = 100000000LL;

// Over sorted keys (major * key_base + minor), among entries with a known major part: the
// largest number of distinct minor values of one major value (minor 0 counting as a value),
// and the first major value reaching it.
void most_mates(const Array1<long long>& keys, long long n, int& best, long long& who) {
  best = 0;
  who = 0;
  long long k = 1;
  while (k <= n) {
    const long long major = keys(k) / key_base;
    int distinct = 0;
    long long prev = -1;
    long long e = k;
    for (; e <= n && keys(e) / key_base == major; ++e) {
      if (keys(e) != prev) ++distinct;
      prev = keys(e);
    }
    if (major > 0 && distinct > best) {
      best = distinct;
      who = major;
    }
    k = e;
  }
}

}  // namespace

void getmaxfs(ConsoleCallback cb) {
  auto& c = common;
  const long long n = c.nAnimalsHost;
  Array1<long long> family{"family"};
  family.allocate(1, n);
  for (long long i = 1; i <= n; ++i) family(i) = c.seqsire(i) * key_base + c.seqdam(i);
  // Sorting the values themselves: any ascending sort gives the order of the gap sort.
  std::sort(family.data(), family.data() + n);

  c.MaxFS = 0;
  long long famKey = 0;
  for (long long k = 1; k <= n;) {
    long long e = k;
    while (e <= n && family(e) == family(k)) ++e;
    const long long key = family(k);
    if (key / key_base > 0 && key % key_base > 0 && e - k > c.MaxFS) {
      c.MaxFS = static_cast<int>(e - k);
      famKey = key;
    }
    k = e;
  }
  if (c.Verbosity > 1) {
    FreeRecord r;
    r << "  Maximum FS family size ... " << c.MaxFS << " for parents: " << c.id(famKey / key_base) << " "
      << c.id(famKey % key_base);
    send_line(r, cb);
  }

  int M1 = 0;
  long long s = 0;
  most_mates(family, n, M1, s);
  if (c.Verbosity > 1) {
    FreeRecord r;
    r << " Max female mates of males=" << M1;
    if (M1 >= 2) r << ", for male ID, seqID: " << c.id(s) << static_cast<int>(s);
    send_line(r, cb);
  }

  for (long long i = 1; i <= n; ++i) family(i) = c.seqdam(i) * key_base + c.seqsire(i);
  std::sort(family.data(), family.data() + n);
  int M2 = 0;
  long long dm = 0;
  most_mates(family, n, M2, dm);
  FreeRecord r;
  r << " Max male mates of females=" << M2;
  if (M2 >= 2) r << ", for female ID, seqID: " << c.id(dm) << static_cast<int>(dm);
  send_line(r, cb);
}

void get_sib_groups(ConsoleCallback cb) {
  auto& c = common;
  if (c.nAnimals > 99999999) stop("Too many animals for GetSibGroups.");
  const int nM = c.nMaleCands;

  // Largest number of male candidates sharing one parent (as sire or as dam).
  {
    Array1<int> named{"named"};
    named.allocate(0, c.nAnimals);
    for (int k = 1; k <= nM; ++k) {
      const int a = c.mcand(k);
      named(c.seqsire(a)) += 1;
      named(c.seqdam(a)) += 1;
    }
    c.MaxHalfSibs = 0;
    for (int p = 1; p <= c.nAnimals; ++p) c.MaxHalfSibs = std::max(c.MaxHalfSibs, named(p));
  }
  const int H = c.MaxHalfSibs;

  Array1<long long> key{"key"};
  Array1<int> FamilyRank{"FamilyRank"}, FamilySize{"FamilySize"}, Available{"Available"}, HoldMember{"HoldMember"};
  Array2<int> FamilyMember{"FamilyMember"};
  key.allocate(1, nM);
  FamilyRank.allocate(1, nM);
  FamilySize.allocate(1, nM);
  FamilyMember.allocate(1, nM, 1, H);
  Available.allocate(1, H);
  HoldMember.allocate(1, H);
  c.FSgroupSize.allocate(1, nM);
  c.FSgroupMember.allocate(1, nM, 1, H);

  for (int k = 1; k <= nM; ++k) {
    const int a = c.mcand(k);
    key(k) = c.seqsire(a) * key_base + c.seqdam(a);
    FamilyRank(k) = k;
  }
  gap_sort(
      nM, [&](long long i, long long j) { return key(FamilyRank(i)) > key(FamilyRank(j)); },
      [&](long long i, long long j) { std::swap(FamilyRank(i), FamilyRank(j)); });

  int nFamilies = 0;
  for (int k = 1; k <= nM;) {
    int e = k;
    while (e <= nM && key(FamilyRank(e)) == key(FamilyRank(k))) ++e;
    if (key(FamilyRank(k)) != 0 && e - k >= 2) {
      ++nFamilies;
      FamilySize(nFamilies) = e - k;
      for (int q = k; q < e; ++q) FamilyMember(nFamilies, q - k + 1) = FamilyRank(q);
    }
    k = e;
  }

  // Differences in double precision against the 4-byte limits.
  const float probTol = 1.0E-5f;
  const float indexTol = 1.0E-6f;
  auto equivalent = [&](int m1, int m2) {
    for (int mk = 1; mk <= c.nMarkers; ++mk)
      for (int al = 1; al <= c.nAlleles(mk); ++al)
        if (!(std::fabs(static_cast<double>(c.AlleleProb(m1, mk, al)) - static_cast<double>(c.AlleleProb(m2, mk, al))) <=
              static_cast<double>(probTol)))
          return false;
    // Brothers with other use limits are told apart by the optimiser, and handing one the
    // other's matings could take him past his own limits.
    return c.GroupBelongMale(m1) == c.GroupBelongMale(m2) && c.maxuse(m1) == c.maxuse(m2) &&
           c.minuse(m1) == c.minuse(m2) && c.abs_minuse(m1) == c.abs_minuse(m2);
  };

  c.nFSgroups = 0;
  for (int f = 1; f <= nFamilies; ++f) {
    const int size = FamilySize(f);
    for (int q = 1; q <= size; ++q) Available(q) = c.nProg(c.mcand(FamilyMember(f, q))) != 0 ? 0 : 1;
    for (int q = 1; q <= size; ++q) {
      const int m1 = FamilyMember(f, q);
      Available(q) = 0;
      int n = 1;
      HoldMember(1) = m1;
      for (int q2 = 1; q2 <= size; ++q2) {
        const int m2 = FamilyMember(f, q2);
        if (Available(q2) && equivalent(m1, m2)) {
          HoldMember(++n) = m2;
          Available(q2) = 0;
        }
      }
      if (n < 2) continue;
      bool differ = false;
      for (int x = 1; x <= n && !differ; ++x)
        for (int y = x + 1; y <= n && !differ; ++y)
          differ = std::fabs(static_cast<double>(c.Index(HoldMember(x), 1)) - static_cast<double>(c.Index(HoldMember(y), 1))) >
                   static_cast<double>(indexTol);
      if (!differ) continue;
      // Descending index; equal values keep their order in the group.
      std::stable_sort(&HoldMember(1), &HoldMember(1) + n,
                       [&](int a, int b) { return c.Index(a, 1) > c.Index(b, 1); });
      ++c.nFSgroups;
      c.FSgroupSize(c.nFSgroups) = n;
      for (int x = 1; x <= n; ++x) c.FSgroupMember(c.nFSgroups, x) = HoldMember(x);
    }
  }

  if (c.Verbosity > 1) {
    FreeRecord r;
    r << "Number of Equivalent sib groups: " << c.nFSgroups;
    send_line(r, cb);
  }
}

}  // namespace kv

KV_EXPORT void GetSibGroups_(kovarin_callback ConsoleCallback) {
  kv::require_data_set("GetSibGroups_");
  kv::get_sib_groups(ConsoleCallback);
}
