#pragma once
// Sizing rule of the engine's open-addressing hash tables: a power of two, at
// least 32, and large enough that the table stays under half full.

#include <cstddef>

inline size_t HashTableMinBuckets(size_t wantedBuckets, size_t elementCount)
{
  size_t buckets = 32;
  while (buckets < wantedBuckets || buckets / 2 <= elementCount)
    buckets *= 2;
  return buckets;
}
