// Data group `histobits`: histogram classes and axes fixed at intake.
#pragma once

#include "runtime/bounded_array.hpp"

namespace kv {

struct histobits {
};

inline histobits histob;

}  // namespace kv
