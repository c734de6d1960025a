// The detail database: resolution, density layers by rectangle (clamping,
// slot removal, clipping at the terrain's edge), the checks a loaded block
// goes through, prototype templates from generated grass textures and prefabs
// built in code, and the atlas, packed on the main thread or while loading.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Tests/Runtime/Terrain/TerrainDrawingFixture.h"
#include "Tests/Runtime/Terrain/TerrainPrefabs.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Gives each test a fresh terrain of 64 by 64 units, with helpers that reach its detail database.
// Several tests write the database's members directly to set up states that the setters would
// process or refuse.
class DetailDatabaseTest : public TerrainDrawingTest
{
protected:
  void SetUp() override
  {
    TerrainDrawingTest::SetUp();
    m_Data = Keep(NewTerrainData(33, Vector3f(64.0f, 10.0f, 64.0f)));
  }
  void TearDown() override
  {
    // Prefabs are released while the base fixture is still set up.
    m_Prefabs.reset();
    TerrainDrawingTest::TearDown();
  }
  DetailDatabase& Details() { return m_Data->GetDetailDatabase(); }
  // 4 x 4 patches of 8 samples and count billboard prototypes without textures.
  void UseGrid(size_t prototypes)
  {
    // Assigning the list directly goes round SetDetailPrototypes. 32 samples at 8 per patch make
    // the 4 patches a side.
    Details().m_DetailPrototypes.assign(prototypes, DetailPrototype());
    Details().SetDetailResolution(32, 8);
  }
  // Reads a rectangle into a buffer that starts out as fill. Cells that GetLayer does not write
  // keep that value, so a fill of -1 tells an untouched cell from a stored zero.
  std::vector<int32_t> Layer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int32_t fill = 0)
  {
    std::vector<int32_t> values(size_t(width) * height, fill);
    Details().GetLayer(x, y, width, height, layer, values.data());
    return values;
  }
  // Adding y to the packed colour makes the rows differ. With a lowest byte of zero, as in the
  // callers here, the 16 rows change that byte alone.
  Texture2D& GrassTexture(uint32_t color) { return NewSplatTexture(8, 16, [color](int32_t, int32_t y) { return color + uint32_t(y); }); }

  TerrainData* m_Data = nullptr;
  std::unique_ptr<TerrainPrefabList> m_Prefabs = std::make_unique<TerrainPrefabList>();
};

TEST_F(DetailDatabaseTest, ResolutionSetsPatchesAndSamplesAndDropsTheDensities)
{
  struct Case
  {
    int32_t resolution, perPatch, patches, samples;
  };
  // The patch count divides by the samples asked for, before those are clamped to 8 to 1000: 100
  // at 3 gives 33 patches of 8 samples, not 12, and 8000 at 2000 gives 4 patches of 1000. A zero
  // divisor or a negative resolution gives no patches.
  const Case cases[] = {
    {1024, 16, 64, 16}, {100, 3, 33, 8}, {10, 16, 0, 16}, {100, 0, 0, 8}, {-64, 8, 0, 8}, {8000, 2000, 4, 1000},
  };
  for (const Case& c : cases)
  {
    Details().SetDetailResolution(c.resolution, c.perPatch);
    EXPECT_EQ(c.patches, Details().GetPatchCount()) << c.resolution << ", " << c.perPatch;
    EXPECT_EQ(c.samples, Details().GetPatchSamples()) << c.resolution << ", " << c.perPatch;
    EXPECT_EQ(size_t(c.patches) * c.patches, Details().GetPatches().size());
  }
  UseGrid(1);
  const std::vector<int32_t> ones(4, 1);
  Details().SetLayers(0, 0, 2, 2, 0, ones.data());
  // Setting the same resolution again is no shortcut: it still drops the densities.
  Details().SetDetailResolution(32, 8);
  EXPECT_TRUE(Details().IsPatchEmpty(0, 0)) << "every density is dropped";
}

TEST_F(DetailDatabaseTest, WithoutPatchesEveryLayerCallLogsAndDoesNothing)
{
  Details().m_DetailPrototypes.assign(1, DetailPrototype());
  // A resolution of 0 leaves no patches, which is the state the three calls below must notice.
  Details().SetDetailResolution(0, 8);
  LogCapture log;
  int32_t out[4] = {7, 7, 7, 7};
  EXPECT_EQ(0, Details().GetSupportedLayers(0, 0, 2, 2, out));
  Details().GetLayer(0, 0, 2, 2, 0, out);
  Details().SetLayers(0, 0, 2, 2, 0, out);
  EXPECT_EQ(std::vector<std::string>(3, "Terrain has zero detail resolution"), log.Take());
  // The 7 is still there, so GetLayer returned before writing to the buffer.
  EXPECT_EQ(7, out[0]);

  UseGrid(1);
  // With one prototype the only valid layer is 0, so 1 is the first index out of bounds.
  Details().SetLayers(0, 0, 2, 2, 1, out);
  EXPECT_EQ(std::vector<std::string>{"Detail index out of bounds in DetailDatabase.SetLayers"}, log.Take());
  EXPECT_TRUE(Details().IsPatchEmpty(0, 0));

  // Patches hold layer indices in bytes: with 301 prototypes, layer 300 is
  // refused rather than landing on layer 44.
  UseGrid(301);
  Details().SetLayers(0, 0, 2, 2, 300, out);
  EXPECT_EQ(std::vector<std::string>{"Detail index out of bounds in DetailDatabase.SetLayers"}, log.Take());
  EXPECT_TRUE(Details().IsPatchEmpty(0, 0));
  EXPECT_EQ(std::vector<int32_t>(4, 0), Layer(0, 0, 2, 2, 44));
}

TEST_F(DetailDatabaseTest, SetLayersClampsValuesAndDropsASlotOnlyWhenItIsAllZero)
{
  UseGrid(2);
  GameObject& user = m_Prefabs->Keep(CreateGameObject("Terrain", "Transform", nullptr));
  // The probe sits on a registered user of the terrain data and records the flags of each change
  // it is told about.
  TerrainChangeProbe& probe = AddTerrainChangeProbe(user);
  m_Data->AddUser(&user);

  // Values run row by row: 0 (from -5) at (3, 4), 255 (from 300) at (4, 4), 7 at (3, 5) and 0 at
  // (4, 5).
  const std::vector<int32_t> written = {-5, 300, 7, 0};
  Details().SetLayers(3, 4, 2, 2, 1, written.data());
  EXPECT_EQ(std::vector<int32_t>({0, 255, 7, 0}), Layer(3, 4, 2, 2, 1));
  EXPECT_EQ(std::vector<int32_t>{kTerrainRemoveDirtyDetailsImmediately}, probe.flags);
  EXPECT_FALSE(Details().IsPatchDirty(0, 0)) << "dirty marks last only until the users heard";
  int32_t supported[2] = {};
  ASSERT_EQ(1, Details().GetSupportedLayers(0, 0, 32, 32, supported));
  EXPECT_EQ(1, supported[0]);

  // Zeros over part of the slot keep it while the 7 at (3, 5) is left; over
  // that too they remove it.
  const std::vector<int32_t> zeros(4, 0);
  // One cell wide and two high, this clears the 255 at (4, 4) and the cell at (4, 5).
  Details().SetLayers(4, 4, 1, 2, 1, zeros.data());
  EXPECT_EQ(std::vector<uint8_t>{1}, Details().GetPatches()[0].layerIndices);
  Details().SetLayers(3, 5, 1, 1, 1, zeros.data());
  EXPECT_TRUE(Details().GetPatches()[0].layerIndices.empty());
  EXPECT_TRUE(Details().GetPatches()[0].numberOfObjects.empty());
  // A null buffer is accepted when only the number of layers is wanted.
  EXPECT_EQ(0, Details().GetSupportedLayers(0, 0, 32, 32, nullptr));

  // A later slot moves down when an earlier one goes.
  const std::vector<int32_t> ones(4, 1);
  // Layer 1 is written first and takes slot 0, so layer 0 lands in slot 1. Removing layer 1 must
  // move both the index and its densities down, which is why the values are read back as well.
  Details().SetLayers(0, 0, 2, 2, 1, ones.data());
  Details().SetLayers(0, 0, 2, 2, 0, ones.data());
  Details().SetLayers(0, 0, 2, 2, 1, zeros.data());
  EXPECT_EQ(std::vector<uint8_t>{0}, Details().GetPatches()[0].layerIndices);
  EXPECT_EQ(ones, Layer(0, 0, 2, 2, 0));
  // The user is taken off while its game object still exists, since TearDown releases the prefabs.
  m_Data->RemoveUser(&user);
}

TEST_F(DetailDatabaseTest, RectanglesPastTheEdgeAreClippedToTheCellsThatExist)
{
  UseGrid(1);
  // 8 x 8 from (28, 28): only the 4 x 4 corner of the last patch exists.
  const std::vector<int32_t> block(64, 9);
  Details().SetLayers(28, 28, 8, 8, 0, block.data());
  const std::vector<int32_t> read = Layer(28, 28, 8, 8, 0, -1);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(x < 4 && y < 4 ? 9 : -1, read[size_t(y) * 8 + x]) << x << ", " << y;
  // Patch 15, at (3, 3), is the one that was written; the loop covers the other 15.
  for (int32_t p = 0; p < 15; ++p)
    EXPECT_TRUE(Details().IsPatchEmpty(p % 4, p / 4)) << p;

  // Wholly outside, on either side, or reaching in from the left: no cell
  // outside the rectangle is read or written.
  struct Case
  {
    int32_t x, y, width, height, inside;
  };
  // The last case spans x from -2 to 1, and only x = 0 and x = 1 exist, hence 2 cells inside. The
  // third starts at x = 33, past the last column, 31, although its rows do exist.
  for (const Case& c : {Case{100, 0, 4, 4, 0}, Case{-20, -20, 4, 4, 0}, Case{33, 30, 2, 2, 0}, Case{-2, 0, 4, 1, 2}})
  {
    std::vector<int32_t> values(size_t(c.width) * c.height, 5);
    Details().SetLayers(c.x, c.y, c.width, c.height, 0, values.data());
    const std::vector<int32_t> back = Layer(c.x, c.y, c.width, c.height, 0, -1);
    EXPECT_EQ(c.inside, std::count(back.begin(), back.end(), 5)) << c.x << ", " << c.y;
  }
}

TEST_F(DetailDatabaseTest, LayersOfPrototypesOutsideTheListAreKeptButNobodyReadsThem)
{
  UseGrid(3);
  const std::vector<int32_t> ones(64, 1);
  // Layer 2 goes into slot 0 and layer 0 into slot 1, so the layer that stays valid is not the
  // first one stored.
  Details().SetLayers(0, 0, 8, 8, 2, ones.data());
  Details().SetLayers(0, 0, 8, 8, 0, ones.data());
  std::vector<DetailPrototype> shorter(1);
  Details().SetDetailPrototypes(shorter);
  int32_t supported[3] = {-1, -1, -1};
  // Only one prototype is left: layer 2 is passed over in the count, and reading it leaves the
  // buffer at -1.
  EXPECT_EQ(1, Details().GetSupportedLayers(0, 0, 8, 8, supported));
  EXPECT_EQ(0, supported[0]);
  EXPECT_EQ(std::vector<int32_t>(64, -1), Layer(0, 0, 8, 8, 2, -1));
  EXPECT_EQ(2u, Details().GetPatches()[0].layerIndices.size()) << "stored as it was";
}

TEST_F(DetailDatabaseTest, ALoadedBlockThatDoesNotMatchItselfIsEmptiedWithOneError)
{
  m_Data->SetName("Meadow");
  // One layer over a patch of 8 x 8 samples needs exactly 64 densities.
  const auto goodPatch = [] {
    DetailPatch patch;
    patch.layerIndices = {0};
    patch.numberOfObjects.assign(64, 3);
    return patch;
  };
  struct Case
  {
    const char* what;
    int32_t patchCount, samples;
    std::vector<DetailPatch> patches;
    int32_t keptCount;
    // Shows whether a patch that stays in the grid kept its layers or was emptied.
    size_t keptLayers;  // of patch 0
  };
  DetailPatch shortValues = goodPatch();
  shortValues.numberOfObjects.resize(63);
  DetailPatch twice = goodPatch();
  twice.layerIndices = {0, 0};
  // 128 is the right size for two layers of 64, so the repeated prototype is the only thing wrong
  // with this patch.
  twice.numberOfObjects.assign(128, 1);
  // A fault inside a patch empties that patch and keeps the grid, so the count stays 1. A count
  // that does not match the patches, or a sample size past 1000, drops the whole grid to 0.
  const Case cases[] = {
    {"whole", 1, 8, {goodPatch()}, 1, 1},
    {"values short", 1, 8, {shortValues}, 1, 0},
    {"a prototype twice", 1, 8, {twice}, 1, 0},
    {"negative count", -3, 8, {}, 0, 0},
    {"count and patches differ", 2, 8, {goodPatch()}, 0, 0},
    {"samples past 1000", 1, 5000, {goodPatch()}, 0, 0},
  };
  for (const Case& c : cases)
  {
    // The fields are written directly, as loading would leave them, so that PostLoad is the first
    // to check them.
    Details().m_PatchCount = c.patchCount;
    Details().m_PatchSamples = c.samples;
    Details().m_Patches = c.patches;
    LogCapture log;
    m_Data->PostLoad(kPostLoadFromFile);
    const std::vector<std::string> messages = log.Take();
    // A negative count with no patches is turned into 0 without a message, so it counts as whole
    // here although its count changes.
    const bool whole = std::string(c.what) == "whole" || std::string(c.what) == "negative count";
    ASSERT_EQ(whole ? 0u : 1u, messages.size()) << c.what;
    if (!whole)
    {
      EXPECT_NE(std::string::npos, messages[0].find("'Meadow'")) << messages[0];
    }
    EXPECT_EQ(c.keptCount, Details().GetPatchCount()) << c.what;
    ASSERT_EQ(size_t(c.keptCount) * c.keptCount, Details().GetPatches().size()) << c.what;
    if (c.keptCount > 0)
    {
      EXPECT_EQ(c.keptLayers, Details().GetPatches()[0].layerIndices.size()) << c.what;
    }
  }
}

TEST_F(DetailDatabaseTest, PrototypesBecomeTemplatesInOneAtlasAndInvalidOnesPlaceNothingQuietly)
{
  Texture2D& grass = GrassTexture(0xFF00A000u);
  Texture2D& flowers = GrassTexture(0xFF0000C0u);
  Mesh* mesh = Keep(NewTerrainTestObject<Mesh>());
  // The mesh has positions, coordinates and triangles but neither colours nor normals, so the
  // template has to fill in both.
  const Vector3f vertices[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
  const Vector2f uvs[3] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
  const uint16_t triangle[3] = {0, 1, 2};
  mesh->SetVertices(vertices, 3);
  mesh->SetUv(0, uvs, 3);
  mesh->SetTriangles(triangle, 3, 0, false);
  Material* material = Keep(Material::CreateMaterial(*m_Mapper->FindShader("Diffuse"), 0));
  // A mesh prototype has no texture of its own here; its place in the atlas comes from the
  // material's main texture.
  material->SetTexture(DetailPropertyNames::mainTex, &flowers);
  GameObject& rock = m_Prefabs->Keep(NewTerrainPrefab("Rock", mesh, {material}));
  // Same mesh as the rock, so the second material is the only reason this prefab is turned down.
  GameObject& twoMaterials = m_Prefabs->Keep(NewTerrainPrefab("Bush", mesh, {material, material}));

  std::vector<DetailPrototype> prototypes(4);
  prototypes[0].prototypeTexture = &grass;  // billboard quad
  prototypes[1].usePrototypeMesh = 1;       // the rock's mesh
  prototypes[1].prototype = &rock;
  prototypes[2].usePrototypeMesh = 0;       // billboard without a texture
  prototypes[3].usePrototypeMesh = 1;       // a prefab with two materials
  prototypes[3].prototype = &twoMaterials;
  LogCapture log;
  Details().SetDetailPrototypes(prototypes);
  EXPECT_TRUE(log.Take().empty()) << "invalid prototypes are not errors";

  const std::vector<DetailPrototype>& cached = Details().GetDetailPrototypes();
  ASSERT_EQ(4u, cached[0].vertices.size());
  EXPECT_EQ(std::vector<uint16_t>({0, 1, 2, 2, 3, 0}), cached[0].triangles);
  // The quad's bottom corner is darkened to 160 with alpha 0, while the top corner is opaque
  // white.
  EXPECT_EQ(ColorRGBA32(160, 160, 160, 0), cached[0].colors[0]);
  EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), cached[0].colors[1]);
  ASSERT_EQ(3u, cached[1].vertices.size());
  EXPECT_EQ(std::vector<ColorRGBA32>(3, ColorRGBA32(255, 255, 255, 255)), cached[1].colors) << "no colour channel: white";
  EXPECT_EQ(std::vector<Vector3f>(3, Vector3f(0, 1, 0)), cached[1].normals) << "no normals: up";
  EXPECT_TRUE(cached[2].vertices.empty());
  EXPECT_TRUE(cached[3].vertices.empty());

  // Both textures share the atlas; each template's coordinates point into
  // its own rectangle, and the failed ones get none.
  Texture2D* atlas = Details().GetAtlasTexture();
  ASSERT_NE(nullptr, atlas);
  EXPECT_NE(0, atlas->GetInstanceID());
  EXPECT_EQ(13u, atlas->GetHideFlags());
  const std::vector<Rectf>& rects = Details().GetAtlasRects();
  // The list keeps one rectangle per prototype, failed ones included, so that a prototype's index
  // also finds its rectangle.
  ASSERT_EQ(4u, rects.size());
  EXPECT_GT(rects[0].width, 0.0f);
  EXPECT_GT(rects[1].width, 0.0f);
  // If the sums of x and y differ, the corners differ, so the two textures do not share a place.
  EXPECT_NE(rects[0].x + rects[0].y, rects[1].x + rects[1].y);
  EXPECT_EQ(0.0f, rects[2].width);
  // Vertex 2 is the quad's far corner, so its coordinates must meet the far edges of rectangle 0.
  // In the mesh, vertex 1 has the coordinates (1, 0) and must meet the right edge of rectangle 1.
  EXPECT_FLOAT_EQ(rects[0].x + rects[0].width, cached[0].uvs[2].x);
  EXPECT_FLOAT_EQ(rects[0].y + rects[0].height, cached[0].uvs[2].y);
  EXPECT_FLOAT_EQ(rects[1].x + rects[1].width, cached[1].uvs[1].x);
  EXPECT_FALSE(Details().ArePrototypesDirty());

  LogCapture removal;
  // Removal only logs here and leaves all four prototypes in the list.
  Details().RemoveDetailPrototype(0);
  EXPECT_EQ(std::vector<std::string>{"only implemented in editor"}, removal.Take());
  EXPECT_EQ(4u, Details().GetDetailPrototypes().size());
}

TEST_F(DetailDatabaseTest, AnAtlasPackedWhileLoadingIsFinishedByTheFirstRefresh)
{
  Texture2D& grass = GrassTexture(0xFF00A000u);
  Texture2D& reeds = GrassTexture(0xFF30C000u);
  Details().m_DetailPrototypes.assign(2, DetailPrototype());
  Details().m_DetailPrototypes[0].prototypeTexture = &grass;
  Details().m_DetailPrototypes[1].prototypeTexture = &reeds;
  // The preload list names the textures to pack, in the same order as the prototypes, so rectangle
  // 1 belongs to the reeds.
  Details().m_PreloadTextureAtlasData = {&grass, &reeds};

  m_Data->ThreadAwake();
  Texture2D* atlas = Details().GetAtlasTexture();
  ASSERT_NE(nullptr, atlas);
  EXPECT_EQ(0, atlas->GetInstanceID()) << "made on the loading thread, not entered yet";
  // Copied rather than referenced, so the checks after PostLoad compare with the packing that
  // ThreadAwake made.
  const std::vector<Rectf> rects = Details().GetAtlasRects();
  ASSERT_EQ(2u, rects.size());

  m_Data->PostLoad(kPostLoadThreaded);
  // PostLoad must keep the texture packed earlier: the pointer is the same, and only now does it
  // get an instance ID and its hide flags.
  EXPECT_EQ(atlas, Details().GetAtlasTexture());
  EXPECT_NE(0, atlas->GetInstanceID());
  EXPECT_EQ(13u, atlas->GetHideFlags());
  EXPECT_FALSE(Details().ArePrototypesDirty());
  const DetailPrototype& reedTemplate = Details().GetDetailPrototypes()[1];
  EXPECT_FLOAT_EQ(rects[1].x + rects[1].width, reedTemplate.uvs[2].x);
  EXPECT_FLOAT_EQ(rects[1].y + rects[1].height, reedTemplate.uvs[2].y);

  // A list naming something that is not a texture packs nothing.
  TerrainTestObject<TerrainData> other(NewTerrainData(33, Vector3f(10, 10, 10)));
  // One usable texture is not enough: the empty entry beside it stops the whole list from being
  // packed.
  other->GetDetailDatabase().m_PreloadTextureAtlasData = {&grass, PPtr<Texture2D>()};
  other->ThreadAwake();
  EXPECT_EQ(nullptr, other->GetDetailDatabase().GetAtlasTexture());
}
}  // namespace
