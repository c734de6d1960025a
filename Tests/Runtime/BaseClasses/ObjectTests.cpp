/*
 * Exercises object identity and lifetime: how ids are given out and entered in the table, how
 * lookups fall back to loading, how references resolve and what deletion leaves behind. Most tests
 * create objects through MakeEditorExtension, look them up by id and delete them again, since the
 * id table is shared by the whole process. Tests that need loading or script handles put a fake on
 * the stack first, which keeps its hooks installed until the test ends. Ids passed in by hand are
 * positive numbers above a million, while ids made at run time are negative and even.
 */
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include "GameObjectTestSupport.h"
#include "ObjectTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/LazyObjectRef.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// An id of 0 asks for a generated run-time id; another value is taken as given. The downcast holds
// because the object is created with EditorExtension's own class id.
EditorExtension* MakeEditorExtension(int32_t instanceID = 0, ObjectCreationMode mode = kCreateObjectDefault)
{
  return static_cast<EditorExtension*>(CreateObjectOfClass(EditorExtension::kClassID, instanceID, kMemBaseObject, mode));
}
}

// The run-time counter is process-wide, so the first ids are checked in a
// fresh process of their own.
TEST(ObjectInstanceIdsDeathTest, FirstRuntimeIdsThenReserve)
{
  // This style runs the test binary again for the child, so the counter starts from its initial
  // value. The fast style forks, and would inherit a counter already moved by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ids go down in steps of two: -12, then -14. The first reserve moves the counter on, so the
  // next id is -10002. The second reserve finds it already past that range and leaves it alone,
  // which is why -10004 follows directly.
  EXPECT_EXIT(
    {
      Object* a = MakeEditorExtension();
      Object* b = MakeEditorExtension();
      ReserveLowRuntimeInstanceIds();
      Object* c = MakeEditorExtension();
      ReserveLowRuntimeInstanceIds();
      Object* d = MakeEditorExtension();
      const bool ok = a->GetInstanceID() == -12 && b->GetInstanceID() == -14 && c->GetInstanceID() == -10002 &&
                      d->GetInstanceID() == -10004;
      std::fprintf(stderr, "ids %d %d %d %d\n", a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID(), d->GetInstanceID());
      std::exit(ok ? 0 : 1);
    },
    ::testing::ExitedWithCode(0), "ids -12 -14 -10002 -10004");
}

TEST(Object, CreationModesDecideWhetherAndHowTheIdIsEntered)
{
  EditorExtension* runtime = MakeEditorExtension();
  EXPECT_LT(runtime->GetInstanceID(), 0);
  EXPECT_EQ(0, runtime->GetInstanceID() % 2);
  EXPECT_EQ(runtime, FindObjectById(runtime->GetInstanceID()));

  EditorExtension* fromFile = MakeEditorExtension(1000002, kCreateObjectDefault);
  EXPECT_EQ(fromFile, FindObjectById(1000002));

  // Threaded load: the id is stored but entered only at integration.
  EditorExtension* threaded = MakeEditorExtension(1000004, kCreateObjectFromLoadingThread);
  EXPECT_EQ(1000004, threaded->GetInstanceID());
  EXPECT_EQ(nullptr, FindObjectById(1000004));
  // Integration is the step that makes the object findable; until then other code cannot reach a
  // half-loaded object by its id.
  RegisterInstanceId(threaded);
  EXPECT_EQ(threaded, FindObjectById(1000004));

  // Threaded mode without an id behaves as mode 0.
  EditorExtension* threadedNoId = MakeEditorExtension(0, kCreateObjectFromLoadingThread);
  EXPECT_EQ(threadedNoId, FindObjectById(threadedNoId->GetInstanceID()));

  // The no-lock mode enters the id without taking the table lock itself, so the caller has to hold
  // the lock around the creation.
  LockObjectTable();
  EditorExtension* noLock = MakeEditorExtension(1000006, kCreateObjectDefaultNoLock);
  UnlockObjectTable();
  EXPECT_EQ(noLock, FindObjectById(1000006));

  for (Object* o : {static_cast<Object*>(runtime), static_cast<Object*>(fromFile), static_cast<Object*>(threaded),
                    static_cast<Object*>(threadedNoId), static_cast<Object*>(noLock)})
  {
    // The id is copied out first because the object is gone when the table is checked.
    const int32_t id = o->GetInstanceID();
    DeleteObject(o);
    EXPECT_EQ(nullptr, FindObjectById(id));
  }
}

TEST(Object, RegisteringATakenIdKeepsTheFirstObjectEvenAfterTheSecondDies)
{
  EditorExtension* first = MakeEditorExtension(1000010);
  // Both objects are created with 1000010, but the table has one entry for it and the first object
  // keeps that entry. Deleting the second must therefore compare the pointer and not just the id,
  // or the first would drop out of the table while still alive.
  EditorExtension* second = MakeEditorExtension(1000010);
  EXPECT_EQ(first, FindObjectById(1000010));
  DeleteObject(second);
  EXPECT_EQ(first, FindObjectById(1000010));
  DeleteObject(first);
  EXPECT_EQ(nullptr, FindObjectById(1000010));
}

// An object given a second id and then deleted leaves nothing in the table:
// the walk over live objects that a broadcast makes next must not meet it.
TEST(Object, AnObjectGivenANewIdAndThenDeletedLeavesNoEntryBehind)
{
  EditorExtension* object = MakeEditorExtension();
  const int32_t first = object->GetInstanceID();
  // Assigning again takes the old entry out as well as adding the new one. If the old entry
  // stayed, it would outlive the object and point at freed memory.
  AssignInstanceId(object);
  const int32_t second = object->GetInstanceID();
  EXPECT_NE(first, second);
  EXPECT_EQ(nullptr, FindObjectById(first));
  EXPECT_EQ(object, FindObjectById(second));
  // A null output array asks for the count alone. It is taken while the object is still alive, so
  // the walk after the deletion must find exactly one fewer.
  const size_t before = CollectObjectIdsOfClass(Object::kClassID, nullptr, false);
  DeleteObject(object);
  EXPECT_EQ(nullptr, FindObjectById(second));
  dynamic_array<Object*> live;
  CollectObjectsOfClass(Object::kClassID, &live, false);
  EXPECT_EQ(before - 1, live.size());
  for (Object* other : live)
    EXPECT_NE(object, other);
}

TEST(Object, LookupsLoadOnlyPositiveIdsThroughThePersistentManager)
{
  FakePersistence persistence;
  // The stored object is live under a generated id, while the fake files it under 1000020. That id
  // is thus absent from the table, and each load of it has to go through the read hook.
  EditorExtension* stored = MakeEditorExtension(0, kCreateObjectDefault);
  persistence.files[1000020] = stored;

  EXPECT_EQ(nullptr, FindObjectById(0));
  EXPECT_EQ(nullptr, LoadObjectById(0));
  EXPECT_EQ(nullptr, LoadObjectById(-12));
  EXPECT_EQ(nullptr, PPtr<Object>().Dereference());
  EXPECT_EQ(nullptr, dynamic_instanceID_cast<Object*>(0));
  // Zero and negative ids are answered without a read, because they cannot name an object in a
  // file.
  EXPECT_TRUE(persistence.reads.empty());

  EXPECT_EQ(stored, LoadObjectById(1000020));
  EXPECT_EQ(stored, PPtr<Object>::FromInstanceID(1000020).Dereference());
  EXPECT_EQ(nullptr, LoadObjectById(1000022));
  // The direct load and the PPtr each cause one read of 1000020. The unknown 1000022 is also asked
  // for, and its null answer is passed on.
  EXPECT_EQ((std::vector<int32_t>{1000020, 1000020, 1000022}), persistence.reads);

  // The first id exists because the object is live, the second because the fake has a file entry
  // for it. 1000022 has neither.
  EXPECT_TRUE(InstanceIdExists(stored->GetInstanceID()));
  EXPECT_TRUE(InstanceIdExists(1000020));
  EXPECT_FALSE(InstanceIdExists(1000022));
  DeleteObject(stored);
}

TEST(Object, AnyThreadLookupReadsThreadedOffTheMainThread)
{
  FakePersistence persistence;
  EditorExtension* live = MakeEditorExtension();
  EditorExtension* stored = MakeEditorExtension(0);
  persistence.files[1000030] = stored;

  EXPECT_EQ(live, FindOrLoadObjectAnyThread(live->GetInstanceID()));
  EXPECT_EQ(nullptr, FindOrLoadObjectAnyThread(0));
  EXPECT_EQ(stored, FindOrLoadObjectAnyThread(1000030));
  // Of the three lookups, the live object came from the table and 0 was turned away, which leaves
  // one read for 1000030.
  EXPECT_EQ(1u, persistence.reads.size());

  Object* fromWorkerLive = nullptr;
  Object* fromWorkerStored = nullptr;
  std::thread worker([&] {
    fromWorkerLive = FindOrLoadObjectAnyThread(live->GetInstanceID());
    fromWorkerStored = FindOrLoadObjectAnyThread(1000030);
  });
  // The join comes before the results are looked at, so neither the locals nor the fake's vectors
  // need a lock.
  worker.join();
  EXPECT_EQ(live, fromWorkerLive);
  EXPECT_EQ(stored, fromWorkerStored);
  // The worker's read lands in the threaded list, and the live object again needs no read.
  EXPECT_EQ(std::vector<int32_t>{1000030}, persistence.threadedReads);
  DeleteObject(live);
  DeleteObject(stored);
}

TEST(Object, DeletionDetachesPersistentObjectsFromTheirFiles)
{
  FakePersistence persistence;
  EditorExtension* persistent = MakeEditorExtension(1000040);
  persistent->SetIsPersistent(true);
  EditorExtension* runtime = MakeEditorExtension();
  const int32_t runtimeId = runtime->GetInstanceID();

  // Deleting null is accepted and does nothing. The run-time object is not persistent, so its
  // deletion must not reach the detach hook either.
  DeleteObject(nullptr);
  DeleteObject(runtime);
  EXPECT_TRUE(persistence.detaches.empty());
  EXPECT_EQ(nullptr, FindObjectById(runtimeId));

  DeleteObject(persistent);
  // DeleteObject detaches with mode 1, whereas destroying by id below uses mode 0.
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1000040, 1}}), persistence.detaches);
  EXPECT_EQ(nullptr, FindObjectById(1000040));

  // Destroy by id detaches in unload mode, then destroys a live object.
  MakeEditorExtension(1000042)->SetIsPersistent(true);
  DestroyObjectById(1000042);
  // No live object has this id, yet the detach is still sent; just the destruction step is
  // skipped.
  DestroyObjectById(1000044);
  EXPECT_EQ(nullptr, FindObjectById(1000042));
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1000040, 1}, {1000042, 0}, {1000044, 0}}), persistence.detaches);
}

TEST(Object, ClearLiveInstanceIdsZeroesOnlyLiveOnes)
{
  EditorExtension* live = MakeEditorExtension();
  // One id of a live object, one positive id that is not loaded and one negative id far below
  // those handed out here. The last two must come back unchanged.
  int32_t ids[] = {live->GetInstanceID(), 1000050, -2000000};
  // ClearLiveInstanceIds is called with the table lock already held by the caller.
  LockObjectTable();
  ClearLiveInstanceIds(ids, 3);
  UnlockObjectTable();
  EXPECT_EQ(0, ids[0]);
  EXPECT_EQ(1000050, ids[1]);
  EXPECT_EQ(-2000000, ids[2]);
  DeleteObject(live);
}

TEST(Object, HideFlagsKeepTheRestOfTheWord)
{
  EditorExtension* o = MakeEditorExtension();
  // Hide flags take up the low four bits, so 0xFFFFFFFF reads back as 0xF. The 0x30 passed next
  // lies outside those bits and is dropped; unmasked, it would spill into whatever else shares the
  // word.
  o->SetHideFlags(0xFFFFFFFFu);
  EXPECT_EQ(0xFu, o->GetHideFlags());
  o->SetHideFlags(kDontSave | 0x30);
  EXPECT_EQ(static_cast<uint32_t>(kDontSave), o->GetHideFlags());
  o->ResetReferencesAfterCopy();
  EXPECT_EQ(0u, o->GetHideFlags());
  DeleteObject(o);
}

TEST(Object, BaseVirtualOperationsDoTheLeast)
{
  EditorExtension* o = MakeEditorExtension();
  EXPECT_STREQ("", o->GetName());
  // An object without a name of its own accepts SetName and ignores it, so callers need not check
  // the class first.
  o->SetName("ignored");
  EXPECT_STREQ("", o->GetName());
  EXPECT_EQ(18, o->GetClassID());
  EXPECT_STREQ("EditorExtension", o->GetClassName());
  EXPECT_FALSE(o->IsPrefabAsset());
  EXPECT_FALSE(o->ExcludeFromDependencyWalk());
  EXPECT_FALSE(o->HasVariableTypeTree());
  EXPECT_EQ(0u, o->GetRuntimeMemorySize());
  EXPECT_EQ(kMemBaseObject, o->GetMemoryLabel());
  EXPECT_FALSE(o->IsPersistent());
  DeleteObject(o);
}

TEST(Object, NamedObjectKeepsItsName)
{
  struct TestAsset : NamedObject
  {
    TestAsset() : NamedObject(kMemBaseObject, kCreateObjectDefault) {}
  } asset;
  EXPECT_STREQ("", asset.GetName());
  asset.SetName("Ground texture with a long enough name to live on the heap");
  const char* chars = asset.GetName();
  // Setting an equal name must leave the stored buffer alone, which the unchanged address shows. A
  // short name could be held inside the string object and keep its address even when rewritten, so
  // it would prove nothing.
  asset.SetName("Ground texture with a long enough name to live on the heap");
  EXPECT_EQ(chars, asset.GetName());
  asset.SetName(nullptr);
  EXPECT_STREQ("", asset.GetName());
  EXPECT_EQ(130, asset.GetClassID());
}

TEST(PPtr, TypedDereferenceChecksTheClass)
{
  EditorExtension* plain = MakeEditorExtension();
  TestTagManager manager(kMemBaseObject, kCreateObjectDefault);
  // The manager is built on the stack by its constructor, which gives it no id here. PPtr stores
  // ids and not addresses, so one has to be assigned before a reference can be made.
  AssignInstanceId(&manager);

  PPtr<GameManager> toManager(&manager);
  EXPECT_EQ(manager.GetInstanceID(), toManager.GetInstanceID());
  EXPECT_EQ(&manager, toManager.Dereference());
  EXPECT_EQ(&manager, static_cast<GameManager*>(PPtr<GlobalGameManager>(&manager)));

  PPtr<GameManager> wrongClass = PPtr<GameManager>::FromInstanceID(plain->GetInstanceID());
  // The id is live, but its object is no GameManager, so the result is null and not a badly typed
  // pointer. The same id through PPtr<Object> succeeds, which shows that the class check alone
  // refused it.
  EXPECT_EQ(nullptr, wrongClass.Dereference());
  EXPECT_EQ(plain, PPtr<Object>::FromInstanceID(plain->GetInstanceID()).Dereference());
  EXPECT_EQ(nullptr, dynamic_instanceID_cast<GameManager*>(plain->GetInstanceID()));
  EXPECT_EQ(&manager, dynamic_instanceID_cast<GameManager*>(manager.GetInstanceID()));
  DeleteObject(plain);
}

TEST(LazyObjectRef, ResolvesOnceAndKeepsThePointer)
{
  static_assert(sizeof(LazyObjectRef) == sizeof(void*));
  FakePersistence persistence;
  EditorExtension* live = MakeEditorExtension();
  EditorExtension* stored = MakeEditorExtension();
  persistence.files[1000060] = stored;

  LazyObjectRef none = LazyObjectRef::FromInstanceID(0);
  // An unresolved reference to id 0 is stored as 1, while a resolved null is stored as 0. The word
  // alone can therefore tell whether resolving has taken place.
  EXPECT_EQ(1u, none.GetWord());
  EXPECT_EQ(nullptr, none.Resolve());
  EXPECT_EQ(0u, none.GetWord());

  LazyObjectRef toLive = LazyObjectRef::FromInstanceID(live->GetInstanceID());
  EXPECT_FALSE(toLive.IsResolved());
  EXPECT_EQ(live->GetInstanceID(), toLive.GetUnresolvedInstanceID());
  EXPECT_EQ(live, toLive.Resolve());
  // Once resolved, the word is the plain object address, so later calls need no table lookup. It
  // does not follow the object's deletion.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(live), toLive.GetWord());

  LazyObjectRef toStored = LazyObjectRef::FromInstanceID(1000060);
  EXPECT_EQ(stored, toStored.Resolve());
  EXPECT_EQ(stored, toStored.Resolve());
  EXPECT_EQ(std::vector<int32_t>{1000060}, persistence.reads);

  // A failed resolution stays failed, without asking again.
  LazyObjectRef missing = LazyObjectRef::FromInstanceID(1000062);
  EXPECT_EQ(nullptr, missing.Resolve());
  EXPECT_EQ(nullptr, missing.Resolve());
  // 1000062 appears once although it was resolved twice. An object that becomes loadable later is
  // not picked up by a reference that has already failed.
  EXPECT_EQ((std::vector<int32_t>{1000060, 1000062}), persistence.reads);
  DeleteObject(live);
  DeleteObject(stored);
}

TEST(Object, ScriptTwinWeakenedAndStrengthened)
{
  FakeScriptingRuntime runtime;
  // The wrapper is just a distinct value; the fake runtime stores and compares it without looking
  // behind it.
  ScriptingObjectPtr wrapper = reinterpret_cast<ScriptingObjectPtr>(uintptr_t(0x1000));
  // The first round lets the twin survive the collection and the second loses it, so strengthening
  // is tried with both outcomes.
  for (bool collected : {false, true})
  {
    EditorExtension* o = MakeEditorExtension();
    o->SetCachedScriptObject(wrapper);
    ASSERT_NE(0u, o->GetScriptHandle());
    EXPECT_TRUE(runtime.handles.at(o->GetScriptHandle()).pinned);

    o->WeakenScriptObjectHandle();
    EXPECT_EQ(nullptr, o->GetCachedScriptObject());
    ASSERT_NE(0u, o->GetScriptHandle());
    EXPECT_TRUE(runtime.handles.at(o->GetScriptHandle()).weak);
    // One handle in the map means the pinned one was freed when the weak one was made. Had it
    // stayed, it would have kept the twin alive and made the weakening pointless.
    EXPECT_EQ(1u, runtime.handles.size());
    EXPECT_EQ(std::vector<ScriptingObjectPtr>{wrapper}, runtime.clearedWrappers);

    if (collected)
      runtime.CollectWeakTargets();
    // Strengthening reports whether the twin was still there. On failure the dead weak handle is
    // freed and the stored handle returns to 0.
    EXPECT_EQ(!collected, o->StrengthenScriptObjectHandle());
    if (collected)
    {
      EXPECT_EQ(0u, o->GetScriptHandle());
      EXPECT_EQ(nullptr, o->GetCachedScriptObject());
      EXPECT_TRUE(runtime.handles.empty());
    }
    else
    {
      EXPECT_EQ(wrapper, o->GetCachedScriptObject());
      const FakeScriptingRuntime::Handle& h = runtime.handles.at(o->GetScriptHandle());
      EXPECT_TRUE(h.pinned);
      EXPECT_FALSE(h.weak);
      EXPECT_EQ(1u, runtime.handles.size());
    }

    // Destruction drops the link and clears the wrapper's native pointer.
    runtime.clearedWrappers.clear();
    DeleteObject(o);
    EXPECT_TRUE(runtime.handles.empty());
    // The record was emptied just before the deletion, so what it holds now comes from the
    // deletion alone. With the twin collected there is no wrapper left to clear.
    EXPECT_EQ(collected ? std::vector<ScriptingObjectPtr>{} : std::vector<ScriptingObjectPtr>{wrapper}, runtime.clearedWrappers);
    runtime.clearedWrappers.clear();
  }

  // Deleted while weakened, as the unloader deletes what the collection left unreachable.
  EditorExtension* o = MakeEditorExtension();
  // The object holds a weak handle when it is deleted, and that handle must be freed just like a
  // pinned one.
  o->SetCachedScriptObject(wrapper);
  o->WeakenScriptObjectHandle();
  DeleteObject(o);
  EXPECT_TRUE(runtime.handles.empty());
}

TEST(Object, ImmediateDestroyForbiddenFlagRefusesImmediateDestructionWhileSet)
{
  EnsureTestMessageHandler();
  GameObject* gameObject = MakeTestGameObjectWithTransform("Kept");
  const int32_t id = gameObject->GetInstanceID();
  EXPECT_FALSE(IsImmediateDestroyForbidden());

  SetImmediateDestroyForbidden(true);
  {
    LogCapture log;
    DestroyObjectImmediate(gameObject);
    EXPECT_EQ((std::vector<std::string>{"Destroying object immediately is not permitted during physics trigger and "
                                        "contact callbacks. You must use Destroy instead."}),
              log.Take());
  }
  // A refused call must leave no trace: the object is still in the table and is not marked as
  // being destroyed.
  EXPECT_EQ(gameObject, FindObjectById(id));
  EXPECT_FALSE(gameObject->IsBeingDestroyed());

  // The flag outlives the test, so it has to be reset for the deletion below and for whatever runs
  // next.
  SetImmediateDestroyForbidden(false);
  DestroyObjectImmediate(gameObject);
  EXPECT_EQ(nullptr, FindObjectById(id));
}

TEST(Object, ConcurrentCreationGivesUniqueIdsUnderTheLock)
{
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  // The outer vector gets its full size before the threads start. Each thread then appends to its
  // own inner list, so the lists need no lock and the object table is the one thing contended for.
  std::vector<std::vector<Object*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i)
        made[t].push_back(MakeEditorExtension());
    });
  for (std::thread& t : threads)
    t.join();

  std::set<int32_t> ids;
  for (const std::vector<Object*>& list : made)
  {
    for (Object* o : list)
    {
      ids.insert(o->GetInstanceID());
      ASSERT_EQ(o, FindObjectByIdLocked(o->GetInstanceID()));
    }
  }
  // A set drops duplicates, so 4 * 2000 = 8000 entries mean that no id was given out twice.
  EXPECT_EQ(static_cast<size_t>(kThreads * kPerThread), ids.size());

  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      // Each thread deletes the objects in its own list, so none is deleted twice while removals
      // from the table still compete.
      for (Object* o : made[t])
        DeleteObject(o);
    });
  for (std::thread& t : threads)
    t.join();
  for (int32_t id : ids)
    ASSERT_EQ(nullptr, FindObjectById(id));
}
