// Start-up against a mainData written to disk and read through the player's
// own persistent manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/ThreadTempAllocator.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectHooks.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerPersistence.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/File.h"
#include "ShellTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
// The preloaded slots in the order they are read.
const int32_t kPreloadOrder[] = {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot, kRenderManagerSlot,
                                 kQualitySettingsSlot};

class MainDataStartup : public ::testing::Test
{
protected:
  // The persistence hooks are global, so the ones in force are kept for TearDown to put back. The
  // factory makes start-up use the player's own persistence.
  void SetUp() override
  {
    m_SavedHooks = GetObjectPersistenceHooks();
    SetStartupPersistenceFactory(&CreatePlayerPersistence);
  }
  // This also runs after a test that stopped at a failed ASSERT, so a half-started engine still
  // gets cleaned up. The engine goes first, while the factory and hooks it ran with are still in
  // place.
  void TearDown() override
  {
    CleanupEngine();
    SetStartupPersistenceFactory(nullptr);
    SetObjectPersistenceHooks(m_SavedHooks);
  }

  // mainData with a manager of each global slot's class under local id
  // slot + 1, except the slots left out; extra objects follow from local id 19.
  // edit, when given, sees every object before the file is written.
  void WriteMainData(const std::vector<int32_t>& leftOut, const std::vector<int32_t>& extraClasses = {},
                     int32_t productSlotClass = -1, const std::function<void(std::vector<Object*>&)>& edit = nullptr)
  {
    std::vector<Object*> objects;
    SerializedFileWriter writer;
    const ManagerSlots& slots = GetManagerSlotTable();
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
      if (std::find(leftOut.begin(), leftOut.end(), slot) != leftOut.end())
        continue;
      // A productSlotClass of -1 keeps the table's class. Another value changes the build settings
      // slot alone, which puts an object of a foreign class there.
      int32_t classID = slot == kBuildSettingsSlot && productSlotClass != -1 ? productSlotClass : slots.classIDs[slot];
      objects.push_back(CreateObjectOfClass(classID, 0, kMemBaseObject, kCreateObjectDefault));
      ASSERT_NE(nullptr, objects.back()) << slot;
      // The local id is tied to the slot, not to the position in the file: with slot 3 left out
      // there is no id 4, but slot 4 still gets id 5.
      writer.AddObject(slot + 1, *objects.back());
    }
    int64_t localId = kGlobalManagerSlotCount + 1;
    for (int32_t classID : extraClasses)
    {
      objects.push_back(CreateObjectOfClass(classID, 0, kMemBaseObject, kCreateObjectDefault));
      writer.AddObject(localId++, *objects.back());
    }
    // Two axes is a value the preload test can recognise as read from the file. AddObject has
    // already run for this object, so the change counts because contents are taken at Write.
    if (InputManager* input = FindFirst<InputManager>(objects))
      input->GetAxes().resize(2);
    if (edit)
      edit(objects);
    std::string error;
    std::vector<uint8_t> file = writer.Write(&error);
    EXPECT_FALSE(file.empty()) << error;
    if (m_Damage)
      m_Damage(file, writer.GetLayout());
    EXPECT_TRUE(WriteBytesToFile(file.data(), int64_t(file.size()), std::string(m_Registry.Folder().Child("mainData"))));
    // The sources must be gone before the engine starts. Start-up makes its own managers, and a
    // TimeManager left in memory would be one too many for its validation.
    for (Object* object : objects)
      DeleteObject(object);
  }
  template<class T>
  static T* FindFirst(const std::vector<Object*>& objects)
  {
    // Slots are filled before the extra classes are added, so for a class present twice this
    // returns the slot's own manager. A list without a match gives null.
    for (Object* object : objects)
    {
      if (T* found = dynamic_cast<T*>(object))
        return found;
    }
    return nullptr;
  }
  bool StartWithoutGraphics() { return PlayerInitEngineNoGraphics(m_Registry.Folder().Path(), m_Registry.Folder().Path()); }

  // Overwrites the 4 bytes at offset within the stored object of path id
  // pathID with a count that no object can hold.
  static void DamageWord(std::vector<uint8_t>& file, const SerializedFileWriter::Layout& layout, size_t index, size_t offset)
  {
    const uint32_t hostile = 0x7FFFFFF0u;
    // index counts stored objects from 0, so it equals the slot when no slot was left out. These
    // checks keep the copy inside that object; a failed one returns from this helper but does not
    // stop the calling test.
    ASSERT_LT(index, layout.objectOffsets.size());
    ASSERT_LE(offset + 4, layout.objectSizes[index]);
    std::memcpy(file.data() + layout.objectOffsets[index] + offset, &hostile, 4);
  }

  ScopedTestRegistry m_Registry;
  ObjectPersistenceHooks m_SavedHooks;
  // Applied to the written bytes of mainData before they are stored.
  std::function<void(std::vector<uint8_t>&, const SerializedFileWriter::Layout&)> m_Damage;
};

TEST_F(MainDataStartup, PreloadsTheSettingsThenLoadsEveryGlobalManagerInSlotOrderWithDefaultsForMissingOnes)
{
  WriteMainData({kScriptMapperSlot, kMasterServerInterfaceSlot});
  ASSERT_TRUE(StartWithoutGraphics());
  ASSERT_NE(nullptr, GetPersistentManagerPtr());
  // File objects are numbered as they are first asked for: the preload's
  // order shows in their instance ids.
  int32_t expectedID = 2;
  // File objects take even ids from 2 in steps of two, so the five slots get 2, 4, 6, 8 and 10,
  // and expectedID leaves the loop at 12.
  for (int32_t slot : kPreloadOrder)
  {
    Object* manager = GetManagerFromSlot(slot);
    ASSERT_NE(nullptr, manager) << slot;
    EXPECT_EQ(expectedID, manager->GetInstanceID()) << slot;
    EXPECT_TRUE(manager->IsPersistent()) << slot;
    expectedID += 2;
  }
  // What was stored is what was read, not the defaults.
  EXPECT_EQ(2u, GetInputManagerPtr()->GetAxes().size());
  EXPECT_EQ(nullptr, GetManagerFromSlot(kTimeManagerSlot));

  ASSERT_TRUE(PlayerInitEngineGraphics());
  // The graphics stage numbers the built-in resources' entries before the
  // remaining managers are read.
  expectedID += 2 * int32_t(GetBuiltinResourceManager().GetResources().size());
  const ManagerSlots& slots = GetManagerSlotTable();
  for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
  {
    Object* manager = GetManagerFromSlot(slot);
    ASSERT_NE(nullptr, manager) << slot;
    EXPECT_EQ(slots.classIDs[slot], manager->GetClassID()) << slot;
    EXPECT_STREQ(GetManagerSlotClassName(slot), manager->GetName()) << slot;
    bool preloaded = std::find(std::begin(kPreloadOrder), std::end(kPreloadOrder), slot) != std::end(kPreloadOrder);
    bool stored = slot != kScriptMapperSlot && slot != kMasterServerInterfaceSlot;
    EXPECT_EQ(stored, manager->IsPersistent()) << slot;
    // The preloaded slots had their ids checked above. Skipping them keeps the count right,
    // because expectedID moves on just for managers first read in this stage, in rising slot
    // order.
    if (stored && !preloaded)
    {
      EXPECT_EQ(expectedID, manager->GetInstanceID()) << slot;
      expectedID += 2;
    }
    else if (!stored)
    {
      EXPECT_LT(manager->GetInstanceID(), 0) << slot;
    }
  }
  // Once the managers are in, new objects are numbered far from them.
  Object* later = CreateObjectOfClass(EditorExtension::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
  EXPECT_LE(later->GetInstanceID(), -10000);
  DeleteObject(later);
  // No object was stored under this local id, so it is numbered here for the first time, and the
  // number falls beyond the gap left after the managers.
  EXPECT_GE(GetPersistentManager().LocalIdToInstanceId("mainData", kGlobalManagerSlotCount + 1), 10000);
}

// A quality settings object is stored where the build settings belong, slot 11 under local id 12.
// Its class does not match the slot, so the first stage fails, names the slot in the log and
// leaves it empty.
TEST_F(MainDataStartup, AStoredObjectOfTheWrongClassFailsThePreloadOfItsSlot)
{
  WriteMainData({}, {}, QualitySettings::kClassID);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StartWithoutGraphics());
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("PlayerInitEngineNoGraphics settings: Could not preload global game manager #11\n")) << log;
  EXPECT_EQ(nullptr, GetBuildSettingsPtr());
}

// The file holds two TimeManagers, the slot's own and an extra one under local id 19. The first
// stage reads neither, so the extra one is loaded by hand; the second stage then reads the slot's
// own and finds two instances.
TEST_F(MainDataStartup, ASecondTimeManagerReadFromTheFileFailsValidation)
{
  WriteMainData({}, {TimeManager::kClassID});
  ASSERT_TRUE(StartWithoutGraphics());
  // A stray TimeManager the game's data references gets loaded with it.
  ASSERT_NE(nullptr, LoadObjectById(GetPersistentManager().LocalIdToInstanceId("mainData", kGlobalManagerSlotCount + 1)));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PlayerInitEngineGraphics());
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("PlayerInitEngineGraphics: PlayerLoadGlobalManagers:  Too many instances of TimeManager\n")) << log;
}

// A game object flagged kDontSave and a parent with a child join the managers, so the clean-up has
// to deal with hide flags and with a hierarchy as well.
TEST_F(MainDataStartup, CleanUpDestroysTheGameObjectsThenEveryManager)
{
  WriteMainData({});
  ASSERT_TRUE(StartWithoutGraphics());
  ASSERT_TRUE(PlayerInitEngineGraphics());
  GameObject& kept = CreateGameObject("Kept", "Transform", nullptr);
  kept.SetHideFlags(kDontSave);
  GameObject& parent = CreateGameObject("Parent", "Transform", nullptr);
  GameObject& child = CreateGameObject("Child", "Transform", nullptr);
  child.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>());
  DestroyWorld();
  // Object is the base class of the others, so a count of 0 means nothing is left. The loop then
  // covers the whole slot table, not the global managers alone.
  EXPECT_EQ(0u, CollectObjectsOfClass(Object::kClassID, nullptr, false));
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
    EXPECT_EQ(nullptr, GetManagerFromSlot(slot)) << slot;
}

// The clean-up detaches file-backed managers while it holds the object table:
// it must hold the persistent manager's main lock first, as a read does, or a
// read on the preload thread and the clean-up wait on each other.
TEST_F(MainDataStartup, CleanUpTakesThePersistentLocksBeforeTheObjectTable)
{
  WriteMainData({});
  ASSERT_TRUE(StartWithoutGraphics());
  ASSERT_TRUE(PlayerInitEngineGraphics());
  // Capturing starts after both start-up stages, so a message counted below comes from the
  // clean-up. The test relies on the lock check logging a text with "lock order" when locks are
  // taken the wrong way round.
  LogCapture log;
  DestroyWorld();
  EXPECT_EQ(0u, CountMessagesContaining(log.Take(), "lock order")) << "taken in the order a read takes them";
  EXPECT_EQ(0u, CollectObjectsOfClass(Object::kClassID, nullptr, false));
}

TEST_F(MainDataStartup, TheMainThreadsTemporaryMemoryComesFromItsStackWhileTheEngineRuns)
{
  if (MemoryManager::kUsesSystemHeap)
    GTEST_SKIP() << "no thread has a stack allocator with the system heap";
  ASSERT_EQ(nullptr, ThreadTempAllocator::GetCurrent());
  WriteMainData({});
  ASSERT_TRUE(StartWithoutGraphics());
  StackAllocator* stack = ThreadTempAllocator::GetCurrent();
  ASSERT_NE(nullptr, stack);
  EXPECT_EQ(kMainThreadTempAllocatorSize, stack->GetBlockSize());
  EXPECT_TRUE(CurrentThreadIsMainThread());
  void* temp = BRIMO_MALLOC(kMemDefaultTemp, 100);
  EXPECT_TRUE(stack->IsInBlock(temp));

  // Memory a caller still holds keeps the stack through the clean-up.
  DestroyWorld();
  EXPECT_EQ(stack, ThreadTempAllocator::GetCurrent());
  // The first DestroyWorld had to leave the stack because temp still lay in its block; releasing
  // it would have left temp dangling. With temp freed, the second call can take the stack away.
  BRIMO_FREE(kMemDefaultTemp, temp);
  DestroyWorld();
  EXPECT_EQ(nullptr, ThreadTempAllocator::GetCurrent());
  void* afterwards = BRIMO_MALLOC(kMemDefaultTemp, 100);
  EXPECT_NE(nullptr, afterwards) << "served by the default heap again";
  BRIMO_FREE(kMemDefaultTemp, afterwards);
}

TEST_F(MainDataStartup, AMainDataThatIsNoSerializedFileFailsThePreload)
{
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before start-up opens the file.
  std::ofstream(std::string(m_Registry.Folder().Child("mainData"))) << "not a data file";
  EXPECT_FALSE(StartWithoutGraphics());
  EXPECT_EQ(nullptr, GetPlayerSettingsPtr());
}
}

TEST_F(MainDataStartup, ObjectsReadFromMainDataAreCheckedBeforeTheirPostLoad)
{
  // Stored data that no setter lets through: a rendering path of 7, and two
  // game objects whose transforms name each other as father.
  WriteMainData({}, {GameObject::kClassID, Transform::kClassID, GameObject::kClassID, Transform::kClassID}, -1,
                [](std::vector<Object*>& objects) {
                  FindFirst<PlayerSettings>(objects)->m_RenderingPath = 7;
                  // The four extra objects are the last in the list. With 18 managers first is 18,
                  // and the local ids are 19 for a, 20 for ta, 21 for b and 22 for tb.
                  const size_t first = objects.size() - 4;
                  GameObject* a = static_cast<GameObject*>(objects[first]);
                  Transform* ta = static_cast<Transform*>(objects[first + 1]);
                  GameObject* b = static_cast<GameObject*>(objects[first + 2]);
                  Transform* tb = static_cast<Transform*>(objects[first + 3]);
                  // Apart from the loop the data agrees with itself: game object and transform
                  // name each other, and each father lists its child. The father links are what
                  // the check has to mend.
                  a->GetComponentContainerInternal().push_back(GameObject::ComponentPair{Transform::kClassID, LazyObjectRef(ta)});
                  b->GetComponentContainerInternal().push_back(GameObject::ComponentPair{Transform::kClassID, LazyObjectRef(tb)});
                  ta->SetGameObjectInternal(a);
                  tb->SetGameObjectInternal(b);
                  ta->GetParentRefInternal().SetObject(tb);
                  tb->GetParentRefInternal().SetObject(ta);
                  ta->GetChildrenInternal().push_back(LazyObjectRef(tb));
                  tb->GetChildrenInternal().push_back(LazyObjectRef(ta));
                });
  ASSERT_TRUE(StartWithoutGraphics());
  EXPECT_EQ(2, GetPlayerSettings().m_RenderingPath);

  const int32_t transformID = GetPersistentManager().LocalIdToInstanceId("mainData", kGlobalManagerSlotCount + 2);
  Transform* transform = dynamic_cast<Transform*>(LoadObjectById(transformID));
  ASSERT_NE(nullptr, transform);
  EXPECT_FALSE(transform->IsOwnAncestor());
  EXPECT_FALSE(transform->GetParent() != nullptr && transform->GetParent()->IsOwnAncestor());
  // With two transforms a sound hierarchy has at most one father above either of them. Both 0 and
  // 1 pass, so it stays open which link gets cut.
  EXPECT_LE(transform->CountAncestors(), 1);
}

// The same kind of damage ends differently by slot: in a preloaded manager it stops the start-up,
// in the tag manager it costs just the stored values.
TEST_F(MainDataStartup, ADamagedSettingsManagerFailsThePreloadAndADamagedOtherOneIsMadeAfresh)
{
  // The player settings' company name, and the tag manager's tag count
  // (its first word), each stored with a length no object could hold.
  m_Damage = [](std::vector<uint8_t>& file, const SerializedFileWriter::Layout& layout) {
    const size_t start = layout.objectOffsets[kPlayerSettingsSlot];
    // This is how the name "Maker" set below is stored: a four-byte length of 5, low byte first,
    // then the characters. The match therefore starts at the length word that DamageWord
    // overwrites.
    const uint8_t company[] = {5, 0, 0, 0, 'M', 'a', 'k', 'e', 'r'};
    const uint8_t* begin = file.data() + start;
    const uint8_t* found = std::search(begin, begin + layout.objectSizes[kPlayerSettingsSlot], std::begin(company), std::end(company));
    ASSERT_NE(begin + layout.objectSizes[kPlayerSettingsSlot], found);
    DamageWord(file, layout, kPlayerSettingsSlot, size_t(found - begin));
  };
  auto named = [](std::vector<Object*>& objects) { FindFirst<PlayerSettings>(objects)->companyName = "Maker"; };
  WriteMainData({}, {}, -1, named);
  ClearErrorDetails();
  EXPECT_FALSE(StartWithoutGraphics());
  EXPECT_NE(nullptr, std::strstr(GetErrorDetails(), "Could not preload global game manager #0")) << GetErrorDetails();
  EXPECT_EQ(nullptr, GetPlayerSettingsPtr());
  ClearErrorDetails();
  // The failed start has to be undone before the second one in this test, which writes mainData
  // anew under the same name.
  CleanupEngine();

  m_Damage = [](std::vector<uint8_t>& file, const SerializedFileWriter::Layout& layout) {
    DamageWord(file, layout, kTagManagerSlot, 0);
  };
  WriteMainData({});
  // The tag manager is not among the preloaded slots, so the first stage passes and the damage is
  // met in the second.
  ASSERT_TRUE(StartWithoutGraphics());
  ASSERT_TRUE(PlayerInitEngineGraphics());
  Object* tags = GetManagerFromSlot(kTagManagerSlot);
  ASSERT_NE(nullptr, tags);
  EXPECT_FALSE(tags->IsPersistent()) << "made with its defaults";
  EXPECT_TRUE(GetManagerFromSlot(kTimeManagerSlot)->IsPersistent());
}
