#include "Runtime/Utilities/MemoryPool.h"
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Free blocks hold the next free block's address in their first bytes. Blocks
// may sit at any byte offset, so the link is copied rather than dereferenced.
void* ReadLink(void* block)
{
  void* next;
  memcpy(&next, block, sizeof(next));
  return next;
}

void WriteLink(void* block, void* next)
{
  memcpy(block, &next, sizeof(next));
}
}

MemoryPool::MemoryPool(bool, const char* name, size_t blockSize, size_t bubbleSize, MemLabelId label)
  : m_BlockSize(blockSize < sizeof(void*) ? sizeof(void*) : blockSize),
    m_BubbleSize(bubbleSize),
    m_BlocksPerBubble(0),
    m_Bubbles(label),
    m_FreeHead(nullptr),
    m_AllowGrowth(true),
    m_Label(label),
    m_Name(name)
{
  m_BlocksPerBubble = m_BubbleSize / m_BlockSize;
}

MemoryPool::~MemoryPool()
{
  DeallocateAll();
}

void* MemoryPool::Allocate(size_t size)
{
  if (size > m_BlockSize)
  {
    ErrorString(FormatString("requested larger amount than block size! requested: %d, blocksize: %d", int(size),
                             int(m_BlockSize)).c_str());
    return nullptr;
  }
  if (m_FreeHead == nullptr)
    AllocNewBubble();
  if (m_FreeHead == nullptr)
    return nullptr;
  void* block = m_FreeHead;
  m_FreeHead = ReadLink(block);
  ++m_AllocatedCount;
  return block;
}

void MemoryPool::AllocNewBubble()
{
  if (m_AllowGrowth && m_BlocksPerBubble != 0)
  {
    char* bubble = static_cast<char*>(AllocateAlignedWithLabel(m_BubbleSize, kDefaultMemoryAlignment, m_Label,
                                                               kAllocateOptionNone, __FILE__, __LINE__));
    if (bubble != nullptr)
    {
      m_Bubbles.push_back(bubble);
      // Thread the blocks in address order; the last one points at the old head.
      for (size_t i = 0; i + 1 < m_BlocksPerBubble; ++i)
        WriteLink(bubble + i * m_BlockSize, bubble + (i + 1) * m_BlockSize);
      WriteLink(bubble + (m_BlocksPerBubble - 1) * m_BlockSize, m_FreeHead);
      m_FreeHead = bubble;
    }
  }
  if (m_FreeHead == nullptr)
    ErrorString("out of memory!");
}

void MemoryPool::Deallocate(void* block)
{
  if (block == nullptr)
    return;
  WriteLink(block, m_FreeHead);
  m_FreeHead = block;
  --m_AllocatedCount;
}

void MemoryPool::DeallocateAll()
{
  for (void* bubble : m_Bubbles)
    FreeWithLabel(bubble, m_Label);
  m_Bubbles.clear_dealloc();
  m_FreeHead = nullptr;
  m_AllocatedCount = 0;
}

MemoryPool& GetListNodeMemoryPool()
{
  // Never destroyed: containers released by exit-time destructors may still return nodes.
  static MemoryPool* pool = new MemoryPool(false, "mempoolalloc", kListNodeBlockSize, 0x8000, kMemPoolAlloc);
  return *pool;
}
