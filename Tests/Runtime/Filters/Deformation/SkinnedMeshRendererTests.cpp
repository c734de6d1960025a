/*
 * Checks which skinned mesh renderers are skinned, where the vertices go, how bounds are found and
 * how the renderer is stored, on a graphics device that records its calls. The fixture builds
 * triangles and bones small enough to work out by hand; a test marks a renderer as seen, runs the
 * per-frame pass and reads the recorded calls and the vertex buffer. Pass 1 skins renderers
 * without cloth into their buffers. Pass 0 skins those with cloth into a copy in memory, which
 * reaches the buffer in a separate upload step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Both texts are searched for in the captured log, so they have to change together with the
// renderer's messages.
const char* const kBindPoseError = "Number of bind poses doesn't match number of bones in skinned mesh.";
const char* const kNoSkinError = "SkinnedMeshRenderer requires a mesh with skinning information.";

// Older data: the mesh under its old field and type names.
struct OldSkinnedMeshRenderer
{
  int32_t quality = 4;
  PPtr<Mesh> mesh;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(quality, "m_Quality", 0x800);
    // Both the field name and the type name differ from the present ones, so the reader has to
    // match the two to find the mesh.
    transfer.TransferWithTypeString(mesh, "m_LodMesh", "PPtr<LodMesh>", 0x800);
  }
  // Gives the real class's name, so the type tree built from this struct stands for a
  // SkinnedMeshRenderer although it holds just two fields.
  static const char* GetClassStringStatic() { return "SkinnedMeshRenderer"; }
};

// A skinned cloth stand-in: it keeps the positions of the last cloth pass.
class FakeCloth : public SkinnedClothTarget
{
public:
  void SetSkinnedVertices(const void* positions, const void* normals, const void*, int32_t stride,
                          int32_t vertexCount) override
  {
    // Cleared first, so the list holds one pass only and its size can be checked against the
    // vertex count.
    received.clear();
    for (int32_t i = 0; i < vertexCount; ++i)
    {
      Vector3f p;
      // Vertices lie stride bytes apart with the position first, and other channels may sit
      // between them. memcpy also avoids relying on the alignment of the source.
      std::memcpy(&p, static_cast<const uint8_t*>(positions) + size_t(i) * size_t(stride), sizeof(p));
      received.push_back(p);
    }
    hadNormals = normals != nullptr;
  }
  int32_t GetInvisibleRendererCount() const override { return 0; }
  void RendererBecameVisible() override {}
  void RendererBecameInvisible() override {}

  std::vector<Vector3f> received;
  bool hadNormals = false;
};

// With the defaults the second influence has weight 0 and the vertex follows bone0 alone. Weights
// are not normalised here, so callers pass ones that add up to 1.
BoneInfluence Influence(int32_t bone0, float weight0, int32_t bone1 = 0, float weight1 = 0.0f)
{
  BoneInfluence influence;
  influence.boneIndex[0] = bone0;
  influence.weight[0] = weight0;
  influence.boneIndex[1] = bone1;
  influence.weight[1] = weight1;
  return influence;
}

class SkinnedMeshRendererTest : public RendererTest
{
protected:
  void SetUp() override
  {
    RendererTest::SetUp();
    SetGfxDevice(&m_Device);
    // Both switches go on before a renderer makes a buffer, since the tests read vertex bytes back
    // and count recorded skinning calls.
    m_Device.SetNewVBOsMapUploadedVertices(true);
    m_Device.SetRecordsSkinning(true);
  }
  void TearDown() override
  {
    RendererTest::TearDown();
    m_Meshes.clear();
    // The device is taken away last, because tearing down the scene and freeing the meshes can
    // still release buffers through it.
    SetGfxDevice(nullptr);
  }

  // A triangle with normals: vertex 0 follows bone 0, vertex 1 bone 1, and
  // vertex 2 half of each. Two identity bind poses.
  Mesh& MakeMesh(std::vector<BoneInfluence> skin = {}, size_t bindPoses = 2)
  {
    // m_Meshes owns the mesh. The returned reference names the mesh itself and not the list entry,
    // so meshes added later leave it valid; removing the entry deletes the mesh.
    m_Meshes.push_back(NewMesh("skinned"));
    Mesh& mesh = *m_Meshes.back();
    MeshContents contents;
    contents.positions = {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0)};
    contents.normals = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
    contents.indices = {0, 1, 2};
    FillMesh(mesh, contents);
    // An empty list selects the default weights, so a mesh without skin cannot be asked for here;
    // a test that needs one clears the weights afterwards.
    if (skin.empty())
      skin = {Influence(0, 1), Influence(1, 1), Influence(0, 0.5f, 1, 0.5f)};
    if (bindPoses != 0)
    {
      std::vector<Matrix4x4f> poses(bindPoses, Matrix4x4f::identity);
      mesh.SetBindposes(poses.data(), int32_t(poses.size()));
    }
    // The unchecked setter lets bone indices such as -1 or 3 reach the renderer, whose own checks
    // are being tested.
    mesh.SetSkinUnchecked(skin.data(), skin.size());
    return mesh;
  }

  // A renderer at the origin over mesh with boneCount bones: bone 0 at the
  // origin, bone 1 moved by (2, 0, 0), any further ones at the origin.
  SkinnedMeshRenderer& MakeRenderer(Mesh& mesh, size_t boneCount = 2, const char* name = "skinned")
  {
    SkinnedMeshRenderer& renderer = Add<SkinnedMeshRenderer>(Make(name));
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    // With identity bind poses, a vertex moves by the weighted offsets of its bones. Vertex 1 goes
    // from (0, 1, 0) to (2, 1, 0); vertex 2 takes half of bone 1's offset and goes from (1, 0, 0)
    // to (2, 0, 0).
    for (size_t i = 0; i < boneCount; ++i)
    {
      Transform& bone = *Make("bone").QueryComponent<Transform>();
      if (i == 1)
        bone.SetPosition(Vector3f(2, 0, 0));
      bones.push_back(PPtr<Transform>(&bone));
    }
    renderer.SetBones(bones);
    renderer.SetMesh(PPtr<Mesh>(&mesh));
    return renderer;
  }

  // Joins the scene and is seen by a camera.
  static void See(SkinnedMeshRenderer& renderer)
  {
    // The renderer joins the scene before it is reported visible; the tests expect it in the
    // skinned list only after both.
    UpdateDirtyRenderers();
    renderer.RendererBecameVisible();
  }

  static Transform& BoneOf(SkinnedMeshRenderer& renderer, size_t i) { return *renderer.GetBones()[i]; }

  // Reads a position back from the recorded buffer. A pass or a draw must have made the buffer
  // first, since GetVBO is null until then, and the position must be the first channel of the
  // vertex.
  static Vector3f PositionInBuffer(const SkinnedMeshRenderer& renderer, int32_t vertex)
  {
    const RecordingVBO& vbo = static_cast<const RecordingVBO&>(*renderer.GetVBO());
    const int32_t stride = GetInterleavedVertexStride(vbo.GetLastVertexData());
    Vector3f p;
    std::memcpy(&p, vbo.GetVertexBytes().data() + size_t(vertex) * size_t(stride), sizeof(p));
    return p;
  }

  // The recorded skinning calls of one per-frame pass.
  std::vector<std::string> SkinningPass()
  {
    // Drops whatever was recorded earlier, so the result holds this pass alone.
    m_Device.TakeCalls();
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(1);
    std::vector<std::string> skinning;
    // The substring "Skin" keeps the calls that begin a pass, skin a mesh and end the pass, and
    // leaves out buffer and draw calls.
    for (const std::string& call : m_Device.TakeCalls())
      if (call.find("Skin") != std::string::npos)
        skinning.push_back(call);
    return skinning;
  }

  RecordingGfxDevice m_Device;
  ChannelAssigns m_Channels;
  std::vector<MeshPtr> m_Meshes;
};
}

TEST_F(SkinnedMeshRendererTest, EachSeenRendererIsSkinnedOncePerPassIntoItsOwnBuffer)
{
  SkinnedMeshRenderer& seen = MakeRenderer(MakeMesh(), 2, "seen");
  SkinnedMeshRenderer& unseen = MakeRenderer(MakeMesh(), 2, "unseen");
  seen.SetQuality(4);
  EXPECT_EQ(std::vector<std::string>{}, SkinningPass()) << "nothing seen, nothing skinned";

  See(seen);
  UpdateDirtyRenderers();
  ASSERT_TRUE(seen.IsInSkinnedList());
  EXPECT_FALSE(unseen.IsInSkinnedList());
  // BeginSkinning gives the number of meshes in the pass, here only the seen one. SkinMesh starts
  // with the 3 vertices and the 4 bones per vertex set above.
  EXPECT_EQ((std::vector<std::string>{"BeginSkinning 1", "SkinMesh 3 4 2", "EndSkinning"}), SkinningPass());
  ASSERT_NE(nullptr, seen.GetVBO());
  EXPECT_TRUE(seen.GetVBO()->IsSkinnedOutput());
  EXPECT_EQ(nullptr, unseen.GetVBO());
  EXPECT_EQ(Vector3f(0, 0, 0), PositionInBuffer(seen, 0));
  EXPECT_EQ(Vector3f(2, 1, 0), PositionInBuffer(seen, 1));
  EXPECT_EQ(Vector3f(2, 0, 0), PositionInBuffer(seen, 2)) << "half of each bone: moved by 1";

  // The bone moves: the next pass writes the same bytes a direct run of
  // the renderer's own job writes.
  BoneOf(seen, 1).SetPosition(Vector3f(0, 3, 0));
  EXPECT_EQ(3u, SkinningPass().size());
  SkinMeshInfo job;
  // Skins into the renderer's own copy with the same channels as its buffer, so both have one
  // layout and can be compared byte for byte.
  ASSERT_TRUE(seen.PrepareSkin(job, seen.GetBufferChannels(), SkinnedMeshRenderer::kSkinIntoCopy));
  DeformSkinnedMesh(job);
  // Released only after the deform has used it. The result lies in the renderer's copy, which is
  // still read below.
  job.Release();
  EXPECT_EQ(static_cast<const RecordingVBO*>(seen.GetVBO())->GetVertexBytes(),
            std::vector<uint8_t>(seen.GetSkinnedVertexCopy().begin(), seen.GetSkinnedVertexCopy().end()));
  // Vertex 1 follows bone 1 alone: (0, 1, 0) + (0, 3, 0) = (0, 4, 0).
  EXPECT_EQ(Vector3f(0, 4, 0), PositionInBuffer(seen, 1));

  // Drawing after the pass only draws.
  m_Device.TakeCalls();
  seen.Render(0, m_Channels);
  const std::vector<std::string> calls = m_Device.TakeCalls();
  EXPECT_EQ(0u, CountMessagesContaining(calls, "SkinMesh"));
  EXPECT_EQ(1u, CountMessagesContaining(calls, "DrawVBO"));
}

TEST_F(SkinnedMeshRendererTest, ARendererSeenFirstWhileDrawnSkinsItselfOnce)
{
  SkinnedMeshRenderer& renderer = MakeRenderer(MakeMesh());
  See(renderer);
  m_Device.TakeCalls();
  // No pass has run yet, so the first draw has to fill the buffer itself. The second finds it
  // filled and only draws.
  renderer.Render(0, m_Channels);
  renderer.Render(0, m_Channels);
  const std::vector<std::string> calls = m_Device.TakeCalls();
  EXPECT_EQ(1u, CountMessagesContaining(calls, "SkinMesh 3"));
  EXPECT_EQ(2u, CountMessagesContaining(calls, "DrawVBO"));
}

TEST_F(SkinnedMeshRendererTest, MeshesThatDoNotFitTheBonesAreRefused)
{
  struct Case
  {
    const char* name;
    std::vector<BoneInfluence> skin;
    size_t bindPoses;
    size_t bones;
  };
  // Three bones allow the indices 0 to 2, so 3 is one too far. A negative index is refused even at
  // weight 0, where it would add nothing. The last two cases use MakeMesh's default weights, which
  // suit two bones, so only the counts are wrong.
  const std::vector<Case> cases = {
    {"three bind poses and bones, largest index 3", {Influence(0, 1), Influence(3, 1), Influence(1, 1)}, 3, 3},
    {"a negative bone index", {Influence(0, 1), Influence(-1, 1), Influence(1, 1)}, 2, 2},
    {"a negative index of weight 0", {Influence(0, 1, -1, 0), Influence(1, 1), Influence(1, 1)}, 2, 2},
    {"fewer bind poses than bones", {}, 1, 2},
    {"no bones", {}, 2, 0},
  };
  for (const Case& c : cases)
  {
    Mesh& mesh = MakeMesh(c.skin, c.bindPoses);
    SkinnedMeshRenderer& renderer = MakeRenderer(mesh, c.bones);
    See(renderer);
    LogCapture log;
    EXPECT_EQ(std::vector<std::string>{}, SkinningPass()) << c.name;
    m_Device.TakeCalls();
    renderer.Render(0, m_Channels);
    EXPECT_EQ(0u, CountMessagesContaining(m_Device.TakeCalls(), "DrawVBO")) << c.name << ": nothing drawn";
    // Once by the pass, once by the draw that tried again.
    EXPECT_EQ(2u, CountMessagesContaining(log.Take(), kBindPoseError)) << c.name;
    // Takes this renderer out of the skinned list, so the next case's pass and log are not mixed
    // with its errors.
    renderer.SetEnabled(false);
  }
}

TEST_F(SkinnedMeshRendererTest, MissingSkinIsAnErrorOnlyWhenDrawnAndAMissingMeshIsSilent)
{
  Mesh& mesh = MakeMesh();
  // The weights go after the mesh is built, because MakeMesh replaces an empty list with its
  // default.
  mesh.SetBoneWeights(nullptr, 0);
  SkinnedMeshRenderer& renderer = MakeRenderer(mesh);
  See(renderer);
  LogCapture log;
  EXPECT_EQ(std::vector<std::string>{}, SkinningPass());
  EXPECT_TRUE(log.Take().empty()) << "the pass skips it silently";
  renderer.Render(0, m_Channels);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), kNoSkinError));

  // Deleting the mesh asset leaves the renderer without one, quietly.
  SkinnedMeshRenderer& other = MakeRenderer(MakeMesh(), 2, "other");
  // The last entry is the mesh just made for this renderer. Removing it deletes the mesh, and the
  // renderer's reference then gives null instead of a dangling pointer.
  m_Meshes.pop_back();
  EXPECT_EQ(nullptr, other.GetMesh());
  other.Render(0, m_Channels);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(SkinnedMeshRendererTest, BonesPerVertexFollowTheQualityLevelUnlessSet)
{
  QualitySettings quality(kMemBaseObject, kCreateObjectDefault);
  quality.Reset();
  // A level value of 2 differs from both the 4 and the 1 used by other settings, so the recorded
  // call shows where the number came from.
  quality.SetBlendWeights(2);
  SetManagerInSlot(kQualitySettingsSlot, &quality);
  SkinnedMeshRenderer& renderer = MakeRenderer(MakeMesh());
  See(renderer);
  EXPECT_EQ(1u, CountMessagesContaining(SkinningPass(), "SkinMesh 3 2 2")) << "quality 0: the level's 2";
  EXPECT_EQ(Vector3f(2, 0, 0), PositionInBuffer(renderer, 2)) << "both influences blended";
  renderer.SetQuality(1);
  EXPECT_EQ(1u, CountMessagesContaining(SkinningPass(), "SkinMesh 3 1 2"));
  renderer.SetQuality(3);
  EXPECT_EQ(2, renderer.GetBonesPerVertex()) << "no kernel for 3: the nearest form";
  // The slot points to a local object, so it has to be emptied before that object goes out of
  // scope.
  SetManagerInSlot(kQualitySettingsSlot, nullptr);
}

TEST_F(SkinnedMeshRendererTest, BoundsOutOfViewFollowTheRootBoneAndStoredBoundsStay)
{
  SkinnedMeshRenderer& renderer = MakeRenderer(MakeMesh());
  // The stored box comes from the bones once: bone 1's vertices at x = 2..3.
  const AABB computed = renderer.GetTransformInfo().localAABB;
  EXPECT_FALSE(renderer.IsAABBDirty());
  EXPECT_EQ(Vector3f(0, 0, 0), computed.GetMin());
  // A bone's box takes in every vertex it influences, whatever the weight. For bone 1, vertex 2 at
  // x = 1 moves by the full 2 to x = 3, although blending puts it at x = 2; the box can thus be
  // larger than the skinned mesh.
  EXPECT_EQ(Vector3f(3, 1, 0), computed.GetMax());

  // Setting the local bounds keeps the bones from recomputing them.
  const AABB set(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
  renderer.SetLocalBounds(set);
  // Far enough out that a recomputed box would reach x = 51 and could not be mistaken for the one
  // just set.
  BoneOf(renderer, 1).SetPosition(Vector3f(50, 0, 0));
  renderer.TransformChanged();
  EXPECT_EQ(set, renderer.GetTransformInfo().localAABB);

  // A root bone moves the stored box; nothing is skinned out of view.
  Transform& root = *Make("root").QueryComponent<Transform>();
  root.SetPosition(Vector3f(0, 0, 10));
  renderer.SetRootBone(PPtr<Transform>(&root));
  renderer.TransformChanged();
  // The stored box is centred on the origin, so the root bone at z = 10 puts its centre at (0, 0,
  // 10).
  EXPECT_EQ(Vector3f(0, 0, 10), renderer.GetWorldAABB().GetCenter());
  EXPECT_EQ(std::vector<std::string>{}, SkinningPass());

  // Updating off screen: the box is the bones' own, in world space.
  renderer.SetUpdateWhenOffscreen(true);
  // Bone 1 stands at x = 50 and vertex 2 at x = 1, which gives 51; y = 1 comes from vertex 1. The
  // root bone's z = 10 plays no part here, because the bones are already in world space.
  EXPECT_EQ(Vector3f(51, 1, 0), renderer.GetWorldAABB().GetMax());

  // A stale root bone (naming a mesh) falls back to the rendering transform.
  renderer.SetRootBone(PPtr<Transform>::FromInstanceID(renderer.GetMesh()->GetInstanceID()));
  EXPECT_EQ(&renderer.GetTransformForRendering(), &renderer.GetActualRootBone());
}

TEST_F(SkinnedMeshRendererTest, BoneBoundsAreNotReadPastTheBones)
{
  SkinnedMeshRenderer& renderer = MakeRenderer(MakeMesh({Influence(0, 1), Influence(2, 1), Influence(1, 1)}, 2));
  const Matrix4x4f bones[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
  AABB box;
  // Index 2 needs a third matrix and the array holds two. The count passed in is the only limit
  // the function has, so it must refuse instead of reading bones[2].
  EXPECT_FALSE(renderer.CalculateBoneBounds(bones, 2, box)) << "an influence names bone 2 of 2";
  EXPECT_FALSE(renderer.CalculateBoneBounds(bones, 1, box)) << "boxes of two bones, one bone";
}

TEST_F(SkinnedMeshRendererTest, TheSkinnedListHoldsOnlySeenEnabledActiveRenderers)
{
  SkinnedMeshRenderer& disabled = MakeRenderer(MakeMesh(), 2, "disabled");
  SkinnedMeshRenderer& deactivated = MakeRenderer(MakeMesh(), 2, "deactivated");
  SkinnedMeshRenderer& destroyed = MakeRenderer(MakeMesh(), 2, "destroyed");
  SkinnedMeshRenderer& kept = MakeRenderer(MakeMesh(), 2, "kept");
  for (SkinnedMeshRenderer* renderer : {&disabled, &deactivated, &destroyed, &kept})
    See(*renderer);
  // All four share one pass, which gives the starting count for the removals below.
  EXPECT_EQ(1u, CountMessagesContaining(SkinningPass(), "BeginSkinning 4"));

  disabled.SetEnabled(false);
  EXPECT_FALSE(disabled.IsInSkinnedList());
  deactivated.GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_FALSE(deactivated.IsInSkinnedList());
  DestroyObjectImmediate(&destroyed, true);
  // Four less the disabled, the deactivated and the destroyed one leaves 1. The destroyed renderer
  // can be checked only through this count, as its reference is no longer valid.
  EXPECT_EQ(1u, CountMessagesContaining(SkinningPass(), "BeginSkinning 1"));

  // Back in use, not seen: it stays out until a camera sees it.
  deactivated.GetGameObject().Activate();
  UpdateDirtyRenderers();
  EXPECT_FALSE(deactivated.IsInSkinnedList());
}

TEST_F(SkinnedMeshRendererTest, ABufferTheDeviceCannotMapDropsOnlyItsJob)
{
  SkinnedMeshRenderer& refused = MakeRenderer(MakeMesh(), 2, "refused");
  SkinnedMeshRenderer& skinned = MakeRenderer(MakeMesh(), 2, "skinned");
  See(refused);
  See(skinned);
  // The first pass creates both buffers; before it GetVBO would give null in the lines below.
  SkinningPass();
  // Taken by value, so the check at the end compares with the old bytes and not the buffer with
  // itself.
  const std::vector<uint8_t> before = static_cast<RecordingVBO*>(refused.GetVBO())->GetVertexBytes();
  static_cast<RecordingVBO*>(refused.GetVBO())->SetRefuseMaps(true);
  BoneOf(refused, 1).SetPosition(Vector3f(0, 0, 7));
  BoneOf(skinned, 1).SetPosition(Vector3f(0, 0, 7));
  // Both meshes still appear in the recorded calls: the refused buffer does not stop the pass or
  // keep the other mesh from being skinned.
  EXPECT_EQ(2u, CountMessagesContaining(SkinningPass(), "SkinMesh 3"));
  // The other renderer follows its bone: (0, 1, 0) + (0, 0, 7) = (0, 1, 7).
  EXPECT_EQ(Vector3f(0, 1, 7), PositionInBuffer(skinned, 1));
  EXPECT_EQ(before, static_cast<RecordingVBO*>(refused.GetVBO())->GetVertexBytes());
}

TEST_F(SkinnedMeshRendererTest, TheClothPassSkinsIntoTheCopyAndUploadsIt)
{
  FakeCloth cloth;
  SkinnedMeshRenderer& withCloth = MakeRenderer(MakeMesh(), 2, "cloth");
  SkinnedMeshRenderer& plain = MakeRenderer(MakeMesh(), 2, "plain");
  // The cloth is a local object of this test, and it is detached again below before the renderer
  // is destroyed.
  withCloth.SetSkinnedCloth(&cloth);
  See(withCloth);
  See(plain);
  EXPECT_EQ(1u, CountMessagesContaining(SkinningPass(), "BeginSkinning 1")) << "pass 1 skips the cloth";

  // The cloth's root space is the root's position only: the skinned
  // positions are relative to it.
  withCloth.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 0, 0));
  m_Device.TakeCalls();
  SkinnedMeshRenderer::UpdateAllSkinnedMeshes(0);
  // Just one mesh: pass 0 takes the renderer with cloth and leaves the plain one, which pass 1 has
  // already handled.
  EXPECT_EQ(1u, CountMessagesContaining(m_Device.TakeCalls(), "SkinMesh 3"));
  ASSERT_EQ(3u, cloth.received.size());
  // Bone 1 puts vertex 1 at (2, 1, 0) in the world; taking away the root's (1, 0, 0) leaves (1, 1,
  // 0).
  EXPECT_EQ(Vector3f(1, 1, 0), cloth.received[1]);
  EXPECT_TRUE(cloth.hadNormals);

  // The pass wrote to the copy in memory only. This call brings those positions into the vertex
  // buffer, which is read next.
  SkinnedMeshRenderer::UploadSkinnedVertices();
  EXPECT_EQ(Vector3f(1, 1, 0), PositionInBuffer(withCloth, 1));
  // A renderer destroyed between the pass and the upload is not reached.
  SkinnedMeshRenderer::UpdateAllSkinnedMeshes(0);
  withCloth.SetSkinnedCloth(nullptr);
  DestroyObjectImmediate(&withCloth, true);
  SkinnedMeshRenderer::UploadSkinnedVertices();
}

TEST_F(SkinnedMeshRendererTest, StoredFormAfterTheRendererFields)
{
  Mesh& mesh = MakeMesh();
  SkinnedMeshRenderer& renderer = MakeRenderer(mesh);
  renderer.SetQuality(2);
  renderer.SetUpdateWhenOffscreen(true);
  Transform& root = BoneOf(renderer, 0);
  renderer.SetRootBone(PPtr<Transform>(&root));
  renderer.SetLocalBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));

  // Writing through the base class gives the Renderer fields alone. They are used as they come, so
  // the bytes spelled out below cover just what the skinned renderer adds.
  const std::vector<uint8_t> base = WriteStream<StreamWriteTransfer>(static_cast<Renderer&>(renderer));
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  expected.Bytes(base);
  // Quality 2 as a 32-bit value, then the off-screen flag in one byte and three zero bytes that
  // fill up to a multiple of four.
  expected.I32(2).U8(1).U8(0).U8(0).U8(0);
  expected.I32(mesh.GetInstanceID()).I32(0);
  // The list starts with its count, 2. Each reference takes two 32-bit values: the instance ID and
  // a 0.
  expected.I32(2).I32(BoneOf(renderer, 0).GetInstanceID()).I32(0).I32(BoneOf(renderer, 1).GetInstanceID()).I32(0);
  expected.I32(root.GetInstanceID()).I32(0);
  // The box is stored as its centre (1, 2, 3) followed by its extent (4, 5, 6).
  expected.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);
  // The dirty flag is 0, because setting the local bounds leaves nothing to recompute.
  expected.U8(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(renderer));

  const TypeTree tree = GenerateTree(renderer);
  EXPECT_EQ(2, tree.version);
  EXPECT_EQ("m_DirtyAABB", tree.children.back().fieldName);
  EXPECT_EQ(1u, tree.children.back().metaFlags);

  // Older data naming the mesh "m_LodMesh" reads through the safe reader.
  OldSkinnedMeshRenderer old;
  old.mesh = &mesh;
  const TypeTree oldTree = GenerateTree(old);
  SkinnedMeshRenderer* read =
    static_cast<SkinnedMeshRenderer*>(ProduceObject<SkinnedMeshRenderer>(kMemBaseObject, kCreateObjectDefault));
  SafeReadExactBlocks(WriteStream<StreamWriteTransfer>(old), oldTree, *read, false);
  // Equal IDs show that the reader matched the old field and type names to the present mesh field.
  EXPECT_EQ(mesh.GetInstanceID(), read->GetMeshRef().GetInstanceID());
  EXPECT_EQ(4, read->GetQuality());
  // This object was produced directly and not through the fixture's helpers, so the test deletes
  // it itself.
  DeleteObject(read);
}
