/*
 * Checks the table that binds manager slots to classes, and the slots that hold the live managers.
 * The tests put managers into slots, reach them again through GetManagerFromSlot and destroy them
 * themselves, because a slot refers to a manager without owning it. The slots are shared by the
 * whole process, so a test has to leave the ones it used empty.
 */
#include <gtest/gtest.h>
#include "ObjectTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Geometry/Ray.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

TEST(ManagerSlots, SlotsAreBoundToTheirClasses)
{
  const ManagerSlots& table = GetManagerSlotTable();
  EXPECT_EQ(78, table.classIDs[kTagManagerSlot]);
  EXPECT_EQ(196, table.classIDs[kNavMeshSettingsSlot]);
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
  {
    const int32_t classID = table.classIDs[slot];
    // -1 marks a slot whose class was not found.
    ASSERT_NE(-1, classID) << GetManagerSlotClassName(slot);
    EXPECT_EQ(GetManagerSlotClassName(slot), ClassNameFromId(classID));
    // Slots below kGlobalManagerSlotCount hold global managers, derived from class 6; the rest
    // hold level managers, derived from class 3.
    EXPECT_TRUE(Object::IsClassDerivedFrom(classID, slot < kGlobalManagerSlotCount ? 6 : 3)) << slot;
  }
}

TEST(ManagerSlots, DestroyingAManagerEmptiesItsSlotOnly)
{
  TestTagManager* inSlot = new TestTagManager(kMemBaseObject, kCreateObjectDefault);
  TestTagManager* elsewhere = new TestTagManager(kMemBaseObject, kCreateObjectDefault);
  SetManagerInSlot(kTagManagerSlot, inSlot);
  // The same manager sits in two slots, and its destruction has to empty both.
  SetManagerInSlot(kAudioManagerSlot, inSlot);
  EXPECT_EQ(inSlot, GetManagerFromSlot(kTagManagerSlot));

  // This manager is in no slot, so its destruction must leave the slots alone.
  delete elsewhere;
  EXPECT_EQ(inSlot, GetManagerFromSlot(kTagManagerSlot));
  delete inSlot;
  EXPECT_EQ(nullptr, GetManagerFromSlot(kTagManagerSlot));
  EXPECT_EQ(nullptr, GetManagerPtrFromSlot(kAudioManagerSlot));
  EXPECT_EQ(nullptr, GetManagerFromSlot(-1));
  // The count is the first index past the end; like -1 it yields null.
  EXPECT_EQ(nullptr, GetManagerFromSlot(kManagerSlotCount));
}

namespace
{
// Overrides two hooks, as the physics manager does, and counts the calls.
class CountingTagManager : public TestTagManager
{
public:
  CountingTagManager(MemLabelId label, ObjectCreationMode mode) : TestTagManager(label, mode) {}
  void AfterScriptUpdate() override { ++afterScriptUpdates; }
  void FixedStep() override { ++fixedSteps; }
  int afterScriptUpdates = 0;
  int fixedSteps = 0;
};

// Every hook the player loop may call on a manager, through the base class.
void CallEveryHook(GameManager& manager)
{
  manager.AfterScriptUpdate();
  manager.BeforeFirstFixedStep();
  manager.BeforeRender();
  manager.FixedStep();
  manager.AfterFixedSteps();
  manager.AfterLevelUnload();
  manager.ZeroTimeStep();
  manager.BeforeQuit();
  manager.NetworkUpdate();
}
}

TEST(GameManager, HooksReachOverridesThroughTheSlotAndTheBaseOnesChangeNothing)
{
  TestTagManager plain(kMemBaseObject, kCreateObjectDefault);
  SetManagerInSlot(kTagManagerSlot, &plain);
  {
    LogCapture log;
    CallEveryHook(*static_cast<GameManager*>(GetManagerFromSlot(kTagManagerSlot)));
    // The base hooks must not even log.
    EXPECT_TRUE(log.Take().empty());
  }
  EXPECT_FALSE(plain.RaycastAny(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), 10.0f, 0xFFFFFFFFu));
  EXPECT_EQ(&plain, GetManagerFromSlot(kTagManagerSlot));
  EXPECT_STREQ("TagManager", plain.GetName());
  SetManagerInSlot(kTagManagerSlot, nullptr);

  CountingTagManager counting(kMemBaseObject, kCreateObjectDefault);
  SetManagerInSlot(kTagManagerSlot, &counting);
  CallEveryHook(*static_cast<GameManager*>(GetManagerFromSlot(kTagManagerSlot)));
  CallEveryHook(*static_cast<GameManager*>(GetManagerFromSlot(kTagManagerSlot)));
  // Two rounds with one call per hook in each make 2.
  EXPECT_EQ(2, counting.afterScriptUpdates);
  EXPECT_EQ(2, counting.fixedSteps);
  EXPECT_TRUE(IsInPlayMode());
  SetManagerInSlot(kTagManagerSlot, nullptr);
}
