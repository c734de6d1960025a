// The heap workload on mimalloc.
#include "Benchmarks/AllocatorBenchmark.h"
#include <mimalloc.h>

namespace
{
struct Mimalloc
{
  static void* Alloc(size_t n) { return mi_malloc(n); }
  // The first pass over the ring hands this a null for each slot, which mi_free ignores.
  static void Free(void* p) { mi_free(p); }
};
using AllocatorBenchmark::MixedAllocFree;
BENCHMARK_TEMPLATE(MixedAllocFree, Mimalloc)->Threads(1)->Threads(4)->UseRealTime();
}
