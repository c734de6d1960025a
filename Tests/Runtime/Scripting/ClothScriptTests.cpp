// The cloths as scripts drive them, in a physics world stepped through the
// player loop: the clamping setters' messages and bounds, every setting
// reaching the kit cloth, the vertex snapshots, attaching to and detaching
// from colliders, tearing by a script's pull, the skinned cloth's
// coefficients and fading, the renderer's pause switch, and destroyed
// wrappers raising on every member.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Misc/ClothRenderer.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Scripting/PhysicsScriptsTest.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/PhysicsWorld.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// An n x n grid in the xz plane with the spacing, normals up; bones for a
// skinned renderer when asked (every vertex on the one bone). Meshes have no
// code in these tests' class system (the bundle tests rely on it), so the
// grid is made directly.
MeshPtr ClothScriptGrid(int n, float spacing, bool skinned = false)
{
  MeshPtr mesh(static_cast<Mesh*>(ProduceObject<Mesh>(kMemBaseObject, kCreateObjectDefault)));
  // The id has to be there before the mesh is handed to a script wrapper or a PPtr, as the tests
  // below do.
  AssignInstanceId(mesh.get());
  mesh->SetName("grid");
  MeshContents contents;
  // Rows run along x, so the vertex at (x, z) has the index z * n + x.
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x)
      contents.positions.push_back(Vector3f(float(x) * spacing, 0, float(z) * spacing));
  // The last row and column start no cell, which leaves (n - 1) * (n - 1) squares of two
  // triangles. Indices have 16 bits, so n can be 256 at most.
  for (int z = 0; z + 1 < n; ++z)
    for (int x = 0; x + 1 < n; ++x)
    {
      // For n = 3 the first cell has a = 0, b = 1, c = 3, d = 4 and gives the triangles 0 3 1 and
      // 1 3 4. This winding makes (c - a) x (b - a) point up, in line with the normals set below.
      const uint16_t a = uint16_t(z * n + x), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
      contents.indices.insert(contents.indices.end(), {a, c, b, b, c, d});
    }
  contents.normals.assign(contents.positions.size(), Vector3f(0, 1, 0));
  FillMesh(*mesh, contents);
  if (skinned)
  {
    // One bind pose for one bone; a renderer using this mesh has to be given exactly one bone to
    // match, as SkinnedClothScripts does.
    const Matrix4x4f bindPose = Matrix4x4f::identity;
    mesh->SetBindposes(&bindPose, 1);
    std::vector<BoneInfluence> skin(contents.positions.size());
    for (BoneInfluence& influence : skin)
      influence.weight[0] = 1.0f;
    mesh->SetSkinUnchecked(skin.data(), skin.size());
  }
  return mesh;
}

// Adds to the physics script fixture what the cloth tests share: cloths and a bar placed in the
// world, calls into ClothFixtures, and the probe for destroyed wrappers. Scripts answer in text,
// which the tests compare with the native cloth and its kit cloth.
class ClothScripts : public PhysicsScriptsTest
{
protected:
  ClothScripts() : PhysicsScriptsTest("ClothFixtures") {}
  // Cloths join the behaviours' fixed-step lists, skinned ones the late ones.
  void SetUp() override
  {
    PhysicsScriptsTest::SetUp();
    Behaviour::InitializeClass();
  }
  void TearDown() override
  {
    // The reverse of SetUp: the world and its cloths go first, while the behaviour lists they
    // joined still exist.
    PhysicsScriptsTest::TearDown();
    Behaviour::CleanupClass();
  }

  // A thin interactive cloth at the position, simulated when given a mesh.
  InteractiveCloth& NewCloth(Mesh* mesh, const Vector3f& position = Vector3f(0.0f, 3.0f, 0.0f))
  {
    InteractiveCloth& cloth = Add<InteractiveCloth>(m_World->AddGameObject("cloth", position));
    // Set ahead of the mesh, because assigning the mesh is what builds the kit cloth. Without a
    // mesh there is no kit cloth and no vertices.
    cloth.SetThickness(0.02f);
    if (mesh != nullptr)
      cloth.SetMesh(mesh);
    return cloth;
  }
  // A bar along the near edge (z = 0) of a grid at (0, 3, 0).
  BoxCollider& NearEdgeBar()
  {
    // The box spans x from -0.1 to 1.1, y from 2.95 to 3.05 and z from -0.1 to 0. Its face at z =
    // 0 therefore touches the whole near edge of a grid one metre wide.
    BoxCollider& bar = Add<BoxCollider>(m_World->AddGameObject("bar", Vector3f(0.5f, 3.0f, -0.05f)));
    bar.SetSize(Vector3f(1.2f, 0.1f, 0.1f));
    return bar;
  }
  std::string Call(const char* method, std::vector<void*> arguments)
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  // Destroys the object and lets the script probe try the members of the named class on the
  // wrapper left behind. The wrapper is taken first, and the reference passed in is dead once this
  // returns. A text such as "20 raised" gives the number of members that raised.
  std::string MembersNotRaisingOnDestroyed(Object& object, const char* className)
  {
    MonoObject* wrapper = ObjectToScriptObject(&object);
    DestroyObjectImmediate(&object);
    MonoClass* probe = GameClass("BrimoTests", "DestroyedWrapperProbe");
    std::vector<void*> arguments = {wrapper, mono_string_new_wrapper(className)};
    return CallStaticString(probe, "CallsThatDoNotRaise", arguments.data(), 2);
  }
  float Lowest(Cloth& cloth)
  {
    // If the script answers with an exception's text instead of a number, stof throws and the test
    // fails.
    return std::stof(Call("Lowest", {ObjectToScriptObject(&cloth)}));
  }
};
}

TEST_F(ClothScripts, ClampedSettersLogTheirMessageAndReadBackTheBound)
{
  // A value out of range logs the message and stores the bound: 2 for stretchingStiffness reads
  // back as 1. The bound 0 is read back even where the message asks for more than 0. The last two
  // rows are in range and must log nothing.
  const struct
  {
    const char* property;
    float value;
    const char* read;
    const char* message;
  } cases[] = {
    {"stretchingStiffness", 0.0f, "0", "value must be greater than 0"},
    {"stretchingStiffness", 2.0f, "1", "value must be smaller than or equal to 1"},
    {"bendingStiffness", -1.0f, "0", "value must be greater than or equal to 0"},
    {"damping", 1.5f, "1", "value must be smaller than or equal to 1"},
    {"thickness", 0.0f, "0", "value must be greater than 0"},
    {"density", -1.0f, "0", "value must be greater than 0"},
    {"friction", -0.5f, "0", "value must be greater than or equal to 0"},
    {"attachmentResponse", 3.0f, "1", "value must be smaller than or equal to 1"},
    {"pressure", -2.0f, "0", "value must be greater than or equal to 0"},
    {"collisionResponse", -1.0f, "0", "value must be greater than or equal to 0"},
    {"tearFactor", -1.0f, "0", "value must be greater than or equal to 0"},
    {"attachmentTearFactor", -1.0f, "0", "value must be greater than or equal to 0"},
    {"tearFactor", 7.0f, "7", nullptr},
    {"stretchingStiffness", 0.5f, "0.5", nullptr},
  };
  InteractiveCloth& cloth = NewCloth(nullptr);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.value));
    // A capture for each row, so the exact comparison below sees one setter's messages only.
    LogCapture log;
    float value = c.value;
    EXPECT_EQ(c.read, Call("SetClamped", {ObjectToScriptObject(&cloth), mono_string_new_wrapper(c.property), &value}));
    EXPECT_EQ(c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{}, log.Take());
  }
}

TEST_F(ClothScripts, EverySettingReadsBackAndReachesTheKitCloth)
{
  MeshPtr mesh = ClothScriptGrid(3, 0.5f);
  // Made without a mesh, so that the mesh set by the script is what builds the kit cloth.
  InteractiveCloth& cloth = NewCloth(nullptr);
  EXPECT_EQ("True 0.25 0.75 0.5 0.125 (1 2 3)(4 5 6) False True 0.375 2 3 4 5 6 0.625 False",
            Call("ConfigureEverything", {ObjectToScriptObject(&cloth), ObjectToScriptObject(mesh.get())}));
  // The native fields a neighbour's binding would most easily reach.
  EXPECT_EQ(0.75f, cloth.GetStretchingStiffness());
  // Neighbouring settings are given different values, so one wired to another's field would show.
  // The fractions used, such as 0.125 and 0.375, are exact in binary, which allows comparing
  // without a tolerance.
  EXPECT_EQ(0.5f, cloth.GetDamping());
  EXPECT_EQ(3.0f, cloth.GetPressure());
  EXPECT_EQ(6.0f, cloth.GetAttachmentTearFactor());
  EXPECT_EQ(Vector3f(4, 5, 6), cloth.GetRandomAcceleration());

  const PhysicsCloth* kit = cloth.GetKitCloth();
  ASSERT_NE(nullptr, kit) << "the script's mesh built the kit cloth";
  EXPECT_EQ(0.25f, kit->GetBendingStiffness());
  EXPECT_EQ(0.75f, kit->GetStretchingStiffness());
  EXPECT_EQ(0.125f, kit->GetThickness());
  EXPECT_EQ(0.375f, kit->GetFriction());
  EXPECT_EQ(2.0f, kit->GetDensity());
  EXPECT_EQ(3.0f, kit->GetPressure());
  EXPECT_EQ(4.0f, kit->GetCollisionResponseCoefficient());
  EXPECT_EQ(6.0f, kit->GetTearFactor()) << "the kit's factor is one more";
  // Again one more than the setting: the script wrote 6 here and 5 for the tear factor above.
  EXPECT_EQ(7.0f, kit->GetAttachmentTearFactor());
  EXPECT_EQ(0.625f, kit->GetAttachmentResponseCoefficient());
  // Some settings show in the kit as bits: gravity was switched off, self collision on, and the
  // tear factor of 5 and pressure of 3 go with the tearable and pressure flags.
  const uint32_t flags = kit->GetFlags();
  EXPECT_EQ(0u, flags & kPhysicsClothGravity);
  EXPECT_NE(0u, flags & kPhysicsClothSelfCollision);
  EXPECT_NE(0u, flags & kPhysicsClothTearable);
  EXPECT_NE(0u, flags & kPhysicsClothPressure);

  bool enabled = false;
  EXPECT_EQ("False", Call("SetEnabled", {ObjectToScriptObject(&cloth), &enabled}));
  EXPECT_FALSE(cloth.GetEnabled());
  enabled = true;
  EXPECT_EQ("True", Call("SetEnabled", {ObjectToScriptObject(&cloth), &enabled}));
  EXPECT_TRUE(cloth.GetEnabled());
}

TEST_F(ClothScripts, VerticesAndNormalsAreSnapshotsAndEmptyWithoutStorage)
{
  InteractiveCloth& bare = NewCloth(nullptr);
  EXPECT_EQ("0 0", Call("Snapshots", {ObjectToScriptObject(&bare)})) << "empty arrays, not null";
  MeshPtr mesh = ClothScriptGrid(3, 0.5f);
  InteractiveCloth& cloth = NewCloth(mesh.get());
  ASSERT_NE(nullptr, cloth.GetKitCloth());
  // Nine vertices and nine normals, one for each point of the 3 x 3 grid.
  EXPECT_EQ("9 9 True True", Call("Snapshots", {ObjectToScriptObject(&cloth)}));
  // No physics step has run yet, so the corner is still the grid's (0, 0, 0) moved by the cloth's
  // position.
  EXPECT_EQ(Vector3f(0, 3, 0), cloth.GetVertices()[0]) << "the grid's corner, in the world";
}

TEST_F(ClothScripts, AttachedToACollidersItHangsDetachedItFalls)
{
  MeshPtr mesh = ClothScriptGrid(6, 0.2f);
  InteractiveCloth& cloth = NewCloth(mesh.get());
  BoxCollider& bar = NearEdgeBar();
  BoxCollider& gone = Add<BoxCollider>(m_World->AddGameObject("gone", Vector3f(0, 3, 0)));
  MonoObject* goneWrapper = ObjectToScriptObject(&gone);
  // Destroying the GameObject takes the collider with it; goneWrapper, made before, is what
  // remains for the script.
  DestroyObjectImmediate(&gone.GetGameObject());
  bool attach = true;
  // A null or gone collider leaves nothing to attach to: no exception.
  for (MonoObject* nothing : {static_cast<MonoObject*>(nullptr), goneWrapper})
  {
    EXPECT_EQ("done", Call("Attach", {ObjectToScriptObject(&cloth), nothing, &attach}));
    bool detach = false;
    EXPECT_EQ("done", Call("Attach", {ObjectToScriptObject(&cloth), nothing, &detach}));
  }
  EXPECT_EQ("done", Call("Attach", {ObjectToScriptObject(&cloth), ObjectToScriptObject(&bar), &attach}));
  m_World->FixedSteps(50);
  // The grid is 5 * 0.2 = 1 m deep and held at y = 3, so unstretched it reaches down to 2. The
  // limit of 1.7 leaves 0.3 m for stretching.
  EXPECT_GT(Lowest(cloth), 1.7f) << "hangs a metre from the bar at most";
  attach = false;
  EXPECT_EQ("done", Call("Attach", {ObjectToScriptObject(&cloth), ObjectToScriptObject(&bar), &attach}));
  // Fifty steps of 0.02 s make one second, in which a free body falls about 4.9 m under normal
  // gravity. Even from the height of 3 that ends below 0.
  m_World->FixedSteps(50);
  EXPECT_LT(Lowest(cloth), 0.0f) << "a second of free fall";
}

TEST_F(ClothScripts, AScriptsPullTearsTheCloth)
{
  MeshPtr mesh = ClothScriptGrid(6, 0.2f);
  InteractiveCloth& cloth = NewCloth(nullptr);
  // Without gravity the script's pull is the only load. The tear factor is set before the mesh, so
  // the kit cloth starts out with it.
  cloth.SetUseGravity(false);
  cloth.SetTearFactor(0.2f);
  cloth.SetMesh(mesh.get());
  cloth.AttachToCollider(&NearEdgeBar(), false, false);
  // The middle of the far edge, pulled along +z, straight away from the bar that holds the near
  // edge at z = 0.
  Vector3f force(0, 0, 40), position(0.5f, 3, 1);
  std::string state = Call("Pull", {ObjectToScriptObject(&cloth), &force, &position});
  // The text is the teared flag and the vertex count, here 6 * 6 = 36.
  EXPECT_EQ("False 36", state) << "whole before the first step";
  // rfind from position 0 tests for a prefix. The loop stops at the first "True" and gives up
  // after 30 steps, and the force is applied anew for each step.
  for (int i = 0; i < 30 && state.rfind("True", 0) != 0; ++i)
  {
    m_World->FixedSteps(1);
    state = Call("Pull", {ObjectToScriptObject(&cloth), &force, &position});
  }
  ASSERT_EQ(0u, state.rfind("True ", 0)) << state;
  // Five characters skip "True " and leave the count. A tear splits vertices, so there must be
  // more than the original 36.
  EXPECT_GT(std::stoi(state.substr(5)), 36) << "tearing made vertices";
  EXPECT_TRUE(cloth.GetIsTeared());
}

namespace
{
// A skinned cloth beside a skinned renderer over a 3 x 3 grid, its cloth
// built by the renderer's cloth pass on the recording device.
class SkinnedClothScripts : public ClothScripts
{
protected:
  void SetUp() override
  {
    ClothScripts::SetUp();
    if (HasFatalFailure())
      return;
    // The device has to be in place before the frame below, whose cloth pass uses it.
    InstallRecordingGfxDevice(m_Device, kGfxRendererNull);
    m_Mesh = ClothScriptGrid(3, 0.5f, true);
    GameObject& go = m_World->AddGameObject("character", Vector3f(0, 0, 0));
    m_Renderer = &Add<SkinnedMeshRenderer>(go);
    m_Cloth = &Add<SkinnedCloth>(go);
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    bones.push_back(PPtr<Transform>(go.QueryComponent<Transform>()));
    m_Renderer->SetBones(bones);
    m_Renderer->SetMesh(PPtr<Mesh>(m_Mesh.get()));
    m_Renderer->BecameVisible();
    // The cloth is built during a frame, so this comes after the bones, the mesh and the
    // visibility are set.
    Frames(1);
    // One coefficient for each of the nine vertices shows that the cloth was built. GoogleTest
    // skips the test body if this fails.
    ASSERT_EQ(9u, m_Cloth->GetCoefficients().size());
  }
  void TearDown() override
  {
    // The world is torn down while the device is still installed. The device itself lives until
    // the fixture is destroyed, after the global pointer to it has been cleared.
    ClothScripts::TearDown();
    SetGfxDevice(nullptr);
  }
  void Frames(int count)
  {
    for (int i = 0; i < count; ++i)
      m_World->Frame(PhysicsWorld::kDefaultFixedDelta, true);
  }

  std::unique_ptr<RecordingGfxDevice> m_Device;
  MeshPtr m_Mesh;
  // This and the cloth are components of the character's GameObject; the fixture points at them
  // without owning them.
  SkinnedMeshRenderer* m_Renderer = nullptr;
  SkinnedCloth* m_Cloth = nullptr;
};
}

TEST_F(SkinnedClothScripts, CoefficientsOfAnotherLengthLogAndChangeNothing)
{
  // A copy and not a reference, so that it can be compared with the cloth's own list after each
  // refused call.
  const std::vector<ClothConstrainCoefficients> before = m_Cloth->GetCoefficients();
  for (int32_t length : {8, -1, 10, 0})
  {
    SCOPED_TRACE(length);
    LogCapture log;
    EXPECT_EQ("9 [0.05 0 0.5 0][0.05 0 0.5 0]", Call("SetCoefficients", {ObjectToScriptObject(m_Cloth), &length}));
    EXPECT_EQ(std::vector<std::string>{"Number of coefficients must match number of vertices!"}, log.Take());
    // Compares all nine entries byte for byte, where the script's text shows only two.
    EXPECT_EQ(0, memcmp(before.data(), m_Cloth->GetCoefficients().data(), before.size() * sizeof(before[0])));
  }
  int32_t length = 9;
  EXPECT_EQ("9 [0.2 -0.5 0.25 0.125][1.2 -0.5 0.25 0.125]", Call("SetCoefficients", {ObjectToScriptObject(m_Cloth), &length}));
  // The script's maximum distances go up by one for each vertex from 0.2, as the 0.2 and 1.2 above
  // show, so the last, vertex 8, has 8.2.
  EXPECT_FLOAT_EQ(8.2f, m_Cloth->GetCoefficients()[8].maxDistance);

  float velocity = 0.75f, acceleration = 2.0f;
  EXPECT_EQ("0.75 2", Call("Scales", {ObjectToScriptObject(m_Cloth), &velocity, &acceleration}));
  EXPECT_EQ(2.0f, m_Cloth->GetWorldAccelerationScale());
}

TEST_F(SkinnedClothScripts, FadingInEnablesAtOnceFadingOutDisablesOnlyAtTheEnd)
{
  // Disabled first, so that the "True" below can only come from the fade.
  m_Cloth->SetEnabled(false);
  bool enabled = true;
  float seconds = 0.5f;
  EXPECT_EQ("True", Call("Fade", {ObjectToScriptObject(m_Cloth), &enabled, &seconds}));
  EXPECT_EQ(0.0f, m_Cloth->GetFadeValue());
  Frames(1);
  // One frame of 0.02 s out of 0.5 s moves the value by 0.04.
  EXPECT_NEAR(PhysicsWorld::kDefaultFixedDelta / 0.5f, m_Cloth->GetFadeValue(), 1e-6f) << "towards 1 over the script's time";
  // 25 frames would be enough; 31 frames at 0.04 would come to 1.24, so this also shows that the
  // value stops at 1.
  Frames(30);
  EXPECT_EQ(1.0f, m_Cloth->GetFadeValue());

  enabled = false;
  seconds = 0.1f;
  EXPECT_EQ("True", Call("Fade", {ObjectToScriptObject(m_Cloth), &enabled, &seconds})) << "still enabled";
  Frames(1);
  // 0.02 s out of 0.1 s takes away 0.2, which leaves 0.8 with the cloth still enabled.
  EXPECT_NEAR(1.0f - PhysicsWorld::kDefaultFixedDelta / 0.1f, m_Cloth->GetFadeValue(), 1e-6f);
  EXPECT_TRUE(m_Cloth->GetEnabled());
  // The fade needs five frames in all, so these ten go well past its end.
  Frames(10);
  EXPECT_FALSE(m_Cloth->GetEnabled()) << "disabled once faded out";
}

TEST_F(ClothScripts, PauseWhenNotVisibleReadsBackWhatWasWritten)
{
  ClothRenderer& renderer = Add<ClothRenderer>(m_World->AddGameObject("drawn", Vector3f(0, 0, 0)));
  for (bool pause : {false, true})
  {
    // Both values are written, so a getter that gives the same answer whatever was set fails on
    // one of them.
    EXPECT_EQ(pause ? "True" : "False", Call("PauseWhenNotVisible", {ObjectToScriptObject(&renderer), &pause}));
    EXPECT_EQ(pause, renderer.GetPauseWhenNotVisible());
  }
}

TEST_F(ClothScripts, EveryMemberOfADestroyedClothOrRendererRaises)
{
  MeshPtr mesh = ClothScriptGrid(3, 0.5f);
  // The probe destroys what it is given, so each line makes a new object. The counts are exact: a
  // member added to a script class, or one that stops raising, changes the text and has to be
  // accounted for here.
  EXPECT_EQ("20 raised", MembersNotRaisingOnDestroyed(NewCloth(mesh.get()), "Cloth"));
  EXPECT_EQ("23 raised", MembersNotRaisingOnDestroyed(NewCloth(mesh.get()), "InteractiveCloth"));
  EXPECT_EQ("7 raised", MembersNotRaisingOnDestroyed(Add<SkinnedCloth>(m_World->AddGameObject("skin", Vector3f(0, 0, 0))), "SkinnedCloth"));
  EXPECT_EQ("2 raised", MembersNotRaisingOnDestroyed(Add<ClothRenderer>(m_World->AddGameObject("drawn", Vector3f(0, 0, 0))), "ClothRenderer"));
}
