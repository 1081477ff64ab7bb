// The result file "blup.out": fixed-effect solutions, breeding values, inbreeding and the mean
// squared error, or the inbreeding coefficients alone on request.
#include "blup_evaluation/resources.hpp"
#include "runtime/files.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/free_format.hpp"

namespace kv {

namespace {

constexpr const char* kHeader = "             BLUP EBV          F       PHENOTYPE";
constexpr const char* kNoSolution = " no solution as not fitted (or only one class in group)";

std::string solution_line(const Name14& name, double v) {
  FixedRecord f;
  f.X(2).A(name, 14).F(v, 12, 5);
  return f.str();
}

}  // namespace

void blupout() {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  RecordFile out("blup.out", RecordFile::Mode::Rewrite);
  int e = 0;
  for (int g = 1; g <= res.nfix + 1; ++g) {
    out.write((FreeRecord() << xm.effectname(g) << xm.numeffects(g)).str());
    const int c = xm.numeffects(g);
    if (g == 1) {
      e = 1;
      out.write(solution_line(xm.alleffect(1, 1), res.sol(1)));
    } else if (c == 1) {
      FixedRecord f;
      f.X(2).A(xm.alleffect(g, 1), 14).X(2).A(kNoSolution, 56);
      out.write(f.str());
    } else {
      double sum = 0.0;
      for (int m = 1; m < c; ++m) {
        ++e;
        out.write(solution_line(xm.alleffect(g, m), res.sol(e)));
        sum = sum + res.sol(e);
      }
      out.write(solution_line(xm.alleffect(g, c), -sum));
    }
    out.write(FreeRecord().str());
  }
  for (int g = res.nfix + 2; g <= xm.ngroups; ++g) {
    out.write((FreeRecord() << xm.effectname(g) << xm.numeffects(g)).str());
    ++e;
    out.write(solution_line(xm.alleffect(g, 1), res.sol(e)));
    out.write(FreeRecord().str());
  }
  out.write((FreeRecord() << kHeader).str());
  for (int i = 1; i <= res.n; ++i) {
    FixedRecord f;
    f.I(i, 10).F(res.ebv(i), 12, 5).F(res.diag(i) - 1.0, 12, 5);
    if (phenotype_missing(res.y(i), res.xmiss))
      f.X(7).A(".", 1);
    else
      f.F(res.y(i), 12, 4);
    out.write(f.str());
  }
  out.write(FreeRecord().str());
  out.write((FreeRecord() << "Mean Squared Error").str());
  out.write((FreeRecord() << res.mse).str());
  out.close();
}

void inbreeding_listing() {
  resources& res = evaluation().res;
  RecordFile out("blup.out", RecordFile::Mode::Rewrite);
  out.write((FreeRecord() << " ").str());
  out.write((FreeRecord() << kHeader).str());
  for (int i = 1; i <= res.n; ++i) {
    FixedRecord f;
    f.I(i, 10).F(0.0, 12, 5).F(res.diag(i) - 1.0, 12, 5).F(0.0, 12, 2);
    out.write(f.str());
  }
  out.close();
}

}  // namespace kv
