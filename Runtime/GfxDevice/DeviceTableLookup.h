#pragma once
// Render-state tables that the back ends index with values from shader and
// material assets: a value outside its table never reads past it.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Entry 0 for a value outside the table.
template<class T, size_t N>
inline T LookupOrFirst(const T (&table)[N], int32_t index)
{
  return index >= 0 && size_t(index) < N ? table[index] : table[0];
}

// The fallback (the table's neutral entry) for a value outside the table.
template<class T, size_t N>
inline T LookupOr(const T (&table)[N], int32_t index, std::type_identity_t<T> fallback)
{
  return index >= 0 && size_t(index) < N ? table[index] : fallback;
}
