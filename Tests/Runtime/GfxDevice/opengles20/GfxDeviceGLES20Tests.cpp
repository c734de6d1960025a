#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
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
class GLES20Device : public GLES20Context
{
protected:
  void SetUp() override
  {
    GLES20Context::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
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
      InitGLES20Capabilities(GetGraphicsCaps());
      GetGraphicsCaps().rendererString = renderer;
      device = BRIMO_NEW(GfxDeviceGLES20, kMemRenderer)();
    }
    m_CreationLog = testing::internal::GetCapturedStdout();
    EXPECT_NE(nullptr, device) << m_CreationLog;
    SetGfxDevice(device);
    device->SetViewport(0, 0, kFrameSize, kFrameSize);
    EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)()) << "device creation";
    return static_cast<GfxDeviceGLES20&>(*device);
  }

  static Vector4f Builtin(const char* name)
  {
    int32_t index = -1;
    EXPECT_TRUE(FindBuiltinVectorParam(name, &index)) << name;
    return *GetGfxDevice().GetBuiltinParamValues().GetVectorParam(index);
  }

  std::string m_CreationLog;
};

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
  device.SetBlendState(device.CreateBlendState(GfxBlendState()), 0.0f);  // One/Zero
  EXPECT_FALSE(GLES_CALL(glIsEnabled)(GL_BLEND));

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
  ExpectVector(Vector4f(-1, 1, 0.3f, 0), Builtin("brimo_LightAtten0"), "spot of angle 0");
  ExpectVector(Vector4f(0, 0, 1, 0), Builtin("glstate_light0_spotDirection"), "spot of angle 0");
  ExpectVector(Vector4f(1, 2, 3, 1), Builtin("brimo_LightPosition0"), "position through identity view");
  spot.spotAngle = 60.0f;
  device.SetLight(1, spot);
  const float a = std::cos(60.0f * 3.14159265f / 360.0f);
  const float d = std::cos(60.0f * 3.14159265f / 720.0f) - a;
  ExpectVector(Vector4f(a, 1.0f / d, 0.3f, 0), Builtin("brimo_LightAtten1"), "spot of angle 60");
  const Vector4f before = Builtin("brimo_LightColor3");
  device.SetLight(4, spot);  // a fifth light is ignored
  ExpectVector(before, Builtin("brimo_LightColor3"), "fifth light");
  device.DisableLights(5);
  EXPECT_EQ(4, device.GetLightCount());

  LogCapture log;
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
  device.ImmediateBegin(kPrimitiveQuads);
  device.ImmediateVertex(-1, -1, 0);
  device.ImmediateVertex(1, -1, 0);
  device.ImmediateVertex(1, 1, 0);
  device.ImmediateVertex(-1, 1, 0);
  device.ImmediateEnd();
  uint8_t rgba[4];
  ReadCentre(rgba);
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
  EXPECT_EQ(2, device.GetFrameStats().GetUploadStats().vboUploads);

  // The mapped copy is written, and survives the buffers' re-creation.
  VertexBufferData mapped;
  ASSERT_TRUE(vbo->MapVertexStream(mapped, 0));
  static_cast<float*>(mapped.channel[kShaderChannelVertex])[0] = -1.0f;
  vbo->UnmapVertexStream(0);
  device.RecreateVBOs();
  const float black[4] = {0, 0, 0, 1};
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
  device.DeleteVBO(vbo);
}

TEST_F(GLES20Device, DynamicBufferPicksRingsAndDrawsQuads)
{
  GfxDeviceGLES20& device = MakeDevice();
  DynamicVBOGLES20& dynamic = static_cast<DynamicVBOGLES20&>(device.GetDynamicVBO());
  EXPECT_TRUE(dynamic.ChoosesSmallRing(false, 16000));
  EXPECT_FALSE(dynamic.ChoosesSmallRing(false, 17000));

  device.GetFrameStats().BeginTiming();
  void* vertices = nullptr;
  ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, 1000, 0, DynamicVBO::kDrawQuads, &vertices, nullptr));
  std::memset(vertices, 0, 1000 * 12);
  dynamic.ReleaseChunk(1000, 0);
  ChannelAssigns channels;
  dynamic.DrawChunk(channels, 500);
  EXPECT_EQ(500, device.GetFrameStats().GetDrawStats().tris);  // 1500 indices

  // An indexed chunk released without indices draws nothing.
  void* indices = nullptr;
  ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, 3, 3, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
  dynamic.ReleaseChunk(3, 0);
  dynamic.DrawChunk(channels, 1);
  EXPECT_EQ(1, device.GetFrameStats().GetDrawStats().calls);
}

TEST_F(GLES20Device, TexturesUploadDecodeAndSkipLevels)
{
  GfxDeviceGLES20& device = MakeDevice();
  GraphicsCaps& caps = GetGraphicsCaps();
  int32_t internal = 0;
  EXPECT_EQ(64, GetCompressedImageSizeGLES20(8, 8, kTexFormatDXT3, &internal));
  EXPECT_EQ(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, internal);

  // DXT5 without the extensions: decoded, with the warning.
  caps.supportsTextureFormat[kTexFormatDXT5] = false;
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
  {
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
  GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.m_ID, 0);
  uint8_t pixel[4] = {};
  GLES_CALL(glReadPixels)(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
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
  EXPECT_FALSE(device.SetRenderTargets(1, &color, depth, 0));
  const float green[4] = {0, 1, 0, 1};
  device.Clear(kGfxClearAll, green, 1.0f, 0);
  uint8_t pixel[4] = {};
  GLES_CALL(glReadPixels)(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(255, pixel[1]);
  EXPECT_EQ(0, pixel[0]);
  EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());
  EXPECT_TRUE(device.SetRenderTargets(0, nullptr, nullptr, 0));

  // A depth texture of 24 bits takes GL_UNSIGNED_INT (the byte type is refused).
  if (caps.supportsRenderTextureFormat[1])
  {
    RenderSurfaceHandle depthTexture = device.CreateRenderDepthSurface(device.CreateTextureID(), 16, 16, kDepthFormat24, 0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());
    device.DestroyRenderSurface(depthTexture);
  }

  // Grabbing into a 300 x 200 RGB565 target is refused by name.
  caps.supportsRenderTextureFormat[4] = true;
  RenderSurfaceHandle rgb565 = device.CreateRenderColorSurface(device.CreateTextureID(), 300, 200, 4, 0);
  ASSERT_NE(nullptr, rgb565);
  LogCapture log;
  device.GrabIntoRenderTexture(rgb565, nullptr, 0, 0, 300, 200);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unsupported render texture format :4"));
  device.DestroyRenderSurface(rgb565);
  device.DestroyRenderSurface(color);
  device.DestroyRenderSurface(depth);
}
