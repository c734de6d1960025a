// A blob-shadow projector on a real device: the forward sample scene with a
// projector straight above the cube, looking down, drawing the test's own
// blob-shadow shader (it reads "_Projector" and "_ProjectorClip"; it is test
// data, not a built-in). Started by the player on the OpenGL device over
// Mesa's llvmpipe behind the threaded client it runs by default, on the
// forward and on the vertex-lit path.
//
// What each frame shows: the forward sample scene (the grey plane, the
// orange cube, the blue crate behind it, the clear colour above), and under
// the cube a dark round blob on the plane, darkest in the middle and
// fading out at its rim; the cube itself is on a layer the projector
// ignores, so its top stays lit. On the vertex-lit path the scene is lit
// per vertex by the fixed-function lights, the blob the same.
//
// The frames match their goldens (Tests/Data/ProjectorBlob*.png); checked
// directly as well: the plane just beside the cube's foot is darker than
// the same plane far from the blob.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"

namespace
{
constexpr int32_t kBlobFrame = 128;
constexpr uint32_t kCubeLayer = 8;
using namespace ForwardSampleScene;

// Multiplies what lies under it by _Color inside a round spot across the
// projector's frustum, fading at the rim; nothing outside the clip range.
constexpr char kBlobShadowShaderText[] =
  "Shader \"Test/BlobShadow\" {\n"
  "Properties { _Color (\"Shadow\", Color) = (0.2,0.2,0.2,1) }\n"
  "SubShader {\n"
  "  Pass { ZWrite Off Blend DstColor Zero Offset -1, -1\n"
  "    Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex\n"
  "\"!!GLSL\n"
  "#ifdef VERTEX\n"
  "uniform mat4 _Projector;\n"
  "uniform mat4 _ProjectorClip;\n"
  "varying vec4 projected;\n"
  "varying float clipDepth;\n"
  "void main() {\n"
  "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
  "  projected = _Projector * gl_Vertex;\n"
  "  clipDepth = (_ProjectorClip * gl_Vertex).x;\n"
  "}\n"
  "#endif\n"
  "#ifdef FRAGMENT\n"
  "uniform vec4 _Color;\n"
  "varying vec4 projected;\n"
  "varying float clipDepth;\n"
  "void main() {\n"
  "  float r = length(projected.xy / projected.w - vec2(0.5)) * 2.0;\n"
  "  float inside = step(0.0, clipDepth) * step(clipDepth, 1.0);\n"
  "  float shadow = (1.0 - smoothstep(0.5, 1.0, r)) * inside;\n"
  "  gl_FragColor = mix(vec4(1.0), _Color, shadow);\n"
  "}\n"
  "#endif\n"
  "\" } }\n"
  "    Program \"fp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex \"!!GLSL\" } }\n"
  "  }\n"
  "}\n"
  "}\n";

struct BlobCase
{
  int32_t renderingPath;
  const char* golden;
};

std::string BlobCaseName(const testing::TestParamInfo<BlobCase>& info)
{
  return info.param.renderingPath == kRenderPathForward ? "Forward" : "VertexLit";
}

class ProjectorOnGLTest : public PlayerOnGLTest, public testing::WithParamInterface<BlobCase>
{
protected:
  // The forward sample scene, its cube on kCubeLayer, and the projector.
  void WriteFirstLevel()
  {
    DataScene scene;
    AddTo(scene);
    for (Object* object : scene.Objects())
    {
      GameObject* gameObject = dynamic_cast<GameObject*>(object);
      if (gameObject != nullptr && std::string(gameObject->GetName()) == "Cube")
        gameObject->SetLayer(kCubeLayer);
    }
    GameObject& holder = scene.AddGameObject("Blob", Vector3f(kCubePosition.x, 5.0f, kCubePosition.z));
    holder.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    Projector& projector = static_cast<Projector&>(scene.AddComponent(holder, Projector::kClassID));
    projector.SetOrthographic(true);
    projector.SetOrthographicSize(2.5f);
    projector.SetNearClipPlane(0.1f);
    projector.SetFarClipPlane(10.0f);
    projector.SetIgnoreLayers(1u << kCubeLayer);
    projector.SetMaterial(&NewMaterial(scene, kBlobShadowShaderText, ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f)));
    WriteSingleLevel(m_Folder, "Assets/Blob.scene", scene, &AdjustManagers);
  }
};
}

TEST_P(ProjectorOnGLTest, ADarkRoundBlobLiesUnderTheCube)
{
  WriteFirstLevel();
  if (!StartOnGL(kGfxCreateThreaded, kBlobFrame, kBlobFrame))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  ASSERT_NE(nullptr, GetRenderManagerPtr());
  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  camera.m_RenderingPath = GetParam().renderingPath;
  const std::vector<uint8_t> pixels = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch(GetParam().golden, pixels));

  // The plane in the blob, left of the cube's foot, and the plane at the
  // same depth on the right, out of the blob and of the point lights.
  const Vector3f inBlob = camera.WorldToScreenPoint(Vector3f(kCubePosition.x - 1.6f, 0.0f, kCubePosition.z));
  const Vector3f outside = camera.WorldToScreenPoint(Vector3f(kCubePosition.x + 4.0f, 0.0f, kCubePosition.z));
  for (const Vector3f& screen : {inBlob, outside})
    ASSERT_TRUE(screen.x >= 0 && screen.x < kBlobFrame && screen.y >= 0 && screen.y < kBlobFrame);
  const ColorRGBAf shadowed = PixelAt(pixels, int32_t(inBlob.x), int32_t(inBlob.y));
  const ColorRGBAf open = PixelAt(pixels, int32_t(outside.x), int32_t(outside.y));
  for (int32_t c = 0; c < 3; ++c)
    EXPECT_LT(shadowed[c], open[c] * 0.7f) << "channel " << c;
}

INSTANTIATE_TEST_SUITE_P(Paths, ProjectorOnGLTest,
                         testing::Values(BlobCase{kRenderPathForward, "ProjectorBlobForward.png"},
                                         BlobCase{kRenderPathVertexLit, "ProjectorBlobVertexLit.png"}),
                         BlobCaseName);
