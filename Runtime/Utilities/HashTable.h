#pragma once
// Sizing rule of the engine's open-addressing hash tables: a power of two, at
// least 32, and large enough that the table stays under half full.

#include <cstddef>

// Counts past what any table could hold stop at the largest power of two
// rather than doubling into 0 forever; allocating that many buckets then fails
// through the allocator's out-of-memory path.
inline size_t HashTableMinBuckets(size_t wantedBuckets, size_t elementCount)
{
  constexpr size_t kMaxBuckets = ~(~size_t(0) >> 1);
  size_t buckets = 32;
  while ((buckets < wantedBuckets || buckets / 2 <= elementCount) && buckets < kMaxBuckets)
    buckets *= 2;
  return buckets;
}
