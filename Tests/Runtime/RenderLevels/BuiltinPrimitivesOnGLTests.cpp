// The built-in primitives drawn by the player on a real device: a first
// level whose five renderers use the generated built-in resources file's
// meshes and its default material by reference, as a game's data does,
// started on the OpenGL device behind the threaded client the player runs
// by default, a few frames run and the frame read back.
//
// What the frame shows: on a dark blue-black background, side by side from
// left to right, a sphere, a capsule, a cylinder, a cube and a square (the
// plane, turned to face the camera), all white and lit by one light from
// the upper left, so that the left side of each round shape is brighter
// than its right, and the square, facing the camera, lit evenly. It matches
// its golden image (Tests/Data/BuiltinPrimitives.png); a mesh whose normals,
// winding or bounds were wrong, or a missing mesh or material, does not.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"

namespace
{
constexpr int32_t kPrimitivesWidth = 250;
constexpr int32_t kPrimitivesHeight = 100;
const ColorRGBAf kPrimitivesClear(0.05f, 0.05f, 0.08f, 1.0f);
// The camera's distance from the row of shapes, which stand kSpacing apart,
// and its vertical field of view: narrow, so the shapes at the ends are
// not stretched by the perspective.
constexpr float kEyeDistance = 20.0f;
constexpr float kSpacing = 3.2f;
constexpr float kFieldOfView = 30.0f;

class BuiltinPrimitivesOnGLTest : public PlayerOnGLTest
{
protected:
  // Stand-ins for the resources file's objects while the level is written:
  // the writer turns their ids into references into that file.
  template<class T>
  PPtr<T> Reference(SerializedFileWriter& writer, int32_t resources, int32_t localID)
  {
    Object* standIn = CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    m_StandIns.push_back(standIn);
    writer.MapReference(standIn->GetInstanceID(), resources, localID);
    return PPtr<T>::FromInstanceID(standIn->GetInstanceID());
  }

  void WriteFirstLevel()
  {
    ASSERT_TRUE(AddBuiltinResources(BRIMO_BUILTIN_RESOURCES_FILE, std::string(m_Folder.Path())));
    SerializedFileWriter writer;
    const int32_t resources = writer.AddExternal(kDefaultResourcesPath);
    GlobalManagerSet managers(writer, {});
    BuildSettings& settings = *static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot));
    settings.levels = {"Assets/Primitives.scene"};

    DataScene scene;
    GameObject& eye = scene.AddGameObject("Camera", Vector3f(0, 0, -kEyeDistance));
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetClearFlags(2);
    camera.SetFov(kFieldOfView);
    camera.SetBackgroundColor(kPrimitivesClear);
    GameObject& sun = scene.AddGameObject("Light", Vector3f::zero);
    sun.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(30, 60, 0));
    Light& light = static_cast<Light&>(scene.AddComponent(sun, Light::kClassID));
    light.SetType(kLightDirectional);
    light.SetColor(ColorRGBAf(1, 1, 1, 1));
    light.SetIntensity(0.4f);

    const PPtr<Material> material = Reference<Material>(writer, resources, 10302);  // "Default-Diffuse.mat"
    const struct
    {
      const char* name;
      int32_t mesh;  // the local id of its "New-..." mesh ("Cube.fbx" for the cube)
      float x;
      Vector3f euler;
      Vector3f scale;
    } primitives[] = {{"Sphere", 10207, -2 * kSpacing, Vector3f(0, 0, 0), Vector3f(2.5f, 2.5f, 2.5f)},
                      {"Capsule", 10208, -kSpacing, Vector3f(0, 0, 0), Vector3f(1.4f, 1.4f, 1.4f)},
                      {"Cylinder", 10206, 0.0f, Vector3f(0, 0, 0), Vector3f(1.4f, 1.4f, 1.4f)},
                      {"Cube", 10202, kSpacing, Vector3f(20, 30, 0), Vector3f(1.8f, 1.8f, 1.8f)},
                      {"Plane", 10209, 2 * kSpacing, Vector3f(-90, 0, 0), Vector3f(0.22f, 0.22f, 0.22f)}};
    for (const auto& primitive : primitives)
    {
      GameObject& object = scene.AddGameObject(primitive.name, Vector3f(primitive.x, 0, 0));
      object.QueryComponent<Transform>()->SetLocalEulerAngles(primitive.euler);
      object.QueryComponent<Transform>()->SetLocalScale(primitive.scale);
      static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID))
        .SetSharedMesh(Reference<Mesh>(writer, resources, primitive.mesh));
      MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
      renderer.SetMaterialCount(1);
      renderer.SetMaterial(material, 0);
    }
    scene.AddTo(writer, kFirstScenePathID);
    std::string error;
    EXPECT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("mainData")), &error)) << error;
    for (Object* standIn : m_StandIns)
      DeleteObject(standIn);
    m_StandIns.clear();
  }

  std::vector<Object*> m_StandIns;
};
}

TEST_F(BuiltinPrimitivesOnGLTest, TheFivePrimitivesStandSideBySideLitFromTheLeft)
{
  ASSERT_NO_FATAL_FAILURE(WriteFirstLevel());
  if (!StartOnGL(kGfxCreateThreaded, kPrimitivesWidth, kPrimitivesHeight))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  const std::vector<uint8_t> pixels = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch("BuiltinPrimitives.png", pixels));
  ExpectColour(kPrimitivesClear, PixelAt(pixels, 2, 2), "background at the bottom left");
  // Each shape covers its centre; the round ones are brighter left of it
  // than right (the row's half width at the shapes is tan(fov / 2) x
  // distance x aspect).
  const int32_t middle = kPrimitivesHeight / 2;
  const float halfWidth = std::tan(kFieldOfView * 0.5f * 3.14159265f / 180.0f) * kEyeDistance * float(kPrimitivesWidth) /
                          float(kPrimitivesHeight);
  for (int32_t shape = 0; shape < 5; ++shape)
  {
    const float x = float(shape - 2) * kSpacing;
    const int32_t centre = int32_t(float(kPrimitivesWidth) * 0.5f * (1.0f + x / halfWidth));
    EXPECT_GT(PixelAt(pixels, centre, middle).r, kPrimitivesClear.r + 0.1f) << "shape " << shape << " is drawn";
    if (shape < 3)
    {
      const int32_t offset = int32_t(float(kPrimitivesWidth) * 0.5f * 0.4f / halfWidth);
      EXPECT_GT(PixelAt(pixels, centre - offset, middle).r, PixelAt(pixels, centre + offset, middle).r + 0.05f)
        << "shape " << shape << " is lit from the left";
    }
  }
}
