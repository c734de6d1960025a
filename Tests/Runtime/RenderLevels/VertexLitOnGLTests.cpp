// The vertex-lit loop on a real device: a level whose camera renders on the
// vertex-lit path, started by the player on the OpenGL device over Mesa's
// llvmpipe behind the threaded client it runs by default. A plane carries a
// baked lightmap (the level's lightmap settings hold one texture; the
// plane's shader draws it in a VertexLM pass, the test's own shader), and a
// sphere with our "Diffuse" shader is lit per vertex by two point lights,
// a red one on its left and a blue one on its right.
//
// What the frame shows: the clear colour above the plane's far edge; the
// plane dark at its rim and bright in a warm spot in its middle (the
// lightmap's picture, stretched over it); above the spot the sphere, red on
// its left side, blue on its right, dim where neither light reaches.
//
// The frame matches its golden (Tests/Data/VertexLitLightmapScene.png); a
// loop that lost the lightmap (a plain grey plane) or the vertex lights (a
// sphere in ambient alone) does not. Checked directly as well: the spot is
// brighter than the rim, and each side of the sphere takes its light's hue.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/RenderLevels/LightmappedPlane.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"
#include "Tests/Support/ForwardSceneShaders.h"

namespace
{
constexpr int32_t kLitFrame = 128;
const Vector3f kEye(0, 3, -5);
const Vector3f kSpherePosition(0, 1, 1);
const Vector3f kRedLight(-1.8f, 1.6f, 0.2f);
const Vector3f kBlueLight(1.8f, 1.6f, 0.2f);
const ColorRGBAf kSkyClear(0.1f, 0.1f, 0.15f, 1.0f);

// The lightmap at the plane's coordinates through the renderer's tiling and
// offset, times _Color: a VertexLM pass, and a VertexLMRGBM one that decodes
// the range in alpha (devices with RGBM lightmaps draw that one).
#define BRIMO_LIGHTMAP_PASS(mode, decode)                                                                     \
  "  Pass { Tags { \"LightMode\" = \"" mode "\" }\n"                                                          \
  "    Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex Bind \"texcoord\" TexCoord0\n"        \
  "\"!!GLSL\n"                                                                                                  \
  "#ifdef VERTEX\n"                                                                                              \
  "uniform vec4 brimo_LightmapST;\n"                                                                             \
  "varying vec2 lightmapUV;\n"                                                                                   \
  "void main() {\n"                                                                                              \
  "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"                                                 \
  "  lightmapUV = gl_MultiTexCoord0.xy * brimo_LightmapST.xy + brimo_LightmapST.zw;\n"                           \
  "}\n"                                                                                                          \
  "#endif\n"                                                                                                     \
  "#ifdef FRAGMENT\n"                                                                                            \
  "uniform vec4 _Color;\n"                                                                                       \
  "uniform sampler2D brimo_Lightmap;\n"                                                                          \
  "varying vec2 lightmapUV;\n"                                                                                   \
  "void main() { vec4 t = texture2D(brimo_Lightmap, lightmapUV); gl_FragColor = vec4(" decode ", 1.0) * _Color; }\n" \
  "#endif\n"                                                                                                     \
  "\" } }\n"                                                                                                     \
  "    Program \"fp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex \"!!GLSL\" } }\n"                       \
  "  }\n"

constexpr char kLightmappedShaderText[] =
  "Shader \"Test/Lightmapped\" {\n"
  "Properties { _Color (\"Color\", Color) = (1,1,1,1) }\n"
  "SubShader {\n"
  BRIMO_LIGHTMAP_PASS("VertexLM", "t.rgb")
  BRIMO_LIGHTMAP_PASS("VertexLMRGBM", "t.rgb * t.a * 8.0")
  "}\n"
  "}\n";

#undef BRIMO_LIGHTMAP_PASS

// A unit sphere of 16 rings by 24 segments, clockwise seen from outside.
Mesh& NewSphere(DataScene& scene)
{
  constexpr int32_t kRings = 16, kSegments = 24;
  constexpr float kPi = 3.14159265f;
  std::vector<Vector3f> positions, normals;
  std::vector<Vector2f> uv;
  std::vector<uint32_t> indices;
  for (int32_t ring = 0; ring <= kRings; ++ring)
  {
    const float polar = kPi * float(ring) / kRings;
    for (int32_t segment = 0; segment <= kSegments; ++segment)
    {
      const float azimuth = 2.0f * kPi * float(segment) / kSegments;
      const Vector3f n(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth));
      positions.push_back(n);
      normals.push_back(n);
      uv.push_back(Vector2f(float(segment) / kSegments, float(ring) / kRings));
    }
  }
  for (int32_t ring = 0; ring < kRings; ++ring)
  {
    for (int32_t segment = 0; segment < kSegments; ++segment)
    {
      const uint32_t a = uint32_t(ring * (kSegments + 1) + segment), b = a + kSegments + 1;
      for (uint32_t i : {a, a + 1, b, a + 1, b + 1, b})
        indices.push_back(i);
    }
  }
  return ForwardSampleScene::NewMesh(scene, positions, normals, indices, uv);
}

MeshRenderer& AddMeshObject(DataScene& scene, const char* name, const Vector3f& position, Mesh& mesh, Material& material)
{
  GameObject& object = scene.AddGameObject(name, position);
  static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&mesh));
  MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
  renderer.SetMaterialCount(1);
  renderer.SetMaterial(PPtr<Material>(&material), 0);
  return renderer;
}

void AddPointLight(DataScene& scene, const Vector3f& position, const ColorRGBAf& colour)
{
  GameObject& object = scene.AddGameObject("Light", position);
  Light& light = static_cast<Light&>(scene.AddComponent(object, Light::kClassID));
  light.SetType(kLightPoint);
  light.SetColor(colour);
  light.SetIntensity(1.0f);
  light.SetRange(3.0f);
}

class VertexLitOnGLTest : public PlayerOnGLTest
{
protected:
  void WriteFirstLevel()
  {
    DataScene scene;
    GameObject& eye = scene.AddGameObject("Camera", kEye);
    eye.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(20, 0, 0));
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetClearFlags(2);
    camera.SetBackgroundColor(kSkyClear);
    camera.m_RenderingPath = kRenderPathVertexLit;
    Texture2D& lightmap = NewLightmap(scene);
    MeshRenderer& plane = AddMeshObject(scene, "Plane", Vector3f::zero, NewLightmappedPlane(scene),
                                        ForwardSampleScene::NewMaterial(scene, kLightmappedShaderText, ColorRGBAf(1, 1, 1, 1)));
    plane.SetLightmapIndex(0);
    plane.SetLightmapTilingOffset(Vector4f(1, 1, 0, 0));
    AddMeshObject(scene, "Sphere", kSpherePosition, NewSphere(scene),
                  ForwardSampleScene::NewMaterial(scene, kDiffuseShaderText, ColorRGBAf(0.9f, 0.9f, 0.9f, 1)));
    AddPointLight(scene, kRedLight, ColorRGBAf(1.0f, 0.2f, 0.1f, 1));
    AddPointLight(scene, kBlueLight, ColorRGBAf(0.1f, 0.3f, 1.0f, 1));
    // The level's lightmap settings: one lightmap, single mode.
    LightmapSettings& settings =
      *static_cast<LightmapSettings*>(CreateObjectOfClass(LightmapSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    LightmapData entry;
    entry.m_Lightmap = PPtr<Texture2D>(&lightmap);
    settings.SetLightmapsMode(0);
    settings.SetLightmaps(&entry, 1);
    scene.AddObject(settings);
    WriteSingleLevel(m_Folder, "Assets/VertexLit.scene", scene);
  }
};
}

TEST_F(VertexLitOnGLTest, ALightmappedPlaneUnderASphereLitByTwoColouredLights)
{
  WriteFirstLevel();
  if (!StartOnGL(kGfxCreateThreaded, kLitFrame, kLitFrame))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  const std::vector<uint8_t> pixels = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch("VertexLitLightmapScene.png", pixels));

  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  auto pixel = [&](const Vector3f& world) {
    const Vector3f screen = camera.WorldToScreenPoint(world);
    const int32_t x = int32_t(screen.x), y = int32_t(screen.y);
    EXPECT_TRUE(x >= 0 && x < kLitFrame && y >= 0 && y < kLitFrame) << x << ", " << y;
    return PixelAt(pixels, std::clamp(x, 0, kLitFrame - 1), std::clamp(y, 0, kLitFrame - 1));
  };
  // The plane's middle (just in front of the sphere) against its dark far left.
  const ColorRGBAf spot = pixel(Vector3f(0, 0, -0.5f));
  const ColorRGBAf rim = pixel(Vector3f(-3.0f, 0, 5.0f));
  EXPECT_GT(spot.r, rim.r + 0.3f);
  // Each side of the sphere, facing its light.
  const ColorRGBAf left = pixel(kSpherePosition + Vector3f(-0.8f, 0.1f, -0.5f));
  const ColorRGBAf right = pixel(kSpherePosition + Vector3f(0.8f, 0.1f, -0.5f));
  EXPECT_GT(left.r, left.b + 0.1f);
  EXPECT_GT(right.b, right.r + 0.1f);
}
