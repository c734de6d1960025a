/*
 * Tests shader grab passes, which copy the screen into a temporary texture and publish it as a
 * global texture property with a projection matrix. A fake pool and camera stand behind
 * ShaderRenderHooks and record each texture taken, grabbed into or released. The fixture installs
 * these hooks before each test, and the tests then apply passes or call ApplyGrabPass() and
 * compare the pool's records with the published binding. ReleaseGrabTextures() plays the part of
 * the end of a frame. The last test covers the identity-matrix flag of an ordinary texture
 * binding.
 */
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Tests/External/glazekit/ShaderObjectFixture.h"

using namespace GlazeKit;

namespace
{
// A temporary render-texture pool and camera that count what a grab asks of them.
struct FakeTexture
{
  int32_t width;
  int32_t height;
  int32_t colorFormat;
  int32_t grabs = 0;
  int32_t filterMode = 0;
  bool released = false;
};

struct FakePool
{
  // In the order handed out. Released textures stay in the list until the pool is destroyed, so a
  // test can still inspect them.
  std::vector<FakeTexture*> taken;
  int32_t releases = 0;
  bool empty = false;
  bool hdr = false;
  bool renderTextureActive = false;
  // Fractional on purpose: the size must be rounded, 99.5 x 50.2 giving a texture of 100 x 50.
  float viewport[4] = {0, 0, 99.5f, 50.2f};
  float renderRect[4] = {1.4f, 2.6f, 30.5f, 40.4f};
  int32_t grabRect[4] = {};
  // Column-major: x is scaled by 2 and y by 3, and w becomes -z.
  float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};

  ~FakePool()
  {
    for (FakeTexture* texture : taken)
      delete texture;
  }
};

// The hook lambdas capture nothing, so they reach the running test's pool through this pointer. It
// is set for the length of one test.
FakePool* gPool = nullptr;
// Just a non-null address to pass around. The fake hooks ignore their Camera argument, and nothing
// may read through it as a real camera.
Camera* const kCamera = reinterpret_cast<Camera*>(&gPool);

FakeTexture& Fake(RenderTexture& texture)
{
  // Undoes the cast made in getTempBuffer, so it holds just for textures that came from the fake
  // pool.
  return *reinterpret_cast<FakeTexture*>(&texture);
}

ShaderRenderHooks FakeHooks()
{
  ShaderRenderHooks hooks;
  hooks.currentCamera = [] { return kCamera; };
  hooks.cameraRendersHDR = [](Camera&) { return gPool->hdr; };
  hooks.cameraScreenViewportRect = [](Camera&, float rect[4]) { std::copy(gPool->viewport, gPool->viewport + 4, rect); };
  hooks.cameraRenderRectangle = [](Camera&, float rect[4]) { std::copy(gPool->renderRect, gPool->renderRect + 4, rect); };
  hooks.cameraProjectionMatrix = [](Camera&, float m[16]) { std::copy(gPool->projection, gPool->projection + 16, m); };
  // The size is filled in even when the answer is false, so code that ignores the answer would
  // make a 256 x 128 texture in the screen cases and fail them.
  hooks.activeRenderTextureSize = [](int32_t& width, int32_t& height) {
    width = 256;
    height = 128;
    return gPool->renderTextureActive;
  };
  hooks.getTempBuffer = [](int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat) -> RenderTexture* {
    // A request with another depth format gets no texture, which makes the counts in the tests
    // fail.
    if (gPool->empty || depthFormat != 2)
      return nullptr;
    gPool->taken.push_back(new FakeTexture{width, height, colorFormat});
    return reinterpret_cast<RenderTexture*>(gPool->taken.back());
  };
  hooks.releaseTempBuffer = [](RenderTexture* texture) {
    Fake(*texture).released = true;
    ++gPool->releases;
  };
  hooks.grabPixels = [](RenderTexture& texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    ++Fake(texture).grabs;
    const int32_t rect[4] = {x, y, width, height};
    std::copy(rect, rect + 4, gPool->grabRect);
  };
  hooks.setFilterMode = [](RenderTexture& texture, int32_t mode) { Fake(texture).filterMode = mode; };
  // Hands out the binding inside the global sheet, the same one Published() looks up, so whatever
  // the grab writes to it is visible to the test.
  hooks.setGlobalShaderProperty = [](RenderTexture&, int32_t nameId) {
    return &GetGlobalProperties().GetOrCreateTexEnvProperty(FastPropertyName(nameId)).texEnv;
  };
  return hooks;
}

class GrabTexturesTest : public ShaderObjectTest
{
protected:
  void SetUp() override
  {
    ShaderObjectTest::SetUp();
    gPool = &m_Pool;
    SetShaderRenderHooks(FakeHooks());
  }
  void TearDown() override
  {
    // The base class cleans up while gPool is still set, because a hook called from there would
    // read through it.
    ShaderObjectTest::TearDown();
    gPool = nullptr;
  }
  static const TexEnv& Published(const char* name)
  {
    // Creates the property if it is missing, so this cannot show that nothing was published;
    // FindTexEnv serves for that.
    return GetGlobalProperties().GetOrCreateTexEnvProperty(FastPropertyName(name)).texEnv;
  }

  FakePool m_Pool;
};
}

TEST_F(GrabTexturesTest, ANamedGrabHappensOnceAFrameAnUnnamedOneEveryPass)
{
  PassRef named(kPassGrab);
  named->SetGrabName(FastPropertyName("_Refraction").index);
  EXPECT_EQ(named->Apply(nullptr), nullptr);
  named->Apply(nullptr);
  // A different pass with the same name takes no new texture: the grab is remembered by name, not
  // by pass.
  PassRef sameName(kPassGrab);
  sameName->SetGrabName(FastPropertyName("_Refraction").index);
  sameName->Apply(nullptr);
  ASSERT_EQ(m_Pool.taken.size(), 1u);
  EXPECT_EQ(m_Pool.taken[0]->grabs, 1);
  EXPECT_EQ(GetNamedGrabTextureCount(), 1);

  PassRef unnamed(kPassGrab);
  unnamed->Apply(nullptr);
  // An unnamed grab gives back the previous unnamed texture, so at most one is held. Here taken[1]
  // is released and taken[2] replaces it.
  unnamed->Apply(nullptr);
  ASSERT_EQ(m_Pool.taken.size(), 3u);
  EXPECT_TRUE(m_Pool.taken[1]->released) << "the first unnamed grab went back to the pool";
  EXPECT_FALSE(m_Pool.taken[2]->released);
  EXPECT_EQ(m_Pool.taken[2]->grabs, 1);
  EXPECT_EQ(m_Pool.taken[2]->filterMode, 1);
  EXPECT_EQ(Published("_GrabTexture").GetTexGen(), kTexGenEyeLinear);

  ReleaseGrabTextures();
  // One release came from the second unnamed grab; the other two are the named texture and the
  // last unnamed one.
  EXPECT_EQ(m_Pool.releases, 3);
  EXPECT_EQ(GetNamedGrabTextureCount(), 0);
  named->Apply(nullptr);
  EXPECT_EQ(m_Pool.taken.size(), 4u) << "a new frame grabs again";
}

TEST_F(GrabTexturesTest, TheGrabIsSizedByTargetAndFormattedByTheCamerasHDR)
{
  struct Case
  {
    const char* what;
    bool hdr;
    bool renderTextureActive;
    int32_t width;
    int32_t height;
    int32_t colorFormat;
  };
  const Case cases[] = {
    {"screen, LDR", false, false, 100, 50, 7},
    {"screen, HDR", true, false, 100, 50, 9},
    {"render texture", false, true, 256, 128, 7},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    m_Pool.hdr = c.hdr;
    m_Pool.renderTextureActive = c.renderTextureActive;
    // -1 means no name, so each case grabs afresh instead of reusing the texture of the case
    // before.
    ApplyGrabPass(-1);
    const FakeTexture& texture = *m_Pool.taken.back();
    EXPECT_EQ(texture.width, c.width);
    EXPECT_EQ(texture.height, c.height);
    EXPECT_EQ(texture.colorFormat, c.colorFormat);
    // From 1.4, 2.6, 30.5 and 40.4: the half goes up to 31, not to the even 30.
    const int32_t rect[4] = {1, 3, 31, 40};
    EXPECT_TRUE(std::equal(rect, rect + 4, m_Pool.grabRect)) << "the camera's render rectangle, rounded";
  }
}

TEST_F(GrabTexturesTest, TheGrabMatrixMapsEyeSpaceToTheScreenAndFlipsVUnlessTheDeviceIsUpright)
{
  struct Case
  {
    const char* what;
    bool openGLCoords;
    bool invertProjection;
    // The factor for y in the matrix: negative flips the image, positive leaves it upright.
    float v;
  };
  const Case cases[] = {
    {"neither", false, false, -0.5f},
    {"OpenGL texture coordinates", true, false, 0.5f},
    {"inverted projection", false, true, 0.5f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Install(kGfxRendererNull, c.openGLCoords).SetInvertProjectionMatrix(c.invertProjection);
    ApplyGrabPass(-1);
    const TexEnv& texEnv = Published("_GrabTexture");
    // The z row is halved and offset like the others: column 2 gives 0.5 * -1 + 0.5 * -1 = -1, and
    // column 3 gives 0.5 * -0.2 = -0.1.
    const float* m = texEnv.GetMatrix();
    // B * P with P = diag-ish (2, 3, -1 / -1, -0.2): column 0 scales x, column
    // 1 scales y by v, column 2 mixes in the 0.5 offsets through w = -z.
    const float expected[16] = {1, 0, 0, 0,  0, 3 * c.v, 0, 0,  -0.5f, -0.5f, -1, -1,  0, 0, -0.1f, 0};
    for (int32_t i = 0; i < 16; ++i)
      EXPECT_FLOAT_EQ(m[i], expected[i]) << "element " << i;
    EXPECT_FALSE(texEnv.IsIdentityMatrix());
    EXPECT_EQ(texEnv.GetTexGen(), kTexGenEyeLinear);
    ReleaseGrabTextures();
  }
}

TEST_F(GrabTexturesTest, NoCameraNoPoolOrNoTableMeansNoGrab)
{
  m_Pool.empty = true;
  ApplyGrabPass(-1);
  ApplyGrabPass(FastPropertyName("_Named").index);
  // A failed grab must not be remembered, or later passes would take the name as already grabbed.
  EXPECT_EQ(GetNamedGrabTextureCount(), 0);
  EXPECT_EQ(GetGlobalProperties().FindTexEnv(FastPropertyName("_Named")), nullptr) << "nothing published";

  m_Pool.empty = false;
  ShaderRenderHooks noCamera = FakeHooks();
  noCamera.currentCamera = [] { return static_cast<Camera*>(nullptr); };
  SetShaderRenderHooks(noCamera);
  ApplyGrabPass(-1);
  // With an empty hook table both the pass and ReleaseGrabTextures() must do nothing.
  SetShaderRenderHooks(ShaderRenderHooks());
  PassRef grab(kPassGrab);
  EXPECT_EQ(grab->Apply(nullptr), nullptr);
  ReleaseGrabTextures();
  EXPECT_TRUE(m_Pool.taken.empty());
}

TEST_F(GrabTexturesTest, ABindingWithAMatrixPropertyIsNeverTheIdentity)
{
  PropertySheet* sheet = new PropertySheet();
  sheet->AddTexEnvProperty(FastPropertyName("_Detail"), TexEnv(kTexDim2D, kTexGenNone, -1, -1));
  // The matrix is the identity, yet the flag is expected to be clear below: naming a matrix
  // property decides it, not the value found there.
  sheet->SetMatrix(FastPropertyName("_DetailMatrix"), Matrix4x4f::identity);
  TextureBinding binding;
  binding.textureName = FastPropertyName("_Detail").index;
  TexEnvData plain = {};
  ASSERT_TRUE(binding.PrepareTexEnvData(sheet, plain));
  EXPECT_NE(plain.flags & kTexEnvFlagIdentityMatrix, 0u);

  binding.matrixName = FastPropertyName("_DetailMatrix").index;
  TexEnvData transformed = {};
  ASSERT_TRUE(binding.PrepareTexEnvData(sheet, transformed));
  EXPECT_EQ(transformed.flags & kTexEnvFlagIdentityMatrix, 0u);
  sheet->Release();
}
