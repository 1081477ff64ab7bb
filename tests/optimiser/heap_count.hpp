// Heap allocations made through operator new by this test program so far.
#pragma once

namespace kvtest {

long long heap_allocations();

}  // namespace kvtest
