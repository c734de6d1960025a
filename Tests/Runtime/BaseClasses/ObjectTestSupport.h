#pragma once
// Helpers shared by the object-model tests: small engine classes and fakes of
// the services the object model asks of the persistent manager and the
// scripting runtime.

#include <cstdint>
#include <map>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"

// A global manager standing in for the tag manager (class 78).
class TestTagManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(TestTagManager, GlobalGameManager, 78)
public:
  TestTagManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// Records every call the object model makes into the persistent manager and
// answers with objects the test placed in `files`.
struct FakePersistence
{
  std::map<int32_t, Object*> files;
  std::vector<int32_t> reads;
  std::vector<int32_t> threadedReads;
  std::vector<std::pair<int32_t, int32_t>> detaches;

  FakePersistence();
  ~FakePersistence();
};

// A managed heap in miniature: handles, pinning, weak handles, collection.
struct FakeScriptingRuntime
{
  struct Handle
  {
    ScriptingObjectPtr target;
    bool pinned;
    bool weak;
  };
  std::map<uint32_t, Handle> handles;
  std::vector<ScriptingObjectPtr> clearedWrappers;
  uint32_t nextHandle = 1;

  FakeScriptingRuntime();
  ~FakeScriptingRuntime();
  // Drops every weak handle's target, as a collection of an unreachable twin would.
  void CollectWeakTargets();
};
