/*
 * Checks what a Direct3D 9 graphics device does for immediate-mode drawing, pixel readback and
 * grabs into a render texture. The fixture records API calls as text, so the drawing tests spell
 * out the expected calls, after an extra Calls() has dropped what setup recorded. The readback
 * tests bind a target of their own directly on the API device and fill it with pixels that encode
 * their row and column, so a wrong flip, offset or channel order shows in the compared bytes.
 * Readback coordinates count rows from the bottom, while the target's memory counts them from the
 * top.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/D3D9DeviceFixture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
std::vector<std::string> Draws(D3D9DeviceFixture& fixture)
{
  // Only the two draw calls that take vertices from user memory are kept, so state changes made
  // around a batch do not affect the expected lists.
  return fixture.Calls({"DrawPrimitiveUP", "DrawIndexedPrimitiveUP"});
}

// One run of Begin, a number of vertices and End, with the draw calls it must lead to, in order.
// An empty list means that the vertices gathered do not make up anything to draw.
struct ImmediateCase
{
  const char* name;
  GfxPrimitiveType kind;
  int32_t vertices;
  std::vector<std::string> draws;
};

class D3D9ImmediateDraws : public testing::TestWithParam<ImmediateCase>
{
};
}

// Primitive kinds, the batch limit and counts too small for a primitive.
TEST_P(D3D9ImmediateDraws, DrawWhatWasGathered)
{
  const ImmediateCase& c = GetParam();
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  device.BeginFrame();
  // The statistics start from zero here and setup calls are dropped below, so both the recorded
  // draws and the counted draws belong to this one batch.
  device.ResetFrameStats();
  device.BeginFrameStats();
  fixture.Calls();
  device.ImmediateBegin(c.kind);
  // The positions do not matter to the expected calls, which print pointers only as "ptr"; the
  // number of vertices decides the result.
  for (int32_t i = 0; i < c.vertices; ++i)
    device.ImmediateVertex(float(i), 0, 0);
  device.ImmediateEnd();
  EXPECT_TRUE(fixture.AllCallsSucceeded());
  EXPECT_EQ(c.draws, Draws(fixture));
  // The statistics must agree with the calls really made: a batch split in two counts as two, and
  // one that draws nothing counts as zero.
  EXPECT_EQ(int32_t(c.draws.size()), device.GetFrameStats().GetDrawStats().calls);
  device.EndFrame();
}

// Indexed calls list type, lowest index, vertex count, primitive count, indices, index format,
// vertices and stride. 8188 quad vertices are 2047 quads, hence 4094 triangles; with 8192 vertices
// the 4 left over make 2 more. 8193 triangle vertices split into 8190 (2730 triangles) and 3
// (one). A strip of 5 gives 5 - 2 = 3 triangles, and 5 line vertices give 2 lines with the odd one
// dropped.
INSTANTIATE_TEST_SUITE_P(
  Kinds, D3D9ImmediateDraws,
  testing::Values(
    // 8188 vertices are drawn before the next one; a lone vertex draws nothing.
    ImmediateCase{"QuadsPastTheLimit", kPrimitiveQuads, 8189,
                  {"DrawIndexedPrimitiveUP(4, 0, 8188, 4094, ptr, 101, ptr, 124)"}},
    ImmediateCase{"QuadsPastTheLimitAndOneMore", kPrimitiveQuads, 8192,
                  {"DrawIndexedPrimitiveUP(4, 0, 8188, 4094, ptr, 101, ptr, 124)",
                   "DrawIndexedPrimitiveUP(4, 0, 4, 2, ptr, 101, ptr, 124)"}},
    ImmediateCase{"TrianglesPastTheLimit", kPrimitiveTriangles, 8193,
                  {"DrawPrimitiveUP(4, 2730, ptr, 124)", "DrawPrimitiveUP(4, 1, ptr, 124)"}},
    ImmediateCase{"TwoVertexStrip", kPrimitiveTriangleStripDeprecated, 2, {}},
    ImmediateCase{"Strip", kPrimitiveTriangleStripDeprecated, 5, {"DrawPrimitiveUP(5, 3, ptr, 124)"}},
    ImmediateCase{"Lines", kPrimitiveLines, 5, {"DrawPrimitiveUP(2, 2, ptr, 124)"}},
    ImmediateCase{"Points", kPrimitivePoints, 3, {}}),
  [](const testing::TestParamInfo<ImmediateCase>& info) { return std::string(info.param.name); });

TEST(D3D9Immediate, TexCoordOfAnUnknownUnitIsAnError)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  LogCapture log;
  fixture.Device().ImmediateTexCoord(8, 1, 2, 3);
  fixture.Device().ImmediateTexCoord(-1, 1, 2, 3);
  // Unit 7 is the last valid one and adds no message, so the count stays at the two from units 8
  // and -1.
  fixture.Device().ImmediateTexCoord(7, 1, 2, 3);
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Invalid unit for texcoord"));
}

namespace
{
// A lockable render target of the format, bound as target 0 on the API
// device, whose memory row r (top down), column c holds pixel(c, r).
class FilledTarget
{
public:
  // Needs the API device to exist already, so each test creates its fixture first; locals are
  // destroyed in reverse order, which also releases the surface before the fixture goes away.
  FilledTarget(D3DFORMAT format, UINT width, UINT height, const std::function<uint32_t(int32_t, int32_t)>& pixel)
  {
    IDirect3DDevice9* device = GetD3DDevice();
    // The TRUE makes the target lockable; without it the LockRect below would fail. Multisampling
    // is off for the same reason.
    EXPECT_EQ(D3D_OK, device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, &m_Surface,
                                                 nullptr));
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(D3D_OK, m_Surface->LockRect(&locked, nullptr, 0));
    // Formats other than these three are taken to have 4 bytes a pixel, so a new 16-bit or 64-bit
    // format has to be added here before use.
    const size_t bytes = format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ? 2 : 4;
    for (int32_t row = 0; row < int32_t(height); ++row)
      for (int32_t column = 0; column < int32_t(width); ++column)
      {
        const uint32_t value = pixel(column, row);
        // Rows are stepped by Pitch, which may be larger than width times pixel size. For 2-byte
        // formats the copy takes the low half of the value, which relies on a little-endian
        // machine.
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch) + size_t(column) * bytes,
                    &value, bytes);
      }
    m_Surface->UnlockRect();
    // This goes straight to the API and not through the graphics device's SetRenderTargets, so the
    // readbacks that follow must look at the target really bound.
    device->SetRenderTarget(0, m_Surface);
  }
  // Drops only the reference from CreateRenderTarget; the API device holds its own on a surface
  // while it is bound.
  ~FilledTarget() { m_Surface->Release(); }

private:
  IDirect3DSurface9* m_Surface = nullptr;
};

// 0xAARRGGBB with the row in red and the column in green.
uint32_t Position(int32_t column, int32_t row)
{
  // Column 1 of row 2 gives 0x40020107. Alpha and blue are fixed at values that differ from each
  // other, so swapped channels are noticed as well.
  return 0x40000000u | (uint32_t(row) << 16) | (uint32_t(column) << 8) | 0x07u;
}
}

TEST(D3D9Readback, ARectangleAtTheBottomReadsTheBottomRow)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  FilledTarget target(D3DFMT_A8R8G8B8, 4, 3, Position);
  std::vector<uint8_t> pixels(2 * 2 * 4, 0);
  ImageReference image(2, 2, 8, kTexFormatARGB32, pixels.data());
  // (1, 0) is memory row 2, column 1; (2, 1) lands at image (1, 1) above it.
  ASSERT_TRUE(fixture.Device().ReadbackImage(image, 1, 0, 1, 1, 0, 0));
  ASSERT_TRUE(fixture.Device().ReadbackImage(image, 2, 1, 1, 1, 1, 1));
  // Image row 0 comes first in the buffer and takes the lower target row. The first read fills
  // bytes 0 to 3 with A, R, G, B = 0x40, 2, 1, 7, the second fills bytes 12 to 15 from memory row
  // 1, column 2, and the two pixels between them keep their zeros.
  EXPECT_EQ((std::vector<uint8_t>{0x40, 2, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 1, 2, 7}), pixels);

  // Screenshots are RGBA, bottom row first.
  std::vector<uint8_t> shot(4 * 2 * 2, 0);
  ASSERT_TRUE(fixture.Device().CaptureScreenshot(0, 0, 2, 2, shot.data()));
  EXPECT_EQ((std::vector<uint8_t>{2, 0, 7, 0x40, 2, 1, 7, 0x40, 1, 0, 7, 0x40, 1, 1, 7, 0x40}), shot);
}

TEST(D3D9Readback, SixteenBitTargetsWidenTheirChannels)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  {
    // R5G6B5: red 31, green 1, blue 2; alpha is 255 everywhere.
    FilledTarget target(D3DFMT_R5G6B5, 2, 1, [](int32_t, int32_t) { return (31u << 11) | (1u << 5) | 2u; });
    std::vector<uint8_t> shot(8, 0);
    ASSERT_TRUE(fixture.Device().CaptureScreenshot(0, 0, 2, 1, shot.data()));
    // Channels are widened by a shift that leaves the low bits zero: 31 << 3 = 248, 1 << 2 = 4 and
    // 2 << 3 = 16. Full red therefore reads as 248 and not 255.
    EXPECT_EQ((std::vector<uint8_t>{248, 4, 16, 255, 248, 4, 16, 255}), shot);
    std::vector<uint8_t> rgb(6, 0);
    ImageReference image(2, 1, 6, kTexFormatRGB24, rgb.data());
    ASSERT_TRUE(fixture.Device().ReadbackImage(image, 0, 0, 2, 1, 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{248, 4, 16, 248, 4, 16}), rgb);
  }
  {
    // A1R5G5B5: the top bit gives alpha 0x80.
    FilledTarget target(D3DFMT_A1R5G5B5, 2, 1,
                        [](int32_t column, int32_t) { return (column == 0 ? 0x8000u : 0u) | (1u << 10) | 31u; });
    std::vector<uint8_t> argb(8, 0);
    ImageReference image(2, 1, 8, kTexFormatARGB32, argb.data());
    ASSERT_TRUE(fixture.Device().ReadbackImage(image, 0, 0, 2, 1, 0, 0));
    // Bit 10 is the lowest red bit, so red is 1 << 3 = 8, green is 0 and blue is 31 << 3 = 248.
    // Only column 0 has the alpha bit set.
    EXPECT_EQ((std::vector<uint8_t>{0x80, 8, 0, 248, 0, 8, 0, 248}), argb);
  }
}

// Rectangles come from scripts: whatever leaves the target or the image is
// cut off with one bounds error, and an empty one reads nothing.
TEST(D3D9Readback, RectanglesAreClippedToTheTargetAndTheImage)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  // The format has no alpha, yet the 0x40 that Position puts in the unused byte is expected back
  // as alpha below.
  FilledTarget target(D3DFMT_X8R8G8B8, 4, 3, Position);
  // The 0xEE filler shows which bytes a read has left alone.
  std::vector<uint8_t> pixels(4 * 2 * 2, 0xEE);
  ImageReference image(2, 2, 8, kTexFormatARGB32, pixels.data());
  GfxDeviceD3D9& device = fixture.Device();
  LogCapture log;

  // A zero width and a negative height are both treated as empty: each returns false and logs one
  // error.
  EXPECT_FALSE(device.ReadbackImage(image, 0, 0, 0, 1, 0, 0));
  EXPECT_FALSE(device.ReadbackImage(image, 0, 0, 1, -3, 0, 0));
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Trying to read pixel out of bounds"));
  EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), pixels);

  // A read at the target's top-right corner into the image's top-right
  // pixel, reaching past every edge, writes that one pixel.
  EXPECT_TRUE(device.ReadbackImage(image, 3, 2, 2, 2, 1, 1));
  // Take also empties the capture, so this counts only the last read. Width and height are cut to
  // 1 by the target (4 - 3 and 3 - 2) and by the image (2 - 1), yet the message comes once and the
  // call still succeeds.
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Trying to read pixel out of bounds"));
  EXPECT_EQ((std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x40, 0, 3,
                                  7}),
            pixels);

  // Wholly outside: nothing read.
  EXPECT_FALSE(device.ReadbackImage(image, 0, 0, 1, 1, 2, 0));
  // Columns -5 and -4 both lie left of the target, so nothing remains after clipping. The read
  // before fails on the image side instead, as column 2 is past its width of 2.
  EXPECT_FALSE(device.ReadbackImage(image, -5, 0, 2, 1, 0, 0));
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Trying to read pixel out of bounds"));

  // A screenshot larger than the target fills the part that exists.
  std::vector<uint8_t> shot(5 * 1 * 4, 0xEE);
  // Columns 2 and 3 exist and columns 4 to 6 do not. Row 2 from the bottom is memory row 0, hence
  // red 0, and the last three pixels keep their filler.
  EXPECT_TRUE(device.CaptureScreenshot(2, 2, 5, 1, shot.data()));
  EXPECT_EQ((std::vector<uint8_t>{0, 2, 7, 0x40, 0, 3, 7, 0x40, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                  0xEE, 0xEE, 0xEE}),
            shot);
}

// A grab copies the rectangle, flipped to Direct3D's top-left origin, into
// level 0 of the render texture.
TEST(D3D9Readback, GrabCopiesTheRectangleIntoTheRenderTexture)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  RenderSurfaceHandle color = device.CreateRenderColorSurface(TextureID(7), 64, 32, 0, 0);
  ASSERT_NE(nullptr, color);
  FilledTarget target(D3DFMT_A8R8G8B8, 128, 64, Position);
  // A null destination has to be tolerated. Whatever it records is dropped by the next line, so
  // only the real grab is counted.
  device.GrabIntoRenderTexture(nullptr, nullptr, 0, 0, 64, 32);
  fixture.Calls();
  device.GrabIntoRenderTexture(color, nullptr, 10, 20, 64, 32);
  EXPECT_TRUE(fixture.AllCallsSucceeded());
  ASSERT_EQ(1u, fixture.Calls({"StretchRect"}).size());

  // The level's top-left pixel is the target's (10, 64 - 20 - 32) in memory rows.
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(D3D_OK, static_cast<IDirect3DTexture9*>(device.GetTextures().Find(TextureID(7)))->GetSurfaceLevel(0, &level));
  // The render texture's level cannot be locked itself, so it is copied to a system-memory
  // surface. GetRenderTargetData requires the same size and format on both sides.
  ASSERT_EQ(D3D_OK, GetD3DDevice()->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                                nullptr));
  ASSERT_EQ(D3D_OK, GetD3DDevice()->GetRenderTargetData(level, copy));
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  uint32_t first = 0, last = 0;
  std::memcpy(&first, locked.pBits, 4);
  std::memcpy(&last, static_cast<const uint8_t*>(locked.pBits) + 31 * size_t(locked.Pitch) + 63 * 4, 4);
  copy->UnlockRect();
  // The first memory row is 64 - 20 - 32 = 12. The last pixel lies 63 columns and 31 rows further
  // on, at (73, 43), so checking both corners pins down offset and extent.
  EXPECT_EQ(Position(10, 12), first);
  EXPECT_EQ(Position(73, 43), last);
  copy->Release();
  // GetSurfaceLevel added a reference, which has to go before the render surface is destroyed or
  // it would keep the texture alive.
  level->Release();
  device.DestroyRenderSurface(color);
}
