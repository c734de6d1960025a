// The heap workload on glibc's malloc, in a program that links no other allocator.
#include "Benchmarks/AllocatorBenchmark.h"
#include <cstdlib>

namespace
{
struct Glibc
{
  static void* Alloc(size_t n) { return malloc(n); }
  static void Free(void* p) { free(p); }
};
using AllocatorBenchmark::MixedAllocFree;
BENCHMARK_TEMPLATE(MixedAllocFree, Glibc)->Threads(1)->Threads(4)->UseRealTime();
}
