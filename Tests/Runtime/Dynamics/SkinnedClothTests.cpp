// Skinned cloth over a skinned renderer on the recording (null) device:
// the stored layout, the fade-in and fade-out of the maximum distances
// seen in the uploaded vertices, the root bone's drag and inertia, the
// coefficient length check, and cloth scenes stepped as jobs giving the
// bytes of the inline run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/PhysicsWorld.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
constexpr float kFrame = PhysicsWorld::kDefaultFixedDelta;
constexpr float kMaxDistance = 0.05f;

// A hanging 3 x 3 sheet in the xy plane, normals towards +z, every vertex
// on the one bone.
MeshPtr SheetMesh()
{
  MeshPtr mesh = NewMesh("sheet");
  MeshContents contents;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      contents.positions.push_back(Vector3f(0.5f * float(x), -0.5f * float(y), 0.0f));
  contents.normals.assign(contents.positions.size(), Vector3f(0, 0, 1));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
    {
      const uint16_t a = uint16_t(y * 3 + x), b = uint16_t(a + 1), c = uint16_t(a + 3), d = uint16_t(c + 1);
      contents.indices.insert(contents.indices.end(), {a, c, b, b, c, d});
    }
  FillMesh(*mesh, contents);
  const Matrix4x4f bindPose = Matrix4x4f::identity;
  mesh->SetBindposes(&bindPose, 1);
  std::vector<BoneInfluence> skin(contents.positions.size());
  for (BoneInfluence& influence : skin)
    influence.weight[0] = 1.0f;
  mesh->SetSkinUnchecked(skin.data(), skin.size());
  return mesh;
}

// A character: a skinned renderer whose one bone is its own transform, a
// skinned cloth beside it pulled down hard (so each vertex sits at its
// maximum distance after every step) and seen by a camera.
struct Character
{
  GameObject* gameObject;
  SkinnedMeshRenderer* renderer;
  SkinnedCloth* cloth;
};

class SkinnedClothTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    InstallRecordingGfxDevice(m_Device, kGfxRendererNull).SetNewVBOsMapUploadedVertices(true);
    m_Mesh = SheetMesh();
  }
  void TearDown() override
  {
    m_World.reset();
    SetGfxDevice(nullptr);
  }

  Character MakeCharacter(const Vector3f& position, float pull = -1000.0f)
  {
    GameObject& go = m_World->AddGameObject("character", position);
    auto& renderer = *static_cast<SkinnedMeshRenderer*>(AddComponent(go, SkinnedMeshRenderer::kClassID, nullptr, nullptr));
    auto& cloth = *static_cast<SkinnedCloth*>(AddComponent(go, SkinnedCloth::kClassID, nullptr, nullptr));
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    bones.push_back(PPtr<Transform>(go.QueryComponent<Transform>()));
    renderer.SetBones(bones);
    renderer.SetMesh(PPtr<Mesh>(m_Mesh.get()));
    renderer.BecameVisible();
    cloth.SetExternalAcceleration(Vector3f(0, pull, 0));
    return {&go, &renderer, &cloth};
  }

  // The positions the last upload left in the renderer's buffer.
  static std::vector<Vector3f> Uploaded(const SkinnedMeshRenderer& renderer)
  {
    const RecordingVBO& vbo = static_cast<const RecordingVBO&>(*renderer.GetVBO());
    const size_t stride = size_t(GetInterleavedVertexStride(vbo.GetLastVertexData()));
    std::vector<Vector3f> positions(vbo.GetVertexBytes().size() / stride);
    for (size_t i = 0; i < positions.size(); ++i)
      std::memcpy(&positions[i], vbo.GetVertexBytes().data() + i * stride, sizeof(Vector3f));
    return positions;
  }

  // How far every uploaded vertex hangs below its skinned place (the sheet's
  // mesh positions: the root has no rotation); they all hang alike.
  float Sag(const Character& c)
  {
    const std::vector<Vector3f> uploaded = Uploaded(*c.renderer);
    EXPECT_EQ(9u, uploaded.size());
    float sag = 0.0f;
    for (size_t i = 0; i < uploaded.size(); ++i)
    {
      const Vector3f rest(0.5f * float(i % 3), -0.5f * float(i / 3), 0.0f);
      EXPECT_NEAR(rest.x, uploaded[i].x, 1e-4f);
      EXPECT_NEAR(rest.z, uploaded[i].z, 1e-4f);
      if (i == 0)
        sag = rest.y - uploaded[i].y;
      EXPECT_NEAR(sag, rest.y - uploaded[i].y, 1e-4f) << "vertex " << i;
    }
    return sag;
  }

  void RenderedFrames(int count)
  {
    for (int i = 0; i < count; ++i)
      m_World->Frame(kFrame, true);
  }

  std::unique_ptr<RecordingGfxDevice> m_Device;
  MeshPtr m_Mesh;
  std::unique_ptr<PhysicsWorld> m_World = std::make_unique<PhysicsWorld>();
};
}  // namespace

TEST(SkinnedClothLayout, BytesFollowTheFieldTable)
{
  PhysicsWorld world;
  auto& cloth = *static_cast<SkinnedCloth*>(CreateObjectOfClass(SkinnedCloth::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ByteBuilder b;
  b.I32(0).I32(0).U8(1).AlignTo(4);                     // Behaviour: m_GameObject, m_Enabled
  b.F32(0.25f).F32(0.75f).F32(0.5f).F32(0.1f);          // bending, stretching, damping, thickness
  b.U8(1).U8(0).AlignTo(4);                             // m_UseGravity, m_SelfCollision
  b.F32(0).F32(-1).F32(0).F32(0).F32(0).F32(0);         // external, random acceleration
  b.F32(0.75f).F32(2.0f);                               // world velocity and acceleration scales
  b.I32(2).F32(0.1f).F32(-0.5f).F32(0.3f).F32(0.2f);    // two coefficients
  b.F32(0.0f).F32(0.0f).F32(0.0f).F32(1.0f);
  ASSERT_EQ(100u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), cloth));
  EXPECT_EQ(0.75f, cloth.GetWorldVelocityScale());
  EXPECT_EQ(2.0f, cloth.GetWorldAccelerationScale());
  ASSERT_EQ(2u, cloth.GetCoefficients().size());
  EXPECT_EQ(-0.5f, cloth.GetCoefficients()[0].maxDistanceBias);
  EXPECT_EQ(1.0f, cloth.GetCoefficients()[1].collisionSphereDistance);
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(cloth));
  cloth.Reset();
  EXPECT_EQ(0.5f, cloth.GetWorldVelocityScale());
  EXPECT_EQ(1.0f, cloth.GetWorldAccelerationScale());
  DeleteObject(&cloth);
}

TEST_F(SkinnedClothTest, TheClothFollowsTheSkinAndItsMaximumDistancesFadeInOverATenthOfASecond)
{
  const Character c = MakeCharacter(Vector3f(5, 2, 0));
  ASSERT_EQ(c.cloth, c.renderer->GetSkinnedCloth());

  // The first frame builds the kit cloth from the skin, moves its vertices
  // there (the cooked ones sit at the mesh's own place) and steps it under
  // gravity alone (the pull comes with the next late update) with the
  // maximum distances a fifth of the way in.
  RenderedFrames(1);
  ASSERT_NE(nullptr, c.cloth->GetKitCloth());
  EXPECT_EQ(9u, c.cloth->GetCoefficients().size());
  const float first = Sag(c);
  EXPECT_GT(first, 0.0f);
  EXPECT_LE(first, 0.2f * kMaxDistance + 1e-6f);
  for (int frame = 2; frame <= 7; ++frame)
  {
    SCOPED_TRACE(frame);
    RenderedFrames(1);
    EXPECT_NEAR(std::min(0.2f * float(frame), 1.0f) * kMaxDistance, Sag(c), 1e-4f) << "frame " << frame;
  }
  EXPECT_EQ(1.0f, c.cloth->GetFadeValue());

  // Re-enabling starts the fade from nothing again.
  c.cloth->SetEnabled(false);
  EXPECT_EQ(nullptr, c.renderer->GetSkinnedCloth());
  c.cloth->SetEnabled(true);
  EXPECT_EQ(c.cloth, c.renderer->GetSkinnedCloth());
  SCOPED_TRACE("re-enabled");
  RenderedFrames(1);
  EXPECT_NEAR(0.2f * kMaxDistance, Sag(c), 1e-4f);
}

TEST_F(SkinnedClothTest, ALoadedCharacterHangsItsClothFromTheSkinInTheUploadedVertices)
{
  CurrentFolderFixture folder;
  {
    SerializedFileWriter writer;
    DataScene scene;
    Mesh& mesh = *SheetMesh().release();
    scene.AddObject(mesh);
    GameObject& body = scene.AddGameObject("Body", Vector3f(3, 1, 0));
    auto& renderer = static_cast<SkinnedMeshRenderer&>(scene.AddComponent(body, SkinnedMeshRenderer::kClassID));
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    bones.push_back(PPtr<Transform>(body.QueryComponent<Transform>()));
    renderer.SetBones(bones);
    renderer.SetMesh(PPtr<Mesh>(&mesh));
    // The cloth is stored before the renderer, so it loads first.
    auto& cloth = static_cast<SkinnedCloth&>(scene.AddComponent(body, SkinnedCloth::kClassID));
    cloth.SetExternalAcceleration(Vector3f(0, -1000, 0));
    scene.AddTo(writer, 1);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("level")));
  }
  LogCapture log;
  LoadedLevel level("level");
  ASSERT_EQ(0, level.GetResult());
  const Character c{nullptr, level.Find<SkinnedMeshRenderer>(), level.Find<SkinnedCloth>()};
  ASSERT_NE(nullptr, c.renderer);
  ASSERT_NE(nullptr, c.cloth);
  EXPECT_EQ(c.cloth, c.renderer->GetSkinnedCloth());
  c.renderer->BecameVisible();
  RenderedFrames(6);
  EXPECT_NEAR(kMaxDistance, Sag(c), 1e-4f);
  EXPECT_TRUE(log.Take().empty());
  // The game object goes whole, before the level deletes what is left.
  DestroyObjectImmediate(&c.renderer->GetGameObject(), true);
}

TEST_F(SkinnedClothTest, ResultsGoBackIntoTheRootBonesOwnOrientation)
{
  // The root turned a quarter about z: the cloth hangs down in the world,
  // which is along -x in the root's frame the renderer draws in.
  const Character c = MakeCharacter(Vector3f(0, 0, 0));
  c.gameObject->QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f));
  RenderedFrames(7);
  const std::vector<Vector3f> uploaded = Uploaded(*c.renderer);
  ASSERT_EQ(9u, uploaded.size());
  for (size_t i = 0; i < uploaded.size(); ++i)
  {
    EXPECT_NEAR(0.5f * float(i % 3) - kMaxDistance, uploaded[i].x, 1e-4f) << i;
    EXPECT_NEAR(-0.5f * float(i / 3), uploaded[i].y, 1e-4f) << i;
  }
}

TEST_F(SkinnedClothTest, DestroyingTheClothUnlinksItsRenderer)
{
  const Character c = MakeCharacter(Vector3f(0, 0, 0));
  RenderedFrames(2);
  DestroyObjectImmediate(c.cloth, true);
  EXPECT_EQ(nullptr, c.renderer->GetSkinnedCloth());
  RenderedFrames(1);
  for (PhysicsScene* scene : GetClothScenes())
    EXPECT_EQ(nullptr, scene) << "an emptied scene goes at the next before-render step";
}

TEST_F(SkinnedClothTest, AClothKeptOverALevelLoadKeepsItsScene)
{
  const Character c = MakeCharacter(Vector3f(0, 0, 0));
  RenderedFrames(6);
  std::set<PhysicsScene*> before(GetClothScenes().begin(), GetClothScenes().end());
  before.erase(nullptr);
  ASSERT_EQ(1u, before.size());
  m_World->Manager().AfterLevelUnload();
  EXPECT_EQ(1u, std::count(GetClothScenes().begin(), GetClothScenes().end(), *before.begin()));
  EXPECT_EQ(1u, (*before.begin())->GetClothCount());
  RenderedFrames(2);
  EXPECT_NEAR(kMaxDistance, Sag(c), 1e-4f);
}

TEST_F(SkinnedClothTest, FadingOutOverOneSecondScalesTheDistancesDownThenDisables)
{
  const Character c = MakeCharacter(Vector3f(0, 0, 0));
  RenderedFrames(6);
  c.cloth->SetEnabledFading(false, 1.0f);
  RenderedFrames(25);
  EXPECT_NEAR(0.5f * kMaxDistance, Sag(c), 1e-3f);
  EXPECT_TRUE(c.cloth->GetEnabled());
  RenderedFrames(24);
  EXPECT_TRUE(c.cloth->GetEnabled());
  RenderedFrames(2);
  EXPECT_FALSE(c.cloth->GetEnabled()) << "at 0 the fade-out disables the cloth";
  EXPECT_EQ(nullptr, c.renderer->GetSkinnedCloth());

  // Fading in enables it again; a time of 0 jumps.
  c.cloth->SetEnabledFading(true, 0.0f);
  EXPECT_TRUE(c.cloth->GetEnabled());
  RenderedFrames(1);
  EXPECT_NEAR(kMaxDistance, Sag(c), 1e-4f);
}

TEST_F(SkinnedClothTest, OnlyAMovingRootBoneAddsDragAndInertia)
{
  const Character c = MakeCharacter(Vector3f(0, 0, 0), -1.0f);
  RenderedFrames(2);
  Transform& root = *c.gameObject->QueryComponent<Transform>();
  const PhysicsCloth& kit = *c.cloth->GetKitCloth();

  // Still for two frames: the external acceleration alone.
  c.cloth->LateUpdate();
  c.cloth->LateUpdate();
  PhysicsVec3 a = kit.GetExternalAcceleration();
  EXPECT_EQ(0.0f, a.x);
  EXPECT_EQ(-1.0f, a.y);
  EXPECT_EQ(0.0f, a.z);

  // Moved by 0.1 in a frame of 0.02 s: v = -5, drag v|v| x 0.5 = -12.5,
  // inertia -(0 - v) x 50 = -250.
  root.SetPosition(Vector3f(0.1f, 0, 0));
  c.cloth->LateUpdate();
  a = kit.GetExternalAcceleration();
  EXPECT_NEAR(-262.5f, a.x, 1e-2f);
  EXPECT_EQ(-1.0f, a.y);
  // Moving on at the same speed: drag alone.
  root.SetPosition(Vector3f(0.2f, 0, 0));
  c.cloth->LateUpdate();
  EXPECT_NEAR(-12.5f, kit.GetExternalAcceleration().x, 1e-2f);
}

TEST_F(SkinnedClothTest, CoefficientsOfAnotherLengthChangeNothing)
{
  const Character c = MakeCharacter(Vector3f(0, 0, 0));
  RenderedFrames(6);
  std::vector<ClothConstrainCoefficients> coefficients(c.cloth->GetCoefficients());
  for (ClothConstrainCoefficients& k : coefficients)
    k.maxDistance = 0.2f;
  {
    LogCapture log;
    EXPECT_FALSE(c.cloth->SetCoefficients(coefficients.data(), coefficients.size() - 1));
    EXPECT_EQ(std::vector<std::string>{"Number of coefficients must match number of vertices!"}, log.Take());
  }
  RenderedFrames(1);
  EXPECT_NEAR(kMaxDistance, Sag(c), 1e-4f);
  EXPECT_TRUE(c.cloth->SetCoefficients(coefficients.data(), coefficients.size()));
  RenderedFrames(1);
  EXPECT_NEAR(0.2f, Sag(c), 1e-4f);
}

TEST_F(SkinnedClothTest, ClothScenesSteppedAsJobsGiveTheBytesOfTheInlineRun)
{
  const bool ownsScheduler = !HasJobScheduler();
  auto run = [this](bool jobs) {
    if (jobs && !HasJobScheduler())
      CreateJobScheduler();
    if (!jobs && HasJobScheduler())
      DestroyJobScheduler();
    m_World.reset();
    m_World = std::make_unique<PhysicsWorld>();
    EXPECT_TRUE(PhysicsManager::SetClothSceneSlotCount(4));
    std::vector<Character> characters;
    // Pulls too weak to reach the maximum distance, each its own.
    for (int i = 0; i < 8; ++i)
    {
      characters.push_back(MakeCharacter(Vector3f(float(i), 0, 0), -0.5f - 0.1f * float(i)));
      characters.back().cloth->SetUseGravity(false);
    }
    RenderedFrames(12);
    std::set<PhysicsScene*> scenes(GetClothScenes().begin(), GetClothScenes().end());
    EXPECT_EQ(4u, scenes.size()) << "eight cloths spread over the four scenes";
    for (PhysicsScene* scene : scenes)
      EXPECT_EQ(2u, scene != nullptr ? scene->GetClothCount() : 0u);
    std::vector<Vector3f> all;
    for (const Character& c : characters)
    {
      const std::vector<Vector3f> uploaded = Uploaded(*c.renderer);
      all.insert(all.end(), uploaded.begin(), uploaded.end());
    }
    m_World.reset();
    PhysicsManager::SetClothSceneSlotCount(size_t(std::min(4 * GetProcessorCount(), 32)));
    return all;
  };
  const std::vector<Vector3f> inline_ = run(false);
  const std::vector<Vector3f> jobs = run(true);
  ASSERT_EQ(72u, jobs.size());
  EXPECT_EQ(0, std::memcmp(inline_.data(), jobs.data(), jobs.size() * sizeof(Vector3f)));
  EXPECT_NE(inline_[8].y, inline_[8 + 9].y) << "the cloths differ, so a mix-up would show";
  if (ownsScheduler)
    DestroyJobScheduler();
  else if (!HasJobScheduler())
    CreateJobScheduler();
}
