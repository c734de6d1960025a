/*
 * Checks the class registry in two settings: the plain TEST cases read the registry the engine has
 * already started, while the ScratchRegistry cases make an empty one current and fill it
 * themselves. Lookups such as FindClassInfo and ClassIdFromName go to whichever registry is
 * current, so swapping that one pointer is enough to isolate a test. Filling takes two steps:
 * callbacks are filed per class ID, then StartClassSystem runs them and leaves the classes and the
 * derivation matrix ready for queries. Tests that watch callbacks share Counter::calls and clear
 * it before each run they measure.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include "ObjectTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
// Converts to a standard vector so that EXPECT_EQ can compare it with a braced list and print both
// sides when they differ.
std::vector<int32_t> ToVector(const dynamic_array<int32_t>& a)
{
  return std::vector<int32_t>(a.begin(), a.end());
}

// IDs come out in the iteration order of m_Classes. The test that expects {0, 1, 18} relies on
// that order being ascending.
std::vector<int32_t> RegisteredIds()
{
  std::vector<int32_t> ids;
  for (const auto& entry : GetClassRegistry().m_Classes)
    ids.push_back(entry.first);
  return ids;
}

// Makes a fresh registry current for one test, and the engine's again after.
class ScratchRegistry : public ::testing::Test
{
protected:
  // The setter returns the registry it replaces, and TearDown needs that pointer to put the
  // engine's registry back.
  void SetUp() override { m_Previous = SetCurrentClassRegistry(&m_Registry); }
  void TearDown() override { SetCurrentClassRegistry(m_Previous); }
  // A member of the fixture, so it outlives TearDown and is no longer current by the time it is
  // destroyed.
  ClassRegistry m_Registry;
  ClassRegistry* m_Previous = nullptr;
};

// Static storage, because the callbacks are plain functions without an argument through which a
// test could pass its own list.
struct Counter
{
  static std::vector<int> calls;
};
std::vector<int> Counter::calls;
// The number is a template argument so that every value gives a separate parameterless function to
// file. Record<-30> appends -30, which lets clean-up calls be told from initialization calls.
template<int N> void Record() { Counter::calls.push_back(N); }

// A level manager standing in for the render settings (class 104).
class TestRenderSettings : public LevelGameManager
{
  BRIMO_OBJECT_CLASS(TestRenderSettings, LevelGameManager, 104)
public:
  TestRenderSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}
};
}

TEST(ClassRegistry, EveryListedClassIsRegisteredWithItsBaseAndFlags)
{
  size_t count = 0;
  const PlayerClassEntry* list = GetPlayerClassList(&count);
  // The pinned count makes a class added to or dropped from the list show up here. The checks
  // below index the list, hence the assertion.
  ASSERT_EQ(129u, count);
  for (size_t i = 0; i < count; ++i)
  {
    const ClassInfo* info = FindClassInfo(list[i].classID);
    ASSERT_NE(nullptr, info) << list[i].name;
    EXPECT_EQ(list[i].name, info->name);
    EXPECT_EQ(list[i].isAbstract, info->isAbstract) << list[i].name;
    // A listed class must have a base, since Object, the one class without a base, is not in the
    // list.
    ASSERT_NE(nullptr, info->base) << list[i].name;
    EXPECT_EQ(list[i].baseClassID, info->base->classID) << list[i].name;
    EXPECT_EQ(list[i].classID, ClassIdFromName(list[i].name));
  }
  // Object comes in through its subclasses.
  const ClassInfo* object = FindClassInfo(0);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(nullptr, object->base);
  EXPECT_TRUE(object->isAbstract);
  // The 129 listed classes plus Object.
  EXPECT_EQ(130u, GetClassRegistry().m_Classes.size());
  // This is a bound on the IDs and not a number of classes: valid IDs are 0 to 220, and only 130
  // of them are taken.
  EXPECT_EQ(221, GetClassRegistry().m_ClassCount);
}

// Recomputes every answer by following base pointers, as an independent check on the matrix. With
// 130 classes that makes 16,900 pairs, so ASSERT_EQ stops at the first mismatch instead of
// flooding the output.
TEST(ClassRegistry, DerivationMatrixAgreesWithTheBaseChainForEveryPair)
{
  const std::vector<int32_t> ids = RegisteredIds();
  for (int32_t d : ids)
  {
    for (int32_t b : ids)
    {
      bool walked = false;
      // The walk starts at the class itself, so a class counts as derived from itself when d
      // equals b.
      for (const ClassInfo* c = FindClassInfo(d); c != nullptr; c = c->base)
        walked = walked || c->classID == b;
      ASSERT_EQ(walked, Object::IsClassDerivedFrom(d, b)) << d << " from " << b;
    }
  }
  // Fixed examples, in case the base pointers and the matrix are wrong in the same way. Derivation
  // holds upwards only: 64 is a 56, but 56 is not a 64.
  EXPECT_TRUE(Object::IsClassDerivedFrom(64, 56));
  EXPECT_TRUE(Object::IsClassDerivedFrom(64, 2));
  EXPECT_TRUE(Object::IsClassDerivedFrom(64, 0));
  EXPECT_FALSE(Object::IsClassDerivedFrom(56, 64));
  // Ids outside the matrix (they can come from files) derive from nothing.
  EXPECT_FALSE(Object::IsClassDerivedFrom(-1, 0));
  // 221 is the first ID past the end of the matrix.
  EXPECT_FALSE(Object::IsClassDerivedFrom(221, 0));
  EXPECT_FALSE(Object::IsClassDerivedFrom(0, 5000));
}

// The base belongs to its own result unless abstract classes are filtered out: 56 is abstract, so
// it is missing from the first case and present in the second. IDs are expected in ascending
// order, and a class without subclasses, such as 64, yields just itself.
TEST(ClassRegistry, CollectDerivedClassIds)
{
  struct Case { int32_t base; bool onlyNonAbstract; std::vector<int32_t> expected; };
  const Case cases[] = {
    {56, true, {64, 65, 135, 136, 140, 143, 146, 154}},
    {56, false, {56, 64, 65, 135, 136, 140, 143, 146, 154}},
    {3, false, {3, 29, 104, 127, 157, 196}},
    {181, true, {164, 165, 166, 168, 169, 170}},
    {64, false, {64}},
  };
  for (const Case& c : cases)
  {
    dynamic_array<int32_t> out;
    CollectDerivedClassIds(c.base, out, c.onlyNonAbstract);
    EXPECT_EQ(c.expected, ToVector(out)) << "base " << c.base;
  }
}

TEST(ClassRegistry, NameLookupsCompareBytewise)
{
  EXPECT_EQ(4, ClassIdFromName("Transform"));
  // Differs from the registered name in the case of one letter, which is enough to miss.
  EXPECT_EQ(-1, ClassIdFromName("transform"));
  EXPECT_EQ(-1, ClassIdFromName(nullptr));
  EXPECT_EQ(142, ClassIdFromString(LabeledString("AssetBundle")));
  EXPECT_EQ("MeshCollider", ClassNameFromId(64));
  EXPECT_EQ("", ClassNameFromId(7));
  EXPECT_EQ(56, GetSuperClassId(64));
  // Object has no base and reports 0, its own ID, so a loop that climbs with GetSuperClassId has
  // to stop at 0 by itself.
  EXPECT_EQ(0, GetSuperClassId(0));
}

TEST(ClassRegistry, CreateObjectOfClassNeedsAFactory)
{
  EXPECT_EQ(nullptr, CreateObjectOfClass(9, 0, kMemBaseObject, kCreateObjectDefault));     // abstract
  EXPECT_EQ(nullptr, CreateObjectOfClass(7, 0, kMemBaseObject, kCreateObjectDefault));     // no such class
  EXPECT_EQ(nullptr, CreateObjectOfClass(-5, 0, kMemBaseObject, kCreateObjectDefault));
  Object* o = CreateObjectOfClass(18, 0, kMemBaseObject, kCreateObjectDefault);
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(18, o->GetClassID());
  // The registry stores the size of the C++ type behind the class.
  EXPECT_EQ(static_cast<int32_t>(sizeof(EditorExtension)), FindClassInfo(18)->size);
  DeleteObject(o);
}

TEST(ClassRegistry, CollectObjectsOfClassWalksTheLiveTable)
{
  TestTagManager m1(kMemBaseObject, kCreateObjectDefault);
  TestTagManager m2(kMemBaseObject, kCreateObjectDefault);
  // The first manager gets the higher ID, so the ordered results below cannot come from
  // registration order by accident.
  m1.SetInstanceID(1000104);
  m2.SetInstanceID(1000102);
  RegisterInstanceId(&m1);
  RegisterInstanceId(&m2);
  Object* plain = CreateObjectOfClass(18, 0, kMemBaseObject, kCreateObjectDefault);

  // With a null list the call just counts. Both managers have class 78, which is found through its
  // ancestors 6 and 9 as well.
  EXPECT_EQ(2u, CollectObjectIdsOfClass(6, nullptr, true));
  dynamic_array<int32_t> ids;
  EXPECT_EQ(2u, CollectObjectIdsOfClass(9, &ids, true));
  EXPECT_EQ((std::vector<int32_t>{1000102, 1000104}), ToVector(ids));
  dynamic_array<Object*> objects;
  EXPECT_EQ(2u, CollectObjectsOfClass(78, &objects, true));
  ASSERT_EQ(2u, objects.size());
  EXPECT_EQ(&m2, objects[0]);
  EXPECT_EQ(&m1, objects[1]);
  // Class 0 matches all live objects, including those other code may have created, so only a lower
  // bound is certain: the two managers and the plain object.
  EXPECT_GE(CollectObjectIdsOfClass(0, nullptr, false), 3u);
  DeleteObject(plain);
}

TEST_F(ScratchRegistry, RegisteringOneClassRegistersItsBasesFirst)
{
  RegisterAllClasses();
  // RegisterAllClasses only files callbacks; no class exists until one of them runs.
  EXPECT_TRUE(m_Registry.m_Classes.empty());
  // Class 1 needs 18 and 18 needs 0, so this one call registers three classes.
  GetRegisterClassCallback(1)();   // GameObject
  EXPECT_EQ((std::vector<int32_t>{0, 1, 18}), RegisteredIds());
  EXPECT_EQ(18, FindClassInfo(1)->base->classID);
  EXPECT_EQ(0, FindClassInfo(18)->base->classID);
}

TEST_F(ScratchRegistry, FilingOrderDoesNotChangeTheResult)
{
  size_t count = 0;
  const PlayerClassEntry* list = GetPlayerClassList(&count);
  RegisterAllClasses();
  std::vector<std::pair<int32_t, ClassCallback>> filed;
  for (size_t i = 0; i < count; ++i)
    filed.emplace_back(list[i].classID, GetRegisterClassCallback(list[i].classID));

  ClassRegistry reversed;
  SetCurrentClassRegistry(&reversed);
  // This registry is filled by hand, so its maximum ID is preset by hand too.
  RegisterMaximumClassID(221);
  for (auto it = filed.rbegin(); it != filed.rend(); ++it)
    AddClassCallbacks(it->first, it->second, nullptr, nullptr);
  StartClassSystem();
  // The fixture's registry had its callbacks filed in list order earlier and is started only now.
  // Switching back also keeps the local registry from being current once it is destroyed.
  SetCurrentClassRegistry(&m_Registry);
  StartClassSystem();

  ASSERT_EQ(m_Registry.m_Classes.size(), reversed.m_Classes.size());
  for (const auto& entry : m_Registry.m_Classes)
  {
    const ClassInfo& other = reversed.m_Classes.at(entry.first);
    EXPECT_EQ(entry.second.name, other.name);
    // Each registry's base pointers lead to its own entries, so the bases are compared by class
    // ID, with -1 for none.
    EXPECT_EQ(entry.second.base != nullptr ? entry.second.base->classID : -1, other.base != nullptr ? other.base->classID : -1);
  }
  EXPECT_TRUE(m_Registry.m_Derivation == reversed.m_Derivation);
}

TEST_F(ScratchRegistry, RegistrationIsIdempotent)
{
  RegisterObjectClass(5, 0, "First", 8, nullptr, false);
  RegisterObjectClass(5, 0, "Second", 16, nullptr, true);
  // The first registration wins as a whole, and the rejected name does not resolve either.
  EXPECT_EQ("First", FindClassInfo(5)->name);
  EXPECT_EQ(-1, ClassIdFromName("Second"));
  // The base was not registered: no base pointer, and no registered super class.
  EXPECT_EQ(nullptr, FindClassInfo(5)->base);
  EXPECT_EQ(0, GetSuperClassId(5));
}

TEST_F(ScratchRegistry, DuplicateCallbacksAreReportedAndReplace)
{
  Counter::calls.clear();
  AddClassCallbacks(40, nullptr, &Record<1>, nullptr);
  ::testing::internal::CaptureStdout();
  AddClassCallbacks(40, nullptr, &Record<2>, nullptr);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("ClassID: 40 is already registered. ClassID's have to be unique")) << log;
  EXPECT_NE(std::string::npos, log.find("Runtime/BaseClasses/BaseObject Line: 1098")) << log;
  InitializeAllClasses();
  // Only the replacement ran, and it ran once.
  EXPECT_EQ(std::vector<int>{2}, Counter::calls);
}

TEST_F(ScratchRegistry, TooLowPresetIsReportedAndRaised)
{
  RegisterMaximumClassID(10);
  // The arguments after the ID are the register, initialize and clean-up callbacks, and each may
  // be null.
  AddClassCallbacks(20, [] { RegisterObjectClass(20, -1, "Twenty", 8, nullptr, true); }, nullptr, nullptr);
  ::testing::internal::CaptureStdout();
  StartClassSystem();
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Predefined maximum classID is too low.")) << log;
  EXPECT_NE(std::string::npos, log.find("Line: 810")) << log;
  // The highest ID is 20, so the preset of 10 is raised to 20 + 1 = 21 and the matrix has room for
  // class 20.
  EXPECT_EQ(21, m_Registry.m_ClassCount);
  EXPECT_TRUE(Object::IsClassDerivedFrom(20, 20));
}

TEST_F(ScratchRegistry, InitAndCleanupRunInClassIdOrder)
{
  Counter::calls.clear();
  // Filed as 30, 10, 20 so that filing order and ID order differ. Class 20 has no initialize
  // callback and is skipped in that pass.
  AddClassCallbacks(30, nullptr, &Record<30>, &Record<-30>);
  AddClassCallbacks(10, nullptr, &Record<10>, &Record<-10>);
  AddClassCallbacks(20, nullptr, nullptr, &Record<-20>);
  InitializeAllClasses();
  EXPECT_EQ((std::vector<int>{10, 30}), Counter::calls);
  Counter::calls.clear();
  // Clean-up also destroys the instance-id table, which the engine's registry
  // still needs: bring it back right after.
  CleanupAllClasses();
  CreateInstanceIdMap();
  EXPECT_EQ((std::vector<int>{-10, -20, -30}), Counter::calls);
  EXPECT_EQ(nullptr, m_Registry.m_Callbacks);
}

TEST_F(ScratchRegistry, ProvidedImplementationMakesAListedClassConstructible)
{
  // Has to come before StartClassSystem, because a started registry refuses implementations.
  EXPECT_TRUE(ProvideClassImplementation(104, MakeClassImplementation<TestRenderSettings>(&ProduceObject<TestRenderSettings>)));
  RegisterAllClasses();
  StartClassSystem();
  Object* o = CreateObjectOfClass(104, 0, kMemBaseObject, kCreateObjectDefault);
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(104, o->GetClassID());
  // The object goes by the listed class name, not by the name of the C++ type.
  EXPECT_STREQ("RenderSettings", o->GetName());
  EXPECT_EQ(static_cast<int32_t>(sizeof(TestRenderSettings)), FindClassInfo(104)->size);
  DeleteObject(o);
}

TEST(ClassRegistry, ProvidedImplementationsAreCheckedAgainstTheList)
{
  ClassImplementation fine = MakeClassImplementation<TestRenderSettings>(&ProduceObject<TestRenderSettings>);
  // Each copy departs from the accepted implementation in its base. The second names 2, an
  // ancestor of class 56, so that it suits Collider apart from bringing a factory to an abstract
  // class.
  ClassImplementation wrongBase = fine;
  wrongBase.baseClassID = 6;
  ClassImplementation abstractWithFactory = fine;
  abstractWithFactory.baseClassID = 2;

  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ProvideClassImplementation(7, fine));                       // not listed
  EXPECT_FALSE(ProvideClassImplementation(104, wrongBase));
  EXPECT_FALSE(ProvideClassImplementation(56, abstractWithFactory));       // Collider is abstract
  EXPECT_FALSE(ProvideClassImplementation(104, fine));                     // engine registry already started
  const std::string log = ::testing::internal::GetCapturedStdout();
  // Looks for the reason of the last refusal only; the other three are checked through their
  // return values.
  EXPECT_NE(std::string::npos, log.find("already started")) << log;
}
