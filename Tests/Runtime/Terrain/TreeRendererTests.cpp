// The tree renderer on the recording device, called once per camera as the
// terrain's script calls it: the mesh and billboard distances and the fade
// between them, mesh trees that degrade to billboards, the light values the
// tree shaders read, injection, a missing billboard shader, imposters that
// cannot be had, a frame over a forest of 10 000 trees, and the shadow
// casters a light asks for.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Terrain/ImposterRenderTexture.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Tests/Runtime/Terrain/TreeRenderingFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Draws frames with a TreeRenderer and compares its lists with what the camera was given to draw.
// Render sorts the trees into mesh trees, near billboards and cells drawn as far batches, and
// queues renderers for them; RenderShadowCasters uses the mesh tree list again for the casters.
// The tests tell the queued renderers apart by material. The renderer builds its cells from the
// database, so NewRenderer sets the trees first, and the queue is cleared before each frame so
// that counts belong to one frame.
class TreeRendererTest : public TreeRenderingTest
{
protected:
  // The billboard shader is added here, before a test makes its renderer, which reports an error
  // when it cannot find it.
  void SetUp() override
  {
    TreeRenderingTest::SetUp();
    m_BillboardTreeShader = &AddBillboardTreeShader();
    SetPrototypes({0.5f});
  }
  // The prototype's own copy of the bark, not the prefab's material. It reads the first prototype
  // unchecked, so a test that has removed the prototypes must not call it, and the pointer lasts
  // only until the next refresh.
  Material* MeshMaterial() const { return m_Data->GetTreeDatabase().GetRuntimePrototypes()[0].materials[0].get(); }
  // Compares instance ids, as a renderer hands out the id of its material. A null material finds
  // nothing, so a renderer without a billboard material can be asked about too. The cast relies on
  // the tree materials being used by intermediate renderers alone.
  std::vector<IntermediateRenderer*> QueuedWith(const Material* material)
  {
    std::vector<IntermediateRenderer*> found;
    for (BaseRenderer* renderer : Queued())
      if (material != nullptr && renderer->GetMaterial(0) == material->GetInstanceID())
        found.push_back(static_cast<IntermediateRenderer*>(renderer));
    return found;
  }
  // The first value of a property in a renderer's block.
  static const float* BlockValue(const IntermediateRenderer& renderer, FastPropertyName name)
  {
    // A missing block and a missing property both give null, so a test that is not sure of the
    // property checks the pointer before reading it. The result points into the block and goes
    // with it.
    const MaterialPropertyBlock* block = renderer.GetCustomProperties();
    if (block == nullptr)
      return nullptr;
    for (const MaterialPropertyBlock::Property& property : block->GetProperties())
      if (property.nameIndex == name.index)
        return block->GetPropertyValues(property);
    return nullptr;
  }
  void RenderFrame(TreeRenderer& renderer, float meshDistance, float billboardDistance, float crossFade, int32_t maxMeshTrees,
                   const std::vector<Light*>& lights = {})
  {
    ClearQueued();
    renderer.Render(*m_Camera, lights, meshDistance, billboardDistance, crossFade, maxMeshTrees, 0);
  }
  TreeRenderer& NewRenderer(const std::vector<TreeInstance>& trees)
  {
    // The trees must be in the database before the renderer is made, as its cells are built from
    // there. The -1 passed to it comes back as the lightmap index of the drawn trees.
    m_Data->GetTreeDatabase().SetTreeInstances(trees);
    m_Renderer = std::make_unique<TreeRenderer>(PPtr<TerrainData>(m_Data), Vector3f::zero, -1);
    return *m_Renderer;
  }
  // The queue is emptied and the renderer destroyed while the terrain data is still there. As a
  // member the renderer would otherwise live on until after the base class's TearDown.
  void TearDown() override
  {
    ClearQueued();
    m_Renderer.reset();
    TreeRenderingTest::TearDown();
  }

  std::unique_ptr<TreeRenderer> m_Renderer;
  Shader* m_BillboardTreeShader = nullptr;
};
}  // namespace

TEST_F(TreeRendererTest, TheMeshDistanceIsAtMostTheBillboardDistanceAndTheCrossFadeFitsBetween)
{
  TreeRenderer& renderer = NewRenderer({TreeAt(0.5f, 0.5f)});
  PlaceCamera(Vector3f(500.0f, 5.0f, 400.0f));
  struct Case
  {
    float mesh, billboard, crossFade;
    float meshDistance, fade;
  };
  // The mesh distance is min(mesh, billboard) and the fade is held between 0 and the room left
  // behind it. For 50 / 40 the mesh distance drops to 40 and no room is left; for 50 / 55 only 55
  // - 50 = 5 of the 10 remain; a negative fade becomes 0.
  const Case cases[] = {
    {50.0f, 40.0f, 10.0f, 40.0f, 0.0f},
    {50.0f, 100.0f, 10.0f, 50.0f, 10.0f},
    {50.0f, 55.0f, 10.0f, 50.0f, 5.0f},
    {50.0f, 100.0f, -3.0f, 50.0f, 0.0f},
  };
  for (const Case& c : cases)
  {
    RenderFrame(renderer, c.mesh, c.billboard, c.crossFade, 50);
    EXPECT_FLOAT_EQ(c.meshDistance * c.meshDistance, renderer.GetSqrMeshDistance()) << c.mesh << " / " << c.billboard;
    EXPECT_FLOAT_EQ(c.fade, renderer.GetCrossFadeLength()) << c.mesh << " / " << c.billboard;
    EXPECT_FLOAT_EQ(c.billboard * c.billboard, renderer.GetSqrBillboardDistance());
  }
}

TEST_F(TreeRendererTest, ATreeHalfwayThroughTheCrossFadeIsHalfSquashedAndCastsNoShadow)
{
  TreeRenderer& renderer = NewRenderer({TreeAt(0.5f, 0.5f)});
  // 55 m east of the tree, looking west at it.
  PlaceCamera(Vector3f(555.0f, 5.0f, 500.0f), Vector3f(0.0f, -90.0f, 0.0f));
  RenderFrame(renderer, 50.0f, 100.0f, 10.0f, 50);
  ASSERT_EQ(1u, renderer.GetMeshTrees().size());
  // The distance is kept squared and measured on the ground: the camera's height of 5 m does not
  // count.
  EXPECT_FLOAT_EQ(55.0f * 55.0f, renderer.GetMeshTrees()[0].distance);
  const std::vector<IntermediateRenderer*> queued = QueuedWith(MeshMaterial());
  ASSERT_EQ(1u, queued.size());
  const IntermediateRenderer& tree = *queued[0];
  ASSERT_NE(nullptr, BlockValue(tree, TreePropertyNames::squashAmount));
  // The fade runs from 50 to 60 m, so at 55 m (60 - 55) / 10 = 0.5 of it is left.
  EXPECT_NEAR(0.52f, *BlockValue(tree, TreePropertyNames::squashAmount), 1e-5f);  // 0.04 + 0.96 x 0.5
  EXPECT_FALSE(tree.GetCastShadows());
  EXPECT_FALSE(tree.GetReceiveShadows());
  EXPECT_FLOAT_EQ(0.25f, *BlockValue(tree, TreePropertyNames::cutoff));  // the bark's own cutoff
  EXPECT_EQ(-1, tree.GetLightmapIndex());

  // Inside the mesh range the tree is complete: full squash, shadows on.
  PlaceCamera(Vector3f(530.0f, 5.0f, 500.0f), Vector3f(0.0f, -90.0f, 0.0f));
  // At 30 m the tree is nearer than the 50 m where the fade starts.
  RenderFrame(renderer, 50.0f, 100.0f, 10.0f, 50);
  const std::vector<IntermediateRenderer*> near = QueuedWith(MeshMaterial());
  ASSERT_EQ(1u, near.size());
  EXPECT_FLOAT_EQ(1.0f, *BlockValue(*near[0], TreePropertyNames::squashAmount));
  EXPECT_TRUE(near[0]->GetCastShadows());
}

TEST_F(TreeRendererTest, MeshTreesBeyondTheMostAFrameDrawBecomeNearBillboards)
{
  std::vector<TreeInstance> row;
  // The trees stand 10 to 38 m in front of the camera, 4 m apart, all within the mesh distance of
  // 50, so that only the limit on mesh trees can turn them into billboards.
  for (int32_t i = 0; i < 8; ++i)
    row.push_back(TreeAt(0.5f, 0.51f + 0.004f * float(i)));
  TreeRenderer& renderer = NewRenderer(row);
  PlaceCamera(Vector3f(500.0f, 5.0f, 500.0f));
  RenderFrame(renderer, 50.0f, 200.0f, 5.0f, 100);
  const size_t meshTrees = renderer.GetMeshTrees().size();
  ASSERT_EQ(8u, meshTrees + renderer.GetNearBillboards().size());
  ASSERT_GT(meshTrees, 0u);

  RenderFrame(renderer, 50.0f, 200.0f, 5.0f, 0);
  EXPECT_TRUE(renderer.GetMeshTrees().empty());
  ASSERT_EQ(8u, renderer.GetNearBillboards().size());
  // Kept in this order because blended quads have to be drawn back to front.
  for (size_t i = 1; i < 8; ++i)
    EXPECT_GE(renderer.GetNearBillboards()[i - 1].distance, renderer.GetNearBillboards()[i].distance) << "farthest first";
  EXPECT_TRUE(QueuedWith(MeshMaterial()).empty());
  ASSERT_EQ(1u, renderer.GetNearBillboardMeshes().size());
  // The eight trees share one mesh of four vertices each and are queued as a single renderer.
  EXPECT_EQ(8u * 4u, renderer.GetNearBillboardMeshes()[0].Dereference()->GetVertexCount());
  EXPECT_EQ(1u, QueuedWith(renderer.GetBillboardMaterial()).size());
}

TEST_F(TreeRendererTest, WithoutImpostersFarTreesDisappearAndTheMostMeshTreesIsAHardLimit)
{
  // This is a static switch that outlasts the renderer, so it is turned on again below. The checks
  // up to there do not end the test when they fail, so that line is reached.
  RenderTexture::SetEnabled(false);
  TreeRenderer& renderer = NewRenderer(SeededForest(2000, 7));
  PlaceCamera(Vector3f(500.0f, 20.0f, 200.0f));
  RenderFrame(renderer, 80.0f, 400.0f, 20.0f, 5);
  EXPECT_FALSE(renderer.GetImposter()->IsEnabled());
  // With no pictures to draw, the billboard distance falls back to the mesh distance. That leaves
  // no room for a fade: min(20, 80 - 80) = 0.
  EXPECT_FLOAT_EQ(80.0f * 80.0f, renderer.GetSqrBillboardDistance());
  EXPECT_FLOAT_EQ(0.0f, renderer.GetCrossFadeLength());
  EXPECT_TRUE(renderer.GetBillboardCells().empty());
  // Trees over the limit are dropped, as there is no billboard for them to turn into.
  EXPECT_EQ(5u, renderer.GetMeshTrees().size());
  EXPECT_EQ(5u, QueuedWith(MeshMaterial()).size());
  EXPECT_TRUE(QueuedWith(renderer.GetBillboardMaterial()).empty());

  // Render textures coming back bring the imposters back.
  RenderTexture::SetEnabled(true);
  RenderFrame(renderer, 80.0f, 400.0f, 20.0f, 5);
  EXPECT_TRUE(renderer.GetImposter()->IsEnabled());
  EXPECT_FALSE(renderer.GetBillboardCells().empty());
}

TEST_F(TreeRendererTest, LightsSetTheTreeLightValuesAndUnusedSlotsGoDark)
{
  TreeRenderer& renderer = NewRenderer({TreeAt(0.5f, 0.5f)});
  PlaceCamera(Vector3f(500.0f, 5.0f, 480.0f));
  GlazeKit::PropertySheet& globals = GlazeKit::GetGlobalProperties();
  // Filled with a value no light here produces, so the zeros expected in the unused slots must
  // have been written by the frame.
  for (FastPropertyName name : TreePropertyNames::lightColors)
    globals.SetVector(name, Vector4f(9.0f, 9.0f, 9.0f, 9.0f));
  std::vector<Light*> lights;
  std::vector<GameObject*> objects;
  const ColorRGBAf colours[2] = {ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f), ColorRGBAf(0.2f, 0.4f, 0.6f, 0.8f)};
  for (int32_t i = 0; i < 2; ++i)
  {
    GameObject& object = CreateGameObject("light", "Transform", "Light", nullptr);
    // Turned by 90 degrees about x, the light shines along -y. The shaders get the opposite
    // vector, hence the +1 in y checked below; w is 0, as for a direction.
    object.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(90.0f, 0.0f, 0.0f));  // pointing down
    Light& light = *object.QueryComponent<Light>();
    light.SetColor(colours[i]);
    light.SetIntensity(2.0f);
    lights.push_back(&light);
    objects.push_back(&object);
  }
  RenderFrame(renderer, 50.0f, 100.0f, 10.0f, 50, lights);
  for (int32_t i = 0; i < 2; ++i)
  {
    const Vector4f& colour = globals.GetVector(TreePropertyNames::lightColors[i]);
    // Intensity scales all channels, alpha included, and nothing is clamped: the first light gives
    // a red of 1 x 2 = 2, the second an alpha of 0.8 x 2 = 1.6.
    EXPECT_FLOAT_EQ(colours[i].r * 2.0f, colour.x) << i;
    EXPECT_FLOAT_EQ(colours[i].a * 2.0f, colour.w) << i;
    const Vector4f& direction = globals.GetVector(TreePropertyNames::lightDirections[i]);
    EXPECT_NEAR(1.0f, direction.y, 1e-5f) << "towards the light";
    EXPECT_EQ(0.0f, direction.w);
  }
  for (int32_t i = 2; i < 4; ++i)
    EXPECT_EQ(Vector4f(0.0f, 0.0f, 0.0f, 0.0f), globals.GetVector(TreePropertyNames::lightColors[i])) << i;
  for (GameObject* object : objects)
    DestroyObjectImmediate(object);
}

TEST_F(TreeRendererTest, InjectingIntoAFullLeafRebuildsTheCellsAndDropsTheirBillboards)
{
  TreeRenderer& renderer = NewRenderer(std::vector<TreeInstance>(1000, TreeAt(0.5f, 0.5f)));
  // 200 m south of the stack: the leaf is drawn as one billboard batch.
  PlaceCamera(Vector3f(500.0f, 5.0f, 300.0f));
  RenderFrame(renderer, 50.0f, 400.0f, 10.0f, 50);
  ASSERT_EQ(1u, renderer.GetBillboardCells().size());
  // Held as a PPtr because it is looked up again after the rebuild: it then gives null where a raw
  // pointer would dangle.
  const PPtr<Mesh> batch = renderer.GetBillboardCells()[0]->billboardMeshes[0];
  ASSERT_NE(nullptr, batch.Dereference());
  const TreeCell* root = renderer.GetRoot();

  // A tree of no prototype changes nothing.
  renderer.InjectTree(TreeAt(0.5f, 0.5f, 3));
  // The same root as before shows that the refused tree did not cause a rebuild, although the leaf
  // was full.
  EXPECT_EQ(root, renderer.GetRoot());
  EXPECT_EQ(1000u, root->trees.size());

  renderer.InjectTree(TreeAt(0.5f, 0.5f));
  // Only checked for null, not against the old pointer: a new root may well be placed at the
  // address the old one had.
  EXPECT_NE(nullptr, renderer.GetRoot());
  EXPECT_EQ(nullptr, batch.Dereference()) << "the old batch is destroyed";
  EXPECT_TRUE(renderer.GetBillboardCells().empty());
  // The rebuild reads the database, which the caller did not change.
  EXPECT_EQ(1000u, renderer.GetRoot()->trees.size());
  RenderFrame(renderer, 50.0f, 400.0f, 10.0f, 50);
  EXPECT_EQ(1u, renderer.GetBillboardCells().size());
}

TEST_F(TreeRendererTest, AMissingBillboardShaderIsLoggedOnceAndOnlyMeshTreesAreDrawn)
{
  m_Mapper->RemoveShader(m_BillboardTreeShader);
  m_Data->GetTreeDatabase().SetTreeInstances(SeededForest(500, 3));
  std::vector<std::string> messages;
  {
    LogCapture log;
    // Made inside the capture, so that a message from the constructor counts as well. The 0 in
    // place of NewRenderer's -1 is what gives the trees the lightmap index checked at the end.
    m_Renderer = std::make_unique<TreeRenderer>(PPtr<TerrainData>(m_Data), Vector3f::zero, 0);
    PlaceCamera(Vector3f(500.0f, 20.0f, 200.0f));
    RenderFrame(*m_Renderer, 80.0f, 400.0f, 20.0f, 1000);
    // The second frame is there to show that the message does not come again with every frame.
    RenderFrame(*m_Renderer, 80.0f, 400.0f, 20.0f, 1000);
    messages = log.Take();
  }
  EXPECT_EQ(std::vector<std::string>{"Unable to find Hidden/TerrainEngine/BillboardTree shader"}, messages);
  EXPECT_EQ(nullptr, m_Renderer->GetBillboardMaterial());
  ASSERT_FALSE(m_Renderer->GetMeshTrees().empty());
  const std::vector<IntermediateRenderer*> trees = QueuedWith(MeshMaterial());
  EXPECT_EQ(m_Renderer->GetMeshTrees().size(), trees.size());
  EXPECT_EQ(trees.size(), Queued().size()) << "nothing but mesh trees";
  EXPECT_EQ(254, trees[0]->GetLightmapIndex()) << "a lightmapped terrain's trees";
}

TEST_F(TreeRendererTest, WithoutPrototypesTheRendererStaysEmpty)
{
  m_Data->GetTreeDatabase().SetTreePrototypes({});
  m_Data->GetTreeDatabase().RefreshPrototypes();
  // The 50 trees are still stored, but with no prototype to refer to they have index -1, so the
  // renderer has nothing to build cells from.
  TreeRenderer& renderer = NewRenderer(SeededForest(50, 1));
  EXPECT_TRUE(renderer.IsEmpty());
  EXPECT_EQ(nullptr, renderer.GetImposter());
  RenderFrame(renderer, 50.0f, 100.0f, 10.0f, 50);
  EXPECT_TRUE(Queued().empty());
}

// A frame over 10 000 trees: every tree in view within the billboard range
// is drawn exactly once, as a mesh tree, a near billboard or part of a far
// batch; the mesh trees are exactly the ones in view within the fade's end.
TEST_F(TreeRendererTest, AFrameOfTenThousandTreesDrawsEachTreeInViewOnce)
{
  const std::vector<TreeInstance> forest = SeededForest(10000, 42);
  TreeRenderer& renderer = NewRenderer(forest);
  PlaceCamera(Vector3f(500.0f, 30.0f, 100.0f), Vector3f(10.0f, 20.0f, 0.0f));
  const float meshDistance = 60.0f, billboardDistance = 400.0f, crossFade = 15.0f;
  RenderFrame(renderer, meshDistance, billboardDistance, crossFade, 100000);
  // Drawn twice with nothing changed, so that the count of imposter renders at the end can show
  // that the pictures were used again. The lists checked below are those of the second frame.
  RenderFrame(renderer, meshDistance, billboardDistance, crossFade, 100000);

  Plane planes[6];
  ExtractProjectionPlanes(m_Camera->GetWorldToClipMatrix(), planes);
  TreeBillboardContext context;
  context.prototypes = &m_Data->GetTreeDatabase().GetRuntimePrototypes();
  // The columns are left unset, as only positions and bounds are worked out with this context.
  context.terrainSize = Vector3f(1000.0f, 100.0f, 1000.0f);
  const Vector3f p = m_Camera->GetPosition();
  // The end of the fade, 60 + 15 = 75 m, squared to 5625 to be compared with squared distances.
  const float fadeEnd = (meshDistance + crossFade) * (meshDistance + crossFade);
  size_t expectedMeshTrees = 0;
  // A multiset, so that a tree drawn twice, or two trees at one spot, show up in the count.
  std::multiset<std::pair<float, float>> inView;
  for (const TreeInstance& tree : forest)
  {
    const Vector3f w = TreeCell::WorldPosition(tree, context);
    const float d = (w.x - p.x) * (w.x - p.x) + (w.z - p.z) * (w.z - p.z);
    // Works out independently of the cells what the frame has to contain: a tree counts when its
    // scaled mesh bounds touch the frustum and it stands nearer than the billboard distance.
    if (!IntersectAABBFrustumFull(TreeCell::ScaledMeshBounds(tree, context), planes) || d >= billboardDistance * billboardDistance)
      continue;
    inView.emplace(tree.position.x, tree.position.z);
    if (d < fadeEnd)
      ++expectedMeshTrees;
  }
  ASSERT_GT(expectedMeshTrees, 5u);
  EXPECT_EQ(expectedMeshTrees, renderer.GetMeshTrees().size());
  EXPECT_EQ(expectedMeshTrees, QueuedWith(MeshMaterial()).size());

  std::multiset<std::pair<float, float>> drawn;
  for (const TreeInstance& tree : renderer.GetMeshTrees())
    drawn.emplace(tree.position.x, tree.position.z);
  for (const TreeInstance& tree : renderer.GetNearBillboards())
    drawn.emplace(tree.position.x, tree.position.z);
  for (const TreeCell* cell : renderer.GetBillboardCells())
    for (const TreeInstance& tree : cell->trees)
      drawn.emplace(tree.position.x, tree.position.z);
  // Compared in this direction only: a far cell is drawn whole, so it may bring along trees that
  // are out of view themselves.
  for (const auto& tree : inView)
    EXPECT_EQ(inView.count(tree), drawn.count(tree)) << tree.first << ", " << tree.second;

  // One queued renderer for each far cell and one for all near billboards together, if there are
  // any.
  const size_t batches = renderer.GetBillboardCells().size() + (renderer.GetNearBillboards().empty() ? 0 : 1);
  EXPECT_GT(renderer.GetBillboardCells().size(), 0u);
  EXPECT_EQ(batches, QueuedWith(renderer.GetBillboardMaterial()).size());
  EXPECT_EQ(1, renderer.GetImposter()->GetRenderCount()) << "the same view renders the pictures once";
}

TEST_F(TreeRendererTest, ShadowCastersAreTheTreesOutsideTheViewThatTheLightSeesNear)
{
  // One tree in front of the camera, one behind it, one far behind.
  TreeRenderer& renderer = NewRenderer({TreeAt(0.5f, 0.53f), TreeAt(0.5f, 0.47f), TreeAt(0.5f, 0.2f)});
  PlaceCamera(Vector3f(500.0f, 5.0f, 500.0f));
  GameObject& sun = CreateGameObject("sun", "Transform", "Light", nullptr);
  // A low sun behind the camera: the near tree behind it throws its shadow into view.
  sun.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(10.0f, 0.0f, 0.0f));
  Light& light = *sun.QueryComponent<Light>();
  light.SetType(kLightDirectional);
  RenderFrame(renderer, 50.0f, 400.0f, 10.0f, 50);
  // The frame's own renderers are removed, so that only those queued for the shadows are counted.
  ClearQueued();
  renderer.RenderShadowCasters(light, *m_Camera, 100.0f, 10, 0);
  ASSERT_EQ(1u, renderer.GetMeshTrees().size());
  // The tree at z 530 is in view and left out here, and the one at z 200 is 300 m away, beyond the
  // 100 m asked for. That leaves the tree 30 m behind the camera.
  EXPECT_FLOAT_EQ(0.47f, renderer.GetMeshTrees()[0].position.z);
  const std::vector<IntermediateRenderer*> casters = QueuedWith(MeshMaterial());
  ASSERT_EQ(1u, casters.size());
  EXPECT_TRUE(casters[0]->GetCastShadows());
  // A caster gets a cutoff of its own, not the 0.25 that the same material has when the tree is
  // drawn, and is never squashed.
  EXPECT_FLOAT_EQ(0.525f, *BlockValue(*casters[0], TreePropertyNames::cutoff));
  EXPECT_FLOAT_EQ(1.0f, *BlockValue(*casters[0], TreePropertyNames::squashAmount));
  // At most maxTrees: the nearest are kept.
  ClearQueued();
  renderer.RenderShadowCasters(light, *m_Camera, 100.0f, 0, 0);
  EXPECT_TRUE(renderer.GetMeshTrees().empty());
  DestroyObjectImmediate(&sun);
}

TEST_F(TreeRendererTest, PrototypesRemovedUnderTheCellsDrawNothingUntilTheyComeBack)
{
  TreeRenderer& renderer = NewRenderer(SeededForest(300, 5));
  PlaceCamera(Vector3f(500.0f, 20.0f, 200.0f));
  RenderFrame(renderer, 80.0f, 400.0f, 20.0f, 1000);
  ASSERT_FALSE(Queued().empty());

  // The scripts changed the prototypes without reloading the trees.
  m_Data->GetTreeDatabase().SetTreePrototypes({});
  m_Data->GetTreeDatabase().RefreshPrototypes();
  // The cells still hold the trees from before while the prototype list is now empty, so the frame
  // has to skip them instead of looking their prototypes up.
  RenderFrame(renderer, 80.0f, 400.0f, 20.0f, 1000);
  EXPECT_TRUE(Queued().empty());
  EXPECT_TRUE(renderer.GetMeshTrees().empty());

  SetPrototypes({0.5f, 1.0f});
  m_Data->GetTreeDatabase().SetTreeInstances(SeededForest(300, 5, 2));
  RenderFrame(renderer, 80.0f, 400.0f, 20.0f, 1000);
  EXPECT_FALSE(renderer.GetMeshTrees().empty());
  // The same renderer has followed the change from one prototype to two: its imposter now has a
  // column for each.
  EXPECT_EQ(2u, renderer.GetImposter()->GetColumns().size());
}
