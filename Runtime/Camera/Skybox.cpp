/*
 * Draws the sky as a cube centred on the camera and holds the material reference a camera's own
 * sky comes from. RenderSkybox saves the device's matrices, puts a scaled cube and a projection
 * without a far limit in their place, draws, then sets the matrices back. The pass count of the
 * chosen sub-shader decides between one pass per face and the whole cube in each pass; both ways
 * read the same vertex table.
 */
#include "Runtime/Camera/Skybox.h"

#include <cstring>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

// The corners of a face run through the texture as (0, 1), (1, 1), (1, 0), (0, 0). The row order
// is a contract with six-pass shaders, since DrawSixSided uses the row number as the pass number:
// row 2, the +x face, is drawn with pass 2.
const float kSkyboxVertices[kSkyboxFaceCount][4][5] = {
  {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},
  {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}},
  {{1, 1, 1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},
  {{-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}},
  {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}},
  {{-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}},
};

namespace
{
constexpr int32_t kSixSidedPassCount = 6;
constexpr uint32_t kSkyboxChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);

// The sub-shader the sky draws with: the forward one, else the first.
int32_t SkySubShader(const GlazeKit::IntShader& parsed)
{
  // A negative index means there is no forward sub-shader. Falling back to 0 is valid only because
  // RenderSkybox has already returned for a shader without sub-shaders.
  const int32_t forward = parsed.GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward);
  return forward >= 0 ? forward : 0;
}

void DrawSixSided(GfxDevice& device, Material& material, Shader* shader, int32_t subShader)
{
  DynamicVBO& buffer = device.GetDynamicVBO();
  for (int32_t face = 0; face < kSkyboxFaceCount; ++face)
  {
    void* vertices = nullptr;
    void* indices = nullptr;
    // A refused chunk loses only its face.
    if (!buffer.GetChunk(kSkyboxChannels, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices))
      continue;
    // A raw copy of 4 vertices of 5 floats, so the table's order of position, then u and v, has to
    // agree with kSkyboxChannels.
    std::memcpy(vertices, kSkyboxVertices[face], sizeof(kSkyboxVertices[face]));
    buffer.ReleaseChunk(4, 0);
    const ChannelAssigns* channels = material.SetPassWithShader(face, shader, subShader);
    if (channels != nullptr)
      buffer.DrawChunk(*channels, 2);
  }
}

void DrawCube(GfxDevice& device, Material& material, Shader* shader, int32_t subShader, int32_t passCount)
{
  for (int32_t pass = 0; pass < passCount; ++pass)
  {
    if (material.SetPassWithShader(pass, shader, subShader) == nullptr)
      continue;
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& face : kSkyboxVertices)
    {
      for (const float* v : face)
      {
        // The table's u and v go unused here: the corner, before the world scale, serves as the
        // lookup direction.
        device.ImmediateTexCoordAll(v[0], v[1], v[2]);
        device.ImmediateVertex(v[0], v[1], v[2]);
      }
    }
    device.ImmediateEnd();
  }
}
}

Material* Skybox::GetMaterial() const
{
  return m_CustomSkybox;
}

void Skybox::SetMaterial(Material* material)
{
  m_CustomSkybox = material;
}

Matrix4x4f SkyboxProjection(const Camera& camera, float nearPlane)
{
  Matrix4x4f projection = Matrix4x4f::identity;
  if (!camera.GetOrthographic())
    projection.SetPerspective(camera.GetFov(), camera.GetAspect(), nearPlane, camera.GetFar());
  // For a perspective camera, a point at view z = -n on the near plane gets clip z 0.999999n -
  // 1.999999n = -n and w = n, so depth -1. With growing distance the depth nears 0.999999 but
  // stays below 1, so no far plane clips the cube.
  projection.Get(2, 2) = -0.999999f;
  projection.Get(2, 3) = -1.999999f * nearPlane;
  projection.Get(3, 2) = -1.0f;
  return projection;
}

void RenderSkybox(Material* material, Camera& camera)
{
  if (material == nullptr || !IsGfxDevice())
    return;
  Shader* shader = material->GetShader();
  if (shader == nullptr)
    shader = Shader::GetDefault();
  const GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  if (parsed == nullptr || parsed->GetSubShaderCount() == 0)
    return;
  GfxDevice& device = GetGfxDevice();
  Matrix4x4f savedWorld(device.GetWorldMatrix());
  Matrix4x4f savedView(device.GetViewMatrix());
  Matrix4x4f savedProjection(device.GetProjectionMatrix());

  // With a near plane of 0.3 and a far plane of 1000, the cube reaches 10000 units to each side
  // and the near plane moves in to 0.003.
  const float nearPlane = camera.GetNear() * 0.01f;
  const float halfSize = camera.GetFar() * 10.0f;
  Matrix4x4f world;
  world.SetScale(Vector3f(halfSize, halfSize, halfSize));
  const Vector3f position = camera.GetPosition();
  world.Get(0, 3) = position.x;
  world.Get(1, 3) = position.y;
  world.Get(2, 3) = position.z;
  device.SetWorldMatrix(world.GetPtr());
  device.SetProjectionMatrix(SkyboxProjection(camera, nearPlane).GetPtr(), camera.GetOrthographic());

  const int32_t subShader = SkySubShader(*parsed);
  const int32_t passCount = parsed->GetSubShader(subShader).GetPassCount();
  if (passCount == kSixSidedPassCount)
    DrawSixSided(device, *material, shader, subShader);
  else
    DrawCube(device, *material, shader, subShader, passCount);

  device.SetWorldMatrix(savedWorld.GetPtr());
  device.SetViewMatrix(savedView.GetPtr());
  device.SetProjectionMatrix(savedProjection.GetPtr(), false);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Skybox)
