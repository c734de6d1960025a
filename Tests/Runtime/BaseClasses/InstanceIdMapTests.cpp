/*
 * Tests InstanceIdMap, a hash table from instance ids to object pointers, through its public
 * calls. Erasing leaves a deleted marker in the bucket, and markers go on counting as elements
 * until an insert reuses the bucket or rehashes the table. The tests cover probing past markers,
 * growing past half full, shrinking on the insert after a mass erase, and tables that hold nothing
 * but markers. A long random run compares the map with a std::unordered_map.
 */
#include <gtest/gtest.h>
#include <random>
#include <unordered_map>
#include "Runtime/BaseClasses/InstanceIdMap.h"

namespace
{
// The table never dereferences its values, so distinct fake addresses do.
Object* FakeObject(int32_t id)
{
  // The unsigned cast keeps negative ids from being sign-extended. Adding 16 keeps id 0 away from
  // null, which FindObject returns for a missing id: 0 gives 16, 1 gives 32.
  return reinterpret_cast<Object*>(static_cast<uintptr_t>(static_cast<uint32_t>(id)) * 16u + 16u);
}

// An id other than `id` that hashes to the same bucket of a table this size.
int32_t CollidingId(int32_t id, uint32_t bucketCount)
{
  // Masking works as a modulo only while bucketCount is a power of two. Candidates rise in steps
  // of two, so an even id gets an even partner, and chained calls give distinct ids.
  const uint32_t bucket = InstanceIdMap::Hash(id) & (bucketCount - 1);
  for (int32_t candidate = id + 2;; candidate += 2)
  {
    if ((InstanceIdMap::Hash(candidate) & (bucketCount - 1)) == bucket)
      return candidate;
  }
}
}

TEST(InstanceIdMap, StartsWith131072BucketsAndThresholdsFromThem)
{
  InstanceIdMap map;
  EXPECT_EQ(131072u, map.GetBucketCount());
  EXPECT_EQ(65536u, map.GetEnlargeThreshold());
  // Half of 131072 is 65536; a fifth is 26214.4, cut to 26214.
  EXPECT_EQ(26214u, map.GetShrinkThreshold());
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_EQ(nullptr, map.FindObject(0));
}

TEST(InstanceIdMap, InsertingAPresentIdKeepsTheOldObject)
{
  InstanceIdMap map(32);
  EXPECT_TRUE(map.Insert(-12, FakeObject(1)).second);
  std::pair<InstanceIdMap::iterator, bool> again = map.Insert(-12, FakeObject(2));
  EXPECT_FALSE(again.second);
  EXPECT_EQ(FakeObject(1), again.first->second);
  EXPECT_EQ(FakeObject(1), map.FindObject(-12));
  EXPECT_EQ(1u, map.size());
}

TEST(InstanceIdMap, MarkerKeysAreRefused)
{
  InstanceIdMap map(32);
  // A bucket's key also tells whether it is empty or deleted, so an entry stored under a marker
  // key could not be told from a free bucket.
  EXPECT_FALSE(map.Insert(InstanceIdMap::kEmptyKey, FakeObject(1)).second);
  EXPECT_FALSE(map.Insert(InstanceIdMap::kDeletedKey, FakeObject(1)).second);
  EXPECT_EQ(0u, map.size());
}

TEST(InstanceIdMap, ErasedBucketHoldsDeletedMarkerAndIsReusedByTheNextProbe)
{
  InstanceIdMap map(32);
  const int32_t a = 2;
  const int32_t b = CollidingId(a, 32);
  const uint32_t bucket = InstanceIdMap::Hash(a) & 31;
  map.Insert(a, FakeObject(a));
  EXPECT_EQ(1u, map.Erase(a));
  EXPECT_EQ(0u, map.Erase(a));
  EXPECT_EQ(InstanceIdMap::kDeletedKey, map.GetBucket(bucket).first);
  EXPECT_EQ(1u, map.GetDeletedCount());
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_EQ(nullptr, map.FindObject(a));

  map.Insert(b, FakeObject(b));
  // b starts probing at the bucket a left, takes over the marker and so brings the deleted count
  // back to 0.
  EXPECT_EQ(b, map.GetBucket(bucket).first);
  EXPECT_EQ(0u, map.GetDeletedCount());
  EXPECT_EQ(1u, map.GetElementCount());

  // A colliding key behind a deleted marker is still found.
  const int32_t c = CollidingId(b, 32);
  map.Insert(c, FakeObject(c));
  map.Erase(b);
  EXPECT_EQ(FakeObject(c), map.FindObject(c));
  int visited = 0;
  for (InstanceIdMap::iterator it = map.begin(); it != map.end(); ++it, ++visited)
    EXPECT_EQ(c, it->first);
  EXPECT_EQ(1, visited);
}

TEST(InstanceIdMap, GrowsOnTheInsertThatPassesHalfFull)
{
  InstanceIdMap map(32);
  for (int32_t i = 1; i <= 16; ++i)
    map.Insert(-10 - 2 * i, FakeObject(i));
  EXPECT_EQ(32u, map.GetBucketCount());
  // 16 entries are exactly half of 32 and still fit; the 17th passes the threshold and doubles the
  // table.
  map.Insert(-10 - 2 * 17, FakeObject(17));
  EXPECT_EQ(64u, map.GetBucketCount());
  for (int32_t i = 1; i <= 17; ++i)
    EXPECT_EQ(FakeObject(i), map.FindObject(-10 - 2 * i));
}

TEST(InstanceIdMap, MassInsertAndDeleteGrowsThenShrinksOnTheNextInsert)
{
  struct Case { int32_t inserted; uint32_t bucketsAfterInsert; };
  const Case cases[] = {{60000, 131072u}, {200000, 524288u}};
  for (const Case& c : cases)
  {
    InstanceIdMap map;
    for (int32_t i = 1; i <= c.inserted; ++i)
      map.Insert(2 * i, FakeObject(i));
    // 60000 stays below the first threshold of 65536. 200000 passes 65536 and then 131072,
    // doubling twice to 524288, whose threshold of 262144 is not reached.
    EXPECT_EQ(c.bucketsAfterInsert, map.GetBucketCount());
    for (int32_t i = 101; i <= c.inserted; ++i)
      ASSERT_EQ(1u, map.Erase(2 * i));
    // Erasing alone never rehashes: lookups keep working over the markers.
    EXPECT_EQ(c.bucketsAfterInsert, map.GetBucketCount());
    EXPECT_EQ(FakeObject(100), map.FindObject(200));

    map.Insert(-12, FakeObject(-12));
    // The insert rehashes for the live entries alone. 101 entries exceed half of 128 but not half
    // of 256.
    EXPECT_EQ(256u, map.GetBucketCount());
    EXPECT_EQ(101u, map.size());
    EXPECT_EQ(0u, map.GetDeletedCount());
    for (int32_t i = 1; i <= 100; ++i)
      ASSERT_EQ(FakeObject(i), map.FindObject(2 * i));
    EXPECT_EQ(nullptr, map.FindObject(202));
  }
}

TEST(InstanceIdMap, RandomisedAgainstAModel)
{
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int32_t> pickId(-40000, 40000);
  std::uniform_int_distribution<int> pickOp(0, 99);
  InstanceIdMap map(32);
  std::unordered_map<int32_t, Object*> model;

  for (int round = 0; round < 200000; ++round)
  {
    const int32_t id = pickId(rng) & ~1;
    if (id == 0 || id == InstanceIdMap::kDeletedKey)
      continue;
    // Phases of mostly inserting and mostly erasing, so the table both grows and shrinks.
    const int insertShare = (round / 20000) % 2 == 0 ? 70 : 25;
    if (pickOp(rng) < insertShare)
    {
      // The value depends on the round, so an insert that wrongly replaced a present id's object
      // would show up in a later lookup.
      const bool inserted = map.Insert(id, FakeObject(round)).second;
      ASSERT_EQ(inserted, model.emplace(id, FakeObject(round)).second);
    }
    else
      ASSERT_EQ(model.erase(id), map.Erase(id));

    // Not filtered like id above: a 0 or a marker key may come up, and since the model never holds
    // those, null is expected.
    const int32_t probe = pickId(rng) & ~1;
    std::unordered_map<int32_t, Object*>::const_iterator m = model.find(probe);
    ASSERT_EQ(m == model.end() ? nullptr : m->second, map.FindObject(probe)) << "id " << probe;

    if (round % 10000 == 0)
    {
      ASSERT_EQ(model.size(), map.size());
      size_t visited = 0;
      for (InstanceIdMap::iterator it = map.begin(); it != map.end(); ++it, ++visited)
        ASSERT_EQ(model.at(it->first), it->second);
      ASSERT_EQ(model.size(), visited);
    }
  }
  for (const auto& entry : model)
    ASSERT_EQ(entry.second, map.FindObject(entry.first));
}

TEST(InstanceIdMap, LookupsInATableWithoutLiveEntriesFindNothing)
{
  // Fresh, then holding only deleted markers (no insert follows the erases,
  // so nothing shrinks them away): every lookup, markers included, is null.
  InstanceIdMap map(32);
  EXPECT_EQ(nullptr, map.FindObject(-12));
  const int32_t a = -12, b = CollidingId(a, 32), c = CollidingId(b, 32);
  for (int32_t id : {a, b, c})
    ASSERT_TRUE(map.Insert(id, FakeObject(id)).second);
  for (int32_t id : {a, b, c})
    ASSERT_EQ(1u, map.Erase(id));
  ASSERT_EQ(3u, map.GetDeletedCount());
  ASSERT_EQ(map.GetElementCount(), map.GetDeletedCount());
  // CollidingId(c, 32) was never inserted, but its probe starts at the bucket the other three
  // share, so it meets markers before it can report absence.
  for (int32_t id : {a, b, c, CollidingId(c, 32), InstanceIdMap::kEmptyKey, InstanceIdMap::kDeletedKey})
    EXPECT_EQ(nullptr, map.FindObject(id)) << id;
}
