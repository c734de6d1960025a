// The OpenGL device's state caches through a recording entry table, and its
// clear, immediate mode and read-back on Mesa's llvmpipe.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Tests/Support/GLRecordingTable.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Support/TestWindows.h"

namespace
{
using glrecord::Call;
using glrecord::gCalls;

// Gives each test a device whose OpenGL calls are recorded as text instead of reaching a driver.
// The capabilities are written before the device is built, and the calls made while building it
// are dropped, so a test starts with an empty list. The device is deleted before the recording
// table goes, so calls from its destructor still find the table in place.
class GLDeviceState : public testing::Test
{
protected:
  void SetUp() override
  {
    m_Recording = std::make_unique<glrecord::ScopedRecordingTable>();
    GetGraphicsCaps().hasSeparateAlphaBlend = true;
    GetGraphicsCaps().hasBlendOps = true;
    GetGraphicsCaps().hasTwoSidedStencil = true;
    GetGraphicsCaps().maxTexUnits = 2;
    GetGraphicsCaps().maxLights = 8;
    // Two texture coordinate sets and two units: the immediate mode test below expects exactly
    // GL_TEXTURE0_ARB and GL_TEXTURE1_ARB to be visited.
    GetGraphicsCaps().maxTexCoords = 2;
    GetGraphicsCaps().gl.hasVBO = true;
    m_Device = new GfxDeviceGL();
    gCalls.clear();
  }
  void TearDown() override
  {
    delete m_Device;
    m_Recording.reset();
  }
  // Hands over the calls recorded since the last Take and empties the list. Tests therefore also
  // call it just to discard the calls of their preparation.
  std::vector<std::string> Take() { return glrecord::Take(); }

  GfxDeviceGL* m_Device = nullptr;

private:
  std::unique_ptr<glrecord::ScopedRecordingTable> m_Recording;
};

using Calls = std::vector<std::string>;

TEST_F(GLDeviceState, StateObjectsAreSharedPerDescriptionAndRepeatsSendNothing)
{
  GfxBlendState alphaBlend;
  alphaBlend.srcBlend = alphaBlend.srcBlendAlpha = kBlendSrcAlpha;
  alphaBlend.dstBlend = alphaBlend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
  const DeviceBlendState* blend = m_Device->CreateBlendState(alphaBlend);
  EXPECT_EQ(blend, m_Device->CreateBlendState(alphaBlend));
  GfxBlendState other = alphaBlend;
  // One differing field is enough for a separate state object, while an equal description gives
  // back the same pointer.
  other.renderTargetWriteMask = 7;
  EXPECT_NE(blend, m_Device->CreateBlendState(other));

  GfxDepthState depthDesc;
  GfxStencilState stencilDesc;
  stencilDesc.stencilEnable = true;
  // The two faces get different settings on purpose: the front changes its comparison and the back
  // its pass operation. A mix-up would show in the expected list, which has EQUAL with KEEP in
  // front and ALWAYS with REPLACE behind.
  stencilDesc.stencilFuncFront = kFuncEqual;
  stencilDesc.stencilPassOpBack = kStencilOpReplace;
  GfxRasterState rasterDesc;
  rasterDesc.depthBias = 2;
  const DeviceDepthState* depth = m_Device->CreateDepthState(depthDesc);
  const DeviceStencilState* stencil = m_Device->CreateStencilState(stencilDesc);
  const DeviceRasterState* raster = m_Device->CreateRasterState(rasterDesc);
  EXPECT_EQ(depth, m_Device->CreateDepthState(depthDesc));
  EXPECT_EQ(stencil, m_Device->CreateStencilState(stencilDesc));
  EXPECT_EQ(raster, m_Device->CreateRasterState(rasterDesc));

  m_Device->SetBlendState(blend, 0.0f);
  m_Device->SetDepthState(depth);
  m_Device->SetStencilState(stencil, 3);
  m_Device->SetRasterState(raster);
  const Calls first = Take();
  // The whole sequence is compared, order included. The stencil reference 3 goes to both faces,
  // and the depth bias of 2 arrives as the second argument of glPolygonOffset, the constant units,
  // with a slope factor of 0.
  EXPECT_EQ((Calls{Call("glColorMask", 1, 1, 1, 1),
                   Call("glBlendFuncSeparateEXT", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA,
                        GL_ONE_MINUS_SRC_ALPHA),
                   Call("glBlendEquationSeparateEXT", GL_FUNC_ADD, GL_FUNC_ADD), Call("glEnable", GL_BLEND),
                   Call("glDisable", GL_ALPHA_TEST), Call("glDepthFunc", GL_LEQUAL), Call("glEnable", GL_DEPTH_TEST),
                   Call("glDepthMask", 1), Call("glEnable", GL_STENCIL_TEST),
                   Call("glStencilFuncSeparate", GL_FRONT, GL_EQUAL, 3, 255),
                   Call("glStencilOpSeparate", GL_FRONT, GL_KEEP, GL_KEEP, GL_KEEP),
                   Call("glStencilFuncSeparate", GL_BACK, GL_ALWAYS, 3, 255),
                   Call("glStencilOpSeparate", GL_BACK, GL_KEEP, GL_KEEP, GL_REPLACE), Call("glStencilMask", 255),
                   Call("glCullFace", GL_BACK), Call("glEnable", GL_CULL_FACE), Call("glPolygonOffset", 0.0f, 2.0f),
                   Call("glEnable", GL_POLYGON_OFFSET_FILL)}),
            first);

  // Lights, material, fog and the rest, then everything once more: the
  // repeat sends nothing.
  const float color[4] = {0.5f, 0.25f, 1, 1};
  GfxVertexLight light;
  light.position = Vector4f(0, 0, 1, 0);
  light.color = Vector4f(1, 1, 1, 1);
  m_Device->SetLight(0, light);
  GfxFogParams fog;
  fog.mode = kFogLinear;
  fog.end = 10.0f;
  for (int32_t round = 0; round < 2; ++round)
  {
    m_Device->SetBlendState(blend, 0.0f);
    m_Device->SetDepthState(depth);
    m_Device->SetStencilState(stencil, 3);
    m_Device->SetRasterState(raster);
    // Turning colour material off forgets the material, so lighting first.
    m_Device->SetFFLighting(true, false, 0);
    m_Device->SetMaterial(color, color, color, color, 0.5f);
    m_Device->SetAmbient(color);
    m_Device->EnableFog(fog);
    m_Device->SetNormalizationBackface(1, false);
    m_Device->DisableLights(1);
    m_Device->DisableScissor();
    const Calls calls = Take();
    if (round == 1)
      EXPECT_EQ(Calls{}, calls);
    else
      EXPECT_FALSE(calls.empty());
  }

  // A different stencil reference re-sends the stencil state.
  m_Device->SetStencilState(stencil, 4);
  // Element 0 is the glEnable of the stencil test, as in the list above, so the front function
  // with its new reference is element 1.
  EXPECT_EQ(Call("glStencilFuncSeparate", GL_FRONT, GL_EQUAL, 4, 255), Take().at(1));
}

TEST_F(GLDeviceState, BlendOneZeroDisablesBlendingAndANewReferenceResendsOnlyTheAlphaTest)
{
  GfxBlendState add;
  add.srcBlend = add.dstBlend = add.srcBlendAlpha = add.dstBlendAlpha = kBlendOne;
  add.alphaTest = kFuncGreater;
  // Starts from blending and alpha test both switched on, so that the two glDisable calls below
  // are real changes and not skipped as repeats. The colour mask is the same in both descriptions
  // and is not sent again.
  m_Device->SetBlendState(m_Device->CreateBlendState(add), 0.5f);
  Take();
  const DeviceBlendState* opaque = m_Device->CreateBlendState(GfxBlendState());
  m_Device->SetBlendState(opaque, 0.5f);
  EXPECT_EQ((Calls{Call("glDisable", GL_BLEND), Call("glDisable", GL_ALPHA_TEST)}), Take());

  GfxBlendState tested;
  tested.alphaTest = kFuncGreater;
  const DeviceBlendState* cutout = m_Device->CreateBlendState(tested);
  m_Device->SetBlendState(cutout, 0.5f);
  Take();
  // The same state object with another reference is not a repeat: the alpha function goes out
  // again with 0.25, while mask and blending are left alone.
  m_Device->SetBlendState(cutout, 0.25f);
  EXPECT_EQ((Calls{Call("glAlphaFunc", GL_GREATER, 0.25f), Call("glEnable", GL_ALPHA_TEST)}), Take());
}

TEST_F(GLDeviceState, ClearRestoresMasksAndDropsColourOnADepthSurface)
{
  const float color[4] = {0.25f, 0.5f, 0.75f, 1};
  GfxBlendState noColor;
  noColor.renderTargetWriteMask = 0;
  const DeviceBlendState* blend = m_Device->CreateBlendState(noColor);
  m_Device->SetBlendState(blend, 0);
  Take();
  // glClear obeys the write masks, so with the colour mask at 0 set above the colour would stay
  // untouched unless Clear opened it first. The 7 asks for colour, depth and stencil together, as
  // the three bits in the expected glClear show.
  m_Device->Clear(7, color, 1.0f, 0);
  EXPECT_EQ((Calls{Call("glColorMask", 1, 1, 1, 1), Call("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f),
                   Call("glDepthMask", 1), Call("glClearDepth", 1.0), Call("glClearStencil", 0),
                   Call("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)}),
            Take());
  // The blend state was forgotten, so its mask goes out again.
  m_Device->SetBlendState(blend, 0);
  EXPECT_EQ(Call("glColorMask", 0, 0, 0, 0), Take().at(0));

  m_Device->SetActiveColorSurfaceIsDepth(true);
  m_Device->Clear(7, color, 1.0f, 0);
  // With a depth surface as the colour target, the colour mask, the clear colour and the colour
  // bit all drop out. The depth mask is sent again although the first clear already sent it.
  EXPECT_EQ((Calls{Call("glDepthMask", 1), Call("glClearDepth", 1.0), Call("glClearStencil", 0),
                   Call("glClear", GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)}),
            Take());
}

TEST_F(GLDeviceState, SpotLightsShininessAndPrimitiveCounts)
{
  GfxVertexLight spot;
  spot.position = Vector4f(1, 2, 3, 1);
  spot.color = Vector4f(1, 0, 0, 1);
  spot.spotAngle = 30.0f;
  m_Device->SetLight(2, spot);
  const Calls calls = Take();
  // OpenGL measures the cutoff from the light's axis to the edge of the cone, so the full angle of
  // 30 is sent as 15. The calls are searched for because their place among the other light
  // parameters does not matter; only the glEnable has to come first.
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), Call("glLightf", GL_LIGHT2, GL_SPOT_CUTOFF, 15.0f)));
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), Call("glLightf", GL_LIGHT2, GL_SPOT_EXPONENT, 15.0f)));
  EXPECT_EQ(Call("glEnable", GL_LIGHT2), calls.front());

  const float c[4] = {1, 1, 1, 1};
  const struct
  {
    float shininess;
    // The value is scaled by 128 and kept within the 0 to 128 that OpenGL accepts: 0.5 gives 64, 2
    // stops at 128 and -1 at 0.
    float sent;
  } shininess[] = {{2.0f, 128.0f}, {-1.0f, 0.0f}, {0.5f, 64.0f}};
  for (const auto& s : shininess)
  {
    m_Device->SetMaterial(c, c, c, c, s.shininess);
    EXPECT_EQ(Call("glMaterialf", GL_FRONT, GL_SHININESS, s.sent), Take().back()) << s.shininess;
  }

  const struct
  {
    GfxPrimitiveType type;
    int32_t vertices;
    // Incomplete primitives are dropped and a quad counts as two triangles: 7 quad vertices make
    // one whole quad, so 2. A strip has two fewer triangles than vertices, 5 giving 3, and a
    // single vertex gives 0 instead of a negative count.
    int32_t primitives;
  } counts[] = {{kPrimitiveQuads, 7, 2},
                {kPrimitiveTriangleStripDeprecated, 5, 3},
                {kPrimitiveTriangleStripDeprecated, 1, 0},
                {kPrimitiveTriangles, 7, 2},
                {kPrimitiveLines, 5, 2}};
  for (const auto& c : counts)
  {
    m_Device->ImmediateBegin(c.type);
    for (int32_t i = 0; i < c.vertices; ++i)
      m_Device->ImmediateVertex(0, 0, 0);
    m_Device->ImmediateEnd();
    EXPECT_EQ(c.primitives, m_Device->GetLastImmediatePrimitiveCount()) << c.type << " " << c.vertices;
  }
}

TEST_F(GLDeviceState, NormalisationFollowsTheScaleKind)
{
  // 2 is a uniform scale, which rescaling undoes; 4 (non-uniform) and 6
  // (both bits) need full normalisation.
  const struct
  {
    int32_t mode;
    // Without rescaling support GL_RESCALE_NORMAL must not be touched at all, and a uniform scale
    // falls back to full normalisation.
    bool rescaleNormal;
    Calls sent;
  } cases[] = {
    {0, true, {Call("glDisable", GL_NORMALIZE), Call("glDisable", GL_RESCALE_NORMAL)}},
    {2, true, {Call("glEnable", GL_RESCALE_NORMAL), Call("glDisable", GL_NORMALIZE)}},
    {4, true, {Call("glEnable", GL_NORMALIZE), Call("glDisable", GL_RESCALE_NORMAL)}},
    {6, true, {Call("glEnable", GL_NORMALIZE), Call("glDisable", GL_RESCALE_NORMAL)}},
    {0, false, {Call("glDisable", GL_NORMALIZE)}},
    {2, false, {Call("glEnable", GL_NORMALIZE)}},
    {6, false, {Call("glEnable", GL_NORMALIZE)}},
  };
  for (const auto& c : cases)
  {
    GetGraphicsCaps().gl.hasRescaleNormal = c.rescaleNormal;
    // Forgets the previous row's modes. Otherwise a row needing the same setting as the one
    // before, such as 6 after 4, would send nothing.
    m_Device->InvalidateState();
    Take();
    m_Device->SetNormalizationBackface(c.mode, false);
    EXPECT_EQ(c.sent, Take()) << c.mode << " " << c.rescaleNormal;
  }
}

TEST_F(GLDeviceState, NegativeScaleTurnsTheFrontFace)
{
  GfxRasterState cullBack;
  cullBack.cullMode = kCullBack;
  m_Device->SetRasterState(m_Device->CreateRasterState(cullBack));
  // Sends the unmirrored winding first, so that it is known and the next calls show changes alone.
  m_Device->SetNormalizationBackface(0, false);
  Take();
  // An odd number of negative scale axes mirrors the winding.
  m_Device->SetNormalizationBackface(0, true);
  EXPECT_EQ((Calls{Call("glFrontFace", GL_CCW)}), Take());
  // The user's reversal cancels it, and each flag alone turns it back.
  m_Device->SetRevertBackfacing(true);
  EXPECT_EQ((Calls{Call("glFrontFace", GL_CW)}), Take());
  m_Device->SetNormalizationBackface(0, false);
  EXPECT_EQ((Calls{Call("glFrontFace", GL_CCW)}), Take());
  m_Device->SetNormalizationBackface(0, false);
  EXPECT_EQ(Calls{}, Take());
}

// Global because the replacement for glLightfv below captures nothing and has to store its values
// somewhere the test can read.
std::vector<std::vector<float>> gLightPositions;

TEST_F(GLDeviceState, DirectionalLightsPointTheOtherWayWithNoPosition)
{
  gGL.glLightfv = [](GLenum, GLenum name, const GLfloat* value) {
    // Light colours pass through the same entry point, so other parameter names are ignored. The
    // four values are copied, since the pointer need not stay valid after the call.
    if (name == GL_POSITION)
      gLightPositions.push_back({value[0], value[1], value[2], value[3]});
  };
  gLightPositions.clear();
  // A view that moves everything by (10, 0, 0): only the point light moves.
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  m_Device->SetViewMatrix(view);
  GfxVertexLight light;
  light.color = Vector4f(1, 1, 1, 1);
  light.position = Vector4f(1, 2, 3, 0);
  m_Device->SetLight(0, light);
  light.position = Vector4f(1, 2, 3, 1);
  m_Device->SetLight(1, light);
  // OpenGL applies its own matrix to a light position, so it receives the point light unmoved. The
  // directional light is negated and keeps w at 0.
  EXPECT_EQ((std::vector<std::vector<float>>{{-1, -2, -3, 0}, {1, 2, 3, 1}}), gLightPositions);
  BuiltinShaderParamValues& builtins = m_Device->GetBuiltinParamValues();
  int32_t directional = -1, point = -1;
  ASSERT_TRUE(FindBuiltinVectorParam("brimo_LightPosition0", &directional));
  ASSERT_TRUE(FindBuiltinVectorParam("brimo_LightPosition1", &point));
  // The shader parameters hold positions with the view already applied: the point light's x
  // becomes 1 + 10 = 11, while w = 0 keeps the translation away from the directional light.
  EXPECT_EQ(Vector4f(-1, -2, -3, 0), *builtins.GetVectorParam(directional));
  EXPECT_EQ(Vector4f(11, 2, 3, 1), *builtins.GetVectorParam(point));
}

TEST_F(GLDeviceState, ColourMaterialForgetsTheColoursTheVertexColourOverwrites)
{
  const float c[4] = {0.5f, 0.5f, 0.5f, 1};
  // Keeps the colour calls and cuts each at its last comma, leaving face and parameter name
  // without the value. The 13 characters include the v and the bracket, so the shininess call
  // glMaterialf does not match.
  auto materialColours = [](const Calls& calls) {
    Calls kept;
    for (const std::string& call : calls)
      if (call.compare(0, 13, "glMaterialfv(") == 0)
        kept.push_back(call.substr(0, call.rfind(',')));
    return kept;
  };
  const std::string ambient = "glMaterialfv(" + std::to_string(GL_FRONT) + "," + std::to_string(GL_AMBIENT);
  const std::string diffuse = "glMaterialfv(" + std::to_string(GL_FRONT) + "," + std::to_string(GL_DIFFUSE);
  const std::string specular = "glMaterialfv(" + std::to_string(GL_FRONT) + "," + std::to_string(GL_SPECULAR);
  const std::string emission = "glMaterialfv(" + std::to_string(GL_FRONT) + "," + std::to_string(GL_EMISSION);

  m_Device->SetFFLighting(true, false, 2);
  m_Device->SetMaterial(c, c, c, c, 0.5f);
  Take();
  // Ambient and diffuse follow the vertex colour: the same material sends them again.
  m_Device->SetMaterial(c, c, c, c, 0.5f);
  EXPECT_EQ((Calls{ambient, diffuse}), materialColours(Take()));
  m_Device->SetFFLighting(true, false, 1);
  Take();
  m_Device->SetMaterial(c, c, c, c, 0.5f);
  // Two calls are checked together here. Emission was still remembered under mode 2 but goes out
  // under mode 1, so it is now the colour that gets forgotten. Ambient and diffuse, left unknown
  // by mode 2, appear once in the two calls and so are remembered again; specular stays known
  // throughout.
  m_Device->SetMaterial(c, c, c, c, 0.5f);
  EXPECT_EQ((Calls{ambient, diffuse, emission}), materialColours(Take()));
  // Turning colour material off leaves OpenGL's material unknown: all four go out.
  m_Device->SetFFLighting(true, false, 0);
  Take();
  m_Device->SetMaterial(c, c, c, c, 0.5f);
  EXPECT_EQ((Calls{ambient, diffuse, specular, emission}), materialColours(Take()));
}

TEST_F(GLDeviceState, ImmediateModeFreesArraysAndBuffersOnceUntilInvalidated)
{
  // InvalidateState has unbound the buffers already.
  const Calls firstBegin = {Call("glDisableClientState", GL_VERTEX_ARRAY),
                            Call("glDisableClientState", GL_COLOR_ARRAY),
                            Call("glDisableClientState", GL_NORMAL_ARRAY),
                            Call("glClientActiveTextureARB", GL_TEXTURE0_ARB),
                            Call("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                            Call("glClientActiveTextureARB", GL_TEXTURE1_ARB),
                            Call("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                            Call("glBegin", GL_TRIANGLES)};
  m_Device->InvalidateState();
  Take();
  m_Device->ImmediateBegin(kPrimitiveTriangles);
  EXPECT_EQ(firstBegin, Take());
  m_Device->ImmediateEnd();
  m_Device->ImmediateBegin(kPrimitiveTriangles);
  // The arrays are known to be off by now, so a second begin sends nothing but glBegin until
  // InvalidateState drops that knowledge.
  EXPECT_EQ((Calls{Call("glEnd"), Call("glBegin", GL_TRIANGLES)}), Take());
  m_Device->InvalidateState();
  Take();
  m_Device->ImmediateBegin(kPrimitiveTriangles);
  EXPECT_EQ(firstBegin, Take());
}

TEST_F(GLDeviceState, ReadbackTakesThreeFormatsAndClipsToTheImage)
{
  uint8_t pixels[8 * 4 * 4] = {};
  ImageReference rgba(8, 4, 32, kTexFormatRGBA32, pixels);
  // An unsupported format is refused before any OpenGL call is made.
  EXPECT_FALSE(m_Device->ReadbackImage(rgba, 0, 0, 8, 4, 0, 0));
  EXPECT_EQ(Calls{}, Take());

  // On a little-endian machine GL_BGRA with GL_UNSIGNED_INT_8_8_8_8 writes the bytes as A, R, G,
  // B, which is the layout of this format.
  ImageReference argb(8, 4, 32, kTexFormatARGB32, pixels);
  EXPECT_TRUE(m_Device->ReadbackImage(argb, -2, 0, 20, 20, 1, 1));
  // Two columns fall left of the target; the rest is cut at the image.
  EXPECT_EQ((Calls{Call("glPixelStorei", GL_PACK_ROW_LENGTH, 8), Call("glPixelStorei", GL_PACK_ALIGNMENT, 1),
                   Call("glReadPixels", 0, 0, 5, 3, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, pixels + 32 + 3 * 4),
                   Call("glPixelStorei", GL_PACK_ROW_LENGTH, 0)}),
            Take());
  // Destination column 9 lies past the 8 columns, so nothing is left to read; that counts as
  // success.
  EXPECT_TRUE(m_Device->ReadbackImage(argb, 0, 0, 4, 4, 9, 0));
  EXPECT_EQ(Calls{}, Take()) << "wholly outside the image";

  // A screenshot whose corner lies below the target fills the matching place
  // of the caller's buffer.
  uint8_t shot[8 * 4 * 4] = {};
  EXPECT_TRUE(m_Device->CaptureScreenshot(-2, -1, 8, 4, shot));
  // Two columns and one row are missing, so 6 x 3 pixels are read and stored from row 1, column 2
  // on: (8 + 2) * 4 = 40 bytes into the buffer.
  EXPECT_EQ((Calls{Call("glPixelStorei", GL_PACK_ROW_LENGTH, 8), Call("glPixelStorei", GL_PACK_ALIGNMENT, 1),
                   Call("glReadPixels", 0, 0, 6, 3, GL_RGBA, GL_UNSIGNED_BYTE, shot + (8 + 2) * 4),
                   Call("glPixelStorei", GL_PACK_ROW_LENGTH, 0)}),
            Take());
}
}
