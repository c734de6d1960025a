/*
 * Draws glow discs from a flat list of entries, one triangle strip per camera. A Halo gets a
 * handle when it joins its managers, then copies its position, colour, size and layer into the
 * matching entry on joining, on a transform message and from its setters. At the halo render queue
 * the manager's callback takes those copies, moves them into camera space, culls and fades them,
 * and submits what is left. Handle 0 means that a Halo has no entry, so its changes stay in its
 * own fields until it joins.
 */
#include "Runtime/Camera/HaloManager.h"

#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// Must list the same channels as HaloVertex, since the vertices are written straight into a chunk
// requested with this mask.
constexpr uint32_t kHaloChannels =
  (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
// The centre is raised towards the camera by a third of the size.
constexpr float kHaloCentreLift = 0.333f;

HiddenShaderMaterial gHaloMaterial("Internal-Halo.shader", "Hidden/Internal-Halo");

static_assert(sizeof(HaloVertex) == 24, "position, colour, one texture coordinate, tightly packed");

// A halo whose disc reaches the camera fades with its depth: 0 at z = -s,
// towards 255 at z = -2s, each channel scaled by f / 256.
ColorRGBA32 HaloDepthFadedColor(ColorRGBA32 color, float z, float size)
{
  // Beyond two sizes the colour passes unchanged. This also keeps a zero size out of the division
  // below, because the caller only lets z <= -size through.
  if (z <= -2.0f * size)
    return color;
  // At z = -1.5s this is floor(382.5 - 255 + 0.5) = 128, so a channel of 128 becomes 128 * 128 /
  // 256 = 64.
  const int32_t f = int32_t(std::floor(255.0f * (-z / size) - 255.0f + 0.5f));
  const auto scale = [f](uint8_t channel) { return uint8_t(int32_t(channel) * f / 256); };
  return ColorRGBA32(scale(color.r), scale(color.g), scale(color.b), scale(color.a));
}
}

// The out buffer needs room for count * 21 vertices, the case where nothing is culled. Skipped
// entries leave no gap, so the written halos are contiguous from the start of out.
int32_t FillHaloVertices(const HaloEntry* entries, int32_t count, const Matrix4x4f& worldToCamera, uint32_t cullingMask,
                         bool swapRedBlue, HaloVertex* out)
{
  int32_t emitted = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    const HaloEntry& entry = entries[i];
    const Vector3f p = worldToCamera.MultiplyPoint3(entry.position);
    const float s = entry.size;
    // The camera looks down negative z, so this drops halos behind it or nearer than their own
    // size. Writing the test as a negated <= also drops a NaN depth.
    if (!(p.z <= -s) || (cullingMask & uint32_t(entry.layerMask)) == 0)
      continue;
    ColorRGBA32 color = HaloDepthFadedColor(entry.color, p.z, s);
    if (swapRedBlue)
      std::swap(color.r, color.b);
    const HaloVertex centre{Vector3f(p.x, p.y, p.z + kHaloCentreLift * s), color, 0.5f, 0.5f};
    const HaloVertex rim[9] = {
      {Vector3f(p.x - s, p.y, p.z), color, 0.0f, 0.5f},     // L
      {Vector3f(p.x - s, p.y - s, p.z), color, 0.0f, 0.0f}, // LB
      {Vector3f(p.x, p.y - s, p.z), color, 0.5f, 0.0f},     // B
      {Vector3f(p.x + s, p.y - s, p.z), color, 1.0f, 0.0f}, // RB
      {Vector3f(p.x + s, p.y, p.z), color, 1.0f, 0.5f},     // R
      {Vector3f(p.x + s, p.y + s, p.z), color, 1.0f, 1.0f}, // RT
      {Vector3f(p.x, p.y + s, p.z), color, 0.5f, 1.0f},     // T
      {Vector3f(p.x - s, p.y + s, p.z), color, 0.0f, 1.0f}, // LT
      {Vector3f(p.x - s, p.y, p.z), color, 0.0f, 0.5f},     // L again closes the fan
    };
    // C, C, then each rim point followed by C: a fan around C as a strip,
    // with the doubled C at both ends joining neighbouring halos.
    *out++ = centre;
    // Nine rim points give 1 + 18 + 2 = 21 vertices, matching kHaloVertexCount. Every second
    // triangle repeats C and has no area; the eight visible ones are of the form L, C, LB.
    for (const HaloVertex& point : rim)
    {
      *out++ = centre;
      *out++ = point;
    }
    *out++ = centre;
    *out++ = centre;
    ++emitted;
  }
  return emitted;
}

// --- HaloManager -------------------------------------------------------------------------

HaloManager::~HaloManager()
{
  // The callback is a member of this object, so leaving it registered would give the render
  // manager a dangling reference.
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveRenderQueueCallback(m_RenderQueueCallback);
}

void HaloManager::PostLoad(PostLoadMode mode)
{
  LevelGameManager::PostLoad(mode);
  if (RenderManager* manager = GetRenderManagerPtr())
  {
    // Removing first keeps a repeated PostLoad from registering the callback twice, which would
    // draw every halo twice.
    manager->RemoveRenderQueueCallback(m_RenderQueueCallback);
    manager->AddRenderQueueCallback(m_RenderQueueCallback, kHaloRenderQueue);
  }
}

int32_t HaloManager::AddHalo()
{
  HaloEntry entry;
  // New entries go to the back and erasing keeps the order, so the last handle is the largest.
  // Handles start at 1, leaving 0 for "none". A deleted last handle is given out again: after 1,
  // 2, 3, deleting 3 makes the next one 3, so an owner must forget its handle once it is deleted.
  entry.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
  m_Halos.push_back(entry);
  return entry.handle;
}

HaloEntry* HaloManager::FindHalo(int32_t handle)
{
  // The returned pointer is good only until the next AddHalo or DeleteHalo, which can move the
  // entries.
  auto found = std::find_if(m_Halos.begin(), m_Halos.end(), [handle](const HaloEntry& e) { return e.handle == handle; });
  return found != m_Halos.end() ? &*found : nullptr;
}

void HaloManager::UpdateHalo(int32_t handle, const Vector3f& position, ColorRGBA32 color, float size, int32_t layerMask)
{
  HaloEntry* entry = FindHalo(handle);
  if (entry == nullptr)
    return;
  entry->position = position;
  entry->color = color;
  entry->size = size;
  entry->layerMask = layerMask;
}

void HaloManager::DeleteHalo(int32_t handle)
{
  // The erase shifts later entries down instead of swapping the last one in, because AddHalo
  // relies on ascending handles.
  if (HaloEntry* entry = FindHalo(handle))
    m_Halos.erase(m_Halos.begin() + (entry - m_Halos.data()));
}

void HaloManager::RenderHalos()
{
  if (m_Halos.empty() || !IsGfxDevice())
    return;
  Material* material = gHaloMaterial.Get();
  RenderManager* manager = GetRenderManagerPtr();
  Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  if (material == nullptr || camera == nullptr)
    return;
  // The cap counts entries before culling, so one past it stays undrawn even when earlier ones are
  // skipped.
  const int32_t count = int32_t(std::min<size_t>(m_Halos.size(), size_t(kMaxDrawnHalos)));
  GfxDevice& device = GetGfxDevice();
  DynamicVBO& buffer = device.GetDynamicVBO();
  void* vertices = nullptr;
  void* indices = nullptr;
  if (!buffer.GetChunk(kHaloChannels, uint32_t(count * kHaloVertexCount), 0, DynamicVBO::kDrawTriangleStrip, &vertices,
                       &indices))
    return;
  // The chunk is sized for the worst case and released with the count really written. The release
  // comes before the early return, so it happens even when nothing was emitted.
  const int32_t emitted = FillHaloVertices(m_Halos.data(), count, camera->GetWorldToCameraMatrix(), camera->GetCullingMask(),
                                           GetGraphicsCaps().needsToSwizzleVertexColors, static_cast<HaloVertex*>(vertices));
  // With every halo skipped the chunk is empty, which the devices drop.
  buffer.ReleaseChunk(uint32_t(emitted * kHaloVertexCount), 0);
  if (emitted == 0)
    return;
  // The vertices are in camera space already.
  const DeviceMVPMatrix savedMatrices(device);
  device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
  // A strip of n vertices holds n - 2 triangles: one halo gives 19, two give 40.
  if (const ChannelAssigns* channels = material->SetPass(0))
    buffer.DrawChunk(*channels, uint32_t(emitted * kHaloVertexCount - 2));
}

void ResetHaloMaterialForTests()
{
  gHaloMaterial.Reset();
}

HaloManager* GetHaloManagerPtr()
{
  // The cast yields null for an empty slot.
  return dynamic_cast<HaloManager*>(GetManagerFromSlot(kHaloManagerSlot));
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(HaloManager)

// --- Halo --------------------------------------------------------------------------------

Halo::Halo(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
  // In a constructor this resolves to Halo's own Reset.
  Reset();
}

Halo::~Halo()
{
  // Does nothing if the halo has already left, as the handle is then 0.
  LeaveManagers();
}

void Halo::Reset()
{
  Behaviour::Reset();
  m_Color = ColorRGBA32(128, 128, 128, 255);
  m_Size = 5.0f;
}

void Halo::PostLoad(PostLoadMode mode)
{
  Behaviour::PostLoad(mode);
  // Pushes changed fields to an existing entry; without one, JoinManagers writes them later.
  if ((mode & kPostLoadFromFile) == 0 && m_HaloHandle != 0)
    UpdateHalo();
}

void Halo::JoinManagers()
{
  HaloManager* manager = GetHaloManagerPtr();
  if (manager == nullptr)
    return;
  // Each join needs a LeaveManagers before the next, or the earlier entry stays in the list with
  // no owner.
  m_HaloHandle = manager->AddHalo();
  UpdateHalo();
}

void Halo::LeaveManagers()
{
  if (m_HaloHandle == 0)
    return;
  if (HaloManager* manager = GetHaloManagerPtr())
    manager->DeleteHalo(m_HaloHandle);
  // Cleared even when the manager is already gone, so no later call uses the old handle.
  m_HaloHandle = 0;
}

void Halo::UpdateHalo()
{
  HaloManager* manager = GetHaloManagerPtr();
  const GameObject* gameObject = GetGameObjectPtr();
  // Without a game object the entry keeps its previous values, which for a new one are the
  // HaloEntry defaults.
  if (manager == nullptr || gameObject == nullptr)
    return;
  const Transform* transform = gameObject->QueryComponent<Transform>();
  const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
  // The layer becomes a single bit to test against a culling mask, layer 8 giving 256. Masking
  // with 31 keeps the shift within the width of the integer.
  manager->UpdateHalo(m_HaloHandle, position, m_Color, m_Size, int32_t(1u << (gameObject->GetLayer() & 31u)));
}

void Halo::TransformChanged(int32_t, MessageData&)
{
  // The manager holds a copy of the position, so a move shows only once it is pushed again.
  if (m_HaloHandle != 0)
    UpdateHalo();
}

void Halo::SetColor(ColorRGBA32 color)
{
  m_Color = color;
  if (m_HaloHandle != 0)
    UpdateHalo();
}

void Halo::SetSize(float size)
{
  m_Size = size;
  if (m_HaloHandle != 0)
    UpdateHalo();
}

void Halo::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnTransformChanged, &MessageHandlerForMember<Halo, &Halo::TransformChanged>,
                         kOnTransformChanged.parameterKind);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Halo)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(HaloLayer)
