// The render loops' hidden built-in shaders as the build writes them, on the
// OpenGL device over llvmpipe behind the threaded client the player runs by
// default, stored in a level and found through its name mapper. Each is
// drawn on its own, as its loop draws it, over a 32 x 32 window or render
// texture, and read back:
// - the copy blit copies a pattern texel for texel, upside down when the
//   source's texel height is negative;
// - both shadow blurs keep a uniform shadow uniform and turn a hard edge
//   into a monotonic ramp symmetric about it;
// - pre-pass lighting over hand-filled depth and normals buffers gives
//   N.L x attenuation x colour for point, spot (default cookie) and
//   directional lights, in the LDR pass (decoded) and the HDR pass;
// - a camera asking for depth or depth-normals textures gets a plane's depth
//   and normal from the depth shaders (cutout clipping by _Cutoff);
// - the halo is brightest at its centre and black at the corners; the flare
//   multiplies its texel by the vertex colour.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/LightAttenuation.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"

namespace
{
constexpr int32_t kHiddenSize = 32;
// Hidden and never saved, as the loops make their materials.
constexpr uint32_t kHiddenMaterialFlags = 13;

struct Rgb8
{
  uint8_t r, g, b;
};

class HiddenShaderOnGLTest : public PlayerOnGLTest
{
protected:
  void SetUp() override
  {
    PlayerOnGLTest::SetUp();
    m_Keywords = GetEnabledShaderKeywords();
  }
  void TearDown() override
  {
    if (m_GL != nullptr)
      RenderTexture::SetActive(nullptr, -1, 0);
    // Nothing a later test reads is left pointing at this test's textures.
    for (const char* name : m_GlobalTextures)
      GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName(name), nullptr);
    m_GlobalTextures.clear();
    SetEnabledShaderKeywords(m_Keywords);
    for (Object* object : m_Made)
      DeleteObject(object);
    m_Made.clear();
    PlayerOnGLTest::TearDown();
  }

  // The player on a level with the named built-in shaders named in its
  // mapper (only those: each one compiles every variant at load), and what
  // the test adds; false when the machine has no EGL display.
  bool StartWithHiddenShaders(std::initializer_list<const char*> shaderNames,
                              const std::function<void(DataScene&)>& addToScene = {})
  {
    {
      DataScene scene;
      std::vector<std::pair<Shader*, const char*>> stored;
      for (const char* name : shaderNames)
        if (const BuiltinShaderFile* file = GeneratedBuiltinShader(name))
        {
          Shader& shader = NewStored<Shader>(scene);
          shader.SetScript(file->text);
          stored.emplace_back(&shader, name);
        }
      if (addToScene)
        addToScene(scene);
      WriteSingleLevel(m_Folder, "Assets/Hidden.scene", scene, [&](GlobalManagerSet& managers) {
        ScriptMapper* mapper = static_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot));
        ASSERT_NE(nullptr, mapper);
        for (const auto& [shader, name] : stored)
          mapper->AddShader(shader, name);
      });
    }
    if (!StartOnGL(kGfxCreateThreaded, kHiddenSize, kHiddenSize))
      return false;
    EXPECT_EQ(std::string::npos, m_StartOutput.find("Unsupported: ")) << m_StartOutput;
    return true;
  }

  // A material of the named built-in shader, as the loops make theirs.
  Material* HiddenMaterial(const char* shaderName)
  {
    ScriptMapper* mapper = GetScriptMapperPtr();
    Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
    EXPECT_NE(nullptr, shader) << shaderName;
    if (shader == nullptr)
      return nullptr;
    EXPECT_TRUE(shader->IsSupported()) << shaderName;
    Material* material = Material::CreateMaterial(*shader, kHiddenMaterialFlags);
    m_Made.push_back(material);
    return material;
  }

  // A texture of kHiddenSize x kHiddenSize RGBA texels made by texel (x, y).
  Texture2D& MakeTexture(const std::function<void(int32_t, int32_t, uint8_t*)>& texel, int32_t filter,
                         int32_t width = kHiddenSize)
  {
    Texture2D& texture = *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    m_Made.push_back(&texture);
    texture.InitTexture(width, kHiddenSize, kTexFormatRGBA32, 0, 1);
    uint8_t* data = texture.GetRawImageData();
    for (int32_t y = 0; y < kHiddenSize; ++y)
      for (int32_t x = 0; x < width; ++x)
        texel(x, y, data + (size_t(y) * size_t(width) + size_t(x)) * 4);
    texture.SetFilterMode(filter);
    texture.SetWrapMode(TextureSettings::kWrapClamp);
    texture.UpdateImageDataKeepMipmaps();
    return texture;
  }

  // Clears the window (colour, depth 1) and makes it the target.
  void ClearWindow(float r, float g, float b)
  {
    RenderTexture::SetActive(nullptr, -1, 0);
    GfxDevice& device = GetGfxDevice();
    device.SetViewport(0, 0, kHiddenSize, kHiddenSize);
    const float colour[4] = {r, g, b, 1.0f};
    device.Clear(kGfxClearAll, colour, 1.0f, 0);
  }

  // Pass `pass` of the material over the whole target as a full-screen
  // quad, texture coordinates 0 to 1; each corner's normal, colour as given.
public:
  static void DrawFullScreen(Material& material, int32_t pass, const std::function<Vector3f(float, float)>& normal = {},
                             const ColorRGBAf& colour = ColorRGBAf(1, 1, 1, 1), float zFar = 100.0f)
  {
    GfxDevice& device = GetGfxDevice();
    LoadFullScreenOrthoMatrix(device, normal ? 0.0f : -1.0f, zFar, false);
    device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
    ASSERT_NE(nullptr, material.SetPass(pass));
    device.ImmediateBegin(kPrimitiveQuads);
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& corner : corners)
    {
      device.ImmediateColor(colour.r, colour.g, colour.b, colour.a);
      device.ImmediateTexCoordAll(corner[0], corner[1], 0);
      if (normal)
      {
        const Vector3f n = normal(corner[0], corner[1]);
        device.ImmediateNormal(n.x, n.y, n.z);
      }
      device.ImmediateVertex(corner[0], corner[1], 0);
    }
    device.ImmediateEnd();
  }

protected:
  // The window read back, bottom row first.
  std::vector<Rgb8> ReadWindow()
  {
    std::vector<Rgb8> pixels(size_t(kHiddenSize) * kHiddenSize);
    ImageReference image(kHiddenSize, kHiddenSize, kHiddenSize * 3, kTexFormatRGB24, pixels.data());
    EXPECT_TRUE(m_GL->ReadbackImage(image, 0, 0, kHiddenSize, kHiddenSize, 0, 0));
    return pixels;
  }
  static const Rgb8& At(const std::vector<Rgb8>& pixels, int32_t x, int32_t y)
  {
    return pixels[size_t(y) * kHiddenSize + size_t(x)];
  }

  // A global texture of the property sheet, cleared again at tear-down.
  void SetGlobalTexture(const char* name, Texture* texture)
  {
    GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName(name), texture);
    m_GlobalTextures.push_back(name);
  }

  std::vector<Object*> m_Made;
  std::vector<const char*> m_GlobalTextures;
  ShaderKeywordSet m_Keywords = 0;
};
}

// --- Copy blit -------------------------------------------------------------------------------

TEST_F(HiddenShaderOnGLTest, BlitCopyCopiesAPatternExactlyAndUpsideDownForANegativeTexelHeight)
{
  if (!StartWithHiddenShaders({"Hidden/Internal-BlitCopy"}))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  Material* blit = HiddenMaterial("Hidden/Internal-BlitCopy");
  ASSERT_NE(nullptr, blit);
  auto pattern = [](int32_t x, int32_t y) { return Rgb8{uint8_t(x * 8), uint8_t(y * 8), uint8_t(((x ^ y) & 7) * 36)}; };
  Texture2D& source = MakeTexture(
    [&](int32_t x, int32_t y, uint8_t* t) {
      const Rgb8 c = pattern(x, y);
      t[0] = c.r, t[1] = c.g, t[2] = c.b, t[3] = 255;
    },
    TextureSettings::kFilterPoint);
  for (const bool flipped : {false, true})
  {
    SCOPED_TRACE(flipped ? "flipped" : "upright");
    blit->SetTexture(FastPropertyName("_MainTex"), &source);
    // A source that was rendered upside down says so this way.
    if (flipped)
      blit->GetProperties().SetVectorValues(FastPropertyName("_MainTex_TexelSize"), 1.0f / kHiddenSize,
                                            -1.0f / kHiddenSize, kHiddenSize, kHiddenSize);
    ClearWindow(0, 0, 0);
    DrawFullScreen(*blit, 0);
    const std::vector<Rgb8> window = ReadWindow();
    int32_t wrong = 0;
    for (int32_t y = 0; y < kHiddenSize; ++y)
      for (int32_t x = 0; x < kHiddenSize; ++x)
      {
        const Rgb8 want = pattern(x, flipped ? kHiddenSize - 1 - y : y);
        const Rgb8& got = At(window, x, y);
        if (got.r != want.r || got.g != want.g || got.b != want.b)
          ++wrong;
      }
    EXPECT_EQ(0, wrong);
  }
}

// --- Screen-space shadow blur ----------------------------------------------------------------

namespace
{
// The blur offsets the shadow loop sets, in units of its softness.
const float kHiddenBlurOffsets[8][2] = {{-0.957152f, -0.387798f}, {-0.799006f, 0.953368f}, {0.940856f, 0.726248f},
                                        {0.59923f, -0.8810998f},  {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f},
                                        {0.9541f, -0.130284f},    {-0.455428f, 0.317178f}};
}

TEST_F(HiddenShaderOnGLTest, ShadowBlursKeepAUniformShadowAndRampAHardEdgeSymmetrically)
{
  if (!StartWithHiddenShaders({"Hidden/Shadow-ScreenBlur", "Hidden/Shadow-ScreenBlurRotated"}))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  // A camera of far plane 100 and softness 4 on a small screen (t = 1); the
  // shadow texture's depth 0 everywhere (gb), so every tap counts.
  constexpr float kFar = 100.0f, kSoftness = 4.0f;
  GlazeKit::GetGlobalProperties().SetVector(FastPropertyName("brimo_ShadowBlurParams"),
                                            Vector4f(0.2f / kFar, 4.0f / kFar, 0.0f, 0.0f));
  Texture2D& uniform = MakeTexture([](int32_t, int32_t, uint8_t* t) { t[0] = 153, t[1] = 0, t[2] = 0, t[3] = 255; },
                                   TextureSettings::kFilterPoint);
  // Shadowed (0) left of the edge between columns 15 and 16, lit (1) right of it.
  Texture2D& edge = MakeTexture([](int32_t x, int32_t, uint8_t* t) { t[0] = x < 16 ? 0 : 255, t[1] = 0, t[2] = 0, t[3] = 255; },
                                TextureSettings::kFilterPoint);
  for (const char* shaderName : {"Hidden/Shadow-ScreenBlur", "Hidden/Shadow-ScreenBlurRotated"})
  {
    SCOPED_TRACE(shaderName);
    Material* blur = HiddenMaterial(shaderName);
    ASSERT_NE(nullptr, blur);
    for (int32_t k = 0; k < 8; ++k)
      blur->GetProperties().SetVectorValues(FastPropertyName(("_BlurOffsets" + std::to_string(k)).c_str()),
                                            kSoftness * kHiddenBlurOffsets[k][0] / kHiddenSize,
                                            kSoftness * kHiddenBlurOffsets[k][1] / kHiddenSize, 0, 0);
    blur->SetTexture(FastPropertyName("_MainTex"), &uniform);
    ClearWindow(0, 0, 1);
    DrawFullScreen(*blur, 0);
    std::vector<Rgb8> window = ReadWindow();
    for (int32_t y = 0; y < kHiddenSize; y += 5)
      for (int32_t x = 0; x < kHiddenSize; x += 5)
        EXPECT_NEAR(153, At(window, x, y).r, 1) << "uniform at " << x << ", " << y;

    blur->SetTexture(FastPropertyName("_MainTex"), &edge);
    ClearWindow(0, 0, 1);
    DrawFullScreen(*blur, 0);
    window = ReadWindow();
    const int32_t row = kHiddenSize / 2;
    EXPECT_EQ(0, At(window, 0, row).r);
    EXPECT_EQ(255, At(window, kHiddenSize - 1, row).r);
    int32_t between = 0;
    for (int32_t x = 0; x + 1 < kHiddenSize; ++x)
      EXPECT_LE(At(window, x, row).r, At(window, x + 1, row).r) << "ramp not monotonic at " << x;
    for (int32_t d = 0; d < kHiddenSize / 2; ++d)
    {
      const int32_t left = At(window, 15 - d, row).r, right = At(window, 16 + d, row).r;
      EXPECT_NEAR(255, left + right, 2) << "not symmetric " << d << " texels from the edge";
      between += left > 0 && left < 255 ? 1 : 0;
    }
    EXPECT_GE(between, 2) << "the edge stayed hard";
  }
}

// --- Pre-pass lighting -----------------------------------------------------------------------

namespace
{
// The camera of the hand-filled buffers: at the origin looking along +z,
// near 1, far 10, 90 degrees across, so the corner rays are (+-1, +-1, 1).
constexpr float kPrePassNear = 1.0f, kPrePassFar = 10.0f;

struct PrePassLightCase
{
  const char* name;
  const char* keyword;
  Vector3f position;   // point and spot
  Vector3f direction;  // the light's forward axis: directional and spot
  float range;
  float spotCotangent;
};

std::string PrePassLightName(const testing::TestParamInfo<PrePassLightCase>& info)
{
  return info.param.name;
}

class PrePassLightingOnGLTest : public HiddenShaderOnGLTest, public testing::WithParamInterface<PrePassLightCase>
{
};

// Eye depth of a depth-buffer value for the camera above.
float PrePassEyeDepth(float z)
{
  const float ratio = kPrePassFar / kPrePassNear;
  return 1.0f / ((1.0f - ratio) / kPrePassFar * z + ratio / kPrePassFar);
}

// The light's world-to-local matrix without scale: position and forward axis.
Matrix4x4f PrePassLightWorldToLocal(const Vector3f& position, const Vector3f& forward)
{
  Matrix4x4f worldToLocal;
  worldToLocal.SetTRInverse(position, QuaternionFromToRotation(Vector3f(0, 0, 1), Normalize(forward)));
  return worldToLocal;
}
}

TEST_P(PrePassLightingOnGLTest, LightsHandFilledBuffersWithNDotLTimesAttenuationTimesColour)
{
  const PrePassLightCase& c = GetParam();
  if (!StartWithHiddenShaders({"Hidden/Internal-PrePassLighting"}))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  Material* lighting = HiddenMaterial("Hidden/Internal-PrePassLighting");
  ASSERT_NE(nullptr, lighting);
  ASSERT_EQ(2, lighting->GetPassCount());

  // Depth rising to the right, normals leaning out from the centre towards
  // the camera, both as bytes the shader reads back exactly.
  auto depthByte = [](int32_t x, int32_t y) { return uint8_t(40 + x * 5 + y); };
  auto normalOf = [](int32_t x, int32_t y) { return Normalize(Vector3f((x - 15.5f) / 30.0f, (y - 15.5f) / 40.0f, -1.0f)); };
  Texture2D& depth = MakeTexture(
    [&](int32_t x, int32_t y, uint8_t* t) { t[0] = t[1] = t[2] = depthByte(x, y), t[3] = 255; }, TextureSettings::kFilterPoint);
  Texture2D& normals = MakeTexture(
    [&](int32_t x, int32_t y, uint8_t* t) {
      const Vector3f n = normalOf(x, y);
      t[0] = uint8_t(std::lround(n.x * 127.5f + 127.5f));
      t[1] = uint8_t(std::lround(n.y * 127.5f + 127.5f));
      t[2] = uint8_t(std::lround(n.z * 127.5f + 127.5f));
      t[3] = 0;
    },
    TextureSettings::kFilterPoint);
  auto storedNormal = [&](int32_t x, int32_t y) {
    const uint8_t* t = normals.GetRawImageData() + (size_t(y) * kHiddenSize + size_t(x)) * 4;
    return Normalize(Vector3f(t[0] / 127.5f - 1.0f, t[1] / 127.5f - 1.0f, t[2] / 127.5f - 1.0f));
  };

  // What the loop sets: the camera's constants, the buffers, the light's.
  GfxDevice& device = GetGfxDevice();
  BuiltinShaderParamValues& params = device.GetBuiltinParamValues();
  const float ratio = kPrePassFar / kPrePassNear;
  params.SetVectorParam(kShaderVecZBufferParams, Vector4f(1.0f - ratio, ratio, (1.0f - ratio) / kPrePassFar, ratio / kPrePassFar));
  params.SetVectorParam(kShaderVecProjectionParams, Vector4f(1.0f, kPrePassNear, kPrePassFar, 1.0f / kPrePassFar));
  params.SetVectorParam(kShaderVecWorldSpaceCameraPos, Vector4f(0, 0, 0, 0));
  params.SetMatrixParam(kShaderMatPropCameraToWorld, Matrix4x4f::identity);
  params.SetMatrixParam(kShaderMatPropWorldToCamera, Matrix4x4f::identity);
  GlazeKit::PropertySheet& globals = GlazeKit::GetGlobalProperties();
  SetGlobalTexture("_CameraDepthTexture", &depth);
  SetGlobalTexture("_CameraNormalsTexture", &normals);
  const ColorRGBAf colour(0.45f, 0.35f, 0.25f, 1.0f);
  globals.SetVector(FastPropertyName("_LightColor"), Vector4f(colour.r, colour.g, colour.b, colour.a));
  globals.SetVector(FastPropertyName("_LightPos"), Vector4f(c.position.x, c.position.y, c.position.z, 1.0f / (c.range * c.range)));
  const Vector3f forward = Normalize(c.direction);
  globals.SetVector(FastPropertyName("_LightDir"), Vector4f(forward.x, forward.y, forward.z, 0.0f));
  const Matrix4x4f worldToLight = PrePassLightWorldToLocal(c.position, forward);
  Texture2D* cookie = GetBuiltinSpotCookieTexture();
  ASSERT_NE(nullptr, cookie);
  ASSERT_NE(nullptr, GetBuiltinAttenuationTexture());
  lighting->SetTexture(FastPropertyName("_LightTextureB0"), GetBuiltinAttenuationTexture());
  if (std::string(c.keyword) == "SPOT")
  {
    // Translate (0.5, 0.5, 0) x Perspective (cotangent, 0, range) x Scale (-0.5, -0.5, 1) x W.
    Matrix4x4f translate, perspective, scale, a, b, lightMatrix;
    translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    perspective.SetPerspectiveCotan(c.spotCotangent, 0.0f, c.range);
    scale.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
    MultiplyMatrices4x4(translate, perspective, a);
    MultiplyMatrices4x4(a, scale, b);
    MultiplyMatrices4x4(b, worldToLight, lightMatrix);
    params.SetMatrixParam(kShaderMatPropLightMatrix0, lightMatrix);
    lighting->SetTexture(FastPropertyName("_LightTexture0"), cookie);
  }
  for (const char* keyword : {"POINT", "SPOT", "DIRECTIONAL", "POINT_COOKIE", "DIRECTIONAL_COOKIE"})
    DisableShaderKeyword(keyword);
  EnableShaderKeyword(c.keyword);
  EnableShaderKeyword("SHADOWS_OFF");

  // The light as the test computes it at pixel (x, y).
  auto expected = [&](int32_t x, int32_t y) {
    const float eye = PrePassEyeDepth(depthByte(x, y) / 255.0f);
    const Vector3f ray(2.0f * (x + 0.5f) / kHiddenSize - 1.0f, 2.0f * (y + 0.5f) / kHiddenSize - 1.0f, 1.0f);
    const Vector3f p = ray * eye;
    const Vector3f n = storedNormal(x, y);
    Vector3f toLight = -forward;
    float atten = 1.0f;
    if (std::string(c.keyword) != "DIRECTIONAL")
    {
      const Vector3f d = c.position - p;
      toLight = Normalize(d);
      atten = ComputeLightAttenuation(SqrMagnitude(d) / (c.range * c.range));
      if (std::string(c.keyword) == "SPOT")
      {
        // The default cookie, projected along the cone.
        const Vector3f local = worldToLight.MultiplyPoint3(p);
        const float u = 0.5f * c.spotCotangent * local.x / local.z + 0.5f;
        const float v = 0.5f * c.spotCotangent * local.y / local.z + 0.5f;
        atten *= local.z > 0.0f ? cookie->GetPixelBilinear(0, u, v).a : 0.0f;
      }
    }
    const float ndotl = std::max(0.0f, Dot(n, toLight));
    return ColorRGBAf(colour.r * ndotl * atten, colour.g * ndotl * atten, colour.b * ndotl * atten, 1.0f);
  };
  // Lit and unlit ones, near the axis and at the edges.
  const int32_t chosen[][2] = {{16, 16}, {12, 18}, {20, 14}, {14, 12}, {18, 20}, {4, 5}, {27, 9}, {9, 27}, {30, 30}};
  auto corner = [](float u, float v) { return Vector3f(2.0f * u - 1.0f, 2.0f * v - 1.0f, kPrePassNear * 1.001f); };
  int32_t lit = 0;

  // The LDR pass multiplies exp2 of minus the light into a white buffer.
  ClearWindow(1, 1, 1);
  DrawFullScreen(*lighting, 0, corner, ColorRGBAf(1, 1, 1, 1), kPrePassFar);
  std::vector<Rgb8> window = ReadWindow();
  for (const auto& xy : chosen)
  {
    const ColorRGBAf want = expected(xy[0], xy[1]);
    lit += want.r > 0.03f ? 1 : 0;
    const Rgb8& got = At(window, xy[0], xy[1]);
    const float decoded[3] = {-std::log2(std::max(got.r, uint8_t(1)) / 255.0f), -std::log2(std::max(got.g, uint8_t(1)) / 255.0f),
                              -std::log2(std::max(got.b, uint8_t(1)) / 255.0f)};
    for (int32_t ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(want[ch], decoded[ch], 3.0f / 255.0f) << "LDR at " << xy[0] << ", " << xy[1] << " channel " << ch;
  }
  EXPECT_GE(lit, 4) << "too few chosen pixels lit to tell";

  // The HDR pass adds the light into a black buffer.
  ClearWindow(0, 0, 0);
  DrawFullScreen(*lighting, 1, corner, ColorRGBAf(1, 1, 1, 1), kPrePassFar);
  window = ReadWindow();
  for (const auto& xy : chosen)
  {
    const ColorRGBAf want = expected(xy[0], xy[1]);
    const Rgb8& got = At(window, xy[0], xy[1]);
    const float read[3] = {got.r / 255.0f, got.g / 255.0f, got.b / 255.0f};
    for (int32_t ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(want[ch], read[ch], 3.0f / 255.0f) << "HDR at " << xy[0] << ", " << xy[1] << " channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(EachLightType, PrePassLightingOnGLTest,
                         testing::Values(PrePassLightCase{"Point", "POINT", Vector3f(0.6f, 0.4f, 0.9f), Vector3f(0, 0, 1), 6.0f, 0.0f},
                                         PrePassLightCase{"Spot", "SPOT", Vector3f(0.1f, -0.1f, 0.2f), Vector3f(0.05f, 0.0f, 1.0f),
                                                          8.0f, 1.0f},
                                         PrePassLightCase{"Directional", "DIRECTIONAL", Vector3f(0, 0, 0),
                                                          Vector3f(0.3f, -0.5f, 0.8f), 1.0f, 0.0f}),
                         PrePassLightName);

// --- Halo and flare --------------------------------------------------------------------------

TEST_F(HiddenShaderOnGLTest, HaloIsBrightestAtItsCentreAndBlackAtTheCorners)
{
  if (!StartWithHiddenShaders({"Hidden/Internal-Halo"}))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  Material* halo = HiddenMaterial("Hidden/Internal-Halo");
  ASSERT_NE(nullptr, halo);
  ASSERT_NE(nullptr, GetBuiltinHaloTexture());
  SetGlobalTexture("_HaloFalloff", GetBuiltinHaloTexture());
  ClearWindow(0, 0, 0);
  DrawFullScreen(*halo, 0, {}, ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
  const std::vector<Rgb8> window = ReadWindow();
  const Rgb8& centre = At(window, 16, 16);
  EXPECT_GT(centre.r, 230);
  // The vertex colour scales every channel alike.
  EXPECT_NEAR(centre.r * 0.5f, centre.g, 2.0f);
  EXPECT_NEAR(centre.r * 0.25f, centre.b, 2.0f);
  for (int32_t y = 0; y < kHiddenSize; ++y)
    for (int32_t x = 0; x < kHiddenSize; ++x)
      EXPECT_LE(At(window, x, y).r, centre.r + 1) << x << ", " << y;
  for (const auto& xy : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}})
    EXPECT_EQ(0, At(window, xy.first, xy.second).r) << "corner " << xy.first << ", " << xy.second;
  // Falling off along the diagonal.
  for (int32_t i = 16; i + 1 < kHiddenSize; ++i)
    EXPECT_GE(At(window, i, i).r, At(window, i + 1, i + 1).r) << i;
}

TEST_F(HiddenShaderOnGLTest, FlareMultipliesItsTexelByTheVertexColour)
{
  if (!StartWithHiddenShaders({"Hidden/Internal-Flare"}))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  Material* flare = HiddenMaterial("Hidden/Internal-Flare");
  ASSERT_NE(nullptr, flare);
  // Two texels: the left and right halves of the sprite.
  Texture2D& texels = MakeTexture(
    [](int32_t x, int32_t, uint8_t* t) {
      const uint8_t left[4] = {204, 153, 102, 255}, right[4] = {51, 102, 255, 255};
      std::copy(x == 0 ? left : right, (x == 0 ? left : right) + 4, t);
    },
    TextureSettings::kFilterPoint, 2);
  SetGlobalTexture("_FlareTexture", &texels);
  ClearWindow(0, 0, 0);
  const ColorRGBAf colour(0.5f, 0.25f, 1.0f, 1.0f);
  DrawFullScreen(*flare, 0, {}, colour);
  const std::vector<Rgb8> window = ReadWindow();
  const Rgb8 &left = At(window, 8, 16), &right = At(window, 24, 16);
  EXPECT_NEAR(204 * 0.5f, left.r, 1.5f);
  EXPECT_NEAR(153 * 0.25f, left.g, 1.5f);
  EXPECT_NEAR(102 * 1.0f, left.b, 1.5f);
  EXPECT_NEAR(51 * 0.5f, right.r, 1.5f);
  EXPECT_NEAR(102 * 0.25f, right.g, 1.5f);
  EXPECT_NEAR(255 * 1.0f, right.b, 1.5f);
}

// --- Camera depth textures -------------------------------------------------------------------

namespace
{
// Copies the camera's depth or depth-normals texture while the camera
// renders (at the transparent queue: after it made them, before it gives
// them back), blitted into a texture of its own and read back, ARGB.
class HiddenDepthGrab : public RenderQueueCallback
{
public:
  HiddenDepthGrab(Material& blit, RenderTexture& copy, bool normals) : m_Blit(blit), m_Copy(copy), m_Normals(normals) {}
  void RenderAtQueue(int32_t) override
  {
    Camera* camera = GetRenderManagerPtr() != nullptr ? GetRenderManagerPtr()->GetCurrentCamera() : nullptr;
    RenderTexture* source = camera == nullptr ? nullptr : m_Normals ? camera->GetDepthNormalsTexture() : camera->GetDepthTexture();
    if (source == nullptr)
      return;
    GfxDevice& device = GetGfxDevice();
    DeviceMVPMatrix saved(device);
    RenderTexture::SetActive(&m_Copy, -1, 0);
    m_Blit.SetTexture(FastPropertyName("_MainTex"), source);
    HiddenShaderOnGLTest::DrawFullScreen(m_Blit, 0);
    argb.assign(size_t(kHiddenSize) * kHiddenSize * 4, 0);
    ImageReference image(kHiddenSize, kHiddenSize, kHiddenSize * 4, kTexFormatARGB32, argb.data());
    EXPECT_TRUE(device.ReadbackImage(image, 0, 0, kHiddenSize, kHiddenSize, 0, 0));
    RenderTexture::SetActive(nullptr, -1, 0);
  }
  // Byte c (0 A, 1 R, 2 G, 3 B) of pixel (x, y), bottom row first.
  float At(int32_t x, int32_t y, int32_t c) const { return argb[(size_t(y) * kHiddenSize + size_t(x)) * 4 + size_t(c)] / 255.0f; }

  std::vector<uint8_t> argb;

private:
  Material& m_Blit;
  RenderTexture& m_Copy;
  bool m_Normals;
};

struct CameraDepthCase
{
  const char* name;
  bool normals;
  bool cutout;
  float yawDegrees;
};

std::string CameraDepthName(const testing::TestParamInfo<CameraDepthCase>& info)
{
  return info.param.name;
}

class CameraDepthOnGLTest : public HiddenShaderOnGLTest, public testing::WithParamInterface<CameraDepthCase>
{
};

// A surface of the given render type: it draws nothing of note, the depth
// shaders replace it by that type and read its _MainTex and _Cutoff.
const char* const kHiddenOpaqueShader =
  "Shader \"Tests/Opaque\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { Color (1,1,1,1) } } }";
const char* const kHiddenCutoutShader =
  "Shader \"Tests/Cutout\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} _Cutoff (\"Cutoff\", Range (0,1)) = 0.5 "
  "_Color (\"Colour\", Color) = (1,1,1,1) } SubShader { Tags { \"RenderType\" = \"TransparentCutout\" } Pass { Color "
  "(1,1,1,1) } } }";

constexpr float kDepthNear = 1.0f, kDepthFar = 10.0f, kDepthPlaneDistance = 3.0f;
constexpr float kDepthDegToRad = 3.14159265f / 180.0f;
}

TEST_P(CameraDepthOnGLTest, ACameraGetsAPlanesDepthAndNormalFromTheDepthShaders)
{
  const CameraDepthCase& c = GetParam();
  const char* const replacement = c.normals ? "Hidden/Camera-DepthNormalTexture" : "Hidden/Camera-DepthTexture";
  const Quaternionf turn = EulerToQuaternion(Vector3f(0.0f, c.yawDegrees, 0.0f) * kDepthDegToRad);
  bool started = StartWithHiddenShaders({replacement, "Hidden/Internal-BlitCopy"}, [&](DataScene& scene) {
    GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetNear(kDepthNear);
    camera.SetFar(kDepthFar);
    camera.SetClearFlags(2);
    camera.SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    // A 2 x 2 quad facing -z, scaled to cover the view at its distance.
    Mesh& quad = NewStored<Mesh>(scene);
    const Vector3f positions[4] = {Vector3f(-1, 1, 0), Vector3f(1, 1, 0), Vector3f(1, -1, 0), Vector3f(-1, -1, 0)};
    const Vector3f normals[4] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
    const Vector2f uv[4] = {Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0), Vector2f(0, 0)};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    quad.SetVertices(positions, 4);
    quad.SetNormals(normals, 4);
    quad.SetUv(0, uv, 4);
    quad.SetTriangles(indices, 6, 0, false);
    Shader& shader = NewStored<Shader>(scene);
    shader.SetScript(c.cutout ? kHiddenCutoutShader : kHiddenOpaqueShader);
    Material& material = NewStored<Material>(scene);
    material.SetShader(&shader);
    if (c.cutout)
    {
      // Alpha 0 on the left half, 1 on the right.
      Texture2D& texture = *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
      texture.InitTexture(2, 1, kTexFormatRGBA32, 0, 1);
      texture.SetFilterMode(TextureSettings::kFilterPoint);
      const uint8_t texels[8] = {255, 255, 255, 0, 255, 255, 255, 255};
      std::copy(texels, texels + 8, texture.GetRawImageData());
      scene.AddObject(texture);
      material.GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture = PPtr<Texture>(&texture);
    }
    GameObject& plane = scene.AddGameObject("Plane", Vector3f(0, 0, kDepthPlaneDistance));
    plane.QueryComponent<Transform>()->SetLocalRotation(turn);
    plane.QueryComponent<Transform>()->SetLocalScale(Vector3f(4, 4, 4));
    static_cast<MeshFilter&>(scene.AddComponent(plane, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&quad));
    MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(plane, MeshRenderer::kClassID));
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(&material), 0);
  });
  if (!started)
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);

  dynamic_array<Object*> cameras(kMemTempAlloc);
  ASSERT_EQ(1u, CollectObjectsOfClass(Camera::kClassID, &cameras, false));
  static_cast<Camera*>(cameras[0])->m_DepthTextureMode = c.normals ? 2 : 1;
  Material* blit = HiddenMaterial("Hidden/Internal-BlitCopy");
  ASSERT_NE(nullptr, blit);
  RenderTexture& copy = *static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemTexture, kCreateObjectDefault));
  m_Made.push_back(&copy);
  copy.SetWidth(kHiddenSize);
  copy.SetHeight(kHiddenSize);
  copy.SetColorFormat(0);
  copy.SetFilterMode(TextureSettings::kFilterPoint);
  ASSERT_TRUE(copy.Create());
  HiddenDepthGrab grab(*blit, copy, c.normals);
  GetRenderManagerPtr()->AddRenderQueueCallback(grab, 3000);
  RenderFrames(1);
  GetRenderManagerPtr()->RemoveRenderQueueCallback(grab);
  ASSERT_FALSE(grab.argb.empty()) << "the camera made no " << (c.normals ? "depth-normals" : "depth") << " texture";

  // The plane through (0, 0, distance) with the turned quad's normal; the
  // eye depth of the point each pixel's ray meets it at.
  const Vector3f worldNormal = RotateVectorByQuat(turn, Vector3f(0, 0, -1));
  const float tanHalf = std::tan(30.0f * kDepthDegToRad);
  auto eyeDepth = [&](int32_t x, int32_t y) {
    const Vector3f ray(((x + 0.5f) * 2.0f / kHiddenSize - 1.0f) * tanHalf, ((y + 0.5f) * 2.0f / kHiddenSize - 1.0f) * tanHalf, 1.0f);
    return Dot(worldNormal, Vector3f(0, 0, kDepthPlaneDistance)) / Dot(worldNormal, ray);
  };
  for (const auto& xy : {std::pair{8, 16}, std::pair{24, 16}, std::pair{16, 16}, std::pair{20, 6}, std::pair{11, 27}})
  {
    const int32_t x = xy.first, y = xy.second;
    SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
    const float depth = eyeDepth(x, y);
    const bool clipped = c.cutout && x < kHiddenSize / 2;
    if (!c.normals)
    {
      // The depth buffer's value: 0 at the near plane, 1 at the far one.
      const float expected = clipped ? 1.0f : (1.0f / kDepthNear - 1.0f / depth) / (1.0f / kDepthNear - 1.0f / kDepthFar);
      EXPECT_NEAR(expected, grab.At(x, y, 1), 1.5f / 255.0f);
      continue;
    }
    // The normal in view space (looking down -z) and the depth over the far plane.
    const Vector3f view(worldNormal.x, worldNormal.y, -worldNormal.z);
    EXPECT_NEAR(view.x * 0.5f + 0.5f, grab.At(x, y, 1), 1.5f / 255.0f);
    EXPECT_NEAR(view.y * 0.5f + 0.5f, grab.At(x, y, 2), 1.5f / 255.0f);
    EXPECT_NEAR(depth / kDepthFar, grab.At(x, y, 3) + grab.At(x, y, 0) / 255.0f, 0.002f);
  }
}

INSTANTIATE_TEST_SUITE_P(EachTexture, CameraDepthOnGLTest,
                         testing::Values(CameraDepthCase{"DepthOfAFacingPlane", false, false, 0.0f},
                                         CameraDepthCase{"DepthClippedByCutoff", false, true, 0.0f},
                                         CameraDepthCase{"DepthNormalsOfATurnedPlane", true, false, 30.0f}),
                         CameraDepthName);
