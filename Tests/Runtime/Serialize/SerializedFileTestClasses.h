#pragma once
// Small engine classes for the serialized-file tests, registered in a scratch
// class registry so they never collide with the player's class list, and a
// fake of the persistent manager's reference conversion.

#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Tests/Support/TestObjectClasses.h"

// A bit of every kind of field: text, numbers of each width, a padded bool,
// an array, a vector value and a reference.
class TestItem : public Object
{
  BRIMO_OBJECT_CLASS(TestItem, Object, 1001)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestItem(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  void Reset() override { m_ResetCount++; }

  std::string m_Name;
  int32_t m_Value = 0;
  float m_Scale = 0;
  bool m_Enabled = false;
  int16_t m_Small = 0;
  uint64_t m_Big = 0;
  std::vector<int32_t> m_Numbers;
  Vector3f m_Position = Vector3f(0, 0, 0);
  PPtr<Object> m_Other;
  int32_t m_ResetCount = 0;
};

// An older layout of TestItem: fields in another order, one of them of
// another width, one missing, one that no longer exists.
class TestItemOld : public Object
{
  BRIMO_OBJECT_CLASS(TestItemOld, Object, 1002)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestItemOld(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}

  int16_t m_Value = 0;  // stored as SInt16 before it grew
  std::string m_Name;
  int32_t m_Retired = 0;
  PPtr<Object> m_Other;
};

// A class with one byte of data.
class TestFlag : public Object
{
  BRIMO_OBJECT_CLASS(TestFlag, Object, 1003)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestFlag(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  uint8_t m_On = 0;
};

// Bytes kept in the file's resource image ("res"): the stream holds their
// count and offset in the image instead of the bytes.
class TestImageUser : public Object
{
  BRIMO_OBJECT_CLASS(TestImageUser, Object, 1004)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestImageUser(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  dynamic_array<uint8_t> m_Data;
};

// A scratch registry with Object and the test classes above.
typedef ScratchClassRegistry<TestItem, TestItemOld, TestFlag, TestImageUser> SerializedFileTestClasses;

// Stands in for the persistent manager's conversion of file-relative
// references: (file id, path id) -> instance id, from a table the test fills.
// Pairs not in the table get a fresh id that names no object.
class FakeReferenceResolver
{
public:
  FakeReferenceResolver();
  ~FakeReferenceResolver();
  void Map(int32_t fileID, int32_t pathID, int32_t instanceID) { m_Table[{fileID, pathID}] = instanceID; }

private:
  static int32_t Resolve(SerializedObjectRef ref);
  static FakeReferenceResolver* s_Current;
  std::map<std::pair<int32_t, int32_t>, int32_t> m_Table;
  ObjectPersistenceHooks m_Previous;
  int32_t m_NextUnknown = 900000000;
};
