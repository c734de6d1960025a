// The terrain asset's stored form: one fixture laid out by hand from the
// field table, a level file of every field in both byte orders through the
// streamed and the type-tree readers, the version 1 detail prototype, and
// damaged heightmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/ObjectDeleter.h"
#include "Tests/Support/PhysicsWorld.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
using TerrainDataPtr = std::unique_ptr<TerrainData, ObjectDeleter>;

// Feeds hand-built or freshly written bytes into empty terrain assets and checks the fields,
// messages and type tree that result. The byte fixture is the common source: one test reads it and
// writes it back, another makes its detail block consistent and sends it through a level file, and
// the last damages one grid value at a time. The detail prototype's version change is tested
// apart, through small root types that need no terrain. Assets made here are held by a pointer
// that deletes them, so they go before a physics world declared earlier in the same test.
TerrainDataPtr NewEmptyTerrainData()
{
  return TerrainDataPtr(static_cast<TerrainData*>(CreateObjectOfClass(TerrainData::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
}

// What a fixture's heightmap holds; the defaults are a whole 33 x 33 grid.
struct StoredGrid
{
  // The three values are written as stored and need not agree with the counts below; a test breaks
  // one of them while the rest stay valid.
  int32_t width = 33, height = 33, levels = 1;
  size_t heightCount = 33 * 33;
  // A grid of 32 x 32 cells has 2 x 2 patches of 16 cells and one root patch above them, 4 + 1 = 5
  // errors. The table of minimum and maximum heights is written with twice this count.
  size_t errorCount = 5;
  float scaleY = 30.0f;
};

// The asset of "T", field by field: one of each record, PPtrs null.
std::vector<uint8_t> FixtureBytes(const StoredGrid& grid = StoredGrid())
{
  // The write order is the layout under test, so a line can't move without the asset's own
  // transfer moving too. Neighbouring fields mostly hold different values, so that two swapped
  // ones show up in the checks.
  ByteBuilder b;
  // A string is its length, its characters and padding to four bytes: 4 + 1 + 3 = 8 bytes here.
  // Byte arrays below follow the same rule.
  b.I32(1).U8('T').AlignTo(4);                                  // m_Name
  // A null reference takes two 32-bit zeros, which is why each texture or prefab appears as
  // I32(0).I32(0).
  b.I32(1).I32(0).I32(0).F32(2).F32(3).F32(4).F32(5);           // m_Splats: texture, tileSize, tileOffset
  b.I32(0).I32(256).I32(128);                                   // m_AlphaTextures, resolutions
  // Bounds are stored as centre, then extent: the test reads (4, 5, 6) back as the extent.
  b.I32(1).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);           // m_Patches: bounds
  b.I32(2).U8(7).U8(8).AlignTo(4).I32(1).U8(9).AlignTo(4);      // layerIndices, numberOfObjects
  b.I32(1).I32(0).I32(0).I32(0).I32(0);                         // m_DetailPrototypes: prototype, texture
  b.F32(1.5f).F32(2.5f).F32(3.5f).F32(4.5f).F32(5.5f).F32(6.5f); // widths, heights, noise, bend
  b.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f);                    // healthyColor
  b.F32(0.5f).F32(0.6f).F32(0.7f).F32(0.8f);                    // dryColor
  b.F32(0.75f).I32(1).I32(1);                                   // lightmapFactor, renderMode, usePrototypeMesh
  b.I32(3).I32(16).I32(1).F32(0.1f).F32(0.2f).F32(0.3f);        // m_PatchCount, m_PatchSamples, m_RandomRotations
  b.F32(0.9f).F32(0.8f).F32(0.7f).F32(0.6f).F32(0.25f).F32(0.35f).F32(0.45f); // WavingGrassTint, strength, amount, speed
  b.I32(1).F32(0.25f).F32(0.5f).F32(0.75f).F32(1.25f).F32(1.5f); // m_TreeInstances: position, scales
  b.U8(10).U8(20).U8(30).U8(40).U8(50).U8(60).U8(70).U8(80).I32(0); // color, lightmapColor, index
  b.I32(1).I32(0).I32(0).F32(0.5f);                             // m_TreePrototypes
  b.I32(0);                                                     // m_PreloadTextureAtlasData
  // Sample 33 is the only raised one and reads back as (1, 0), so the samples are stored with y
  // running fastest: index = x * 33 + y.
  b.I32(int32_t(grid.heightCount));                             // m_Heights
  for (size_t i = 0; i < grid.heightCount; ++i)
    b.I16(i == 33 ? 32766 : 0);
  // 1089 samples of two bytes make 2178, so two bytes of padding are needed before the next count.
  b.AlignTo(4);
  // The last entry, the root's, is 7.5, which is not what these heights would give. Reading 7.5
  // back therefore proves that a valid stored table is kept and not recomputed.
  b.I32(int32_t(grid.errorCount));
  for (size_t i = 0; i < grid.errorCount; ++i)
    b.F32(i + 1 == grid.errorCount ? 7.5f : 0.0f);
  b.I32(int32_t(grid.errorCount * 2));
  for (size_t i = 0; i < grid.errorCount * 2; ++i)
    b.F32(i % 2 == 1 ? 1.0f : 0.0f);
  b.I32(0).I32(0);                                              // m_DefaultPhysicMaterial
  // The grid stores the scale of one cell, not the terrain's size: 32 cells of 2 and 4 units give
  // 64 and 128, and the height scale of 30 is used whole.
  b.I32(grid.width).I32(grid.height).I32(grid.levels).F32(2).F32(grid.scaleY).F32(4);
  return b.Data();
}

// Looks only at direct children and returns the first match, or null. The pointer goes into the
// tree passed in, so that tree must outlive it.
const TypeTree* Child(const TypeTree& node, const char* name)
{
  for (const TypeTree& child : node.children)
    if (std::string(child.fieldName.c_str()) == name)
      return &child;
  return nullptr;
}

TEST(TerrainDataLayout, BytesAndTypeTreeFollowTheFieldTable)
{
  PhysicsWorld world;
  TerrainDataPtr terrain = NewEmptyTerrainData();
  const std::vector<uint8_t> bytes = FixtureBytes();
  LogCapture log;
  // The reader returns how far it got. A match with the fixture's size shows that no field was
  // left out or read twice, even where its value isn't checked below.
  ASSERT_EQ(bytes.size(), ReadStream<StreamReadTransfer>(bytes, *terrain));
  EXPECT_TRUE(log.Take().empty());
  EXPECT_STREQ("T", terrain->GetName());
  const SplatDatabase& splats = terrain->GetSplatDatabase();
  ASSERT_EQ(1u, splats.m_Splats.size());
  EXPECT_EQ(Vector2f(4, 5), splats.m_Splats[0].tileOffset);
  EXPECT_EQ(128, splats.m_BaseMapResolution);
  const DetailDatabase& details = terrain->GetDetailDatabase();
  ASSERT_EQ(1u, details.m_Patches.size());
  EXPECT_EQ(std::vector<uint8_t>({7, 8}), details.m_Patches[0].layerIndices);
  EXPECT_EQ(Vector3f(4, 5, 6), details.m_Patches[0].bounds.GetExtent());
  ASSERT_EQ(1u, details.m_DetailPrototypes.size());
  EXPECT_EQ(6.5f, details.m_DetailPrototypes[0].bendFactor);
  EXPECT_EQ(0.8f, details.m_DetailPrototypes[0].dryColor.a);
  EXPECT_EQ(1, details.m_DetailPrototypes[0].usePrototypeMesh);
  EXPECT_EQ(0.45f, details.m_WavingGrassSpeed);
  const TreeDatabase& trees = terrain->GetTreeDatabase();
  ASSERT_EQ(1u, trees.GetInstances().size());
  EXPECT_EQ(ColorRGBA32(50, 60, 70, 80), trees.GetInstances()[0].lightmapColor);
  EXPECT_EQ(0.5f, trees.GetTreePrototypes()[0].bendFactor);
  const Heightmap& heightmap = terrain->GetHeightmap();
  EXPECT_EQ(33, heightmap.GetWidth());
  EXPECT_EQ(32766, heightmap.GetRawHeight(1, 0));
  EXPECT_EQ(7.5f, heightmap.GetPrecomputedError()[4]);
  EXPECT_EQ(Vector3f(64, 30, 128), heightmap.GetSize());
  // Writing the asset back must give the same bytes, which also covers the fields not compared one
  // by one and the padding.
  EXPECT_EQ(bytes, WriteStream<StreamWriteTransfer>(*terrain));

  const TypeTree tree = GenerateTree(*terrain);
  EXPECT_EQ(std::string("TerrainData"), tree.typeName.c_str());
  const std::pair<const char*, const char*> top[] = {
    {"string", "m_Name"}, {"SplatDatabase", "m_SplatDatabase"}, {"DetailDatabase", "m_DetailDatabase"}, {"Heightmap", "m_Heightmap"}};
  // A fatal check, because the loop below walks both lists in step and would run past the end of a
  // shorter one.
  ASSERT_EQ(std::size(top), tree.children.size());
  auto node = tree.children.begin();
  for (const auto& [type, name] : top)
  {
    EXPECT_STREQ(type, node->typeName.c_str());
    EXPECT_STREQ(name, node->fieldName.c_str());
    // The databases carry flag 1, the name its plain-data mark (the same bit).
    EXPECT_NE(0u, node->metaFlags & 1u) << name;
    ++node;
  }
  const TypeTree* detail = Child(tree, "m_DetailDatabase");
  ASSERT_NE(nullptr, detail);
  const char* detailFields[] = {"m_Patches", "m_DetailPrototypes", "m_PatchCount", "m_PatchSamples", "m_RandomRotations",
                                "WavingGrassTint", "m_WavingGrassStrength", "m_WavingGrassAmount", "m_WavingGrassSpeed",
                                "m_TreeInstances", "m_TreePrototypes", "m_PreloadTextureAtlasData"};
  ASSERT_EQ(std::size(detailFields), detail->children.size());
  node = detail->children.begin();
  // Compares by position, so a reordered field fails just as a renamed one does.
  for (const char* name : detailFields)
    EXPECT_STREQ(name, (node++)->fieldName.c_str());
  const TypeTree* heights = Child(*Child(tree, "m_Heightmap"), "m_DefaultPhysicMaterial");
  ASSERT_NE(nullptr, heights);
  EXPECT_STREQ("PPtr<PhysicMaterial>", heights->typeName.c_str());
}

// A detail prototype as version 1 stored it, and a root holding one.
struct StoredPrototypeV1
{
  // The same type name as the current prototype, so the type-tree reader matches the two and sees
  // only a difference in version.
  static const char* GetTypeString() { return "DetailPrototype"; }
  PPtr<GameObject> prototype;
  // A value that must survive the conversion, to show that the rest of the old record is still
  // read.
  float minWidth = 3.0f;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // No usePrototypeMesh follows: a version 1 record lacks the flag, so the reader has to derive
    // it from the prototype reference.
    transfer.DeclareVersion(1);
    transfer.Transfer(prototype, "prototype");
    transfer.Transfer(minWidth, "minWidth");
  }
};

// One template serves the stored and the current prototype, so both roots have the same class name
// and field name and differ only in the record inside.
template<class Prototype>
struct PrototypeRoot
{
  static const char* GetClassStringStatic() { return "PrototypeRoot"; }
  Prototype prototype;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(prototype, "prototype");
  }
};

TEST(TerrainDataLayout, AVersion1DetailPrototypeUsesItsMeshWhenThePrototypeExists)
{
  // Has to stay alive through the reads, because the conversion looks at whether the referenced
  // object exists.
  GameObject& live = CreateGameObject("Grass", "Transform", nullptr);
  for (bool swapped : {false, true})
  {
    PrototypeRoot<StoredPrototypeV1> stored;
    PrototypeRoot<DetailPrototype> read;
    // Preset to 1 so that the 0 expected after the first read must come from the conversion and
    // not from a default.
    read.prototype.usePrototypeMesh = 1;
    SafeReadAs(stored, read, swapped);
    EXPECT_EQ(0, read.prototype.usePrototypeMesh);
    EXPECT_EQ(3.0f, read.prototype.minWidth);
    // The same stored record, now with a live reference, turns the flag to 1 in the object that
    // has just read 0.
    stored.prototype.prototype = &live;
    SafeReadAs(stored, read, swapped);
    EXPECT_EQ(1, read.prototype.usePrototypeMesh);
  }
  // At version 2 the stored flag stands.
  PrototypeRoot<DetailPrototype> current, read;
  // The reference is live but the stored flag is left at its default of 0. The version 1 rule
  // would give 1, so a 0 shows that it is not applied to current data.
  current.prototype.prototype = &live;
  SafeReadAs(current, read);
  EXPECT_EQ(0, read.prototype.usePrototypeMesh);
  DestroyObjectImmediate(&live);
}

struct LevelCase
{
  bool bigEndian;
  bool typeTrees;
};

class TerrainDataLevel : public ::testing::TestWithParam<LevelCase>
{
protected:
  TemporaryFolder folder;
};

TEST_P(TerrainDataLevel, EveryFieldComesBackFromALevelFile)
{
  // Declared first and so destroyed last, after the level and the written asset.
  PhysicsWorld world;
  const LevelCase c = GetParam();
  TerrainDataPtr written = NewEmptyTerrainData();
  ReadStream<StreamReadTransfer>(FixtureBytes(), *written);
  // The fixture's detail block pins the layout, not sense: one that holds to
  // itself, as the load checks keep it.
  DetailDatabase& details = written->GetDetailDatabase();
  // The fixture says 3 patches a side but stores only one. With a count of 1, one layer and 16 x
  // 16 object counts for the 16 samples a side, the block agrees with itself.
  details.m_PatchCount = 1;
  details.m_Patches[0].layerIndices = {7};
  details.m_Patches[0].numberOfObjects.assign(16 * 16, 9);
  // The pattern repeats every 11 steps and runs from 0 to 1.0, so neighbouring samples differ and
  // a shifted or transposed grid is noticed.
  FillHeights(*written, [](int32_t x, int32_t y) { return float((x * 7 + y * 3) % 11) / 10.0f; }, true);
  PhysicMaterial* material = static_cast<PhysicMaterial*>(CreateObjectOfClass(PhysicMaterial::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  written->GetHeightmap().SetDefaultPhysicMaterial(material);

  SerializedFileWriter writer;
  writer.SetBigEndian(c.bigEndian);
  writer.SetTypeTrees(c.typeTrees);
  writer.AddObject(1, *written);
  // The material goes into the same file as the terrain, so the terrain's reference can be
  // resolved on load.
  writer.AddObject(2, *material);
  const std::string path = folder.Child("level").c_str();
  ASSERT_TRUE(writer.WriteToFile(path));
  written->GetHeightmap().GetHeightField();

  LoadedLevel level(path.c_str());
  ASSERT_EQ(0, level.GetResult());
  TerrainData* loaded = level.Find<TerrainData>();
  ASSERT_NE(nullptr, loaded);
  PhysicMaterial* loadedMaterial = loaded->GetHeightmap().GetDefaultPhysicMaterial();
  ASSERT_NE(nullptr, loadedMaterial);
  // The reference must lead to the copy made from the file, not back to the original, which is
  // still in memory.
  EXPECT_NE(material, loadedMaterial);
  // The post-load made the kit height field.
  EXPECT_NE(nullptr, loaded->GetHeightmap().GetHeightField());
  // Past the one reference, every field: their streams match byte for byte.
  written->GetHeightmap().SetDefaultPhysicMaterial(nullptr);
  // Each asset refers to its own material, so the reference is cleared on both sides before the
  // streams are compared.
  loaded->GetHeightmap().SetDefaultPhysicMaterial(nullptr);
  EXPECT_EQ(WriteStream<StreamWriteTransfer>(*written), WriteStream<StreamWriteTransfer>(*loaded));
  DeleteObject(material);
}

// Covers all four combinations. The lambda turns each into a test name, for example LittleTrees
// for {false, true} and BigPlain for {true, false}; the names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(ByteOrderAndTypeTrees, TerrainDataLevel,
                         ::testing::Values(LevelCase{false, true}, LevelCase{true, true}, LevelCase{false, false}, LevelCase{true, false}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                           return std::string(info.param.bigEndian ? "Big" : "Little") + (info.param.typeTrees ? "Trees" : "Plain");
                         });

TEST(TerrainDataLayout, DamagedHeightmapsAreMadeWholeWithAnError)
{
  struct Case
  {
    const char* name;
    StoredGrid grid;
    // When this is set the raised sample at (1, 0) must be gone, otherwise it must still read
    // 32766.
    bool flat;         // replaced by a flat 33 x 33 grid
    bool defaultScale; // the scale became (1, 1, 1)
  };
  // Each starts as a whole grid and gets a single wrong value, so the outcome can be traced to
  // that value alone.
  StoredGrid wrongWidth, tooFewHeights, badLevels, shortTables, nanScale;
  wrongWidth.width = 34;
  // One row short: 1056 samples where 33 x 33 needs 1089.
  tooFewHeights.heightCount = 33 * 32;
  badLevels.levels = 0;
  // Shortens both derived tables, to 4 errors and 8 minimum and maximum values where 5 and 10 are
  // needed.
  shortTables.errorCount = 4;
  nanScale.scaleY = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{"wrong width", wrongWidth, true, false},
                        {"too few heights", tooFewHeights, true, false},
                        {"no levels", badLevels, true, false},
                        {"short tables", shortTables, false, false},
                        {"NaN scale", nanScale, false, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TerrainDataPtr terrain = NewEmptyTerrainData();
    LogCapture log;
    ReadStream<StreamReadTransfer>(FixtureBytes(c.grid), *terrain);
    const std::vector<std::string> messages = log.Take();
    const Heightmap& heightmap = terrain->GetHeightmap();
    EXPECT_EQ(33, heightmap.GetWidth());
    // Both tables must have their full length after the load in every case, whether they were
    // kept, recomputed or made for the flat grid.
    EXPECT_EQ(5u, heightmap.GetPrecomputedError().size());
    EXPECT_EQ(10u, heightmap.GetMinMaxPatchHeights().size());
    EXPECT_EQ(c.flat ? 0 : 32766, heightmap.GetRawHeight(1, 0));
    if (c.flat || c.defaultScale)
    {
      // Exactly one message for each repair, and it must carry the asset's quoted name so that the
      // damaged terrain can be found.
      ASSERT_EQ(1u, messages.size());
      EXPECT_NE(std::string::npos, messages[0].find("\"T\"")) << messages[0];
    }
    else
    {
      // Short tables are repaired in silence, since they can be worked out again from the heights
      // and no stored data is lost.
      EXPECT_TRUE(messages.empty());
      // Recomputed: the root's stride-2 grid steps over the full-height sample (1, 0).
      EXPECT_FLOAT_EQ(30.0f, heightmap.GetMaximumHeightError(0, 0, 1));
    }
    if (c.defaultScale)
    {
      // Only the scale is replaced here; the heights are kept, as the check of sample (1, 0) above
      // shows.
      EXPECT_EQ(Vector3f(1, 1, 1), heightmap.GetScale());
    }
  }
}
}  // namespace
