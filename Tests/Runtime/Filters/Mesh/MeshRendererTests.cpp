// Mesh renderers on the recording device: which runs the batch code merges,
// the scaled copy under non-uniform scale, bounds from clamped sub-meshes,
// and meshes without a buffer.
#include <cstring>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/MeshBatchServices.h"
#include "Runtime/Filters/Mesh/MeshDrawing.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"

namespace
{
// A mesh of vertexCount vertices with the channels given and one list
// sub-mesh per entry of indexCounts, each repeating triangle (0, 1, 2) and
// ending on the last vertex, so every sub-mesh spans all the vertices.
void FillSubMeshes(Mesh& mesh, uint32_t vertexCount, uint32_t channels, const std::vector<uint32_t>& indexCounts)
{
  // The vertices come first, then the number of sub-meshes, then the indices, because SetIndices
  // addresses a sub-mesh by its number.
  mesh.ResizeVertices(vertexCount, channels);
  mesh.SetSubMeshCount(uint32_t(indexCounts.size()));
  for (size_t s = 0; s < indexCounts.size(); ++s)
  {
    std::vector<uint16_t> indices(indexCounts[s]);
    for (size_t i = 0; i < indices.size(); ++i)
      indices[i] = uint16_t(i % 3);
    // With 300 vertices and 6 indices the list is 0, 1, 2, 0, 1, 299. Entries of indexCounts must
    // be above 0, since back() needs an element, and vertexCount - 1 must fit in 16 bits.
    indices.back() = uint16_t(vertexCount - 1);
    mesh.SetIndices(indices.data(), uint32_t(indices.size()), uint32_t(s), kMeshIndices16Bit);
  }
}

class MeshRendererTest : public RendererTest
{
protected:
  void SetUp() override
  {
    RendererTest::SetUp();
    ApplyGraphicsCapsProfile("default");
    SetGfxDevice(&m_Device);
    // Position, normal and texture set 0, wired as they are.
    m_Pass.Bind(kShaderChannelVertex, 1);
    m_Pass.Bind(kShaderChannelNormal, 3);
    m_Pass.Bind(kShaderChannelTexCoord0, 5);
  }
  void TearDown() override
  {
    // The order matters: the meshes outlive the base tear-down and are released while the
    // recording device is still current. The device is unset last, before m_Device goes away with
    // the fixture.
    RendererTest::TearDown();
    m_Meshes.clear();
    SetGfxDevice(nullptr);
  }

  // Fills a mesh and then loads it, since the load is what gives it a buffer on the current
  // device. The reference stays good when m_Meshes grows, because the vector holds pointers and
  // not the meshes themselves.
  Mesh& LiveMesh(uint32_t vertexCount, uint32_t channels, const std::vector<uint32_t>& indexCounts)
  {
    m_Meshes.push_back(NewMesh());
    FillSubMeshes(*m_Meshes.back(), vertexCount, channels, indexCounts);
    m_Meshes.back()->PostLoad(kPostLoadFromFile);
    return *m_Meshes.back();
  }
  // A staticSubMesh of 0 or more gives the renderer one material whose subset index is that
  // sub-mesh, which makes it a static batch entry. The default of -1 leaves the subsets alone, so
  // the renderer can only be batched dynamically.
  MeshRenderer& MakeRenderer(Mesh* mesh, int32_t staticSubMesh = -1)
  {
    MeshRenderer& renderer = Add<MeshRenderer>(Make("r"));
    renderer.SetSharedMesh(PPtr<Mesh>(mesh));
    if (staticSubMesh >= 0)
    {
      renderer.SetMaterialCount(1);
      renderer.SetSubsetIndex(0, staticSubMesh);
    }
    return renderer;
  }
  static Matrix4x4f Moved(float x)
  {
    Matrix4x4f m = Matrix4x4f::identity;
    // Element 12 holds the x translation, so Moved(3) has 3, 0, 0, 1 as its last four values.
    m.m_Data[12] = x;
    return m;
  }

  RecordingGfxDevice m_Device;
  ChannelAssigns m_Pass;
  std::vector<MeshPtr> m_Meshes;
};
}

TEST_F(MeshRendererTest, RunsMergeIntoStaticAndDynamicBatchesWithinTheirLimits)
{
  // Three sub-meshes of 15000 indices: two fit 32000 estimated indices
  // (15001 + 15003), a third would not.
  Mesh& combined = LiveMesh(3, kPosition | kNormal | kUv0, {15000, 15000, 15000});
  // These two meshes sit on either side of the dynamic limit for three channels: 300 vertices
  // still merge and 301 do not.
  Mesh& small300 = LiveMesh(300, kPosition | kNormal | kUv0, {6});
  Mesh& small301 = LiveMesh(301, kPosition | kNormal | kUv0, {6});
  // Lacks the normals that m_Pass binds, which rules it out of a dynamic batch even at 300
  // vertices.
  Mesh& noNormals = LiveMesh(300, kPosition | kUv0, {6});

  struct Entry
  {
    Mesh* mesh;
    int32_t staticSubMesh;
    int32_t xformType;
  };
  const struct
  {
    const char* name;
    std::vector<Entry> entries;
    // Expected number of device calls of each kind. In the second case the first two entries share
    // one static draw and the third is drawn alone, giving 1, 0, 1.
    size_t staticDraws, dynamicDraws, singleDraws;
    // Rows that leave this out run with dynamic batching on.
    bool dynamicBatching = true;
  } cases[] = {
    {"two entries of one combined mesh", {{&combined, 0, 0}, {&combined, 1, 0}}, 1, 0, 0},
    {"a third passes 32000 estimated indices", {{&combined, 0, 0}, {&combined, 1, 0}, {&combined, 2, 0}}, 1, 0, 1},
    {"static entries with other transform bits", {{&combined, 0, 0}, {&combined, 1, kUniformScaleTransform}}, 0, 0, 2},
    {"300 vertices of three channels", {{&small300, -1, 0}, {&small300, -1, 0}}, 0, 1, 0},
    {"301 vertices of three channels", {{&small301, -1, 0}, {&small301, -1, 0}}, 0, 0, 2},
    {"a 301-vertex mesh ends the run", {{&small300, -1, 0}, {&small300, -1, 0}, {&small301, -1, 0}}, 0, 1, 1},
    {"dynamic entries with other transform bits", {{&small300, -1, 0}, {&small300, -1, kNonUniformScaleTransform}}, 0, 0, 2},
    {"a mesh missing a channel of the pass", {{&small300, -1, 0}, {&noNormals, -1, 0}}, 0, 0, 2},
    {"only meshes missing a channel", {{&noNormals, -1, 0}, {&noNormals, -1, 0}}, 0, 0, 2},
    {"dynamic batching off in the build settings", {{&small300, -1, 0}, {&small300, -1, 0}}, 0, 0, 2, false},
    {"static batches with dynamic batching off", {{&combined, 0, 0}, {&combined, 1, 0}}, 1, 0, 0, false},
  };
  BuildSettings* settings = static_cast<BuildSettings*>(ProduceObject<BuildSettings>(kMemBaseObject, kCreateObjectDefault));
  AssignInstanceId(settings);
  // The batch code finds the flag through this manager slot, so changing the object between cases
  // is enough to switch batching on or off.
  SetManagerInSlot(kBuildSettingsSlot, settings);
  for (const auto& c : cases)
  {
    settings->enableDynamicBatching = c.dynamicBatching;
    std::vector<BatchInstanceData> items;
    for (size_t i = 0; i < c.entries.size(); ++i)
    {
      MeshRenderer& renderer = MakeRenderer(c.entries[i].mesh, c.entries[i].staticSubMesh);
      const int32_t subset = c.entries[i].staticSubMesh >= 0 ? c.entries[i].staticSubMesh : 0;
      // Entry i is moved by i along x, so entries of a run differ in their matrices and may still
      // merge. What splits a run is a difference in the transform type.
      items.push_back(BatchInstanceData{Moved(float(i)), &renderer, subset, c.entries[i].xformType});
    }
    // Throws away whatever was recorded so far, so the counts below cover this batch alone.
    m_Device.TakeCalls();
    DrawMeshRendererBatch(items.data(), int32_t(items.size()), m_Pass);
    EXPECT_EQ(c.staticDraws, m_Device.CountCalls("DrawCustomIndexed")) << c.name;
    EXPECT_EQ(c.dynamicDraws, m_Device.CountCalls("DrawChunk")) << c.name;
    EXPECT_EQ(c.singleDraws, m_Device.CountCalls("DrawVBO")) << c.name;
  }
  // The slot is emptied before the settings are deleted, so it never points at a freed object.
  SetManagerInSlot(kBuildSettingsSlot, nullptr);
  DeleteObject(settings);
}

TEST_F(MeshRendererTest, TheQueueHandsRunsToTheMeshCodeAndEntriesDrawWithTheirOwnMatrix)
{
  // A refused chunk would have drawn nothing: the run draws entry by entry.
  Mesh& mesh = LiveMesh(3, kPosition | kNormal | kUv0, {3});
  MeshRenderer& a = MakeRenderer(&mesh);
  MeshRenderer& b = MakeRenderer(&mesh);
  // With chunks refused, the two entries cannot become one dynamic draw although mesh, subset and
  // transform type agree.
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(true);
  BatchRenderer queue;
  queue.Add(&a, 0, m_Pass, Moved(3), 0);
  queue.Add(&b, 0, m_Pass, Moved(7), 0);
  m_Device.TakeCalls();
  queue.Flush();
  std::vector<std::string> worldAtDraw;
  std::string world;
  // Remembers the latest world matrix call and notes it at each DrawVBO, which pairs every draw
  // with the matrix in force at that moment.
  for (const std::string& call : m_Device.Calls())
  {
    if (call.rfind("SetWorldMatrix", 0) == 0)
      world = call;
    else if (call.rfind("DrawVBO", 0) == 0)
      worldAtDraw.push_back(world);
  }
  ASSERT_EQ(2u, worldAtDraw.size());
  // Both entries use the same mesh and subset, so the translation is the one thing that tells them
  // apart. The order must also be the order in which they were added.
  EXPECT_NE(std::string::npos, worldAtDraw[0].find(" 3 0 0 1")) << worldAtDraw[0];
  EXPECT_NE(std::string::npos, worldAtDraw[1].find(" 7 0 0 1")) << worldAtDraw[1];
}

TEST_F(MeshRendererTest, TheScaledCopyFollowsNonUniformScaleAndNeverServesAStaticBatchedRenderer)
{
  Mesh& mesh = LiveMesh(3, kPosition | kNormal, {3});
  std::vector<Vector3f> positions{{1, 1, 1}, {2, 2, 2}, {3, 1, 0}};
  mesh.SetVertices(positions.data(), int32_t(positions.size()));
  MeshRenderer& renderer = MakeRenderer(&mesh);
  Transform& transform = *renderer.GetGameObject().QueryComponent<Transform>();

  EXPECT_EQ(&mesh, renderer.GetMeshForRendering());
  EXPECT_EQ(nullptr, renderer.GetScaledMesh());

  transform.SetLocalScale(Vector3f(1, 2, 1));
  EXPECT_EQ(nullptr, renderer.GetScaledMesh()) << "made at the next draw, not before";
  renderer.Render(0, m_Pass);
  const Mesh* scaled = renderer.GetScaledMesh();
  ASSERT_NE(nullptr, scaled);
  // Vertex 1 is (2, 2, 2), and the scale (1, 2, 1) turns it into (2, 4, 2).
  EXPECT_EQ(Vector3f(2, 4, 2), ReadMeshChannel<Vector3f>(*scaled, kShaderChannelVertex, 1));
  EXPECT_EQ(1u, m_Device.CountCalls("DrawVBO"));

  // The mesh changes under the copy: the next draw copies again.
  positions[1] = Vector3f(5, 5, 5);
  mesh.SetVertices(positions.data(), int32_t(positions.size()));
  // The same copy is refilled rather than replaced, so the pointer taken earlier can still be
  // read: (5, 5, 5) becomes (5, 10, 5).
  EXPECT_EQ(scaled, renderer.GetMeshForRendering());
  EXPECT_EQ(Vector3f(5, 10, 5), ReadMeshChannel<Vector3f>(*scaled, kShaderChannelVertex, 1));

  // The draw after this change drops the copy, so the pointer in scaled must not be read from here
  // on.
  transform.SetLocalScale(Vector3f(3, 3, 3));
  renderer.Render(0, m_Pass);
  EXPECT_EQ(nullptr, renderer.GetScaledMesh()) << "uniform scale drops the copy";

  // The scale is the same non-uniform one that made a copy above. The static subset index is the
  // difference, and it keeps this renderer on the shared mesh.
  MeshRenderer& batched = MakeRenderer(&mesh, 0);
  batched.GetGameObject().QueryComponent<Transform>()->SetLocalScale(Vector3f(1, 2, 1));
  EXPECT_EQ(&mesh, batched.GetMeshForRendering());
  EXPECT_EQ(nullptr, batched.GetScaledMesh());
}

TEST_F(MeshRendererTest, BoundsComeFromClampedSubMeshesAndAMissingMeshDrawsNothing)
{
  Mesh& mesh = LiveMesh(3, kPosition, {3, 3});
  std::vector<Vector3f> positions{{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
  mesh.SetVertices(positions.data(), int32_t(positions.size()));
  // The positions were set after the mesh was loaded, so the sub-mesh boxes have to be worked out
  // again. Both sub-meshes use all three vertices, giving a box from (0, 0, 0) to (2, 4, 0) with
  // its centre at (1, 2, 0).
  mesh.RecalculateSubMeshBounds(0);
  mesh.RecalculateSubMeshBounds(1);
  MeshRenderer& renderer = MakeRenderer(&mesh);
  renderer.UpdateTransformInfo();
  EXPECT_EQ(mesh.GetBounds().GetCenter(), renderer.GetTransformInfo().localAABB.GetCenter());

  // Subset indices past the sub-mesh list (a mesh swapped under static
  // batching) read the last sub-mesh, never past the list.
  renderer.SetMaterialCount(2);
  // The mesh has sub-meshes 0 and 1, so 7 and 9 both clamp to 1.
  renderer.SetSubsetIndex(0, 7);
  renderer.SetSubsetIndex(1, 9);
  renderer.UpdateTransformInfo();
  EXPECT_EQ(mesh.GetSubMesh(1).localAABB.GetExtent(), renderer.GetTransformInfo().localAABB.GetExtent());
  renderer.Render(0, m_Pass);
  m_Device.TakeCalls();
  // The index passed to Render is clamped as well: 7 draws sub-mesh 1. The previous draw's calls
  // were dropped, so exactly one call may remain.
  renderer.Render(7, m_Pass);
  const std::vector<std::string> drawn = m_Device.TakeCalls();
  ASSERT_EQ(1u, drawn.size());
  // Sub-mesh 0 has three 16-bit indices, which take 6 bytes, so sub-mesh 1 starts at byte 6 and
  // has 3 indices.
  EXPECT_EQ(0u, drawn[0].rfind("DrawVBO 6 3 0 1 0 3 ", 0)) << "sub-mesh 1 from byte 6: " << drawn[0];

  // Without a mesh the box collapses to zero at the origin instead of keeping the last one, and
  // drawing records no call.
  renderer.SetSharedMesh(PPtr<Mesh>());
  renderer.UpdateTransformInfo();
  EXPECT_EQ(Vector3f::zero, renderer.GetTransformInfo().localAABB.GetCenter());
  EXPECT_EQ(Vector3f::zero, renderer.GetTransformInfo().localAABB.GetExtent());
  renderer.Render(0, m_Pass);
  EXPECT_EQ(0, renderer.GetStaticBatchIndex());
  EXPECT_TRUE(m_Device.TakeCalls().empty());
}

TEST_F(MeshRendererTest, AMeshWithoutABufferDrawsNothingAndSaysNothing)
{
  // Made live while no device was there to give it a buffer.
  SetGfxDevice(nullptr);
  Mesh& mesh = LiveMesh(3, kPosition | kNormal | kUv0, {3});
  // The device is back before anything is drawn, so an empty record below is due to the missing
  // buffer and not to a missing device.
  SetGfxDevice(&m_Device);
  ASSERT_EQ(nullptr, mesh.GetVBO());
  MeshRenderer& a = MakeRenderer(&mesh);
  MeshRenderer& b = MakeRenderer(&mesh);
  // Same mesh, subset and transform type, so these two would be candidates for merging if the mesh
  // had a buffer.
  const BatchInstanceData items[] = {{Moved(0), &a, 0, 0}, {Moved(1), &b, 0, 0}};
  LogCapture log;
  m_Device.TakeCalls();
  // Goes through both the single draw and the batch on every pass, and repeats them so that a
  // message logged on a later frame would be caught too.
  for (int frame = 0; frame < 3; ++frame)
  {
    a.Render(0, m_Pass);
    DrawMeshRendererBatch(items, 2, m_Pass);
  }
  EXPECT_TRUE(m_Device.TakeCalls().empty());
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(MeshRendererTest, MeshMessagesReachTheRendererAndDeletionForgetsTheMesh)
{
  // Held here rather than in m_Meshes, because the test deletes the mesh halfway through.
  MeshPtr mesh = NewMesh();
  FillSubMeshes(*mesh, 3, kPosition, {3});
  mesh->PostLoad(kPostLoadFromFile);
  MeshRenderer& renderer = MakeRenderer(mesh.get());
  // Called for its effect: fetching the info brings it up to date and clears the dirty flag, so
  // the check after the mesh changes starts from a known state.
  renderer.GetTransformInfo();
  EXPECT_FALSE(renderer.IsTransformInfoDirty());
  mesh->RecalculateBounds();
  mesh->SetChannelsDirty(kPosition, false);
  mesh->NotifyObjectUsers(kOnDidModifyMesh);
  EXPECT_TRUE(renderer.IsTransformInfoDirty());

  // The renderer's reference does not keep the mesh alive. Once the mesh is deleted the reference
  // resolves to null, and drawing becomes a no-op.
  mesh.reset();
  EXPECT_EQ(nullptr, renderer.GetMeshForRendering());
  m_Device.TakeCalls();
  renderer.Render(0, m_Pass);
  EXPECT_TRUE(m_Device.TakeCalls().empty());
}
