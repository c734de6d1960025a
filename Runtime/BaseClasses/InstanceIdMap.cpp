/*
 * Maps instance ids to object pointers in an open-addressed hash table. Two parallel arrays hold
 * the data: the buckets carry id and pointer, and one tag byte per bucket lets a lookup pass most
 * mismatches without reading the bucket. Erasing leaves a deleted marker and only requests a
 * shrink; the next insert carries it out, or grows the table, before it picks a bucket. Either way
 * the table is rebuilt into new arrays, which drops the markers and invalidates iterators.
 */
#include "Runtime/BaseClasses/InstanceIdMap.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/HashTable.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <cstdlib>
#include <sys/mman.h>

namespace
{
// Lookups land on random buckets: in a large table nearly each one would
// miss the address-translation cache with small pages. Asked before the
// buckets are first written, so the pages are made large from the start;
// only whole large pages inside the block qualify, and a refusal changes nothing.
void AdviseHugePages(void* memory, size_t bytes)
{
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  const uintptr_t begin = AlignUp(reinterpret_cast<uintptr_t>(memory), kHugePage);
  // Start rounds up and end rounds down to 2 MiB. A 4 MiB block at 3 MiB gives 4 to 6 MiB, while a
  // 2 MiB block at 1 MiB gives an empty range and no call.
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kHugePage - 1);
  if (end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

InstanceIdEntry* AllocateBuckets(uint32_t count, const InstanceIdEntry& empty, MemLabelId label)
{
  const size_t bytes = sizeof(InstanceIdEntry) * count;
  InstanceIdEntry* buckets = static_cast<InstanceIdEntry*>(
    AllocateAlignedWithLabel(bytes, alignof(InstanceIdEntry), label, kAllocateOptionNone, __FILE__, __LINE__));
  AdviseHugePages(buckets, bytes);
  for (uint32_t i = 0; i < count; ++i)
    buckets[i] = empty;
  return buckets;
}

// The tags live on the system heap, not under the table's label: the
// label's statistics count the buckets alone, as they always have.
uint8_t* AllocateTags(uint32_t count)
{
  // The zeroed bytes must read as kTagEmpty, since nothing else marks the new buckets empty.
  void* tags = calloc(count, 1);
  if (tags == nullptr)
  {
    OutOfMemoryError(count, 1, kMemSTL, __LINE__, __FILE__);
    abort();
  }
  return static_cast<uint8_t*>(tags);
}
}

InstanceIdMap::InstanceIdMap(uint32_t wantedBuckets)
  : m_DeletedCount(0), m_UseDeleted(false), m_UseEmpty(false), m_DeletedEntry{0, nullptr}, m_EmptyEntry{0, nullptr},
    m_Buckets(nullptr), m_Tags(nullptr), m_BucketCount(static_cast<uint32_t>(HashTableMinBuckets(wantedBuckets, 0))), m_ElementCount(0),
    m_ShrinkThreshold(0), m_EnlargeThreshold(0), m_ConsiderShrink(false), m_Label(kMemSTL)
{
  SetThresholds();
  // Setting the empty key allocates the buckets; setting the deleted key
  // enables erasing.
  m_UseEmpty = true;
  // Must be set before the allocation, which copies this entry into every bucket.
  m_EmptyEntry = InstanceIdEntry{kEmptyKey, nullptr};
  m_Buckets = AllocateBuckets(m_BucketCount, m_EmptyEntry, m_Label);
  m_Tags = AllocateTags(m_BucketCount);
  m_UseDeleted = true;
  m_DeletedEntry = InstanceIdEntry{kDeletedKey, nullptr};
}

InstanceIdMap::~InstanceIdMap()
{
  FreeWithLabel(m_Buckets, m_Label);
  free(m_Tags);
}

// Writes bucket and tag together, as lookups trust the tag. Only for live and deleted entries:
// there is no case for an empty one.
void InstanceIdMap::SetBucket(uint32_t index, const InstanceIdEntry& e)
{
  m_Buckets[index] = e;
  m_Tags[index] = e.first == m_DeletedEntry.first ? kTagDeleted : TagOf(Hash(e.first));
}

void InstanceIdMap::SetThresholds()
{
  // Truncated products, as the sizing rule defines them.
  m_EnlargeThreshold = static_cast<uint32_t>(m_BucketCount * 0.5);
  // With 64 buckets the table enlarges above 32 entries and shrinks below 12 (12.8 truncated).
  m_ShrinkThreshold = static_cast<uint32_t>(m_BucketCount * 0.2);
}

// Continues a probe from the given bucket and step. Steps grow by one, so bucket 5 with probe 1
// visits 5, 6, 8, 11. Deleted tags are passed over; only an empty one ends a miss, so the table
// must keep an empty bucket.
Object* InstanceIdMap::FindObjectFrom(int32_t id, uint8_t tag, uint32_t bucket, uint32_t probe) const
{
  const uint32_t mask = m_BucketCount - 1;
  for (;; ++probe)
  {
    const uint8_t t = m_Tags[bucket];
    if (t == tag)
    {
      const InstanceIdEntry& entry = m_Buckets[bucket];
      // Different ids can share a tag, so the id decides.
      if (entry.first == id)
        return entry.second;
    }
    else if (t == kTagEmpty)
      return nullptr;
    bucket = (bucket + probe) & mask;
  }
}

InstanceIdMap::iterator InstanceIdMap::Find(int32_t id)
{
  // m_ElementCount includes deleted markers, so equal counts mean no live entry.
  if (m_ElementCount == m_DeletedCount)
    return end();
  const int32_t bucket = FindPosition(id).first;
  return bucket == -1 ? end() : iterator(this, m_Buckets + bucket);
}

// The two reserved keys are refused with end(). An id already present keeps its old object and
// returns false.
std::pair<InstanceIdMap::iterator, bool> InstanceIdMap::Insert(int32_t id, Object* object)
{
  if (id == m_EmptyEntry.first || id == m_DeletedEntry.first)
    return std::make_pair(end(), false);
  // Has to precede FindPosition, because a rebuild would make the position stale.
  MakeRoom(1);
  const std::pair<int32_t, int32_t> pos = FindPosition(id);
  if (pos.first != -1)
    return std::make_pair(iterator(this, m_Buckets + pos.first), false);
  InstanceIdEntry& bucket = m_Buckets[pos.second];
  // A reused marker is already in m_ElementCount, so only the deleted count changes.
  if (m_UseDeleted && m_DeletedCount > 0 && bucket.first == m_DeletedEntry.first)
    --m_DeletedCount;
  else
    ++m_ElementCount;
  SetBucket(static_cast<uint32_t>(pos.second), InstanceIdEntry{id, object});
  return std::make_pair(iterator(this, &bucket), true);
}

uint32_t InstanceIdMap::Erase(int32_t id)
{
  iterator it = Find(id);
  if (it == end())
    return 0;
  // A marker, not an empty bucket: emptying it would cut the probe path to entries placed beyond
  // it.
  SetBucket(static_cast<uint32_t>(it.m_Pos - m_Buckets), m_DeletedEntry);
  ++m_DeletedCount;
  m_ConsiderShrink = true;
  return 1;
}

InstanceIdMap::iterator InstanceIdMap::begin()
{
  iterator it(this, m_Buckets);
  SkipEmptyAndDeleted(it);
  return it;
}

void InstanceIdMap::SkipEmptyAndDeleted(iterator& it) const
{
  InstanceIdEntry* const last = m_Buckets + m_BucketCount;
  while (it.m_Pos != last && IsFree(*it.m_Pos))
    ++it.m_Pos;
}

void InstanceIdMap::MakeRoom(uint32_t delta, uint32_t wantedBuckets)
{
  if (m_ConsiderShrink)
    ShrinkCheck();
  if (m_BucketCount > wantedBuckets && m_ElementCount + delta <= m_EnlargeThreshold)
    return;
  // Markers count here because they lengthen probes too. With 64 buckets, 32 entries of which 20
  // are deleted, and one to add, 33 exceeds the limit of 32, but a rebuild is sized for 13.
  const size_t needed = HashTableMinBuckets(wantedBuckets, m_ElementCount + delta);
  if (needed <= m_BucketCount)
    return;
  // Deleted markers vanish in the rebuild, so size for the live entries.
  Rebuild(static_cast<uint32_t>(HashTableMinBuckets(wantedBuckets, m_ElementCount - m_DeletedCount + delta)));
}

void InstanceIdMap::ShrinkCheck()
{
  const uint32_t live = m_ElementCount - m_DeletedCount;
  if (live < m_ShrinkThreshold && m_BucketCount > kMinBuckets)
  {
    uint32_t size = m_BucketCount / 2;
    // With 256 buckets and 20 live entries, 128 is still too large (20 < 25.6) and 64 is kept (20
    // >= 12.8), if kMinBuckets allows it.
    while (size > kMinBuckets && live < size * 0.2)
      size /= 2;
    Rebuild(size);
  }
  m_ConsiderShrink = false;
}

void InstanceIdMap::Rebuild(uint32_t bucketCount)
{
  InstanceIdEntry* const old = m_Buckets;
  const uint32_t oldCount = m_BucketCount;
  const bool skipDeleted = m_UseDeleted && m_DeletedCount > 0;

  uint8_t* const oldTags = m_Tags;
  m_Buckets = AllocateBuckets(bucketCount, m_EmptyEntry, m_Label);
  m_Tags = AllocateTags(bucketCount);
  m_BucketCount = bucketCount;
  const uint32_t mask = bucketCount - 1;
  uint32_t live = 0;
  for (uint32_t i = 0; i < oldCount; ++i)
  {
    const InstanceIdEntry& e = old[i];
    if (e.first == m_EmptyEntry.first || (skipDeleted && e.first == m_DeletedEntry.first))
      continue;
    uint32_t bucket = Hash(e.first) & mask;
    // Ids are unique and the new table has no markers, so the first empty bucket will do without
    // comparing keys.
    for (uint32_t probe = 1; m_Buckets[bucket].first != m_EmptyEntry.first; ++probe)
      bucket = (bucket + probe) & mask;
    SetBucket(bucket, e);
    ++live;
  }
  m_ElementCount = live;
  m_DeletedCount = 0;
  SetThresholds();
  m_ConsiderShrink = false;
  // Freed last, as the loop copies entries out of the old buckets.
  FreeWithLabel(old, m_Label);
  free(oldTags);
}
