/*
 * Runs the fixed-function OpenGL ES 1.x device against a live context and checks it by pixels read
 * back, by GL state queries, by captured log messages and by the arguments of recorded GL calls.
 * The fixture creates the device, makes it the current one and offers drawing helpers; a test then
 * drives the device and looks at the result. Recorders are swapped into the shared function table
 * for a scope: they note a call and pass it on, so the driver still does the work. State carries
 * over between draws inside a test, so the helpers set what they depend on and turn off what the
 * next draw must not inherit.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/GfxDevice/RenderLoopState.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/External/glazekit/ShaderTestFixture.h"
#include "Tests/Runtime/GfxDevice/opengles20/GLESTestContext.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
// Has to stand before the include below: with it, glext.h declares the OES entry points as
// functions, and the casts that use `decltype(&::glRenderbufferStorageOES)` need such a
// declaration.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES/glext.h>

namespace
{
// Calls of one GL entry point, recorded before they reach the driver: the
// device calls GL only through the table, so a test can stand in any slot.
template<class Call>
std::vector<Call>& Recorded()
{
  // One list exists per call type and lives as long as the program, so calls from an earlier use
  // stay in it until someone clears it.
  static std::vector<Call> calls;
  return calls;
}

struct TexImageCall
{
  GLint level;
  GLsizei width, height;
};
struct DrawElementsCall
{
  GLenum mode;
  GLsizei count;
};
struct RenderbufferCall
{
  GLenum internalFormat;
};

// The driver's own pointers, filled in by SlotRecorder. The recording functions are plain C
// callbacks without an object, so they can reach the real entry point only through globals; they
// must not be called while these are null.
void* gRealTexImage2D = nullptr;
void* gRealDrawElements = nullptr;
void* gRealRenderbufferStorage = nullptr;

void GL_APIENTRY RecordTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                                  GLenum format, GLenum type, const void* pixels)
{
  Recorded<TexImageCall>().push_back({level, w, h});
  // decltype does not evaluate its operand, so the prototype lends only its type here and the call
  // goes to the saved pointer.
  reinterpret_cast<decltype(&::glTexImage2D)>(gRealTexImage2D)(target, level, internal, w, h, border, format, type,
                                                                 pixels);
}
void GL_APIENTRY RecordDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
  Recorded<DrawElementsCall>().push_back({mode, count});
  reinterpret_cast<decltype(&::glDrawElements)>(gRealDrawElements)(mode, count, type, indices);
}
void GL_APIENTRY RecordRenderbufferStorage(GLenum target, GLenum internal, GLsizei w, GLsizei h)
{
  Recorded<RenderbufferCall>().push_back({internal});
  reinterpret_cast<decltype(&::glRenderbufferStorageOES)>(gRealRenderbufferStorage)(target, internal, w, h);
}

// Stands a recorder in one slot for its scope.
template<class Call>
class SlotRecorder
{
public:
  // The slot is saved before it is overwritten, into the global that the recorder forwards to. Use
  // one recorder per slot at a time: a second one would save the first recorder as the real
  // function, and the forwarding would then call itself without end.
  SlotRecorder(int32_t slot, void*& real, void* recorder) : m_Slot(slot), m_Real(real)
  {
    Recorded<Call>().clear();
    m_Real = gGLES.functions[slot];
    gGLES.functions[slot] = recorder;
  }
  ~SlotRecorder() { gGLES.functions[m_Slot] = m_Real; }
  SlotRecorder(const SlotRecorder&) = delete;
  SlotRecorder& operator=(const SlotRecorder&) = delete;
  const std::vector<Call>& Calls() const { return Recorded<Call>(); }

private:
  int32_t m_Slot;
  // A reference to the global, not a copy, so that the recording function and the destructor both
  // see the pointer saved by the constructor.
  void*& m_Real;
};

// Combine words: byte 0 argument 1, byte 1 operation, byte 2 argument 0, byte 3 scale.
constexpr uint32_t kReplaceTexture = 0x01010000u;
// Read from the low byte: argument 1 is 3, operation is 1, argument 0 is 1, scale is 1. Dot3 below
// differs from it in the operation byte alone, 6 in place of 1.
constexpr uint32_t kModulateTexturePrimary = 0x01010103u;
constexpr uint32_t kReplacePrimary = 0x01030000u;
constexpr uint32_t kDot3 = 0x01010603u;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Fixture for a device on its own ES 1.x context. The base class gets the functions that load the
// library and make and destroy the context; this class adds the device, the textures to delete and
// the drawing helpers.
class GLES11Device : public GLESContextTest
{
public:
  GLES11Device() : GLESContextTest(&LoadGLES11Library, &CreateContextGLES, &DestroyContextGLES) {}

protected:
  void SetUp() override
  {
    GLESContextTest::SetUp();
    // A fatal failure or a skip inside the base SetUp returns only from that function, so it has
    // to be asked for here before a device is made without a context.
    if (IsSkipped() || HasFatalFailure())
      return;
    // Only the creation is captured, and the capture ends before the assertion, so that its text
    // can be shown with a failure and a test can start a capture of its own.
    testing::internal::CaptureStdout();
    GfxDevice* device = CreateGfxDeviceGLES();
    m_CreationLog = testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, device) << m_CreationLog;
    SetGfxDevice(device);
    m_Device = static_cast<GfxDeviceGLES*>(device);
    m_Device->SetViewport(0, 0, kFrameSize, kFrameSize);
  }
  void TearDown() override
  {
    // TearDown also runs after a skipped or failed SetUp. The list is then empty and no GL
    // function is called through a table that may not be loaded. The names must go before the base
    // class ends the context.
    if (!m_Textures.empty())
      GLES_CALL(glDeleteTextures)(GLsizei(m_Textures.size()), m_Textures.data());
    // The flag is not part of the fixture and would outlast it, so a test that sets it cannot
    // leave it on for the next one.
    SetInsideRenderLoop(false);
    GLESContextTest::TearDown();
  }

  TextureID NewTexture()
  {
    GLuint name = 0;
    GLES_CALL(glGenTextures)(1, &name);
    // Remembered for TearDown, so tests do not delete the textures they get from here.
    m_Textures.push_back(name);
    return TextureID(int32_t(name));
  }

  // A 2 × 2 texture of one colour, sampled nearest without mipmaps.
  TextureID SolidTexture(uint8_t r, uint8_t g, uint8_t b)
  {
    const TextureID texture = NewTexture();
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < 4; ++i)
      pixels.insert(pixels.end(), {r, g, b, 255});
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels.data(), int32_t(pixels.size()), 2, 2, kTexFormatRGBA32, 1, 0,
                              0, 0, 0);
    // GL's default minification filter reads mipmaps, and a texture with a single level is
    // incomplete under it, so the sampling has to be set besides the upload.
    m_Device->SetTextureParams(texture, kTexDim2D, 0, 1, 1, false, 0);
    return texture;
  }

  // No depth test, no culling, no blending, identity matrices.
  void PlainState()
  {
    GfxDepthState depth;
    depth.depthFunc = kFuncDisabled;
    m_Device->SetDepthState(m_Device->CreateDepthState(depth));
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    m_Device->SetRasterState(m_Device->CreateRasterState(raster));
    m_Device->SetBlendState(m_Device->CreateBlendState(GfxBlendState()), 0.0f);
    m_Device->SetProjectionMatrix(kIdentity, false);
    m_Device->SetViewMatrix(kIdentity);
    // Clearing to black matters to the checks: if a later draw does not happen, the centre reads
    // (0, 0, 0) and not the colour of the previous draw.
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
  }

  // Under identity matrices the corners at -1 and 1 are already clip coordinates, so the quad
  // covers the viewport, and z = -0.5 lies at eye depth 0.5. One texture coordinate serves all
  // four corners, which gives the whole quad the same texel.
  void FullScreenQuad(float z)
  {
    m_Device->ImmediateBegin(kPrimitiveQuads);
    m_Device->ImmediateNormal(0, 0, 1);
    m_Device->ImmediateTexCoordAll(0.5f, 0.5f, 0);
    m_Device->ImmediateVertex(-1, -1, z);
    m_Device->ImmediateVertex(1, -1, z);
    m_Device->ImmediateVertex(1, 1, z);
    m_Device->ImmediateVertex(-1, 1, z);
    m_Device->ImmediateEnd();
  }

  // A quad lit by one directional light at N·L = 0.8 (diffuse 0.5, no
  // ambient), its texture (200, 100, 50) modulated in, and linear fog from
  // 0 to 1 of blue at eye depth 0.5: every channel is half the lit texel
  // and half the fog, (40, 20, 137.5).
  void DrawLitTexturedFoggedQuad(TextureID texture)
  {
    // Red, for example: 200 × 0.5 × 0.8 = 80, and half of that is 40. Blue is 50 × 0.5 × 0.8 = 20,
    // half of it 10, plus half of 255, which makes 137.5.
    PlainState();
    const float zero[4] = {0, 0, 0, 1}, diffuse[4] = {0.5f, 0.5f, 0.5f, 1};
    m_Device->SetFFLighting(true, false, 0);
    m_Device->SetAmbient(zero);
    m_Device->SetMaterial(zero, diffuse, zero, zero, 0.0f);
    GfxVertexLight light;
    // A unit vector with w = 0, thus a direction. Its dot product with the normal (0, 0, 1) is
    // -0.8, so the expected 0.8 comes from the opposite vector.
    light.position = Vector4f(0.6f, 0.0f, -0.8f, 0.0f);
    light.color = Vector4f(1, 1, 1, 1);
    m_Device->SetLight(0, light);
    // Turns off the lights from index 1 upwards and leaves light 0 as the only one.
    m_Device->DisableLights(1);
    GfxFogParams fog;
    fog.mode = kFogLinear;
    fog.start = 0.0f;
    fog.end = 1.0f;
    fog.color[2] = fog.color[3] = 1.0f;
    m_Device->EnableFog(fog);
    m_Device->SetTexture(0, texture, kTexDim2D);
    m_Device->ApplyTexUnitCombiners(0, kModulateTexturePrimary, kModulateTexturePrimary);
    FullScreenQuad(-0.5f);
    // PlainState resets neither fog nor lighting, so without these two calls the next textured
    // quad would be fogged and lit a second time.
    m_Device->DisableFog();
    m_Device->SetFFLighting(false, false, 0);
  }

  // Draws texture alone over the frame.
  void DrawTextureQuad(TextureID texture)
  {
    PlainState();
    m_Device->SetTexture(0, texture, kTexDim2D);
    // Replace takes the texel alone, so the result does not depend on whatever vertex colour is
    // current.
    m_Device->ApplyTexUnitCombiners(0, kReplaceTexture, kReplaceTexture);
    FullScreenQuad(0.0f);
  }

  // The tolerance of 3 covers rounding in the frame buffer and halves such as 137.5, which callers
  // pass as 137. Alpha is not compared.
  static void ExpectCentre(int r, int g, int b, const char* what)
  {
    uint8_t rgba[4] = {};
    ReadCentre(rgba);
    EXPECT_NEAR(r, rgba[0], 3) << what;
    EXPECT_NEAR(g, rgba[1], 3) << what;
    EXPECT_NEAR(b, rgba[2], 3) << what;
  }

  // GL answers for the active texture unit, so the value belongs to unit 0 only while that unit is
  // active.
  GLint TexEnv(GLenum name) const
  {
    GLint value = 0;
    GLES_CALL(glGetTexEnviv)(GL_TEXTURE_ENV, name, &value);
    return value;
  }

  GfxDeviceGLES* m_Device = nullptr;
  std::string m_CreationLog;
  std::vector<GLuint> m_Textures;
};
}

TEST_F(GLES11Device, CreationLogsTheDeviceAndTheCapabilitiesOfTheContext)
{
  EXPECT_NE(std::string::npos, m_CreationLog.find("Creating OpenGLES1.x graphics device\n"));
  EXPECT_NE(std::string::npos, m_CreationLog.find("Renderer: "));
  EXPECT_EQ(kGfxRendererOpenGLES11Emulation, GetGfxDevice().GetRenderer());
  const GraphicsCaps& caps = GetGraphicsCaps();
  EXPECT_EQ(6, caps.shaderCaps);
  EXPECT_EQ(8, caps.maxLights);
  EXPECT_FALSE(caps.hasCubemaps);
  EXPECT_TRUE(caps.supportsRenderTextureFormat[0]);
  // Mesa's ES 1.x context: DXT1 through its own extension, no S3TC.
  EXPECT_EQ(QueryGLESExtension("GL_EXT_texture_compression_dxt1") ||
              QueryGLESExtension("GL_EXT_texture_compression_s3tc"),
            caps.supportsTextureFormat[kTexFormatDXT1]);
  EXPECT_EQ(QueryGLESExtension("GL_EXT_texture_compression_s3tc"), caps.supportsTextureFormat[kTexFormatDXT5]);
  EXPECT_EQ(QueryGLESExtension("GL_OES_depth24"), caps.gles20.has24BitDepth);
  // GL keeps an error until it is asked for; one left over from creation would otherwise show up
  // in some later check.
  EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());
}

// Draws the same scene twice, once to the back buffer and once to a render texture that is then
// sampled, and expects the same colour from both paths.
TEST_F(GLES11Device, LitTexturedFoggedQuadReadsTheFormulaOnScreenAndThroughARenderTexture)
{
  const TextureID texel = SolidTexture(200, 100, 50);
  DrawLitTexturedFoggedQuad(texel);
  ExpectCentre(40, 20, 137, "back buffer");

  const TextureID target = NewTexture();
  RenderSurfaceHandle color = m_Device->CreateRenderColorSurface(target, kFrameSize, kFrameSize, 0, 0);
  RenderSurfaceHandle depth = m_Device->CreateRenderDepthSurface(TextureID(), kFrameSize, kFrameSize, 2, 0);
  ASSERT_NE(nullptr, color);
  ASSERT_NE(nullptr, depth);
  EXPECT_TRUE(m_Device->SetRenderTargets(1, &color, depth, 0));
  // The result tells whether the targets changed: the first call switches to the texture and
  // returns true, the repeat has nothing to do and returns false.
  EXPECT_FALSE(m_Device->SetRenderTargets(1, &color, depth, 0));
  EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE_OES), GLES_CALL(glCheckFramebufferStatusOES)(GL_FRAMEBUFFER_OES));
  DrawLitTexturedFoggedQuad(texel);
  EXPECT_TRUE(m_Device->SetRenderTargets(0, nullptr, nullptr, 0));
  // The back buffer already holds the expected colour from the first draw. The helper clears it to
  // black before drawing, so a match can come only from the sampled render texture.
  DrawTextureQuad(target);
  ExpectCentre(40, 20, 137, "sampled render texture");
  EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());

  // Destroying the active target warns and returns to the back buffer.
  EXPECT_TRUE(m_Device->SetRenderTargets(1, &color, depth, 0));
  LogCapture log;
  m_Device->DestroyRenderSurface(color);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Destroying active render texture"));
  // The depth surface was bound together with the colour surface. With the device back on the back
  // buffer, it can be destroyed without being the active target.
  EXPECT_EQ(nullptr, m_Device->GetActiveRenderColorSurface(0));
  m_Device->DestroyRenderSurface(depth);
}

TEST_F(GLES11Device, DXT5IsDecodedWithAWarningAndDrawsItsColours)
{
  // One block: alpha 255, colour 0 = 565 (31, 32, 8) everywhere.
  const uint16_t c565 = uint16_t((31 << 11) | (32 << 5) | 8);
  // The first eight bytes are alpha: two end points of 255 and zero indices. Then come both end
  // colours, low byte first, and four zero bytes that pick colour 0 for all 16 texels.
  uint8_t block[16] = {255, 255, 0, 0, 0, 0, 0, 0, uint8_t(c565 & 0xFF), uint8_t(c565 >> 8),
                       uint8_t(c565 & 0xFF), uint8_t(c565 >> 8), 0, 0, 0, 0};
  const TextureID texture = NewTexture();
  testing::internal::CaptureStdout();
  m_Device->UploadTexture2D(texture, kTexDim2D, block, sizeof(block), 4, 4, kTexFormatDXT5, 1, 0, 0, 0, 0);
  const std::string log = testing::internal::GetCapturedStdout();
  // Asked only after the capture has ended; a skip with the capture still open would disturb the
  // next test, whose SetUp starts one too.
  if (GetGraphicsCaps().supportsTextureFormat[kTexFormatDXT5])
    GTEST_SKIP() << "this driver takes DXT5 as it is";
  EXPECT_NE(std::string::npos, log.find("WARNING: DXT texture format is not supported, decompressing texture\n"));
  m_Device->SetTextureParams(texture, kTexDim2D, 0, 1, 1, false, 0);
  DrawTextureQuad(texture);
  ExpectCentre(255, 130, 66, "decoded DXT5");
}

TEST_F(GLES11Device, BlendFactorsWithoutAnES1FormLogAndDrawUnblended)
{
  // ES 1.x has no source colour as a source factor and no destination colour as a destination
  // factor. The third pair breaks both rules, and the message expected for it names the
  // destination. The valid pair comes last, to show that blending comes back after the refusals.
  struct Case
  {
    int32_t source, destination;
    const char* message;
    bool blending;
  } cases[] = {
    {kBlendSrcColor, kBlendZero, "Check source factor", false},
    {kBlendOne, kBlendDstColor, "Check destination factor", false},
    {kBlendSrcColor, kBlendDstColor, "Check destination factor", false},
    {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, nullptr, true},
  };
  for (const Case& c : cases)
  {
    GfxBlendState blend;
    blend.srcBlend = c.source;
    blend.dstBlend = c.destination;
    LogCapture log;
    m_Device->SetBlendState(m_Device->CreateBlendState(blend), 0.0f);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(c.message != nullptr ? 1u : 0u, CountMessagesContaining(messages, "Blend mode not supported by OpenGLES!"))
      << c.source << " " << c.destination;
    if (c.message != nullptr)
    {
      EXPECT_EQ(1u, CountMessagesContaining(messages, c.message)) << c.source << " " << c.destination;
    }
    // A refused pair must leave blending disabled, not running with the factors of an earlier
    // state.
    EXPECT_EQ(c.blending, bool(GLES_CALL(glIsEnabled)(GL_BLEND))) << c.source << " " << c.destination;
  }
}

TEST_F(GLES11Device, CombinersThatES1CannotRunAreRefused)
{
  SheetRef sheet;
  sheet->AddTexEnvProperty(Name("_Cube"), GlazeKit::TexEnv(kTexDimCUBE, kTexGenNone, -1, -1));
  sheet->AddTexEnvProperty(Name("_Flat"), GlazeKit::TexEnv(kTexDim2D, kTexGenNone, -1, -1));
  // The second word has 0x81 as its operation byte and the third 0xA1, so the one bit 0x20 decides
  // between accepted and refused. The last case repeats the accepted first word and fails through
  // its cube texture alone.
  struct Case
  {
    uint32_t color;
    const char* texture;
    bool made;
  } cases[] = {
    {kModulateTexturePrimary, "_Flat", true},
    {0x01018103u, "_Flat", true},   // three arguments, interpolate
    {0x0101A103u, "_Flat", false},  // three arguments, multiply-add
    {kModulateTexturePrimary, "_Cube", false},
  };
  for (const Case& c : cases)
  {
    GlazeKit::TextureStage stage;
    stage.colorCombiner = c.color;
    // The stage holds only the index of a name. The texture's dimension comes from the sheet's
    // property of that name, which is why the sheet is passed along.
    stage.texture.textureName = Name(c.texture).index;
    TextureCombiners* made = m_Device->CreateTextureCombiners(1, &stage, sheet.sheet, false, false);
    EXPECT_EQ(c.made, made != nullptr) << std::hex << c.color << " " << c.texture;
    if (made != nullptr)
      m_Device->DeleteTextureCombiners(made);
  }
  // The count passed is one more than the device has units. Nine elements are enough to back it as
  // long as there are at most eight units.
  GlazeKit::TextureStage stages[9];
  EXPECT_EQ(nullptr, m_Device->CreateTextureCombiners(GetGraphicsCaps().maxTexUnits + 1, stages, nullptr, false, false));
}

TEST_F(GLES11Device, SameCombinersApplyOnceInsideARenderLoopAndEveryTimeOutside)
{
  GlazeKit::TextureStage stage;
  stage.colorCombiner = kModulateTexturePrimary;
  TextureCombiners* combiners = m_Device->CreateTextureCombiners(1, &stage, nullptr, false, false);
  ASSERT_NE(nullptr, combiners);
  for (bool inside : {true, false})
  {
    SetInsideRenderLoop(inside);
    // Forgets the combiners of the previous pass, which are the same object, so that the first set
    // below has to reach GL in both passes.
    m_Device->InvalidateCombinerCache();
    m_Device->SetTextureCombiners(combiners, nullptr);
    EXPECT_EQ(GL_MODULATE, TexEnv(GL_COMBINE_RGB));
    // Something else changes unit 0's words between the two draws.
    m_Device->ApplyTexUnitCombiners(0, kReplacePrimary, kReplacePrimary);
    m_Device->SetTextureCombiners(combiners, nullptr);
    // Inside the loop the second set sees the same combiners and is skipped, so the foreign
    // replace word stays in GL. Outside it the words are sent again and modulate returns. Code
    // that changes a unit directly inside a loop therefore has to invalidate the cache.
    EXPECT_EQ(inside ? GL_REPLACE : GL_MODULATE, TexEnv(GL_COMBINE_RGB)) << "inside " << inside;
  }
  m_Device->DeleteTextureCombiners(combiners);
}

// The threaded worker hands over combiners already resolved against their sheet.
TEST_F(GLES11Device, ResolvedCombinersBindTheirTexturesCombineAndTurnOffTheRest)
{
  const TextureID texture = SolidTexture(10, 20, 30);
  GlazeKit::TextureStage stage;
  stage.colorCombiner = kModulateTexturePrimary;
  stage.usesConstantColor = true;
  TextureCombiners* combiners = m_Device->CreateTextureCombiners(1, &stage, nullptr, false, false);
  ASSERT_NE(nullptr, combiners);
  // Gives unit 1 a texture beforehand, so that the one-stage combiners have something to turn off.
  m_Device->SetTexture(1, texture, kTexDim2D);
  GlazeKit::TexEnvData record{};
  // The record takes the place of the sheet lookup: it names the texture, and its flags hold the
  // dimension together with the mark for an identity matrix. One record and one constant go with
  // the one stage.
  record.textureID = texture;
  record.flags = uint32_t(kTexDim2D) | GlazeKit::kTexEnvFlagIdentityMatrix;
  const Vector4f constant(0.25f, 0.5f, 0.75f, 1.0f);
  m_Device->SetTextureCombinersResolved(combiners, &record, &constant);
  EXPECT_EQ(texture.m_ID, m_Device->GetUnit(0).texture);
  EXPECT_EQ(GL_MODULATE, TexEnv(GL_COMBINE_RGB));
  float color[4] = {};
  GLES_CALL(glGetTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
  EXPECT_FLOAT_EQ(0.5f, color[1]);
  EXPECT_EQ(0, m_Device->GetUnit(1).enabled);
  // The enable flag is read from the active unit. The switch bypasses the device, so unit 0 is
  // selected again before the device is used.
  GLES_CALL(glActiveTexture)(GL_TEXTURE1);
  EXPECT_FALSE(GLES_CALL(glIsEnabled)(GL_TEXTURE_2D));
  GLES_CALL(glActiveTexture)(GL_TEXTURE0);
  m_Device->DeleteTextureCombiners(combiners);
}

TEST_F(GLES11Device, Dot3ColourWordSetsOnlyTheRGBHalfAndTheAlphaWordIsRemembered)
{
  m_Device->ApplyTexUnitCombiners(0, kModulateTexturePrimary, kReplacePrimary);
  EXPECT_EQ(GL_REPLACE, TexEnv(GL_COMBINE_ALPHA));
  // The first call left alpha at replace. This one asks for modulate, which the unit remembers as
  // its alpha word while GL keeps replace, because a dot3 colour word sends only the RGB half.
  m_Device->ApplyTexUnitCombiners(0, kDot3, kModulateTexturePrimary);
  EXPECT_EQ(GL_DOT3_RGB, TexEnv(GL_COMBINE_RGB));
  EXPECT_EQ(GL_REPLACE, TexEnv(GL_COMBINE_ALPHA));
  EXPECT_EQ(int64_t(kModulateTexturePrimary), m_Device->GetUnit(0).alphaCombiner);
  // The remembered word is not sent later either.
  m_Device->ApplyTexUnitCombiners(0, kDot3, kModulateTexturePrimary);
  EXPECT_EQ(GL_REPLACE, TexEnv(GL_COMBINE_ALPHA));
  // A three-argument word interpolates, its third argument read as alpha.
  m_Device->ApplyTexUnitCombiners(0, 0x01018903u, kReplacePrimary);
  EXPECT_EQ(GL_INTERPOLATE, TexEnv(GL_COMBINE_RGB));
  EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, TexEnv(GL_OPERAND2_RGB));
  EXPECT_EQ(GL_TEXTURE, TexEnv(GL_SRC2_RGB));
}

TEST_F(GLES11Device, CubeTexGenLogsAtEveryDrawAndLoadsTheIdentity)
{
  const TextureID texture = SolidTexture(1, 2, 3);
  m_Device->SetTexture(0, texture, kTexDim2D);
  // A matrix other than the identity, so that reading the identity back proves the cube mode
  // replaced it and did not merely leave it alone.
  const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  m_Device->SetTextureTransform(0, kTexDim2D, kTexGenCubeReflect, false, scale);
  LogCapture log;
  // Two draws with unchanged state must give two messages: the warning is neither limited to the
  // first time nor tied to the state change.
  m_Device->BeforeDrawCall(false);
  m_Device->BeforeDrawCall(false);
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "TexGen cube modes are not supported by OpenGLES!"));
  float matrix[16] = {};
  GLES_CALL(glGetFloatv)(GL_TEXTURE_MATRIX, matrix);
  EXPECT_EQ(0, std::memcmp(kIdentity, matrix, sizeof(matrix)));
  // Object-linear texgen loads the unit's matrix and feeds it positions.
  m_Device->SetTextureTransform(0, kTexDim2D, kTexGenObject, false, scale);
  m_Device->BeforeDrawCall(false);
  GLES_CALL(glGetFloatv)(GL_TEXTURE_MATRIX, matrix);
  EXPECT_EQ(0, std::memcmp(scale, matrix, sizeof(matrix)));
  EXPECT_TRUE(m_Device->UnitUsesNormalTexGen(0));
  EXPECT_FALSE(m_Device->AnyUnitUsesPositionTexGen());
}

TEST_F(GLES11Device, ColourMaterialModesOtherThanAmbientAndDiffuseLogAndStillTrack)
{
  // Mode 0 stands before mode 3 on purpose of the check: tracking is off by then, so finding it on
  // afterwards shows that the unsupported mode itself enabled it.
  struct Case
  {
    int32_t mode;
    size_t messages;
    bool enabled;
  } cases[] = {{1, 1, true}, {2, 0, true}, {0, 0, false}, {3, 1, true}};
  for (const Case& c : cases)
  {
    LogCapture log;
    m_Device->SetFFLighting(true, false, c.mode);
    EXPECT_EQ(c.messages, CountMessagesContaining(log.Take(), "Unsupported color material mode")) << c.mode;
    EXPECT_EQ(c.enabled, bool(GLES_CALL(glIsEnabled)(GL_COLOR_MATERIAL))) << c.mode;
  }
}

TEST_F(GLES11Device, SpotConesAreKeptInsideTheRangesES1Takes)
{
  // The cutoff is half the angle: 60 gives 30. 200 would give 100, but ES 1.x takes only 0 to 90
  // or exactly 180, so 90 is expected. An angle of -1 means no cone and gives 180.
  struct Case
  {
    float angle, cutoff, exponent;
  } cases[] = {{60.0f, 30.0f, 12.0f}, {200.0f, 90.0f, 0.0f}, {-1.0f, 180.0f, 0.0f}};
  for (const Case& c : cases)
  {
    GfxVertexLight spot;
    spot.position = Vector4f(0, 0, 0, 1);
    spot.spotDirection = Vector4f(0, 0, -1, 0);
    spot.spotAngle = c.angle;
    m_Device->SetLight(2, spot);
    // Both start at values no compared case expects, so a query that writes nothing cannot pass.
    float cutoff = 0.0f, exponent = -1.0f;
    GLES_CALL(glGetLightfv)(GL_LIGHT2, GL_SPOT_CUTOFF, &cutoff);
    GLES_CALL(glGetLightfv)(GL_LIGHT2, GL_SPOT_EXPONENT, &exponent);
    EXPECT_FLOAT_EQ(c.cutoff, cutoff) << c.angle;
    // At a cutoff of 180 GL applies no spot falloff, so the exponent has no effect and is not
    // compared.
    if (c.angle != -1.0f)
    {
      EXPECT_FLOAT_EQ(c.exponent, exponent) << c.angle;
    }
    EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)()) << c.angle;
  }
  EXPECT_TRUE(GLES_CALL(glIsEnabled)(GL_LIGHT2));
  // Counting starts at 0 here, so light 2, enabled by SetLight above, goes off as well.
  m_Device->DisableLights(0);
  EXPECT_FALSE(GLES_CALL(glIsEnabled)(GL_LIGHT2));
}

TEST_F(GLES11Device, MeshBuffersKeepIndicesInClientMemoryAndSurviveANewContext)
{
  const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const uint8_t colors[16] = {50, 150, 250, 255, 50, 150, 250, 255, 50, 150, 250, 255, 50, 150, 250, 255};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = const_cast<float*>(positions);
  data.channel[kShaderChannelColor] = const_cast<uint8_t*>(colors);
  data.channelFormat[kShaderChannelColor] = kChannelFormatColor;
  data.vertexCount = 4;
  IndexBufferData indexData;
  indexData.indices = indices;
  indexData.count = 6;
  ChannelAssigns channels;
  channels.Bind(kShaderChannelVertex, 1);
  channels.Bind(kShaderChannelColor, 2);

  // Stream mode 0 puts the vertices into a GL buffer, while mode 1 keeps them in client memory.
  // Both must draw the same picture.
  struct Case
  {
    int32_t streamMode;
    bool glBuffer;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.streamMode);
    VBO* vbo = m_Device->CreateVBO();
    vbo->SetVertexStreamMode(c.streamMode);
    vbo->UpdateVertexData(data);
    GLESVBO& buffer = static_cast<GLESVBO&>(*vbo);
    EXPECT_EQ(c.glBuffer, buffer.GetGLBuffer() != 0);
    // Four vertices of 12 bytes of position and 4 bytes of colour make 64; no indices have been
    // given yet.
    EXPECT_EQ(64, buffer.GetRuntimeMemorySize());

    // Without index data nothing draws.
    PlainState();
    m_Device->GetFrameStats().ResetDrawCounters();
    m_Device->GetFrameStats().BeginTiming();
    vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0, -1);
    EXPECT_EQ(0, m_Device->GetFrameStats().GetDrawStats().calls);
    vbo->UpdateIndexData(indexData);
    vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0, -1);
    EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());
    EXPECT_EQ(1, m_Device->GetFrameStats().GetDrawStats().calls);
    ExpectCentre(50, 150, 250, "drawn from its vertices");
    // A range past the indices is not drawn; a strip of one index is no triangle.
    vbo->DrawVBO(channels, 2, 6, 0, 2, 0, 4, 0, -1);
    vbo->DrawCustomIndexed(channels, indices, 1, true, 0, 0, 4, 4, 0, -1);
    // The refused range adds nothing and the one-index strip adds a call, so 1 becomes 2. The
    // triangles stay at the 2 of the first draw; a plain count minus two would have added -1 for
    // the strip.
    EXPECT_EQ(2, m_Device->GetFrameStats().GetDrawStats().calls);
    EXPECT_EQ(2, m_Device->GetFrameStats().GetDrawStats().tris);
    // Drawn from client memory, indices past the four vertices would read
    // past the copy: refused with an error, by the mesh and by a batch alike.
    if (!c.glBuffer)
    {
      LogCapture log;
      // The last index is 4, while the four vertices are numbered 0 to 3.
      const uint16_t past[6] = {0, 1, 2, 0, 2, 4};
      vbo->DrawCustomIndexed(channels, past, 6, false, 0, 0, 5, 4, 0, -1);
      IndexBufferData pastData;
      pastData.indices = past;
      pastData.count = 6;
      // The bad indices are accepted here and refused only at the draw. The whole log is compared
      // below, so the order of the two messages counts and no others may appear.
      vbo->UpdateIndexData(pastData);
      vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 5, 0, -1);
      EXPECT_EQ(2, m_Device->GetFrameStats().GetDrawStats().calls);
      EXPECT_EQ((std::vector<std::string>{"OpenGL ES device: a batch's indices name vertices the buffer does not have; not drawn",
                                          "OpenGL ES device: a mesh's indices name vertices it does not have; not drawn"}),
                log.Take());
      // Puts the good indices back, because the draw after the context change uses them again.
      vbo->UpdateIndexData(indexData);
    }
    m_Device->GetFrameStats().EndTiming();

    // A new context: the static buffer is uploaded again from its CPU copy.
    DestroyContextGLES();
    ASSERT_TRUE(CreateContextGLES(m_Window));
    m_Device->MakeMainContextCurrent();
    m_Device->SetViewport(0, 0, kFrameSize, kFrameSize);
    EXPECT_EQ(c.glBuffer, buffer.GetGLBuffer() != 0);
    PlainState();
    vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0, -1);
    ExpectCentre(50, 150, 250, "drawn again after the new context");
    m_Device->DeleteVBO(vbo);
  }
}

TEST_F(GLES11Device, DynamicChunksSizeTheirClientMemoryAndDrawQuadsInPieces)
{
  // Three vertices of 12 bytes are 36 bytes, padded to 40, while 48 needs no padding. No vertices
  // still give 96 bytes. The last product, about 128 billion, does not fit in 32 bits and is
  // answered with 0.
  struct SizeCase
  {
    uint32_t vertices, stride;
    uint64_t bytes;
  } sizes[] = {{3, 12, 40}, {4, 12, 48}, {0, 12, 96}, {0x7FFFFFFFu, 60, 0}};
  for (const SizeCase& c : sizes)
    EXPECT_EQ(c.bytes, DynamicGLESVBO::ChunkVertexBytes(c.vertices, c.stride)) << c.vertices;

  DynamicVBO& dynamic = m_Device->GetDynamicVBO();
  void* vertices = nullptr;
  // Starts as a non-null value, so the null checked below must have been written by GetChunk.
  void* indices = reinterpret_cast<void*>(1);
  ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, 4, 6, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
  EXPECT_EQ(nullptr, indices);  // a strip chunk takes no indices
  dynamic.ReleaseChunk(0, 0);

  ChannelAssigns channels;
  channels.Bind(kShaderChannelVertex, 1);
  PlainState();
  SlotRecorder<DrawElementsCall> draws(kGLES_glDrawElements, gRealDrawElements,
                                       reinterpret_cast<void*>(&RecordDrawElements));
  // A quad takes 4 vertices and 6 indices: 1000 vertices are 250 quads and 1500 indices, and the 2
  // left over in 1002 are dropped. 70000 vertices are 17500 quads, split into 16380 and 1120. The
  // first piece spans 65520 vertices, which 16-bit indices can still address.
  struct QuadCase
  {
    uint32_t vertices;
    std::vector<GLsizei> counts;
  } quads[] = {{1000, {1500}}, {1002, {1500}}, {70000, {98280, 6720}}};
  for (const QuadCase& c : quads)
  {
    Recorded<DrawElementsCall>().clear();
    ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, c.vertices, 0, DynamicVBO::kDrawQuads, &vertices, nullptr));
    // The memory is filled only so that GL reads defined positions of three floats. The quads have
    // no area, since just the index counts matter here.
    std::memset(vertices, 0, size_t(c.vertices) * 12);
    dynamic.ReleaseChunk(c.vertices, 0);
    dynamic.DrawChunk(channels, c.vertices / 2);
    std::vector<GLsizei> counts;
    for (const DrawElementsCall& call : draws.Calls())
      counts.push_back(call.count);
    EXPECT_EQ(c.counts, counts) << c.vertices;
  }
  EXPECT_GE(static_cast<DynamicGLESVBO&>(dynamic).GetVertexCapacity(), size_t(70000 * 12));
  // The device makes a new dynamic buffer after a state reset.
  m_Device->InvalidateState();
  EXPECT_FALSE(m_Device->HasDynamicVBO());
}

TEST_F(GLES11Device, UploadsSkipLevelsPastTheMaximumSizeAndRefuseCubes)
{
  // Lowered by hand so that the 2048 level is too large whatever the driver allows.
  GetGraphicsCaps().maxTextureSize = 1024;
  // 2048 down to 1 is 12 levels; two more 1 × 1 levels would pass GL level 10.
  const int32_t mipCount = 14;
  int64_t bytes = 0;
  // Alpha8 takes one byte per texel, so a level needs size × size bytes. The lower bound of 1
  // gives the two surplus levels a byte each.
  for (int32_t level = 0, size = 2048; level < mipCount; ++level, size = std::max(size / 2, 1))
    bytes += int64_t(size) * size;
  std::vector<uint8_t> alpha(size_t(bytes), 128);
  const TextureID texture = NewTexture();
  {
    SlotRecorder<TexImageCall> uploads(kGLES_glTexImage2D, gRealTexImage2D, reinterpret_cast<void*>(&RecordTexImage2D));
    m_Device->UploadTexture2D(texture, kTexDim2D, alpha.data(), int32_t(alpha.size()), 2048, 2048, kTexFormatAlpha8,
                              mipCount, 0, 0, 0, 0);
    // Of 14 levels the 2048 one is skipped and the two surplus ones are dropped, which leaves 11.
    // The 1024 level becomes GL level 0, and level 10 is 1024 >> 10 = 1 wide. The assertion also
    // guards the indexing below.
    ASSERT_EQ(11u, uploads.Calls().size());
    for (int32_t level = 0; level <= 10; ++level)
    {
      EXPECT_EQ(level, uploads.Calls()[size_t(level)].level);
      EXPECT_EQ(1024 >> level, uploads.Calls()[size_t(level)].width);
    }
    EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());

    LogCapture log;
    m_Device->UploadTextureCube(texture, alpha.data(), 6 * 16, 16, 4, kTexFormatAlpha8, 1, 0, 0);
    m_Device->UploadTexture2D(texture, kTexDimCUBE, alpha.data(), 16, 4, 4, kTexFormatAlpha8, 1, 0, 0, 0, 0);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(1u, CountMessagesContaining(messages, "Cube textures are not supported by OpenGLES!"));
    EXPECT_EQ(1u, CountMessagesContaining(messages, "Incorrect texture dimension! (dimension = 4)"));
    // Still the 11 of the first upload: both cube attempts were turned away before they reached
    // glTexImage2D.
    EXPECT_EQ(11u, uploads.Calls().size());
  }
}

TEST_F(GLES11Device, RenderSurfacesTakeTheDepthFormatsES1Has)
{
  SlotRecorder<RenderbufferCall> storage(kGLES_glRenderbufferStorageOES, gRealRenderbufferStorage,
                                         reinterpret_cast<void*>(&RecordRenderbufferStorage));
  const bool depth24 = GetGraphicsCaps().gles20.has24BitDepth;
  // The expected formats list the storage calls in order. An empty list stands for no call at all,
  // and the surface must then have no renderbuffer either, though it is still created.
  struct Case
  {
    int32_t depthFormat;
    bool withTexture;
    std::vector<GLenum> formats;
  } cases[] = {
    {kDepthFormat24, false, {depth24 ? GLenum(GL_DEPTH_COMPONENT24_OES) : GLenum(GL_DEPTH_COMPONENT16_OES)}},
    {kDepthFormat16, false, {GL_DEPTH_COMPONENT16_OES}},
    {kDepthFormatNone, false, {}},
    // ES 1.x has no depth textures: a renderbuffer stands in.
    {kDepthFormat16, true, {GL_DEPTH_COMPONENT16_OES}},
  };
  for (const Case& c : cases)
  {
    // Clears what the previous case recorded; the recorder itself stays in place for the whole
    // test.
    Recorded<RenderbufferCall>().clear();
    RenderSurfaceHandle surface =
      m_Device->CreateRenderDepthSurface(c.withTexture ? NewTexture() : TextureID(), 16, 16, c.depthFormat, 0);
    ASSERT_NE(nullptr, surface);
    std::vector<GLenum> formats;
    for (const RenderbufferCall& call : storage.Calls())
      formats.push_back(call.internalFormat);
    EXPECT_EQ(c.formats, formats) << c.depthFormat << " " << c.withTexture;
    EXPECT_EQ(!c.formats.empty(), static_cast<RenderDepthSurfaceGLES*>(surface)->renderbuffer != 0);
    m_Device->DestroyRenderSurface(surface);
  }
  // Cube render textures have no target on ES 1.x.
  EXPECT_EQ(nullptr, m_Device->CreateRenderColorSurface(NewTexture(), 16, 16, 0, 1));
  EXPECT_EQ(GLenum(GL_NO_ERROR), GLES_CALL(glGetError)());
}
