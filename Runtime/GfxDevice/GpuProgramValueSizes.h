#pragma once
// The bytes one vector and one matrix value take in a program's prepared
// value buffer, which every back end reads.

#include <cstddef>

inline constexpr size_t kGpuVectorValueBytes = 16;
inline constexpr size_t kGpuMatrixValueBytes = 64;
