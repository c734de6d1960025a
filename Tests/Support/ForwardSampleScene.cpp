#include "Tests/Support/ForwardSampleScene.h"
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/ForwardSceneShaders.h"

namespace ForwardSampleScene
{
namespace
{
template<class T>
T& NewAsset(DataScene& scene)
{
  T& object = *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  scene.AddObject(object);
  return object;
}

Material& NewMaterial(DataScene& scene, const char* shaderText, const ColorRGBAf& colour)
{
  Shader& shader = NewAsset<Shader>(scene);
  shader.SetScript(shaderText);
  Material& material = NewAsset<Material>(scene);
  material.SetShader(&shader);
  material.GetSavedProperties().m_Colors[FastPropertyName("_Color")] = colour;
  return material;
}

Mesh& NewMesh(DataScene& scene, const std::vector<Vector3f>& positions, const std::vector<Vector3f>& normals,
              const std::vector<uint32_t>& indices)
{
  Mesh& mesh = NewAsset<Mesh>(scene);
  mesh.SetVertices(positions.data(), int32_t(positions.size()));
  mesh.SetNormals(normals.data(), int32_t(normals.size()));
  mesh.SetTriangles(indices.data(), int32_t(indices.size()), 0, false);
  return mesh;
}

// A unit cube, each face its own four vertices and normal.
Mesh& NewCube(DataScene& scene)
{
  std::vector<Vector3f> positions, normals;
  std::vector<uint32_t> indices;
  const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
  for (int32_t axis = 0; axis < 3; ++axis)
  {
    for (float sign : {1.0f, -1.0f})
    {
      const Vector3f n = axes[axis] * sign;
      const Vector3f u = axes[(axis + 1) % 3] * 0.5f;
      const Vector3f v = Cross(n, u);
      const uint32_t base = uint32_t(positions.size());
      for (const Vector3f& corner : {n * 0.5f - u - v, n * 0.5f + u - v, n * 0.5f + u + v, n * 0.5f - u + v})
      {
        positions.push_back(corner);
        normals.push_back(n);
      }
      for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        indices.push_back(base + i);
    }
  }
  return NewMesh(scene, positions, normals, indices);
}

// A square of side 20 in the xz plane, facing up.
Mesh& NewPlane(DataScene& scene)
{
  const Vector3f up(0, 1, 0);
  return NewMesh(scene, {Vector3f(-10, 0, -10), Vector3f(-10, 0, 10), Vector3f(10, 0, 10), Vector3f(10, 0, -10)},
                 {up, up, up, up}, {0, 1, 2, 0, 2, 3});
}

void AddMeshObject(DataScene& scene, const char* name, const Vector3f& position, Mesh& mesh, Material& material)
{
  GameObject& object = scene.AddGameObject(name, position);
  static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&mesh));
  MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
  renderer.SetMaterialCount(1);
  renderer.SetMaterial(PPtr<Material>(&material), 0);
}

void AddLight(DataScene& scene, int32_t type, const Vector3f& position, const Vector3f& euler, const ColorRGBAf& colour,
              float intensity)
{
  GameObject& object = scene.AddGameObject("Light", position);
  object.QueryComponent<Transform>()->SetLocalEulerAngles(euler);
  Light& light = static_cast<Light&>(scene.AddComponent(object, Light::kClassID));
  light.SetType(type);
  light.SetColor(colour);
  light.SetIntensity(intensity);
  light.SetRange(kPointRange);
}
}

void AddTo(DataScene& scene)
{
  GameObject& eye = scene.AddGameObject("Camera", kCameraPosition);
  Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
  camera.SetClearFlags(2);
  camera.SetBackgroundColor(kClear);
  AddMeshObject(scene, "Cube", kCubePosition, NewCube(scene), NewMaterial(scene, kUnlitColorShaderText, kUnlit));
  AddMeshObject(scene, "Plane", Vector3f::zero, NewPlane(scene), NewMaterial(scene, kDiffuseShaderText, kPlaneColour));
  AddLight(scene, kLightDirectional, Vector3f::zero, Vector3f(kSunElevationDegrees, 0, 0), kSunColour, kSunIntensity);
  for (const Vector3f& position : {kNearLight, kFarLight})
    AddLight(scene, kLightPoint, position, Vector3f::zero, kPointColour, kPointIntensity);
}

void AdjustManagers(GlobalManagerSet& managers)
{
  if (QualitySettings* quality = dynamic_cast<QualitySettings*>(managers.Get(kQualitySettingsSlot)))
    quality->SetPixelLightCount(kPixelLightCount);
}
}
