#pragma once
// Engine classes for the persistent-manager and transfer-utility tests, in a
// scratch class registry so they never collide with the player's class list,
// and a fixture folder that the engine's current folder points at while a
// test runs (external references in files are relative to it).

#include <cstdint>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Tests/Support/TemporaryFolder.h"  // CurrentFolderFixture
#include "Tests/Support/TestObjectClasses.h"

// A named value with owned (strong) and plain (weak) references.
class PersistentTestNode : public Object
{
  BRIMO_OBJECT_CLASS(PersistentTestNode, Object, 1101)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  PersistentTestNode(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  void PostLoad(PostLoadMode mode) override
  {
    ++m_PostLoadCount;
    m_LastPostLoadMode = mode;
  }
  void ResetReferencesAfterCopy() override
  {
    Object::ResetReferencesAfterCopy();
    ++m_ResetReferencesCount;
  }

  std::string m_Name;
  int32_t m_Value = 0;
  PPtr<Object> m_Strong;
  PPtr<Object> m_Weak;
  std::vector<PPtr<Object>> m_Children;  // strong

  int32_t m_PostLoadCount = 0;
  int32_t m_LastPostLoadMode = -1;
  int32_t m_ResetReferencesCount = 0;
};

// No serialized fields at all.
class PersistentTestEmpty : public Object
{
  BRIMO_OBJECT_CLASS(PersistentTestEmpty, Object, 1102)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  PersistentTestEmpty(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
};

// A scratch registry with Object and the classes above.
typedef ScratchClassRegistry<PersistentTestNode, PersistentTestEmpty> PersistentTestClasses;
