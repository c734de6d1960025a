#pragma once
// InstanceIdMap: the process-wide open-addressing table from instance id to
// live object. Every pointer and lazy reference of the engine resolves through
// it, so the lookup path is inline, takes no lock and never allocates.
//
// Keys -1 (empty) and -2 (deleted) mark free buckets; no id source produces
// them. Erasing leaves a deleted marker that a later insert reuses; the table
// grows when more than half of its buckets are in use and shrinks (on the next
// insert after an erase) when fewer than a fifth hold live entries.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include "Runtime/Allocator/MemoryLabels.h"

class Object;

struct InstanceIdEntry
{
  int32_t first;     // instance id
  Object* second;    // the live object
};

class InstanceIdMap
{
public:
  static constexpr int32_t kEmptyKey = -1;
  static constexpr int32_t kDeletedKey = -2;
  static constexpr uint32_t kMinBuckets = 32;
  static constexpr uint32_t kDefaultBuckets = 131072;

  class iterator
  {
  public:
    iterator(const InstanceIdMap* map, InstanceIdEntry* pos) : m_Map(map), m_Pos(pos) {}
    InstanceIdEntry& operator*() const { return *m_Pos; }
    InstanceIdEntry* operator->() const { return m_Pos; }
    iterator& operator++() { ++m_Pos; m_Map->SkipEmptyAndDeleted(*this); return *this; }
    bool operator==(const iterator& o) const { return m_Pos == o.m_Pos; }
    bool operator!=(const iterator& o) const { return m_Pos != o.m_Pos; }
  private:
    friend class InstanceIdMap;
    const InstanceIdMap* m_Map;
    InstanceIdEntry* m_Pos;
  };

  explicit InstanceIdMap(uint32_t wantedBuckets = kDefaultBuckets);
  ~InstanceIdMap();
  InstanceIdMap(const InstanceIdMap&) = delete;
  InstanceIdMap& operator=(const InstanceIdMap&) = delete;

  // The 32-bit integer hash of Robert Jenkins, modulo 2^32, logical shifts.
  static uint32_t Hash(int32_t id)
  {
    uint32_t h = static_cast<uint32_t>(id);
    h = (h + 0x7ed55d16u) + (h << 12);
    h = (h ^ 0xc761c23cu) ^ (h >> 19);
    h = (h + 0x165667b1u) + (h << 5);
    h = (h + 0xd3a2646cu) ^ (h << 9);
    h = (h + 0xfd7046c5u) + (h << 3);
    h = (h ^ 0xb55a4f09u) ^ (h >> 16);
    return h;
  }

  // (bucket holding the id or -1, bucket an insert would use or -1).
  std::pair<int32_t, int32_t> FindPosition(int32_t id) const
  {
    const uint32_t mask = m_BucketCount - 1;
    const bool skipDeleted = m_UseDeleted && m_DeletedCount > 0;
    uint32_t bucket = Hash(id) & mask;
    int32_t firstDeleted = -1;
    for (uint32_t probe = 1;; ++probe)
    {
      const int32_t key = m_Buckets[bucket].first;
      if (key == m_EmptyEntry.first)
        return std::make_pair(-1, firstDeleted != -1 ? firstDeleted : static_cast<int32_t>(bucket));
      if (skipDeleted && key == m_DeletedEntry.first)
      {
        if (firstDeleted == -1)
          firstDeleted = static_cast<int32_t>(bucket);
      }
      else if (key == id)
        return std::make_pair(static_cast<int32_t>(bucket), -1);
      bucket = (bucket + probe) & mask;
    }
  }

  // The object stored under id, or null. The engine's hot lookup: the same
  // probe sequence as FindPosition without tracking a free bucket, walked
  // over the tag bytes (a sixteenth of the buckets' size, mostly in cache):
  // a bucket is read only when its tag matches the id's, so a miss usually
  // ends without touching the buckets at all. Marker keys have no tag of
  // their own, so asking for one yields null, as its bucket would.
  //
  // The first probe is tested on its own, so that on a hit the bucket is
  // read while its tag still loads (the branch is predicted). Past it, the
  // first four probes (offsets 0, 1, 3 and 6) lie in one 8-byte word of
  // tags: it is read once and its matching and empty bytes are found without
  // branches, so a miss takes no branch whose outcome varies.
  //
  // Lookups that miss the cache overlap only as far as the processor's window
  // holds them, so every instruction on the hit path counts: a table without
  // live entries needs no test of its own (its tags are empty or deleted, and
  // at least half of them empty, so the walk ends with null).
  __attribute__((always_inline)) Object* FindObject(int32_t id) const
  {
    const uint32_t mask = m_BucketCount - 1;
    const uint32_t h = Hash(id);
    const uint8_t tag = TagOf(h);
    uint32_t bucket = h & mask;
    if (m_Tags[bucket] == tag)
    {
      const InstanceIdEntry& entry = m_Buckets[bucket];
      if (entry.first == id)
        return entry.second;
    }
    uint32_t probe = 1;
    if (bucket + 8 <= m_BucketCount)
    {
      constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
      // The high bit of the bytes of the first four probes; matches in the
      // first were looked at above.
      constexpr uint64_t kProbeBytes = 0x0080000080008080ull;
      constexpr uint64_t kLaterProbeBytes = 0x0080000080008000ull;
      uint64_t word;
      std::memcpy(&word, m_Tags + bucket, sizeof(word));
      const uint64_t same = word ^ (uint64_t(tag) * 0x0101010101010101ull);
      // Exact per-byte zero tests: no carry crosses a byte.
      const uint64_t empty = ~(((word & kLow7) + kLow7) | word | kLow7) & kProbeBytes;
      uint64_t stops = (~(((same & kLow7) + kLow7) | same | kLow7) & kLaterProbeBytes) | empty;
      while (stops != 0)
      {
        const uint64_t bit = stops & (0 - stops);
        if ((empty & bit) != 0)
          return nullptr;
        const InstanceIdEntry& entry = m_Buckets[bucket + uint32_t(__builtin_ctzll(bit) >> 3)];
        if (entry.first == id)
          return entry.second;
        stops &= stops - 1;
      }
      bucket = (bucket + 6 + 4) & mask;
      probe = 5;
    }
    return FindObjectFrom(id, tag, bucket, probe);
  }

  iterator Find(int32_t id);
  // Makes room first, so an insert always finds a free bucket. An id already
  // present keeps its object: the existing entry comes back with false.
  // The marker keys -1 and -2 are refused (end, false).
  std::pair<iterator, bool> Insert(int32_t id, Object* object);
  // 1 when erased, 0 when absent.
  uint32_t Erase(int32_t id);

  iterator begin();
  iterator end() { return iterator(this, m_Buckets + m_BucketCount); }
  void SkipEmptyAndDeleted(iterator& it) const;

  // Live entries.
  uint32_t size() const { return m_ElementCount - m_DeletedCount; }
  bool empty() const { return size() == 0; }
  uint32_t GetBucketCount() const { return m_BucketCount; }
  // Buckets not empty: live entries plus deleted markers.
  uint32_t GetElementCount() const { return m_ElementCount; }
  uint32_t GetDeletedCount() const { return m_DeletedCount; }
  uint32_t GetShrinkThreshold() const { return m_ShrinkThreshold; }
  uint32_t GetEnlargeThreshold() const { return m_EnlargeThreshold; }
  const InstanceIdEntry& GetBucket(uint32_t index) const { return m_Buckets[index]; }

  // The room check run before every insert (delta new entries).
  void MakeRoom(uint32_t delta, uint32_t wantedBuckets = 0);

private:
  // One byte per bucket beside the buckets: 0 empty, 1 deleted marker, else
  // seven bits of the key's hash (above the bits that pick a bucket in any
  // table below 2^25 buckets) with the top bit set.
  static constexpr uint8_t kTagEmpty = 0;
  static constexpr uint8_t kTagDeleted = 1;
  static uint8_t TagOf(uint32_t hash) { return uint8_t((hash >> 25) | 0x80u); }
  void SetBucket(uint32_t index, const InstanceIdEntry& e);

  bool IsFree(const InstanceIdEntry& e) const
  {
    return e.first == m_EmptyEntry.first || (m_UseDeleted && m_DeletedCount > 0 && e.first == m_DeletedEntry.first);
  }
  // The rest of the probe walk from the given bucket and step: rarely
  // reached, so kept out of the inline lookup.
  __attribute__((noinline)) Object* FindObjectFrom(int32_t id, uint8_t tag, uint32_t bucket, uint32_t probe) const;
  void ShrinkCheck();
  void Rebuild(uint32_t bucketCount);
  void SetThresholds();

  uint32_t m_DeletedCount;
  bool m_UseDeleted;
  bool m_UseEmpty;
  InstanceIdEntry m_DeletedEntry;
  InstanceIdEntry m_EmptyEntry;
  InstanceIdEntry* m_Buckets;
  uint8_t* m_Tags;
  uint32_t m_BucketCount;
  uint32_t m_ElementCount;
  uint32_t m_ShrinkThreshold;
  uint32_t m_EnlargeThreshold;
  bool m_ConsiderShrink;
  MemLabelId m_Label;
};
