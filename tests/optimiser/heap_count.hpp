// Heap allocations made through operator new by this test program so far; -1 where the
// count is not kept (the sanitizers own operator new).
#pragma once

namespace kvtest {

long long heap_allocations();

}  // namespace kvtest
