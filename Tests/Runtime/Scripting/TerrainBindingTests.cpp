// The terrain bindings as scripts see them: a TerrainData made with new and
// driven through every bound call, the blocks, arrays and prototype lists a
// script gets wrong (refused whole, nothing changed), the renderers scripts
// own (their lightmap indices, their asset, disposal) and the wind zone,
// tree and terrain collider components.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Export/TerrainBindings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/Wind.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/Scripting/PhysicsScriptsTest.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
// The tests compare whole strings, exception type and message together, so a change to the wording
// of a bound call's message has to be made here as well.
constexpr const char kHeightsRefusedText[] = "BrimoException: Trying to access out-of-bounds terrain height information.";
constexpr const char kAlphamapRefusedText[] = "BrimoException: Trying to access out-of-bounds terrain alphamap information.";
constexpr const char kDetailRefusedText[] = "BrimoException: Trying to access out-of-bounds terrain detail information.";
// Two null texts occur in these tests and are not interchangeable: this one carries the message
// "(null)", while others are the bare "NullReferenceException: " with nothing after the colon.
constexpr const char kNullElementText[] = "NullReferenceException: (null)";

// Script code runs as static methods of the managed TerrainFixtures class, which mostly answer
// with a string. A test passes wrappers of native objects in, compares the string that comes back,
// and then often reads the native object directly, so both sides of a binding are checked.
class TerrainBindings : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be asked
    // for here before the class lookup relies on the loaded scripts.
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "TerrainFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
  }
  void TearDown() override
  {
    // Assets are looked up again by ID because some tests destroy theirs early; those IDs find
    // nothing and are skipped. This comes before the base teardown.
    for (int32_t id : m_AssetIDs)
      if (Object* asset = FindObjectById(id))
        DestroyObjectImmediate(asset);
    ScriptBehaviourTest::TearDown();
  }

  // Arguments follow mono_runtime_invoke: an object reference is passed as the MonoObject pointer
  // itself, a value type such as int or float as the address of the value. The vector's size is
  // also the parameter count by which the method is found, so a forgotten argument shows up as a
  // missing method.
  std::string Call(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  // For fixture methods that answer with an object instead of a string. The checks are EXPECT and
  // not ASSERT, since a fatal assertion cannot be used in a function that returns a value; a
  // missing method therefore gives null and goes on.
  MonoObject* CallObject(const char* method, std::vector<void*> arguments = {})
  {
    MonoMethod* found = mono_class_get_method_from_name(m_Fixtures, method, int32_t(arguments.size()));
    EXPECT_NE(nullptr, found) << method;
    MonoObject* exception = nullptr;
    // The null target makes this a static call. With an exception slot supplied, Mono stores a
    // managed exception there, and the check below reports it as a failure.
    MonoObject* result = found != nullptr ? mono_runtime_invoke(found, nullptr, arguments.data(), &exception) : nullptr;
    EXPECT_EQ(nullptr, exception) << method;
    return result;
  }
  // A TerrainData made by a script's new, kept until the test ends.
  TerrainData& NewScriptData(MonoObject** wrapper = nullptr)
  {
    MonoObject* made = CallObject("NewData");
    TerrainData* data = static_cast<TerrainData*>(ResolveWrapperObject(made, TerrainData::kClassID));
    EXPECT_NE(nullptr, data);
    m_AssetIDs.push_back(data->GetInstanceID());
    // Tests that destroy the asset ask for the wrapper here, since they still need the managed
    // object once the native one is gone.
    if (wrapper != nullptr)
      *wrapper = made;
    return *data;
  }
  Texture2D& NewTexture()
  {
    // The order matters: the object gets its defaults and its PostLoad before InitTexture gives it
    // 4 x 4 RGBA32 pixels.
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    texture->Reset();
    texture->PostLoad(kPostLoadCreated);
    texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
    m_AssetIDs.push_back(texture->GetInstanceID());
    return *texture;
  }
  // Splits at newlines and keeps empty pieces, so n newlines give n + 1 entries: "a\nb" gives "a"
  // and "b", an empty text gives one empty entry, and a trailing newline adds an empty last one.
  // Comparing the result with a vector thus checks the number of rows as well as their order.
  static std::vector<std::string> Lines(const std::string& text)
  {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
  }

  MonoClass* m_Fixtures = nullptr;
  // IDs and not pointers, so that an entry stays harmless after a test has destroyed its object.
  std::vector<int32_t> m_AssetIDs;
};
}

TEST_F(TerrainBindings, ANewAssetAnswersEveryBoundCall)
{
  TerrainData& data = NewScriptData();
  EXPECT_EQ(33, data.GetHeightmap().GetWidth()) << "the smallest grid";
  Texture2D& texture = NewTexture();
  GameObject& user = NewTransformGameObject("User");
  GameObject& prefab = NewTransformGameObject("Prefab");
  // The fixture answers with one section per group of members, joined by semicolons. The scale
  // follows from the size and the 64 cells between 65 samples: 64 / 64 = 1 and 32 / 64 = 0.5, with
  // the height of 10 unchanged. The adjusted size is computed by the engine's own function, so
  // that section checks the binding and not the rounding rule.
  const std::string text = Call("EveryMember", {ObjectToScriptObject(&data), ObjectToScriptObject(&user), ObjectToScriptObject(&texture),
                                                ObjectToScriptObject(&prefab)});
  // Heights at 0.25 of 10 units; (1, 0) at 0.5; the 1 x 1 delayed block at
  // (0, 0) takes the full height and defers the patch holding it at each of
  // the 65 grid's three levels. The normal is that of flat ground.
  const std::string expected =
    "new=33,33,33;users=False,True,False;resolution=65,65,65;size=(64 10 32);scale=(1 10 0.5);"
    "height=5,2.5,2.5;normal=(0 1 0);steepness=0;adjusted=" + std::to_string(Heightmap::GetAdjustedSize(100)) +
    ";read=1x2:0.5,0.25;delayed=3,10;"
    "waving=0.25,0.5,0.75,0.3;detail=64,64,64,16;detailPrototypes=1,True,3,GrassBillboard;layer=4,5;supported=1;"
    "splats=2,True,8,1,True;alphamap=32,32,32,64;weights=1x2x2:0,1,1;alphaTextures=1,True,True,True;"
    "treePrototypes=1,True,0.5;hasTrees=False,True,2;seated=0.25;removed=1,1,1";
  EXPECT_EQ(expected, text);
  // The detail and tree prototype removals are the editor's.
  std::vector<std::string> logged = m_Log.Take();
  // Counts the lines equal to this text, so other logged lines do not disturb the check.
  EXPECT_EQ(2, std::count(logged.begin(), logged.end(), "only implemented in editor"));
}

TEST_F(TerrainBindings, GetHeightsChecksTheBlockAndTheAssetAsOne)
{
  TerrainData& data = NewScriptData();
  // The grid has 33 samples a side, so a block fits when its start plus its extent is at most 33:
  // 32 + 1 passes, 1 + 33 = 34 does not. An empty block inside the grid is allowed. The start of
  // 2147483647 is there for the sum: adding 1 in 32 bits would wrap to a negative number, which a
  // plain "start + extent <= 33" test would let through.
  struct Case
  {
    int32_t x, y, width, height;
    const char* expected;
  } cases[] = {
    {0, 0, 33, 33, "33x33"},
    {32, 32, 1, 1, "1x1"},
    {5, 5, 0, 0, "0x0"},
    {-1, 0, 1, 1, kHeightsRefusedText},
    {0, -1, 1, 1, kHeightsRefusedText},
    {0, 0, 34, 1, kHeightsRefusedText},
    {1, 0, 33, 1, kHeightsRefusedText},
    {0, 0, 1, 34, kHeightsRefusedText},
    {0, 0, -1, 1, kHeightsRefusedText},
    {2147483647, 0, 1, 1, kHeightsRefusedText},
  };
  for (Case& c : cases)
  {
    EXPECT_EQ(c.expected, Call("GetHeights", {ObjectToScriptObject(&data), &c.x, &c.y, &c.width, &c.height}))
      << c.x << " " << c.y << " " << c.width << " " << c.height;
  }
}

TEST_F(TerrainBindings, HeightsAreStoredAsSixteenBitSamples)
{
  TerrainData& data = NewScriptData();
  // Full height is stored as 32766, not 32767: 0.5 * 32766 = 16383. Values outside 0 to 1 are
  // clamped and not refused, so -0.2 becomes 0 and 1.5 becomes 32766.
  struct Case
  {
    float value;
    int16_t stored;
  } cases[] = {{0.5f, 16383}, {-0.2f, 0}, {1.5f, 32766}, {1.0f, 32766}, {0.0f, 0}};
  for (Case& c : cases)
  {
    EXPECT_EQ("none", Call("SetHeight", {ObjectToScriptObject(&data), &c.value}));
    // Sample (3, 4) is read from the native heightmap, so a matching error in the script's own
    // read could not hide a wrong value.
    EXPECT_EQ(c.stored, data.GetHeightmap().GetRawHeight(3, 4)) << c.value;
  }
}

TEST_F(TerrainBindings, RefusedBlocksAndArraysRaiseAndChangeNothing)
{
  TerrainData& data = NewScriptData();
  const std::string refused = Call("Refusals", {ObjectToScriptObject(&data)});
  // Fourteen rows in the order the fixture makes its calls: heights, then alphamaps, then details.
  // A call that failed to raise, or raised another text, shifts or changes a row.
  const std::vector<std::string> expected = {
    kHeightsRefusedText,   kHeightsRefusedText,  kHeightsRefusedText,  kHeightsRefusedText, kNullElementText,
    kHeightsRefusedText,   kHeightsRefusedText,  kAlphamapRefusedText, kAlphamapRefusedText, kAlphamapRefusedText,
    kDetailRefusedText,    kDetailRefusedText,   kDetailRefusedText,   kDetailRefusedText,
  };
  EXPECT_EQ(expected, Lines(refused));
  // A new heightmap is flat at 0, so a nonzero sample would mean that a refused call had written
  // part of its block before raising.
  for (int16_t height : data.GetHeightmap().GetRawHeights())
    ASSERT_EQ(0, height);
  // The buffer must hold the whole map: 16 x 16 texels with two layer weights each, 512 bytes. The
  // weights of one texel lie side by side, so the loop's step of 2 visits the first layer.
  std::vector<uint8_t> weights(16 * 16 * 2);
  data.GetSplatDatabase().GetAlphamapBytes(weights.data());
  for (size_t i = 0; i < weights.size(); i += 2)
    ASSERT_EQ(255, weights[i]) << "the first layer keeps its full weight";
  for (const DetailPatch& patch : data.GetDetailDatabase().GetPatches())
    EXPECT_TRUE(patch.layerIndices.empty());
}

TEST_F(TerrainBindings, PrototypeAndInstanceSettersRefuseNullsBeforeAnythingChanges)
{
  TerrainData& data = NewScriptData();
  GameObject& prefab = NewTransformGameObject("Prefab");
  // One valid tree prototype, tree instance and detail prototype go in first. A setter that
  // cleared its list before checking the new one would lose them, which empty lists could not
  // show.
  Call("SetTreePrototype", {ObjectToScriptObject(&data), ObjectToScriptObject(&prefab)});
  Call("SetTreeInstance", {ObjectToScriptObject(&data)});
  // Both references of the detail prototype are null and it is still accepted, as the count of one
  // below confirms. What the setters refuse is a null element in the array, not a null field
  // inside one.
  Call("SetDetailPrototype", {ObjectToScriptObject(&data), nullptr, nullptr});
  const std::string refused = Call("NullPrototypes", {ObjectToScriptObject(&data), ObjectToScriptObject(&prefab)});
  EXPECT_EQ(std::vector<std::string>(5, kNullElementText), Lines(refused));
  // Fatal, because the next check indexes the first element.
  ASSERT_EQ(1u, data.GetTreeDatabase().GetTreePrototypes().size());
  EXPECT_EQ(prefab.GetInstanceID(), data.GetTreeDatabase().GetTreePrototypes()[0].prefab.GetInstanceID());
  EXPECT_EQ(1u, data.GetTreeDatabase().GetInstances().size());
  EXPECT_EQ(1u, data.GetDetailDatabase().GetDetailPrototypes().size());
  // No splat prototype was ever set, so here the sign of a partial change is an entry that
  // appears, not one that is lost.
  EXPECT_TRUE(data.GetSplatDatabase().GetSplatPrototypes().empty());
}

// The managed prototype keeps another field order than the engine record:
// each field lands on its own, and the lightmap factor is a new record's.
// A reference to an object that is gone is stored as none.
TEST_F(TerrainBindings, ADetailPrototypeIsCopiedFieldByField)
{
  TerrainData& data = NewScriptData();
  // The earlier record has a lightmap factor of 0.25. Finding 1 at the end shows that the setter
  // builds its records afresh and does not write over the old ones.
  std::vector<DetailPrototype> old(1);
  old[0].lightmapFactor = 0.25f;
  data.GetDetailDatabase().SetDetailPrototypes(old);
  GameObject& gone = NewTransformGameObject("Gone");
  // The wrapper has to be fetched while the object exists; after the destruction it is a managed
  // reference to something gone.
  MonoObject* goneWrapper = ObjectToScriptObject(&gone);
  DestroyObjectImmediate(&gone);
  Texture2D& texture = NewTexture();
  Call("SetDetailPrototype", {ObjectToScriptObject(&data), goneWrapper, ObjectToScriptObject(&texture)});
  ASSERT_EQ(1u, data.GetDetailDatabase().GetDetailPrototypes().size());
  const DetailPrototype& stored = data.GetDetailDatabase().GetDetailPrototypes()[0];
  EXPECT_EQ(0, stored.prototype.GetInstanceID());
  EXPECT_EQ(texture.GetInstanceID(), stored.prototypeTexture.GetInstanceID());
  EXPECT_EQ(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), stored.healthyColor);
  EXPECT_EQ(ColorRGBAf(0.5f, 0.6f, 0.7f, 0.8f), stored.dryColor);
  // The six numbers all differ, so two fields swapped on the way from the managed layout cannot go
  // unnoticed.
  const float numbers[] = {stored.minWidth, stored.maxWidth, stored.minHeight, stored.maxHeight, stored.noiseSpread, stored.bendFactor};
  const float expected[] = {11, 12, 13, 14, 15, 16};
  EXPECT_TRUE(std::equal(std::begin(numbers), std::end(numbers), std::begin(expected)));
  EXPECT_EQ(1.0f, stored.lightmapFactor);
  EXPECT_EQ(kDetailMeshLit, stored.renderMode);
  EXPECT_EQ(1, stored.usePrototypeMesh);
}

// A script's tree instance arrives as the 36-byte engine record: position,
// width and height scales, colour, lightmap colour, prototype index.
TEST_F(TerrainBindings, ATreeInstanceCrossesAsTheEngineRecord)
{
  TerrainData& data = NewScriptData();
  GameObject& prefab = NewTransformGameObject("Prefab");
  // The prototype comes before the instance, which refers to it by index.
  Call("SetTreePrototype", {ObjectToScriptObject(&data), ObjectToScriptObject(&prefab)});
  Call("SetTreeInstance", {ObjectToScriptObject(&data)});
  ASSERT_EQ(1u, data.GetTreeDatabase().GetInstances().size());
  // The comparison below works on raw memory, so it depends on the record's size, field order and
  // byte order. The listed fields take 12 + 4 + 4 + 4 + 4 + 4 = 32 bytes; the last four of the 36
  // are left out of it.
  static_assert(sizeof(TreeInstance) == 36);
  const uint8_t expected[32] = {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x40, 0x3F, 0x00, 0x00, 0x00, 0x40,
                                0x00, 0x00, 0x40, 0x40, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(expected, &data.GetTreeDatabase().GetInstances()[0], sizeof(expected)));
}

TEST_F(TerrainBindings, AGoneAssetRaisesInEveryCall)
{
  MonoObject* wrapper = nullptr;
  TerrainData& data = NewScriptData(&wrapper);
  // From here on the reference named data is dangling and only the wrapper may be used. The
  // teardown finds no object under the recorded ID and skips it.
  DestroyObjectImmediate(&data);
  // Ten calls, one row each. The second reports the heights text, because that call treats a
  // missing asset like a block out of range, and the seventh has the "(null)" message; the other
  // eight have an empty one.
  const std::vector<std::string> expected = {
    "NullReferenceException: ", kHeightsRefusedText,        "NullReferenceException: ", "NullReferenceException: ",
    "NullReferenceException: ", "NullReferenceException: ", kNullElementText,           "NullReferenceException: ",
    "NullReferenceException: ", "NullReferenceException: ",
  };
  EXPECT_EQ(expected, Lines(Call("GoneAsset", {wrapper})));
  // The renderers refuse a null asset too.
  const std::vector<std::string> nullRows = Lines(Call("GoneAsset", {nullptr}));
  // The size is checked first so that stepping back three from the end is valid. The renderer
  // calls are the last three rows; the seven before them are not compared for a null argument.
  ASSERT_EQ(expected.size(), nullRows.size());
  EXPECT_EQ(std::vector<std::string>(3, "NullReferenceException: "), std::vector<std::string>(nullRows.end() - 3, nullRows.end()));
}

TEST_F(TerrainBindings, ADisposedRendererRaisesNullReference)
{
  TerrainData& data = NewScriptData();
  EXPECT_EQ(std::vector<std::string>(6, "NullReferenceException: "), Lines(Call("DisposedRenderers", {ObjectToScriptObject(&data)})));
}

// The detail renderer keeps one byte of its lightmap index; the terrain
// renderer's SetLightmapSize does nothing; renders without a camera draw
// nothing and do not fail.
TEST_F(TerrainBindings, RenderersKeepTheirLightmapIndicesAndAsset)
{
  TerrainData& data = NewScriptData();
  TerrainData& other = NewScriptData();
  // With one byte kept, an index wraps at 256: 300, for example, would read back as 300 - 256 =
  // 44.
  EXPECT_EQ("3,44,5;7,8;True,True,True", Call("Renderers", {ObjectToScriptObject(&data), ObjectToScriptObject(&other)}));
}

TEST_F(TerrainBindings, ANewTerrainDataIsDrawnOnlyAfterReloadAll)
{
  TerrainData& large = NewScriptData();
  // The larger grid gives this asset more patches than the 33 grid of the other. With equal counts
  // the checks below could not tell a renderer still built from the old asset from a reloaded one.
  large.GetHeightmap().SetResolution(65);
  TerrainData& small = NewScriptData();
  MonoObject* wrapper = CallObject("NewTerrainRenderer", {ObjectToScriptObject(&large)});
  const TerrainRenderer* renderer = static_cast<const TerrainRenderer*>(GetWrapperNativePtr(wrapper));
  ASSERT_NE(nullptr, renderer);
  const size_t largePatches = renderer->GetPatches().size();
  EXPECT_EQ(size_t(large.GetHeightmap().GetPatchCount()), largePatches);
  // Assigning the asset changes the ID at once, but the patches stay those of the large heightmap
  // until ReloadAll builds them again from the small one.
  CallObject("SetRendererData", {wrapper, ObjectToScriptObject(&small)});
  EXPECT_EQ(small.GetInstanceID(), renderer->GetTerrainDataID());
  EXPECT_EQ(largePatches, renderer->GetPatches().size()) << "still drawn as it was built";
  CallObject("ReloadAll", {wrapper});
  EXPECT_EQ(size_t(small.GetHeightmap().GetPatchCount()), renderer->GetPatches().size());
  // Dispose ends the native renderer and clears the pointer in the wrapper, so the local renderer
  // pointer must not be read after this.
  CallObject("Dispose", {wrapper});
  EXPECT_EQ(nullptr, GetWrapperNativePtr(wrapper));
}

TEST_F(TerrainBindings, TheTreeRendererTakesAtMostSixteenLights)
{
  Component* light = AddComponent(NewTransformGameObject("Sun"), Light::kClassID, nullptr, nullptr);
  ASSERT_NE(nullptr, light);
  // 16 and 17 lie on either side of the limit: a longer array is cut to sixteen and not refused.
  struct Case
  {
    int32_t given;
    size_t used;
  } cases[] = {{0, 0}, {3, 3}, {16, 16}, {17, 16}, {20, 16}};
  for (Case& c : cases)
  {
    // The array repeats one light, so the loop below can check each entry against the same
    // pointer. A managed array is itself an object, which is why the cast is valid.
    MonoArray* lights = reinterpret_cast<MonoArray*>(CallObject("Lights", {ObjectToScriptObject(light), &c.given}));
    const std::vector<Light*> used = TreeRendererLightsFromScript(lights);
    EXPECT_EQ(c.used, used.size()) << c.given;
    for (Light* entry : used)
      EXPECT_EQ(light, entry);
  }
  // A null array counts as no lights and does not raise.
  EXPECT_TRUE(TreeRendererLightsFromScript(nullptr).empty());
}

TEST_F(TerrainBindings, WindZoneTreeAndColliderFieldsFromScripts)
{
  GameObject& holder = NewTransformGameObject("Terrain");
  WindZone* zone = static_cast<WindZone*>(AddComponent(holder, WindZone::kClassID, nullptr, nullptr));
  Tree* tree = static_cast<Tree*>(AddComponent(holder, Tree::kClassID, nullptr, nullptr));
  TerrainCollider* collider = static_cast<TerrainCollider*>(AddComponent(holder, TerrainCollider::kClassID, nullptr, nullptr));
  ASSERT_TRUE(zone != nullptr && tree != nullptr && collider != nullptr);
  TerrainData& data = NewScriptData();
  // No validation: a negative radius is kept.
  EXPECT_EQ("Spherical,-3,2,3,4,5;True;True,True", Call("Components", {ObjectToScriptObject(zone), ObjectToScriptObject(tree),
                                                                      ObjectToScriptObject(collider), ObjectToScriptObject(&data)}));
  // The mode that the script reads as "Spherical" is stored as 1 in the native component.
  EXPECT_EQ(1, zone->m_Mode);
  EXPECT_EQ(-3.0f, zone->m_Radius);
  // The collider ends the call without an asset although one was passed in, so clearing the
  // reference from a script reaches the native side.
  EXPECT_EQ(nullptr, collider->GetTerrainData());
  // The wrappers are gathered before the hierarchy goes, since the components can no longer be
  // asked for them afterwards.
  MonoObject* wrappers[] = {ObjectToScriptObject(zone), ObjectToScriptObject(tree), ObjectToScriptObject(collider)};
  DestroyGameObjectHierarchy(holder);
  EXPECT_EQ(std::vector<std::string>(6, "NullReferenceException: "), Lines(Call("GoneComponents", {wrappers[0], wrappers[1], wrappers[2]})));
}

namespace
{
// Combines the physics world of the base class with the same managed TerrainFixtures class, so
// this test has m_World and m_Fixtures but not the helpers of TerrainBindings.
class TerrainColliderScripts : public PhysicsScriptsTest
{
protected:
  TerrainColliderScripts() : PhysicsScriptsTest("TerrainFixtures") {}
};
}

// A ball dropped from 8 units comes to rest on the ground a script made:
// its centre one radius (0.5) above the scripted height of 3.
TEST_F(TerrainColliderScripts, AScriptedTerrainColliderStopsAFallingBody)
{
  // The ground starts at (-10, -10) and the ball falls at x = z = 0, so it lands 10 units in from
  // that corner and not on an edge.
  GameObject& ground = m_World->AddGameObject("Ground", Vector3f(-10.0f, 0.0f, -10.0f));
  TerrainCollider& collider = Add<TerrainCollider>(ground);
  Rigidbody& ball = m_World->AddBody("Ball", Vector3f(0.0f, 8.0f, 0.0f));
  Add<SphereCollider>(ball.GetGameObject());
  std::vector<void*> arguments = {ObjectToScriptObject(&collider)};
  const std::string asset = CallStaticString(m_Fixtures, "MakeGround", arguments.data(), 1);
  // The fixture returns the new asset's instance ID as text. If it returns anything but a number,
  // atoi gives 0, the lookup finds nothing and the assertion prints the text.
  TerrainData* data = dynamic_instanceID_cast<TerrainData*>(std::atoi(asset.c_str()));
  ASSERT_NE(nullptr, data) << asset;
  EXPECT_EQ(data, collider.GetTerrainData());
  // The steps must cover the fall of 4.5 units, from 8 to 3.5, and the time to settle; the
  // tolerance of 0.05 allows for contact depth.
  m_World->FixedSteps(150);
  EXPECT_NEAR(3.5f, TransformOf(ball).GetPosition().y, 0.05f);
  // This fixture keeps no list of assets, so the test has to destroy the scripted one itself.
  DestroyObjectImmediate(data);
}
