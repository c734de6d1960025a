// The terrain renderer's patch quadtree on the recording device: which
// patches a camera draws, how neighbouring terrains are repaired to within
// one level, how patch meshes live across frames, and which renderers each
// drawn patch queues on the camera (also through the camera's own cull).
#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Tests/Runtime/Terrain/TerrainDrawingFixture.h"

namespace
{
using Patch = TerrainRenderer::Patch;

class TerrainRendererTest : public TerrainDrawingTest
{
protected:
  void SetUp() override
  {
    // The base goes first so that the camera is created with the recording device and the scene
    // already current.
    TerrainDrawingTest::SetUp();
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    m_CameraObject = &CreateGameObject("camera", "Transform", nullptr);
    m_Camera = static_cast<Camera*>(AddComponent(*m_CameraObject, Camera::kClassID, nullptr, nullptr));
  }
  void TearDown() override
  {
    // A test may end with renderers still queued. They are cleared while the camera that holds the
    // queue exists, and before the base releases the terrain data, textures and shaders.
    ClearIntermediateRenderers(m_Camera->GetIntermediateRenderers(), 0);
    DestroyObjectImmediate(m_CameraObject, true);
    SetRenderWindowRect(Rectf());
    TerrainDrawingTest::TearDown();
  }

  // 129 x 129 samples (three levels of patches) over 128 x 128 metres of
  // rolling sine hills.
  TerrainData& NewHills()
  {
    // Samples are one metre apart, and 128 cells at 16 per patch give 8 x 8 patches at level 0,
    // then 4 x 4, 2 x 2 and the root at level 3. The height formula stays within 0.25 to 0.75, so
    // the ground lies between 5 and 15 metres, which the camera positions in the tests depend on.
    TerrainData& data = *Keep(NewTerrainData(129, Vector3f(128.0f, 20.0f, 128.0f)));
    FillHeights(data, [](int32_t x, int32_t y) { return 0.5f + 0.25f * std::sin(float(x) * 0.2f) * std::cos(float(y) * 0.15f); });
    data.GetSplatDatabase().SetAlphamapResolution(16);
    data.GetSplatDatabase().SetBaseMapResolution(16);
    return data;
  }
  void PlaceCamera(const Vector3f& position)
  {
    m_CameraObject->QueryComponent<Transform>()->SetPosition(position);
  }
  // Runs one whole frame for a single terrain: step 1 chooses the levels from maxLod and tau, step
  // 2 splits patches that are too coarse for their neighbours, and step 3 leaves the renderers on
  // the camera's queue. Emptying the queue first makes its size afterwards count this frame alone.
  // Terrains that are neighbours can't use this helper, since each step must finish on both before
  // the next one starts.
  void Frame(TerrainRenderer& renderer, int32_t maxLod, float tau, float basemapDistance = 1000.0f)
  {
    ClearIntermediateRenderers(m_Camera->GetIntermediateRenderers(), 0);
    renderer.RenderStep1(*m_Camera, maxLod, tau, basemapDistance);
    renderer.RenderStep2();
    renderer.RenderStep3(*m_Camera, 0, false);
  }
  // The pointers lead into the renderer's own patch array, so a later frame changes the states
  // seen through them; collect the list again after each frame.
  static std::vector<const Patch*> Drawn(const TerrainRenderer& renderer)
  {
    std::vector<const Patch*> drawn;
    for (const Patch& patch : renderer.GetPatches())
      if (patch.state == TerrainRenderer::kPatchDrawn)
        drawn.push_back(&patch);
    return drawn;
  }
  // Looks at patches in every state, not just the drawn ones, so a mesh left on a hidden or split
  // patch shows up as an extra id.
  static std::set<int32_t> MeshIds(const TerrainRenderer& renderer)
  {
    std::set<int32_t> ids;
    for (const Patch& patch : renderer.GetPatches())
      if (patch.mesh.Dereference() != nullptr)
        ids.insert(patch.mesh.GetInstanceID());
    return ids;
  }
  // Every drawn patch's same-level neighbour is drawn, split, or hidden
  // under a drawn parent: drawn areas meet at most one level apart.
  static void ExpectNeighboursWithinOneLevel(TerrainRenderer& renderer)
  {
    // The directions follow the bits of the edge mask: direction d is the edge of bit 1 << d, that
    // is -X, +X, +Z and -Z.
    static constexpr int32_t kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, 1, -1};
    for (const Patch* patch : Drawn(renderer))
      for (int32_t d = 0; d < 4; ++d)
      {
        TerrainRenderer* owner = nullptr;
        // Past the terrain's edge the lookup can continue on the neighbouring terrain, and owner
        // then names the renderer the patch belongs to. With a right neighbour, asking the left
        // terrain for (8, 5) at level 0 yields the right terrain's patch (0, 5).
        const Patch* n = renderer.GetPatch(patch->x + kDx[d], patch->y + kDy[d], patch->level, &owner);
        // No patch means an open border. A drawn neighbour has the same level, and a split one has
        // finer patches whose own check covers this edge, provided their renderer is passed in as
        // well.
        if (n == nullptr || n->state != TerrainRenderer::kPatchHidden)
          continue;
        // The parent must come from owner, because n's coordinates count from that terrain's
        // corner. Halving them gives the next coarser level: (0, 5) at level 0 lies under (0, 2)
        // at level 1.
        const Patch* parent = owner->GetPatch(n->x / 2, n->y / 2, n->level + 1);
        ASSERT_NE(nullptr, parent);
        EXPECT_EQ(TerrainRenderer::kPatchDrawn, parent->state)
          << "patch " << patch->x << ", " << patch->y << " level " << patch->level << " direction " << d;
      }
  }

  GameObject* m_CameraObject = nullptr;
  Camera* m_Camera = nullptr;
};
}  // namespace

TEST_F(TerrainRendererTest, MaxLodLevelAndTauChooseTheLevelsDrawn)
{
  TerrainData& data = NewHills();
  TerrainRenderer renderer(PPtr<TerrainData>(&data), Vector3f::zero, -1);
  ASSERT_EQ(3, renderer.GetLevels());
  PlaceCamera(Vector3f(64.0f, 300.0f, -400.0f));

  // A huge tau with the camera outside the bounds: the root alone, unstitched.
  Frame(renderer, 0, 1e9f);
  std::vector<const Patch*> drawn = Drawn(renderer);
  ASSERT_EQ(1u, drawn.size());
  EXPECT_EQ(3, drawn[0]->level);
  // All four bits set means that no edge is stitched; an edge without a neighbour counts as
  // unstitched.
  EXPECT_EQ(15, drawn[0]->edgeMask);
  EXPECT_EQ(1u, MeshIds(renderer).size());

  // A tiny tau splits down to the clamped maximum LOD level.
  struct Case
  {
    int32_t maxLodLevel;
    int32_t level;
    size_t count;
  };
  // The limit is clamped to the levels that exist, so 10 becomes 3 and -1 becomes 0. A tau this
  // small makes every patch above the limit split, hence 1, 16 or 64 patches of a single level.
  for (const Case& c : {Case{10, 3, 1}, Case{1, 1, 16}, Case{-1, 0, 64}, Case{0, 0, 64}})
  {
    SCOPED_TRACE(testing::Message() << "maxLodLevel " << c.maxLodLevel);
    Frame(renderer, c.maxLodLevel, 1e-6f);
    drawn = Drawn(renderer);
    ASSERT_EQ(c.count, drawn.size());
    for (const Patch* patch : drawn)
      EXPECT_EQ(c.level, patch->level);
    // Going from the first case to the second has to release the root's mesh, or 17 ids would be
    // found instead of 16.
    EXPECT_EQ(c.count, MeshIds(renderer).size()) << "one mesh per drawn patch, none left behind";
  }

  // A patch whose bounds hold the camera is never drawn above maxLod.
  PlaceCamera(Vector3f(10.0f, 10.0f, 10.0f));
  Frame(renderer, 0, 1e9f);
  // At 10, 10, 10 the camera is inside the bounds of this patch, which spans 0 to 16 metres in x
  // and z, and so inside all of its ancestors too. They split in spite of the huge tau, while
  // patches away from the camera may stay coarse.
  const Patch* under = renderer.GetPatch(0, 0, 0);
  ASSERT_NE(nullptr, under);
  EXPECT_EQ(TerrainRenderer::kPatchDrawn, under->state);
  ExpectNeighboursWithinOneLevel(renderer);
}

TEST_F(TerrainRendererTest, DeferredPatchesSplitToMaxLodAndRefreshTheirMeshesEachFrame)
{
  TerrainData& data = NewHills();
  // Rewrite one corner with the patch errors deferred.
  const std::vector<float> raised(9 * 9, 0.9f);
  // The 9 x 9 samples cover 0 to 8 on both axes, inside the first level 0 patch. The last argument
  // defers the error computation, which leaves that patch with an infinite error.
  data.GetHeightmap().SetHeights(0, 0, 9, 9, raised.data(), true);
  TerrainRenderer renderer(PPtr<TerrainData>(&data), Vector3f::zero, -1);
  ASSERT_TRUE(std::isinf(renderer.GetPatch(0, 0, 0)->error));
  PlaceCamera(Vector3f(64.0f, 300.0f, -400.0f));

  Frame(renderer, 0, 1e9f);
  const Patch* corner = renderer.GetPatch(0, 0, 0);
  ASSERT_EQ(TerrainRenderer::kPatchDrawn, corner->state) << "an infinite error splits down to maxLod";
  // The split follows the infinite errors down to the corner. This patch is a sibling on that path
  // with a finite error, far below tau, so it is drawn at level 1.
  EXPECT_EQ(TerrainRenderer::kPatchDrawn, renderer.GetPatch(1, 1, 1)->state) << "finite errors stop higher";
  ExpectNeighboursWithinOneLevel(renderer);
  const int32_t meshId = corner->mesh.GetInstanceID();

  // New heights under the same deferred patch reach its mesh next frame.
  const std::vector<float> lowered(9 * 9, 0.1f);
  data.GetHeightmap().SetHeights(0, 0, 9, 9, lowered.data(), true);
  Frame(renderer, 0, 1e9f);
  ASSERT_EQ(meshId, corner->mesh.GetInstanceID()) << "refreshed in place";
  std::vector<Vector3f> positions(289);
  corner->mesh->GetVertices(positions.data());
  // Vertices are stored 17 to a row with x choosing the row, so this is vertex (4, 4). At level 0
  // that is also heightmap sample (4, 4), in the middle of the rewritten block; 0.1 of the 20
  // metre height is 2 metres.
  EXPECT_FLOAT_EQ(data.GetHeightmap().GetHeight(4, 4), positions[4 * 17 + 4].y);
  EXPECT_NEAR(2.0f, positions[4 * 17 + 4].y, 0.01f);
}

TEST_F(TerrainRendererTest, NeighboursThreeLevelsApartAreSplitToOneLevelAndTheFinerEdgeStitches)
{
  TerrainData& leftData = NewHills();
  TerrainData& rightData = NewHills();
  TerrainRenderer left(PPtr<TerrainData>(&leftData), Vector3f::zero, -1);
  TerrainRenderer right(PPtr<TerrainData>(&rightData), Vector3f(128.0f, 0.0f, 0.0f), -1);
  // The first argument is the neighbour on the -X side and the third the one on the +X side. The
  // link is set on both renderers, one call for each direction.
  left.SetNeighbors(nullptr, nullptr, &right, nullptr);
  right.SetNeighbors(&left, nullptr, nullptr, nullptr);
  PlaceCamera(Vector3f(120.0f, 30.0f, 64.0f));

  // The left terrain wants every patch at level 0, the right one its root.
  left.RenderStep1(*m_Camera, 0, 1e-6f, 1000.0f);
  // The camera is above and beside the right terrain, outside its bounds; inside them the root
  // would split whatever tau is.
  right.RenderStep1(*m_Camera, 0, 1e9f, 1000.0f);
  // The root is the last patch of the array. Checking it before step 2 shows that the later splits
  // come from the repair and not from the choice of levels.
  ASSERT_EQ(TerrainRenderer::kPatchDrawn, right.GetPatches().back().state);
  left.RenderStep2();
  right.RenderStep2();
  left.RenderStep3(*m_Camera, 0, false);
  right.RenderStep3(*m_Camera, 0, false);

  ExpectNeighboursWithinOneLevel(left);
  ExpectNeighboursWithinOneLevel(right);
  for (int32_t y = 0; y < 8; ++y)
  {
    SCOPED_TRACE(testing::Message() << "row " << y);
    // Two rows of level 0 patches on the left face one level 1 patch on the right, so rows 6 and 7
    // both look at patch (0, 3).
    EXPECT_EQ(TerrainRenderer::kPatchDrawn, right.GetPatch(0, y / 2, 1)->state) << "split to one level coarser";
    const Patch* edge = left.GetPatch(7, y, 0);
    ASSERT_EQ(TerrainRenderer::kPatchDrawn, edge->state);
    EXPECT_EQ(0, edge->edgeMask & 2) << "the +X edge is stitched";
    // The other three edges stay unstitched, as they meet level 0 patches or, in rows 0 and 7, the
    // open border. The mask is therefore 13.
    EXPECT_EQ(edge->edgeMask | 2, 15);
  }
  EXPECT_EQ(TerrainRenderer::kPatchSplit, right.GetPatches().back().state);
}

TEST_F(TerrainRendererTest, NearPatchesQueueOneRendererPerPassAndFarOnesTheBasemapMaterial)
{
  TerrainData& data = NewHills();
  // Five layers at four per pass need a first pass and one add pass, which is where the two
  // renderers per near patch come from.
  std::vector<SplatPrototype> layers(5);
  for (SplatPrototype& layer : layers)
    layer.texture = &NewSplatTexture(4, 4, [](int32_t x, int32_t) { return 0xFF000000u | uint32_t(x * 50); });
  ASSERT_TRUE(data.GetSplatDatabase().SetSplatPrototypes(layers));
  // The offset centres the terrain under the camera. The lightmap index 3 has to reach every
  // queued renderer.
  TerrainRenderer renderer(PPtr<TerrainData>(&data), Vector3f(-64.0f, 0.0f, -64.0f), 3);
  PlaceCamera(Vector3f(0.0f, 50.0f, 0.0f));

  struct Case
  {
    const char* name;
    float basemapDistance;
    size_t renderersPerPatch;
  };
  // With the basemap distance at 1e6 every patch counts as near, and with 0 every patch counts as
  // far. Maximum LOD level 1 gives 16 patches, so 32 and then 16 renderers are queued.
  for (const Case& c : {Case{"near", 1e6f, 2}, Case{"far", 0.0f, 1}})
  {
    SCOPED_TRACE(c.name);
    Frame(renderer, 1, 1e-6f, c.basemapDistance);
    const size_t patches = Drawn(renderer).size();
    const IntermediateRenderers& queued = m_Camera->GetIntermediateRenderers();
    ASSERT_EQ(patches * c.renderersPerPatch, queued.size());
    Material* basemapMaterial = renderer.GetSplatMaterials().GetBasemapMaterial();
    int32_t passes = 0;
    const auto& passMaterials = renderer.GetSplatMaterials().GetSplatMaterials(passes);
    ASSERT_EQ(2, passes);
    for (size_t i = 0; i < queued.size(); ++i)
    {
      const IntermediateRenderer& r = *static_cast<const IntermediateRenderer*>(queued[i]);
      // A near patch queues its passes one after the other, so even entries carry the first pass
      // and odd ones the add pass.
      const int32_t expected = c.renderersPerPatch == 1 ? basemapMaterial->GetInstanceID()
                                                        : passMaterials[i % 2].GetInstanceID();
      EXPECT_EQ(expected, r.GetMaterial(0));
      EXPECT_EQ(3, r.GetLightmapIndex());
    }
  }
}

TEST_F(TerrainRendererTest, TheCameraDrawsRegisteredTerrainsAndASecondFrameMakesNoMesh)
{
  TerrainData& data = NewHills();
  TerrainRenderer renderer(PPtr<TerrainData>(&data), Vector3f::zero, -1);
  renderer.GetDrawSettings().pixelError = 1.0f;
  renderer.SetDrawnByCameras(true);
  PlaceCamera(Vector3f(20.0f, 40.0f, -30.0f));
  m_CameraObject->QueryComponent<Transform>()->SetRotation(Quaternionf::identity());

  // The camera's own cull queues the terrain before it collects renderers.
  m_Camera->Cull(*m_Camera, true, false);
  const size_t queued = m_Camera->GetIntermediateRenderers().size();
  ASSERT_GT(queued, 1u);
  // No splat layers are set here, so one renderer per drawn patch is expected.
  EXPECT_EQ(Drawn(renderer).size(), queued);
  bool seen = false;
  for (const VisibleNode& node : m_Camera->GetVisibleNodes())
    seen = seen || node.renderer == m_Camera->GetIntermediateRenderers()[0];
  EXPECT_TRUE(seen) << "the queued patches take part in the cull";
  const std::set<int32_t> meshes = MeshIds(renderer);

  // Emptied by hand so that the count below holds the second cull's renderers alone.
  ClearIntermediateRenderers(m_Camera->GetIntermediateRenderers(), 0);
  m_Camera->Cull(*m_Camera, true, false);
  EXPECT_EQ(meshes, MeshIds(renderer)) << "the same camera's second frame keeps every mesh";
  EXPECT_EQ(queued, m_Camera->GetIntermediateRenderers().size());

  // A terrain on a layer the camera does not see is left alone.
  ClearIntermediateRenderers(m_Camera->GetIntermediateRenderers(), 0);
  renderer.GetDrawSettings().layer = 5;
  // The mask has just bit 0 set, and layer 5 needs bit 5, so the terrain must queue nothing.
  m_Camera->SetCullingMask(1u);
  m_Camera->Cull(*m_Camera, true, false);
  EXPECT_EQ(0u, m_Camera->GetIntermediateRenderers().size());
  // Takes the terrain off the cameras' list while the renderer still exists.
  renderer.SetDrawnByCameras(false);
}
