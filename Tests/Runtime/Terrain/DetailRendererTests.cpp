// The detail renderer on the recording device, called once per camera as the
// terrain's script calls it: which patches a camera asks for and draws, the
// waving values each render mode gets, an unsupported billboard shader,
// density changes that reach only rebuilt patches, and a grid that shrank
// under the cache.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Tests/Runtime/Terrain/TerrainDrawingFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Checks which detail patches a camera makes the renderer build, and what is then queued for
// drawing. The fixture makes one small terrain with one detail layer for each of the three render
// modes, so a mode, its layer and its shader name share one index. A test registers shaders,
// creates the renderer, places the camera and calls Frame, which empties the camera's queue and
// renders again. It then reads two results: the patch cache of a mode, which lives on between
// frames, and the queue, which holds the last frame alone.
const char* const kDetailRendererShaderNames[3] = {"Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
                                                   "Hidden/TerrainEngine/Details/Vertexlit",
                                                   "Hidden/TerrainEngine/Details/WavingDoublePass"};

// SetUp creates the camera and the terrain data, but the renderer stays null until a test calls
// NewRenderer. Frame and QueuedFor dereference it, so they need that call first.
class DetailRendererTest : public TerrainDrawingTest
{
protected:
  void SetUp() override
  {
    TerrainDrawingTest::SetUp();
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    m_CameraObject = &CreateGameObject("camera", "Transform", nullptr);
    m_Camera = static_cast<Camera*>(AddComponent(*m_CameraObject, Camera::kClassID, nullptr, nullptr));
    // 64 x 64 m, flat at 2 m, cut into 4 x 4 patches of 16 m.
    m_Data = Keep(NewTerrainData(33, Vector3f(64.0f, 20.0f, 64.0f)));
    // 0.1 of the terrain's 20 m height gives the 2 m.
    FillHeights(*m_Data, [](int32_t, int32_t) { return 0.1f; });
    Texture2D& grass = NewSplatTexture(4, 4, [](int32_t, int32_t) { return 0xFF20C020u; });
    std::vector<DetailPrototype> prototypes(3);
    for (int32_t mode = 0; mode < 3; ++mode)
    {
      prototypes[size_t(mode)].prototypeTexture = &grass;
      prototypes[size_t(mode)].renderMode = mode;
    }
    Details().SetDetailPrototypes(prototypes);
    // 32 cells a side with 8 to a patch make 4 patches a side, and 64 m / 4 is 16 m. The layers
    // are filled after this call because a change of resolution drops the stored values.
    Details().SetDetailResolution(32, 8);
    // Each cell holds 2 in all three layers, so every patch has details to build in every mode.
    const std::vector<int32_t> values(32 * 32, 2);
    for (int32_t layer = 0; layer < 3; ++layer)
      Details().SetLayers(0, 0, 32, 32, layer, values.data());
  }
  // The queue is emptied through m_Camera, so this must come before the camera's object is
  // destroyed. The renderer goes before the base class tears down the terrain it refers to.
  void TearDown() override
  {
    ClearIntermediateRenderers(m_Camera->GetIntermediateRenderers(), 0);
    m_Renderer.reset();
    DestroyObjectImmediate(m_CameraObject, true);
    SetRenderWindowRect(Rectf());
    TerrainDrawingTest::TearDown();
  }
  DetailDatabase& Details() { return m_Data->GetDetailDatabase(); }
  // Must run before the tests ask the renderer for materials. With billboardSupported false only
  // mode 0 gets a body that does not parse; the other two modes keep working shaders.
  void AddDetailShaders(bool billboardSupported = true)
  {
    for (int32_t mode = 0; mode < 3; ++mode)
    {
      const std::string name = kDetailRendererShaderNames[mode];
      const std::string body = mode == 0 && !billboardSupported ? "SubShader { Pass { Bogus } }"
                                                                : "SubShader { Pass { SetTexture [_MainTex] { combine texture } } }";
      // An unsupported shader says so on the console.
      PlainLogCapture log;
      AddShader(name.c_str(), "Shader \"" + name + "\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } " + body + " }");
    }
  }
  DetailRenderer& NewRenderer()
  {
    m_Renderer = std::make_unique<DetailRenderer>(PPtr<TerrainData>(m_Data), Vector3f::zero, -1);
    return *m_Renderer;
  }
  void PlaceCamera(const Vector3f& position, const Vector3f& euler = Vector3f(30.0f, 0.0f, 0.0f))
  {
    Transform& transform = *m_CameraObject->QueryComponent<Transform>();
    transform.SetPosition(position);
    transform.SetLocalEulerAngles(euler);
  }
  // Clearing the queue first means that QueuedFor sees this call's renderers and none of an
  // earlier frame. The patch caches are left alone, so what one frame built is there for the next.
  void Frame(float viewDistance, float density = 1.0f)
  {
    ClearIntermediateRenderers(m_Camera->GetIntermediateRenderers(), 0);
    m_Renderer->Render(*m_Camera, viewDistance, 0, density);
  }
  // Columns 0..columns-1 of rows first..last.
  static std::set<std::pair<int32_t, int32_t>> Rows(int32_t first, int32_t last, int32_t columns)
  {
    std::set<std::pair<int32_t, int32_t>> patches;
    for (int32_t y = first; y <= last; ++y)
      for (int32_t x = 0; x < columns; ++x)
        patches.emplace(x, y);
    return patches;
  }
  // Reads the coordinates from the cached values and returns a set, so the order of the cache does
  // not matter in a comparison.
  static std::set<std::pair<int32_t, int32_t>> Patches(const DetailRenderer::PatchCache& cache)
  {
    std::set<std::pair<int32_t, int32_t>> patches;
    for (const auto& entry : cache)
      patches.emplace(entry.second.x, entry.second.y);
    return patches;
  }
  // Tells the modes apart by the instance ID of the first material, since the camera has one queue
  // for all of them. A mode without a material gives an empty list.
  std::vector<IntermediateRenderer*> QueuedFor(int32_t mode)
  {
    std::vector<IntermediateRenderer*> found;
    const Material* material = m_Renderer->GetMaterial(mode);
    for (BaseRenderer* renderer : m_Camera->GetIntermediateRenderers())
      if (material != nullptr && renderer->GetMaterial(0) == material->GetInstanceID())
        found.push_back(static_cast<IntermediateRenderer*>(renderer));
    return found;
  }
  // Returns a pointer into the renderer's property block, or null if the property was not set. The
  // renderer must have a block, and the values should be read before the next Frame clears the
  // queue.
  static const float* BlockValue(const IntermediateRenderer& renderer, FastPropertyName name)
  {
    const MaterialPropertyBlock& block = *renderer.GetCustomProperties();
    for (const MaterialPropertyBlock::Property& property : block.GetProperties())
      if (property.nameIndex == name.index)
        return block.GetPropertyValues(property);
    return nullptr;
  }

  GameObject* m_CameraObject = nullptr;
  Camera* m_Camera = nullptr;
  TerrainData* m_Data = nullptr;
  std::unique_ptr<DetailRenderer> m_Renderer;
};
}  // namespace

// The three cases run on one renderer, so each also shows that patches the new camera does not ask
// for leave the cache: it holds 9, then 1, then 12 patches per mode. The count at the end is
// therefore 3 x 12 = 36 nodes, with none left over from the first two cases.
TEST_F(DetailRendererTest, ACameraAsksForThePatchesWithinReachAndDrawsThoseInRangeAndView)
{
  AddDetailShaders();
  NewRenderer();
  const std::set<std::pair<int32_t, int32_t>> around = Rows(0, 2, 3);
  struct Case
  {
    const char* name;
    Vector3f camera;
    float viewDistance;
    // The whole content expected in each mode's cache, whether or not the patches are near enough
    // to draw.
    std::set<std::pair<int32_t, int32_t>> asked;
    bool drawn;
  };
  const Case cases[] = {
    // Patch centre (1, 1) at 16 m: reach 1 even at distance 0, every mesh culled by distance.
    {"view distance 0", Vector3f(16.0f, 10.0f, 16.0f), 0.0f, around, false},
    // Far outside: only the clamped corner patch, too far to draw.
    {"far camera", Vector3f(5000.0f, 10.0f, 5000.0f), 20.0f, {{3, 3}}, false},
    // Centre (1, 0), reach ceil(12 x 4 / 64) + 1 = 2: columns -1..3 and rows -2..2, clamped.
    {"in range", Vector3f(16.0f, 6.0f, 4.0f), 12.0f, Rows(0, 2, 4), true},
  };
  for (const Case& c : cases)
  {
    PlaceCamera(c.camera);
    Frame(c.viewDistance);
    for (int32_t mode = 0; mode < 3; ++mode)
    {
      EXPECT_EQ(c.asked, Patches(m_Renderer->GetCache(mode))) << c.name << " mode " << mode;
      EXPECT_EQ(c.drawn, !QueuedFor(mode).empty()) << c.name << " mode " << mode;
    }
  }
  // The caches' nodes come from the renderer's pool.
  EXPECT_EQ(3u * 12u, m_Renderer->GetNodePool().GetAllocatedCount());
}

TEST_F(DetailRendererTest, EachModeGetsItsWavingValuesAndTheLitMeshesDoNotWave)
{
  AddDetailShaders();
  Details().m_WavingGrassAmount = 0.5f;
  Details().m_WavingGrassSpeed = 0.25f;
  NewRenderer();
  PlaceCamera(Vector3f(16.0f, 6.0f, 4.0f));
  Frame(12.0f);
  // Indexed by mode. The amount of 0.5 set above is expected as 3, six times as much, for
  // billboards and grass meshes, and as 0 for the lit meshes in the middle.
  const float expectedAmount[3] = {3.0f, 0.0f, 3.0f};
  for (int32_t mode = 0; mode < 3; ++mode)
  {
    const std::vector<IntermediateRenderer*> queued = QueuedFor(mode);
    // Stops here on an empty queue, because the loop below would otherwise check nothing and pass.
    ASSERT_FALSE(queued.empty()) << mode;
    for (const IntermediateRenderer* renderer : queued)
    {
      const float* wave = BlockValue(*renderer, DetailPropertyNames::waveAndDistance);
      ASSERT_NE(nullptr, wave);
      EXPECT_FLOAT_EQ(0.1f, wave[1]) << mode;
      EXPECT_EQ(expectedAmount[mode], wave[2]) << mode;
      // The fourth value is the squared view distance, 12 x 12 = 144; the camera position below
      // carries its reciprocal.
      EXPECT_FLOAT_EQ(144.0f, wave[3]) << mode;
      const float* position = BlockValue(*renderer, DetailPropertyNames::cameraPosition);
      EXPECT_FLOAT_EQ(1.0f / 144.0f, position[3]);
      EXPECT_FALSE(renderer->GetCastShadows());
      EXPECT_TRUE(renderer->GetReceiveShadows());
    }
  }
}

TEST_F(DetailRendererTest, AnUnsupportedBillboardShaderLeavesOnlyTheMeshDetails)
{
  AddDetailShaders(false);
  NewRenderer();
  PlaceCamera(Vector3f(16.0f, 6.0f, 4.0f));
  Frame(12.0f);
  // The patches are not even built for this mode, which is more than leaving them out of the
  // queue.
  EXPECT_TRUE(m_Renderer->GetCache(kDetailBillboard).empty());
  EXPECT_TRUE(QueuedFor(kDetailBillboard).empty());
  EXPECT_FALSE(QueuedFor(kDetailMeshLit).empty());
  EXPECT_FALSE(QueuedFor(kDetailMeshGrass).empty());
}

TEST_F(DetailRendererTest, AMissingDetailShaderLeavesItsModeUndrawn)
{
  // Only the shader of mode 1 is registered, so modes 0 and 2 have no material.
  AddShader(kDetailRendererShaderNames[1], "Shader \"Hidden/TerrainEngine/Details/Vertexlit\" { SubShader { Pass { } } }");
  NewRenderer();
  EXPECT_EQ(nullptr, m_Renderer->GetMaterial(kDetailBillboard));
  EXPECT_EQ(nullptr, m_Renderer->GetMaterial(kDetailMeshGrass));
  PlaceCamera(Vector3f(16.0f, 6.0f, 4.0f));
  Frame(12.0f);
  // Equal sizes prove that every queued renderer uses the lit material. QueuedFor could not show
  // this for the other modes, as it returns nothing when the material is null.
  EXPECT_EQ(m_Camera->GetIntermediateRenderers().size(), QueuedFor(kDetailMeshLit).size());
  EXPECT_FALSE(QueuedFor(kDetailMeshLit).empty());
}

TEST_F(DetailRendererTest, ADensityChangeReachesOnlyPatchesBuiltAfterIt)
{
  AddDetailShaders();
  NewRenderer();
  PlaceCamera(Vector3f(16.0f, 6.0f, 4.0f));
  Frame(12.0f, 1.0f);
  // This reference points into the cache and dies with its patch, so the mesh ID and vertex count
  // are copied out before the camera moves away.
  const DetailRenderer::CachedPatch& first = m_Renderer->GetCache(kDetailMeshGrass).begin()->second;
  const int32_t meshID = first.mesh.GetInstanceID();
  const uint32_t fullVertices = first.mesh.Dereference()->GetVertexCount();

  Frame(12.0f, 0.25f);
  // The same mesh ID shows that the patch was kept as built at density 1, although this frame
  // asked for 0.25.
  EXPECT_EQ(meshID, m_Renderer->GetCache(kDetailMeshGrass).begin()->second.mesh.GetInstanceID());

  // Away (every patch dropped, its mesh destroyed) and back: rebuilt thinner.
  PlaceCamera(Vector3f(5000.0f, 10.0f, 5000.0f));
  Frame(12.0f, 0.25f);
  EXPECT_EQ(nullptr, FindObjectById(meshID));
  PlaceCamera(Vector3f(16.0f, 6.0f, 4.0f));
  Frame(12.0f, 0.25f);
  const uint32_t thinVertices = m_Renderer->GetCache(kDetailMeshGrass).begin()->second.mesh.Dereference()->GetVertexCount();
  EXPECT_LT(thinVertices, fullVertices);

  // A reload rebuilds at the density of the next frame.
  m_Renderer->ReloadAllDetails();
  // The reload only empties the cache; building waits for the next Frame, which is why that
  // frame's density counts.
  EXPECT_TRUE(m_Renderer->GetCache(kDetailMeshGrass).empty());
  Frame(12.0f, 1.0f);
  EXPECT_EQ(fullVertices, m_Renderer->GetCache(kDetailMeshGrass).begin()->second.mesh.Dereference()->GetVertexCount());
}

TEST_F(DetailRendererTest, PatchesOutsideAShrunkGridAreDroppedWithoutReadingIt)
{
  AddDetailShaders();
  NewRenderer();
  // The centre patch is (3, 3) and the reach is ceil(20 x 4 / 64) + 1 = 3, so the whole 4 x 4 grid
  // is cached.
  PlaceCamera(Vector3f(48.0f, 10.0f, 48.0f));
  Frame(20.0f);
  // The test needs a cached patch that the smaller grid no longer has; with 2 patches a side the
  // valid indices are 0 and 1.
  ASSERT_TRUE(Patches(m_Renderer->GetCache(kDetailMeshLit)).count({3, 3}) == 1);
  Details().SetDetailResolution(16, 8);  // 2 x 2 patches, every value dropped
  m_Renderer->ReloadDirtyDetails();
  for (int32_t mode = 0; mode < 3; ++mode)
    EXPECT_TRUE(m_Renderer->GetCache(mode).empty()) << mode;
  // Patches may be asked for again here, but the dropped values leave nothing to draw.
  Frame(20.0f);
  EXPECT_TRUE(m_Camera->GetIntermediateRenderers().empty());
}
