// A particle system on a real device: a first level with a camera and a
// billboard particle system (seed 7, its particles placed on a sphere by the
// shape module in a fixed-step Simulate), drawn with the test's own sprite
// shader (vertex colour times texture, alpha-blended; test data, not a
// built-in) and a soft round sprite texture. Started by the player on the
// OpenGL device over Mesa's llvmpipe behind the threaded client it runs by
// default.
//
// What the frame shows: a cloud of soft round sprites facing the camera in
// the middle of a dark blue background, each tinted somewhere between red
// and green by its vertex colour, brightest in its centre and fading out at
// its rim so that the background shows through the sprites' edges and
// where they overlap the colours mix.
//
// The frame matches its golden (Tests/Data/ParticleSpriteCloud.png);
// checked directly as well: the background at the corners, and colour in
// the middle of the cloud.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"

namespace
{
constexpr int32_t kCloudFrame = 128;
constexpr int32_t kSpriteSize = 32;
const ColorRGBAf kCloudClear(0.05f, 0.1f, 0.3f, 1.0f);

constexpr char kSpriteShaderText[] =
  "Shader \"Test/ParticleSprite\" {\n"
  "Properties { _MainTex (\"Sprite\", 2D) = \"white\" {} }\n"
  "SubShader {\n"
  "  Tags { \"Queue\" = \"Transparent\" }\n"
  "  Pass { ZWrite Off Cull Off Blend SrcAlpha OneMinusSrcAlpha\n"
  "    Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex Bind \"color\" Color Bind \"texcoord\" TexCoord0\n"
  "\"!!GLSL\n"
  "#ifdef VERTEX\n"
  "varying vec4 tint;\n"
  "varying vec2 uv;\n"
  "void main() {\n"
  "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
  "  tint = gl_Color;\n"
  "  uv = gl_MultiTexCoord0.xy;\n"
  "}\n"
  "#endif\n"
  "#ifdef FRAGMENT\n"
  "uniform sampler2D _MainTex;\n"
  "varying vec4 tint;\n"
  "varying vec2 uv;\n"
  "void main() {\n"
  "  gl_FragColor = tint * texture2D(_MainTex, uv);\n"
  "}\n"
  "#endif\n"
  "\" } }\n"
  "    Program \"fp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex \"!!GLSL\" } }\n"
  "  }\n"
  "}\n"
  "}\n";

// White, its alpha falling from 1 at the centre to 0 at the rim.
Texture2D& NewSoftSprite(DataScene& scene)
{
  Texture2D& texture = *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  texture.InitTexture(kSpriteSize, kSpriteSize, kTexFormatRGBA32, 0, 1);
  texture.SetWrapMode(TextureSettings::kWrapClamp);
  uint8_t* texels = texture.GetRawImageData();
  for (int32_t y = 0; y < kSpriteSize; ++y)
  {
    for (int32_t x = 0; x < kSpriteSize; ++x)
    {
      const float dx = (float(x) + 0.5f) / kSpriteSize * 2.0f - 1.0f;
      const float dy = (float(y) + 0.5f) / kSpriteSize * 2.0f - 1.0f;
      const float r = std::min(std::sqrt(dx * dx + dy * dy), 1.0f);
      uint8_t* texel = texels + (y * kSpriteSize + x) * 4;
      texel[0] = texel[1] = texel[2] = 255;
      texel[3] = uint8_t(std::lround((1.0f - r * r) * 255.0f));
    }
  }
  scene.AddObject(texture);
  return texture;
}

class ParticleSystemOnGLTest : public PlayerOnGLTest
{
protected:
  // The camera at the origin looking along +z; the system 10 ahead.
  void WriteFirstLevel()
  {
    DataScene scene;
    GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetClearFlags(2);
    camera.SetBackgroundColor(kCloudClear);

    GameObject& holder = scene.AddGameObject("Cloud", Vector3f(0, 0, 10));
    ParticleSystem& system = static_cast<ParticleSystem&>(scene.AddComponent(holder, ParticleSystem::kClassID));
    system.GetReadOnlyState().randomSeed = 7;
    system.GetReadOnlyState().playOnAwake = false;
    system.SetEmissionRate(40.0f);
    system.SetStartSpeed(0.0f);
    system.SetStartSize(1.5f);
    system.SetStartLifetime(100.0f);
    MinMaxGradient& colour = system.GetInitialModule().startColor;
    colour.minMaxState = kMMGTwoColors;
    colour.minColor = ColorRGBA32(255, 40, 40, 255);
    colour.maxColor = ColorRGBA32(40, 255, 60, 255);
    system.GetShapeModule().SetEnabled(true);
    system.GetShapeModule().type = kShapeSphere;
    system.GetShapeModule().radius = 3.0f;

    ParticleSystemRenderer& renderer =
      static_cast<ParticleSystemRenderer&>(scene.AddComponent(holder, ParticleSystemRenderer::kClassID));
    Material& material = ForwardSampleScene::NewMaterial(scene, kSpriteShaderText, ColorRGBAf(1, 1, 1, 1));
    material.GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture = PPtr<Texture>(&NewSoftSprite(scene));
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(&material), 0);
    WriteSingleLevel(m_Folder, "Assets/Cloud.scene", scene);
  }
};
}

TEST_F(ParticleSystemOnGLTest, ACloudOfSoftSpritesTintedByTheirColours)
{
  WriteFirstLevel();
  if (!StartOnGL(kGfxCreateThreaded, kCloudFrame, kCloudFrame))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  ParticleSystem::List& list = ParticleSystem::GetUpdateList();
  ASSERT_FALSE(list.empty()) << "the loaded system is awake";
  ParticleSystem& system = *list.front().GetData();
  // Fixed steps from the seed: the same particles on every run.
  system.Simulate(1.0f);
  ASSERT_GT(system.GetParticleCount(), 30);
  const std::vector<uint8_t> pixels = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch("ParticleSpriteCloud.png", pixels));

  ExpectColour(kCloudClear, PixelAt(pixels, 1, 1), "the background at a corner");
  ExpectColour(kCloudClear, PixelAt(pixels, kCloudFrame - 2, kCloudFrame - 2), "the background at a corner");
  // Somewhere in the cloud's middle the sprites cover the background.
  float strongest = 0.0f;
  for (int32_t y = 48; y < 80; ++y)
    for (int32_t x = 48; x < 80; ++x)
    {
      const ColorRGBAf p = PixelAt(pixels, x, y);
      strongest = std::max(strongest, std::max(p.r, p.g));
    }
  EXPECT_GT(strongest, 0.5f) << "red or green sprites over the blue";
}
