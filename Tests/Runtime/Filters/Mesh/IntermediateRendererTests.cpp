// Intermediate renderers: what construction keeps of out-of-range input and
// of the world matrix, what a draw sends to the device, the lists they are
// queued on, and their blocks in the fixed-block pool.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{

// Exercises intermediate renderers on a recording graphics device, so draws can be checked as
// logged calls instead of pixels. The fixture installs that device, builds small two-sub-mesh
// triangles and counts pool blocks before and after each test. Some tests construct and delete
// renderers directly; others queue them through DrawMeshIntermediate on a camera or the scene and
// then cull, clear or end the frame. Whichever way a renderer is made, its block must be back in
// the pool when TearDown compares the counts.
Matrix4x4f Scaled(float scale, const Vector3f& position = Vector3f::zero)
{
  // The matrix is column-major: elements 0, 5 and 10 are the diagonal that carries the scale, and
  // 12 to 14 hold the translation.
  Matrix4x4f m = Matrix4x4f::identity;
  m.m_Data[0] = m.m_Data[5] = m.m_Data[10] = scale;
  m.m_Data[12] = position.x;
  m.m_Data[13] = position.y;
  m.m_Data[14] = position.z;
  return m;
}

class IntermediateRendererTest : public RendererTest
{
protected:
  void SetUp() override
  {
    RendererTest::SetUp();
    ApplyGraphicsCapsProfile("default");
    SetGfxDevice(&m_Device);
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    m_Pass.Bind(kShaderChannelVertex, 1);
    // A baseline rather than an expected zero, so blocks already held elsewhere in the process do
    // not fail the test.
    m_BlocksBefore = GetIntermediateRendererPool().GetAllocatedCount();
  }
  void TearDown() override
  {
    // The base fixture goes down first, while the meshes and the device still exist. The blocks
    // are counted last, after everything that could give one back.
    RendererTest::TearDown();
    m_Meshes.clear();
    SetRenderWindowRect(Rectf());
    SetGfxDevice(nullptr);
    EXPECT_EQ(m_BlocksBefore, GetIntermediateRendererPool().GetAllocatedCount()) << "every block went back";
  }

  // Two list sub-meshes of 3 indices over a 3-vertex mesh.
  Mesh& TwoSubMeshes()
  {
    m_Meshes.push_back(NewMesh());
    Mesh& mesh = *m_Meshes.back();
    // Positions first: setting them over vertices of the same count keeps
    // the bounds, which would then have been taken from unset positions.
    const std::vector<Vector3f> positions{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    mesh.SetVertices(positions.data(), 3);
    mesh.SetSubMeshCount(2);
    const uint16_t triangle[3] = {0, 1, 2};
    for (uint32_t s = 0; s < 2; ++s)
      mesh.SetIndices(triangle, 3, s, kMeshIndices16Bit);
    mesh.PostLoad(kPostLoadFromFile);
    return mesh;
  }
  Camera& MakeCamera(float z)
  {
    GameObject& gameObject = Make("camera");
    gameObject.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, z));
    return Add<Camera>(gameObject);
  }
  // Culls afresh on each call, so a changed culling mask or list takes effect. The renderer is
  // only compared by address and never dereferenced, which lets a test ask about one that has
  // already been destroyed.
  static bool Sees(Camera& camera, const BaseRenderer* renderer)
  {
    camera.Cull(camera, true, false);
    for (const VisibleNode& node : camera.GetVisibleNodes())
    {
      if (node.renderer == renderer)
        return true;
    }
    return false;
  }

  // A member of the fixture, so it dies with each test; TearDown has to uninstall it before then.
  RecordingGfxDevice m_Device;
  ChannelAssigns m_Pass;
  // Owns the test meshes. Clearing it destroys them, and references returned by TwoSubMeshes
  // dangle from then on.
  std::vector<MeshPtr> m_Meshes;
  size_t m_BlocksBefore = 0;
};
}

TEST_F(IntermediateRendererTest, ConstructionClampsLayerAndSubMeshAndReadsTheScale)
{
  Mesh& mesh = TwoSubMeshes();
  struct Case
  {
    const char* name;
    int32_t layer;
    int32_t subMesh;
    float scale;
    int32_t storedLayer;
    // One bit, shifted by the stored layer and not the requested one: layer 2 gives 4, while layer
    // 40 is stored as 0 and gives 1.
    uint32_t layerMask;
    int32_t storedSubMesh;
    // Compared exactly: 1 / 2 is 0.5 without rounding, and 1.000005 is off by only about 0.000005,
    // under the tolerance, so it must give precisely 1.
    float invScale;
    bool uniformScale;
  };
  const Case cases[] = {
    {"layer 40 is stored as 0", 40, 0, 1.0f, 0, 1u, 0, 1.0f, false},
    {"negative layer is stored as 0", -3, 0, 1.0f, 0, 1u, 0, 1.0f, false},
    {"layer 31 is kept", 31, 1, 1.0f, 31, 1u << 31, 1, 1.0f, false},
    {"sub-mesh 5 of two becomes 0", 2, 5, 1.0f, 2, 4u, 0, 1.0f, false},
    {"negative sub-mesh becomes 0", 2, -1, 1.0f, 2, 4u, 0, 1.0f, false},
    {"uniform scale 2", 0, 0, 2.0f, 0, 1u, 0, 0.5f, true},
    {"a scale within 0.00001 of 1 is none", 0, 0, 1.000005f, 0, 1u, 0, 1.0f, false},
  };
  for (const Case& c : cases)
  {
    IntermediateRenderer* renderer =
      new IntermediateRenderer(Scaled(c.scale), &mesh, PPtr<Material>(), c.layer, false, true, c.subMesh);
    EXPECT_EQ(c.storedLayer, renderer->GetLayer()) << c.name;
    EXPECT_EQ(c.layerMask, renderer->GetLayerMask()) << c.name;
    EXPECT_EQ(c.storedSubMesh, renderer->GetSubMeshIndex()) << c.name;
    EXPECT_EQ(c.invScale, renderer->GetTransformInfo().invScale) << c.name;
    EXPECT_EQ(c.uniformScale, (renderer->GetTransformInfo().transformType & kUniformScaleTransform) != 0) << c.name;
    EXPECT_FALSE(renderer->IsTransformInfoDirty()) << c.name;
    EXPECT_TRUE(renderer->IsVisibleInScene()) << c.name;
    EXPECT_FALSE(renderer->GetCastShadows()) << c.name;
    EXPECT_EQ(BaseRenderer::kIntermediateRendererType, renderer->GetRendererType()) << c.name;
    // Nothing queued this renderer, so the test deletes it itself.
    delete renderer;
  }
}

TEST_F(IntermediateRendererTest, DrawsItsClampedSubMeshUntilTheMeshGoesAway)
{
  Mesh& mesh = TwoSubMeshes();
  MaterialPropertyBlock block;
  const float tint[4] = {1, 0, 0, 1};
  block.AddVector(FastPropertyName("_Tint"), tint);
  IntermediateRenderer* renderer =
    new IntermediateRenderer(Scaled(1.0f, Vector3f(0, 0, 5)), &mesh, PPtr<Material>(), 0, true, true, 5);
  renderer->SetPropertyBlock(block);
  EXPECT_EQ(Vector3f(0, 0, 5), renderer->GetWorldAABB().GetCenter());
  // The positions span -1 to 1 in x and y and are flat in z, hence half sizes of 1, 1 and 0.
  EXPECT_EQ(Vector3f(1, 1, 0), renderer->GetWorldAABB().GetExtent()) << "the mesh's bounds";
  // Taking the calls also empties the log, so the next take holds only what Render sends.
  m_Device.TakeCalls();
  // Passes subset 1 although the stored sub-mesh is 0, clamped from 5, so the draw shows which of
  // the two decides.
  renderer->Render(1, m_Pass);
  const std::vector<std::string> calls = m_Device.TakeCalls();
  ASSERT_EQ(2u, calls.size());
  // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
  // call is left open.
  EXPECT_EQ(0u, calls[0].rfind("SetMaterialPropertyBlock 1 4", 0)) << calls[0];
  EXPECT_EQ(0u, calls[1].rfind("DrawVBO 0 3 ", 0)) << "sub-mesh 0 whatever the subset: " << calls[1];

  // The renderer outlives its mesh here and must report null instead of keeping a stale pointer.
  m_Meshes.clear();
  EXPECT_EQ(nullptr, renderer->GetMesh());
  m_Device.TakeCalls();
  renderer->Render(0, m_Pass);
  EXPECT_TRUE(m_Device.TakeCalls().empty());
  delete renderer;

  // Without a mesh: an empty box at the origin, and nothing drawn.
  IntermediateRenderer* empty = new IntermediateRenderer(Scaled(1.0f, Vector3f(3, 0, 0)), nullptr, PPtr<Material>(), 0,
                                                         true, true, 4);
  EXPECT_EQ(Vector3f(3, 0, 0), empty->GetWorldAABB().GetCenter());
  EXPECT_EQ(Vector3f::zero, empty->GetTransformInfo().localAABB.GetExtent());
  // With no mesh there is no sub-mesh count to check against, so the index stays as given.
  EXPECT_EQ(4, empty->GetSubMeshIndex());
  empty->Render(0, m_Pass);
  EXPECT_TRUE(m_Device.TakeCalls().empty());
  delete empty;
}

TEST_F(IntermediateRendererTest, ClearingFromAnIndexDestroysTheTailAndKeepsTheHead)
{
  Mesh& mesh = TwoSubMeshes();
  IntermediateRenderers list(kMemRenderer);
  for (int32_t i = 0; i < 5; ++i)
    list.push_back(new IntermediateRenderer(Scaled(1.0f), &mesh, PPtr<Material>(), 0, true, true, 0));
  const size_t blocks = GetIntermediateRendererPool().GetAllocatedCount();
  ClearIntermediateRenderers(list, 3);
  EXPECT_EQ(3u, list.size());
  // Of five renderers, those at indices 3 and 4 are destroyed, which frees two blocks.
  EXPECT_EQ(blocks - 2, GetIntermediateRendererPool().GetAllocatedCount());
  // Clearing past the end pads with nulls, which the next clear skips.
  ClearIntermediateRenderers(list, 4);
  EXPECT_EQ(4u, list.size());
  EXPECT_EQ(nullptr, list[3]);
  ClearIntermediateRenderers(list, 0);
  EXPECT_TRUE(list.empty());
}

TEST_F(IntermediateRendererTest, CameraListsAreSeenByTheirCameraAndTheSceneListByEveryCameraOfTheFrame)
{
  Mesh& mesh = TwoSubMeshes();
  Camera& first = MakeCamera(-5.0f);
  Camera& second = MakeCamera(-8.0f);
  // The camera argument picks the list: a camera queues the renderer on its own, null on the
  // scene's.
  DrawMeshIntermediate(&mesh, Scaled(1.0f), PPtr<Material>(), 0, &first, 0, nullptr, true, true);
  DrawMeshIntermediate(&mesh, Scaled(1.0f), PPtr<Material>(), 0, nullptr, 0, nullptr, true, true);
  ASSERT_EQ(1u, first.GetIntermediateRenderers().size());
  ASSERT_EQ(1u, m_Scene->GetIntermediateRenderers().size());
  const BaseRenderer* own = first.GetIntermediateRenderers()[0];
  const BaseRenderer* shared = m_Scene->GetIntermediateRenderers()[0];

  EXPECT_TRUE(Sees(first, own));
  EXPECT_TRUE(Sees(first, shared));
  EXPECT_FALSE(Sees(second, own));
  EXPECT_TRUE(Sees(second, shared));

  // Layers the camera does not draw cull them like any renderer.
  second.SetCullingMask(~1u);
  EXPECT_FALSE(Sees(second, shared));

  // The player loop's end of frame empties the scene's list.
  ASSERT_NE(nullptr, GetPlayerLoopHooks().sceneEndOfFrame);
  GetPlayerLoopHooks().sceneEndOfFrame();
  EXPECT_TRUE(m_Scene->GetIntermediateRenderers().empty());
  EXPECT_FALSE(Sees(first, shared));
  // Destroys whatever the first camera still has queued, so that its block is back before TearDown
  // counts.
  ClearIntermediateRenderers(first.GetIntermediateRenderers(), 0);
}

TEST_F(IntermediateRendererTest, TenThousandInOneFrameComeFromThePoolAndAllGoBack)
{
  Mesh& mesh = TwoSubMeshes();
  const MemoryPool& pool = GetIntermediateRendererPool();
  EXPECT_EQ(sizeof(IntermediateRenderer), pool.GetBlockSize());
  // Spreads the draws over a 100 by 100 grid, all layers and both sub-meshes: i = 257 lands at
  // (57, 2, 0) on layer 1 with sub-mesh 1. The null camera puts them all on the scene's list,
  // which the end of frame empties.
  for (int32_t i = 0; i < 10000; ++i)
    DrawMeshIntermediate(&mesh, Scaled(1.0f, Vector3f(float(i % 100), float(i / 100), 0)), PPtr<Material>(), i % 32,
                         nullptr, i % 2, nullptr, true, true);
  EXPECT_EQ(m_BlocksBefore + 10000, pool.GetAllocatedCount());
  // Only a lower bound, since the pool grows by whole bubbles and may have room to spare.
  EXPECT_GE(pool.GetBubbleCount() * pool.GetBlocksPerBubble(), 10000u);
  GetPlayerLoopHooks().sceneEndOfFrame();
  EXPECT_EQ(m_BlocksBefore, pool.GetAllocatedCount());
}
