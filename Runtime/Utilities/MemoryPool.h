#pragma once
// MemoryPool: hands out blocks of one fixed size, carved from larger blocks
// ("bubbles") taken under the pool's label. Freed blocks go onto a free list
// threaded through the blocks themselves. The pool takes no lock.

#include <cstddef>
#include <cstdint>
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Utilities/dynamic_array.h"

class MemoryPool
{
public:
  // The thread-safety flag and the name are kept for reports only; the pool
  // never locks. A block must hold the free-list link, so it is at least
  // pointer-sized.
  MemoryPool(bool threadSafe, const char* name, size_t blockSize, size_t bubbleSize, MemLabelId label = kMemPoolAlloc);
  ~MemoryPool();
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  // Null (and an error) for a size above the block size or when no bubble can be had.
  void* Allocate(size_t size);
  void* Allocate() { return Allocate(m_BlockSize); }
  // Null is ignored. The block must come from this pool.
  void Deallocate(void* block);
  // Frees every bubble; blocks handed out become invalid.
  void DeallocateAll();

  // When off, the pool serves only the bubbles it already has.
  void SetAllowGrowth(bool allow) { m_AllowGrowth = allow; }

  size_t GetBlockSize() const { return m_BlockSize; }
  size_t GetBubbleSize() const { return m_BubbleSize; }
  size_t GetBlocksPerBubble() const { return m_BlocksPerBubble; }
  size_t GetBubbleCount() const { return m_Bubbles.size(); }
  // Blocks handed out and not yet given back.
  size_t GetAllocatedCount() const { return m_AllocatedCount; }
  const char* GetName() const { return m_Name; }
  MemLabelId GetLabel() const { return m_Label; }

private:
  void AllocNewBubble();

  size_t m_BlockSize;
  size_t m_BubbleSize;
  size_t m_BlocksPerBubble;
  dynamic_array<void*> m_Bubbles;
  void* m_FreeHead;
  size_t m_AllocatedCount = 0;
  bool m_AllowGrowth;
  MemLabelId m_Label;
  const char* m_Name;
};

// Block size of the shared list-node pool: two links and three words of payload.
inline constexpr size_t kListNodeBlockSize = (2 * sizeof(void*) + 12 + sizeof(void*) - 1) & ~(sizeof(void*) - 1);

// The process-wide pool ("mempoolalloc") that node-based containers take
// their nodes from. Created on first use, without a lock: the first use is
// on the main thread before any worker starts.
MemoryPool& GetListNodeMemoryPool();
