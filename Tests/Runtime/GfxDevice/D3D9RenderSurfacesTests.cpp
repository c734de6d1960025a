/*
 * Checks how render surfaces are created, bound, destroyed and resolved on a Direct3D 9 device.
 * Creation is table driven: a capability profile, sometimes adjusted, goes in, and the exact API
 * call, the handle and the texture registered under the id come out. A second table makes the API
 * call fail and looks at the log. The binding tests share a fixture with four surfaces and rely on
 * the recorded calls being emptied by each query, so the expected lists hold only what happened
 * since the previous one.
 */
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/d3d/RenderSurfaceD3D9.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/D3D9DeviceFixture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// The bits are passed to the device as a plain integer, so they have to match the values it tests
// for.
constexpr uint32_t kCubeMap = 1u << 0;
constexpr uint32_t kMipMaps = 1u << 1;
constexpr uint32_t kShadowMap = 1u << 3;
// Compared with the log as text, so it has to follow the wording the device uses.
const char* const kActiveWarning = "RenderTexture warning: Destroying active render texture. Switching to main context.";

std::string Num(uint32_t value)
{
  return std::to_string(value);
}

std::vector<std::string> SurfaceCreations(D3D9DeviceFixture& fixture)
{
  // All four kinds of creation are listed, so a surface made by the wrong call shows up as a
  // mismatch instead of being filtered away.
  return fixture.Calls({"CreateTexture", "CreateCubeTexture", "CreateRenderTarget", "CreateDepthStencilSurface"});
}

// Handles are opaque to callers; behind one lies the record with the texture and surface pointers.
// The handle must not be null where the result is dereferenced.
RenderSurfaceD3D9* Record(RenderSurfaceHandle handle)
{
  return static_cast<RenderSurfaceD3D9*>(handle);
}

// Input and expected outcome of one creation. The two results are separate because a surface can
// be made without an API call (a depth record of format 0), and a call can be made and still fail.
struct SurfaceCase
{
  const char* name;
  const char* profile;
  // May be null, in which case the profile's capabilities are used as they are.
  std::function<void(GraphicsCaps&)> adjustCaps;
  bool color;
  // 0 asks for a surface that is not sampled, for which no texture is registered.
  int32_t textureId;
  int32_t format;  // colour format, or depth format for depth surfaces
  uint32_t flags;
  std::string creation;  // the creation call, without its result; empty for none
  bool made;
};

// GoogleTest finds this by argument lookup and prints the case name on a failure instead of the
// raw bytes of the struct.
void PrintTo(const SurfaceCase& c, std::ostream* os)
{
  *os << c.name;
}

// Has to stand before the table: objects in one source file are initialised in the order of their
// definitions, and the table's strings are built from it.
const std::string kA8R8G8B8 = Num(D3DFMT_A8R8G8B8);

// CreateTexture lists width, height, levels, usage, format and pool; CreateCubeTexture has one
// edge length instead of two sizes. Usage 1 is a render target and 2 a depth-stencil.
// CreateRenderTarget ends in multisample type, quality and lockable, CreateDepthStencilSurface in
// multisample type, quality and discard. A depth texture with neither INTZ nor DF16 still reaches
// the API, with format 0, and fails there, while an unsupported colour format is refused before
// any call.
const SurfaceCase kSurfaceCases[] = {
  // Format 5 is supported by its A4R4G4B4 check, yet renders into A8R8G8B8.
  {"Format5RendersIntoA8R8G8B8", "reference", [](GraphicsCaps& caps) { caps.supportsRenderTextureFormat[5] = true; },
   true, 7, 5, 0, "CreateTexture(64, 32, 1, 1, " + kA8R8G8B8 + ", 0)", true},
  {"CubeOfAHalfFloatFormatIsA8R8G8B8", "reference", nullptr, true, 7, 2, kCubeMap,
   "CreateCubeTexture(64, 1, 1, " + kA8R8G8B8 + ", 0)", true},
  {"MipMappedColourGeneratesItsMips", "reference", nullptr, true, 7, 4, kMipMaps,
   "CreateTexture(64, 32, 1, " + Num(D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP) + ", " + Num(D3DFMT_R5G6B5) + ", 0)",
   true},
  {"UnsampledColourUsesTheNULLFormat", "reference", nullptr, true, 0, 0, 0,
   "CreateRenderTarget(64, 32, " + Num(kD3DFmtNULL) + ", 0, 0, 0)", true},
  {"UnsampledColourWithoutNULLIsA8R8G8B8", "sm2", nullptr, true, 0, 0, 0,
   "CreateRenderTarget(64, 32, " + kA8R8G8B8 + ", 0, 0, 0)", true},
  {"AnUnsupportedColourFormatIsRefused", "reference", nullptr, true, 7, 5, 0, "", false},
  {"DepthTextureUsesINTZ", "reference", nullptr, false, 9, 2, 0,
   "CreateTexture(64, 32, 1, 2, " + Num(kD3DFmtINTZ) + ", 0)", true},
  {"ShadowMapIsD16", "reference", nullptr, false, 9, 2, kShadowMap, "CreateTexture(64, 32, 1, 2, " + Num(D3DFMT_D16) + ", 0)",
   true},
  {"DepthTextureUsesDF16WithoutINTZ", "reference",
   [](GraphicsCaps& caps) {
     // Both flags are changed, since INTZ is preferred as long as it is present.
     caps.d3d.hasINTZ = false;
     caps.d3d.hasDepthFormat16 = true;
   },
   false, 9, 2, 0, "CreateTexture(64, 32, 1, 2, " + Num(kD3DFmtDF16) + ", 0)", true},
  {"DepthTextureFailsWithoutINTZAndDF16", "sm2", nullptr, false, 9, 2, 0, "CreateTexture(64, 32, 1, 2, 0, 0)", false},
  {"Depth16Surface", "reference", nullptr, false, 0, 1, 0,
   "CreateDepthStencilSurface(64, 32, " + Num(D3DFMT_D16) + ", 0, 0, 1)", true},
  {"Depth24SurfaceHasStencil", "reference", nullptr, false, 0, 2, 0,
   "CreateDepthStencilSurface(64, 32, " + Num(D3DFMT_D24S8) + ", 0, 0, 1)", true},
  {"NoDepthMakesARecordWithoutSurface", "reference", nullptr, false, 0, 0, 0, "", true},
};

class D3D9SurfaceCreation : public ::testing::TestWithParam<SurfaceCase>
{
};

TEST_P(D3D9SurfaceCreation, PicksTheFormatOfTheCapsProfile)
{
  const SurfaceCase& c = GetParam();
  D3D9DeviceFixture fixture(c.profile);
  ASSERT_TRUE(fixture.Made());
  // Runs after the device exists and before the creation, so the capabilities must be consulted at
  // the moment a surface is created.
  if (c.adjustCaps)
    c.adjustCaps(GetGraphicsCaps());
  GfxDeviceD3D9& device = fixture.Device();
  LogCapture log;
  RenderSurfaceHandle handle = c.color ? device.CreateRenderColorSurface(TextureID(c.textureId), 64, 32, c.format, c.flags)
                                       : device.CreateRenderDepthSurface(TextureID(c.textureId), 64, 32, c.format, c.flags);
  const std::vector<std::string> calls = SurfaceCreations(fixture);
  if (c.creation.empty())
    EXPECT_EQ(std::vector<std::string>{}, calls);
  else
  {
    ASSERT_EQ(1u, calls.size());
    // The recorded text continues with " -> " and the result, which is cut off here; success is
    // judged by the handle below.
    EXPECT_EQ(c.creation, calls[0].substr(0, calls[0].find(" -> ")));
  }
  EXPECT_EQ(c.made, handle != nullptr);
  // The condition covers the whole "or": a message is expected only where a call was made and
  // failed. A format refused without a call does not log this text.
  EXPECT_EQ(c.made || c.creation.empty() ? 0u : 1u,
            CountMessagesContaining(log.Take(), "RenderTexture creation error: CreateTexture failed"));
  if (handle == nullptr)
    return;
  const bool sampled = c.textureId != 0;
  // For id 0 this also requires that nothing was registered under 0.
  EXPECT_EQ(sampled, device.GetTextures().Find(TextureID(c.textureId)) != nullptr);
  // The one record allowed to hold neither pointer is an unsampled depth surface of format 0.
  EXPECT_EQ(c.color || c.format != 0 || sampled, Record(handle)->surface != nullptr || Record(handle)->texture != nullptr);
  device.DestroyRenderSurface(handle);
  // DestroyRenderSurface takes the handle by reference and clears it, so the caller is not left
  // with a dangling one.
  EXPECT_EQ(nullptr, handle);
  EXPECT_EQ(nullptr, device.GetTextures().Find(TextureID(c.textureId)));
}

INSTANTIATE_TEST_SUITE_P(Cases, D3D9SurfaceCreation, ::testing::ValuesIn(kSurfaceCases),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) { return info.param.name; });

struct CreationFailure
{
  const char* name;
  // A line of the fault script, naming the API call that is to fail.
  const char* rule;
  bool color;
  int32_t textureId;
  uint32_t flags;
  const char* message;
};

void PrintTo(const CreationFailure& c, std::ostream* os)
{
  *os << c.name;
}

const CreationFailure kCreationFailures[] = {
  {"ColourTexture", "fail CreateTexture 1", true, 7, 0, "RenderTexture creation error: CreateTexture failed"},
  {"ColourCube", "fail CreateCubeTexture 1", true, 7, kCubeMap, "RenderTexture creation error: CreateCubeTexture failed"},
  {"ColourSurface", "fail CreateRenderTarget 1", true, 0, 0, "RenderTexture creation error: CreateRenderTarget failed"},
  {"DepthTexture", "fail CreateTexture 1", false, 9, 0, "RenderTexture creation error: CreateTexture failed"},
  {"DepthSurface", "fail CreateDepthStencilSurface 1", false, 0, 0,
   "RenderTexture creation error: CreateDepthStencilSurface failed"},
};

class D3D9SurfaceCreationFailure : public ::testing::TestWithParam<CreationFailure>
{
};

TEST_P(D3D9SurfaceCreationFailure, LogsTheDirect3DTextAndGivesNull)
{
  const CreationFailure& c = GetParam();
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  // Installed once the device has been made, so that the rule meets the creation under test and
  // not the device's own start.
  ASSERT_TRUE(SetD3D9FaultScript(std::string(c.rule) + "\n", nullptr));
  LogCapture log;
  GfxDeviceD3D9& device = fixture.Device();
  // Depth uses format 2, because an unsampled depth surface of format 0 makes no API call and the
  // rule would have nothing to act on.
  RenderSurfaceHandle handle = c.color ? device.CreateRenderColorSurface(TextureID(c.textureId), 64, 32, 0, c.flags)
                                       : device.CreateRenderDepthSurface(TextureID(c.textureId), 64, 32, 2, c.flags);
  EXPECT_EQ(nullptr, handle);
  // The log line ends with the error's own text in brackets, here the one for running out of video
  // memory.
  const std::string expected = std::string(c.message) + " [" + GetD3D9Error(D3DERR_OUTOFVIDEOMEMORY) + "]";
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), expected));
  // A failed creation must not leave an entry behind under the id.
  EXPECT_EQ(nullptr, device.GetTextures().Find(TextureID(c.textureId)));
}

INSTANTIATE_TEST_SUITE_P(Cases, D3D9SurfaceCreationFailure, ::testing::ValuesIn(kCreationFailures),
                         [](const ::testing::TestParamInfo<CreationFailure>& info) { return info.param.name; });

// The reference device with a 64 x 32 colour texture, an unsampled colour
// surface, a 24-bit depth surface and a depth record without surface.
class D3D9RenderTargets : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Fixture.Made());
    m_Color = Device().CreateRenderColorSurface(TextureID(7), 64, 32, 0, 0);
    m_Plain = Device().CreateRenderColorSurface(TextureID(0), 64, 32, 0, 0);
    m_Depth = Device().CreateRenderDepthSurface(TextureID(0), 64, 32, 2, 0);
    m_NoDepth = Device().CreateRenderDepthSurface(TextureID(0), 64, 32, 0, 0);
    ASSERT_TRUE(m_Color != nullptr && m_Plain != nullptr && m_Depth != nullptr && m_NoDepth != nullptr);
    // Drops the calls of the four creations, so each test starts with an empty record.
    m_Fixture.Calls();
  }
  void TearDown() override
  {
    // Handles that a test has already destroyed are null by now, so destroying a null handle has
    // to be harmless. The device is still alive here, as the fixture member outlives TearDown.
    for (RenderSurfaceHandle* handle : {&m_Color, &m_Plain, &m_Depth, &m_NoDepth})
      Device().DestroyRenderSurface(*handle);
  }

  GfxDeviceD3D9& Device() { return m_Fixture.Device(); }
  // The position in the list is the target index and its length the number of targets. The result
  // is true when the binding changed and false when it was already in place.
  bool Bind(std::vector<RenderSurfaceHandle> colors, RenderSurfaceHandle depth)
  {
    return Device().SetRenderTargets(int32_t(colors.size()), colors.data(), depth, 0);
  }
  std::vector<std::string> TargetCalls() { return m_Fixture.Calls({"SetRenderTarget", "SetDepthStencilSurface"}); }

  D3D9DeviceFixture m_Fixture{"reference"};
  RenderSurfaceHandle m_Color = nullptr;
  RenderSurfaceHandle m_Plain = nullptr;
  RenderSurfaceHandle m_Depth = nullptr;
  RenderSurfaceHandle m_NoDepth = nullptr;
};
}

// Binding the same targets again calls nothing; binding nothing binds the
// back buffer, whose records are then not reported as active.
TEST_F(D3D9RenderTargets, BindingTheSameTargetsTwiceMakesNoSecondCall)
{
  EXPECT_TRUE(Bind({m_Color}, m_Depth));
  EXPECT_EQ((std::vector<std::string>{"SetRenderTarget(0, #)", "SetDepthStencilSurface(#)"}), TargetCalls());
  EXPECT_TRUE(m_Fixture.AllCallsSucceeded());
  EXPECT_FALSE(Bind({m_Color}, m_Depth));
  // Unfiltered, so the repeated binding may not make a call of any kind.
  EXPECT_EQ(std::vector<std::string>{}, m_Fixture.Calls());
  EXPECT_EQ(m_Color, Device().GetActiveRenderColorSurface(0));
  EXPECT_EQ(m_Depth, Device().GetActiveRenderDepthSurface());
  // The height follows the bound surface, 32 here, and returns to the back buffer's 480 further
  // down.
  EXPECT_EQ(32, Device().GetCurrentTargetHeight());

  EXPECT_TRUE(Bind({nullptr}, nullptr));
  EXPECT_EQ((std::vector<std::string>{"SetRenderTarget(0, #)", "SetDepthStencilSurface(#)"}), TargetCalls());
  // The back buffer is bound at this point, but the getters answer null for it, just as null was
  // passed to bind it.
  EXPECT_EQ(nullptr, Device().GetActiveRenderColorSurface(0));
  EXPECT_EQ(nullptr, Device().GetActiveRenderDepthSurface());
  EXPECT_EQ(480, Device().GetCurrentTargetHeight());
  EXPECT_FALSE(Bind({nullptr}, nullptr));
  EXPECT_EQ(std::vector<std::string>{}, m_Fixture.Calls());
}

// Destroying a bound surface warns once, however many bindings it has, and
// leaves the back buffer bound; targets past the new count are cleared.
TEST_F(D3D9RenderTargets, DestroyingABoundSurfaceWarnsOnceAndBindsTheBackBuffer)
{
  ASSERT_TRUE(Bind({m_Color, m_Plain}, m_Depth));
  EXPECT_EQ((std::vector<std::string>{"SetRenderTarget(0, #)", "SetRenderTarget(1, #)", "SetDepthStencilSurface(#)"}),
            TargetCalls());
  LogCapture log;
  // The surface is only target 1, yet the whole binding is given up: target 0 and depth go back to
  // the back buffer, and target 1 is set to null because the back buffer uses one target.
  Device().DestroyRenderSurface(m_Plain);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), kActiveWarning));
  EXPECT_EQ((std::vector<std::string>{"SetRenderTarget(0, #)", "SetRenderTarget(1, null)", "SetDepthStencilSurface(#)"}),
            TargetCalls());
  EXPECT_TRUE(m_Fixture.AllCallsSucceeded());
  EXPECT_EQ(nullptr, Device().GetActiveRenderColorSurface(0));
  EXPECT_EQ(nullptr, Device().GetActiveRenderColorSurface(1));

  // No longer bound: no warning.
  Device().DestroyRenderSurface(m_Depth);
  EXPECT_EQ(0u, CountMessagesContaining(log.Take(), kActiveWarning));

  // A depth record without a surface counts as active too, so destroying it gives the same
  // warning.
  ASSERT_TRUE(Bind({m_Color}, m_NoDepth));
  Device().DestroyRenderSurface(m_NoDepth);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), kActiveWarning));
  // The switch to the back buffer unbinds the colour texture but does not destroy it; only its own
  // destruction below removes the entry.
  EXPECT_NE(nullptr, Device().GetTextures().Find(TextureID(7)));
  Device().DestroyRenderSurface(m_Color);
  EXPECT_EQ(nullptr, Device().GetTextures().Find(TextureID(7)));
}

// A depth record without surface unbinds the depth-stencil surface, and a
// clear then leaves depth and stencil alone.
TEST_F(D3D9RenderTargets, ADepthRecordWithoutSurfaceUnbindsTheDepthStencilSurface)
{
  ASSERT_TRUE(Bind({m_Color}, m_NoDepth));
  EXPECT_EQ((std::vector<std::string>{"SetRenderTarget(0, #)", "SetDepthStencilSurface(null)"}), TargetCalls());
  EXPECT_FALSE(Device().GetRenderTargetBinding().depthSurfaceBound);
  const float black[4] = {};
  // All buffers are requested, and only the colour flag may remain, since Direct3D rejects a depth
  // or stencil clear when no such surface is bound. The zeroed array has alpha 0 as well, hence
  // colour 0 in the call.
  Device().Clear(kGfxClearAll, black, 1.0f, 0);
  EXPECT_EQ(std::vector<std::string>{"Clear(0, null, " + Num(D3DCLEAR_TARGET) + ", 0, 1, 0)"},
            m_Fixture.Calls({"Clear"}));
  EXPECT_TRUE(m_Fixture.AllCallsSucceeded());
}

// The depth resolve: on hardware with RESZ one point with the magic point
// size and the depth texture on unit 0; elsewhere nothing.
TEST(D3D9DepthResolve, DrawsOnePointWithTheResolvePointSizeOnRESZHardware)
{
  for (const char* profile : {"ati-resz", "reference"})
  {
    SCOPED_TRACE(profile);
    D3D9DeviceFixture fixture(profile);
    ASSERT_TRUE(fixture.Made());
    GfxDeviceD3D9& device = fixture.Device();
    RenderSurfaceHandle depth = device.CreateRenderDepthSurface(TextureID(9), 64, 32, 2, 0);
    ASSERT_NE(nullptr, depth);
    device.BeginFrame();
    fixture.Calls();
    device.ResolveDepthIntoTexture(depth);
    // State 154 is the point size. The trailing commas tie the filter to that state and to texture
    // unit 0.
    const std::vector<std::string> calls =
      fixture.Calls({"SetRenderState(154,", "SetTexture(0,", "DrawPrimitiveUP"});
    // Order matters: the dummy point is drawn with the depth texture bound, and writing the
    // special point size afterwards is what makes the driver resolve. Written before the draw, it
    // would find no texture prepared.
    if (std::string(profile) == "ati-resz")
      EXPECT_EQ((std::vector<std::string>{"SetRenderState(154, 0)", "SetTexture(0, #)", "DrawPrimitiveUP(1, 1, ptr, 12)",
                                          "SetRenderState(154, " + Num(0x7FA05000) + ")"}),
                calls);
    else
      EXPECT_EQ(std::vector<std::string>{}, calls);
    EXPECT_TRUE(fixture.AllCallsSucceeded());
    device.EndFrame();
    device.DestroyRenderSurface(depth);
  }
}
