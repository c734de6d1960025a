#pragma once
// RenderBufferManager: the pool of temporary render textures that image
// effects, shadows, cameras and scripts borrow for part of a frame. A request
// takes the oldest free texture of exactly its description or makes a new
// one ("TempBuffer %d"); a texture given back waits in the free list, and
// once per frame the textures free for more than 15 frames are destroyed.
//
// Textures are held by instance id, never by pointer: one destroyed
// elsewhere is simply not found again. Giving back a texture the pool did not
// hand out is logged and changes nothing. Free-list and taken-set nodes come
// from two fixed-size pools of their own. Main thread only.

#include <cstdint>
#include <memory>
#include <set>
#include "Runtime/Utilities/MemoryPool.h"

class RenderTexture;

// Read-write modes of a request.
enum RenderTextureReadWrite : int32_t
{
  kRTReadWriteDefault = 0,  // sRGB in the linear colour space
  kRTReadWriteLinear = 1,
  kRTReadWriteSRGB = 2
};

// Hands single nodes out of a pool made, on first use, with the node's own
// size; larger requests go to the heap.
template<class T>
class RenderBufferNodeAllocator
{
public:
  typedef T value_type;

  explicit RenderBufferNodeAllocator(std::unique_ptr<MemoryPool>* pool) : m_Pool(pool) {}
  template<class U>
  RenderBufferNodeAllocator(const RenderBufferNodeAllocator<U>& other) : m_Pool(other.m_Pool)
  {
  }

  T* allocate(size_t n);
  void deallocate(T* p, size_t n) noexcept;

  template<class U>
  bool operator==(const RenderBufferNodeAllocator<U>& other) const
  {
    return m_Pool == other.m_Pool;
  }

  std::unique_ptr<MemoryPool>* m_Pool;
};

class RenderBufferManager
{
public:
  RenderBufferManager();
  ~RenderBufferManager();
  RenderBufferManager(const RenderBufferManager&) = delete;
  RenderBufferManager& operator=(const RenderBufferManager&) = delete;

  // Width or height -1 takes the current camera's pixel size; null when
  // there is none, and for a cube map that is not a square power of two.
  RenderTexture* GetTempBuffer(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat, bool cubemap,
                               bool discardContents, int32_t readWrite);
  void ReleaseTempBuffer(RenderTexture* texture);
  // Once per frame.
  void GarbageCollect();
  // Destroys every pooled texture, taken or free.
  void Cleanup();

  size_t GetFreeCount() const { return m_FreeCount; }
  size_t GetTakenCount() const { return m_TakenTextures.size(); }

private:
  struct FreeEntry
  {
    FreeEntry* prev;
    FreeEntry* next;
    int32_t frame;
    int32_t instanceID;
  };

  void Unlink(FreeEntry* entry);
  void DestroyTexture(int32_t instanceID);

  std::unique_ptr<MemoryPool> m_FreeNodePool;
  std::unique_ptr<MemoryPool> m_TakenNodePool;
  // Oldest first.
  FreeEntry* m_FreeHead = nullptr;
  FreeEntry* m_FreeTail = nullptr;
  size_t m_FreeCount = 0;
  std::set<int32_t, std::less<int32_t>, RenderBufferNodeAllocator<int32_t>> m_TakenTextures;
  int32_t m_TempBufferCounter = 0;
  int32_t m_CurrentFrame = 0;
};

// The one pool, made by start-up and destroyed at shut-down.
void InitializeRenderBufferManager();
void CleanupRenderBufferManager();
RenderBufferManager& GetRenderBufferManager();
RenderBufferManager* GetRenderBufferManagerPtr();
