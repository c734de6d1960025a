/*
 * Checks that a map from signed ids to values finds what was added, keeps value addresses while it
 * grows, walks ids in order and copies into separate storage.
 */
#include <gtest/gtest.h>
#include <vector>
#include "External/glazekit/Library/PropertyMap.h"

using GlazeKit::PropertyMap;

TEST(PropertyMap, FindsEveryIdAcrossGrowthWithStableAddresses)
{
  // Dense counter ids, ids that share hash slots, built-in ranges and -1.
  std::vector<int32_t> ids = {-1, int32_t(0xC0000000u), int32_t(0x80000005u), 0x40000000};
  for (int32_t i = 0; i < 300; ++i)
    ids.push_back(i * 3 + 1);
  PropertyMap<float> map;
  std::vector<float*> addresses;
  for (int32_t id : ids)
  {
    bool inserted = false;
    // The addresses are taken while the map is still growing and compared after the last
    // insertion, so a value that moved would show.
    addresses.push_back(&map.GetOrAddReporting(id, &inserted, float(id)));
    EXPECT_TRUE(inserted);
  }
  ASSERT_EQ(map.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
  {
    EXPECT_EQ(map.Find(ids[i]), addresses[i]) << ids[i];
    EXPECT_EQ(*addresses[i], float(ids[i]));
  }
  // Near misses: gaps between the dense ids, the next one after the last (299 * 3 + 1 = 898), and
  // neighbours of the high ids.
  for (int32_t missing : {0, 2, 901, 0x40000001, int32_t(0x80000000u)})
    EXPECT_EQ(map.Find(missing), nullptr) << missing;

  bool inserted = true;
  // The id exists, so 5.0 must not replace its value; the walk below checks that.
  EXPECT_EQ(&map.GetOrAddReporting(-1, &inserted, 5.0f), addresses[0]);
  EXPECT_FALSE(inserted);

  // Iteration is in signed id order; a copy holds the same values at its own addresses.
  int32_t previous = INT32_MIN;
  size_t count = 0;
  map.ForEach([&](int32_t id, const float& value) {
    EXPECT_LT(previous, id);
    EXPECT_EQ(value, float(id));
    previous = id;
    ++count;
  });
  EXPECT_EQ(count, ids.size());
  PropertyMap<float> copy(map);
  EXPECT_EQ(copy.size(), map.size());
  EXPECT_EQ(*copy.Find(int32_t(0x80000005u)), float(int32_t(0x80000005u)));
  EXPECT_NE(copy.Find(4), map.Find(4));
}
