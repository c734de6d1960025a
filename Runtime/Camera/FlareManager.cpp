/*
 * Draws lens flares per camera in two steps: UpdateVisibility moves a camera's fades towards 0 or
 * 1 by view and ray tests, then RenderFlares turns entries with a fade above zero into view-space
 * quads through RenderFlare. Both walk m_Flares and the camera's fade list by one shared index, so
 * AddFlare grows the lists whenever it grows the entries. A source takes a handle from AddFlare
 * and fills the entry in with UpdateFlare; a camera needs AddCamera before RenderFlares draws for
 * it.
 */
#include "Runtime/Camera/FlareManager.h"

#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// These channels have to match the members of FlareVertex, since RenderFlare writes that struct
// straight into the chunk.
constexpr uint32_t kFlareChannels =
  (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
// One chunk addresses at most this many vertices with 16-bit indices.
constexpr size_t kMaxFlareChunkVertices = 65535;
// Half a quad's side per unit of element size and of depth: size 100 at depth 5 gives 0.01 * 100 *
// 5 = 5.
constexpr float kFlareSizeScale = 0.01f;
// Close to the square root of 2: an upright quad of half side s has its corners 1.414 s from the
// centre and a rotated one 1.4 s, so both come out about equally large.
constexpr float kRotatedSpread = 1.4f;
// Compared with a squared length, so a direction counts from about 0.0032 view units off the axis.
constexpr float kMinScreenDirection = 0.00001f;
// Fades this close to 0 or 1 are taken as there.
constexpr float kFadeSnap = 0.00001f;

HiddenShaderMaterial gFlareMaterial("Internal-Flare.shader", "Hidden/Internal-Flare");
FlareManager* gFlareManager = nullptr;

struct FlareVertex
{
  Vector3f position;
  ColorRGBA32 color;
  float u, v;
};
static_assert(sizeof(FlareVertex) == 24, "position, colour, one texture coordinate, tightly packed");

ColorRGBA32 FlareVertexColor(const ColorRGBAf& color, bool swapRedBlue)
{
  ColorRGBA32 bytes(color);
  if (swapRedBlue)
    std::swap(bytes.r, bytes.b);
  return bytes;
}

ColorRGBAf ScaleFlareColor(const ColorRGBAf& c, float s)
{
  return ColorRGBAf(c.r * s, c.g * s, c.b * s, c.a * s);
}

// Hidden by physics geometry between the camera and the source.
bool FlareIsOccluded(const Vector3f& cameraPosition, const FlareEntry& entry)
{
  GameManager* physics = dynamic_cast<GameManager*>(GetManagerFromSlot(kPhysicsManagerSlot));
  if (physics == nullptr)
    return false;
  // Layers to ignore become layers to hit: ignoreLayers 4 gives the mask 0xFFFFFFFB.
  const uint32_t mask = ~uint32_t(entry.ignoreLayers);
  if (entry.directional)
  {
    const float length = Magnitude(entry.position);
    // The negated comparison also returns for a NaN length, before the division.
    if (!(length > 0.0f))
      return false;
    return physics->RaycastAny(Ray(cameraPosition, -entry.position / length), FlareManager::kDirectionalRayLength, mask);
  }
  const Vector3f toSource = entry.position - cameraPosition;
  const float distance = Magnitude(toSource);
  if (!(distance > 0.0f))
    return false;
  // The ray ends at the source, so geometry behind it does not hide the flare.
  return physics->RaycastAny(Ray(cameraPosition, toSource / distance), distance, mask);
}
}

FlareManager& GetFlareManager()
{
  if (gFlareManager == nullptr)
    gFlareManager = BRIMO_NEW(FlareManager, kMemRenderer)();
  return *gFlareManager;
}

void ResetFlareMaterialForTests()
{
  gFlareMaterial.Reset();
}

// Takes the first free slot before growing the vector: with entries 0, 1 and 2 in use and 1
// deleted, the next call returns 1. The entry describes the new source once UpdateFlare has been
// called with the handle.
int32_t FlareManager::AddFlare()
{
  for (size_t i = 0; i < m_Flares.size(); ++i)
  {
    if (m_Flares[i].used)
      continue;
    m_Flares[i].used = true;
    // Otherwise the new source would start with the fade its predecessor in the slot had reached.
    for (auto& [camera, fades] : m_CameraFades)
      fades[i] = 0.0f;
    return int32_t(i);
  }
  FlareEntry entry;
  entry.used = true;
  m_Flares.push_back(entry);
  // Keeps each camera's list as long as m_Flares, which the shared index relies on.
  for (auto& [camera, fades] : m_CameraFades)
    fades.push_back(0.0f);
  return int32_t(m_Flares.size() - 1);
}

void FlareManager::UpdateFlare(int32_t handle, const Flare* flare, const Vector3f& position, bool directional,
                               float brightness, const ColorRGBAf& color, int32_t layerMask, int32_t ignoreLayers)
{
  if (!IsValidHandle(handle))
    return;
  FlareEntry& entry = m_Flares[size_t(handle)];
  // The id is kept instead of the pointer, so RenderFlares looks the asset up at draw time and can
  // skip an entry whose asset is gone.
  entry.flare = flare != nullptr ? flare->GetInstanceID() : 0;
  entry.position = position;
  entry.directional = directional;
  entry.brightness = brightness;
  entry.color = color;
  entry.layerMask = layerMask;
  entry.ignoreLayers = ignoreLayers;
}

void FlareManager::DeleteFlare(int32_t handle)
{
  // The slot stays where it is, because erasing it would shift the index that later handles stand
  // for.
  if (IsValidHandle(handle))
    m_Flares[size_t(handle)].used = false;
}

void FlareManager::AddCamera(const Camera& camera)
{
  std::vector<float>& fades = m_CameraFades[camera.GetInstanceID()];
  // A camera added again starts over: its old fades are replaced with zeros, one per existing
  // entry.
  fades.assign(m_Flares.size(), 0.0f);
}

void FlareManager::RemoveCamera(int32_t cameraInstanceID)
{
  m_CameraFades.erase(cameraInstanceID);
}

const FlareEntry* FlareManager::GetEntry(int32_t handle) const
{
  // The pointer goes into the vector, so an AddFlare that grows it leaves the pointer dangling.
  return IsValidHandle(handle) ? &m_Flares[size_t(handle)] : nullptr;
}

const std::vector<float>* FlareManager::GetCameraFades(int32_t cameraInstanceID) const
{
  auto found = m_CameraFades.find(cameraInstanceID);
  return found != m_CameraFades.end() ? &found->second : nullptr;
}

void FlareManager::UpdateVisibility(Camera& camera)
{
  auto found = m_CameraFades.find(camera.GetInstanceID());
  if (found == m_CameraFades.end())
    return;
  std::vector<float>& fades = found->second;
  const TimeManager* time = GetTimeManagerPtr();
  const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
  // At 0.1 s a frame the step in is 0.3, so a fade runs 0.3, 0.6, 0.9 and is then capped at 1; the
  // step out is 0.15.
  const float fadeIn = kFadeInSpeed * dt;
  const float fadeOut = kFadeOutSpeed * dt;
  const Vector3f cameraPosition = camera.GetPosition();
  const size_t count = std::min(fades.size(), m_Flares.size());
  for (size_t i = 0; i < count; ++i)
  {
    const FlareEntry& entry = m_Flares[i];
    // A fresh entry has both masks at -1, and -1 & ~-1 is 0, so it is passed over until
    // UpdateFlare sets its layers.
    if (!entry.used || (entry.layerMask & ~entry.ignoreLayers) == 0)
      continue;
    float target = 0.0f;
    // A point and its mirror through a perspective camera share x and y, so
    // the direction towards the source serves as well as the one away.
    const Vector3f viewport =
      camera.WorldToViewportPoint(entry.directional ? cameraPosition + entry.position : entry.position);
    const bool inRange = entry.directional || viewport.z < camera.GetFar();
    if (inRange && viewport.x > 0.0f && viewport.x < 1.0f && viewport.y > 0.0f && viewport.y < 1.0f)
      target = 1.0f;
    // The ray is cast only for sources that passed the view test, which spares a physics query for
    // the rest.
    if (target == 1.0f && FlareIsOccluded(cameraPosition, entry))
      target = 0.0f;
    float& fade = fades[i];
    // Steps of a float delta time add up to a hair off the ends: a flare
    // fading out over 40 frames would keep a fade of 1e-7 and still draw.
    if (fade < target)
    {
      fade = std::min(fade + fadeIn, 1.0f);
      if (1.0f - fade < kFadeSnap)
        fade = 1.0f;
    }
    else if (fade > target)
    {
      fade = std::max(fade - fadeOut, 0.0f);
      if (fade < kFadeSnap)
        fade = 0.0f;
    }
  }
}

void FlareManager::RenderFlares()
{
  Material* material = gFlareMaterial.Get();
  if (material == nullptr || material->GetShader() == nullptr || !IsGfxDevice())
    return;
  RenderManager* manager = GetRenderManagerPtr();
  Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  if (camera == nullptr)
    return;
  // A camera whose flare layer never joined (an inactive game object
  // rendered by a script) has no fades to draw with.
  if (m_CameraFades.find(camera->GetInstanceID()) == m_CameraFades.end())
    return;
  // Puts a directional source just beyond the near plane: near 0.3 gives 0.6 along a unit axis.
  // The exact depth does not alter the size on screen, as RenderFlare scales its quads with depth.
  const float directionalDepth = 2.0f * camera->GetNear();
  UpdateVisibility(*camera);
  const std::vector<float>& fades = m_CameraFades.find(camera->GetInstanceID())->second;

  GfxDevice& device = GetGfxDevice();
  const DeviceMVPMatrix savedMatrices(device);
  // The vertices are already in view space when RenderFlare writes them, so the view transform
  // must not be applied twice.
  device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
  const Matrix4x4f worldToCamera = camera->GetWorldToCameraMatrix();
  const Texture* previousTexture = nullptr;
  const ChannelAssigns* channels = nullptr;
  const size_t count = std::min(fades.size(), m_Flares.size());
  for (size_t i = 0; i < count; ++i)
  {
    const FlareEntry& entry = m_Flares[i];
    if (!entry.used || !(fades[i] > 0.0f))
      continue;
    Flare* flare = dynamic_instanceID_cast<Flare*>(entry.flare);
    Texture* texture = flare != nullptr ? flare->GetTexture() : nullptr;
    if (texture == nullptr)
      continue;
    // The stored axis points away from the source, hence the minus, and a direction must not pick
    // up the camera's translation.
    const Vector3f viewPosition = entry.directional ? worldToCamera.MultiplyVector3(-entry.position * directionalDepth)
                                                    : worldToCamera.MultiplyPoint3(entry.position);
    // Neighbouring entries with the same texture share one pass. The texture has to be set before
    // SetPass, and a pass that gave no channels is tried again for the next flare.
    if (texture != previousTexture || channels == nullptr)
    {
      GlazeKit::GetGlobalProperties().SetTexture(FlarePropertyNames::flareTexture, texture);
      channels = material->SetPass(0);
      previousTexture = texture;
    }
    if (channels == nullptr)
      continue;
    RenderFlare(*flare, viewPosition, fades[i] * entry.brightness, entry, *channels);
  }
}

bool RenderFlare(Flare& flare, const Vector3f& p, float brightness, const FlareEntry& entry, const ChannelAssigns& channels)
{
  const Vector2f halfTexel = flare.GetHalfTexel();
  const std::vector<FlareElement>& elements = flare.GetElements();
  const size_t vertexCount = elements.size() * 4;
  // 16,383 elements need 65,532 vertices and fit; 16,384 need 65,536 and are refused.
  if (vertexCount == 0 || vertexCount > kMaxFlareChunkVertices)
    return false;
  // Unit direction from the view axis to the source, used to turn rotated elements. A source
  // almost on the axis has no usable direction and keeps (1, 0).
  float dirX = 1.0f, dirY = 0.0f;
  const float screenLengthSqr = p.x * p.x + p.y * p.y;
  if (screenLengthSqr > kMinScreenDirection)
  {
    const float length = std::sqrt(screenLengthSqr);
    dirX = p.x / length;
    dirY = p.y / length;
  }
  float b = brightness;
  if (flare.GetUseFog())
  {
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (settings != nullptr)
      b *= 1.0f - settings->CalcFogFactor(p.z);
  }

  DynamicVBO& buffer = GetGfxDevice().GetDynamicVBO();
  void* vertexMemory = nullptr;
  void* indexMemory = nullptr;
  if (!buffer.GetChunk(kFlareChannels, uint32_t(vertexCount), 0, DynamicVBO::kDrawQuads, &vertexMemory, &indexMemory))
    return false;
  FlareVertex* out = static_cast<FlareVertex*>(vertexMemory);
  const bool swapRedBlue = GetGraphicsCaps().needsToSwizzleVertexColors;
  const int32_t layout = flare.GetTextureLayout();
  for (const FlareElement& element : elements)
  {
    const FlareImageRect rect = GetFlareImageRect(element.m_ImageIndex, halfTexel, layout);
    const float uMin = rect.min.x, uMax = rect.max.x;
    const float vTop = 1.0f - rect.min.y;
    const float vBottom = 1.0f - rect.max.y;
    // Growing with depth cancels the perspective shrink, so an element keeps its size on screen.
    // The sign of p.z carries into s and decides which corner each vertex below lands on.
    const float s = (element.m_Zoom ? kFlareSizeScale * b : kFlareSizeScale) * element.m_Size * p.z;
    const float t = element.m_Rotate ? kRotatedSpread * s * dirX : s;
    const float o = element.m_Rotate ? kRotatedSpread * s * dirY : s;
    // Elements line up through the view axis: m_Position 0 sits on the source, 1 on the axis, and
    // 2 gives -1, the mirrored point on the far side.
    const float towardsAxis = 1.0f - element.m_Position;
    const float cx = towardsAxis * p.x;
    const float cy = towardsAxis * p.y;
    ColorRGBAf color;
    // With the light's colour and m_Fade off, b does not dim the element; it can then act only
    // through m_Zoom, on the size.
    if (element.m_UseLightColor)
    {
      color = ColorRGBAf(element.m_Color.r * entry.color.r, element.m_Color.g * entry.color.g,
                         element.m_Color.b * entry.color.b, element.m_Color.a * entry.color.a);
      if (element.m_Fade)
        color = ScaleFlareColor(color, b);
    }
    else
      color = ScaleFlareColor(element.m_Color, b);
    const ColorRGBA32 bytes = FlareVertexColor(color, swapRedBlue);
    *out++ = FlareVertex{Vector3f(cx - t, cy - o, p.z), bytes, uMax, vTop};
    *out++ = FlareVertex{Vector3f(cx + o, cy - t, p.z), bytes, uMin, vTop};
    *out++ = FlareVertex{Vector3f(cx + t, cy + o, p.z), bytes, uMin, vBottom};
    *out++ = FlareVertex{Vector3f(cx - o, cy + t, p.z), bytes, uMax, vBottom};
  }
  // The count must equal the vertices written above, four per element; each quad is then drawn as
  // two triangles.
  buffer.ReleaseChunk(uint32_t(vertexCount), 0);
  buffer.DrawChunk(channels, uint32_t(elements.size() * 2));
  return true;
}
