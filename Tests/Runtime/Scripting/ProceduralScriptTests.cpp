// The procedural material bindings as scripts see them, over a material
// linked from the procedural tests' package by a procedural texture system
// with its own generation thread.
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Export/ProceduralMaterialBindings.h"
#include "Runtime/Graphics/SubstanceSystem.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ProceduralPackageFixture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
// Every reading moves 100 s on, so the system links at its first chance.
std::atomic<double> gProceduralScriptClock{0.0};
// fetch_add gives back the old value, so 100 is added again to return the new one: the first
// reading is 100, the second 200. The counter is atomic, so two threads reading at once still get
// different times.
double ProceduralScriptClock() { return gProceduralScriptClock.fetch_add(100.0) + 100.0; }

class ProceduralScripts : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    m_Fixtures = GameClass("BrimoTests", "ProceduralScriptFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
    // The device goes in before the system is made and TearDown takes it out after the system is
    // deleted, so it is in place for the system's whole life.
    SetGfxDevice(&m_Device);
    SubstanceSystem::Options options;
    options.clock = &ProceduralScriptClock;
    m_System = new SubstanceSystem(options);
    // The exchange hands back the system that was installed before. It is kept so that TearDown
    // can put it back.
    m_Previous = ExchangeSubstanceSystem(m_System);
  }
  void TearDown() override
  {
    // The objects go while the test's system is still installed, and the system is deleted only
    // once it has been exchanged out. The list can hold the id of an object that a test has
    // already destroyed, so an id without an object must be harmless here.
    for (int32_t id : m_Objects)
      DestroyObjectById(id);
    ExchangeSubstanceSystem(m_Previous);
    delete m_System;
    SetGfxDevice(nullptr);
  }

  // Creates an object by the class id of T, which the cast relies on: kClassID has to be T's own.
  // The instance id is recorded at once, so TearDown destroys the object however the test ends.
  template<class T>
  T* Make()
  {
    T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemTexture, kCreateObjectDefault));
    m_Objects.push_back(object->GetInstanceID());
    return object;
  }

  // A material over the package with, beside its three inputs, two boolean
  // inputs at 0.6 and 0.5, an enumeration at its second entry and an image
  // input, every range 0 to 8 in steps of 1 but the tint's; linked and
  // generated before it is returned.
  ProceduralMaterial* MakeLinkedMaterial()
  {
    using ProceduralKit::PackageInput;
    SubstanceArchive* archive = Make<SubstanceArchive>();
    // The first argument of each package input is its identifier. The material's inputs made below
    // have to carry the same ones, 4 to 7 in this order, beside their own positions 3 to 6 after
    // the three existing inputs.
    const std::vector<uint8_t> bytes = WriteTintNoisePackage(
      {TintNoisePackageInput(4, kSubstanceInputInt, "flagA", {1}), TintNoisePackageInput(5, kSubstanceInputInt, "flagB", {0}),
       TintNoisePackageInput(6, kSubstanceInputInt, "choice", {20}),
       TintNoisePackageInput(7, kSubstanceInputImage, "picture", {})});
    archive->GetPackageData().assign(bytes.data(), bytes.data() + bytes.size());
    ProceduralMaterial* material = Make<ProceduralMaterial>();
    m_Raw = Make<ProceduralTexture>();
    m_Compressed = Make<ProceduralTexture>();
    AssembleTintNoiseMaterial(*material, *archive, *m_Raw, *m_Compressed);
    std::vector<SubstanceInput>& inputs = material->GetInputs();
    SubstanceInput flagA = MakeTestSubstanceInput("flagA", kSubstanceInputInt, 3, 4, {}, 0.6f);
    SubstanceInput flagB = MakeTestSubstanceInput("flagB", kSubstanceInputInt, 4, 5, {}, 0.5f);
    // Type 0 on an integer input is what scripts see as a boolean. The stored values stay floats,
    // and 0.6 and 0.5 lie on the two sides of the rule that only a value above 0.5 is true.
    flagA.type = flagB.type = 0;
    // The value is that of an entry, not its index: 20 is "High", which scripts read as index 1.
    SubstanceInput choice = MakeTestSubstanceInput("choice", kSubstanceInputInt, 5, 6, {}, 20.0f);
    choice.type = SubstanceInput::kTypeEnum;
    for (const auto& [value, text] : {std::pair{10, "Low"}, std::pair{20, "High"}, std::pair{30, "Max"}})
    {
      SubstanceEnumItem item;
      item.value = value;
      item.text = text;
      choice.enumValues.push_back(item);
    }
    SubstanceInput picture = MakeTestSubstanceInput("picture", kSubstanceInputImage, 6, 7, {}, 0.0f);
    picture.type = SubstanceInput::kTypeTexture;
    inputs.insert(inputs.end(), {flagA, flagB, choice, picture});
    // This runs over the three original inputs as well, so it has to come before the tint's own
    // maximum and step are set, or they would be overwritten.
    for (SubstanceInput& input : inputs)
    {
      input.minimum = 0.0f;
      input.maximum = 8.0f;
      input.step = 1.0f;
    }
    // The reference is taken after the insertion above, which can move the elements of the vector.
    // The tint is the one input with a group, the clamp flag and a fractional step, so a field
    // mixed up between inputs shows in the descriptions.
    SubstanceInput& tint = inputs[2];
    tint.group = "Colour";
    tint.flags |= SubstanceInput::kFlagClamp;
    tint.maximum = 1.0f;
    tint.step = 0.25f;
    // Registering and queueing only hand the material over. The wait is what lets the tests read
    // the engine handle and the uploaded bytes straight after this call.
    m_System->RegisterMaterial(material);
    m_System->QueueLoading(material);
    m_System->WaitForAll(nullptr);
    EXPECT_NE(nullptr, material->GetEngineHandle());
    return material;
  }

  Texture2D* MakePicture()
  {
    Texture2D* picture = Make<Texture2D>();
    EXPECT_TRUE(picture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    return picture;
  }

  // Passes the script wrappers of the objects to a static fixture method and returns its string.
  // The objects have to be in the order of the method's parameters, and their number is the
  // argument count passed on.
  std::string Call(const char* method, std::vector<Object*> objects)
  {
    std::vector<void*> args;
    for (Object* object : objects)
      args.push_back(ObjectToScriptObject(object));
    return CallStaticString(m_Fixtures, method, args.data(), int32_t(args.size()));
  }

  MonoClass* m_Fixtures = nullptr;
  RecordingGfxDevice m_Device;
  // Made in SetUp and deleted in TearDown. The previous system below is only held to be put back
  // and is not deleted here.
  SubstanceSystem* m_System = nullptr;
  SubstanceSystemBase* m_Previous = nullptr;
  // Instance ids instead of pointers, because a test may destroy an object before TearDown reaches
  // it.
  std::vector<int32_t> m_Objects;
  // The two output textures of the last linked material; null until MakeLinkedMaterial has run,
  // and replaced when it runs again.
  ProceduralTexture* m_Raw = nullptr;
  ProceduralTexture* m_Compressed = nullptr;
  LogCapture m_Log;
  TestWatchdog m_Watchdog;
};
}

// One script call performs all steps, and each part of the expected string depends on the state
// the earlier steps left. The enumeration shows it: it starts at index 1, stays there after
// entries outside the list, and then moves to 2.
TEST_F(ProceduralScripts, InputsReadAndSetByNameThroughRebuilds)
{
  ProceduralMaterial* material = MakeLinkedMaterial();
  Texture2D* picture = MakePicture();
  EXPECT_EQ("(0.25 0 0 0)0.25;(0.125 0 0 0);(0.75 0 0 0);"  // a float input keeps x of a vector or colour
            "True,False,True;"                             // above 0.5 is true
            "1,1,2;"                                       // enum entries outside the list change nothing
            "True,True;"
            "False,False,0,(0 0 0 0),(0 0 0 0),-1,True,False;"  // an unknown name
            "True,True,False;7;True,False;",
            Call("Inputs", {material, picture}));
  // Asking for an unknown name is silent too: it yields the neutral values above and logs nothing.
  EXPECT_TRUE(m_Log.Take().empty());
}

TEST_F(ProceduralScripts, AGoneOrOther2DTextureClearsAnImageInput)
{
  ProceduralMaterial* material = MakeLinkedMaterial();
  Texture2D* picture = MakePicture();
  Texture2D* gone = MakePicture();
  // The wrapper is fetched while the texture still exists and outlives it, which gives the script
  // a reference to a destroyed object. Call cannot do this, since it makes its wrappers from live
  // objects, so the arguments are built by hand.
  MonoObject* goneWrapper = ObjectToScriptObject(gone);
  DestroyObjectById(gone->GetInstanceID());
  void* args[] = {ObjectToScriptObject(material), ObjectToScriptObject(picture), goneWrapper};
  EXPECT_EQ("True,True", CallStaticString(m_Fixtures, "GoneTexture", args, 3));

  // A texture that is not a 2D texture (a script cannot type it so; the
  // binding still must not take it for one).
  Call("GoneTexture", {material, picture, picture});
  // The binding is called directly with the wrapper of a procedural texture, under the name of the
  // image input.
  ProceduralMaterial_SetProceduralTexture(ObjectToScriptObject(material), mono_string_new_wrapper("picture"),
                                          ObjectToScriptObject(m_Raw));
  material->RebuildTexturesImmediately();
  EXPECT_EQ(nullptr, material->GetProceduralTexture("picture"));
}

TEST_F(ProceduralScripts, AnInputSetByAScriptShowsInTheTextureAfterAnImmediateRebuild)
{
  ProceduralMaterial* material = MakeLinkedMaterial();
  // Both snapshots are taken after the first generation, so they hold the bytes made with the
  // original tint.
  const std::vector<uint8_t> rawBefore = m_Device.GetUploadedBytes(m_Raw->GetTextureID());
  const std::vector<uint8_t> compressedBefore = m_Device.GetUploadedBytes(m_Compressed->GetTextureID());
  // With an empty snapshot the later inequality would pass on any upload at all, so the test stops
  // here instead.
  ASSERT_FALSE(compressedBefore.empty());
  EXPECT_EQ("1", Call("Retint", {material}));
  // "tint" alters the gradient only.
  EXPECT_NE(compressedBefore, m_Device.GetUploadedBytes(m_Compressed->GetTextureID()));
  EXPECT_EQ(rawBefore, m_Device.GetUploadedBytes(m_Raw->GetTextureID()));
}

// Each input is printed as name, group, type, clamp, minimum, maximum, step and option names,
// closed by a semicolon. The tint thus gives "tint,Colour,Float,True,0,1,0.25,;", and the
// enumeration alone fills the last field.
TEST_F(ProceduralScripts, DescriptionsListEachInputsFieldsAndOptionNames)
{
  ProceduralMaterial* material = MakeLinkedMaterial();
  EXPECT_EQ("$outputsize,,Float,False,0,8,1,;$randomseed,,Float,False,0,8,1,;tint,Colour,Float,True,0,1,0.25,;"
            "flagA,,Boolean,False,0,8,1,;flagB,,Boolean,False,0,8,1,;choice,,Enum,False,0,8,1,Low|High|Max;"
            "picture,,Texture,False,0,8,1,;",
            Call("Descriptions", {material}));
  EXPECT_EQ("", Call("Descriptions", {Make<ProceduralMaterial>()}));
}

TEST_F(ProceduralScripts, CacheSizeReadsTheMappedCodeAndFourWithoutACacheRecord)
{
  // Set 0, 1, 2, 3, 4, -1: read 1, 2, 3, 3, 0, 0 with a record.
  EXPECT_EQ("123300", Call("CacheSizes", {MakeLinkedMaterial()}));
  // This material was never linked and has no cache record, so the reading is 4 after each of the
  // six settings.
  EXPECT_EQ("444444", Call("CacheSizes", {Make<ProceduralMaterial>()}));
}

TEST_F(ProceduralScripts, LoadTimeGenerationAndTheProcessorUsage)
{
  struct Case
  {
    uint32_t flags;
    const char* expected;
  };
  const Case cases[] = {
    {0, "False,True;One,All,True"},
    // An animated material is generated at load whatever is set.
    {ProceduralMaterial::kFlagAnimated, "True,True;One,All,True"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.flags);
    ProceduralMaterial* material = Make<ProceduralMaterial>();
    material->SetFlags(c.flags);
    EXPECT_EQ(c.expected, Call("Settings", {material}));
    // The script's changes to load-time generation leave the material's flags as they were, in the
    // animated case too.
    EXPECT_EQ(c.flags, material->GetFlags());
    // The usage belongs to the system and not to the material, so it carries over from one case to
    // the next. Ending at 1 gives the second case a known start.
    EXPECT_EQ(1, m_System->GetProcessorUsage());
  }
}

TEST_F(ProceduralScripts, EveryInstanceMemberOfADestroyedMaterialRaisesTheEmptyNullReference)
{
  // The script adds one pair of brackets for each member it tries, with nothing between them when
  // the message is empty. The count of 26 has to follow the number of members tried in the fixture
  // script.
  std::string expected;
  for (int32_t i = 0; i < 26; ++i)
    expected += "[]";
  EXPECT_EQ(expected, Call("Destroyed", {Make<ProceduralMaterial>()}));
}
