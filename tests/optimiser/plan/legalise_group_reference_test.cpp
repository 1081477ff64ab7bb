// The group repair against a plain step-by-step version of it, on random group set-ups: female
// walks, shares, targets per group pair, the move of a full male group's excess and the male
// walks must agree with the library bit for bit, random stream included.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mate_selection/optimiser/plan/optimiser_work.hpp"
#include "optimiser/plan/legalise_reference.hpp"
#include "optimiser/optimiser_fixture.hpp"

namespace {

using kvtest::Genes;

struct Reference {
  std::vector<int> g;                // genes, g[c - 1] is gene c
  std::vector<std::vector<int>> T;   // T[m][k], 1-based
  int status = -1;
  int moves = 0;                     // matings moved by the capacity step
};

// Member k + 1 of a list of L.
int ref_pick(int L) {
  const float r = kv::uniform();
  return static_cast<int>(static_cast<double>(r) * L - static_cast<double>(0.0001f)) + 1;
}

// Walk of the listed candidates to `target`; the rule for uses of 0 when `zero_rule`.
long long ref_walk(std::vector<int>& g, const std::vector<int>& members, long long target, int limit,
                   bool zero_rule) {
  const int L = static_cast<int>(members.size());
  long long s = 0;
  for (int cand : members) s += g[cand - 1];
  int cycles = 0;
  for (;;) {
    cycles += 1;
    if (s == target || cycles > limit) break;
    const int cand = members[ref_pick(L) - 1];
    if (zero_rule && g[cand - 1] == 0) {
      if (kv::uniform() < 0.8f) continue;
    }
    kvtest::reference_use_step(g, cand, s < target ? 1 : -1, s);
  }
  return s;
}

// The group repair, step by step. Set-ups never reach the fatal paths.
Reference legaliseusegrouping_reference(std::vector<int> genes) {
  const auto& c = kv::common;
  const int nM = c.nMaleCands, nF = c.nFemaleCands, ngm = c.nGroupsMale, ngf = c.nGroupsFemale;
  Reference out;
  out.g = std::move(genes);
  auto& g = out.g;
  out.status = 0;

  // Female uses.
  if (c.InvokeMatePropFemale == 0) {
    std::vector<int> seg;
    for (int f = 1; f <= nF; ++f) seg.push_back(nM + f);
    ref_walk(g, seg, c.Matings, 10000000, nF == nM);
  } else {
    for (int grp = 1; grp <= ngf; ++grp) {
      std::vector<int> members;
      for (int f = 1; f <= nF; ++f)
        if (c.GroupBelongFemale(f) == grp) members.push_back(nM + f);
      if (c.MatePropFemale(grp) > 0.999999f)
        for (int cand : members) g[cand - 1] = c.maxuse(cand);
      if (!members.empty()) ref_walk(g, members, c.GroupMatings(grp), 100000000, false);
    }
  }

  // Shares.
  std::vector<std::vector<float>> P(ngm + 1, std::vector<float>(ngf + 1, 0.0f));
  for (int k = 1; k <= ngf; ++k) {
    double S = 0;
    int np = 0;
    for (int m = 1; m <= ngm - 1; ++m) {
      if (c.GroupParaFix2D(m, k) == 2)
        P[m][k] = static_cast<float>(g[c.nCands + c.Matings + c.GroupVariablePointer(m, k) - 1]);
      if (P[m][k] > 0) np += 1;
      P[m][k] = static_cast<float>(static_cast<double>(P[m][k]) * (1.0 / c.GroupKeyMax));
      S += P[m][k];
    }
    if (c.GroupParaFix2D(ngm, k) == 2) {
      np += 1;
      if (np == 1) np = 2;
      const double F = S * (np - 2) / (np - 1) + 1;
      for (int m = 1; m <= ngm - 1; ++m) P[m][k] = static_cast<float>(P[m][k] / F);
      P[ngm][k] = static_cast<float>((F - S) / F);
    } else if (S > 0) {
      for (int m = 1; m <= ngm - 1; ++m) P[m][k] = static_cast<float>(P[m][k] / S);
    }
  }

  // Targets.
  auto& T = out.T;
  T.assign(ngm + 1, std::vector<int>(ngf + 1, 0));
  for (int k = 1; k <= ngf; ++k) {
    int nk = 0;
    for (int f = 1; f <= nF; ++f)
      if (c.GroupBelongFemale(f) == k) nk += g[nM + f - 1];
    int codes = 0;
    for (int m = 1; m <= ngm; ++m) codes += c.GroupParaFix2D(m, k);
    if (codes < 2) {
      for (int m = 1; m <= ngm; ++m)
        if (c.GroupParaFix2D(m, k) == 1) {
          T[m][k] = nk;
          break;
        }
      continue;
    }
    for (int m = 1; m <= ngm; ++m) T[m][k] = static_cast<int>(std::lround(static_cast<float>(nk) * P[m][k]));
    for (;;) {
      int t = 0;
      for (int m = 1; m <= ngm; ++m) t += T[m][k];
      if (t == nk) break;
      const int d = t < nk ? 1 : -1;
      const float r = kv::uniform();
      double run = 0;
      for (int m = 1; m <= ngm; ++m) {
        run += P[m][k];
        if (r < run) {
          T[m][k] += d;
          if (T[m][k] < 0) T[m][k] = 0;
          break;
        }
      }
    }
  }

  // Male group capacities.
  auto row = [&](int m) {
    int s = 0;
    for (int k = 1; k <= ngf; ++k) s += T[m][k];
    return s;
  };
  auto is_free = [&](int m, int k) { return c.GroupParaFix2D(m, k) == 2; };
  int failures = 0;
  for (int m = 1; m <= ngm; ++m) {
    const int R = row(m);
    if (R <= c.MaxuseMaleGroup(m)) continue;
    int e = R - c.MaxuseMaleGroup(m);
    bool any = false;
    for (int k = 1; k <= ngf; ++k) any = any || is_free(m, k);
    if (!any) {  // nothing of the row can move
      failures += 1;
      continue;
    }
    int t = 0;
    bool next_group = false;
    while (!next_group) {
      // 1: a free cell of row m.
      int k = 0;
      do {
        k = static_cast<int>(ngf * static_cast<double>(kv::uniform()) - static_cast<double>(0.0001f)) + 1;
      } while (!is_free(m, k));
      // 2: the try limit, then another male group free in column k.
      int m2 = 0;
      for (;;) {
        if (t > 1000000) break;
        m2 = static_cast<int>(static_cast<double>(kv::uniform()) * ngm - static_cast<double>(0.0001f)) + 1;
        if (m2 != m && is_free(m2, k)) break;
      }
      if (t > 1000000) {
        failures += 1;
        break;
      }
      // 3: no room in m2, or nothing left in the cell.
      if (!(row(m2) < c.MaxuseMaleGroup(m2)) || T[m][k] < 1) {
        t += 1;
        continue;
      }
      // 4: move one mating.
      T[m2][k] += 1;
      T[m][k] -= 1;
      e -= 1;
      out.moves += 1;
      if (e <= 0) {
        next_group = true;
      } else {
        t += 1;
      }
    }
  }
  if (failures > 0) {
    out.status = 1;
    return out;
  }

  // Male uses.
  for (int m = 1; m <= ngm; ++m) {
    if (c.NumberInMaleGroup(m) == 0) continue;
    std::vector<int> members;
    for (int i = 1; i <= nM; ++i)
      if (c.GroupBelongMale(i) == m) members.push_back(i);
    if (!members.empty()) ref_walk(g, members, row(m), 10000000, true);
  }
  return out;
}

class LegaliseGroupReference : public kvtest::OptimiserTest {};

// Set-ups: 2-4 male groups, 1-3 female groups, random permissions (each column keeps at least
// one male group, so some columns are a single fixed cell), group capacities below what the
// shares ask so that excess must move, female walks as one block or group by group.
TEST_F(LegaliseGroupReference, GroupRepairFollowsTheStepByStepVersion) {
  std::mt19937 gen(41);
  int compared = 0, moved = 0, aborted = 0, fixedCells = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    kv::release_shared_arrays();
    auto rnd = [&](int lo, int hi) { return lo + static_cast<int>(gen() % static_cast<unsigned>(hi - lo + 1)); };
    const int ngm = rnd(2, 4), ngf = rnd(1, 3);
    const int nM = ngm * rnd(1, 3), nF = ngf * rnd(2, 4) + rnd(0, 2);
    const int M = rnd(4, 12);
    kvtest::make_candidates(nM, nF, M);
    auto& c = kv::common;
    std::vector<int> gm(nM), gf(nF);
    for (int i = 0; i < nM; ++i) gm[i] = 1 + i % ngm;
    for (int f = 0; f < nF; ++f) gf[f] = 1 + f % ngf;
    std::vector<std::vector<int>> permit(ngm, std::vector<int>(ngf, 1));
    for (int k = 0; k < ngf; ++k) {
      for (int m = 0; m < ngm; ++m) permit[m][k] = gen() % 3 != 0;
      bool any = false;
      for (int m = 0; m < ngm; ++m) any = any || permit[m][k] == 1;
      if (!any) permit[rnd(0, ngm - 1)][k] = 1;
    }
    // Male limits: one male per group steps by one, the others may have minima.
    for (int i = 1; i <= nM; ++i) {
      c.maxuse(i) = rnd(2, M);
      if (i > ngm && gen() % 3 == 0) c.minuse(i) = 2;
    }
    // Female limits: uses 0..maxuse, enough room for the matings in every female group.
    for (int f = 1; f <= nF; ++f) c.maxuse(nM + f) = rnd(1, 3);
    kvtest::make_groups(ngm, ngf, gm, gf, permit);
    std::vector<int> room(ngf + 1, 0);
    for (int f = 1; f <= nF; ++f) room[gf[f - 1]] += c.maxuse(nM + f);
    long long femaleRoom = 0;
    for (int k = 1; k <= ngf; ++k) femaleRoom += room[k];
    if (femaleRoom < M) continue;
    c.InvokeMatePropFemale = static_cast<int>(gen() % 2);
    if (c.InvokeMatePropFemale == 1) {
      // Split the matings over the female groups within their room.
      std::vector<int> gmat(ngf + 1, 0);
      int left = M;
      while (left > 0) {
        const int k = rnd(1, ngf);
        if (gmat[k] < room[k]) {
          ++gmat[k];
          --left;
        }
      }
      for (int k = 1; k <= ngf; ++k) {
        c.GroupMatings(k) = gmat[k];
        c.MatePropFemale(k) = gen() % 3 == 0 ? 1.0f : 0.5f;
      }
    }
    // Male group capacities: in most set-ups one group holds less than a fair share, now and
    // then a second one too, so that the others cannot always take its excess.
    for (int cut = 0; cut < 2; ++cut) {
      if (gen() % (cut == 0 ? 4 : 6) == 0) continue;
      if (cut == 1 && gen() % 3 != 0) continue;
      const int m = rnd(1, ngm);
      c.MaxuseMaleGroup(m) = std::min<long long>(c.MaxuseMaleGroup(m), rnd(0, M / ngm));
    }
    kv::setupgenelayout();
    for (int m = 1; m <= ngm; ++m)
      for (int k = 1; k <= ngf; ++k) fixedCells += c.GroupParaFix2D(m, k) == 1;
    std::vector<int> v(c.nGenes, 0);
    for (int i = 1; i <= nM; ++i) v[i - 1] = rnd(0, c.maxuse(i));
    for (int f = 1; f <= nF; ++f) v[nM + f - 1] = rnd(0, c.maxuse(nM + f));
    for (int k = c.nCands + 1; k <= c.nGenes; ++k) v[k - 1] = rnd(1, 100000000);

    const unsigned seed = 700 + static_cast<unsigned>(trial);
    kv::random_seed_all(seed);
    const Reference ref = legaliseusegrouping_reference(v);
    const float refNext = kv::uniform();

    kv::random_seed_all(seed);
    Genes g(v);
    int status = -1;
    kv::legaliseusegrouping(g.view(), c.nGenes, status);
    const float next = kv::uniform();

    ASSERT_EQ(status, ref.status);
    ASSERT_EQ(g.v, ref.g);
    for (int m = 1; m <= ngm; ++m)
      for (int k = 1; k <= ngf; ++k) ASSERT_EQ(c.GrpGrpTargetMatings(m, k), ref.T[m][k]) << "cell " << m << "," << k;
    ASSERT_EQ(next, refNext) << "random stream";
    ++compared;
    aborted += status == 1;
    moved += status == 0 && ref.moves > 0;
    if (status == 0) {
      for (int m = 1; m <= ngm; ++m) {
        long long row = 0;
        for (int k = 1; k <= ngf; ++k) row += ref.T[m][k];
        EXPECT_LE(row, c.MaxuseMaleGroup(m)) << "male group " << m;
      }
    }
  }
  EXPECT_GT(compared, 120);
  EXPECT_GT(moved, 30) << "repairs that moved excess";
  EXPECT_GT(aborted, 0);
  EXPECT_LT(aborted, compared / 2);
  EXPECT_GT(fixedCells, 0);
}

}  // namespace
