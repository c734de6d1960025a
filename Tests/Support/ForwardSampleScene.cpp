/*
 * Builds the sample scene from code alone: meshes are computed, shaders come from text and the
 * texture is painted texel by texel. AddTo is the entry point and adds the camera, the three mesh
 * objects and the lights to the DataScene. The New functions create an asset, register it with the
 * scene and return a reference, which AddMeshObject then ties to a game object. AdjustManagers is
 * a separate step, since the pixel light count belongs to the quality settings and not to the
 * scene's objects.
 */
#include "Tests/Support/ForwardSampleScene.h"
#include <algorithm>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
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
// The cast is unchecked, so T must be the type that is registered under T::kClassID.
template<class T>
T& NewAsset(DataScene& scene)
{
  T& object = *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  scene.AddObject(object);
  return object;
}
}

// Normals and texture coordinates are matched to positions by index, so each list needs one entry
// per vertex. An empty uv list leaves the coordinates unset.
Mesh& NewMesh(DataScene& scene, const std::vector<Vector3f>& positions, const std::vector<Vector3f>& normals,
              const std::vector<uint32_t>& indices, const std::vector<Vector2f>& uv)
{
  Mesh& mesh = NewAsset<Mesh>(scene);
  mesh.SetVertices(positions.data(), int32_t(positions.size()));
  mesh.SetNormals(normals.data(), int32_t(normals.size()));
  if (!uv.empty())
    mesh.SetUv(0, uv.data(), int32_t(uv.size()));
  mesh.SetTriangles(indices.data(), int32_t(indices.size()), 0, false);
  return mesh;
}

Material& NewMaterial(DataScene& scene, const char* shaderText, const ColorRGBAf& colour)
{
  // Each call makes its own Shader, so materials built from the same text do not share one.
  Shader& shader = NewAsset<Shader>(scene);
  shader.SetScript(shaderText);
  Material& material = NewAsset<Material>(scene);
  material.SetShader(&shader);
  material.GetSavedProperties().m_Colors[FastPropertyName("_Color")] = colour;
  return material;
}

// A box of edge size centred on its origin, each face its own four vertices
// and outward normal; an open box has no top face.
Mesh& NewBox(DataScene& scene, float size, bool open)
{
  std::vector<Vector3f> positions, normals;
  std::vector<uint32_t> indices;
  const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
  const float half = size * 0.5f;
  for (int32_t axis = 0; axis < 3; ++axis)
  {
    for (float sign : {1.0f, -1.0f})
    {
      const Vector3f n = axes[axis] * sign;
      // Skipping before any vertex is added leaves no gap in the indices: a closed box has 24
      // vertices and 36 indices, an open one 20 and 30.
      if (open && axis == 1 && sign > 0.0f)
        continue;
      const Vector3f u = axes[(axis + 1) % 3] * half;
      // As n has length 1 and is at right angles to u, v is also half an edge long. It changes
      // sign with n while u does not, which keeps the corner order below clockwise from outside on
      // both faces of an axis. For the top face with half h, u is (0, 0, h), v is (h, 0, 0) and
      // the first corner is (-h, h, -h).
      const Vector3f v = Cross(n, u);
      // Taken before the corners are added, so it is the index of this face's first vertex: the
      // second face starts at 4 and its triangles are 4, 5, 6 and 4, 6, 7.
      const uint32_t base = uint32_t(positions.size());
      // Clockwise seen from outside: the winding of front faces.
      for (const Vector3f& corner : {n * half - u - v, n * half + u - v, n * half + u + v, n * half - u + v})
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

// A square of side 20 in the xz plane, facing up, the texture once over it.
Mesh& NewPlane(DataScene& scene)
{
  const Vector3f up(0, 1, 0);
  return NewMesh(scene, {Vector3f(-10, 0, -10), Vector3f(-10, 0, 10), Vector3f(10, 0, 10), Vector3f(10, 0, -10)},
                 {up, up, up, up}, {0, 1, 2, 0, 2, 3}, {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)});
}

namespace
{
constexpr int32_t kPatternSize = 8;

// Expects one of the two textured kinds; AddTo does not call it for kPlainPlane.
Texture2D& NewPatternTexture(DataScene& scene, PlaneTexture kind)
{
  std::vector<uint8_t> rgba(size_t(kPatternSize * kPatternSize * 4));
  for (int32_t y = 0; y < kPatternSize; ++y)
    for (int32_t x = 0; x < kPatternSize; ++x)
      PatternTexel(x, y, &rgba[size_t((y * kPatternSize + x) * 4)]);
  Texture2D& texture = *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  const int32_t format = kind == kDXT1Plane ? kTexFormatDXT1 : kTexFormatRGBA32;
  // Sets the size and format, and must come before the pixels are written through GetRawImageData.
  // The RGBA32 copy fills 8 * 8 * 4 = 256 bytes, while DXT1 packs the same texels into four blocks
  // of 8 bytes.
  texture.InitTexture(kPatternSize, kPatternSize, format, 0, 1);
  texture.SetFilterMode(TextureSettings::kFilterPoint);
  if (kind == kDXT1Plane)
    CompressImageDXT(kPatternSize, kPatternSize, rgba.data(), texture.GetRawImageData(), false, false);
  else
    std::copy(rgba.begin(), rgba.end(), texture.GetRawImageData());
  scene.AddObject(texture);
  return texture;
}
}

void AddMeshObject(DataScene& scene, const char* name, const Vector3f& position, Mesh& mesh, Material& material,
                   float yawDegrees)
{
  GameObject& object = scene.AddGameObject(name, position);
  object.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(0, yawDegrees, 0));
  static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&mesh));
  MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
  // The material list needs its one slot before slot 0 can be filled; the meshes made here have a
  // single sub-mesh to match.
  renderer.SetMaterialCount(1);
  renderer.SetMaterial(PPtr<Material>(&material), 0);
}

Light& AddLight(DataScene& scene, int32_t type, const Vector3f& position, const Vector3f& euler, const ColorRGBAf& colour,
               float intensity)
{
  GameObject& object = scene.AddGameObject("Light", position);
  object.QueryComponent<Transform>()->SetLocalEulerAngles(euler);
  Light& light = static_cast<Light&>(scene.AddComponent(object, Light::kClassID));
  light.SetType(type);
  light.SetColor(colour);
  light.SetIntensity(intensity);
  // Set for every type, though a directional light has no falloff for the range to limit.
  light.SetRange(kPointRange);
  return light;
}

void PatternTexel(int32_t x, int32_t y, uint8_t rgba[4])
{
  // Checks of two greys, with a warm and a cool corner.
  const bool light = ((x / 2) + (y / 2)) % 2 == 0;
  // The checks are 2 texels wide: (2, 0) gives 1 + 0, which is odd, so it is dark at 96. Both
  // special corners fall on light checks and keep green at 240, so the warm one is (255, 240, 32)
  // and the cool one (32, 240, 255).
  rgba[0] = uint8_t(light ? 240 : 96);
  rgba[1] = uint8_t(light ? 240 : 96);
  rgba[2] = uint8_t(light ? 240 : 96);
  if (x < 2 && y < 2)
    rgba[0] = 255, rgba[2] = 32;
  if (x >= 6 && y >= 6)
    rgba[0] = 32, rgba[2] = 255;
  rgba[3] = 255;
}

void AddTo(DataScene& scene, PlaneTexture texture)
{
  GameObject& eye = scene.AddGameObject("Camera", kCameraPosition);
  // From height 4 at 30 degrees down, the centre of the view meets the plane about 6.9 units
  // ahead, near z = 3.9 and so close to the cube at z = 4.
  eye.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(kCameraPitchDegrees, 0, 0));
  Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
  camera.SetClearFlags(2);
  camera.SetBackgroundColor(kClear);
  Material& planeMaterial = NewMaterial(scene, kDiffuseShaderText, kPlaneColour);
  // Without a texture the entry is left alone, and the shader's own default for _MainTex, white,
  // applies.
  if (texture != kPlainPlane)
    planeMaterial.GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture =
      PPtr<Texture>(&NewPatternTexture(scene, texture));
  AddMeshObject(scene, "Plane", Vector3f::zero, NewPlane(scene), planeMaterial);
  // The box and the material are arguments of one call, and C++ does not fix which is evaluated
  // first, so nothing should depend on their order in the scene.
  AddMeshObject(scene, "Cube", kCubePosition, NewBox(scene, kCubeSize, false),
                NewMaterial(scene, kDiffuseShaderText, kCubeColour), kCubeYawDegrees);
  AddMeshObject(scene, "Crate", kCratePosition, NewBox(scene, kCubeSize, true),
                NewMaterial(scene, kDiffuseShaderText, kCrateColour));
  AddLight(scene, kLightDirectional, Vector3f::zero, Vector3f(kSunElevationDegrees, kSunYawDegrees, 0), kSunColour,
           kSunIntensity);
  for (const Vector3f& position : {kNearLight, kFarLight})
    AddLight(scene, kLightPoint, position, Vector3f::zero, kPointColour, kPointIntensity);
}

void AdjustManagers(GlobalManagerSet& managers)
{
  // The cast gives null when the slot is empty or holds another type, and the light count is then
  // left as it was.
  if (QualitySettings* quality = dynamic_cast<QualitySettings*>(managers.Get(kQualitySettingsSlot)))
    quality->SetPixelLightCount(kPixelLightCount);
}
}
