/*
 * Checks the exact Direct3D calls that the device sends, using a fixture that records them.
 * Reading the record also empties it, so a test reads it once to drop set-up calls, acts, and
 * reads it again for the result. The table of cases covers the state mirror, which skips values
 * the device already has; later tests cover shared state objects, batched shader constants,
 * clears, frame pacing and shader programs. Where call text is not enough, values are read back
 * from the reference device.
 */
#include <gtest/gtest.h>
#include <bit>
#include <functional>
#include <string>
#include <vector>
#include "External/glazekit/Library/SubProgram.h"
#include "Platform/Direct3D9/D3D9Reference.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Tests/Support/D3D9DeviceFixture.h"

namespace
{
// Colour and alpha get the same factors, so the expected calls show separate alpha blending
// switched off. With the default argument the alpha test stays off too.
GfxBlendState AlphaBlended(int32_t alphaTest = kFuncDisabled)
{
  GfxBlendState state;
  state.srcBlend = state.srcBlendAlpha = kBlendSrcAlpha;
  state.dstBlend = state.dstBlendAlpha = kBlendOneMinusSrcAlpha;
  state.alphaTest = alphaTest;
  return state;
}

// The bias is in whole engine units; the device scales it before sending. A bias of 1 is expected
// as the float 1.44e-6.
GfxRasterState Raster(int32_t cull, int32_t bias = 0)
{
  GfxRasterState state;
  state.cullMode = cull;
  state.depthBias = bias;
  return state;
}

// One row of the table: two steps on the same device and the calls that the second step alone may
// cause.
struct MirrorCase
{
  const char* name;
  // Brings the mirror to a known state; its calls are thrown away.
  std::function<void(GfxDeviceD3D9&, D3D9DeviceFixture&)> setUp;
  std::function<void(GfxDeviceD3D9&, D3D9DeviceFixture&)> act;
  // The complete list in sending order, so an extra call fails as surely as a missing one. An
  // empty list means that nothing may be sent.
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const MirrorCase& c, std::ostream* os)
{
  *os << c.name;
}

class D3D9StateMirror : public ::testing::TestWithParam<MirrorCase>
{
};

// Each case: what the device sends for the second step, given the first.
const MirrorCase kMirrorCases[] = {
  {"RepeatedBlendStateSendsNothing",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetBlendState(d.CreateBlendState(AlphaBlended()), 0.0f); },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetBlendState(d.CreateBlendState(AlphaBlended()), 0.0f); },
   {}},
  {"ChangedAlphaReferenceResendsOnlyTheAlphaTest",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) {
     d.SetBlendState(d.CreateBlendState(AlphaBlended(kFuncGreater)), 0.25f);
   },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) {
     // The reference is scaled to a byte and cut, not rounded: 0.5 x 255 = 127.5 gives 127. Enable
     // flag and function go out with it although neither changed, but the blend factors do not.
     d.SetBlendState(d.CreateBlendState(AlphaBlended(kFuncGreater)), 0.5f);
   },
   {RS(D3DRS_ALPHATESTENABLE, 1), RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER), RS(D3DRS_ALPHAREF, 127)}},
  {"OneZeroTurnsBlendingOff",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetBlendState(d.CreateBlendState(AlphaBlended()), 0.0f); },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetBlendState(d.CreateBlendState(GfxBlendState()), 0.0f); },
   {RS(D3DRS_ALPHABLENDENABLE, 0)}},
  {"SrcAlphaBlendingSetsTheFactorsOnceAndTurnsBlendingOn",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetBlendState(d.CreateBlendState(GfxBlendState()), 0.0f); },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetBlendState(d.CreateBlendState(AlphaBlended()), 0.0f); },
   // The reference adapter has no blend operations: none are sent.
   {RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
    RS(D3DRS_SEPARATEALPHABLENDENABLE, 0), RS(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA),
    RS(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA), RS(D3DRS_ALPHABLENDENABLE, 1)}},
  {"DepthOnlyTargetWritesNoColour",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) {
     // Sends the state with colour writes on first. The second step sets the very same state, so
     // the one call it causes is due to the target alone.
     d.SetBlendState(d.CreateBlendState(GfxBlendState()), 0.0f);
     // A colour target without colour storage, as a depth-only render texture binds.
     static RenderSurfaceD3D9 depthOnly;
     // The surface is static because the device still refers to it in the second step, after this
     // function has returned.
     RenderSurfaceHandle color = &depthOnly;
     d.SetRenderTargets(1, &color, nullptr, 0);
   },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetBlendState(d.CreateBlendState(GfxBlendState()), 0.0f); },
   {RS(D3DRS_COLORWRITEENABLE, 0)}},
  {"InvertedProjectionSwapsTheWinding",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetRasterState(d.CreateRasterState(Raster(kCullBack))); },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetInvertProjectionMatrix(true); },
   // The flipped projection goes out at once.
   {RS(D3DRS_CULLMODE, D3DCULL_CW), "SetTransform(3, ptr)"}},
  {"NegativeScaleAndRevertedBackfacesCancel",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetRasterState(d.CreateRasterState(Raster(kCullFront))); },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) {
     // Culling front faces starts as clockwise. The negative scale turns it to counter-clockwise
     // and the reverted backfaces turn it back, each sent at once, so two calls appear although
     // the end state equals the first.
     d.SetNormalizationBackface(0, true);
     d.SetRevertBackfacing(true);
   },
   {RS(D3DRS_CULLMODE, D3DCULL_CCW), RS(D3DRS_CULLMODE, D3DCULL_CW)}},
  {"DepthBiasIsScaledWithTheCapability",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetRasterState(d.CreateRasterState(Raster(kCullOff))); },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetRasterState(d.CreateRasterState(Raster(kCullOff, 1))); },
   {RS(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(1.0f * 1.44e-6f)), RS(D3DRS_SLOPESCALEDEPTHBIAS, 0)}},
  {"InvalidatedTextureUnitBindsAgain",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture& f) {
     // The first bind makes the unit hold texture 7 and the second is a repeat. Only the
     // invalidation makes the unit's content unknown, so that the same bind in the second step has
     // to be sent again in full.
     d.SetTexture(0, f.AddTexture(7), kTexDim2D);
     d.SetTexture(0, TextureID(7), kTexDim2D);
     d.InvalidateState();
   },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) { d.SetTexture(0, TextureID(7), kTexDim2D); },
   // Every bind sends the record's sampling: clamp, point, no mips, no sRGB.
   {"SetTexture(0, #", "SetSamplerState(0, 1, 3)", "SetSamplerState(0, 2, 3)", "SetSamplerState(0, 3, 3)",
    "SetSamplerState(0, 6, 1)", "SetSamplerState(0, 5, 1)", "SetSamplerState(0, 7, 0)", "SetSamplerState(0, 10, 1)",
    "SetSamplerState(0, 11, 0)"}},
  {"UnknownTextureBindsNothing",
   [](GfxDeviceD3D9&, D3D9DeviceFixture&) {},
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) {
     // An id that was never added is ignored on a valid unit. The next two lines try the units
     // just outside the range, -1 and the count itself, which must not index the unit table.
     d.SetTexture(0, TextureID(99), kTexDim2D);
     d.SetTexture(-1, TextureID(99), kTexDim2D);
     d.SetTexture(kD3D9TextureUnitCount, TextureID(99), kTexDim2D);
   },
   {}},
  {"InvalidationResendsANonAddBlendOperation",
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) {
     // Without this capability no blend operation would be sent at all, as the source-alpha case
     // above shows.
     GetGraphicsCaps().hasBlendOps = true;
     GfxBlendState subtract = AlphaBlended();
     subtract.blendOp = subtract.blendOpAlpha = kBlendOpSub;
     d.SetBlendState(d.CreateBlendState(subtract), 0.0f);
     // Makes all mirrored values unknown. The same description then sends colour mask, factors,
     // both operations (2 is subtract), the blend switch and the alpha-test switch, where a plain
     // repeat sends nothing.
     d.InvalidateState();
   },
   [](GfxDeviceD3D9& d, D3D9DeviceFixture&) {
     GfxBlendState subtract = AlphaBlended();
     subtract.blendOp = subtract.blendOpAlpha = kBlendOpSub;
     d.SetBlendState(d.CreateBlendState(subtract), 0.0f);
   },
   {RS(D3DRS_COLORWRITEENABLE, 15), RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
    RS(D3DRS_BLENDOP, 2), RS(D3DRS_SEPARATEALPHABLENDENABLE, 0), RS(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA),
    RS(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA), RS(D3DRS_BLENDOPALPHA, 2), RS(D3DRS_ALPHABLENDENABLE, 1),
    RS(D3DRS_ALPHATESTENABLE, 0)}},
};
}

TEST_P(D3D9StateMirror, SendsOnlyWhatChanged)
{
  // Each case gets its own device, so no mirrored state passes from one case to the next.
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  GetParam().setUp(device, fixture);
  // Empties the record, leaving only calls of the second step to compare.
  fixture.Calls();
  GetParam().act(device, fixture);
  const std::vector<std::string> calls = fixture.Calls();
  const std::vector<std::string>& expected = GetParam().expected;
  // Fatal on purpose: the loop indexes both lists with one counter and would run past the shorter
  // one. Entries with '#' are compared as a prefix, since object ids differ between runs.
  ASSERT_EQ(expected.size(), calls.size()) << testing::PrintToString(calls);
  // An entry ending in '#' stands for any object id.
  for (size_t i = 0; i < calls.size(); ++i)
    if (!expected[i].empty() && expected[i].back() == '#')
      EXPECT_EQ(0u, calls[i].rfind(expected[i], 0)) << calls[i];
    else
      EXPECT_EQ(expected[i], calls[i]);
}

// The case name becomes part of the test name, so it must be unique in the table and use only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, D3D9StateMirror, ::testing::ValuesIn(kMirrorCases),
                         [](const ::testing::TestParamInfo<MirrorCase>& info) { return info.param.name; });

// Without the depth-bias capability the bias is remembered but not sent.
TEST(D3D9StateMirrorCaps, DepthBiasNeedsTheCapability)
{
  D3D9DeviceFixture fixture("fixed-function");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  // The same bias of 1 that causes a call on the reference profile.
  device.SetRasterState(device.CreateRasterState(Raster(kCullOff, 1)));
  for (const std::string& call : fixture.Calls())
  {
    EXPECT_EQ(std::string::npos, call.find(", " + std::to_string(D3DRS_DEPTHBIAS) + ",")) << call;
    // Direct3D takes the bias as the bits of a float stored in a DWORD, which is what the cast
    // builds; a plain conversion of 1.44e-6 would give 0.
    EXPECT_NE(RS(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(1.44e-6f)), call);
  }
}

// Equal descriptions share one object; the object carries the Direct3D values.
TEST(D3D9StateObjects, EqualDescriptionsGiveOneObjectWithDerivedValues)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  GfxBlendState redOnly;
  // Despite the variable's name the mask keeps alpha as well: 8 + 1 = 9, which is also red (1)
  // plus alpha (8) in Direct3D.
  redOnly.renderTargetWriteMask = 8 | 1;
  // State objects are compared by address, so creating the same description twice must return the
  // stored object and not a copy.
  EXPECT_EQ(device.CreateBlendState(redOnly), device.CreateBlendState(redOnly));
  EXPECT_NE(device.CreateBlendState(redOnly), device.CreateBlendState(GfxBlendState()));
  device.SetBlendState(device.CreateBlendState(redOnly), 0.0f);
  // Using at() makes an empty record throw instead of reading past its end. Only the first call
  // matters here.
  EXPECT_EQ(RS(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA), fixture.Calls().at(0));

  GfxStencilState stencil;
  // Front and back differ, so two-sided mode has to be on. Fields not set here show up below as
  // their defaults: KEEP for the operations and 255 for both masks.
  stencil.stencilEnable = true;
  stencil.stencilFuncFront = kFuncEqual;
  stencil.stencilPassOpFront = kStencilOpReplace;
  // The wrapping decrement maps to D3DSTENCILOP_DECR; the clamping one in Direct3D is DECRSAT.
  stencil.stencilFailOpBack = kStencilOpDecrWrap;
  stencil.stencilFuncBack = 42;  // from a damaged asset: the neutral ALWAYS
  // The reference value 3 is not part of the description. It is passed with each set and goes out
  // last.
  device.SetStencilState(device.CreateStencilState(stencil), 3);
  EXPECT_EQ((std::vector<std::string>{RS(D3DRS_STENCILENABLE, 1), RS(D3DRS_TWOSIDEDSTENCILMODE, 1),
                                      RS(D3DRS_STENCILMASK, 255), RS(D3DRS_STENCILWRITEMASK, 255),
                                      RS(D3DRS_STENCILFUNC, D3DCMP_EQUAL), RS(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP),
                                      RS(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP),
                                      RS(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE),
                                      RS(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS),
                                      RS(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_DECR),
                                      RS(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP),
                                      RS(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP), RS(D3DRS_STENCILREF, 3)}),
            fixture.Calls());
  // Equal description and equal reference: the same object comes back and the mirror sends
  // nothing.
  device.SetStencilState(device.CreateStencilState(stencil), 3);
  EXPECT_TRUE(fixture.Calls().empty());
}

// Registers 5 and 6 written apart go up as one range; a rewrite before the
// commit only replaces the value; the same value after it is skipped; a
// range past register 256 is refused and writes nothing.
TEST(ShaderConstantCacheD3D9, BatchesAdjacentRegistersAndRefusesRangesPastTheEnd)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  ShaderConstantCacheD3D9& cache = fixture.Device().GetVertexConstants();
  const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 10, 11, 12};
  // Registers 5 and 6 touch, so they join into one range. The second write to 5 lands in the
  // queued data, and the count stays at 1.
  EXPECT_TRUE(cache.SetConstants(5, a, 1));
  EXPECT_TRUE(cache.SetConstants(6, b, 1));
  EXPECT_TRUE(cache.SetConstants(5, c, 1));
  EXPECT_EQ(1u, cache.GetQueuedRangeCount());
  cache.CommitVertexConstants(GetD3DDevice());
  EXPECT_EQ(std::vector<std::string>{"SetVertexShaderConstantF(5, ptr, 2)"}, fixture.Calls());
  // Eight floats for two registers: the first must be 9, from the later write to register 5, and
  // the last 8, from register 6.
  float uploaded[8];
  GetD3DDevice()->GetVertexShaderConstantF(5, uploaded, 2);
  EXPECT_EQ(9.0f, uploaded[0]);
  EXPECT_EQ(8.0f, uploaded[7]);
  fixture.Calls();

  // Register 6 already holds these numbers on the device. The call still succeeds, since true
  // means accepted and not queued.
  EXPECT_TRUE(cache.SetConstants(6, b, 1));
  EXPECT_EQ(0u, cache.GetQueuedRangeCount());

  const float block[8] = {};
  // There are 256 registers, 0 to 255. 255 + 2 = 257 passes the end, while 254 + 2 = 256 below
  // just fits. A negative start and a count of zero are refused as well.
  EXPECT_FALSE(cache.SetConstants(255, block, 2));
  EXPECT_FALSE(cache.SetConstants(-1, block, 1));
  EXPECT_FALSE(cache.SetConstants(0, block, 0));
  EXPECT_TRUE(cache.SetConstants(254, block, 2));
  // One range, the accepted one; the three refused writes left nothing in the queue.
  EXPECT_EQ(1u, cache.GetQueuedRangeCount());
  cache.CommitVertexConstants(GetD3DDevice());
  EXPECT_EQ(std::vector<std::string>{"SetVertexShaderConstantF(254, ptr, 2)"}, fixture.Calls());
}

// After invalidation the values are unknown: the same value goes up again.
TEST(ShaderConstantCacheD3D9, InvalidationForgetsKnownValues)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  const float a[4] = {1, 2, 3, 4};
  // The cache is written directly and the draw preparation commits it. Two rounds with the same
  // value must give one upload in total.
  device.GetPixelConstants().SetConstants(3, a, 1);
  device.BeforeDrawCall(false);
  device.GetPixelConstants().SetConstants(3, a, 1);
  device.BeforeDrawCall(false);
  EXPECT_EQ(std::vector<std::string>{"SetPixelShaderConstantF(3, ptr, 1)"}, fixture.Calls({"SetPixelShaderConstantF"}));
  device.InvalidateState();
  // Drops whatever the invalidation itself sent before the third round starts.
  fixture.Calls();
  device.GetPixelConstants().SetConstants(3, a, 1);
  device.BeforeDrawCall(false);
  EXPECT_EQ(std::vector<std::string>{"SetPixelShaderConstantF(3, ptr, 1)"}, fixture.Calls({"SetPixelShaderConstantF"}));
}

namespace
{
// Keeps only the clear calls, in order, since changing targets records other calls between them.
std::vector<std::string> ClearCalls(const std::vector<std::string>& calls)
{
  std::vector<std::string> clears;
  for (const std::string& call : calls)
    if (call.rfind("Clear(", 0) == 0)
      clears.push_back(call);
  return clears;
}
}

// Stencil on a 16-bit depth buffer clears depth only; a depth-only colour
// target drops the colour.
TEST(D3D9DeviceFrame, ClearKeepsToWhatTheTargetsHold)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  const float red[4] = {1, 0, 0, 1};
  // D16 has no stencil bits, so asking for a stencil clear on it must be cut down to depth.
  RenderSurfaceD3D9* d16 = CreateD3DDepthSurface(GetD3DDevice(), 640, 480, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, false);
  ASSERT_NE(nullptr, d16);
  RenderSurfaceHandle backBuffer = &GetD3DBackBufferColor();
  device.SetRenderTargets(1, &backBuffer, d16, 0);
  device.Clear(kGfxClearDepth | kGfxClearStencil, red, 1.0f, 0);
  RenderSurfaceD3D9 depthOnly;
  RenderSurfaceHandle color = &depthOnly;
  // This target has no colour storage, but the back buffer's depth surface has stencil, so depth
  // and stencil stay.
  device.SetRenderTargets(1, &color, &GetD3DBackBufferDepth(), 0);
  device.Clear(kGfxClearAll, red, 1.0f, 0);
  // The third argument is the sum of Direct3D clear flags: 1 target, 2 depth, 4 stencil. The first
  // clear keeps 2; the second keeps 2 + 4 = 6 out of 7. 4294901760 is 0xFFFF0000, opaque red.
  EXPECT_EQ((std::vector<std::string>{"Clear(0, null, 2, 4294901760, 1, 0)", "Clear(0, null, 6, 4294901760, 1, 0)"}),
            ClearCalls(fixture.Calls()));
  // Binds the back buffer pair again before the local surface goes out of scope and the D16
  // surface is deleted, so that the device is not left with a dangling target.
  RenderSurfaceHandle depth = &GetD3DBackBufferDepth();
  device.SetRenderTargets(1, &backBuffer, depth, 0);
  d16->ReleaseResources();
  delete d16;
}

// With one buffered frame the second present waits for the first frame's
// query, polling it until it answers; a negative maximum makes no queries.
TEST(D3D9DeviceFrame, PresentBoundsTheFramesInFlight)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  // A query answers only after two polls without result, which makes the waiting visible in the
  // record.
  ASSERT_TRUE(SetD3D9FaultScript("query-polls 2\n", nullptr));
  // Nothing came before this frame, so its query is left in flight without being waited for.
  device.PresentFrame();
  EXPECT_EQ(1u, device.GetPresentQueriesInFlight());
  fixture.Calls();
  device.PresentFrame();
  const std::vector<std::string> calls = fixture.Calls();
  // Present, a query for this frame, then the first frame's query polled
  // twice without an answer and once with it.
  ASSERT_EQ(6u, calls.size()) << testing::PrintToString(calls);
  EXPECT_EQ("Present(null, null, null, null)", calls[0]);
  EXPECT_EQ(0u, calls[1].rfind("CreateQuery(8", 0)) << calls[1];
  // The id of the new query, cut from its '#' to the end of the call text; used to tell this
  // frame's query from the older one.
  const std::string query = calls[1].substr(calls[1].rfind('#'));
  EXPECT_EQ("Issue(" + query + ", 1)", calls[2]);
  // All three polls must go to the older query. Polling the one just issued would make the
  // processor wait for the current frame.
  for (size_t i = 3; i < 6; ++i)
  {
    EXPECT_EQ(0u, calls[i].rfind("GetData(#", 0)) << calls[i];
    EXPECT_EQ(std::string::npos, calls[i].find(query)) << calls[i];
  }
  EXPECT_EQ(calls[3], calls[5]);
  EXPECT_EQ(1u, device.GetPresentQueriesInFlight());

  // A negative maximum switches the limit off. The next present must neither create a query nor
  // poll the one that was in flight above.
  device.SetMaxBufferedFrames(-1);
  device.ResetDynamicResources();
  fixture.Calls();
  device.PresentFrame();
  EXPECT_EQ(std::vector<std::string>{"Present(null, null, null, null)"}, fixture.Calls());
  EXPECT_EQ(0u, device.GetPresentQueriesInFlight());
}

namespace
{
// A sub-program whose device program is a Direct3D 9 vertex shader.
GlazeKit::SubProgram* MakeVertexProgram()
{
  // Static storage is not needed by the device; the array is simply the same for each program made
  // here.
  static const DWORD kVertexShader[] = {D3DVS_VERSION(2, 0), 0x0200001F, 0x80000000, 0x900F0000, 0x0000FFFF};
  IDirect3DVertexShader9* shader = nullptr;
  GetD3DDevice()->CreateVertexShader(kVertexShader, &shader);
  D3D9VertexShader* program = new D3D9VertexShader();
  program->SetShader(0, shader);
  // Gives back the reference received from creation. The program goes on using the shader after
  // this, so it has to hold a reference of its own.
  shader->Release();
  // The caller owns the result and ends it with DestroySubProgram, after unbinding it or when done
  // drawing.
  GlazeKit::SubProgram* sub = new GlazeKit::SubProgram();
  sub->SetGpuProgram(program);
  return sub;
}

// Counts by prefix so that object ids and trailing arguments can be left out of the search text.
size_t CountCalls(const std::vector<std::string>& calls, const std::string& prefix)
{
  size_t n = 0;
  for (const std::string& call : calls)
    n += call.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}
}

// The first vertex program resets the stages' coordinate sources once; a
// second program only swaps the shader.
TEST(D3D9DevicePrograms, TheFirstVertexProgramSetsTheTexCoordIndicesOnce)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  GlazeKit::SubProgram* first = MakeVertexProgram();
  GlazeKit::SubProgram* second = MakeVertexProgram();
  // Making the programs created shaders; those calls are not part of the test.
  fixture.Calls();
  device.SetGpuProgramsResolved(first, nullptr, nullptr, nullptr);
  std::vector<std::string> calls = fixture.Calls();
  EXPECT_EQ(1u, CountCalls(calls, "SetVertexShader(#"));
  // Two states on each of eight stages. One of the two is state 11, the coordinate index, set to
  // the stage's own number: stage 3 gets 3.
  EXPECT_EQ(16u, CountCalls(calls, "SetTextureStageState("));
  for (DWORD stage = 0; stage < 8; ++stage)
    EXPECT_EQ(1u, CountCalls(calls, "SetTextureStageState(" + std::to_string(stage) + ", 11, " +
                                      std::to_string(stage) + ")"));
  EXPECT_TRUE(device.IsShaderActive(1));
  // Goes straight from one program to another. The stages were reset when the first was bound, so
  // only the shader call remains.
  device.SetGpuProgramsResolved(second, nullptr, nullptr, nullptr);
  calls = fixture.Calls();
  EXPECT_EQ(1u, CountCalls(calls, "SetVertexShader(#"));
  EXPECT_EQ(0u, CountCalls(calls, "SetTextureStageState("));
  // Unbinds before both programs are destroyed, and returns to no vertex shader with a single
  // call.
  device.SetGpuProgramsResolved(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::vector<std::string>{"SetVertexShader(null)"}, fixture.Calls());
  EXPECT_FALSE(device.IsShaderActive(1));
  device.DestroySubProgram(first);
  device.DestroySubProgram(second);
}

// A property with three columns reaches the program as (x, 0, 0, 0), in the
// one constant upload of the draw; the built-in MVP goes up as rows.
TEST(D3D9DevicePrograms, DrawPreparationWritesPropertiesAndBuiltinMatrices)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  GlazeKit::SubProgram* program = MakeVertexProgram();
  GpuProgramParameters& params = program->GetParams(0);
  // The matrix fills registers 0 to 3 and the tint sits at 10. With the gap between them they go
  // up as two ranges.
  params.AddMatrixParam(0, "glstate_matrix_mvp", 4, 4);
  params.AddVectorParam(10, 3, "_Tint");
  // Has to follow the last added parameter and come before the program is used for drawing.
  params.MakeReady();
  device.SetGpuProgramsResolved(program, nullptr, nullptr, nullptr);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Columns are stored one after another, so the translation (7, 8, 9) is in elements 12 to 14.
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
  device.SetViewMatrix(identity);
  device.SetWorldMatrix(world);
  device.SetProjectionMatrix(identity, false);
  MaterialPropertyBlock block;
  const float tint[3] = {0.5f, 0.25f, 0.125f};
  block.AddProperty(FastPropertyName("_Tint"), tint, 1, 3, 1);
  // No parameter has this name, so it must cause no upload.
  block.AddFloat(FastPropertyName("_NotInTheProgram"), 3.0f);
  device.SetMaterialPropertyBlock(block);
  fixture.Calls();
  device.BeforeDrawCall(false);
  EXPECT_EQ((std::vector<std::string>{"SetVertexShaderConstantF(0, ptr, 4)", "SetVertexShaderConstantF(10, ptr, 1)"}),
            fixture.Calls());
  // Eleven registers of four floats, 0 to 10; register 10 therefore starts at float 40.
  float registers[4 * 11];
  GetD3DDevice()->GetVertexShaderConstantF(0, registers, 11);
  // Taken from the device rather than assumed to be the identity set above, because the device may
  // adapt a projection to Direct3D before use.
  const Matrix4x4f deviceProjection(device.GetDeviceProjectionMatrix());
  // Row 0 of projection x world: x scale and the x translation.
  EXPECT_FLOAT_EQ(deviceProjection.Get(0, 0), registers[0]);
  // Row 0 times the translation column: scale x 7 plus the projection's own offset. Finding it at
  // float 3 shows that the matrix is stored by rows.
  EXPECT_FLOAT_EQ(deviceProjection.Get(0, 0) * 7.0f + deviceProjection.Get(0, 3), registers[3]);
  EXPECT_EQ((std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}), std::vector<float>(registers + 40, registers + 44));
  // The block is used by one draw only; matrices are not compared, so the
  // MVP goes up with every draw.
  fixture.Calls();
  device.BeforeDrawCall(false);
  EXPECT_EQ(std::vector<std::string>{"SetVertexShaderConstantF(0, ptr, 4)"}, fixture.Calls());
  device.DestroySubProgram(program);
}

// Immediate draws take the fixed pipeline even where vertex shaders emulate it.
TEST(D3D9DevicePrograms, ImmediateDrawsUseTheFixedPipeline)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  // The capability is on for both calls, so the argument alone decides between shader and fixed
  // pipeline.
  GetGraphicsCaps().d3d.fixedFunctionViaVertexShaders = true;
  fixture.Device().BeforeDrawCall(false);
  EXPECT_TRUE(GfxDeviceD3D9::IsFixedFunctionViaShaders());
  fixture.Device().BeforeDrawCall(true);
  EXPECT_FALSE(GfxDeviceD3D9::IsFixedFunctionViaShaders());
}
