// Placeholder until the optimiser's driver is built: a call leaves the shared state as it is.
#include "mate_selection/optimiser/optimiser.hpp"

namespace kv {

void evolalgkv(ConsoleCallback) {}

}  // namespace kv
