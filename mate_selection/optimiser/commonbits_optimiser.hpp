// The part of `commonbits` that the optimiser creates or fills (gene vector, plan statistics,
// allocation state).
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct commonbits_optimiser {
};

}  // namespace kv
