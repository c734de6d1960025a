// The tree database and the Tree component: validation on every change and
// after a load, tree edits and their notifications, prototype refresh from
// prefabs built in code (the material copies, billboard shaders and the
// missing-piece messages), and the wind a Tree hands its renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/Wind.h"
#include "Tests/Runtime/Terrain/TerrainDrawingFixture.h"
#include "Tests/Runtime/Terrain/TerrainPrefabs.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// Drives a TreeDatabase through the TerrainData that owns it, and checks the stored instances, the
// run-time prototypes built from prefabs and the log. Prototypes are set in two ways: assigning to
// GetTreePrototypes() only fills the list, which is enough where just their number matters, while
// SetTreePrototypes() also refreshes the run-time prototypes and logs what a prefab lacks. Tests
// that call the latter therefore mostly hold a LogCapture. The wind test leaves the database aside
// and sends a Tree's renderer the message that comes before drawing.
const char* const kTreeBarkShader =
  "Shader \"Test/TreeBark\" { Properties { _Color (\"Main\", Color) = (1,1,1,1) _Cutoff (\"Cut\", Range(0,1)) = 0.3 "
  "_MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Tags { \"BillboardShader\" = \"Test/TreeBillboard\" } "
  "Pass { SetTexture [_MainTex] { combine texture } } } }";
// The name has to match the BillboardShader tag of the bark shader, as the refresh finds this
// shader by it.
const char* const kTreeBillboardShader =
  "Shader \"Test/TreeBillboard\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Pass { } } }";
// Has no BillboardShader tag, no _Color and no _Cutoff, so a material using it shows what the
// refresh falls back to: a logged message, its own shader for the billboard, white, and an inverse
// cutoff of 1.
const char* const kTreePlainShader =
  "Shader \"Test/TreePlain\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Pass { } } }";

class TreeDatabaseTest : public TerrainDrawingTest
{
protected:
  // The shaders are all in place before a test builds prototypes, since the tag of the bark shader
  // is resolved by name during the refresh.
  void SetUp() override
  {
    TerrainDrawingTest::SetUp();
    m_Data = Keep(NewTerrainData(33, Vector3f(100.0f, 600.0f, 100.0f)));
    m_Bark = &AddShader("Test/TreeBark", kTreeBarkShader);
    m_Billboard = &AddShader("Test/TreeBillboard", kTreeBillboardShader);
    m_Plain = &AddShader("Test/TreePlain", kTreePlainShader);
  }
  // The prefabs go before the base class takes its world down. Left to the member's own
  // destructor, they would go only after it, when the fixture object itself is destroyed.
  void TearDown() override
  {
    m_Prefabs.reset();
    TerrainDrawingTest::TearDown();
  }
  TreeDatabase& Trees() { return m_Data->GetTreeDatabase(); }

  // A mesh whose bounds span min..max.
  Mesh& NewTreeMesh(const Vector3f& min, const Vector3f& max)
  {
    Mesh* mesh = Keep(NewTerrainTestObject<Mesh>());
    // Two opposite corners already span the box; the third vertex lies on it and so does not widen
    // the bounds.
    const Vector3f vertices[3] = {min, max, Vector3f(min.x, max.y, max.z)};
    mesh->SetVertices(vertices, 3);
    return *mesh;
  }
  Material* NewTreeMaterial(Shader& shader) { return Keep(Material::CreateMaterial(shader, 0)); }
  // A prefab with a mesh filter and a mesh renderer showing materials.
  GameObject& NewTreePrefab(const char* name, Mesh* mesh, const std::vector<Material*>& materials)
  {
    return m_Prefabs->Keep(NewTerrainPrefab(name, mesh, materials));
  }
  // Without a prefab the prototypes serve to be counted: they set the range of valid tree indices
  // and nothing can be drawn from them.
  std::vector<TreePrototype> TreePrototypes(size_t count, GameObject* prefab = nullptr)
  {
    std::vector<TreePrototype> prototypes(count);
    for (TreePrototype& prototype : prototypes)
      prototype.prefab = prefab;
    return prototypes;
  }
  // Fills in the values as given, out of range or not a number included, so that any clamping seen
  // later was done by the database.
  static TreeInstance TreeAt(float x, float y, float z, int32_t index)
  {
    TreeInstance instance;
    instance.position = Vector3f(x, y, z);
    instance.index = index;
    return instance;
  }

  TerrainData* m_Data = nullptr;
  Shader* m_Bark = nullptr;
  Shader* m_Billboard = nullptr;
  Shader* m_Plain = nullptr;
  std::unique_ptr<TerrainPrefabList> m_Prefabs = std::make_unique<TerrainPrefabList>();
};

TEST_F(TreeDatabaseTest, EveryChangeAndEveryLoadClampsPositionsAndIndices)
{
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case
  {
    TreeInstance given;
    Vector3f position;
    int32_t index;
  };
  // With three prototypes the valid indices are 0 to 2, so 7 becomes 2 and -3 becomes 0. Positions
  // are held to 0..1, but infinity is replaced before the clamp and therefore ends at 0, not at 1.
  const Case cases[] = {
    {TreeAt(-0.5f, 2.0f, 0.3f, 1), Vector3f(0.0f, 1.0f, 0.3f), 1},
    {TreeAt(nan, -inf, inf, 7), Vector3f(0.0f, 0.0f, 0.0f), 2},  // non-finite first becomes 0
    {TreeAt(0.5f, 0.5f, 1.5f, -3), Vector3f(0.5f, 0.5f, 1.0f), 0},
  };
  Trees().GetTreePrototypes() = TreePrototypes(3);
  std::vector<TreeInstance> given;
  for (const Case& c : cases)
    given.push_back(c.given);
  // An ASSERT in a lambda leaves only the lambda, yet that is enough to keep the loop from reading
  // past a list that is too short.
  const auto expectClamped = [&](const char* path) {
    ASSERT_EQ(std::size(cases), Trees().GetInstances().size()) << path;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
      const TreeInstance& stored = Trees().GetInstances()[i];
      EXPECT_EQ(cases[i].position, stored.position) << path << " case " << i;
      EXPECT_EQ(cases[i].index, stored.index) << path << " case " << i;
    }
  };
  Trees().SetTreeInstances(given);
  expectClamped("set");

  // A loaded block goes through the same checks.
  Trees().GetInstances() = given;
  {
    LogCapture log;
    // The raw values were written straight into the list, past the setter, as loading does; only
    // this call puts them in range.
    m_Data->PostLoad(kPostLoadFromFile);
  }
  expectClamped("loaded");

  // Without prototypes every index becomes -1.
  Trees().SetTreePrototypes({});
  // Setting the prototypes checks the stored trees again by itself: no tree is set here, yet the
  // indices change.
  for (const TreeInstance& stored : Trees().GetInstances())
    EXPECT_EQ(-1, stored.index);
}

TEST_F(TreeDatabaseTest, RemoveTreesTakesTheCircleOfOneOrEveryPrototypeAndNotifiesOnlyWhenItRemoves)
{
  GameObject& user = CreateGameObject("Terrain", "Transform", nullptr);
  m_Prefabs->Keep(user);
  TerrainChangeProbe& probe = AddTerrainChangeProbe(user);
  // Makes the game object a user of the asset, which is how the probe on it gets to hear of
  // changes.
  m_Data->AddUser(&user);
  Trees().GetTreePrototypes() = TreePrototypes(3);
  // Two trees of each prototype at the centre, one of prototype 2 exactly
  // on the rim (0.1 away) and one outside it.
  const std::vector<TreeInstance> trees = {TreeAt(0.5f, 0, 0.5f, 0), TreeAt(0.5f, 0, 0.5f, 1), TreeAt(0.5f, 0, 0.5f, 2),
                                           TreeAt(0.5f, 0, 0.625f, 2), TreeAt(0.75f, 0, 0.5f, 2)};
  struct Case
  {
    Vector2f centre;
    int32_t prototype;
    float radius;
    int32_t removed;
    std::vector<int32_t> keptIndices;
  };
  const Vector2f middle(0.5f, 0.5f);
  // The rim tree is 0.625 - 0.5 = 0.125 from the middle. These numbers are exact in binary, so the
  // first two cases really test a distance equal to the radius. With prototype -1 the circle takes
  // the three trees at the centre and the rim tree, 4 in all, and leaves the one at x 0.75.
  const Case cases[] = {
    {middle, 2, 0.125f, 2, {0, 1, 2}},                   // prototype 2 in the circle, the rim included
    {middle, -1, 0.125f, 4, {2}},                        // every prototype
    {middle, 0, 0.01f, 1, {1, 2, 2, 2}},
    {middle, -1, 0.01f, 3, {2, 2}},
    {Vector2f(0.1f, 0.1f), -1, 0.1f, 0, {0, 1, 2, 2, 2}}, // nothing there
    {Vector2f(0.75f, 0.5f), 1, 0.1f, 0, {0, 1, 2, 2, 2}}, // only a tree of another prototype there
  };
  for (const Case& c : cases)
  {
    Trees().SetTreeInstances(trees);
    // Cleared after the trees are set and before the removal, so that the flags hold only what
    // RemoveTrees sends.
    probe.flags.clear();
    EXPECT_EQ(c.removed, Trees().RemoveTrees(c.centre, c.radius, c.prototype)) << c.prototype << " " << c.radius;
    std::vector<int32_t> kept;
    for (const TreeInstance& tree : Trees().GetInstances())
      kept.push_back(tree.index);
    EXPECT_EQ(c.keptIndices, kept) << c.prototype << " " << c.radius;
    // One message for the whole removal, however many trees went, and none when nothing was
    // removed.
    EXPECT_EQ(c.removed == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{kTerrainTreeInstancesChanged}, probe.flags);
  }
  // Taken off the asset while it still exists; TearDown lets go of the game object later.
  m_Data->RemoveUser(&user);
}

TEST_F(TreeDatabaseTest, AddedTreesSitOnTheGroundInUnitsOfTheTerrainHeight)
{
  // 150 of the 600 units everywhere (to the heights' step of 1 / 32766).
  FillHeights(*m_Data, [](int32_t, int32_t) { return 0.25f; });
  Trees().GetTreePrototypes() = TreePrototypes(1);
  // The given height of 0.9 is ignored in favour of the ground's 0.25, and index 4 is clamped to
  // 0, the only prototype.
  Trees().AddTree(TreeAt(0.3f, 0.9f, 0.6f, 4));
  ASSERT_EQ(1u, Trees().GetInstances().size());
  EXPECT_NEAR(0.25f, Trees().GetInstances()[0].position.y, 1.0f / 32766.0f);
  EXPECT_EQ(0, Trees().GetInstances()[0].index);

  // The grid has 33 samples a side, so the tree at x 0.3 stands at sample 0.3 x 32 = 9.6, in the
  // half that is raised to 0.5.
  FillHeights(*m_Data, [](int32_t x, int32_t) { return x < 16 ? 0.5f : 0.75f; });
  Trees().RecalculateTreePositions();
  EXPECT_NEAR(0.5f, Trees().GetInstances()[0].position.y, 1.0f / 32766.0f);

  // A terrain without height has no ground to sit on: 0, not NaN.
  m_Data->GetHeightmap().SetSize(Vector3f(100.0f, 0.0f, 100.0f));
  Trees().AddTree(TreeAt(0.5f, 0.5f, 0.5f, 0));
  EXPECT_EQ(0.0f, Trees().GetInstances()[1].position.y);
}

TEST_F(TreeDatabaseTest, RefreshCopiesThePrefabMaterialsAndTakesItsSizesFromTheMeshBounds)
{
  Material* bark = NewTreeMaterial(*m_Bark);
  bark->SetColor(TreePropertyNames::color, ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
  bark->SetFloat(TreePropertyNames::cutoff, 0.25f);
  Material* leaves = NewTreeMaterial(*m_Plain);
  // In x the box reaches 3 from the tree's axis (centre -1, extent 2), in z only 2 (0.5 + 1.5).
  // The width expected below is 1.9 x 3 = 5.7, and the aspect 5.7 / 8 = 0.7125.
  Mesh& mesh = NewTreeMesh(Vector3f(-3.0f, 0.0f, -1.0f), Vector3f(1.0f, 8.0f, 2.0f));
  GameObject& prefab = NewTreePrefab("Oak", &mesh, {bark, leaves});
  std::vector<TreePrototype> prototypes = TreePrototypes(1, &prefab);
  prototypes[0].bendFactor = 0.75f;

  LogCapture log;
  Trees().SetTreePrototypes(prototypes);
  const std::string softOcclusion =
    "The tree Oak must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not work correctly.";
  EXPECT_EQ(std::vector<std::string>{softOcclusion}, log.Take()) << "once, for the material without the tag";
  Trees().RefreshPrototypes();
  EXPECT_EQ(std::vector<std::string>{softOcclusion}, log.Take()) << "again at every refresh";

  ASSERT_EQ(1u, Trees().GetRuntimePrototypes().size());
  // Refers into the run-time list, so it is taken after the last refresh and is good only until
  // the prototypes are set again.
  const TreeDatabase::Prototype& p = Trees().GetRuntimePrototypes()[0];
  EXPECT_EQ(&mesh, p.mesh.Dereference());
  ASSERT_EQ(2u, p.materials.size());
  ASSERT_EQ(2u, p.billboardMaterials.size());
  EXPECT_EQ(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f), p.colors[0]);
  EXPECT_EQ(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), p.colors[1]);
  // For a cutoff of 0.25 the stored value is 2, which is 0.5 / 0.25 and not 1 / 0.25.
  EXPECT_FLOAT_EQ(2.0f, p.inverseCutoffs[0]);
  EXPECT_EQ(1.0f, p.inverseCutoffs[1]);
  for (size_t i = 0; i < 2; ++i)
  {
    // The prototype draws with copies, so changing them leaves the prefab's own material as it
    // was.
    EXPECT_NE(bark, p.materials[i].get());
    EXPECT_EQ(13u, p.materials[i]->GetHideFlags());
    EXPECT_EQ(13u, p.billboardMaterials[i]->GetHideFlags());
  }
  EXPECT_EQ(m_Bark, p.materials[0]->GetShader());
  EXPECT_EQ(m_Billboard, p.billboardMaterials[0]->GetShader()) << "the shader its tag names";
  EXPECT_EQ(m_Plain, p.billboardMaterials[1]->GetShader()) << "no tag: kept";
  // Bounds centre (-1, 4, 0.5), extent (2, 4, 1.5).
  EXPECT_FLOAT_EQ(8.0f, p.treeHeight);
  EXPECT_FLOAT_EQ(8.0f, p.treeTop);
  EXPECT_FLOAT_EQ(1.9f * 3.0f, p.treeWidth);
  EXPECT_FLOAT_EQ(1.9f * 3.0f / 8.0f, p.aspect);
  EXPECT_EQ(0.75f, p.bendFactor);

  // The copies go with their prototype.
  const int32_t copy = p.materials[0]->GetInstanceID();
  // The id was read beforehand because p refers into the list emptied here. Looking the id up
  // afterwards shows that the copy was destroyed and not just forgotten.
  Trees().SetTreePrototypes({});
  log.Take();
  EXPECT_EQ(nullptr, FindObjectById(copy));
}

// A mesh with no height (a flat card, or a single point) would make the
// aspect infinite or not a number, which the imposter atlas sizes columns by.
TEST_F(TreeDatabaseTest, AFlatTreeMeshHasAnAspectOfOne)
{
  Material* leaves = NewTreeMaterial(*m_Plain);
  Mesh& flat = NewTreeMesh(Vector3f(-2.0f, 1.0f, -2.0f), Vector3f(2.0f, 1.0f, 2.0f));
  Mesh& point = NewTreeMesh(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
  GameObject& card = NewTreePrefab("Card", &flat, {leaves});
  GameObject& dot = NewTreePrefab("Dot", &point, {leaves});
  std::vector<TreePrototype> prototypes = TreePrototypes(1, &card);
  prototypes.push_back(TreePrototypes(1, &dot)[0]);
  // The plain shader has no billboard tag, so both prefabs cause a message that this test does not
  // compare.
  LogCapture log;
  Trees().SetTreePrototypes(prototypes);
  ASSERT_EQ(2u, Trees().GetRuntimePrototypes().size());
  for (const TreeDatabase::Prototype& p : Trees().GetRuntimePrototypes())
  {
    EXPECT_EQ(0.0f, p.treeHeight);
    EXPECT_EQ(1.0f, p.aspect);
  }
}

TEST_F(TreeDatabaseTest, APrototypeMissingAPieceIsReportedAndKeepsWhatWasSetBeforeIt)
{
  Mesh& mesh = NewTreeMesh(Vector3f(-1, 0, -1), Vector3f(1, 2, 1));
  Material* bark = NewTreeMaterial(*m_Bark);
  GameObject& missingMaterial = NewTreePrefab("Birch", &mesh, {bark, nullptr});
  GameObject& noMesh = NewTreePrefab("Willow", nullptr, {bark});
  GameObject& noRenderer = CreateGameObject("Pine", "Transform", "MeshFilter", nullptr);
  m_Prefabs->Keep(noRenderer);
  noRenderer.QueryComponent<MeshFilter>()->SetSharedMesh(&mesh);

  struct Case
  {
    GameObject* prefab;
    std::string message;
    bool hasMesh;
  };
  // The mesh is taken before the materials are looked at, so Birch keeps it. Pine has a mesh in
  // its filter but no renderer, and that is found out before the mesh is taken. Birch's sound
  // first material is not kept either: the material list is filled completely or not at all.
  const Case cases[] = {
    {&missingMaterial, "The tree Birch couldn't be instanced because one of the materials is missing", true},
    {&noMesh, "The tree Willow couldn't be instanced because the prefab contains no valid mesh renderer", false},
    {&noRenderer, "The tree Pine couldn't be instanced because the prefab contains no valid mesh renderer", false},
    {nullptr, "A tree couldn't be loaded because the prefab is missing", false},
  };
  for (const Case& c : cases)
  {
    LogCapture log;
    Trees().SetTreePrototypes(TreePrototypes(1, c.prefab));
    const std::vector<LogCapture::Entry> entries = log.TakeEntries();
    ASSERT_EQ(1u, entries.size()) << c.message;
    EXPECT_EQ(c.message, entries[0].message);
    EXPECT_EQ(kLogTypeLog, entries[0].type) << "a plain log entry";
    const TreeDatabase::Prototype& p = Trees().GetRuntimePrototypes()[0];
    EXPECT_EQ(c.prefab, p.prefab.Dereference());
    EXPECT_EQ(c.hasMesh, p.mesh.Dereference() != nullptr) << c.message;
    EXPECT_TRUE(p.materials.empty()) << "nothing is drawn";
  }
}

TEST_F(TreeDatabaseTest, ATreeNextToWindZonesHandsItsRendererTheSummedWind)
{
  PhysicsWorld world;
  Mesh& mesh = NewTreeMesh(Vector3f(-1, 0, -1), Vector3f(1, 4, 1));
  GameObject& tree = world.AddGameObject("Tree", Vector3f(3, 0, 2));
  MeshFilter& filter = Add<MeshFilter>(tree);
  filter.SetSharedMesh(&mesh);
  MeshRenderer& renderer = Add<MeshRenderer>(tree);
  Add<Tree>(tree);
  WindZone& directional = Add<WindZone>(world.AddGameObject("Wind", Vector3f(0, 0, 0)));
  WindZone& sphere = Add<WindZone>(world.AddGameObject("Gust", Vector3f(0, 0, 0)));
  // In this mode the radius matters: the tree stands about 3.6 from the zone, well inside 30.
  sphere.m_Mode = 1;
  sphere.m_Radius = 30.0f;
  // Something a previous draw left in the block is replaced.
  const float stale[4] = {9, 9, 9, 9};
  // Stored under another name than the wind, so a handler that merely added its value would leave
  // two properties in the block.
  renderer.GetPropertyBlock().AddVector(TreePropertyNames::cutoff, stale);

  renderer.SendRendererMessage(kOnWillRenderObject);
  const AABB& bounds = renderer.GetWorldAABB();
  // No time passes between the message and this reading, so computing the forces again gives the
  // values the tree summed.
  const float now = world.Time().GetTimeSinceLevelLoad();
  const Vector4f a = directional.ComputeWindForce(bounds, now), b = sphere.ComputeWindForce(bounds, now);
  // With a force of zero from the sphere the sums below would not tell whether both zones were
  // added.
  ASSERT_GT(b.w, 0.0f) << "the sphere reaches the tree";
  const MaterialPropertyBlock& block = renderer.GetPropertyBlock();
  ASSERT_EQ(1u, block.GetProperties().size());
  EXPECT_EQ(WindPropertyNames::wind.index, block.GetProperties()[0].nameIndex);
  const float* wind = block.GetPropertyValues(block.GetProperties()[0]);
  EXPECT_FLOAT_EQ(a.x + b.x, wind[0]);
  EXPECT_FLOAT_EQ(a.y + b.y, wind[1]);
  EXPECT_FLOAT_EQ(a.z + b.z, wind[2]);
  EXPECT_FLOAT_EQ(a.w + b.w, wind[3]);
}

TEST_F(TreeDatabaseTest, RemovingAPrototypeIsRefusedOutsideTheEditor)
{
  Trees().GetTreePrototypes() = TreePrototypes(2);
  LogCapture log;
  // The index is valid, so the call is turned down for where it runs and not for its argument;
  // both prototypes stay.
  Trees().RemoveTreePrototype(0);
  EXPECT_EQ(std::vector<std::string>{"only implemented in editor"}, log.Take());
  EXPECT_EQ(2u, Trees().GetTreePrototypes().size());
}
}  // namespace
