/*
 * Drives the ES 2.0 device on a real 64 x 64 context and checks what arrives on the other side: GL
 * state and pixels read back, built-in shader values, frame statistics, log messages, or the GL
 * calls themselves. A test gets its device from MakeDevice, which also registers it globally, and
 * the base fixture's TearDown destroys it together with the context. To observe calls,
 * RecordedCalls swaps recorders into the shared gGLES table; they note the arguments and forward
 * to the library, so drawing still happens. Expected colours are worked out by hand from the
 * scene's numbers.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Tests/Runtime/GfxDevice/opengles20/GLESTestContext.h"
#include <GLES2/gl2ext.h>
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Leaves a current context but no registered device, so that each test can decide through
// MakeDevice which renderer name its device sees.
class GLES20Device : public GLES20Context
{
protected:
  void SetUp() override
  {
    GLES20Context::SetUp();
    // An early return in the base SetUp ends only that function, so the skip or failure has to be
    // checked again here before touching a device.
    if (IsSkipped() || HasFatalFailure())
      return;
    // The base class registers a null device for its own setup; it makes way for the one
    // MakeDevice registers.
    DestroyGfxDevice();
  }

  // A device on the fixture's context; renderer names a quirk to simulate.
  GfxDeviceGLES20& MakeDevice(const char* renderer = nullptr)
  {
    testing::internal::CaptureStdout();
    GfxDevice* device = nullptr;
    if (renderer == nullptr)
      device = CreateGfxDeviceGLES20();
    else
    {
      // The quirks are read from the record when the device is made.
      ForgetGLESExtensionsForTests();
      // The record is filled from the actual context before the name is replaced, so just the
      // renderer string is simulated. The device is then constructed directly instead of through
      // CreateGfxDeviceGLES20.
      InitGLES20Capabilities(GetGraphicsCaps());
      GetGraphicsCaps().rendererString = renderer;
      device = BRIMO_NEW(GfxDeviceGLES20, kMemRenderer)();
    }
    m_CreationLog = testing::internal::GetCapturedStdout();
    EXPECT_NE(nullptr, device) << m_CreationLog;
    SetGfxDevice(device);
    device->SetViewport(0, 0, kFrameSize, kFrameSize);
    // Reading the error also clears it, so the later glGetError checks report what the test itself
    // caused.
    EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)()) << "device creation";
    return static_cast<GfxDeviceGLES20&>(*device);
  }

  // Reads the value from the registered device at the time of the call. Values that are written
  // while a draw is prepared, such as the fog parameters, need BeforeDrawCall first.
  static Vector4f Builtin(const char* name)
  {
    int32_t index = -1;
    EXPECT_TRUE(FindBuiltinVectorParam(name, &index)) << name;
    return *GetGfxDevice().GetBuiltinParamValues().GetVectorParam(index);
  }

  // Output of the latest MakeDevice call.
  std::string m_CreationLog;
};

// Compares with an absolute tolerance of 0.0001 per component, enough for the rounding in the
// trigonometric and logarithmic values expected below.
void ExpectVector(const Vector4f& expected, const Vector4f& actual, const char* what)
{
  EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
  EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
  EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
  EXPECT_NEAR(expected.w, actual.w, 1e-4f) << what;
}
}

TEST_F(GLES20Device, CreationLogsTheDeviceAndItsCapabilities)
{
  MakeDevice();
  EXPECT_NE(std::string::npos, m_CreationLog.find("Creating OpenGLES2.0 graphics device\n"));
  EXPECT_NE(std::string::npos, m_CreationLog.find("Renderer: "));
  EXPECT_EQ(kGfxRendererOpenGLES20Emulation, GetGfxDevice().GetRenderer());
  const GraphicsCaps& caps = GetGraphicsCaps();
  EXPECT_EQ(30, caps.shaderCaps);
  EXPECT_EQ(4, caps.maxLights);
  EXPECT_TRUE(caps.supportsRenderTextureFormat[0]);
  EXPECT_EQ(QueryGLESExtension("GL_OES_mapbuffer"), caps.gles20.hasMapBuffer);
  EXPECT_FALSE(QueryGLESExtension("GL_OES"));  // a prefix is not a word
  EXPECT_FALSE(QueryGLESExtension(""));
  // The query must be one whole extension name. A plain substring search could accept two names
  // that happen to stand next to each other in the extension string.
  EXPECT_FALSE(QueryGLESExtension("GL_OES_mapbuffer GL_OES_depth24"));
}

TEST_F(GLES20Device, StateSettersReachTheApi)
{
  GfxDeviceGLES20& device = MakeDevice();
  GfxBlendState blend;
  blend.srcBlend = kBlendSrcAlpha;
  blend.dstBlend = kBlendOneMinusSrcAlpha;
  device.SetBlendState(device.CreateBlendState(blend), 0.0f);
  EXPECT_TRUE(GLES_CALL(glIsEnabled)(GL_BLEND));
  // One/Zero computes source × 1 + destination × 0, which is the same as no blending, so the
  // device is expected to switch GL_BLEND off.
  device.SetBlendState(device.CreateBlendState(GfxBlendState()), 0.0f);  // One/Zero
  EXPECT_FALSE(GLES_CALL(glIsEnabled)(GL_BLEND));

  // kFuncDisabled turns the depth test off, while kFuncNever leaves it on and rejects fragments.
  // glFunction is compared only when the test is enabled, so its 0 in the first row is a filler.
  struct DepthCase
  {
    int32_t function;
    bool enabled;
    GLint glFunction;
  } depthCases[] = {{kFuncDisabled, false, 0}, {kFuncNever, true, GL_NEVER}, {kFuncLess, true, GL_LESS},
                    {kFuncAlways, true, GL_ALWAYS}};
  for (const DepthCase& c : depthCases)
  {
    GfxDepthState depth;
    depth.depthFunc = c.function;
    device.SetDepthState(device.CreateDepthState(depth));
    EXPECT_EQ(c.enabled, bool(GLES_CALL(glIsEnabled)(GL_DEPTH_TEST))) << c.function;
    if (c.enabled)
    {
      GLint function = 0;
      GLES_CALL(glGetIntegerv)(GL_DEPTH_FUNC, &function);
      EXPECT_EQ(c.glFunction, function) << c.function;
    }
  }
}

TEST_F(GLES20Device, AlphaTestQuirkOfPowerVRDropsOnlyTinyReferences)
{
  // The three rows separate the two conditions: a reference of 0.005 drops the test on PowerVR,
  // 0.5 on the same renderer does not, and 0.005 on another renderer does not either.
  struct Case
  {
    const char* renderer;
    float reference;
    int32_t stored;
  } cases[] = {{"PowerVR SGX", 0.005f, kFuncDisabled}, {"PowerVR SGX", 0.5f, kFuncGreater},
               {"llvmpipe", 0.005f, kFuncGreater}};
  for (const Case& c : cases)
  {
    GfxDeviceGLES20& device = MakeDevice(c.renderer);
    GfxBlendState blend;
    blend.alphaTest = kFuncGreater;
    device.SetBlendState(device.CreateBlendState(blend), c.reference);
    EXPECT_EQ(c.stored, device.GetAlphaTestFunction()) << c.renderer << " " << c.reference;
    DestroyGfxDevice();
    // Creating again replaces an earlier context, so the next row's device starts on fresh GL
    // state. After the last row TearDown finds no device and releases just this context.
    CreateContextGLES20(m_Window);
  }
}

TEST_F(GLES20Device, LightsFogAndErrorsWriteTheBuiltinValues)
{
  GfxDeviceGLES20& device = MakeDevice();
  GfxVertexLight spot;
  spot.type = 0;
  spot.position = Vector4f(1, 2, 3, 1);
  spot.color = Vector4f(0.5f, 0.25f, 1, 1);
  spot.quadAtten = 0.3f;
  spot.spotAngle = 0.0f;  // angle 0 lights all around
  device.SetLight(0, spot);
  // For angle 0 the cosine limit is −1, the cosine of 180 degrees, so no direction falls outside
  // the cone. The third component is quadAtten unchanged.
  ExpectVector(Vector4f(-1, 1, 0.3f, 0), Builtin("brimo_LightAtten0"), "spot of angle 0");
  ExpectVector(Vector4f(0, 0, 1, 0), Builtin("glstate_light0_spotDirection"), "spot of angle 0");
  ExpectVector(Vector4f(1, 2, 3, 1), Builtin("brimo_LightPosition0"), "position through identity view");
  // The full angle of 60 gives a half angle of 30 and a quarter angle of 15 degrees: 0.9659258 −
  // 0.8660254 = 0.0999004, and its inverse is about 10.01.
  spot.spotAngle = 60.0f;
  device.SetLight(1, spot);
  // cos 30 degrees, and 1 / (cos 15 degrees - cos 30 degrees).
  ExpectVector(Vector4f(0.8660254f, 10.009968f, 0.3f, 0), Builtin("brimo_LightAtten1"), "spot of angle 60");

  // A fifth light is ignored: none of the four slots changes.
  auto slots = [&] {
    // Copies four values for each of the four lights, 16 in all, so that the snapshot taken before
    // the call is not affected by it.
    std::vector<Vector4f> values;
    for (int32_t light = 0; light < 4; ++light)
    {
      const std::string i = std::to_string(light);
      for (const std::string& name : {"brimo_LightColor" + i, "brimo_LightPosition" + i, "brimo_LightAtten" + i,
                                      "glstate_light" + i + "_spotDirection"})
        values.push_back(Builtin(name.c_str()));
    }
    return values;
  };
  const std::vector<Vector4f> before = slots();
  GfxVertexLight fifth;
  fifth.type = 1;
  fifth.position = Vector4f(7, 8, 9, 0);
  fifth.color = Vector4f(0.9f, 0.8f, 0.7f, 1);
  fifth.quadAtten = 0.9f;
  fifth.spotAngle = 30.0f;
  // Slots run from 0 to 3, so index 4 is the first one out of range.
  device.SetLight(4, fifth);
  const std::vector<Vector4f> after = slots();
  for (size_t i = 0; i < before.size(); ++i)
    ExpectVector(before[i], after[i], "fifth light");
  // A count above the limit is clamped: 5 becomes 4.
  device.DisableLights(5);
  EXPECT_EQ(4, device.GetLightCount());

  LogCapture log;
  // Two bad inputs, a texture coordinate for unit 8 and texgen mode 6, must each log exactly one
  // message. The second also reports failure through its return value.
  device.ImmediateTexCoord(8, 1, 2, 3);
  TextureUnitStateGLES20 unit;
  unit.texGen = 6;
  Matrix4x4f matrix;
  EXPECT_FALSE(ComputeTexGenMatrixGLES20(Matrix4x4f::identity, Matrix4x4f::identity, unit, matrix));
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Invalid unit for texcoord"));
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Unknown TexGen mode 6"));

  GfxFogParams fog;
  fog.mode = kFogLinear;
  fog.start = 2.0f;
  fog.end = 6.0f;
  fog.density = 1.0f;
  device.EnableFog(fog);
  // The fog parameters are read after draw preparation. With density 1 the first two are 1/sqrt(ln
  // 2) and 1/ln 2. The linear pair is −1/(6 − 2) = −0.25 and 6/(6 − 2) = 1.5, which gives 1 at
  // distance 2 and 0 at distance 6.
  device.BeforeDrawCall(false);
  ExpectVector(Vector4f(1.2011224f, 1.442695f, -0.25f, 1.5f), Builtin("_glesFogParams"), "linear fog");

  device.InvalidateState();
  ExpectVector(Vector4f(1, 1, 1, 1), Builtin("_glesFFColor"), "after InvalidateState");
  ExpectVector(Vector4f(0, 0, 0, 0), Builtin("_glesAlphaTestReference"), "after InvalidateState");
  EXPECT_EQ(1000000.0f, device.GetUnit(0).bias);
}

TEST_F(GLES20Device, ImmediateQuadDrawsTheConstantColour)
{
  GfxDeviceGLES20& device = MakeDevice();
  const float black[4] = {0, 0, 0, 1};
  device.Clear(kGfxClearAll, black, 1.0f, 0);
  GfxDepthState depth;
  depth.depthFunc = kFuncDisabled;
  device.SetDepthState(device.CreateDepthState(depth));
  const float color[4] = {0.2f, 0.6f, 0.8f, 1.0f};
  device.SetColor(color);
  // No matrix has been set, so the corners at ±1 span the whole frame and the centre pixel is
  // covered. The vertices must come between ImmediateBegin and ImmediateEnd.
  device.ImmediateBegin(kPrimitiveQuads);
  device.ImmediateVertex(-1, -1, 0);
  device.ImmediateVertex(1, -1, 0);
  device.ImmediateVertex(1, 1, 0);
  device.ImmediateVertex(-1, 1, 0);
  device.ImmediateEnd();
  uint8_t rgba[4];
  ReadCentre(rgba);
  // The exact values are 51, 153 and 204; the tolerance of 3 absorbs shader precision and
  // rounding.
  EXPECT_NEAR(0.2f * 255, rgba[0], 3);
  EXPECT_NEAR(0.6f * 255, rgba[1], 3);
  EXPECT_NEAR(0.8f * 255, rgba[2], 3);
}

TEST_F(GLES20Device, VertexBuffersUploadDrawAndSurviveARecreation)
{
  GfxDeviceGLES20& device = MakeDevice();
  GfxDepthState depth;
  depth.depthFunc = kFuncDisabled;
  device.SetDepthState(device.CreateDepthState(depth));
  const float white[4] = {1, 1, 1, 1};
  device.SetColor(white);
  float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = positions;
  // Three packed floats of 4 bytes for each vertex.
  data.stride = 12;
  data.vertexCount = 4;
  const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
  IndexBufferData indexData;
  indexData.indices = indices;
  indexData.count = 6;
  VBOGLES20* vbo = static_cast<VBOGLES20*>(device.CreateVBO());
  device.GetFrameStats().BeginTiming();
  vbo->UpdateVertexData(data);
  vbo->UpdateVertexData(data);
  vbo->UpdateIndexData(indexData);
  // Two vertex updates and one index update have run, so a count of 2 shows that index uploads are
  // not included.
  EXPECT_EQ(2, device.GetFrameStats().GetUploadStats().vboUploads);

  // The mapped copy is written, and survives the buffers' re-creation.
  VertexBufferData mapped;
  ASSERT_TRUE(vbo->MapVertexStream(mapped, 0));
  // Writes the value that is already there, so the quad still covers the centre when it is drawn
  // later.
  static_cast<float*>(mapped.channel[kShaderChannelVertex])[0] = -1.0f;
  vbo->UnmapVertexStream(0);
  device.RecreateVBOs();
  const float black[4] = {0, 0, 0, 1};
  // After clearing to black, a white centre can come only from the draw below, and so from data
  // that outlived RecreateVBOs.
  device.Clear(kGfxClearColor, black, 1.0f, 0);
  ChannelAssigns channels;
  vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 1u << kShaderChannelVertex, 0);
  uint8_t rgba[4];
  ReadCentre(rgba);
  EXPECT_EQ(255, rgba[0]);
  EXPECT_EQ(1, device.GetFrameStats().GetDrawStats().calls);
  // A range past the index data draws nothing.
  vbo->DrawVBO(channels, 8, 6, 0, 2, 0, 4, 1u << kShaderChannelVertex, 0);
  EXPECT_EQ(1, device.GetFrameStats().GetDrawStats().calls);
  // A strip of one index counts no triangle (count − 2 would be negative).
  const int32_t triangles = device.GetFrameStats().GetDrawStats().tris;
  vbo->DrawVBO(channels, 0, 1, 1, 0, 0, 4, 1u << kShaderChannelVertex, 0);
  EXPECT_EQ(triangles, device.GetFrameStats().GetDrawStats().tris);
  device.DeleteVBO(vbo);
}

TEST_F(GLES20Device, DynamicBufferPicksRingsAndDrawsQuads)
{
  GfxDeviceGLES20& device = MakeDevice();
  DynamicVBOGLES20& dynamic = static_cast<DynamicVBOGLES20&>(device.GetDynamicVBO());
  // The limit for the small ring lies between these two sizes.
  EXPECT_TRUE(dynamic.ChoosesSmallRing(false, 16000));
  EXPECT_FALSE(dynamic.ChoosesSmallRing(false, 17000));

  device.GetFrameStats().BeginTiming();
  void* vertices = nullptr;
  // 1000 vertices make 250 quads, that is 500 triangles. Quads need no indices from the caller, so
  // the index count is 0 and the index pointer null.
  ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, 1000, 0, DynamicVBO::kDrawQuads, &vertices, nullptr));
  std::memset(vertices, 0, 1000 * 12);
  dynamic.ReleaseChunk(1000, 0);
  ChannelAssigns channels;
  dynamic.DrawChunk(channels, 500);
  EXPECT_EQ(500, device.GetFrameStats().GetDrawStats().tris);  // 1500 indices

  // An indexed chunk released without indices draws nothing.
  void* indices = nullptr;
  ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, 3, 3, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
  // Three indices were reserved, but none are reported as written. The call count below therefore
  // stays at 1, the quad draw from before.
  dynamic.ReleaseChunk(3, 0);
  dynamic.DrawChunk(channels, 1);
  EXPECT_EQ(1, device.GetFrameStats().GetDrawStats().calls);
}

TEST_F(GLES20Device, TexturesUploadDecodeAndSkipLevels)
{
  GfxDeviceGLES20& device = MakeDevice();
  GraphicsCaps& caps = GetGraphicsCaps();
  int32_t internal = 0;
  // An 8 × 8 image is 2 × 2 blocks, and a DXT3 block takes 16 bytes, hence 64.
  EXPECT_EQ(64, GetCompressedImageSizeGLES20(8, 8, kTexFormatDXT3, &internal));
  EXPECT_EQ(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, internal);

  // DXT5 without the extensions: decoded, with the warning.
  caps.supportsTextureFormat[kTexFormatDXT5] = false;
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
  {
    // One flat colour, so that block compression loses nothing but endpoint precision and any
    // texel can stand for the image.
    rgba[i] = 200;
    rgba[i + 1] = 40;
    rgba[i + 2] = 120;
    rgba[i + 3] = 255;
  }
  std::vector<uint8_t> blocks(64);
  CompressImageDXT(8, 8, rgba.data(), blocks.data(), true, false);
  const TextureID texture = device.CreateTextureID();
  testing::internal::CaptureStdout();
  device.UploadTexture2D(texture, kTexDim2D, blocks.data(), int32_t(blocks.size()), 8, 8, kTexFormatDXT5, 1, 0, 0, 0, 0);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("WARNING: DXT texture format is not supported, decompressing texture\n"));
  EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());

  // Render the texture into a framebuffer texture and read it back.
  GLuint fbo = 0, target = 0;
  GLES_CALL(glGenTextures)(1, &target);
  GLES_CALL(glBindTexture)(GL_TEXTURE_2D, target);
  GLES_CALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLES_CALL(glGenFramebuffers)(1, &fbo);
  GLES_CALL(glBindFramebuffer)(GL_FRAMEBUFFER, fbo);
  // ES 2.0 has no glGetTexImage. Attaching the uploaded texture itself lets glReadPixels return
  // its texels.
  GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.m_ID, 0);
  uint8_t pixel[4] = {};
  GLES_CALL(glReadPixels)(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  // The tolerance of 8 is about one step of a 5-bit channel (255/31). Red 200, for example, can be
  // stored as 24 of 31 and come back as 197.
  EXPECT_NEAR(200, pixel[0], 8);
  EXPECT_NEAR(40, pixel[1], 8);
  EXPECT_NEAR(120, pixel[2], 8);

  // Skipping 2 of 9 levels of a 256 texture: GL level 0 is 64 pixels wide.
  std::vector<uint8_t> chain(size_t(CalculateImageMipMapSize(256, 256, kTexFormatRGBA32)), 7);
  const TextureID skipped = device.CreateTextureID();
  device.UploadTexture2D(skipped, kTexDim2D, chain.data(), int32_t(chain.size()), 256, 256, kTexFormatRGBA32, 9, 0, 2, 0,
                         0);
  GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, skipped.m_ID, 0);
  EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), GLES_CALL(glCheckFramebufferStatus)(GL_FRAMEBUFFER));
  // Two skipped levels go from 256 over 128 to 64, so (63, 63) is the last texel. It would lie
  // outside if more levels had been skipped.
  GLES_CALL(glReadPixels)(63, 63, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(7, pixel[0]);
  GLES_CALL(glBindFramebuffer)(GL_FRAMEBUFFER, 0);
  GLES_CALL(glDeleteFramebuffers)(1, &fbo);
  GLES_CALL(glDeleteTextures)(1, &target);
}

TEST_F(GLES20Device, RenderTexturesDrawAndGrab)
{
  GfxDeviceGLES20& device = MakeDevice();
  GraphicsCaps& caps = GetGraphicsCaps();
  const TextureID texture = device.CreateTextureID();
  RenderSurfaceHandle color = device.CreateRenderColorSurface(texture, 16, 16, 0, 0);
  RenderSurfaceHandle depth = device.CreateRenderDepthSurface(TextureID(), 16, 16, kDepthFormat24, 0);
  ASSERT_NE(nullptr, color);
  ASSERT_NE(nullptr, depth);
  EXPECT_TRUE(device.SetRenderTargets(1, &color, depth, 0));
  // The result says whether the targets changed, so repeating the same call returns false.
  EXPECT_FALSE(device.SetRenderTargets(1, &color, depth, 0));
  const float green[4] = {0, 1, 0, 1};
  device.Clear(kGfxClearAll, green, 1.0f, 0);
  uint8_t pixel[4] = {};
  GLES_CALL(glReadPixels)(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(255, pixel[1]);
  EXPECT_EQ(0, pixel[0]);
  EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());
  // Zero colour surfaces select the default frame again. This happens before the surfaces are
  // destroyed, so none of them is still the current target then.
  EXPECT_TRUE(device.SetRenderTargets(0, nullptr, nullptr, 0));

  // A depth texture of 24 bits without packed depth-stencil takes
  // GL_UNSIGNED_INT (the byte type is refused).
  if (caps.supportsRenderTextureFormat[1] && caps.gles20.has24BitDepth)
  {
    // Cleared by hand, so that the separate 24-bit path is taken even on a context that has the
    // packed format.
    caps.gles20.hasPackedDepthStencil = false;
    RenderSurfaceHandle depthTexture = device.CreateRenderDepthSurface(device.CreateTextureID(), 16, 16, kDepthFormat24, 0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());
    device.DestroyRenderSurface(depthTexture);
  }

  // Grabbing into a 300 x 200 RGB565 target is refused by name.
  caps.supportsRenderTextureFormat[4] = true;
  // The format was marked as supported just above so that the surface can be created and the
  // refusal comes from the grab, not from the creation.
  RenderSurfaceHandle rgb565 = device.CreateRenderColorSurface(device.CreateTextureID(), 300, 200, 4, 0);
  ASSERT_NE(nullptr, rgb565);
  LogCapture log;
  device.GrabIntoRenderTexture(rgb565, nullptr, 0, 0, 300, 200);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unsupported render texture format :4"));
  device.DestroyRenderSurface(rgb565);
  device.DestroyRenderSurface(color);
  device.DestroyRenderSurface(depth);
}

namespace
{
// A full-frame quad at depth z facing +z: position, normal, uv.
VBOGLES20* MakeLitQuad(GfxDeviceGLES20& device, float z)
{
  // Static, so the pointers handed to UpdateVertexData stay valid after the return. Another call
  // overwrites the same array.
  static float vertices[4][8];
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int32_t i = 0; i < 4; ++i)
  {
    // The texture coordinate maps the corner range −1..1 to 0..1: (−1 + 1)/2 = 0 and (1 + 1)/2 =
    // 1.
    const float v[8] = {corners[i][0], corners[i][1], z, 0, 0, 1, (corners[i][0] + 1) / 2, (corners[i][1] + 1) / 2};
    std::memcpy(vertices[i], v, sizeof(v));
  }
  VertexBufferData data;
  // The channels are interleaved: position starts at float 0, normal at 3 and uv at 6 of the 8
  // floats, which makes the stride 32 bytes.
  data.channel[kShaderChannelVertex] = &vertices[0][0];
  data.channel[kShaderChannelNormal] = &vertices[0][3];
  data.channel[kShaderChannelTexCoord0] = &vertices[0][6];
  data.stride = 32;
  data.vertexCount = 4;
  static const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
  IndexBufferData indexData;
  indexData.indices = indices;
  indexData.count = 6;
  VBOGLES20* vbo = static_cast<VBOGLES20*>(device.CreateVBO());
  vbo->UpdateVertexData(data);
  vbo->UpdateIndexData(indexData);
  return vbo;
}

constexpr uint32_t kLitQuadChannels =
  (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelTexCoord0);

// Lighting, material and fog of the scene the formula below expects:
// NdotL 0.8, diffuse 0.5, ambient 0.1, linear fog 0..4 towards blue.
void SetUpLitScene(GfxDeviceGLES20& device)
{
  GfxDepthState depth;
  depth.depthFunc = kFuncDisabled;
  device.SetDepthState(device.CreateDepthState(depth));
  GfxRasterState raster;
  raster.cullMode = kCullOff;
  device.SetRasterState(device.CreateRasterState(raster));
  device.SetFFLighting(true, false, 0);
  // White ambient × 0.1 scene ambient gives 0.1, and diffuse 0.5 × NdotL 0.8 gives 0.4. The two
  // black colours add nothing to the sum.
  const float ambient[4] = {1, 1, 1, 1}, diffuse[4] = {0.5f, 0.5f, 0.5f, 1}, black[4] = {0, 0, 0, 1};
  device.SetMaterial(ambient, diffuse, black, black, 0.0f);
  const float sceneAmbient[4] = {0.1f, 0.1f, 0.1f, 1};
  device.SetAmbient(sceneAmbient);
  GfxVertexLight light;
  light.type = 1;
  // The vector has length 1 (0.36 + 0.64). Reversed, it points to the light as (0, 0.6, 0.8), and
  // its dot product with the quad's normal (0, 0, 1) is the 0.8 used in the formula.
  light.position = Vector4f(0, -0.6f, -0.8f, 0);  // shining along -z, tilted
  light.color = Vector4f(1, 1, 1, 1);
  device.SetLight(0, light);
  // Keeps light 0 and switches off the rest.
  device.DisableLights(1);
  GfxFogParams fog;
  fog.mode = kFogLinear;
  fog.color[2] = 1.0f;
  fog.color[3] = 1.0f;
  fog.start = 0.0f;
  fog.end = 4.0f;
  device.EnableFog(fog);
}

// Reads the pixel itself because the fixture's ReadCentre is protected and out of reach for a free
// function. Alpha is not compared.
void ExpectCentre(const float expected[3], const char* what)
{
  uint8_t rgba[4];
  GLES_CALL(glReadPixels)(GLES20Context::kFrameSize / 2, GLES20Context::kFrameSize / 2, 1, 1, GL_RGBA,
                          GL_UNSIGNED_BYTE, rgba);
  for (int32_t c = 0; c < 3; ++c)
    EXPECT_NEAR(expected[c] * 255.0f, rgba[c], 3.0f) << what << " channel " << c;
}
}

TEST_F(GLES20Device, LitTexturedFoggedQuadReadsBackByTheFormula)
{
  GfxDeviceGLES20& device = MakeDevice();
  SetUpLitScene(device);
  // One modulate stage: texture × lit colour.
  GlazeKit::TextureStage stage;
  stage.colorCombiner = stage.alphaCombiner = 0x01010100u;
  TextureCombiners* combiners = device.CreateTextureCombiners(1, &stage, nullptr, true, false);
  ASSERT_NE(nullptr, combiners);
  device.SetTextureCombiners(combiners, nullptr);
  // Four equal texels, so neither filtering nor the exact sampling position can change the result.
  const uint8_t texel[4 * 4] = {255, 128, 64, 255, 255, 128, 64, 255, 255, 128, 64, 255, 255, 128, 64, 255};
  const TextureID texture = device.CreateTextureID();
  device.UploadTexture2D(texture, kTexDim2D, texel, sizeof(texel), 2, 2, kTexFormatRGBA32, 1, 0, 0, 0, 0);
  device.SetTextureParams(texture, kTexDim2D, 0, 1, 1, false, 0);
  device.SetTexture(0, texture, kTexDim2D);

  VBOGLES20* quad = MakeLitQuad(device, 0.5f);
  const float black[4] = {0, 0, 0, 1};
  device.Clear(kGfxClearColor, black, 1.0f, 0);
  ChannelAssigns channels;
  quad->DrawVBO(channels, 0, 6, 0, 2, 0, 4, kLitQuadChannels, 0);
  // Lit: 0.1 + 0.8 × 0.5 = 0.5; fog factor (4 − |(±1, ±1, 0.5)|) / 4 = 0.625.
  const float f = (4.0f - 1.5f) / 4.0f;
  const float lit = 0.5f;
  // The corners are all sqrt(1 + 1 + 0.25) = 1.5 away, so fog worked out at the vertices gives 1.5
  // at the centre too, although that point is only 0.5 away. The channels come to about 0.313,
  // 0.157 and 0.078 + 0.375 = 0.453; the fog adds to blue alone.
  const float expected[3] = {lit * 1.0f * f, lit * (128.0f / 255.0f) * f, lit * (64.0f / 255.0f) * f + (1 - f)};
  ExpectCentre(expected, "generated program");
  EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());

  // The same light through a !!GLES program; its fog variant fogs by clip depth.
  GpuProgramGLES20* program = new GpuProgramGLES20(
    nullptr,
    "#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\nattribute vec3 _glesNormal;\n"
    "uniform mat4 glstate_matrix_mvp;\nuniform mat3 _glesNormalMatrix;\n"
    "uniform vec4 brimo_LightPosition0;\nuniform vec4 brimo_LightColor0;\nuniform vec4 glstate_lightmodel_ambient;\n"
    "varying lowp vec4 v_color;\n"
    "void main() {\n  gl_Position = glstate_matrix_mvp * _glesVertex;\n"
    "  float ndl = max(dot(normalize(_glesNormalMatrix * _glesNormal), brimo_LightPosition0.xyz), 0.0);\n"
    "  v_color = vec4(glstate_lightmodel_ambient.rgb + ndl * 0.5 * brimo_LightColor0.rgb, 1.0);\n}\n"
    "#endif\n"
    "#ifdef FRAGMENT\nvarying lowp vec4 v_color;\nvoid main() { gl_FragColor = v_color; }\n#endif\n");
  ASSERT_TRUE(program->IsSupported());
  GlazeKit::SubProgram subProgram;
  subProgram.SetGpuProgram(program);
  device.SetGpuPrograms(&subProgram, nullptr, nullptr);
  ASSERT_TRUE(device.IsShaderActive(1));
  device.Clear(kGfxClearColor, black, 1.0f, 0);
  quad->DrawVBO(channels, 0, 6, 0, 2, 0, 4, kLitQuadChannels, 0);
  // Here the fog distance is the clip depth 0.5, so the factor is 0.875. The program uses no
  // texture, which leaves red and green at 0.4375 and blue at 0.4375 + 0.125 = 0.5625.
  const float g = (4.0f - 0.5f) / 4.0f;
  const float expectedProgram[3] = {lit * g, lit * g, lit * g + (1 - g)};
  ExpectCentre(expectedProgram, "!!GLES program");
  // Destroying the active subprogram must also deactivate it; otherwise the device would go on
  // naming a program that is gone.
  device.DestroySubProgram(&subProgram);
  EXPECT_FALSE(device.IsShaderActive(1));
  device.DeleteVBO(quad);
  device.DeleteTextureCombiners(combiners);
}

TEST_F(GLES20Device, ARenderTextureDrawnIntoIsSampledBack)
{
  GfxDeviceGLES20& device = MakeDevice();
  const TextureID texture = device.CreateTextureID();
  RenderSurfaceHandle color = device.CreateRenderColorSurface(texture, 16, 16, 0, 0);
  RenderSurfaceHandle depth = device.CreateRenderDepthSurface(TextureID(), 16, 16, kDepthFormat16, 0);
  ASSERT_NE(nullptr, color);
  ASSERT_TRUE(device.SetRenderTargets(1, &color, depth, 0));
  const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  device.Clear(kGfxClearAll, orange, 1.0f, 0);
  // The texture has to stop being the render target before it is sampled, since GL leaves reading
  // from the attached texture undefined.
  device.SetRenderTargets(0, nullptr, nullptr, 0);

  GfxDepthState noDepth;
  noDepth.depthFunc = kFuncDisabled;
  device.SetDepthState(device.CreateDepthState(noDepth));
  GlazeKit::TextureStage stage;
  stage.colorCombiner = stage.alphaCombiner = 0x01010000u;  // the texture alone
  TextureCombiners* combiners = device.CreateTextureCombiners(1, &stage, nullptr, false, false);
  device.SetTextureCombiners(combiners, nullptr);
  device.SetTexture(0, texture, kTexDim2D);
  VBOGLES20* quad = MakeLitQuad(device, 0.0f);
  ChannelAssigns channels;
  quad->DrawVBO(channels, 0, 6, 0, 2, 0, 4, kLitQuadChannels, 0);
  const float expected[3] = {1.0f, 0.5f, 0.0f};
  ExpectCentre(expected, "render texture sampled");
  device.DeleteVBO(quad);
  device.DeleteTextureCombiners(combiners);
  device.DestroyRenderSurface(color);
  device.DestroyRenderSurface(depth);
}

namespace
{
// Counts chosen GL calls and forwards them to the library.
struct CallLog
{
  int32_t bufferData = 0;
  int32_t bufferSubData = 0;
  // The three draw vectors grow together: entry i of each belongs to the same glDrawElements call.
  std::vector<GLsizei> drawCounts;
  std::vector<const void*> drawIndices;
  // Needed to interpret drawIndices: with buffer 0 the recorded pointer is a client address,
  // otherwise an offset into the bound buffer.
  std::vector<GLint> drawElementBuffers;
  std::vector<const void*> positionPointers;
};
// Function-local: no global with a constructor runs before main.
CallLog& Calls()
{
  static CallLog calls;
  return calls;
}
// The library's functions, saved under the same index as in gGLES.functions. The recorders must
// forward through this array, because the table now leads back to them and would recurse without
// end.
void* gForward[kGLESEntryPointCount];

void GL_APIENTRY CountBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
  ++Calls().bufferData;
  // Taking the type from the recorder itself keeps the cast in step with its signature.
  reinterpret_cast<decltype(&CountBufferData)>(gForward[kGLES_glBufferData])(target, size, data, usage);
}
void GL_APIENTRY CountBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
  ++Calls().bufferSubData;
  reinterpret_cast<decltype(&CountBufferSubData)>(gForward[kGLES_glBufferSubData])(target, offset, size, data);
}
void GL_APIENTRY RecordIndexedDraw(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
  // The binding is asked for at the time of the draw. glGetIntegerv is not among the replaced
  // entries, so this goes straight to the library.
  GLint elementBuffer = 0;
  GLES_CALL(glGetIntegerv)(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
  Calls().drawCounts.push_back(count);
  Calls().drawIndices.push_back(indices);
  Calls().drawElementBuffers.push_back(elementBuffer);
  reinterpret_cast<decltype(&RecordIndexedDraw)>(gForward[kGLES_glDrawElements])(mode, count, type, indices);
}
void GL_APIENTRY RecordAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                     const void* pointer)
{
  // Restricted to attribute 0, which the tests here read as the vertex position; the other
  // attributes are forwarded unrecorded.
  if (index == 0)
    Calls().positionPointers.push_back(pointer);
  reinterpret_cast<decltype(&RecordAttribPointer)>(gForward[kGLES_glVertexAttribPointer])(index, size, type, normalized,
                                                                                        stride, pointer);
}

// Puts the recorders in the table for its life.
class RecordedCalls
{
public:
  // Starts from an empty log. Two instances must not be alive at once: the second would save the
  // recorders as forwarding targets, and they would then call themselves.
  RecordedCalls()
  {
    Calls() = CallLog();
    Swap(kGLES_glBufferData, reinterpret_cast<void*>(&CountBufferData));
    Swap(kGLES_glBufferSubData, reinterpret_cast<void*>(&CountBufferSubData));
    Swap(kGLES_glDrawElements, reinterpret_cast<void*>(&RecordIndexedDraw));
    Swap(kGLES_glVertexAttribPointer, reinterpret_cast<void*>(&RecordAttribPointer));
  }
  ~RecordedCalls()
  {
    // This list has to match the entries swapped in the constructor. The log itself is kept, so
    // the counts can still be read until the next instance clears it.
    for (int32_t i : {kGLES_glBufferData, kGLES_glBufferSubData, kGLES_glDrawElements, kGLES_glVertexAttribPointer})
      gGLES.functions[i] = gForward[i];
  }

private:
  static void Swap(int32_t index, void* recorder)
  {
    gForward[index] = gGLES.functions[index];
    gGLES.functions[index] = recorder;
  }
};
}

TEST_F(GLES20Device, BufferUpdatesAndChunkedDrawsReachTheApiAsExpected)
{
  GfxDeviceGLES20& device = MakeDevice();
  // Room for 8 vertices, because the last update below uploads twice as many as the first.
  float positions[3 * 8] = {};
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = positions;
  data.stride = 12;
  data.vertexCount = 4;
  VBOGLES20* vbo = static_cast<VBOGLES20*>(device.CreateVBO());
  vbo->UpdateVertexData(data);
  {
    RecordedCalls calls;
    vbo->UpdateVertexData(data);  // same size: sub-data
    EXPECT_EQ(0, Calls().bufferData);
    EXPECT_EQ(1, Calls().bufferSubData);
    data.vertexCount = 8;
    vbo->UpdateVertexData(data);  // another size: reallocated
    EXPECT_EQ(1, Calls().bufferData);
    // Still 1, so the reallocating update did not use sub-data as well.
    EXPECT_EQ(1, Calls().bufferSubData);
  }
  device.DeleteVBO(vbo);

  // 17000 quads draw as 16380 and 620, the second from its own first vertex.
  DynamicVBOGLES20& dynamic = static_cast<DynamicVBOGLES20&>(device.GetDynamicVBO());
  // 17000 quads have 68000 vertices, more than 16-bit indices can name. 16380 quads use 65520
  // vertices, which fits, and 620 quads remain.
  const uint32_t quads = 17000;
  void* vertices = nullptr;
  ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, quads * 4, 0, DynamicVBO::kDrawQuads, &vertices, nullptr));
  std::memset(vertices, 0, size_t(quads) * 4 * 12);
  dynamic.ReleaseChunk(quads * 4, 0);
  // Installed after the chunk has been filled and released, so the log holds just what DrawChunk
  // does.
  RecordedCalls calls;
  ChannelAssigns channels;
  dynamic.DrawChunk(channels, quads * 2);
  ASSERT_EQ(2u, Calls().drawCounts.size());
  // Six indices per quad, so the draws have 98280 and 3720.
  EXPECT_EQ(16380 * 6, Calls().drawCounts[0]);
  EXPECT_EQ(620 * 6, Calls().drawCounts[1]);
  ASSERT_EQ(2u, Calls().positionPointers.size());
  // The second batch reuses indices from 0, so its position pointer has to move on by 16380 × 4 ×
  // 12 = 786240 bytes. Comparing the difference works for buffer offsets and client addresses
  // alike.
  EXPECT_EQ(size_t(16380) * 4 * 12, size_t(static_cast<const uint8_t*>(Calls().positionPointers[1]) -
                                           static_cast<const uint8_t*>(Calls().positionPointers[0])));
}

TEST_F(GLES20Device, OnAdrenoCallerIndicesDrawFromTheCallersMemory)
{
  GfxDeviceGLES20& device = MakeDevice("Adreno (TM) 320");
  float positions[3 * 4] = {};
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = positions;
  data.stride = 12;
  data.vertexCount = 4;
  VBOGLES20* vbo = static_cast<VBOGLES20*>(device.CreateVBO());
  vbo->UpdateVertexData(data);
  const uint16_t indices[] = {0, 1, 2};
  {
    RecordedCalls calls;
    ChannelAssigns channels;
    vbo->DrawCustomIndexed(channels, indices, 3, false, 1, 0, 4, 4, 1u << kShaderChannelVertex, 0);
    ASSERT_EQ(1u, Calls().drawIndices.size());
    // GL takes the index pointer as a memory address only while no element buffer is bound, so the
    // caller's pointer and binding 0 have to be seen together.
    EXPECT_EQ(static_cast<const void*>(indices), Calls().drawIndices[0]);
    EXPECT_EQ(0, Calls().drawElementBuffers[0]);
  }
  EXPECT_TRUE(static_cast<DynamicVBOGLES20&>(device.GetDynamicVBO()).UsesClientMemory());
  device.DeleteVBO(vbo);
}

// With its GL names gone (a lost context) a buffer draws from its CPU copy:
// an index past its vertices would read past that copy, so the batch is
// refused with an error; one in range still draws.
TEST_F(GLES20Device, ACopyInClientMemoryRefusesIndicesPastItsVertices)
{
  GfxDeviceGLES20& device = MakeDevice("Adreno (TM) 320");
  float positions[3 * 4] = {};
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = positions;
  data.stride = 12;
  data.vertexCount = 4;
  VBOGLES20* vbo = static_cast<VBOGLES20*>(device.CreateVBO());
  vbo->UpdateVertexData(data);
  vbo->ReleaseAPIObjects();
  // Confirms that the GL buffer is gone, since otherwise the draws below would not exercise the
  // CPU copy.
  ASSERT_EQ(0u, vbo->CurrentBuffer());
  // Four vertices allow indices 0 to 3, so 4 is the first bad value and the 3 in the next array
  // the last good one.
  const uint16_t past[] = {0, 1, 4};
  const uint16_t inRange[] = {0, 1, 3};
  {
    LogCapture log;
    RecordedCalls calls;
    ChannelAssigns channels;
    vbo->DrawCustomIndexed(channels, past, 3, false, 1, 0, 5, 4, 1u << kShaderChannelVertex, 0);
    EXPECT_TRUE(Calls().drawIndices.empty());
    EXPECT_EQ(std::vector<std::string>{"OpenGL ES 2.0 device: a batch's indices name vertices the buffer does not have; not drawn"},
              log.Take());
    // The earlier Take emptied the log, so the check after this draw sees messages from this draw
    // alone.
    vbo->DrawCustomIndexed(channels, inRange, 3, false, 1, 0, 4, 4, 1u << kShaderChannelVertex, 0);
    EXPECT_EQ(1u, Calls().drawIndices.size());
    EXPECT_TRUE(log.Take().empty());
  }
  device.DeleteVBO(vbo);
}

TEST_F(GLES20Device, ScreenshotsAndReadBackClipToTheTargetAndTheImage)
{
  GfxDeviceGLES20& device = MakeDevice();
  const float green[4] = {0, 1, 0, 1};
  device.Clear(kGfxClearColor, green, 1.0f, 0);
  // Half of the rectangle lies left of and below the frame.
  std::vector<uint8_t> shot(16 * 16 * 4, 0xCD);
  ASSERT_TRUE(device.CaptureScreenshot(-8, -8, 16, 16, shot.data()));
  // Image pixel (x, y) shows frame pixel (x − 8, y − 8): (2, 2) maps to (−6, −6), (12, 2) to (4,
  // −6), and (12, 12) to (4, 4), the one inside.
  auto at = [&shot](int32_t x, int32_t y) { return shot.data() + (size_t(y) * 16 + size_t(x)) * 4; };
  EXPECT_EQ(0, at(2, 2)[1]) << "outside the frame";
  EXPECT_EQ(0, at(12, 2)[1]) << "outside the frame";
  EXPECT_EQ(255, at(12, 12)[1]) << "inside the frame";
  EXPECT_EQ(255, at(12, 12)[3]);

  // An 8 × 8 read into a 4 × 4 image writes the image only.
  std::vector<uint8_t> pixels(4 * 4 * 4 + 64, 0xCD);
  ImageReference image(4, 4, 16, kTexFormatRGBA32, pixels.data());
  // Eight pixels from 60 would reach 68, but the frame ends at 64 and the image is 4 wide, so 4 ×
  // 4 pixels remain to be copied.
  EXPECT_TRUE(device.ReadbackImage(image, 60, 60, 8, 8, 0, 0));
  EXPECT_EQ(255, pixels[1]);
  for (size_t i = 4 * 4 * 4; i < pixels.size(); ++i)
    ASSERT_EQ(0xCD, pixels[i]) << "byte " << i << " past the image";
  // RGB24 goes through the conversion.
  std::vector<uint8_t> rgb(2 * 2 * 3, 0);
  ImageReference rgbImage(2, 2, 6, kTexFormatRGB24, rgb.data());
  EXPECT_TRUE(device.ReadbackImage(rgbImage, 0, 0, 2, 2, 0, 0));
  EXPECT_EQ(255, rgb[1]);
  EXPECT_EQ(0, rgb[0]);
}

TEST_F(GLES20Device, DecodedSmallLevelsArePackedAndUndecodableFamiliesGoUpAsZeros)
{
  GfxDeviceGLES20& device = MakeDevice();
  GraphicsCaps& caps = GetGraphicsCaps();
  caps.supportsTextureFormat[kTexFormatDXT1] = false;
  // An 8 × 8 DXT1 chain of 4 levels. Rows alternate red and green, so a
  // 2 × 2 level read with the 4-pixel decode row shows red twice.
  const uint8_t rowColours[2][3] = {{255, 0, 0}, {0, 255, 0}};
  std::vector<uint8_t> chain;
  for (int32_t size = 8; size >= 1; size /= 2)
  {
    // DXT compresses blocks of 4 × 4, so the levels of size 2 and 1 are padded to 4. The 8 × 8
    // level takes four blocks of 8 bytes, and each smaller one still takes a whole block.
    const int32_t padded = std::max(size, 4);
    std::vector<uint8_t> rgba(size_t(padded) * size_t(padded) * 4);
    for (int32_t y = 0; y < padded; ++y)
      for (int32_t x = 0; x < padded; ++x)
      {
        uint8_t* p = rgba.data() + (size_t(y) * padded + x) * 4;
        std::memcpy(p, rowColours[y & 1], 3);
        p[3] = 255;
      }
    std::vector<uint8_t> blocks(size_t(GetCompressedImageSizeGLES20(size, size, kTexFormatDXT1, nullptr)));
    CompressImageDXT(padded, padded, rgba.data(), blocks.data(), false, false);
    chain.insert(chain.end(), blocks.begin(), blocks.end());
  }
  const TextureID texture = device.CreateTextureID();
  testing::internal::CaptureStdout();
  device.UploadTexture2D(texture, kTexDim2D, chain.data(), int32_t(chain.size()), 8, 8, kTexFormatDXT1, 4, 0, 0, 0, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());
  GLuint fbo = 0;
  GLES_CALL(glGenFramebuffers)(1, &fbo);
  GLES_CALL(glBindFramebuffer)(GL_FRAMEBUFFER, fbo);
  // Core ES 2.0 can attach level 0 only. Without this extension the small levels cannot be read
  // back, and their check is left out.
  if (QueryGLESExtension("GL_OES_fbo_render_mipmap"))
  {
    // Levels 2 and 3 measure 2 × 2 and 1 × 1, the two that are smaller than a block and so have to
    // be repacked after decoding.
    for (int32_t level : {2, 3})
    {
      GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.m_ID, level);
      ASSERT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), GLES_CALL(glCheckFramebufferStatus)(GL_FRAMEBUFFER)) << level;
      const int32_t size = 8 >> level;
      std::vector<uint8_t> pixels(size_t(size) * size * 4);
      // The rows are 8 and 4 bytes long, both multiples of GL's default pack alignment of 4, so
      // the pixels arrive without padding.
      GLES_CALL(glReadPixels)(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
          for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(rowColours[y & 1][c], pixels[(size_t(y) * size + x) * 4 + c]) << "level " << level << " row " << y;
    }
  }

  // PVRTC, ETC and ATC have no decoder here: a level the context cannot take
  // goes up as RGBA32 zeros (alpha too), not as leftover memory or the 0xFF
  // source bytes.
  const struct
  {
    int32_t format;
    // The word that begins the expected warning; the two ATC formats share it.
    const char* family;
  } undecodable[] = {{kTexFormatPVRTC_RGBA4, "PVRTC"}, {kTexFormatETC_RGB4, "ETC"}, {kTexFormatATC_RGB4, "ATC"},
                     {kTexFormatATC_RGBA8, "ATC"}};
  for (const auto& c : undecodable)
  {
    // Software contexts may take ETC: the caps say they do not.
    caps.supportsTextureFormat[c.format] = false;
    const std::string warning =
        std::string("WARNING: ") + c.family + " texture format is not supported, decompressing texture\n";
    testing::internal::CaptureStdout();
    const GLESUploadFormat upload = ChooseUploadFormatGLES(c.format);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kTexFormatRGBA32, upload.format) << "format " << c.format;
    // Both flags are set together: the source counts as compressed, while the format chosen for
    // the upload is plain RGBA32.
    EXPECT_TRUE(upload.compressed && upload.decompress) << "format " << c.format;
    std::vector<uint8_t> blocks(size_t(GetCompressedImageSizeGLES20(8, 8, c.format, nullptr)), 0xFF);
    const TextureID zeros = device.CreateTextureID();
    testing::internal::CaptureStdout();
    device.UploadTexture2D(zeros, kTexDim2D, blocks.data(), int32_t(blocks.size()), 8, 8, c.format, 1, 0, 0, 0, 0);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(warning)) << "format " << c.format;
    GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, zeros.m_ID, 0);
    ASSERT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), GLES_CALL(glCheckFramebufferStatus)(GL_FRAMEBUFFER)) << "format " << c.format;
    // Prefilled with 1, so a read that wrote nothing would fail the comparison with zeros too.
    std::vector<uint8_t> pixels(8 * 8 * 4, 1);
    GLES_CALL(glReadPixels)(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(std::vector<uint8_t>(pixels.size(), 0), pixels) << "format " << c.format;
    device.DeleteTexture(zeros);
  }
  // The default frame is bound again before the framebuffer object is deleted, so TearDown starts
  // from the usual binding.
  GLES_CALL(glBindFramebuffer)(GL_FRAMEBUFFER, 0);
  GLES_CALL(glDeleteFramebuffers)(1, &fbo);
}
