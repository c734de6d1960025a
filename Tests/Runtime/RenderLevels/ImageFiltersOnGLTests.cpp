// A camera's image filters on a real device: the forward sample scene,
// started by the player on the OpenGL device over Mesa's llvmpipe behind the
// threaded client the player runs by default, with four filters on its
// camera: after the opaque geometry a colour invert, then at the end of the
// camera a chain of three four-tap blurs. The filters draw as a script's
// OnRenderImage does, with the blit primitives, and the copy blit is the
// game's "Hidden/Internal-BlitCopy" from its name mapper.
//
// What the frame shows: the forward-loop scene (the lit plane, the orange
// cube in front of the blue crate, the clear colour above) in inverted
// colours and blurred: every edge softened over a few pixels, the flat
// clear colour above the plane its exact inverse. Rendered to the screen
// and into a target texture, both read back match one golden image
// (Tests/Data/ImageFilters.png).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"

namespace
{
constexpr int32_t kFilterFrame = 128;

constexpr const char* kInvertShaderText = R"(Shader "Test/Invert" {
Properties { _MainTex ("Source", Any) = "white" {} }
SubShader { Pass {
  ZTest Always Cull Off ZWrite Off Fog { Mode Off }
  Program "vp" { SubProgram "opengl " { Bind "vertex" Vertex Bind "texcoord" TexCoord0
"!!GLSL
varying vec4 uv;
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; uv = gl_MultiTexCoord0; }
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
void main() { vec4 c = texture2D(_MainTex, uv.xy); gl_FragColor = vec4(1.0 - c.rgb, c.a); }
#endif
" } }
  Program "fp" { SubProgram "opengl " { "!!GLSL" } }
} }
Fallback Off
})";

// The mean of the four taps the multi-tap blit puts on units 0 to 3.
constexpr const char* kBlurShaderText = R"(Shader "Test/Blur4" {
Properties { _MainTex ("Source", Any) = "white" {} }
SubShader { Pass {
  ZTest Always Cull Off ZWrite Off Fog { Mode Off }
  Program "vp" { SubProgram "opengl " { Bind "vertex" Vertex Bind "texcoord" TexCoord0
"!!GLSL
varying vec4 tap0;
varying vec4 tap1;
varying vec4 tap2;
varying vec4 tap3;
#ifdef VERTEX
void main()
{
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  tap0 = gl_MultiTexCoord0;
  tap1 = gl_MultiTexCoord1;
  tap2 = gl_MultiTexCoord2;
  tap3 = gl_MultiTexCoord3;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
void main()
{
  gl_FragColor = 0.25 * (texture2D(_MainTex, tap0.xy) + texture2D(_MainTex, tap1.xy) +
                         texture2D(_MainTex, tap2.xy) + texture2D(_MainTex, tap3.xy));
}
#endif
" } }
  Program "fp" { SubProgram "opengl " { "!!GLSL" } }
} }
Fallback Off
})";

Material* gInvertMaterial = nullptr;
Material* gBlurMaterial = nullptr;

void InvertFilterOnGL(Behaviour*, Object* source, Object* destination)
{
  Blit(dynamic_cast<Texture*>(source), dynamic_cast<RenderTexture*>(destination), *gInvertMaterial, -1, true);
}

void BlurFilterOnGL(Behaviour*, Object* source, Object* destination)
{
  const Vector2f offsets[4] = {Vector2f(-1, -1), Vector2f(1, -1), Vector2f(-1, 1), Vector2f(1, 1)};
  BlitMultiTap(dynamic_cast<Texture*>(source), dynamic_cast<RenderTexture*>(destination), *gBlurMaterial, 4, offsets);
}

class ImageFiltersOnGLTest : public PlayerOnGLTest
{
protected:
  void TearDown() override
  {
    if (m_GL != nullptr)
      RenderTexture::SetActive(nullptr, -1, 0);
    for (Object* object : m_Made)
      DeleteObject(object);
    m_Made.clear();
    gInvertMaterial = nullptr;
    gBlurMaterial = nullptr;
    ResetImageFilterStateForTests();
    PlayerOnGLTest::TearDown();
  }

  // The forward scene with the copy blit and the two filter shaders named
  // in its mapper; false when the machine has no EGL display.
  bool StartFilteredScene()
  {
    {
      DataScene scene;
      ForwardSampleScene::AddTo(scene);
      std::vector<std::pair<Shader*, std::string>> named;
      if (const BuiltinShaderFile* copy = GeneratedBuiltinShader("Hidden/Internal-BlitCopy"))
      {
        Shader& shader = NewStored<Shader>(scene);
        shader.SetScript(copy->text);
        named.emplace_back(&shader, copy->shaderName);
      }
      for (const auto& [text, name] : {std::pair{kInvertShaderText, "Test/Invert"}, std::pair{kBlurShaderText, "Test/Blur4"}})
      {
        Shader& shader = NewStored<Shader>(scene);
        shader.SetScript(text);
        named.emplace_back(&shader, name);
      }
      WriteSingleLevel(m_Folder, "Assets/Filters.scene", scene, [&](GlobalManagerSet& managers) {
        ForwardSampleScene::AdjustManagers(managers);
        ScriptMapper* mapper = static_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot));
        ASSERT_NE(nullptr, mapper);
        for (const auto& [shader, name] : named)
          mapper->AddShader(shader, name);
      });
    }
    if (!StartOnGL(kGfxCreateThreaded, kFilterFrame, kFilterFrame))
      return false;
    gInvertMaterial = FilterMaterial("Test/Invert");
    gBlurMaterial = FilterMaterial("Test/Blur4");
    return gInvertMaterial != nullptr && gBlurMaterial != nullptr;
  }

  Material* FilterMaterial(const char* name)
  {
    Shader* shader = GetScriptMapperPtr() != nullptr ? GetScriptMapperPtr()->FindShader(name) : nullptr;
    EXPECT_TRUE(shader != nullptr && shader->IsSupported()) << name;
    if (shader == nullptr)
      return nullptr;
    Material* material = Material::CreateMaterial(*shader, kHideAndDontSave);
    m_Made.push_back(material);
    return material;
  }

  // The scene's camera with the invert after the opaque geometry and three
  // blurs at its end, all on the camera itself (equal places keep the order
  // they were added in).
  Camera& FilteredCamera()
  {
    Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
    camera.AddImageFilter(ImageFilter{&camera, &InvertFilterOnGL, false, true});
    for (int32_t i = 0; i < 3; ++i)
      camera.AddImageFilter(ImageFilter{&camera, &BlurFilterOnGL, false, false});
    return camera;
  }

  std::vector<Object*> m_Made;
};
}

TEST_F(ImageFiltersOnGLTest, TheSceneInvertedAndBlurredMatchesItsGoldenOnTheScreenAndInATargetTexture)
{
  if (!StartFilteredScene())
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  Camera& camera = FilteredCamera();
  const std::vector<uint8_t> screen = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch("ImageFilters.png", screen));
  // Above the plane the clear colour is flat: blurring keeps its inverse.
  const ColorRGBAf clear = ForwardSampleScene::kClear;
  ExpectColour(ColorRGBAf(1 - clear.r, 1 - clear.g, 1 - clear.b, 1), PixelAt(screen, 2, kFilterFrame - 3),
               "inverted clear colour");

  // Into a target texture of the window's size: the same picture there.
  RenderTexture& target = *static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemTexture, kCreateObjectDefault));
  m_Made.push_back(&target);
  target.SetWidth(kFilterFrame);
  target.SetHeight(kFilterFrame);
  target.PostLoad(kPostLoadCreated);
  camera.SetTargetTexture(target.GetInstanceID());
  RenderFrames(2);
  RenderTexture::SetActive(&target, -1, 0);
  std::vector<uint8_t> pixels(size_t(kFilterFrame) * kFilterFrame * 3, 0);
  ImageReference image(kFilterFrame, kFilterFrame, kFilterFrame * 3, kTexFormatRGB24, pixels.data());
  EXPECT_TRUE(m_GL->ReadbackImage(image, 0, 0, kFilterFrame, kFilterFrame, 0, 0));
  EXPECT_EQ("", GoldenMismatch("ImageFilters.png", pixels));
  camera.SetTargetTexture(0);

  // Nothing the chain borrowed is still taken.
  ASSERT_NE(nullptr, GetRenderBufferManagerPtr());
  EXPECT_EQ(nullptr, camera.GetImageFilters().GetFirstTemporary());
  EXPECT_EQ(0u, GetRenderBufferManager().GetTakenCount());
}
