/*
 * Routes the object model's persistence and scripting hooks to the fake that is currently alive. A
 * fake's constructor stores itself in a file-level pointer and installs plain functions that go
 * through it; the destructor installs an empty hook set first and clears the pointer after that.
 * Two fakes of the same kind must not overlap, because the first to die would leave the other
 * without hooks.
 */
#include "ObjectTestSupport.h"

namespace
{
FakePersistence* gPersistence = nullptr;
FakeScriptingRuntime* gScripting = nullptr;

Object* FakeRead(int32_t id)
{
  gPersistence->reads.push_back(id);
  auto it = gPersistence->files.find(id);
  return it != gPersistence->files.end() ? it->second : nullptr;
}
Object* FakeReadThreaded(int32_t id)
{
  gPersistence->threadedReads.push_back(id);
  auto it = gPersistence->files.find(id);
  return it != gPersistence->files.end() ? it->second : nullptr;
}
bool FakeAvailable(int32_t id) { return gPersistence->files.count(id) != 0; }
void FakeDetach(int32_t id, int32_t mode)
{
  gPersistence->detaches.emplace_back(id, mode);
  // With the flag cleared, the deletion that follows a detach by id does not detach the same
  // object again.
  if (Object* o = FindObjectById(id))
    o->SetIsPersistent(false);
}

uint32_t FakeNew(ScriptingObjectPtr target, bool pinned)
{
  // Handles count up from 1, so 0 stays free to mean "no handle".
  const uint32_t h = gScripting->nextHandle++;
  gScripting->handles[h] = FakeScriptingRuntime::Handle{target, pinned, false};
  return h;
}
ScriptingObjectPtr FakeTarget(uint32_t h)
{
  auto it = gScripting->handles.find(h);
  return it != gScripting->handles.end() ? it->second.target : nullptr;
}
uint32_t FakeWeak(ScriptingObjectPtr target, bool)
{
  const uint32_t h = gScripting->nextHandle++;
  gScripting->handles[h] = FakeScriptingRuntime::Handle{target, false, true};
  return h;
}
void FakeFree(uint32_t h) { gScripting->handles.erase(h); }
void FakeClear(ScriptingObjectPtr wrapper) { gScripting->clearedWrappers.push_back(wrapper); }
}

FakePersistence::FakePersistence()
{
  gPersistence = this;
  SetObjectPersistenceHooks(ObjectPersistenceHooks{FakeRead, FakeReadThreaded, FakeAvailable, FakeDetach, nullptr, nullptr});
}

FakePersistence::~FakePersistence()
{
  SetObjectPersistenceHooks(ObjectPersistenceHooks{});
  gPersistence = nullptr;
}

FakeScriptingRuntime::FakeScriptingRuntime()
{
  gScripting = this;
  SetObjectScriptingHooks(ObjectScriptingHooks{FakeNew, FakeTarget, FakeWeak, FakeFree, FakeClear, nullptr});
}

FakeScriptingRuntime::~FakeScriptingRuntime()
{
  SetObjectScriptingHooks(ObjectScriptingHooks{});
  gScripting = nullptr;
}

void FakeScriptingRuntime::CollectWeakTargets()
{
  for (auto& entry : handles)
  {
    // The entry stays in the map with a null target, so a dead weak handle still has to be freed.
    if (entry.second.weak)
      entry.second.target = nullptr;
  }
}
