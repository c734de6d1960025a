#pragma once
// Remapper: the two-way map between the instance ids of objects stored in
// files and their place on disk, (file index, local id). An object keeps its
// id for the life of the process, also when its file is closed and opened
// again, so references held as ids stay valid across unloads.
//
// Ids are handed out positive and even (2, 4, 6, ...), the run-time ids being
// negative. A scene read as a whole takes one arithmetic block of ids instead
// of map entries: while a preallocated range is active for a file, local id l
// is base + 2 l and nothing is entered in the maps.
//
// Not locked: the persistent manager calls it under its main lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/dynamic_array.h"

// Hands out map nodes from one MemoryPool; anything bigger than a block
// (never asked for by node-based maps) comes from the pool's label.
template<class T>
class PoolNodeAllocator
{
public:
  typedef T value_type;
  typedef std::true_type propagate_on_container_move_assignment;
  typedef std::true_type propagate_on_container_swap;

  explicit PoolNodeAllocator(MemoryPool& pool) noexcept : m_Pool(&pool) {}
  template<class U>
  PoolNodeAllocator(const PoolNodeAllocator<U>& other) noexcept : m_Pool(other.GetPool()) {}

  T* allocate(size_t n)
  {
    if (FitsPool(n))
      return static_cast<T*>(m_Pool->Allocate());
    return static_cast<T*>(AllocateAlignedWithLabel(n * sizeof(T), alignof(T) > 4 ? alignof(T) : 4, kMemPoolAlloc,
                                                    kAllocateOptionNone, __FILE__, __LINE__));
  }
  void deallocate(T* p, size_t n) noexcept
  {
    if (FitsPool(n))
      m_Pool->Deallocate(p);
    else
      FreeWithLabel(p, kMemPoolAlloc);
  }

  MemoryPool* GetPool() const noexcept { return m_Pool; }
  template<class U>
  bool operator==(const PoolNodeAllocator<U>& other) const noexcept { return m_Pool == other.GetPool(); }

private:
  bool FitsPool(size_t n) const noexcept { return n == 1 && sizeof(T) <= m_Pool->GetBlockSize(); }

  MemoryPool* m_Pool;
};

// Where a file's object lives: the persistent manager's file index and the
// object's local id (path id) in that file.
struct SerializedObjectIdentifier
{
  int32_t serializedFileIndex;
  int32_t localIdentifierInFile;

  friend bool operator<(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
  {
    if (a.serializedFileIndex != b.serializedFileIndex)
      return a.serializedFileIndex < b.serializedFileIndex;
    return a.localIdentifierInFile < b.localIdentifierInFile;
  }
  friend bool operator==(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
  {
    return a.serializedFileIndex == b.serializedFileIndex && a.localIdentifierInFile == b.localIdentifierInFile;
  }
};

class Remapper
{
public:
  // Both maps take their nodes from one pool of 16384-byte blocks.
  static constexpr size_t kPoolNodeSize = 64;
  static constexpr size_t kPoolBubbleSize = 16384;

  Remapper();
  ~Remapper();
  Remapper(const Remapper&) = delete;
  Remapper& operator=(const Remapper&) = delete;

  // The id of the object; a new one (highest + 2) the first time. 0 for file
  // index -1, and for a new object once the positive ids are used up (the
  // first such refusal is logged).
  int32_t GetOrCreateInstanceId(int32_t fileIndex, int32_t localID);
  // False and (-1, 0) for an id that is neither mapped nor in the active range.
  bool InstanceIdToLocalId(int32_t instanceID, SerializedObjectIdentifier& out) const;
  bool IsMapped(int32_t instanceID) const;
  void Remove(int32_t instanceID);
  // Forgets every object of the file; their ids are appended to removed.
  void RemoveFileIndex(int32_t fileIndex, dynamic_array<int32_t>& removed);
  // Adds the ids of the file's objects that are live in the instance-id table.
  template<class Set>
  void CollectLoadedInstanceIds(int32_t fileIndex, Set& out) const
  {
    ForEachInFile(fileIndex, [&out](int32_t id) { out.insert(id); });
  }

  int32_t GetHighestInstanceId() const { return m_HighestInstanceID; }
  // Raises the counter so that later ids are above value.
  void ReserveInstanceIdsUpTo(int32_t value);

  // The block of a scene loaded as a whole: ids base .. base + 2 maxLocalID;
  // the counter moves past the block. False (nothing changed) when the block
  // would not fit in positive 32-bit ids.
  bool PreallocateIdRange(int32_t fileIndex, int32_t maxLocalID, int32_t* base);
  void ClearPreallocatedIdRange();
  bool IsInPreallocatedRange(int32_t instanceID) const
  {
    return m_PreallocatedFileIndex != -1 && instanceID >= m_PreallocatedBase && instanceID <= m_PreallocatedEnd;
  }

  size_t GetMappedCount() const { return m_InstanceIDToSerializedObject.size(); }

private:
  typedef std::map<SerializedObjectIdentifier, int32_t, std::less<SerializedObjectIdentifier>,
                   PoolNodeAllocator<std::pair<const SerializedObjectIdentifier, int32_t>>>
    SerializedObjectToInstanceIdMap;
  typedef std::map<int32_t, SerializedObjectIdentifier, std::less<int32_t>,
                   PoolNodeAllocator<std::pair<const int32_t, SerializedObjectIdentifier>>>
    InstanceIdToSerializedObjectMap;

  // Calls f with the id of every live object of the file.
  template<class F>
  void ForEachInFile(int32_t fileIndex, F f) const;

  MemoryPool m_Pool;
  SerializedObjectToInstanceIdMap m_SerializedObjectToInstanceID;
  InstanceIdToSerializedObjectMap m_InstanceIDToSerializedObject;
  int32_t m_HighestInstanceID;
  int32_t m_PreallocatedBase;
  int32_t m_PreallocatedEnd;
  int32_t m_PreallocatedFileIndex;
  bool m_ReportedExhausted;
};

// Whether the instance-id table holds a live object with this id.
bool IsInstanceIdLive(int32_t instanceID);

template<class F>
void Remapper::ForEachInFile(int32_t fileIndex, F f) const
{
  const SerializedObjectIdentifier first{fileIndex, INT32_MIN};
  for (auto i = m_SerializedObjectToInstanceID.lower_bound(first);
       i != m_SerializedObjectToInstanceID.end() && i->first.serializedFileIndex == fileIndex; ++i)
  {
    if (IsInstanceIdLive(i->second))
      f(i->second);
  }
}
