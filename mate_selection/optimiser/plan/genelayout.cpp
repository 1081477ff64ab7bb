// Layout of the gene vector: uses of the male and female candidates, one pairing key per
// mating, one group key per free cell of the group-pair table outside the last male group.
#include "mate_selection/optimiser/plan/optimiser.hpp"

namespace kv {

void setupgenelayout() {
  auto& c = common;
  c.nGroupGenes = 0;
  if (c.UseGroups != 0) {
    const int ng = c.nGroupsMale, nf = c.nGroupsFemale;
    if (!c.GroupParaFix2D.allocated()) c.GroupParaFix2D.allocate(1, ng, 1, nf);
    if (!c.GroupVariablePointer.allocated()) c.GroupVariablePointer.allocate(1, ng - 1, 1, nf);
    for (int f = 1; f <= nf; ++f) {
      int permitted = 0;
      for (int g = 1; g <= ng; ++g) {
        c.GroupParaFix2D(g, f) = c.MatePermit(g, f) == 0 ? 0 : 2;
        permitted += c.MatePermit(g, f);
      }
      if (permitted == 1)
        for (int g = 1; g <= ng; ++g)
          if (c.MatePermit(g, f) == 1) c.GroupParaFix2D(g, f) = 1;
    }
    for (int g = 1; g <= ng - 1; ++g)
      for (int f = 1; f <= nf; ++f)
        if (c.GroupParaFix2D(g, f) == 2) c.GroupVariablePointer(g, f) = ++c.nGroupGenes;
  }
  c.nGenes = c.nCands + c.Matings + c.nGroupGenes;
  c.KeyMax = 100000000;
  c.KeyWrap = 105000000;
  c.KeyLow = -5000000;
  c.GroupKeyMax = 100000000;
}

}  // namespace kv
