// Data group `xnrmbits`: the row-list store of the inbreeding computation.
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct xnrmbits {
};

inline xnrmbits xnrmb;

}  // namespace kv
