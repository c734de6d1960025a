// The built-in shaders as the build writes them, on the OpenGL device over
// Mesa's llvmpipe behind the threaded client the player runs by default:
// - every one of them, stored in a level and named in the level's shader
//   name mapper, builds with no "Unsupported: ", its family's passes in its
//   first sub-shader, every variant linked and the loops' keywords covered,
//   and is found by its name (and the standard ones by their old names);
// - a quad facing an orthographic camera, lit by one directional light
//   from the upper left, reads back per family as the lighting computed
//   here: Lambert, Blinn-Phong, emission and reflection; the blended and
//   cutout families show the background where alpha is 0 and below the
//   cutoff;
// - a row of spheres, one per family, matches its golden.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/Program.h"
#include "External/glazekit/Library/ShaderTags.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tools/BuiltinResources/BuiltinShaderTable.h"

namespace
{
constexpr float kBuiltinDegToRad = 3.14159265f / 180.0f;
// The light: white at intensity 0.4, from the upper left and in front.
const Vector3f kBuiltinLightEuler(30.0f, 20.0f, 0.0f);
constexpr float kBuiltinLightIntensity = 0.4f;
const ColorRGBAf kBuiltinBackground(0.1f, 0.2f, 0.3f, 1.0f);
const ColorRGBAf kBuiltinAlbedo(0.5f, 0.4f, 0.3f, 1.0f);
const ColorRGBAf kBuiltinCubeColour(0.2f, 0.3f, 0.4f, 1.0f);

Vector3f BuiltinToLight()
{
  return -RotateVectorByQuat(EulerToQuaternion(kBuiltinLightEuler * kBuiltinDegToRad), Vector3f(0, 0, 1));
}

// A square texture of side texels, given row by row (RGBA), point-filtered.
Texture2D& NewBuiltinTexture(DataScene& scene, int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
  Texture2D& texture = *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  texture.InitTexture(width, height, kTexFormatRGBA32, 0, 1);
  texture.SetFilterMode(TextureSettings::kFilterPoint);
  std::copy(rgba.begin(), rgba.end(), texture.GetRawImageData());
  scene.AddObject(texture);
  return texture;
}

// One colour on all six faces.
Cubemap& NewBuiltinCube(DataScene& scene, const ColorRGBAf& colour)
{
  Cubemap& cube = *static_cast<Cubemap*>(CreateObjectOfClass(Cubemap::kClassID, 0, kMemTexture, kCreateObjectDefault));
  cube.InitTexture(1, 1, kTexFormatRGBA32, 0, Cubemap::kFaceCount);
  uint8_t* texels = cube.GetRawImageData();
  for (int32_t face = 0; face < Cubemap::kFaceCount; ++face)
    for (int32_t c = 0; c < 4; ++c)
      texels[face * 4 + c] = uint8_t(std::lround(colour[c] * 255.0f));
  scene.AddObject(cube);
  return cube;
}

// A 2 x 2 quad at z = 0 facing -z, texture u running along +x, tangent +x.
Mesh& NewBuiltinQuad(DataScene& scene)
{
  Mesh& mesh = NewStored<Mesh>(scene);
  const Vector3f positions[4] = {Vector3f(-1, 1, 0), Vector3f(1, 1, 0), Vector3f(1, -1, 0), Vector3f(-1, -1, 0)};
  const Vector3f normals[4] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
  const Vector2f uv[4] = {Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0), Vector2f(0, 0)};
  const Vector4f tangents[4] = {Vector4f(1, 0, 0, 1), Vector4f(1, 0, 0, 1), Vector4f(1, 0, 0, 1), Vector4f(1, 0, 0, 1)};
  const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  mesh.SetVertices(positions, 4);
  mesh.SetNormals(normals, 4);
  mesh.SetUv(0, uv, 4);
  mesh.SetTangents(tangents, 4);
  mesh.SetTriangles(indices, 6, 0, false);
  return mesh;
}

// A sphere of radius 0.45 about its origin with normals, tangents along the
// lines of latitude and texture coordinates.
Mesh& NewBuiltinSphere(DataScene& scene)
{
  constexpr int32_t kRings = 16, kSegments = 24;
  constexpr float kRadius = 0.45f, kPi = 3.14159265f;
  std::vector<Vector3f> positions, normals;
  std::vector<Vector2f> uv;
  std::vector<Vector4f> tangents;
  for (int32_t ring = 0; ring <= kRings; ++ring)
  {
    const float theta = kPi * float(ring) / kRings;
    for (int32_t segment = 0; segment <= kSegments; ++segment)
    {
      const float phi = 2.0f * kPi * float(segment) / kSegments;
      const Vector3f n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      normals.push_back(n);
      positions.push_back(n * kRadius);
      uv.emplace_back(float(segment) / kSegments, 1.0f - float(ring) / kRings);
      tangents.emplace_back(-std::sin(phi), 0.0f, std::cos(phi), 1.0f);
    }
  }
  std::vector<uint32_t> indices;
  for (int32_t ring = 0; ring < kRings; ++ring)
    for (int32_t segment = 0; segment < kSegments; ++segment)
    {
      const uint32_t a = uint32_t(ring * (kSegments + 1) + segment), b = a + kSegments + 1;
      // Clockwise seen from outside: the winding of front faces.
      for (uint32_t i : {a, a + 1, b, a + 1, b + 1, b})
        indices.push_back(i);
    }
  Mesh& mesh = NewStored<Mesh>(scene);
  mesh.SetVertices(positions.data(), int32_t(positions.size()));
  mesh.SetNormals(normals.data(), int32_t(normals.size()));
  mesh.SetUv(0, uv.data(), int32_t(uv.size()));
  mesh.SetTangents(tangents.data(), int32_t(tangents.size()));
  mesh.SetTriangles(indices.data(), int32_t(indices.size()), 0, false);
  return mesh;
}

void AddBuiltinRenderer(DataScene& scene, const Vector3f& position, Mesh& mesh, Material& material)
{
  GameObject& object = scene.AddGameObject("Shape", position);
  static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&mesh));
  MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
  renderer.SetMaterialCount(1);
  renderer.SetMaterial(PPtr<Material>(&material), 0);
}

// The orthographic camera at z = -3 looking along +z, seeing halfHeight
// above and below its axis, clearing to background, and the light.
void AddBuiltinCameraAndLight(DataScene& scene, float halfHeight, const ColorRGBAf& background = kBuiltinBackground)
{
  GameObject& eye = scene.AddGameObject("Camera", Vector3f(0, 0, -3));
  Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
  camera.SetClearFlags(2);
  camera.SetBackgroundColor(background);
  camera.SetOrthographic(true);
  camera.SetOrthographicSize(halfHeight);
  GameObject& sun = scene.AddGameObject("Light", Vector3f::zero);
  sun.QueryComponent<Transform>()->SetLocalEulerAngles(kBuiltinLightEuler);
  Light& light = static_cast<Light&>(scene.AddComponent(sun, Light::kClassID));
  light.SetType(kLightDirectional);
  light.SetColor(ColorRGBAf(1, 1, 1, 1));
  light.SetIntensity(kBuiltinLightIntensity);
}

// What a material of one case holds beside its shader.
struct BuiltinLook
{
  ColorRGBAf colour = kBuiltinAlbedo;
  // Texels of the main texture, row by row, width texels a row; none: white.
  int32_t width = 0;
  std::vector<uint8_t> texels;
  bool cube = false;
};

Material& NewBuiltinMaterial(DataScene& scene, const std::string& shaderName, const BuiltinLook& look)
{
  Shader& shader = NewStored<Shader>(scene);
  if (const BuiltinShaderFile* file = GeneratedBuiltinShader(shaderName))
    shader.SetScript(file->text);
  Material& material = NewStored<Material>(scene);
  material.SetShader(&shader);
  material.GetSavedProperties().m_Colors[FastPropertyName("_Color")] = look.colour;
  if (!look.texels.empty())
    material.GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture = PPtr<Texture>(
      &NewBuiltinTexture(scene, look.width, int32_t(look.texels.size() / 4) / look.width, look.texels));
  if (look.cube)
    material.GetSavedProperties().m_TexEnvs[FastPropertyName("_Cube")].m_Texture =
      PPtr<Texture>(&NewBuiltinCube(scene, kBuiltinCubeColour));
  return material;
}

class BuiltinShaderOnGLTest : public PlayerOnGLTest
{
protected:
  bool StartOnThreadedGL(int32_t width, int32_t height)
  {
    EXPECT_FALSE(GeneratedBuiltinShaders().empty());
    return StartOnGL(kGfxCreateThreaded, width, height);
  }
  ColorRGBAf Ambient() const
  {
    EXPECT_NE(nullptr, GetRenderSettingsPtr());
    return GetRenderSettingsPtr() != nullptr ? GetRenderSettingsPtr()->GetAmbientLight() : ColorRGBAf();
  }
};

// The light modes a family's first sub-shader has.
std::set<int32_t> ExpectedLightModes(const BuiltinShaderEntry& entry)
{
  using namespace GlazeKit;
  const std::set<int32_t> vertexLit = {kLightModeVertex, kLightModeVertexLM, kLightModeVertexLMRGBM};
  const std::set<int32_t> shadows = {kLightModeShadowCaster, kLightModeShadowCollector};
  std::set<int32_t> modes;
  switch (entry.family)
  {
    case kFamilySurface:
      if ((entry.features & kUnlit) != 0)
        return {kLightModeAlways, kLightModeShadowCaster, kLightModeShadowCollector};
      modes = {kLightModeForwardBase, kLightModeForwardAdd};
      if ((entry.features & (kAlphaBlend | kSplatAdd)) == 0)
      {
        modes.insert({kLightModePrePassBase, kLightModePrePassFinal});
        modes.insert(shadows.begin(), shadows.end());
      }
      if ((entry.features & kSplat) == 0)
        modes.insert(vertexLit.begin(), vertexLit.end());
      return modes;
    case kFamilyVertexLit:
      modes = vertexLit;
      if ((entry.features & kAlphaBlend) == 0)
        modes.insert(shadows.begin(), shadows.end());
      return modes;
    case kFamilyParticle:
      return {entry.variant == 7 ? kLightModeVertex : kLightModeAlways};
    case kFamilyGrass:
    case kFamilyTreeBillboard:
      return {kLightModeForwardBase};
    case kFamilyDetailLit:
      return {kLightModeVertex, kLightModeVertexLM};
    default:
      return {kLightModeAlways};
  }
}

// The keywords some variant of a pass of this light mode must be made for.
std::vector<const char*> ExpectedKeywords(const BuiltinShaderEntry& entry, int32_t lightMode)
{
  using namespace GlazeKit;
  const bool full = (entry.features & kSplat) == 0;
  if (entry.family == kFamilyInternal && entry.variant == kInternalPrePassLighting)
    return {"POINT", "SPOT", "DIRECTIONAL", "POINT_COOKIE", "DIRECTIONAL_COOKIE", "SHADOWS_DEPTH", "SHADOWS_CUBE",
            "SHADOWS_SCREEN", "SHADOWS_SOFT", "SHADOWS_NATIVE"};
  if (entry.family == kFamilyInternal && entry.variant == kInternalCollectShadows)
    return {"SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE"};
  switch (lightMode)
  {
    case kLightModeForwardBase:
      if (entry.family != kFamilySurface)
        return {};
      if (!full)
        return {"LIGHTMAP_ON"};
      return {"LIGHTMAP_ON", "DIRLIGHTMAP_ON", "VERTEXLIGHT_ON", "SHADOWS_SCREEN", "ENABLE_LOD_FADE"};
    case kLightModeForwardAdd:
      if (!full)
        return {"POINT", "SPOT", "DIRECTIONAL", "POINT_COOKIE", "DIRECTIONAL_COOKIE"};
      return {"POINT", "SPOT", "DIRECTIONAL", "POINT_COOKIE", "DIRECTIONAL_COOKIE", "SHADOWS_DEPTH", "SHADOWS_CUBE",
              "SHADOWS_SCREEN", "SHADOWS_SOFT", "SHADOWS_NATIVE"};
    case kLightModePrePassBase: return {"ENABLE_LOD_FADE"};
    case kLightModePrePassFinal: return {"HDR_LIGHT_PREPASS_ON", "LIGHTMAP_ON", "DIRLIGHTMAP_ON"};
    case kLightModeShadowCaster: return {"SHADOWS_CUBE"};
    case kLightModeShadowCollector: return {"SHADOWS_SPLIT_SPHERES"};
    default: return {};
  }
}

int32_t ExpectedQueue(const BuiltinShaderEntry& entry)
{
  if (entry.family == kFamilySkyFaces || entry.family == kFamilySkyCube)
    return 1000;
  if ((entry.features & kSplatAdd) != 0)
    return 1901;
  if ((entry.features & kSplat) != 0)
    return 1900;
  if ((entry.features & kAlphaBlend) != 0 || entry.family == kFamilyParticle || entry.family == kFamilyGUI ||
      entry.family == kFamilyFont || entry.family == kFamilyFlare)
    return 3000;
  if ((entry.features & kAlphaTest) != 0 || entry.family == kFamilySoftEdge || entry.family == kFamilyGrass ||
      entry.family == kFamilyDetailLit || entry.family == kFamilyTreeBillboard)
    return 2450;
  return 2000;
}

const char* ExpectedRenderType(const BuiltinShaderEntry& entry)
{
  // Of the hidden shaders only the depth replacements are chosen by type.
  if (entry.family == kFamilyInternal)
    return entry.variant == kInternalDepth || entry.variant == kInternalDepthNormals ? "Opaque" : "";
  switch (ExpectedQueue(entry))
  {
    case 3000: return "Transparent";
    case 2450: return "TransparentCutout";
    case 1000: return "Background";
    default: return "Opaque";
  }
}
}

TEST_F(BuiltinShaderOnGLTest, EveryBuiltinShaderBuildsWithItsPassesAndVariantsAndIsFoundByName)
{
  ASSERT_EQ(size_t(kBuiltinShaderCount), GeneratedBuiltinShaders().size());
  // Every shader stored in the level and named in the level's name mapper;
  // the written copies go before the player starts.
  {
    DataScene scene;
    const std::vector<Shader*> stored = StoreGeneratedBuiltinShaders(scene);
    WriteSingleLevel(m_Folder, "Assets/Shaders.scene", scene,
                     [&](GlobalManagerSet& managers) { NameGeneratedBuiltinShaders(managers, stored); });
  }
  if (!StartOnThreadedGL(32, 32))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  ScriptMapper* mapper = GetScriptMapperPtr();
  ASSERT_NE(nullptr, mapper);

  PlainLogCapture log;
  for (const BuiltinShaderEntry& entry : kBuiltinShaders)
  {
    SCOPED_TRACE(entry.resourceName);
    Shader* shader = mapper->FindShader(entry.shaderName);
    ASSERT_NE(nullptr, shader);
    if (shader->NeedsParse())
      shader->ParseScript();
    EXPECT_STREQ(entry.shaderName, shader->GetName());
    GlazeKit::IntShader* parsed = shader->GetParsedForm();
    ASSERT_NE(nullptr, parsed);
    ASSERT_NE(Shader::GetDefaultParsedForm(), parsed);
    ASSERT_GT(parsed->GetSubShaderCount(), 0);
    EXPECT_EQ(ExpectedQueue(entry), parsed->GetQueue());
    const int32_t renderType = parsed->GetTag(GlazeKit::GetTagID("RenderType"), true);
    EXPECT_STREQ(ExpectedRenderType(entry), renderType < 0 ? "" : GlazeKit::GetTagName(renderType));

    // The first sub-shader is the one built for this device: a failed
    // program would have dropped it, and the families' passes with it.
    const GlazeKit::SubShader& first = parsed->GetSubShader(0);
    std::set<int32_t> modes;
    for (GlazeKit::Pass* pass : first.GetPasses())
    {
      modes.insert(pass->GetLightMode());
      GlazeKit::Program* program = pass->GetState().GetVertexProgram();
      if (program == nullptr)
        continue;
      EXPECT_TRUE(program->IsSupported()) << "light mode " << pass->GetLightMode();
      ShaderKeywordSet made = 0;
      for (int32_t i = 0; i < program->GetSubProgramCount(); ++i)
        made |= program->GetSubProgramKeywords(i);
      for (const char* keyword : ExpectedKeywords(entry, pass->GetLightMode()))
        EXPECT_NE(0u, made & (ShaderKeywordSet(1) << ShaderKeywordFromName(keyword)))
          << "light mode " << pass->GetLightMode() << " has no variant for " << keyword;
    }
    EXPECT_EQ(ExpectedLightModes(entry), modes);
  }
  EXPECT_EQ("", log.Take());
  EXPECT_EQ(std::string::npos, m_StartOutput.find("Unsupported: ")) << m_StartOutput;

  // The old names of the standard shaders lead to them.
  const struct
  {
    const char* asked;
    const char* found;
  } legacy[] = {{" VertexLit", "VertexLit"},
                {" Glossy", "Specular"},
                {" BumpedSpecular", "Bumped Specular"},
                {"ParallaxBump/Diffuse", "Parallax Diffuse"},
                {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
                {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
                {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
                {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
                {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
                {" DiffuseDetail", "Diffuse Detail"},
                {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
                {" Decal", "Decal"}};
  for (const auto& name : legacy)
  {
    Shader* shader = mapper->FindShader(name.asked);
    ASSERT_NE(nullptr, shader) << name.asked;
    EXPECT_STREQ(name.found, shader->GetName()) << name.asked;
  }
}

namespace
{
struct LitQuadCase
{
  const char* shaderName;
  bool specular;
  bool emission;
  bool reflection;
  // 0: white texture; 1: alpha 0 on the left, 1 on the right; 2: alpha 0.3
  // on the left, 0.7 on the right (the cutoff is 0.5).
  int32_t alphaSplit;
};

std::string LitQuadName(const testing::TestParamInfo<LitQuadCase>& info)
{
  std::string name;
  for (const char* c = info.param.shaderName; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)))
      name += *c;
  return name;
}

class BuiltinLitQuadTest : public BuiltinShaderOnGLTest, public testing::WithParamInterface<LitQuadCase>
{
};
}

TEST_P(BuiltinLitQuadTest, ALitQuadReadsBackAsComputed)
{
  const LitQuadCase& c = GetParam();
  constexpr int32_t kSize = 64;
  {
    DataScene scene;
    AddBuiltinCameraAndLight(scene, 1.0f);
    BuiltinLook look;
    look.cube = c.reflection;
    if (c.alphaSplit != 0)
    {
      const uint8_t left = c.alphaSplit == 1 ? 0 : 77, right = c.alphaSplit == 1 ? 255 : 179;
      look.width = 2;
      look.texels = {255, 255, 255, left, 255, 255, 255, right};
    }
    AddBuiltinRenderer(scene, Vector3f::zero, NewBuiltinQuad(scene), NewBuiltinMaterial(scene, c.shaderName, look));
    WriteSingleLevel(m_Folder, "Assets/Quad.scene", scene);
  }
  if (!StartOnThreadedGL(kSize, kSize))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  EXPECT_EQ(std::string::npos, m_StartOutput.find("Unsupported: ")) << m_StartOutput;
  const std::vector<uint8_t> pixels = RenderFrames(2);

  // The lit colour at pixel (x, y): the quad faces -z, the eye sits at
  // (0, 0, -3) and sees it from -1 to 1 across the frame; the light is white.
  const Vector3f normal(0, 0, -1), toLight = BuiltinToLight();
  const ColorRGBAf ambient = Ambient();
  auto lit = [&](int32_t x, int32_t y) {
    const Vector3f point((x + 0.5f) * 2.0f / kSize - 1.0f, (y + 0.5f) * 2.0f / kSize - 1.0f, 0.0f);
    const Vector3f toEye = Normalize(Vector3f(0, 0, -3) - point);
    const float ndotl = std::max(0.0f, Dot(normal, toLight));
    const float light = kBuiltinLightIntensity * 2.0f;
    // _SpecColor 0.5 grey, _Shininess 0.078125 (exponent 10), gloss 1.
    const float nh = std::max(0.0f, Dot(normal, Normalize(toLight + toEye)));
    const float specular = c.specular ? light * 0.5f * std::pow(nh, 0.078125f * 128.0f) : 0.0f;
    ColorRGBAf colour;
    for (int32_t ch = 0; ch < 3; ++ch)
    {
      colour[ch] = kBuiltinAlbedo[ch] * (ambient[ch] + light * ndotl) + specular;
      if (c.emission)
        colour[ch] += kBuiltinAlbedo[ch];
      // _ReflectColor white; the texture's alpha 1.
      if (c.reflection)
        colour[ch] += kBuiltinCubeColour[ch];
    }
    return colour;
  };
  if (c.alphaSplit == 0)
    ExpectColour(lit(kSize / 2, kSize / 2), PixelAt(pixels, kSize / 2, kSize / 2), "the lit quad's centre");
  else
  {
    ExpectColour(kBuiltinBackground, PixelAt(pixels, kSize / 4, kSize / 2), "left half: the background");
    ExpectColour(lit(kSize * 3 / 4, kSize / 2), PixelAt(pixels, kSize * 3 / 4, kSize / 2), "right half: the lit quad");
  }
}

INSTANTIATE_TEST_SUITE_P(EachFamily, BuiltinLitQuadTest,
                         testing::Values(LitQuadCase{"Diffuse", false, false, false, 0},
                                         LitQuadCase{"Legacy Shaders/Diffuse Fast", false, false, false, 0},
                                         LitQuadCase{"Bumped Diffuse", false, false, false, 0},
                                         LitQuadCase{"Diffuse Detail", false, false, false, 0},
                                         LitQuadCase{"Specular", true, false, false, 0},
                                         LitQuadCase{"Bumped Specular", true, false, false, 0},
                                         LitQuadCase{"Parallax Specular", true, false, false, 0},
                                         LitQuadCase{"Self-Illumin/Diffuse", false, true, false, 0},
                                         LitQuadCase{"Self-Illumin/Bumped Diffuse", false, true, false, 0},
                                         LitQuadCase{"Reflective/Diffuse", false, false, true, 0},
                                         LitQuadCase{"Reflective/Parallax Specular", true, false, true, 0},
                                         LitQuadCase{"Transparent/Diffuse", false, false, false, 1},
                                         LitQuadCase{"Transparent/Bumped Specular", true, false, false, 1},
                                         LitQuadCase{"Transparent/Cutout/Diffuse", false, false, false, 2},
                                         LitQuadCase{"Transparent/Cutout/Bumped Diffuse", false, false, false, 2}),
                         LitQuadName);

// What the row shows: nine spheres on the grey background, each lit from the
// upper left and in front, from left to right: Diffuse (matte), Specular
// (a highlight towards the upper left), Bumped Specular, Self-Illumin/Diffuse
// (bright all over, its shadowed side too), Reflective/Specular (the blue-grey
// reflection added), VertexLit (lit per vertex), Transparent/Diffuse (the
// background through the checks whose alpha is 0), Transparent/Cutout/Diffuse
// (holes where alpha is below the cutoff) and Parallax Diffuse.
TEST_F(BuiltinShaderOnGLTest, ARowOfSpheresOnePerFamilyMatchesItsGolden)
{
  constexpr int32_t kSpheres = 9, kCell = 48;
  {
    DataScene scene;
    AddBuiltinCameraAndLight(scene, 0.5f, ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    const char* const shaders[kSpheres] = {"Diffuse",
                                           "Specular",
                                           "Bumped Specular",
                                           "Self-Illumin/Diffuse",
                                           "Reflective/Specular",
                                           "VertexLit",
                                           "Transparent/Diffuse",
                                           "Transparent/Cutout/Diffuse",
                                           "Parallax Diffuse"};
    // A 4 x 4 check of opaque and see-through (transparent: alpha 0; cutout:
    // alpha 0.2, below the cutoff) squares, with a gloss of 0.8 where opaque.
    std::vector<uint8_t> checks;
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x)
      {
        const bool solid = (x + y) % 2 == 0;
        for (uint8_t v : {uint8_t(230), uint8_t(230), uint8_t(230), uint8_t(solid ? 204 : 0)})
          checks.push_back(v);
      }
    Mesh& sphere = NewBuiltinSphere(scene);
    for (int32_t i = 0; i < kSpheres; ++i)
    {
      BuiltinLook look;
      look.cube = std::string(shaders[i]).find("Reflective") == 0;
      if (std::string(shaders[i]).find("Transparent") == 0)
      {
        look.width = 4;
        look.texels = checks;
        if (std::string(shaders[i]).find("Cutout") != std::string::npos)
          for (size_t t = 3; t < look.texels.size(); t += 4)
            look.texels[t] = look.texels[t] == 0 ? 51 : look.texels[t];
      }
      const float x = (float(i) - (kSpheres - 1) * 0.5f);
      AddBuiltinRenderer(scene, Vector3f(x, 0, 0), sphere, NewBuiltinMaterial(scene, shaders[i], look));
    }
    WriteSingleLevel(m_Folder, "Assets/Spheres.scene", scene);
  }
  if (!StartOnThreadedGL(kSpheres * kCell, kCell))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  EXPECT_EQ(std::string::npos, m_StartOutput.find("Unsupported: ")) << m_StartOutput;
  EXPECT_EQ("", GoldenMismatch("BuiltinShaderSpheres.png", RenderFrames(2)));
}
