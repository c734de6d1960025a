// The bridging operations between nursery and full collections. Run as its
// own test with the collector's debug checks on (Tests/CMakeLists.txt): a
// reference stored without the write barrier, or a wrapper kept without a
// handle, fails the collector's consistency checks or the read-backs here.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  class BridgingStress : public LoadedScriptsTest
  {
  };

  void Nursery() { mono_gc_collect(0); }
  void Full() { mono_gc_collect(mono_gc_max_generation()); }
}

TEST_F(BridgingStress, BridgingSurvivesCollectionsBetweenEveryStep)
{
  constexpr int kObjects = 8;
  constexpr int kRounds = 40;
  MonoClass* engineObject = m_Manager->GetCommonClasses().engineObject;
  MonoClass* stateClass = m_Manager->GetCommonClasses().animationState;
  ASSERT_NE(nullptr, engineObject);
  ASSERT_NE(nullptr, stateClass);
  struct Record
  {
    uint32_t handle = 0;
  } record;

  for (int round = 0; round < kRounds; ++round)
  {
    SCOPED_TRACE(round);
    std::vector<Object*> objects;
    for (int i = 0; i < kObjects; ++i)
    {
      MonoScript* script = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemDefault, kCreateObjectDefault));
      AssignInstanceId(script);
      objects.push_back(script);
    }
    MonoArray* array = ObjectVectorToScriptArray(objects.data(), objects.size(), engineObject);
    Nursery();
    for (int i = 0; i < kObjects; ++i)
      ASSERT_EQ(ObjectToScriptObject(objects[i]), GetScriptArrayElement(array, i));

    // An array this large lives in the old generation from the start; young
    // strings stored into it are reachable only through it, and only the
    // barrier tells the nursery collection that it points at them.
    constexpr int kStrings = 2048;
    MonoArray* strings = StringVectorToScriptArray(std::vector<LabeledString>(kStrings, "seed"));
    Full();
    for (int i = 0; i < kStrings; ++i)
      SetScriptArrayElement(strings, i, reinterpret_cast<MonoObject*>(NewMonoStringOrEmpty(std::to_string(round * 10000 + i).c_str())));
    Nursery();
    for (int i = 0; i < kStrings; ++i)
      ASSERT_EQ(std::to_string(round * 10000 + i), MonoStringToUtf8String(reinterpret_cast<MonoString*>(GetScriptArrayElement(strings, i))).c_str());

    MonoObject* state = HandleRecordToScriptObject(&record, stateClass);
    Nursery();
    ASSERT_EQ(state, HandleRecordToScriptObject(&record, stateClass));
    ASSERT_EQ(&record, GetWrapperNativePtr(state));

    ScriptIDListRecord idList;
    idList.handle = CreatePinnedScriptWrapper(&idList, m_Manager->GetCommonClasses().idList);
    Full();
    ASSERT_EQ(&idList, GetWrapperNativePtr(mono_gchandle_get_target(idList.handle)));
    FreeScriptWrapperHandle(&idList);

    MonoString* text = NewMonoStringOrEmpty(std::string(300, 'z').c_str());
    Nursery();
    ASSERT_EQ(std::string(300, 'z'), MonoStringToUtf8String(text).c_str());

    for (Object* object : objects)
    {
      MonoObject* wrapper = ObjectToScriptObject(object);
      DeleteObject(object);
      ASSERT_EQ(nullptr, GetWrapperCachedPtr(wrapper));
    }
    if (round % 8 == 7)
      Full();
  }
  if (record.handle != 0)
    mono_gchandle_free(record.handle);
  Full();
}
