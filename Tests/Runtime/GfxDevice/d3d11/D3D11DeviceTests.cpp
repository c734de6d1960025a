// The Direct3D 11 device's creation on the recording stand-in: the log block
// and capabilities per feature level, each failing creation step, the swap
// chain the screen manager asks for, and the state objects, clears and
// matrices that reach the API.

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/ScreenManager.h"
#include "PlatformDependent/Win/DisplayModes.h"
#include "Tests/Runtime/GfxDevice/d3d11/D3D11DeviceFixture.h"

namespace
{
// Has the signature of D3D11CreateDevice so that it can be registered under that name. It fails
// without writing its output pointers, which the caller must not rely on.
HRESULT NoDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, void*, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device**,
                 D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
  return E_FAIL;
}
}

TEST(D3D11Device, LogsItsBlockFromTheAdapterProfileAndIsRendererTwo)
{
  D3D11DeviceFixture fixture("hardware-10-1");
  ASSERT_TRUE(fixture.Made()) << fixture.Log();
  // The log is compared as a whole, so an extra or missing line fails as well. The version line
  // names the feature level, not just the API.
  EXPECT_EQ("Direct3D:\n"
            "    Version:  Direct3D 11.0 [level 10.1 TODO.dll]\n"
            "    Renderer: Brimo Reference Adapter 10.1\n"
            "    Vendor:   ATI\n"
            "    VRAM:     512 MB\n",
            fixture.Log());
  GfxDevice& device = GetGfxDevice();
  EXPECT_EQ(kGfxRendererD3D11, device.GetRenderer());
  EXPECT_FALSE(device.UsesOpenGLTextureCoords());
  EXPECT_FALSE(device.UsesHalfTexelOffset());
  EXPECT_EQ(-1, device.GetMaxBufferedFrames());
  // The native pointer is the ID3D11Device itself, not the engine's wrapper around it.
  EXPECT_EQ(static_cast<void*>(GetD3D11Device()), device.GetNativeDevicePointer());
  EXPECT_EQ("TODO.dll", GetGraphicsCaps().driverVersionString);
  // The device never hands out pixels it does not have.
  uint8_t pixels[4] = {};
  EXPECT_FALSE(device.CaptureScreenshot(0, 0, 1, 1, pixels));
  // Stencil states come back as null, while texture combiners give a non-null handle even for zero
  // and null arguments.
  EXPECT_EQ(nullptr, device.CreateStencilState(GfxStencilState()));
  EXPECT_NE(nullptr, device.CreateTextureCombiners(0, nullptr, nullptr, false, false));
}

// The factory for renderer 2 is this device; -force-d3d11 reaches it.
TEST(D3D11Device, IsWhatTheFactoryMakesForRendererTwo)
{
  // The loader is filled by hand because the fixture calls the Direct3D 11 creation function
  // directly and would bypass the factory tested here.
  FakeModuleLoader loader;
  loader.AddEntry("d3d11.dll", "D3D11CreateDevice", reinterpret_cast<void*>(&D3D11CreateDevice));
  // Creation prints its log block; it is captured here and dropped, since another test checks the
  // text.
  testing::internal::CaptureStdout();
  GfxDevice* device = CreateRealGfxDevice(kGfxRendererD3D11, false);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(kGfxRendererD3D11, device->GetRenderer());
  // DestroyGfxDevice acts on the installed device, so the new one has to be installed before it
  // can be torn down.
  SetGfxDevice(device);
  DestroyGfxDevice();
  EXPECT_EQ(nullptr, GetD3D11Device());
}

// Each step that can fail logs its own line and leaves no device behind.
TEST(D3D11Device, EachFailingCreationStepEndsInNoDevice)
{
  struct Case
  {
    const char* entry;    // null: no library; "": library without the entry; "none"; "real"
    const char* failing;  // the stand-in entry point made to fail
    const char* line;
  } cases[] = {
    {nullptr, "", "d3d: no D3D11 installed\n"},
    {"", "", "d3d: D3D11CreateDevice not found\n"},
    {"none", "", "d3d: no d3d11 available\n"},
    {"real", "D3D11CreateDevice", "d3d: no d3d11 available\n"},
    {"real", "QueryInterface", "d3d: no d3d11 available\n"},
    {"real", "GetAdapter", "d3d: no d3d11 available\n"},
    {"real", "GetParent", "d3d: no d3d11 available\n"},
  };
  // The last four cases share one log line and differ in the call that fails, so the trace names
  // both.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.line) + c.failing);
    FakeModuleLoader loader;
    // Makes the library known without giving it an entry point. With a null entry the loader stays
    // empty, so the load itself fails; the later two conditions add the entry on top.
    if (c.entry != nullptr)
      loader.Handle("d3d11.dll");
    if (c.entry != nullptr && std::string(c.entry) == "none")
      loader.AddEntry("d3d11.dll", "D3D11CreateDevice", reinterpret_cast<void*>(&NoDevice));
    if (c.entry != nullptr && std::string(c.entry) == "real")
      loader.AddEntry("d3d11.dll", "D3D11CreateDevice", reinterpret_cast<void*>(&D3D11CreateDevice));
    // Set just before creation and reset right after it, because the setting is not tied to this
    // loop pass and would reach the next case.
    SetD3D11FailingCall(c.failing);
    testing::internal::CaptureStdout();
    GfxDevice* device = CreateRealGfxDevice(kGfxRendererD3D11, false);
    const std::string log = testing::internal::GetCapturedStdout();
    SetD3D11FailingCall("");
    EXPECT_EQ(nullptr, device);
    EXPECT_EQ(c.line, log);
    // In the QueryInterface, GetAdapter and GetParent cases D3D11CreateDevice itself has already
    // succeeded, so the device and context it made must be given up again before creation returns
    // null.
    EXPECT_EQ(nullptr, GetD3D11Device());
    EXPECT_EQ(nullptr, GetD3D11DeviceContext());
  }
}

TEST(D3D11Device, FeatureLevelsGiveTheirLimitsAndShaderLevels)
{
  struct Case
  {
    const char* profile;
    const char* version;
    int32_t textureSize;
    int32_t aniso;
    int32_t shaderCaps;
  } cases[] = {
    {"hardware-9-1", "Direct3D 11.0 [level 9.1 TODO.dll]", 2048, 2, 20},
    {"hardware-9-2", "Direct3D 11.0 [level 9.2 TODO.dll]", 2048, 16, 20},
    {"hardware-9-3", "Direct3D 11.0 [level 9.3 TODO.dll]", 4096, 16, 30},
    {"hardware-10-0", "Direct3D 11.0 [level 10.0 TODO.dll]", 8192, 16, 30},
    {"hardware-10-1", "Direct3D 11.0 [level 10.1 TODO.dll]", 8192, 16, 30},
    {"hardware-11-0", "Direct3D 11.0 [level 11.0 TODO.dll]", 16384, 16, 30},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.profile);
    // The limits are filled in when the device is made, so no swap chain is needed.
    D3D11DeviceFixture fixture(c.profile, false);
    ASSERT_TRUE(fixture.Made());
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(c.version, caps.fixedVersionString);
    // The texture limit also applies to render textures: level 9.3 gives 4096 for both.
    EXPECT_EQ(c.textureSize, caps.maxTextureSize);
    EXPECT_EQ(c.textureSize, caps.maxRenderTextureSize);
    EXPECT_EQ(c.aniso, caps.maxAnisoLevel);
    EXPECT_EQ(c.shaderCaps, caps.shaderCaps);
    // Texture units and cube map size are expected to be the same at all six levels.
    EXPECT_EQ(8, caps.maxTexUnits);
    EXPECT_EQ(2048, caps.maxCubeMapSize);
  }
  // A level outside the table reads like 9.1.
  EXPECT_EQ(2048, GetD3D11FeatureLevelCaps(0x1234).maxTextureSize);
  // 0xC000 is above level 11.0, which is 0xB000, yet it gets the lowest shader level and not the
  // highest.
  EXPECT_EQ(20, GetD3D11FeatureLevelCaps(0xC000).shaderCaps);
}

TEST(D3D11Device, CapabilitiesFromTheAdapterDescription)
{
  DXGI_ADAPTER_DESC adapter = {};
  // The last character is a surrogate pair, two UTF-16 units that become one four-byte UTF-8
  // sequence; the accented letter becomes two bytes. Copying sizeof(name) bytes brings the
  // terminator along.
  const char16_t name[] = u"Karte \u00e9 \U0001F600";
  std::memcpy(adapter.Description, name, sizeof(name));
  adapter.VendorId = 0x1234;
  // Three megabytes and five bytes must read as exactly 3, so the remainder is dropped. A float
  // could hold the small fraction, and the comparison would notice it.
  adapter.DedicatedVideoMemory = (size_t(3) << 20) + 5;
  GraphicsCaps caps;
  FillD3D11Caps(caps, D3D_FEATURE_LEVEL_10_0, adapter);
  EXPECT_EQ("Karte \xc3\xa9 \xf0\x9f\x98\x80", caps.rendererString);
  // An unlisted vendor is shown by its id in hexadecimal without a prefix; in decimal it would
  // read 4660.
  EXPECT_EQ("Unknown (ID=1234)", caps.vendorString);
  EXPECT_EQ(3.0f, caps.videoMemoryMB);
  EXPECT_FALSE(caps.hasFixedFunction);
  EXPECT_TRUE(caps.hasVertexPrograms && caps.hasFragmentPrograms && caps.hasS3TCCompression && caps.hasMultiTexture);
  EXPECT_FALSE(caps.hasBlendOps || caps.hasVertexTextures || caps.hasTimerQuery);
  EXPECT_TRUE(caps.supportsRenderTextureFormat[0] && caps.supportsRenderTextureFormat[2]);
  EXPECT_FALSE(caps.supportsRenderTextureFormat[3] || caps.supportsRenderTextureFormat[8] ||
               caps.supportsRenderTextureFormat[10]);
  EXPECT_EQ(2, caps.npot);
  EXPECT_TRUE(caps.hasStencilInDepthTexture && caps.needsToSwizzleVertexColors && caps.decodesRGBMInFixedFunction);
  EXPECT_FALSE(caps.hasSRGBReadWrite);
}

// Descriptions come from the driver: the conversion stops at an unpaired
// surrogate and never reads past the array when no NUL ends it.
TEST(D3D11Device, AdapterDescriptionsConvertCheckedAndBounded)
{
  // 0xD800 must be followed by a unit from 0xDC00 to 0xDFFF. An X follows, so the text ends at GP
  // and the X is lost too.
  const char16_t unpaired[] = {u'G', u'P', 0xD800, u'X', 0};
  EXPECT_EQ("GP", ConvertD3D11AdapterDescription(unpaired, 5));
  const char16_t full[3] = {u'a', u'b', u'c'};
  // The array is one unit longer than the given length, so reading too far would show up as a c in
  // the result.
  EXPECT_EQ("ab", ConvertD3D11AdapterDescription(full, 2));
  std::u16string wide(1000, u'\u20ac');  // three bytes each: cut at 1023 bytes, whole characters only
  // 341 characters of three bytes make 1023; the other 659 are dropped.
  EXPECT_EQ(1023u, ConvertD3D11AdapterDescription(wide.c_str(), wide.size()).size());
  EXPECT_EQ("", ConvertD3D11AdapterDescription(nullptr, 4));
}

TEST(D3D11Device, SwapChainThroughTheScreenManagersEntry)
{
  D3D11DeviceFixture fixture;
  ASSERT_TRUE(fixture.Made());
  // The hook is a function pointer, so it is checked before the call below goes through it.
  ASSERT_NE(nullptr, GetScreenGfxHooks().switchD3D11);
  FrameBufferFigures figures;
  // Starts the figures at a value that is never expected, so that the 0 for samples proves it was
  // written.
  figures.colorBytes = figures.frontBytes = figures.depthBytes = figures.samples = -1;
  ASSERT_TRUE(GetScreenGfxHooks().switchD3D11(D3D11TestWindow(), 320, 200, 60, true, 1, 4, figures));
  EXPECT_EQ(4, figures.colorBytes);
  EXPECT_EQ(4, figures.frontBytes);
  EXPECT_EQ(4, figures.depthBytes);
  EXPECT_EQ(0, figures.samples);
  // The first chain's targets are unbound before the new ones are made.
  EXPECT_EQ((std::vector<std::string>{
              "OMSetRenderTargets(0, null)",
              "CreateSwapChain(#, 320, 200, 60, 1, 28, 1, 1, 0, 0)",
              "GetBuffer(0)",
              "CreateRenderTargetView(#) -> #",
              "CreateTexture2D(320, 200, 1, 1, 45, 1, 0, 64) -> #",
              "CreateDepthStencilView(#) -> #",
              "OMSetRenderTargets(1, #, #)",
            }),
            fixture.Calls());

  // The comparison above also emptied the call record, so the five calls counted below begin with
  // the first clear.
  GfxDevice& device = GetGfxDevice();
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // Clearing everything takes two API calls, one for the colour target and one for depth and
  // stencil together. With the two single clears and the present that makes five.
  device.Clear(kGfxClearAll, color, 1.0f, 7);
  device.Clear(kGfxClearDepth, color, 0.5f, 0);
  device.Clear(kGfxClearStencil, color, 0.5f, 3);
  device.PresentFrame();
  const std::vector<std::string> calls = fixture.Calls();
  ASSERT_EQ(5u, calls.size());
  // Matches the start of the call only, so whatever follows the alpha value is left open.
  EXPECT_EQ(0u, calls[0].rfind("ClearRenderTargetView(#, 0.25, 0.5, 0.75, 1", 0)) << calls[0];
  // The flags are 1 for depth and 2 for stencil, so 3 clears both; the next two calls carry one
  // flag each.
  EXPECT_EQ("ClearDepthStencilView(#, 3, 1, 7)", calls[1]);
  EXPECT_EQ("ClearDepthStencilView(#, 1, 0.5, 0)", calls[2]);
  EXPECT_EQ("ClearDepthStencilView(#, 2, 0.5, 3)", calls[3]);
  EXPECT_EQ("Present(0, 0)", calls[4]);
}

// Each description is made into an API object once; the tables map the
// engine's blend factors, compare functions and cull modes.
TEST(D3D11Device, StateObjectsAreMadeOncePerDescription)
{
  D3D11DeviceFixture fixture;
  ASSERT_TRUE(fixture.Made());
  GfxDevice& device = GetGfxDevice();

  GfxBlendState alpha;
  alpha.srcBlend = kBlendSrcAlpha;
  alpha.dstBlend = kBlendOneMinusSrcAlpha;
  // The API counts red as 1 and alpha as 8, so red and alpha together are 9 on both sides.
  alpha.renderTargetWriteMask = 8 | 1;  // red and alpha
  const DeviceBlendState* first = device.CreateBlendState(alpha);
  // An equal description must return the same pointer. The list below has four calls for five
  // requests, which shows that this one made no new object.
  EXPECT_EQ(first, device.CreateBlendState(alpha));
  GfxBlendState colors;
  // Direct3D 11 does not accept colour factors in the alpha slots. Destination colour therefore
  // stays 9 and 10 for colour but turns into the destination alpha factors 7 and 8 for alpha.
  colors.srcBlend = kBlendDstColor;
  colors.dstBlend = kBlendOneMinusDstColor;
  colors.renderTargetWriteMask = 4 | 2;  // green and blue
  device.CreateBlendState(colors);
  device.CreateBlendState(GfxBlendState());
  GfxBlendState outOfRange;
  // Factors outside the table read as one and zero, the same as the default state's. Blending
  // stays switched on here and is off in the default, so the two make separate objects.
  outOfRange.srcBlend = 99;
  outOfRange.dstBlend = -3;
  device.CreateBlendState(outOfRange);
  EXPECT_EQ((std::vector<std::string>{
              "CreateBlendState(1, 5, 6, 1, 5, 6, 1, 9) -> #",
              "CreateBlendState(1, 9, 10, 1, 7, 8, 1, 6) -> #",
              "CreateBlendState(0, 2, 1, 1, 2, 1, 1, 15) -> #",
              "CreateBlendState(1, 2, 1, 1, 2, 1, 1, 15) -> #",
            }),
            fixture.Calls());

  // Engine values 1 to 8 match the API's numbers. Both 0 and 9, which lies past the table, become
  // 8, the function that always passes.
  const D3D11_COMPARISON_FUNC expected[] = {8, 1, 2, 3, 4, 5, 6, 7, 8, 8};
  for (int32_t func = 0; func <= 9; ++func)
  {
    GfxDepthState depth;
    // Even functions write depth and odd ones do not, so both settings pass through the loop.
    depth.depthWrite = func % 2 == 0;
    depth.depthFunc = func;
    const DeviceDepthState* made = device.CreateDepthState(depth);
    EXPECT_EQ(made, device.CreateDepthState(depth));
    EXPECT_EQ("CreateDepthStencilState(1, " + std::to_string(func % 2 == 0 ? 1 : 0) + ", " +
                std::to_string(expected[func]) + ", 0) -> #",
              fixture.Calls("CreateDepthStencilState").at(0));
    // Reading the creation call above emptied the record, so this set call is the first one found
    // next. Its 255 is the stencil reference.
    device.SetDepthState(made);
    EXPECT_EQ("OMSetDepthStencilState(#, 255)", fixture.Calls().at(0));
  }

  // The API numbers its cull modes from 1, so each engine mode moves up by one.
  const D3D11_CULL_MODE cull[] = {1, 2, 3};
  for (int32_t mode = 0; mode < 3; ++mode)
  {
    GfxRasterState raster;
    raster.cullMode = mode;
    raster.depthBias = -2;
    raster.slopeScaledDepthBias = 1.5f;
    // The two calls may run in either order, but they must give one pointer and leave a single
    // creation call in the record.
    EXPECT_EQ(device.CreateRasterState(raster), device.CreateRasterState(raster));
    EXPECT_EQ((std::vector<std::string>{"CreateRasterizerState(3, " + std::to_string(cull[mode]) +
                                        ", 0, -2, 1.5, 0) -> #"}),
              fixture.Calls());
  }
}

TEST(D3D11Device, MatricesAndViewport)
{
  D3D11DeviceFixture fixture;
  ASSERT_TRUE(fixture.Made());
  GfxDevice& device = GetGfxDevice();
  Matrix4x4f world, view, projection;
  world.SetIdentity();
  // Elements 12 to 14 hold the translation, so this moves by 5 in x and the view below by 2 in y.
  world.m_Data[12] = 5.0f;
  view.SetIdentity();
  view.m_Data[13] = 2.0f;
  projection.SetIdentity();
  // Sets the world before the view on purpose, to show that it gets lost; it is set again before
  // the product is read.
  device.SetWorldMatrix(world.GetPtr());
  device.SetViewMatrix(view.GetPtr());
  // The view resets the world.
  EXPECT_EQ(0.0f, device.GetWorldMatrix()[12]);
  device.SetWorldMatrix(world.GetPtr());
  float worldView[16];
  device.GetWorldViewMatrix(worldView);
  // The product carries both moves: 5 in x from the world and 2 in y from the view.
  EXPECT_EQ(5.0f, worldView[12]);
  EXPECT_EQ(2.0f, worldView[13]);
  device.SetProjectionMatrix(projection.GetPtr(), false);
  // Clip depth 0..w: the third row becomes half the third plus half the fourth.
  EXPECT_EQ(1.0f, device.GetProjectionMatrix()[10]);
  // For the identity, element 10 is 0.5 * 1 + 0.5 * 0 and element 14 is 0.5 * 0 + 0.5 * 1. Depth
  // -1 thus maps to 0 and depth 1 stays 1, while GetProjectionMatrix still returns the matrix as
  // it was set.
  EXPECT_EQ(0.5f, device.GetDeviceProjectionMatrix()[10]);
  EXPECT_EQ(0.5f, device.GetDeviceProjectionMatrix()[14]);

  device.SetViewport(0, 0, 64, 32);
  int32_t port[4];
  device.GetViewport(port);
  EXPECT_EQ(64, port[2]);
  // The viewport is the only call recorded since set-up: setting matrices reaches no API call by
  // itself. The last two numbers are the depth range.
  EXPECT_EQ((std::vector<std::string>{"RSSetViewports(1, 0, 0, 64, 32, 0, 1)"}), fixture.Calls());

  device.InvalidateState();
  EXPECT_EQ(0.0f, device.GetWorldMatrix()[12]);
  // After an invalidation the device projection is a plain identity, not the converted one, which
  // would have 0.5 here.
  EXPECT_EQ(1.0f, device.GetDeviceProjectionMatrix()[10]);
  EXPECT_EQ(-1, device.GetFogParams().mode);
  EXPECT_EQ(-1.0f, device.GetFogParams().density);
}
