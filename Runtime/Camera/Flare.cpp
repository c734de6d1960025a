/*
 * Computes the texture rectangles of flare images and keeps the flare manager in step with the
 * components. A LensFlare holds a handle from joining to leaving; its setters, transform changes
 * and reloads store the new state first and then push all of it through UpdateFlare, while without
 * a handle they only store it. A FlareLayer does the same kind of pairing for its camera,
 * remembered by instance id.
 */
#include "Runtime/Camera/Flare.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
constexpr int32_t kOneLargeFourSmall = 0;
constexpr int32_t kOneLargeTwoMediumEightSmall = 1;
// What a stored layout below 0 means: one image over the whole texture.
constexpr int32_t kSingleImageLayout = 2;

// Pulling each edge in by half a texel keeps bilinear filtering from blending in the neighbouring
// image.
FlareImageRect FlareRectFromCorners(float uMin, float vMin, float uMax, float vMax, const Vector2f& halfTexel)
{
  return FlareImageRect{Vector2f(uMin + halfTexel.x, vMin + halfTexel.y), Vector2f(uMax - halfTexel.x, vMax - halfTexel.y)};
}
}

FlareImageRect GetFlareImageRect(uint32_t index, const Vector2f& halfTexel, int32_t layout)
{
  if (layout < 0)
    layout = kSingleImageLayout;
  if (layout == kOneLargeFourSmall)
  {
    if (index == 0)
      return FlareRectFromCorners(0.0f, 0.0f, 1.0f, 0.5f, halfTexel);
    // Images 1 to 4 fill the lower half, two per row. Image 4 gives c = 1 and r = 1: u 0.5 to 1, v
    // 0.75 to 1.
    const float c = float((index - 1) % 2);
    const float r = float((index - 1) / 2);
    return FlareRectFromCorners(0.5f * c, 0.5f + 0.25f * r, 0.5f * (c + 1.0f), 0.5f + 0.25f * (r + 1.0f), halfTexel);
  }
  if (layout == kOneLargeTwoMediumEightSmall)
  {
    switch (index)
    {
      case 0: return FlareRectFromCorners(0.0f, 0.0f, 1.0f, 0.5f, halfTexel);
      case 1: return FlareRectFromCorners(0.0f, 0.5f, 0.5f, 0.75f, halfTexel);
      case 2: return FlareRectFromCorners(0.0f, 0.75f, 0.5f, 1.0f, halfTexel);
      default: break;
    }
    // Images 3 to 10 fill the lower right quarter, two per row and four rows. Image 10 gives c = 1
    // and r = 3: u 0.75 to 1, v 0.875 to 1.
    const float c = float((index - 3) % 2);
    const float r = float((index - 3) / 2);
    return FlareRectFromCorners(0.5f + 0.25f * c, 0.5f + 0.125f * r, 0.5f + 0.25f * (c + 1.0f), 0.5f + 0.125f * (r + 1.0f),
                                halfTexel);
  }
  // The layout is at least 2 here, so perSide is at least 1. Layout 3 is a 2 by 2 grid: image 3
  // covers 0.5 to 1 both ways, while image 5 lands in row 2, with v from 1 to 1.5.
  const uint32_t perSide = uint32_t(layout - 1);
  const float step = 1.0f / float(perSide);
  const float c = float(index % perSide);
  const float r = float(index / perSide);
  return FlareRectFromCorners(c * step, r * step, (c + 1.0f) * step, (r + 1.0f) * step, halfTexel);
}

// --- Flare -------------------------------------------------------------------------------

Flare::Flare(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
  Reset();
}

void Flare::Reset()
{
  NamedObject::Reset();
  m_Elements.assign(1, FlareElement());
  m_FlareTexture = PPtr<Texture>();
  m_TextureLayout = 0;
  m_UseFog = true;
  // An x of -1 marks the value as not computed yet; a real half texel is never negative.
  m_HalfTexel = Vector2f(-1.0f, -1.0f);
}

void Flare::PostLoad(PostLoadMode mode)
{
  NamedObject::PostLoad(mode);
  // The texture may have changed with the load.
  m_HalfTexel = Vector2f(-1.0f, -1.0f);
}

const Vector2f& Flare::GetHalfTexel()
{
  if (m_HalfTexel.x == -1.0f)
  {
    const Texture* texture = GetTexture();
    // Without a texture the zero is cached as well, and stays until SetTexture, PostLoad or Reset
    // brings the marker back.
    m_HalfTexel = texture != nullptr ? Vector2f(texture->GetTexelSizeX() * 0.5f, texture->GetTexelSizeY() * 0.5f)
                                     : Vector2f(0.0f, 0.0f);
  }
  return m_HalfTexel;
}

Texture* Flare::GetTexture() const
{
  return m_FlareTexture;
}

void Flare::SetTexture(Texture* texture)
{
  m_FlareTexture = texture;
  m_HalfTexel = Vector2f(-1.0f, -1.0f);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Flare)

// --- LensFlare ---------------------------------------------------------------------------

LensFlare::LensFlare(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
  Reset();
}

LensFlare::~LensFlare()
{
  // Does nothing when the handle was already given back.
  LeaveManagers();
}

void LensFlare::Reset()
{
  Behaviour::Reset();
  m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
  m_Brightness = 1.0f;
  // 6 has bits 1 and 2 set, which are layers 1 and 2 in the 1 << layer form that UpdateFlare
  // builds.
  m_IgnoreLayers.m_Bits = 6;
  m_Directional = false;
}

void LensFlare::PostLoad(PostLoadMode mode)
{
  Behaviour::PostLoad(mode);
  // Outside a load from file the component may already be registered, so its entry gets the new
  // values; otherwise JoinManagers sends them.
  if ((mode & kPostLoadFromFile) == 0)
    UpdateIfRegistered();
}

void LensFlare::JoinManagers()
{
  // The handle must be stored before UpdateFlare, which passes it on. Joining again without
  // leaving would overwrite it and lose the first entry.
  m_FlareHandle = GetFlareManager().AddFlare();
  UpdateFlare();
}

void LensFlare::LeaveManagers()
{
  if (m_FlareHandle == -1)
    return;
  GetFlareManager().DeleteFlare(m_FlareHandle);
  // Back to -1, so a second call, such as the destructor's, does not delete the entry twice.
  m_FlareHandle = -1;
}

// Expects a valid handle; UpdateIfRegistered checks for one. The position argument carries two
// meanings: a world position, or for a directional flare the forward axis as a direction. Without
// a transform these become the origin and plain +z.
void LensFlare::UpdateFlare()
{
  const GameObject* gameObject = GetGameObjectPtr();
  const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  Vector3f position = Vector3f::zero;
  if (transform != nullptr)
    position = m_Directional ? transform->GetRotation() * Vector3f(0.0f, 0.0f, 1.0f) : transform->GetPosition();
  else if (m_Directional)
    position = Vector3f(0.0f, 0.0f, 1.0f);
  // Masking with 31 keeps the shift within 32 bits. Layer 5 gives 32; without a game object the
  // mask is 1, that is layer 0.
  const int32_t layerMask = gameObject != nullptr ? int32_t(1u << (gameObject->GetLayer() & 31u)) : 1;
  GetFlareManager().UpdateFlare(m_FlareHandle, GetFlare(), position, m_Directional, m_Brightness, m_Color, layerMask,
                                int32_t(m_IgnoreLayers.m_Bits));
}

void LensFlare::UpdateIfRegistered()
{
  if (m_FlareHandle != -1)
    UpdateFlare();
}

void LensFlare::TransformChanged(int32_t, MessageData&)
{
  UpdateIfRegistered();
}

Flare* LensFlare::GetFlare() const
{
  return m_Flare;
}

void LensFlare::SetFlare(Flare* flare)
{
  m_Flare = flare;
  UpdateIfRegistered();
}

void LensFlare::SetBrightness(float brightness)
{
  m_Brightness = brightness;
  UpdateIfRegistered();
}

void LensFlare::SetColor(const ColorRGBAf& color)
{
  m_Color = color;
  UpdateIfRegistered();
}

void LensFlare::SetIgnoreLayers(uint32_t layers)
{
  m_IgnoreLayers.m_Bits = layers;
  UpdateIfRegistered();
}

void LensFlare::SetDirectional(bool directional)
{
  m_Directional = directional;
  // The switch changes what the sent position means, so the entry needs both renewed together.
  UpdateIfRegistered();
}

void LensFlare::InitializeClass()
{
  // Without this registration a moved or turned game object would leave the manager with its old
  // position or direction.
  RegisterMessageHandler(kClassID, kOnTransformChanged, &MessageHandlerForMember<LensFlare, &LensFlare::TransformChanged>,
                         kOnTransformChanged.parameterKind);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LensFlare)

// --- FlareLayer --------------------------------------------------------------------------

FlareLayer::~FlareLayer()
{
  LeaveManagers();
}

void FlareLayer::JoinManagers()
{
  const GameObject* gameObject = GetGameObjectPtr();
  const Camera* camera = gameObject != nullptr ? gameObject->QueryComponent<Camera>() : nullptr;
  // With no camera the id stays 0, so LeaveManagers has nothing to undo. A camera added later is
  // picked up at the next join.
  if (camera == nullptr)
    return;
  m_CameraID = camera->GetInstanceID();
  GetFlareManager().AddCamera(*camera);
}

void FlareLayer::LeaveManagers()
{
  if (m_CameraID == 0)
    return;
  GetFlareManager().RemoveCamera(m_CameraID);
  m_CameraID = 0;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(FlareLayer)
