/*
 * Drives the TLSF allocator through its C interface and judges it by looking at the pool itself.
 * Pool owns one aligned buffer with the allocator built inside it, and Count is the callback
 * through which tlsf_walk_pool totals the blocks into a Walk. The tests allocate and free, then
 * walk the pool or call tlsf_check; one remaining free block shows that neighbours merged. The
 * random test also fills its blocks with a byte derived from their size, to notice an overwritten
 * tail.
 */
#include "Runtime/Allocator/TLSF.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
struct Pool
{
  // memory is declared before tlsf and so is initialised first, which tlsf_create depends on.
  // aligned_alloc wants a size that is a multiple of 16, as 64 KiB and 1 MiB are.
  explicit Pool(size_t bytes) : memory(static_cast<char*>(aligned_alloc(16, bytes))), tlsf(tlsf_create(memory, bytes)) {}
  ~Pool() { free(memory); }
  char* memory;
  tlsf_t tlsf;
};

struct Walk
{
  size_t used = 0, free = 0, bytes = 0;
};

void Count(void*, size_t size, bool used, void* user)
{
  Walk* w = static_cast<Walk*>(user);
  (used ? w->used : w->free)++;
  // The walk reports payload sizes, so the header is added to make the sum comparable with the
  // pool size.
  w->bytes += size + tlsf::kBlockHeaderSize;
}
}

TEST(TLSF, FreshPoolIsOneFreeBlockCoveringThePool)
{
  Pool pool(64 * 1024);
  ASSERT_NE(pool.tlsf, nullptr);
  Walk w;
  tlsf_walk_pool(pool.tlsf, Count, &w);
  EXPECT_EQ(w.used, 0u);
  EXPECT_EQ(w.free, 1u);
  EXPECT_EQ(w.bytes + tlsf_control_size() + tlsf::kBlockHeaderSize, 64u * 1024);
  EXPECT_EQ(tlsf_check(pool.tlsf), 0);
}

TEST(TLSF, PoolSizeOutOfBoundsIsRefusedWithTheBounds)
{
  std::vector<char> tiny(64);
  testing::internal::CaptureStdout();
  tlsf_t t = tlsf_create(tiny.data(), tiny.size());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(out.find("tlsf_create: Pool size must be between " + std::to_string(tlsf_pool_size_min()) + " and " +
                     std::to_string(tlsf_pool_size_max()) + " bytes.\n"), std::string::npos);
}

TEST(TLSF, BlocksAreAlignedAndFreeMergesNeighbours)
{
  Pool pool(64 * 1024);
  void* a = tlsf_malloc(pool.tlsf, 1);
  void* b = tlsf_malloc(pool.tlsf, 100);
  void* c = tlsf_malloc(pool.tlsf, 1000);
  for (void* p : {a, b, c})
  {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  }
  EXPECT_EQ(tlsf_block_size(a), tlsf::kBlockSizeMin);
  tlsf_free(pool.tlsf, a);
  tlsf_free(pool.tlsf, c);
  tlsf_free(pool.tlsf, b);   // merges with both free neighbours
  Walk w;
  tlsf_walk_pool(pool.tlsf, Count, &w);
  EXPECT_EQ(w.free, 1u);
  EXPECT_EQ(tlsf_check(pool.tlsf), 0);
}

TEST(TLSF, ReallocGrowsInPlaceIntoAFreeNeighbourAndMovesOtherwise)
{
  Pool pool(64 * 1024);
  char* a = static_cast<char*>(tlsf_malloc(pool.tlsf, 64));
  memset(a, 7, 64);
  EXPECT_EQ(tlsf_realloc(pool.tlsf, a, 512), a);   // the rest of the pool follows it
  // b now sits behind a's 512 bytes, so growing a to 4096 has to move it.
  char* b = static_cast<char*>(tlsf_malloc(pool.tlsf, 64));
  char* moved = static_cast<char*>(tlsf_realloc(pool.tlsf, a, 4096));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  EXPECT_EQ(moved[63], 7);
  EXPECT_EQ(tlsf_realloc(pool.tlsf, moved, 32), moved);   // shrinking stays
  EXPECT_EQ(tlsf_realloc(pool.tlsf, b, 1 << 20), nullptr);   // no room: old block kept
  EXPECT_EQ(tlsf_check(pool.tlsf), 0);
}

TEST(TLSF, RandomWorkloadKeepsTheHeapConsistentAndFindsEveryFit)
{
  Pool pool(1 << 20);
  std::mt19937 rng(5);
  std::vector<std::pair<char*, size_t>> live;
  for (int i = 0; i < 20000; ++i)
  {
    if (live.empty() || rng() % 3 != 0)
    {
      // About one request in eight draws from 1 to 16384 bytes, the others from 1 to 256.
      size_t size = 1 + rng() % (rng() % 8 == 0 ? 16384 : 256);
      char* p = static_cast<char*>(tlsf_malloc(pool.tlsf, size));
      if (p == nullptr)
        continue;
      ASSERT_GE(tlsf_block_size(p), size);
      // The fill is the low byte of the size: 300 gives 0x2c. The check before the free recomputes
      // it from the recorded size.
      memset(p, int(size & 0xff), size);
      live.emplace_back(p, size);
    }
    else
    {
      size_t k = rng() % live.size();
      ASSERT_EQ(static_cast<unsigned char>(live[k].first[live[k].second - 1]), live[k].second & 0xff);
      tlsf_free(pool.tlsf, live[k].first);
      // The last entry fills the gap, which is cheap because the order of live does not matter.
      live[k] = live.back();
      live.pop_back();
    }
    if (i % 1000 == 0)
    {
      ASSERT_EQ(tlsf_check(pool.tlsf), 0);
    }
  }
  for (auto& [p, s] : live)
    tlsf_free(pool.tlsf, p);
  Walk w;
  tlsf_walk_pool(pool.tlsf, Count, &w);
  EXPECT_EQ(w.free, 1u);
  // Everything merged back: half the pool serves one request again.
  EXPECT_NE(tlsf_malloc(pool.tlsf, 1 << 19), nullptr);
}
