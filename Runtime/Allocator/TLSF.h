#pragma once
// Two-Level Segregated Fit heap: constant-time allocation and release inside
// one pool of memory. The control structure sits at the start of the pool and
// the rest is carved into blocks. Laid out for 64-bit: every block has a
// 16-byte header (previous physical block, size with two flag bits), payloads
// are 16-byte aligned and block sizes are multiples of 16.
//
// First-level classes are powers of two, each split into 32 second-level
// lists; blocks under 512 bytes live in the first class in 16-byte steps.

#include <cstddef>
#include <cstdint>

typedef void* tlsf_t;

namespace tlsf
{
inline constexpr int kSLIndexCountLog2 = 5;
inline constexpr int kSLIndexCount = 1 << kSLIndexCountLog2;   // 32
inline constexpr int kAlignSizeLog2 = 4;
inline constexpr size_t kAlignSize = size_t(1) << kAlignSizeLog2;   // 16
inline constexpr int kFLIndexMax = 32;                          // blocks below 4 GiB
inline constexpr int kFLIndexShift = kSLIndexCountLog2 + kAlignSizeLog2;
inline constexpr int kFLIndexCount = kFLIndexMax - kFLIndexShift + 1;   // 24
inline constexpr size_t kSmallBlockSize = size_t(1) << kFLIndexShift;   // 512
inline constexpr size_t kBlockHeaderSize = 16;
inline constexpr size_t kBlockSizeMin = 16;
inline constexpr size_t kBlockSizeMax = (size_t(1) << kFLIndexMax) - kAlignSize;
}

// Bytes taken by the control structure at the start of a pool.
size_t tlsf_control_size();
// Bounds a pool passed to tlsf_create must lie within.
size_t tlsf_pool_size_min();
size_t tlsf_pool_size_max();

// Makes a heap covering the whole of [mem, mem + bytes); mem must be 16-aligned.
// Prints the bounds and yields null when bytes is out of range.
tlsf_t tlsf_create(void* mem, size_t bytes);
void* tlsf_malloc(tlsf_t tlsf, size_t bytes);
void tlsf_free(tlsf_t tlsf, void* ptr);
// Grows or shrinks in place when it can, else allocates in the same heap,
// copies and frees; null (old block untouched) when the heap has no room.
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t bytes);
size_t tlsf_block_size(const void* ptr);

typedef void (*tlsf_walker)(void* ptr, size_t size, bool used, void* user);
void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user);
// Number of inconsistencies found (0 for a sound heap).
int tlsf_check(tlsf_t tlsf);
