#include <gtest/gtest.h>
#include "ObjectTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Geometry/Ray.h"

TEST(ManagerSlots, SlotsAreBoundToTheirClasses)
{
  const ManagerSlots& table = GetManagerSlotTable();
  EXPECT_EQ(78, table.classIDs[kTagManagerSlot]);
  EXPECT_EQ(196, table.classIDs[kNavMeshSettingsSlot]);
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
  {
    const int32_t classID = table.classIDs[slot];
    ASSERT_NE(-1, classID) << GetManagerSlotClassName(slot);
    EXPECT_EQ(GetManagerSlotClassName(slot), ClassNameFromId(classID));
    EXPECT_TRUE(Object::IsClassDerivedFrom(classID, slot < kGlobalManagerSlotCount ? 6 : 3)) << slot;
  }
}

TEST(ManagerSlots, DestroyingAManagerEmptiesItsSlotOnly)
{
  TestTagManager* inSlot = new TestTagManager(kMemBaseObject, kCreateObjectDefault);
  TestTagManager* elsewhere = new TestTagManager(kMemBaseObject, kCreateObjectDefault);
  SetManagerInSlot(kTagManagerSlot, inSlot);
  SetManagerInSlot(kAudioManagerSlot, inSlot);
  EXPECT_EQ(inSlot, GetManagerFromSlot(kTagManagerSlot));

  delete elsewhere;
  EXPECT_EQ(inSlot, GetManagerFromSlot(kTagManagerSlot));
  delete inSlot;
  EXPECT_EQ(nullptr, GetManagerFromSlot(kTagManagerSlot));
  EXPECT_EQ(nullptr, GetManagerPtrFromSlot(kAudioManagerSlot));
  EXPECT_EQ(nullptr, GetManagerFromSlot(-1));
  EXPECT_EQ(nullptr, GetManagerFromSlot(kManagerSlotCount));
}

TEST(GameManager, BaseHooksDoNothingAndManagersAreNamedAfterTheirClass)
{
  TestTagManager manager(kMemBaseObject, kCreateObjectDefault);
  EXPECT_FALSE(manager.RaycastAny(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), 10.0f, 0xFFFFFFFFu));
  manager.AfterScriptUpdate();
  manager.FixedStep();
  EXPECT_STREQ("TagManager", manager.GetName());
  EXPECT_TRUE(IsInPlayMode());
}
