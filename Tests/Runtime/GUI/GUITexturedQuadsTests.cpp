// The GUI's textured quads: exact vertex dumps of the plain and nine-part
// builders in both orientations, the chunk DrawGUITexture writes and draws
// on the recording device (byte layout, BGRA colours, a null texture), and
// the main-texture scale of a texture the device stores padded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/GUI/GUITexturedQuads.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/GUITestMaterial.h"
#include "Tests/Support/ObjectDeleter.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// One expected corner of a dump. z is left out because ExpectQuadDump requires it to be 0 at each
// vertex it compares.
struct QuadDumpVertex
{
  float x, y, u, v;
};

// Compares only as many vertices as the table lists, so a short table checks the leading ones
// alone: the folded-borders case gives the bottom row, 4 of its 16. The array must hold at least
// that many.
void ExpectQuadDump(const std::vector<QuadDumpVertex>& expected, const GUIQuadVertex* vertices)
{
  for (size_t i = 0; i < expected.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(expected[i].x, vertices[i].position.x);
    EXPECT_FLOAT_EQ(expected[i].y, vertices[i].position.y);
    EXPECT_EQ(0.0f, vertices[i].position.z);
    EXPECT_FLOAT_EQ(expected[i].u, vertices[i].uv.x);
    EXPECT_FLOAT_EQ(expected[i].v, vertices[i].uv.y);
  }
}

using QuadTexturePtr = std::unique_ptr<Texture2D, ObjectDeleter>;

QuadTexturePtr NewQuadTexture(int32_t width, int32_t height)
{
  QuadTexturePtr texture(CreateHiddenObject<Texture2D>());
  texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1);
  return texture;
}

// Puts a recording device in place of the real one and makes a test material on it. TearDown
// undoes this in reverse, so the material is destroyed while the device is still set; the textures
// are locals of the tests and are gone before that too.
class GUITexturedQuadsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A copy by value: GetGraphicsCaps() gives the global itself, and a test below changes its
    // colour swizzle flag, which would otherwise leak into later tests.
    m_SavedCaps = GetGraphicsCaps();
    SetGfxDevice(&m_Device);
    m_Material = MakeGUITestMaterial();
  }
  void TearDown() override
  {
    DestroyGUITestMaterial(m_Material);
    SetGfxDevice(nullptr);
    GetGraphicsCaps() = m_SavedCaps;
  }

  GraphicsCaps m_SavedCaps;
  RecordingGfxDevice m_Device;
  Material* m_Material = nullptr;
};
}

TEST(GUITexturedQuadBuilders, WriteTheVerticesTheLayoutNames)
{
  struct BuildCase
  {
    const char* name;
    GUIQuadInput input;
    bool screen;
    int32_t triangles;
    std::vector<QuadDumpVertex> vertices;
  };
  // The source is 64 × 32 in each case, so a border in pixels becomes a fraction of that: left 4
  // gives u 4/64, and top 2 gives v 1 - 2/32 because v grows from the bottom of the source.
  const auto input = [](Rectf rect, int32_t l, int32_t r, int32_t t, int32_t b) {
    GUIQuadInput in;
    in.screenRect = rect;
    in.textureWidth = 64;
    in.textureHeight = 32;
    in.left = l;
    in.right = r;
    in.top = t;
    in.bottom = b;
    return in;
  };
  // Edges are rounded, not sizes. In the first case the right edge is 10.5 + 30 = 40.5, so 41, and
  // the bottom is 20 + 40.4 = 60.4, so 60. With borders 4, 6, 2, 8 on a 100 × 50 rect the columns
  // are 0, 4, 94, 100 and the rows 50, 42, 2, 0. Borders of 8 and 8 in a width of 10 are not
  // clamped: the inner columns are 8 and 10 - 8 = 2, in crossed order. In screen pixels v 0 goes
  // with the smaller y, so a rect from y 10 has rows 10, 18, 58, 60.
  const BuildCase cases[] = {
    {"zero borders: 4 vertices, x 10.5 starts at pixel 11, the top shows the top of the source",
     input(Rectf(10.5f, 20.0f, 30.0f, 40.4f), 0, 0, 0, 0), false, 2,
     {{11, 60, 0, 0}, {41, 60, 1, 0}, {11, 20, 0, 1}, {41, 20, 1, 1}}},
    {"x -0.5 starts at pixel 0", input(Rectf(-0.5f, 0.0f, 10.0f, 10.0f), 0, 0, 0, 0), false, 2,
     {{0, 10, 0, 0}, {10, 10, 1, 0}, {0, 0, 0, 1}, {10, 0, 1, 1}}},
    {"borders: nine parts from the bottom edge upward", input(Rectf(0, 0, 100, 50), 4, 6, 2, 8), false, 18,
     {{0, 50, 0, 0}, {4, 50, 4 / 64.f, 0}, {94, 50, 1 - 6 / 64.f, 0}, {100, 50, 1, 0},
      {0, 42, 0, 8 / 32.f}, {4, 42, 4 / 64.f, 8 / 32.f}, {94, 42, 1 - 6 / 64.f, 8 / 32.f}, {100, 42, 1, 8 / 32.f},
      {0, 2, 0, 1 - 2 / 32.f}, {4, 2, 4 / 64.f, 1 - 2 / 32.f}, {94, 2, 1 - 6 / 64.f, 1 - 2 / 32.f}, {100, 2, 1, 1 - 2 / 32.f},
      {0, 0, 0, 1}, {4, 0, 4 / 64.f, 1}, {94, 0, 1 - 6 / 64.f, 1}, {100, 0, 1, 1}}},
    {"borders wider than the rect fold the middle cells", input(Rectf(0, 0, 10, 10), 8, 8, 0, 0), false, 18,
     {{0, 10, 0, 0}, {8, 10, 8 / 64.f, 0}, {2, 10, 1 - 8 / 64.f, 0}, {10, 10, 1, 0}}},
    {"screen pixels: nine parts even without borders, y upward", input(Rectf(0, 0, 100, 50), 0, 0, 0, 0), true, 18, {}},
    {"screen pixels with borders", input(Rectf(0.4f, 10, 100, 50), 4, 6, 2, 8), true, 18,
     {{0, 10, 0, 0}, {4, 10, 4 / 64.f, 0}, {94, 10, 1 - 6 / 64.f, 0}, {100, 10, 1, 0},
      {0, 18, 0, 8 / 32.f}, {4, 18, 4 / 64.f, 8 / 32.f}, {94, 18, 1 - 6 / 64.f, 8 / 32.f}, {100, 18, 1, 8 / 32.f},
      {0, 58, 0, 1 - 2 / 32.f}, {4, 58, 4 / 64.f, 1 - 2 / 32.f}, {94, 58, 1 - 6 / 64.f, 1 - 2 / 32.f}, {100, 58, 1, 1 - 2 / 32.f},
      {0, 60, 0, 1}, {4, 60, 4 / 64.f, 1}, {94, 60, 1 - 6 / 64.f, 1}, {100, 60, 1, 1}}},
  };
  for (const BuildCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    GUIQuadVertex vertices[kGUINinePartVertexCount] = {};
    uint16_t indices[kGUINinePartIndexCount] = {};
    // The screen builder reports no counts, so these nine-part values stand for it in the checks
    // below. The other builder has to lower them to 4 vertices and 6 indices when it makes a plain
    // quad.
    int32_t vertexCount = kGUINinePartVertexCount;
    int32_t indexCount = kGUINinePartIndexCount;
    int32_t triangles = 18;
    if (c.screen)
      BuildGUITextureQuadsScreen(c.input, vertices, indices);
    else
      triangles = BuildGUITextureQuads(c.input, vertices, indices, vertexCount, indexCount);
    EXPECT_EQ(c.triangles, triangles);
    EXPECT_EQ(c.triangles * 3, indexCount);
    EXPECT_EQ(c.triangles == 2 ? 4 : 16, vertexCount);
    // The case caught here has an empty vertex table, so ExpectQuadDump would check nothing; the
    // coinciding corners are compared instead.
    if (c.screen && c.input.left == 0)
    {
      // Zero borders in screen pixels: the inner columns and rows coincide with the edges.
      EXPECT_EQ(vertices[0].position, vertices[1].position);
      EXPECT_EQ(vertices[2].position, vertices[3].position);
      continue;
    }
    ExpectQuadDump(c.vertices, vertices);
  }

  // The index tables: cells (v, v + 4, v + 1), (v + 1, v + 4, v + 5) row by row; the quad (0, 2, 1), (1, 2, 3).
  const uint16_t* nine = GetGUINinePartIndices();
  for (int32_t cell = 0; cell < 9; ++cell)
  {
    // A row has four vertices but only three cells, hence the factor 4 beside the division by 3.
    // Cell 4, the centre, starts at vertex 5 and gives 5, 9, 6, 6, 9, 10.
    const uint16_t v = uint16_t((cell / 3) * 4 + cell % 3);
    const uint16_t expected[6] = {v, uint16_t(v + 4), uint16_t(v + 1), uint16_t(v + 1), uint16_t(v + 4),
                                  uint16_t(v + 5)};
    EXPECT_EQ(0, std::memcmp(expected, nine + cell * 6, sizeof(expected))) << "cell " << cell;
  }
  const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
  EXPECT_EQ(0, std::memcmp(quad, GetGUIQuadIndices(), sizeof(quad)));
}

TEST_F(GUITexturedQuadsTest, DrawGUITextureWritesOneChunkAndDrawsItForEveryPass)
{
  ASSERT_NE(nullptr, m_Material);
  QuadTexturePtr texture = NewQuadTexture(32, 32);
  for (const bool bgra : {false, true})
  {
    SCOPED_TRACE(bgra ? "BGRA device" : "RGBA device");
    GetGraphicsCaps().needsToSwizzleVertexColors = bgra;
    // Drops what was recorded before, by the setup or by the previous round, so that only the draw
    // below is compared.
    m_Device.TakeCalls();
    DrawGUITexture(Rectf(10.5f, 2.0f, 20.0f, 8.0f), texture.get(), ColorRGBA32(255, 0, 0, 255), m_Material);
    std::vector<std::string> chunkCalls;
    // rfind with position 0 serves as a test for a prefix. A DrawChunk entry is cut to 11
    // characters, which keeps "DrawChunk 2" and drops the arguments after the triangle count; a
    // count of two digits would lose its last one.
    for (const std::string& call : m_Device.TakeCalls())
      if (call.rfind("GetChunk", 0) == 0 || call.rfind("ReleaseChunk", 0) == 0 || call.rfind("DrawChunk", 0) == 0)
        chunkCalls.push_back(call.substr(0, call.rfind("DrawChunk", 0) == 0 ? 11 : std::string::npos));
    // The chunk is requested for the largest layout, 16 vertices and 54 indices, and only the part
    // really written is released: 4 and 6 for a quad without borders.
    const std::vector<std::string> expected = {"GetChunk 13 16 54 0", "ReleaseChunk 4 6", "DrawChunk 2"};
    EXPECT_EQ(expected, chunkCalls);

    // The first vertex byte for byte: x 11, y 10, z 0, colour, u 0, v 0.
    const std::vector<uint8_t>& bytes = m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes();
    // 24 bytes a vertex: 12 of position, 4 of colour, 8 of uv. The first vertex is the lower left
    // corner, so its y is 2 + 8 = 10.
    ASSERT_EQ(4u * 24u, bytes.size());
    const float position[3] = {11.0f, 10.0f, 0.0f};
    // Zero-filled, so bytes 16 to 23 already hold the expected u 0 and v 0.
    uint8_t first[24] = {};
    std::memcpy(first, position, sizeof(position));
    // Opaque red is 255, 0, 0, 255 in RGBA order and 0, 0, 255, 255 once red and blue are swapped.
    const uint8_t colour[4] = {uint8_t(bgra ? 0 : 255), 0, uint8_t(bgra ? 255 : 0), 255};
    std::memcpy(first + 12, colour, 4);
    EXPECT_EQ(0, std::memcmp(first, bytes.data(), sizeof(first)));
    const std::vector<uint16_t> indices = {0, 2, 1, 1, 2, 3};
    EXPECT_EQ(indices, m_Device.GetRecordingDynamicVBO().GetReleasedIndices());
  }

  // Borders: the nine-part layout.
  m_Device.TakeCalls();
  DrawGUITexture(Rectf(0, 0, 40, 40), texture.get(), 4, 4, 4, 4, ColorRGBA32(255, 255, 255, 255), m_Material);
  EXPECT_EQ(1u, m_Device.CountCalls("ReleaseChunk 16 54"));
  EXPECT_EQ(1u, m_Device.CountCalls("DrawChunk 18"));
}

TEST_F(GUITexturedQuadsTest, NothingIsDrawnWithoutATextureOrAChunk)
{
  LogCapture log;
  // A null texture is reported once and ends the call before a chunk is requested.
  DrawGUITexture(Rectf(0, 0, 10, 10), nullptr, ColorRGBA32(255, 255, 255, 255), m_Material);
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("DrawGUITexture: texture is null", messages[0]);
  EXPECT_EQ(0u, m_Device.CountCalls("GetChunk"));

  QuadTexturePtr texture = NewQuadTexture(16, 16);
  // From here the buffer hands out no chunk. Both paths must give up without drawing and without a
  // message; log.Take() above has emptied the log, so the later check sees only these calls.
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(true);
  DrawGUITexture(Rectf(0, 0, 10, 10), texture.get(), ColorRGBA32(255, 255, 255, 255), m_Material);
  EXPECT_FALSE(FillGUITextureQuadsScreen(Rectf(0, 0, 10, 10), 1, 1, 1, 1, ColorRGBA32(255, 255, 255, 255),
                                         Rectf(0, 0, 1, 1), texture.get()));
  EXPECT_EQ(0u, m_Device.CountCalls("DrawChunk"));
  EXPECT_TRUE(log.Take().empty());
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(false);
  EXPECT_TRUE(FillGUITextureQuadsScreen(Rectf(0, 0, 10, 10), 1, 1, 1, 1, ColorRGBA32(255, 255, 255, 255),
                                        Rectf(0, 0, 1, 1), texture.get()));
  // One release in the whole test, the one of the call that got its chunk: the refused calls
  // released nothing.
  EXPECT_EQ(1u, m_Device.CountCalls("ReleaseChunk 16 54"));
}

TEST_F(GUITexturedQuadsTest, APaddedTextureIsSampledOnlyWhereItsDataLies)
{
  struct ScaleCase
  {
    const char* name;
    int32_t width;
    int32_t height;
    Vector2f scale;
  };
  // The scale is the size divided by the next power of two, for each side alone: 100/128 = 0.78125
  // and 60/64 = 0.9375. These fractions are exact in a float, so plain equality holds.
  const ScaleCase cases[] = {
    {"100 × 60 stored as 128 × 64", 100, 60, Vector2f(100.0f / 128.0f, 60.0f / 64.0f)},
    {"a power of two as it is", 64, 32, Vector2f(1.0f, 1.0f)},
    {"one side padded", 64, 33, Vector2f(1.0f, 33.0f / 64.0f)},
  };
  for (const ScaleCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    QuadTexturePtr texture = NewQuadTexture(c.width, c.height);
    EXPECT_EQ(c.scale, GetGUIMainTextureScale(*texture));
    // Setting the texture must also store its scale in the material's sheet; it is read back below
    // under the shader's name for the main texture.
    SetGUIMainTexture(m_Material->GetProperties(), texture.get());
    const GlazeKit::TexEnv* env = m_Material->GetProperties().FindTexEnv(FastPropertyName("_MainTex"));
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(c.scale.x, env->GetUVScaleX());
    EXPECT_EQ(c.scale.y, env->GetUVScaleY());
    // The combined vector may be absent, and then the two scales above are the whole check. If
    // present, it holds the scale in x and y and a zero offset.
    if (const Vector4f* scaleOffset = env->GetScaleOffsetVector().Get())
    {
      EXPECT_EQ(Vector4f(c.scale.x, c.scale.y, 0, 0), *scaleOffset);
    }
  }
}
