// Data group `nrmmemory`: the memo table of recursive relationships.
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct nrmmemory {
};

inline nrmmemory nrmmem;

}  // namespace kv
