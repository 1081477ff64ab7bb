// Inbreeding by tracing each animal's ancestors (Meuwissen and Luo, 1992): the contribution
// V(j) of every ancestor j is passed down to its parents, youngest ancestor first, and
// F(i) = sum of V(j)^2 U(j) - 1, with U(j) = 0.5 - 0.25 (F(sire) + F(dam)) and F = -1 for a
// missing parent. Handles animals whose sire and dam are the same animal.
//
// One source for both libraries, compiled once for 4- and 8-byte values
// (inbreeding_meuwissen.cpp): Real is the width of diag; U and V are 4-byte reals and the sum
// is extended precision in both.
//
// The ancestors still to be processed are kept in a max-heap, which yields them in the order
// of the plain method (always the largest number next), so every V and every sum is formed in
// the same order and the results are bit-identical to the plain method (`literal_meuwissen` in
// tests/shared_pedigree/inbreeding_reference.hpp: linear search for the largest ancestor, whole
// arrays cleared per animal), at a cost of log(count) per ancestor instead of count. Only the
// entries the previous animal touched are cleared. Full sibs whose ancestors all precede them
// trace the same ancestors with the same values, so a family is traced once and its later
// members take the stored result.
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

// What a library does when the ancestors of an animal cannot be traced to an end, which only
// a pedigree with a loop (an animal among its own ancestors) can cause: stop.
struct MeuwissenPolicyDefault {
  [[noreturn]] static void untraceable(int animal);
};

// Fills diag(1..n) with 1 + F from sire(1..n), dam(1..n) (0 = missing). Every element of
// diag is set to 0 first; diag(0) is left at -1.0. diag must span 0..n at least. A pedigree
// loop calls untraceable(animal), which must not return.
template <class Real>
void meuwissen_inbreeding(int n, const Array1<int>& sire, const Array1<int>& dam, Array1<Real>& diag,
                          void (*untraceable)(int animal));
extern template void meuwissen_inbreeding<float>(int, const Array1<int>&, const Array1<int>&, Array1<float>&,
                                                 void (*)(int));
extern template void meuwissen_inbreeding<double>(int, const Array1<int>&, const Array1<int>&, Array1<double>&,
                                                  void (*)(int));

// The same with the library's reaction to a loop from its policy.
template <class Real, class Policy = MeuwissenPolicyDefault>
void inbreeding_meuwissen(int n, const Array1<int>& sire, const Array1<int>& dam, Array1<Real>& diag) {
  meuwissen_inbreeding<Real>(n, sire, dam, diag, &Policy::untraceable);
}

}  // namespace kv
