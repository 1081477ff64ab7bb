// Inbreeding of the whole pedigree at intake: the needed-relationships driver with its growing
// store, and the ancestor tracing used when some animal has the same known sire and dam.
#include <string>

#include "mate_selection/host_interface/state/console.hpp"
#include "shared_pedigree/inbreeding_meuwissen.hpp"
#include "shared_pedigree/inbreeding_needed.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "mate_selection/pedigree/xnrmbits.hpp"
#include "runtime/fatal.hpp"
#include "runtime/free_format.hpp"

namespace kv {

void KovarinStorePolicy::pool_full() {
  if (common.Verbosity > 0) {
    FreeRecord r;
    r << "nelsabort=1";
    stdout_record(r);
    console_append(r);
  }
}

void KovarinStorePolicy::too_many_rows() {
  write_error_message("Too many equations. Increase maxequations in QUINDREL.par and recompile.");
  stop("Too many equations. Increase maxequations in QUINDREL.par and recompile");
}

// One attempt with the capacity Nels; the node pool is created and freed by the computation.
void xnrm() {
  xnrmb.wrk.allocate(0, xnrmb.maxequations);
  xnrm_compute(xnrmb, xnrmb.wrk, common.nAnimals, common.seqsire, common.seqdam, common.diag, false);
  xnrmb.wrk.deallocate();
}

// The node count is a 4-byte integer: a capacity beyond it is held at the largest count, and
// a pool of that size that still fills ends the process.
void glent() {
  xnrmb.maxequations = common.nAnimals + 10;
  xnrmb.Nels = needed_capped_capacity(needed_first_capacity(xnrmb.maxequations));
  for (;;) {
    xnrmb.nelsabort = 0;
    xnrm();
    if (xnrmb.nelsabort != 1) return;
    if (xnrmb.Nels >= max_store_nodes) {
      FreeRecord r;
      r << "Too many relationships for the inbreeding computation: more than" << xnrmb.Nels
        << "nodes needed - Stopping now.";
      fatal(r.str().substr(1));
    }
    xnrmb.Nels = needed_capped_capacity(needed_grown_capacity(xnrmb.Nels));
    if (common.Verbosity > 1) {
      FreeRecord r;
      r << "Nels increased to " << xnrmb.Nels;
      stdout_record(r);
      console_append(r);
    }
  }
}

namespace {

struct KovarinTracingPolicy {
  [[noreturn]] static void untraceable(int animal) {
    FreeRecord r;
    r << "Pedigree loop: animal" << animal << "is among its own ancestors - Stopping now.";
    fatal(r.str().substr(1));
  }
};

}  // namespace

void vask() {
  inbreeding_meuwissen<float, KovarinTracingPolicy>(common.nAnimals, common.seqsire, common.seqdam, common.diag);
}

void glent_inbreeding() { glent(); }
void vask_inbreeding() { vask(); }

}  // namespace kv
