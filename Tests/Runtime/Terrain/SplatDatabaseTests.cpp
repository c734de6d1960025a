// The splat database and splat materials: resolutions, blend-map lists,
// weights, the 16.16 base map against a plain loop of its steps, and the
// pass and base-map materials a terrain draws with.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/Graphics/Image.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Tests/Runtime/Terrain/TerrainDrawingFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Checks how a terrain's texture layers are stored, blended into one base map and turned into
// materials. Layers are set as a list of prototypes, and their weights lie in blend maps of four
// layers each. Painting the weights marks the base map as dirty, and a recalculation mixes the
// layer textures by weight. SplatMaterials reads the same database and makes one pass material for
// every four layers, plus one that shows the base map. The fixture supplies the terrain data,
// layers of plain colour and a copy of the base map's pixels.
class SplatDatabaseTest : public TerrainDrawingTest
{
protected:
  void SetUp() override
  {
    TerrainDrawingTest::SetUp();
    // The two sides differ, 100 and 60, so swapping the axes in a tile calculation changes its
    // result.
    m_Data = Keep(NewTerrainData(33, Vector3f(100.0f, 10.0f, 60.0f)));
  }
  SplatDatabase& Splats() { return m_Data->GetSplatDatabase(); }
  // Layer i is filled with red 40i + 20 and has a tile 10 + i wide, so layers can be told apart.
  // Red reaches 220 at the sixth layer; a seventh would give 260 and spill into green.
  std::vector<SplatPrototype> Layers(int32_t count)
  {
    std::vector<SplatPrototype> layers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
      const uint32_t color = 0xFF000000u | uint32_t(40 * i + 20);
      layers[size_t(i)].texture = &NewSplatTexture(4, 4, [color](int32_t, int32_t) { return color; });
      layers[size_t(i)].tileSize = Vector2f(10.0f + float(i), 12.0f);
    }
    return layers;
  }
  // Copies the pixels, so the result stays as it is when the base map is rebuilt. The map is
  // square with four bytes a pixel.
  std::vector<uint32_t> BasemapPixels()
  {
    Texture2D* basemap = Splats().GetBasemap();
    const int32_t r = basemap->GetDataWidth();
    std::vector<uint32_t> pixels(size_t(r) * r);
    std::memcpy(pixels.data(), basemap->GetRawImageData(), pixels.size() * 4);
    return pixels;
  }

  TerrainData* m_Data = nullptr;
};
}  // namespace

TEST_F(SplatDatabaseTest, ResolutionsMapListsAndWeightsFollowTheirRules)
{
  SplatDatabase& splats = Splats();
  struct Resolution
  {
    int32_t asked, stored;
  };
  // 10 is raised to the minimum of 16 and 5000 is cut to 2048. 300 is kept, so sizes need not be
  // powers of two.
  for (const Resolution& r : {Resolution{10, 16}, {5000, 2048}, {300, 300}})
  {
    splats.SetBaseMapResolution(r.asked);
    EXPECT_EQ(r.stored, splats.GetBaseMapResolution()) << "base map " << r.asked;
    EXPECT_EQ(r.stored, splats.GetBasemap()->GetDataWidth());
  }
  splats.SetBaseMapResolution(32);
  splats.SetAlphamapResolution(10);
  EXPECT_EQ(16, splats.GetAlphamapResolution());

  // Five splats need two maps; three afterwards delete the second.
  ASSERT_TRUE(splats.SetSplatPrototypes(Layers(5)));
  ASSERT_EQ(2, splats.GetAlphaTextureCount());
  // The ID is taken now because the texture object is gone by the time it is looked up.
  const int32_t second = splats.m_AlphaTextures[1].GetInstanceID();
  EXPECT_STREQ("SplatAlpha 1", splats.GetAlphaTexture(1)->GetName());
  ASSERT_TRUE(splats.SetSplatPrototypes(Layers(3)));
  EXPECT_EQ(1, splats.GetAlphaTextureCount());
  EXPECT_EQ(nullptr, FindObjectById(second)) << "the cut map is deleted";

  // Painted weights are dropped by a resolution change: splat 0 covers all again.
  std::vector<float> weights(16 * 16 * 3, 0.0f);
  // Weights are ordered by row, column and splat, so index p x 3 + 2 gives each pixel wholly to
  // splat 2.
  for (size_t p = 0; p < 16 * 16; ++p)
    weights[p * 3 + 2] = 1.0f;
  ASSERT_TRUE(splats.SetAlphamaps(0, 0, 16, 16, weights.data()));
  EXPECT_TRUE(splats.IsBasemapDirty());
  std::vector<float> read(weights.size());
  ASSERT_TRUE(splats.GetAlphamaps(0, 0, 16, 16, read.data()));
  // Exact equality holds because 0 and 1 survive being stored as bytes; weights in between would
  // be rounded.
  EXPECT_EQ(weights, read);
  // The size is already 16, yet setting it again still resets the weights.
  splats.SetAlphamapResolution(16);
  ASSERT_TRUE(splats.GetAlphamaps(0, 0, 16, 16, read.data()));
  for (size_t p = 0; p < 16 * 16; ++p)
    ASSERT_EQ(std::vector<float>({1.0f, 0.0f, 0.0f}), std::vector<float>(read.begin() + p * 3, read.begin() + p * 3 + 3));
  EXPECT_FALSE(splats.IsBasemapDirty());

  // Blocks outside the maps are refused.
  LogCapture log;
  // Columns 10 to 16 are asked for, one past the last column, 15. The next call starts before the
  // first. Each refusal logs one message.
  EXPECT_FALSE(splats.GetAlphamaps(10, 0, 7, 1, read.data()));
  EXPECT_FALSE(splats.SetAlphamaps(-1, 0, 1, 1, weights.data()));
  EXPECT_EQ(2u, log.Take().size());
}

TEST_F(SplatDatabaseTest, MoreThan128LayersAreRefusedWhenSetAndCutWhenLoaded)
{
  SplatDatabase& splats = Splats();
  splats.SetAlphamapResolution(16);
  splats.SetBaseMapResolution(16);
  ASSERT_TRUE(splats.SetSplatPrototypes(Layers(2)));
  // One more than the limit of 128. The list is refused as a whole, and the two layers set before
  // stay in use.
  std::vector<SplatPrototype> many(129);
  {
    LogCapture log;
    EXPECT_FALSE(splats.SetSplatPrototypes(many));
    EXPECT_EQ(1u, log.Take().size());
  }
  EXPECT_EQ(2, splats.GetSplatCount()) << "the old list is kept";
  EXPECT_EQ(1, splats.GetAlphaTextureCount());

  // Loaded data past the limit blends and draws its first 128, logged once.
  splats.m_Splats.assign(130, SplatPrototype());
  // The list above was put straight into the member, past the check in SetSplatPrototypes, as
  // loaded data would be. PostLoad therefore has to cope with 130 entries.
  LogCapture log;
  splats.PostLoad(kPostLoadFromFile);
  // 128 layers at four to a map need 32 maps.
  EXPECT_EQ(32, splats.GetAlphaTextureCount());
  splats.RecalculateBasemap(true);
  EXPECT_EQ(128, splats.GetDrawnSplatCount());
  const std::vector<std::string> messages = log.Take();
  // Counts the one message by its text, since empty prototypes can cause other messages too.
  // Loading and recalculating both meet the surplus layers, but it must be logged once.
  EXPECT_EQ(1, std::count_if(messages.begin(), messages.end(),
                             [](const std::string& m) { return m.find("only the first 128") != std::string::npos; }));
}

TEST_F(SplatDatabaseTest, PostLoadAppendsMissingMapsAndAWrongSizeMapWeighsZeroPastItsPixels)
{
  SplatDatabase& splats = Splats();
  splats.SetAlphamapResolution(16);
  splats.SetBaseMapResolution(16);
  // A damaged file: five splats, one map of 8 x 8 all in splat 1 (green).
  Texture2D& small = NewSplatTexture(8, 8, [](int32_t, int32_t) { return 0x0000FF00u; });
  splats.m_Splats = Layers(5);
  // Replaces the map list directly, so the map keeps its wrong size of 8 x 8 and the fifth splat
  // has no map until PostLoad adds one.
  splats.m_AlphaTextures.assign(1, PPtr<Texture2D>(&small));
  splats.PostLoad(kPostLoadFromFile);
  ASSERT_EQ(2, splats.GetAlphaTextureCount());
  ASSERT_NE(nullptr, splats.GetAlphaTexture(1));
  EXPECT_TRUE(splats.IsBasemapDirty());

  std::vector<uint8_t> bytes(16 * 16 * 5);
  // Fills one byte per splat for each pixel, by row, then column, then splat, hence the factor of
  // 5 below.
  splats.GetAlphamapBytes(bytes.data());
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
    {
      const uint8_t* w = &bytes[(size_t(y) * 16 + x) * 5];
      // The small map is read pixel for pixel and not stretched: its 8 x 8 pixels cover a quarter
      // of the grid, and the rest weighs 0.
      const bool inside = x < 8 && y < 8;
      ASSERT_EQ(inside ? 255 : 0, w[1]) << x << ", " << y;
      ASSERT_EQ(0, w[0] + w[2] + w[3] + w[4]) << "the appended map weighs nothing";
    }
}

// Repeats the blending with simple code and demands equal bits, so any change to the order of
// operations, the truncation or the mip choice in the real one shows up here. The layers differ in
// texture shape, tile size and offset, one of them negative.
TEST_F(SplatDatabaseTest, BasemapOfThreeSplatsEqualsAPlainLoopOfTheFixedPointSteps)
{
  SplatDatabase& splats = Splats();
  splats.SetAlphamapResolution(16);
  // 40 is not a multiple of the 16 weight pixels, so the weight coordinate moves in fractions and
  // its truncation counts too.
  splats.SetBaseMapResolution(40);
  std::vector<SplatPrototype> layers(3);
  layers[0].texture = &NewSplatTexture(16, 16, [](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x * 16) | uint32_t(y * 16) << 8; });
  layers[0].tileSize = Vector2f(7.0f, 9.0f);
  layers[0].tileOffset = Vector2f(1.5f, -2.0f);
  layers[1].texture = &NewSplatTexture(8, 4, [](int32_t x, int32_t y) { return uint32_t(200 - x * 20) << 16 | uint32_t(y * 60); });
  layers[1].tileSize = Vector2f(33.0f, 5.0f);
  layers[2].texture = &NewSplatTexture(64, 64, [](int32_t x, int32_t y) { return uint32_t((x ^ y) * 4) * 0x010101u; });
  layers[2].tileSize = Vector2f(100.0f, 60.0f);
  layers[2].tileOffset = Vector2f(3.0f, 4.0f);
  ASSERT_TRUE(splats.SetSplatPrototypes(layers));
  std::vector<float> weights(16 * 16 * 3);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
    {
      float* w = &weights[(size_t(y) * 16 + x) * 3];
      w[0] = float(x) / 15.0f;
      // Splat 1 takes a share of what splat 0 leaves and splat 2 the rest, so the three add up to
      // 1.
      w[1] = float(y) / 15.0f * (1.0f - w[0]);
      w[2] = 1.0f - w[0] - w[1];
    }
  ASSERT_TRUE(splats.SetAlphamaps(0, 0, 16, 16, weights.data()));
  ASSERT_TRUE(splats.RecalculateBasemapIfDirty());

  // The plain loop, one pixel at a time over the splats.
  const int32_t R = 40, A = 16, n = 3;
  const Vector3f size = m_Data->GetHeightmap().GetSize();
  std::vector<uint8_t> alpha(size_t(A) * A * n);
  splats.GetAlphamapBytes(alpha.data());
  struct Walk
  {
    std::vector<uint32_t> pixels;
    int32_t w, h;
    // Texture coordinates are 16.16 fixed point, with the texel in the upper 16 bits. The masks
    // wrap them at the texture's edge.
    uint32_t maskX, maskY, stepX, stepY, startX, curY;
  };
  std::vector<Walk> walks;
  for (const SplatPrototype& s : layers)
  {
    Texture2D& t = *s.texture;
    const float tilesX = size.x / s.tileSize.x, tilesZ = size.z / s.tileSize.y;
    // The number of base map pixels one tile covers, at least 1 so that the division below is
    // defined. Layer 0 has 100 / 7 = 14.3 tiles across, and 40 / 14.3 truncates to 2.
    const int32_t ppx = std::max(1, int32_t(float(R) / tilesX)), ppz = std::max(1, int32_t(float(R) / tilesZ));
    // Texels per covered pixel, in whole numbers. For layer 0 it is 256 / (6 x 2) = 21, and half
    // its base-2 logarithm, about 2.2, asks for mip 2. For layer 1 it is 32 / (3 x 13) = 0, which
    // takes mip 0.
    const int32_t ratio = t.GetDataWidth() * t.GetDataHeight() / (ppz * ppx);
    // A texture with fewer texels than a tile's pixels takes mip 0 (the log of 0 has no level).
    const int32_t mip = ratio > 0 ? std::min(std::max(0, int32_t(0.5 * std::log(double(ratio)) / std::log(2.0))), t.CountMipmaps() - 1) : 0;
    Walk walk;
    walk.w = std::max(1, t.GetDataWidth() >> mip);
    walk.h = std::max(1, t.GetDataHeight() >> mip);
    walk.pixels.resize(size_t(walk.w) * walk.h);
    ImageReference to(walk.w, walk.h, walk.w * 4, kTexFormatRGBA32, walk.pixels.data());
    ASSERT_TRUE(t.ReadMipAsRGBA32(mip, to));
    // Width x 65536 - 1 is a run of one bits only if the width is a power of two, which the
    // masking relies on.
    walk.maskX = uint32_t(walk.w) * 65536 - 1;
    walk.maskY = uint32_t(walk.h) * 65536 - 1;
    // Texels per base map pixel. Layer 2 has 64 texels in one tile over 40 pixels, a step of 1.6,
    // stored as 104857.
    walk.stepX = uint32_t(float(walk.w) * tilesX / float(R) * 65536.0f);
    walk.stepY = uint32_t(float(walk.h) * tilesZ / float(R) * 65536.0f);
    // The cast goes through int32_t because converting a negative float straight to unsigned is
    // undefined. A negative integer wraps instead, and the mask brings it back into the texture.
    walk.startX = uint32_t(int32_t(float(walk.w) * (s.tileOffset.x / s.tileSize.x) * 65536.0f));
    // Half a step moves the sample to the middle of the pixel. Rows do the same for x when they
    // start.
    walk.curY = (walk.stepY / 2 + uint32_t(int32_t(float(walk.h) * (s.tileOffset.y / s.tileSize.y) * 65536.0f))) & walk.maskY;
    walks.push_back(walk);
  }
  std::vector<uint32_t> expected(size_t(R) * R);
  uint32_t ay = 0;
  // The weight coordinate grows by 16 x 65536 / 40 = 26214 a row. After 39 steps it is 1022346,
  // still within row 15, so it needs no mask.
  for (int32_t y = 0; y < R; ++y, ay += uint32_t(A * 65536 / R))
  {
    // x starts afresh in every row, while curY is carried on from row to row.
    std::vector<uint32_t> curX(walks.size());
    for (size_t s = 0; s < walks.size(); ++s)
      curX[s] = (walks[s].startX + walks[s].stepX / 2) & walks[s].maskX;
    uint32_t ax = 0;
    for (int32_t x = 0; x < R; ++x, ax += uint32_t(A * 65536 / R))
    {
      uint32_t sum = 0;
      for (size_t s = 0; s < walks.size(); ++s)
      {
        const uint32_t t = walks[s].pixels[(walks[s].curY >> 16) * uint32_t(walks[s].w) + (curX[s] >> 16)];
        const uint32_t a = alpha[(ay >> 16) * A * n + (ax >> 16) * n + s];
        // Red and blue share one multiplication because their products do not overlap; green is
        // done apart and the alpha byte is dropped. The products are truncated: 255 at weight 255
        // gives 65025 >> 8 = 254.
        sum += (((t & 0x00FF00FF) * a >> 8) & 0x00FF00FF) + ((((t >> 8) & 0xFF) * a) & 0x0000FF00);
        curX[s] = (curX[s] + walks[s].stepX) & walks[s].maskX;
      }
      expected[size_t(y) * R + x] = sum;
    }
    for (Walk& walk : walks)
      walk.curY = (walk.curY + walk.stepY) & walk.maskY;
  }
  EXPECT_EQ(expected, BasemapPixels());
  EXPECT_NE(0, Splats().GetBasemap()->GetInstanceID()) << "the base map is handed to the engine";
}

// A layer that cannot be sampled blends as white instead of failing. At full weight 255 this gives
// 254 in each colour and 0 in alpha, unlike the 0xFFFFFFFF of a terrain without layers.
TEST_F(SplatDatabaseTest, MissingTexturesAndUnusableTileSizesBlendWhite)
{
  SplatDatabase& splats = Splats();
  splats.SetBaseMapResolution(16);
  // No splats at all: white, opaque.
  EXPECT_EQ(std::vector<uint32_t>(256, 0xFFFFFFFFu), BasemapPixels());

  struct Case
  {
    const char* name;
    bool texture;
    Vector2f tileSize;
    // The start of the single message expected when the layer is set.
    const char* message;
  };
  const float inf = INFINITY;
  for (const Case& c : {Case{"no texture", false, Vector2f(5, 5), "Terrain splat 0 is null."},
                        Case{"zero tile", true, Vector2f(0, 5), "Terrain splat 0 has a tile size"},
                        Case{"negative tile", true, Vector2f(5, -1), "Terrain splat 0 has a tile size"},
                        Case{"infinite tile", true, Vector2f(inf, 5), "Terrain splat 0 has a tile size"},
                        Case{"NaN tile", true, Vector2f(5, NAN), "Terrain splat 0 has a tile size"}})
  {
    SCOPED_TRACE(c.name);
    std::vector<SplatPrototype> layers = Layers(1);
    if (!c.texture)
      layers[0].texture = PPtr<Texture2D>();
    layers[0].tileSize = c.tileSize;
    LogCapture log;
    ASSERT_TRUE(splats.SetSplatPrototypes(layers));
    const std::vector<std::string> messages = log.Take();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].find(c.message)) << messages[0];
    // Splat 0 weighs 255 everywhere: white with the alpha byte left 0.
    EXPECT_EQ(std::vector<uint32_t>(256, 0x00FFFFFFu & ((0xFFu * 255 >> 8) * 0x010101u)), BasemapPixels());
  }
}

TEST_F(SplatDatabaseTest, PassMaterialsTakeFourLayersEachAndTheBasemapMaterialShowsTheBasemap)
{
  SplatDatabase& splats = Splats();
  splats.SetBaseMapResolution(16);
  SplatMaterials materials{PPtr<TerrainData>(m_Data)};

  // No splats: one pass whose "_Splat0" is null.
  int32_t count = 0;
  // The reference is taken once and read again after each later call, which fills the same slots.
  const auto& slots = materials.GetSplatMaterials(count);
  ASSERT_EQ(1, count);
  EXPECT_EQ(nullptr, slots[0]->GetTexture(SplatPropertyNames::splat[0]));

  const std::vector<SplatPrototype> layers = Layers(5);
  ASSERT_TRUE(splats.SetSplatPrototypes(layers));
  materials.GetSplatMaterials(count);
  // Five layers at four to a pass need two passes; the second holds layer 4 in its first slot.
  ASSERT_EQ(2, count);
  Material& first = *slots[0];
  Material& second = *slots[1];
  EXPECT_EQ(first.GetRenderQueue() + 2, second.GetRenderQueue()) << "AddPass's queue is FirstPass's + 1, plus the pass";
  EXPECT_EQ(splats.GetAlphaTexture(0), first.GetTexture(SplatPropertyNames::control));
  EXPECT_EQ(splats.GetAlphaTexture(1), second.GetTexture(SplatPropertyNames::control));
  EXPECT_EQ(layers[3].texture.Dereference(), first.GetTexture(SplatPropertyNames::splat[3]));
  EXPECT_EQ(layers[4].texture.Dereference(), second.GetTexture(SplatPropertyNames::splat[0]));
  EXPECT_EQ(nullptr, second.GetTexture(SplatPropertyNames::splat[1])) << "past the last layer";
  EXPECT_EQ(splats.GetBasemap(), first.GetTexture(SplatPropertyNames::mainTex));
  // Layer 4: tile (14, 12) over a terrain of 100 x 60.
  EXPECT_EQ(Vector2f(100.0f / 14.0f, 5.0f), second.GetTextureScale(SplatPropertyNames::splat[0]));

  Material* basemapMaterial = materials.GetBasemapMaterial();
  ASSERT_NE(nullptr, basemapMaterial);
  EXPECT_EQ(splats.GetBasemap(), basemapMaterial->GetTexture(SplatPropertyNames::mainTex));
  // Asking twice must return the same object and not create a second material.
  EXPECT_EQ(basemapMaterial, materials.GetBasemapMaterial()) << "kept while it shows the base map";

  // An unusable tile size draws at scale (1, 1).
  std::vector<SplatPrototype> broken = Layers(1);
  // A width of 0 cannot be divided by, so the scale falls back to 1. The first material is reused
  // for the new list, which is why the old reference still shows it.
  broken[0].tileSize = Vector2f(0.0f, 3.0f);
  LogCapture log;
  ASSERT_TRUE(splats.SetSplatPrototypes(broken));
  materials.GetSplatMaterials(count);
  EXPECT_EQ(Vector2f(1.0f, 1.0f), first.GetTextureScale(SplatPropertyNames::splat[0]));
  // Destroys the materials, so the references first and second must not be used after this.
  materials.Cleanup();
  EXPECT_TRUE(slots[0].IsNull());
}

TEST_F(SplatDatabaseTest, AFirstPassThatTakesOtherThanFourLayersDrawsOnePassWithoutLayerTextures)
{
  // The fixture's shader is taken out first, so that a lookup by this name finds the replacement,
  // which takes 2 layers. Both steps come before the materials are created.
  m_Mapper->RemoveShader(m_Mapper->FindShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"));
  AddShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
            SplatShaderText("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "2", "Geometry"));
  Splats().SetBaseMapResolution(16);
  // Six layers would need two passes with the usual shader; here one pass is expected, and the
  // second slot stays empty.
  ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(6)));
  SplatMaterials materials{PPtr<TerrainData>(m_Data)};
  int32_t count = 0;
  const auto& slots = materials.GetSplatMaterials(count);
  EXPECT_EQ(1, count);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(nullptr, slots[0]->GetTexture(SplatPropertyNames::splat[i]));
  EXPECT_EQ(nullptr, slots[0]->GetTexture(SplatPropertyNames::control));
  EXPECT_TRUE(slots[1].IsNull());
}
